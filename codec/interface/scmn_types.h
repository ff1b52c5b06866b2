/* Small portability pieces shared by the codec interface headers. */
#ifndef SCMN_TYPES_H
#define SCMN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define SCMN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SCMN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The device is 32-bit x86: the record layouts below are checked there, where the
 * codec libraries' binary layout is fixed. On a 64-bit host only the field order holds. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define SCMN_ILP32 1
#else
#define SCMN_ILP32 0
#endif

#endif
