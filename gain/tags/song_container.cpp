/*
 * Sorts a song by the signature in its first 64 bytes, then weighs that against the decoder name.
 * choose_container reads the head, reads again behind an ID3v2 tag if there is one, and passes the
 * result of content_at to match. The answer is either a container to edit or an outcome with its
 * reason. Reads use pread, so the descriptor's own file offset does not move.
 */
#include "song_container.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace amplora::gain {
namespace {

using Head = std::array<uint8_t, 64>;

// Finer than SongContainer: it also names contents that get no editor, such as ADTS and Matroska,
// so that match can give each its own reason.
enum class Content {
    kMpegAudio,
    kAdts,
    kFlac,
    kOggVorbis,
    kOggOpus,
    kOggFlac,
    kOggOther,
    kMp4,
    kAsf,
    kWav,
    kAiff,
    kMatroska,
    kUnknown
};

// The buffer is cleared first, so a short read leaves zeros rather than bytes of the previous
// read. Reading at or past the end succeeds with length 0, which content_at reports as kUnknown.
// On failure errno is left for the caller's message.
bool read_head(int fd, off_t offset, Head &head, size_t &length) {
    head.fill(0);
    const ssize_t got = pread(fd, head.data(), head.size(), offset);
    if (got < 0) return false;
    length = static_cast<size_t>(got);
    return true;
}

// The bound matters for Ogg, where `at` can reach 27 + 255 = 282, far past the 64 bytes held; such
// an offset simply does not match.
bool starts_with(const Head &head, size_t at, std::string_view magic) {
    return at + magic.size() <= head.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// The size of an ID3v2 tag at the start of a file (header and footer included), 0 if none.
off_t id3v2_size(const Head &head, size_t length) {
    if (length < 10 || !starts_with(head, 0, "ID3")) return 0;
    off_t size = 0;
    for (int i = 6; i < 10; ++i) {
        // Each size byte carries 7 bits, so a set top bit means this is no valid tag header and
        // the file is read as if it had none.
        if (head[static_cast<size_t>(i)] & 0x80) return 0;
        // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257; with the 10-byte header the tag then
        // spans 267 bytes, or 277 with a footer.
        size = (size << 7) | head[static_cast<size_t>(i)];
    }
    const bool footer = (head[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

Content ogg_content(const Head &head, size_t length) {
    // The first page holds the identification header alone: it starts after the 27-byte page
    // header and the segment table.
    if (length < 27) return Content::kOggOther;
    // Byte 26 counts the entries of the segment table, one byte each. A short identification
    // packet needs one entry, so it starts at 27 + 1 = 28.
    const size_t packet = 27 + head[26];
    if (starts_with(head, packet, "OpusHead")) return Content::kOggOpus;
    if (starts_with(head, packet, "\x01vorbis")) return Content::kOggVorbis;
    // The literal is split because a hex escape takes every hex digit after it and would swallow
    // the F of FLAC.
    if (starts_with(head, packet,
                    "\x7f"
                    "FLAC"))
        return Content::kOggFlac;
    return Content::kOggOther;
}

Content content_at(const Head &head, size_t length) {
    // The length is given because the GUID contains zero bytes, at which a view built from the
    // bare literal would end.
    static constexpr std::string_view kAsfHeaderGuid{
        "\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16};
    if (starts_with(head, 0, "fLaC")) return Content::kFlac;
    if (starts_with(head, 0, "OggS")) return ogg_content(head, length);
    if (starts_with(head, 0, "RIFF") && starts_with(head, 8, "WAVE")) return Content::kWav;
    if (starts_with(head, 0, "FORM") &&
        (starts_with(head, 8, "AIFF") || starts_with(head, 8, "AIFC")))
        return Content::kAiff;
    if (starts_with(head, 4, "ftyp")) return Content::kMp4;
    if (starts_with(head, 0, kAsfHeaderGuid)) return Content::kAsf;
    if (starts_with(head, 0, "\x1a\x45\xdf\xa3")) return Content::kMatroska;
    // The mask demands the 12-bit sync word with both layer bits zero: ff f1 gives f0 and is ADTS,
    // while ff fb gives f2 and falls through to the MPEG test, which wants a nonzero layer.
    if (length >= 2 && head[0] == 0xff && (head[1] & 0xf6) == 0xf0) return Content::kAdts;
    if (length >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0)
        return Content::kMpegAudio;
    return Content::kUnknown;
}

// Prefixes, because FFmpeg has several decoders for one format, such as mp3 and mp3float.
bool is_mpeg_audio_codec(const std::string &codec) {
    return codec.starts_with("mp1") || codec.starts_with("mp2") || codec.starts_with("mp3");
}
bool is_aac_codec(const std::string &codec) { return codec.starts_with("aac"); }

// The outcome is only a filler here and claims no write; it has meaning when `container` is empty.
ContainerChoice chosen(SongContainer container) { return {container, TagOutcome::kWritten, {}}; }

ContainerChoice not_chosen(TagOutcome outcome, std::string reason) {
    return {std::nullopt, outcome, std::move(reason)};
}

ContainerChoice mismatch(const char *content, const std::string &codec) {
    return not_chosen(TagOutcome::kRefused, std::string("the file holds ") + content +
                                                " but its audio stream was decoded as \"" + codec +
                                                "\"");
}

// Single-codec containers must carry the codec the song was measured with; the others (MP4,
// ASF, WAV, AIFF) take whatever stream they hold.
ContainerChoice match(Content content, const std::string &codec) {
    switch (content) {
    case Content::kMpegAudio:
        return is_mpeg_audio_codec(codec) ? chosen(SongContainer::kMpeg)
                                          : mismatch("MPEG audio", codec);
    case Content::kAdts:
        return is_aac_codec(codec)
                   ? not_chosen(TagOutcome::kUnsupported, "tags not supported for ADTS streams")
                   : mismatch("an ADTS stream", codec);
    case Content::kFlac:
        return codec == "flac" ? chosen(SongContainer::kFlac) : mismatch("FLAC", codec);
    case Content::kOggVorbis:
        // The suffix accepts both the native decoder and the library one, vorbis and libvorbis;
        // Opus below works the same way.
        return codec.ends_with("vorbis") ? chosen(SongContainer::kOggVorbis)
                                         : mismatch("Ogg Vorbis", codec);
    case Content::kOggOpus:
        return codec.ends_with("opus") ? chosen(SongContainer::kOggOpus)
                                       : mismatch("Ogg Opus", codec);
    case Content::kOggFlac:
        return codec == "flac" ? chosen(SongContainer::kOggFlac) : mismatch("Ogg FLAC", codec);
    case Content::kMp4: return chosen(SongContainer::kMp4);
    case Content::kAsf: return chosen(SongContainer::kAsf);
    case Content::kWav: return chosen(SongContainer::kWav);
    case Content::kAiff: return chosen(SongContainer::kAiff);
    case Content::kOggOther:
        return not_chosen(TagOutcome::kUnsupported, "tags not supported for this Ogg stream");
    case Content::kMatroska:
        return not_chosen(TagOutcome::kUnsupported, "tags not supported for Matroska files");
    case Content::kUnknown: break;
    }
    // An MPEG audio file may have junk before its first frame; the demuxer that found the
    // stream vouches for it.
    if (is_mpeg_audio_codec(codec)) return chosen(SongContainer::kMpeg);
    return not_chosen(TagOutcome::kUnsupported, "tags not supported for this container");
}

}  // namespace

ContainerChoice choose_container(int fd, const std::string &codec) {
    Head head;
    size_t length = 0;
    if (!read_head(fd, 0, head, length))
        return not_chosen(TagOutcome::kFailed, std::string("cannot read: ") + std::strerror(errno));
    // FLAC, MP3 and ADTS files may start with an ID3v2 tag: what follows it decides.
    if (const off_t skip = id3v2_size(head, length); skip > 0) {
        // A tag size that points past the end of the file gives an empty head, so the content is
        // unknown and the decoder name alone decides.
        if (!read_head(fd, skip, head, length))
            return not_chosen(TagOutcome::kFailed,
                              std::string("cannot read: ") + std::strerror(errno));
        const Content content = content_at(head, length);
        if (content == Content::kFlac || content == Content::kAdts ||
            content == Content::kMpegAudio || content == Content::kUnknown)
            return match(content, codec);
        // Other signatures behind an ID3v2 tag do not count. OggS there with a vorbis stream ends
        // as unsupported, while an MPEG audio decoder still selects kMpeg.
        return match(Content::kUnknown, codec);
    }
    return match(content_at(head, length), codec);
}

const char *container_name(SongContainer container) {
    switch (container) {
    case SongContainer::kMpeg: return "MPEG audio";
    case SongContainer::kFlac: return "FLAC";
    case SongContainer::kOggVorbis: return "Ogg Vorbis";
    case SongContainer::kOggOpus: return "Ogg Opus";
    case SongContainer::kOggFlac: return "Ogg FLAC";
    case SongContainer::kMp4: return "MP4";
    case SongContainer::kAsf: return "ASF";
    case SongContainer::kWav: return "WAV";
    case SongContainer::kAiff: return "AIFF";
    }
    // Reached only by a value outside the enumeration; a new container needs its own case above.
    return "unknown";
}

}  // namespace amplora::gain
