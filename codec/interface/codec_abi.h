/* The version of the codec interface between the library and a codec library opened at run
 * time: its calls, their signatures and the records they take. A codec library exports it as
 * amplora_codec_abi_version, and the loader refuses one whose version is not the one it was
 * built with, so that a stale library is never called with records it does not know. Raise it
 * with any change to a prototype or record of this folder. The platform's codec libraries,
 * which the library links on the device, are not opened this way and carry no version. */
#ifndef AMPLORA_CODEC_ABI_H
#define AMPLORA_CODEC_ABI_H

#define AMPLORA_CODEC_ABI_VERSION 1
#define AMPLORA_CODEC_ABI_SYMBOL "amplora_codec_abi_version"

#endif
