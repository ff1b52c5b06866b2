// The audio proof on songs of every format made by the ffmpeg CLI: a copy whose audio is the
// song's (a byte copy, a copy tagged by TagLib, a remux that changed only tags) passes; a copy
// with one audio byte flipped, a cut copy, a remux that lost the MP3's gapless header, and the
// damaged songs that TagLib's tag write costs their audio all fail.
#include <fcntl.h>
#include <unistd.h>

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "audio_proof.h"
#include "media_tools.h"

namespace {

using amplora::gain::tags_test::ScratchFolder;

struct Format {
    const char *extension;
    std::vector<std::string> encoding;
};

const Format kMp3{"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}};
const Format kM4a{"m4a", {"-c:a", "aac", "-b:a", "128k"}};
const Format kFlac{"flac", {"-c:a", "flac"}};
const Format kVorbis{"ogg", {"-c:a", "libvorbis", "-q:a", "4"}};
const Format kOpus{"opus", {"-c:a", "libopus", "-b:a", "96k"}};
const Format kWma{"wma", {"-c:a", "wmav2", "-b:a", "128k"}};
const Format kWav{"wav", {"-c:a", "pcm_s16le"}};
const Format kAiff{"aiff", {"-c:a", "pcm_s16be"}};
const Format *const kFormats[] = {&kMp3, &kM4a, &kFlac, &kVorbis, &kOpus, &kWma, &kWav, &kAiff};

void write_bytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

uint32_t big_endian_32(const std::string &bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void put_big_endian_32(std::string &bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// --- What is done to the song before the copy is made: other tags, or damage that leaves it
// playable.

using SongPreparation = std::function<void(const std::string &song)>;

void save_mp3(TagLib::MPEG::File &file, int tags) {
    if (!file.save(tags, TagLib::File::StripOthers)) throw std::runtime_error("cannot save");
}

// An MP3 tagged as mp3gain leaves it: an APEv2 tag (header and footer) with its gain and its
// undo record, then an ID3v1 tag, and no ID3v2 tag.
void mp3_with_ape_and_id3v1_tags(const std::string &song) {
    {
        TagLib::MPEG::File file(song.c_str());
        TagLib::APE::Tag *ape = file.APETag(true);
        ape->addValue("REPLAYGAIN_TRACK_GAIN", "-2.97 dB");
        ape->addValue("MP3GAIN_MINMAX", "152,210");
        file.ID3v1Tag(true)->setTitle("A title in ID3v1");
        save_mp3(file, TagLib::MPEG::File::APE | TagLib::MPEG::File::ID3v1);
    }  // closed: TagLib's writes are buffered until then
    const std::string bytes = amplora::gain::tags_test::file_bytes(song);
    if (bytes.find("APETAGEX") == std::string::npos || bytes.rfind("TAG") != bytes.size() - 128)
        throw std::runtime_error("no APEv2 and ID3v1 tags at the end of " + song);
}

// An MP3 with an ID3v1 tag alone.
void mp3_with_id3v1_only(const std::string &song) {
    TagLib::MPEG::File file(song.c_str());
    file.ID3v1Tag(true)->setTitle("A title in ID3v1");
    save_mp3(file, TagLib::MPEG::File::ID3v1);
}

// The AIFF's SSND chunk (its last) claims one byte more than the file holds.
void ssnd_one_byte_past_the_end(const std::string &song) {
    std::string bytes = amplora::gain::tags_test::file_bytes(song);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = big_endian_32(bytes, at + 4);
        if (bytes.compare(at, 4, "SSND") == 0) {
            put_big_endian_32(bytes, at + 4, size + 1);
            write_bytes(song, bytes);
            return;
        }
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no SSND chunk in " + song);
}

// An interrupted copy: the file ends 1,000 bytes before its chunks do.
void cut_1000_bytes_short(const std::string &song) {
    std::filesystem::resize_file(song, std::filesystem::file_size(song) - 1000);
}

// The ASF header object's size (a 64-bit little-endian number after its GUID) claims one byte
// more than it holds.
void asf_header_one_byte_over(const std::string &song) {
    std::string bytes = amplora::gain::tags_test::file_bytes(song);
    ++bytes[16];  // the low byte of a size that is far from a multiple of 256 here
    write_bytes(song, bytes);
}

// --- How the copy is made from the song.

using CopyMaker = std::function<void(const std::string &song, const std::string &copy)>;

void byte_copy(const std::string &song, const std::string &copy) {
    std::filesystem::copy_file(song, copy, std::filesystem::copy_options::overwrite_existing);
}

// Tags the copy as the tag writer does: TagLib's properties of the format, saved in place.
void tagged_by_taglib(const std::string &song, const std::string &copy) {
    byte_copy(song, copy);
    TagLib::FileRef file(copy.c_str());
    if (file.isNull()) throw std::runtime_error("TagLib cannot open " + copy);
    TagLib::PropertyMap properties = file.file()->properties();
    properties.replace("TITLE", TagLib::StringList("A title TagLib wrote"));
    properties.replace("REPLAYGAIN_TRACK_GAIN", TagLib::StringList("-7.89 dB"));
    properties.replace("REPLAYGAIN_TRACK_PEAK", TagLib::StringList("0.988553"));
    file.file()->setProperties(properties);
    if (!file.save()) throw std::runtime_error("TagLib cannot save " + copy);
}

// The copy's APEv2 tag rewritten without its gain, and an ID3v2 tag added before the audio;
// the ID3v1 tag kept.
void ape_gain_removed_and_id3v2_added(const std::string &song, const std::string &copy) {
    byte_copy(song, copy);
    TagLib::MPEG::File file(copy.c_str());
    if (file.hasAPETag()) file.APETag()->removeItem("REPLAYGAIN_TRACK_GAIN");
    file.ID3v2Tag(true)->setTitle("A title in ID3v2");
    save_mp3(file, TagLib::MPEG::File::AllTags);
}

// An MP3 whose ID3v2 tag grows past the 1 MiB FFmpeg probes a format from: a cover picture.
void mp3_with_a_large_cover(const std::string &song, const std::string &copy) {
    byte_copy(song, copy);
    TagLib::MPEG::File file(copy.c_str());
    auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/png");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setPicture(TagLib::ByteVector(1536 * 1024, 'p'));
    file.ID3v2Tag(true)->addFrame(picture);
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone))
        throw std::runtime_error("cannot save");
}

// A remux by the ffmpeg CLI that copies the streams and changes the tags as `options` say.
CopyMaker remuxed_with(std::vector<std::string> options) {
    return [options](const std::string &song, const std::string &copy) {
        std::vector<std::string> args = {"ffmpeg", "-v",   "error",         "-y",
                                         "-i",     song,   "-map",          "0",
                                         "-c",     "copy", "-map_metadata", "0"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(copy);
        if (amplora::gain::tags_test::run(args).status != 0)
            throw std::runtime_error("cannot remux " + song);
    };
}

void one_byte_flipped_in_the_middle(const std::string &song, const std::string &copy) {
    std::string bytes = amplora::gain::tags_test::file_bytes(song);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
    write_bytes(copy, bytes);
}

void cut_to_two_thirds(const std::string &song, const std::string &copy) {
    byte_copy(song, copy);
    std::filesystem::resize_file(copy, std::filesystem::file_size(song) * 2 / 3);
}

// The copy ends where the song's audio has 4,096 bytes more.
void lost_its_audio_tail(const std::string &song, const std::string &copy) {
    byte_copy(song, copy);
    std::filesystem::resize_file(copy, std::filesystem::file_size(song) - 4096);
}

struct ProofCase {
    std::string name;
    const Format *format;
    SongPreparation prepare;  // none for a song as ffmpeg made it
    CopyMaker make_copy;
    bool same;
    std::string detail;  // a part of the difference expected, when not the same
};

void PrintTo(const ProofCase &c, std::ostream *out) { *out << c.name; }

std::vector<ProofCase> proof_cases() {
    std::vector<ProofCase> cases;
    for (const Format *format : kFormats) {
        const std::string name = format->extension;
        cases.push_back({name + "_byte_copy", format, nullptr, byte_copy, true, ""});
        cases.push_back({name + "_tagged_by_taglib", format, nullptr, tagged_by_taglib, true, ""});
        cases.push_back({name + "_one_byte_flipped", format, nullptr,
                         one_byte_flipped_in_the_middle, false, ""});
        cases.push_back({name + "_cut", format, nullptr, cut_to_two_thirds, false, ""});
    }
    // Remuxes that change the tags and leave the demuxer's packets as they were.
    cases.push_back(
        {"mp3_remux_grown_id3v2", &kMp3, nullptr,
         remuxed_with({"-id3v2_version", "3", "-metadata", "comment=" + std::string(4000, 'c')}),
         true, ""});
    // The same packets, but without the header that says the encoder's delay and padding: the
    // decoded audio is longer.
    cases.push_back({"mp3_remux_without_gapless_header", &kMp3, nullptr,
                     remuxed_with({"-write_xing", "0"}), false, "(the samples to skip)"});
    cases.push_back({"flac_remux_new_comment", &kFlac, nullptr,
                     remuxed_with({"-metadata", "REPLAYGAIN_TRACK_GAIN=-7.89 dB"}), true, ""});
    cases.push_back({"ogg_remux_new_comment", &kVorbis, nullptr,
                     remuxed_with({"-metadata", "comment=a new comment"}), true, ""});
    cases.push_back({"m4a_remux_new_title", &kM4a, nullptr,
                     remuxed_with({"-metadata", "title=a new title"}), true, ""});
    cases.push_back({"mp3_cover_past_the_probe", &kMp3, nullptr, mp3_with_a_large_cover, true, ""});
    // What the tag writer does to tags of other tools at the end of an MP3.
    cases.push_back({"mp3_ape_gain_removed", &kMp3, mp3_with_ape_and_id3v1_tags,
                     ape_gain_removed_and_id3v2_added, true, ""});
    cases.push_back({"mp3_id3v1_only_given_id3v2", &kMp3, mp3_with_id3v1_only,
                     ape_gain_removed_and_id3v2_added, true, ""});
    // Damaged but playable songs, tagged by TagLib, which costs them their audio.
    cases.push_back({"aiff_ssnd_past_the_end_tagged_by_taglib", &kAiff, ssnd_one_byte_past_the_end,
                     tagged_by_taglib, false, "fewer packets"});
    cases.push_back({"aiff_cut_1000_bytes_tagged_by_taglib", &kAiff, cut_1000_bytes_short,
                     tagged_by_taglib, false, "fewer packets"});
    cases.push_back({"wma_header_one_byte_over_tagged_by_taglib", &kWma, asf_header_one_byte_over,
                     tagged_by_taglib, false, "cannot read the copy's audio"});
    // The same damaged songs beside a copy that lost its audio's tail.
    cases.push_back({"aiff_ssnd_past_the_end_lost_tail", &kAiff, ssnd_one_byte_past_the_end,
                     lost_its_audio_tail, false, "bytes in the copy"});
    cases.push_back({"aiff_cut_1000_bytes_lost_tail", &kAiff, cut_1000_bytes_short,
                     lost_its_audio_tail, false, "bytes in the copy"});
    cases.push_back({"wma_header_one_byte_over_lost_tail", &kWma, asf_header_one_byte_over,
                     lost_its_audio_tail, false, "fewer packets"});
    return cases;
}

class FileFd {
public:
    explicit FileFd(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    }
    ~FileFd() { ::close(fd_); }
    FileFd(const FileFd &) = delete;
    FileFd &operator=(const FileFd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The difference, from descriptors placed away from the start that must stay where they are.
std::string difference_of(const std::string &song, const std::string &copy) {
    const FileFd song_fd(song);
    const FileFd copy_fd(copy);
    lseek(song_fd.get(), 5, SEEK_SET);
    lseek(copy_fd.get(), 7, SEEK_SET);
    std::string difference = amplora::gain::audio_difference(song_fd.get(), copy_fd.get());
    EXPECT_EQ(lseek(song_fd.get(), 0, SEEK_CUR), 5);
    EXPECT_EQ(lseek(copy_fd.get(), 0, SEEK_CUR), 7);
    return difference;
}

class AudioProof : public testing::TestWithParam<ProofCase> {};

TEST_P(AudioProof, SaysWhetherTheCopyHoldsTheSongsAudio) {
    const ProofCase &c = GetParam();
    ScratchFolder folder;
    const std::string song = folder.file(std::string("song.") + c.format->extension);
    const std::string copy = folder.file(std::string("copy.") + c.format->extension);
    amplora::gain::tags_test::make_song(song, c.format->encoding);
    if (c.prepare) c.prepare(song);
    // The song's own audio reads to its end, damaged or not.
    ASSERT_EQ(difference_of(song, song), "");
    c.make_copy(song, copy);

    const std::string difference = difference_of(song, copy);
    if (c.same) {
        EXPECT_EQ(difference, "");
    } else {
        EXPECT_NE(difference, "");
        EXPECT_NE(difference.find(c.detail), std::string::npos) << difference;
    }
    std::printf("%s: %s\n", c.name.c_str(), difference.empty() ? "the same" : difference.c_str());
}

INSTANTIATE_TEST_SUITE_P(Songs, AudioProof, testing::ValuesIn(proof_cases()),
                         [](const testing::TestParamInfo<ProofCase> &info) {
                             return info.param.name;
                         });

// A copy that is not the song's container, a song without audio, and descriptors that read
// nothing, fail.
TEST(AudioProofInputs, ACopyInAnotherContainerASongWithoutAudioOrUnreadableFails) {
    ScratchFolder folder;
    const std::string wav = folder.file("song.wav");
    const std::string aiff = folder.file("song.aiff");
    amplora::gain::tags_test::make_song(wav, kWav.encoding);
    amplora::gain::tags_test::make_song(aiff, kAiff.encoding);
    EXPECT_EQ(difference_of(wav, aiff), "the copy's input format is aiff, the song's wav");

    // A song with no audio proves nothing.
    const std::string silent = folder.file("no_samples.wav");
    amplora::gain::tags_test::make_song(silent, {"-t", "0", "-c:a", "pcm_s16le"});
    EXPECT_EQ(difference_of(silent, silent), "the song has no audio packets");

    const std::string empty = folder.file("empty.wav");
    write_bytes(empty, "");
    EXPECT_EQ(difference_of(wav, empty).rfind("cannot read the copy's audio: ", 0), 0u);
    EXPECT_EQ(difference_of(empty, wav).rfind("cannot read the song's audio: ", 0), 0u);
    EXPECT_EQ(amplora::gain::audio_difference(-1, -1).rfind("cannot read the song's audio: ", 0),
              0u);
}

}  // namespace
