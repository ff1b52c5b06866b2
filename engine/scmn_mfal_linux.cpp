// The file callback table over C stdio. Only standard C calls (and POSIX's advice on how the
// file will be read), so that the same source builds with the Android NDK, where long (and so
// every stdio position) is 32 bits.
#include "scmn_mfal_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "read_advice.h"

namespace {

// errno of the last open through a table that failed since the table was filled; the analysis
// runs one at a time, so one value serves.
int last_open_error = 0;

// Every position the adapter accepts lies in 0 .. 2^31 - 1.
constexpr SCMN_MFAL_FPOS kMaxPosition = 0x7FFFFFFF;

// Bytes read in a row after which a file is taken to be read as a stream (an AAC demuxer reads
// every frame) and the kernel's readahead is let read ahead of it again: more than the reads
// around one sampled frame of the demuxers that jump.
constexpr int64_t kStreamBytes = int64_t{1} << 20;
// After a jump, the bytes the kernel is asked to read at once: about what a demuxer reads
// around one sampled frame (some 36 KB of FLAC, in stdio's 4 KiB reads), each of which would
// otherwise wait for a request of its own.
constexpr int64_t kRunAhead = 32 * 1024;

// An open file: its context first, so that the handle, the address of the context, is the
// address of this too; then how the file has been read, for the advice given to the kernel.
struct OpenFile {
    MFAL_CTX ctx;
    int64_t next_read;  // where the last read ended
    int64_t in_a_row;   // bytes read in a row since the last jump
    bool scattered;     // readahead is off
};

std::FILE *stream_of(SCMN_MFAL_FD fp) {
    return fp != nullptr ? static_cast<MFAL_CTX *>(fp)->file : nullptr;
}

// Before a read at `at`: readahead off from a read that jumps, on again once a stream shows.
void advise_read_at(OpenFile *open_file, int64_t at) {
    if (at != open_file->next_read) {
        open_file->in_a_row = 0;
        if (!open_file->scattered) amplora::advise_scattered_reads(open_file->ctx.file);
        open_file->scattered = true;
        const int64_t run_end = std::min<int64_t>(at + kRunAhead, kMaxPosition);
        amplora::advise_reads_ahead(open_file->ctx.file, static_cast<long>(at),
                                    static_cast<long>(run_end));
    } else if (open_file->scattered && open_file->in_a_row >= kStreamBytes) {
        amplora::advise_stream_reads(open_file->ctx.file);
        open_file->scattered = false;
    }
}

SCMN_MFAL_FD scmn_mfal_open(SCMN_MFAL *mfal, unsigned long omode) {
    if (mfal == nullptr || mfal->pdata[0] == nullptr) return nullptr;
    auto *open_file = static_cast<OpenFile *>(std::malloc(sizeof(OpenFile)));
    if (open_file == nullptr) return nullptr;
    *open_file = OpenFile{{nullptr}, 0, 0, true};
    MFAL_CTX *ctx = &open_file->ctx;
    const auto *holder = static_cast<const MFAL_DATA *>(mfal->pdata[0]);
    const char *mode = (omode & 1u) != 0 ? "wb+" : "rb";
    ctx->file = std::fopen(holder->filename, mode);
    if (ctx->file == nullptr) {
        last_open_error = errno != 0 ? errno : EIO;
        std::free(open_file);
        return nullptr;
    }
    // Most demuxers read a frame here and a frame there, seeking between them; the advice
    // comes before the first read, whose readahead would otherwise go on through the file.
    if ((omode & 1u) == 0) amplora::advise_scattered_reads(ctx->file);
    return ctx;
}

void scmn_mfal_close(SCMN_MFAL_FD fp) {
    if (fp == nullptr) return;
    auto *open_file = static_cast<OpenFile *>(fp);
    if (open_file->ctx.file != nullptr) std::fclose(open_file->ctx.file);
    std::free(open_file);
}

int scmn_mfal_read(SCMN_MFAL_FD fp, unsigned char *buf, int size) {
    std::FILE *file = stream_of(fp);
    if (file == nullptr || buf == nullptr || size <= 0) return 0;
    auto *open_file = static_cast<OpenFile *>(fp);
    // stdio knows its position without asking the system.
    const int64_t at = std::ftell(file);
    if (at >= 0) advise_read_at(open_file, at);
    const size_t got = std::fread(buf, 1, static_cast<size_t>(size), file);
    if (at >= 0) {
        open_file->next_read = at + static_cast<int64_t>(got);
        open_file->in_a_row += static_cast<int64_t>(got);
    }
    return static_cast<int>(got);
}

int scmn_mfal_write(SCMN_MFAL_FD fp, unsigned char *buf, int size) {
    std::FILE *file = stream_of(fp);
    if (file == nullptr || buf == nullptr || size <= 0) return 0;
    return static_cast<int>(std::fwrite(buf, 1, static_cast<size_t>(size), file));
}

// The stream's position, or -1 (nothing stored) when it has none.
int current_position(std::FILE *file, SCMN_MFAL_FPOS *p) {
    const long pos = std::ftell(file);
    if (pos == -1L) return -1;
    *p = static_cast<SCMN_MFAL_FPOS>(pos);
    return 0;
}

// Seeks from the start of the file to `target`, which must lie in 0 .. 2^31 - 1.
int seek_to(std::FILE *file, SCMN_MFAL_FPOS target) {
    if (target < 0 || target > kMaxPosition) return -1;
    return std::fseek(file, static_cast<long>(target), SEEK_SET) == 0 ? 0 : -1;
}

int scmn_mfal_getpos(SCMN_MFAL_FD fp, SCMN_MFAL_FPOS *p) {
    std::FILE *file = stream_of(fp);
    if (file == nullptr || p == nullptr) return -1;
    return current_position(file, p);
}

int scmn_mfal_setpos(SCMN_MFAL_FD fp, SCMN_MFAL_FPOS *p) {
    std::FILE *file = stream_of(fp);
    if (file == nullptr || p == nullptr) return -1;
    return seek_to(file, *p);
}

int scmn_mfal_skip(SCMN_MFAL_FD fp, SCMN_MFAL_FSIZE *fsize) {
    std::FILE *file = stream_of(fp);
    if (file == nullptr || fsize == nullptr) return -1;
    if (*fsize <= 0) return -1;  // forward only
    SCMN_MFAL_FPOS pos = 0;
    if (current_position(file, &pos) != 0) return -1;
    // pos + *fsize > 2^31 - 1, asked without forming a sum that could overflow.
    if (pos > kMaxPosition || *fsize > kMaxPosition - pos) return -1;
    return seek_to(file, pos + *fsize);
}

int scmn_mfal_getsize(SCMN_MFAL_FD fp, SCMN_MFAL_FSIZE *fsize) {
    std::FILE *file = stream_of(fp);
    if (file == nullptr || fsize == nullptr) return -1;
    SCMN_MFAL_FPOS pos = 0;
    if (current_position(file, &pos) != 0) return -1;
    if (std::fseek(file, 0L, SEEK_END) != 0) return -1;
    if (current_position(file, fsize) != 0) return -1;
    return seek_to(file, pos);
}

constexpr size_t kHolderCapacity = sizeof(MFAL_DATA::filename);

}  // namespace

int scmn_mfal_init(char *filename, SCMN_MFAL *mfal) {
    if (filename == nullptr || mfal == nullptr) return -1;
    // The path and its NUL must fit the holder; the bytes past the NUL are never looked at.
    size_t length = 0;
    while (length < kHolderCapacity && filename[length] != '\0') ++length;
    if (length == kHolderCapacity) return -1;

    auto *holder = static_cast<MFAL_DATA *>(std::malloc(sizeof(MFAL_DATA)));
    if (holder == nullptr) return -1;
    std::memcpy(holder->filename, filename, length + 1);

    std::memset(mfal, 0, sizeof(*mfal));
    mfal->open = scmn_mfal_open;
    mfal->close = scmn_mfal_close;
    mfal->read = scmn_mfal_read;
    mfal->write = scmn_mfal_write;
    mfal->getpos = scmn_mfal_getpos;
    mfal->setpos = scmn_mfal_setpos;
    mfal->skip = scmn_mfal_skip;
    mfal->getsize = scmn_mfal_getsize;
    mfal->pdata[0] = holder;
    last_open_error = 0;
    return 0;
}

namespace amplora {

void release_mfal_holder(SCMN_MFAL *mfal) {
    if (mfal == nullptr) return;
    std::free(mfal->pdata[0]);
    mfal->pdata[0] = nullptr;
}

int mfal_open_error() { return last_open_error; }

}  // namespace amplora
