/*
 * Splits the bytes of a Vorbis comment into vendor, fields and trailing bytes, and joins them
 * again in the same order, so a comment parsed and not edited renders to the bytes it came from.
 * Between the two, the gain functions work on the field list alone. They all take a field's name
 * as a view of the bytes before its first '=', so the stored field is never altered by a
 * comparison.
 */
#include "vorbis_comment_block.h"

#include <algorithm>
#include <cstdint>

namespace amplora::gain {
namespace {

// Reads a little-endian 32-bit length and the bytes it counts, each checked against the end.
class CommentReader {
public:
    // Keeps only a view: the bytes must outlive the reader.
    explicit CommentReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<uint32_t> length() {
        // at_ never passes the end, so this subtraction cannot wrap.
        if (bytes_.size() - at_ < 4) return std::nullopt;
        uint32_t value = 0;
        // From the last byte down, as the lowest comes first: 2c 01 00 00 gives 0x012c, 300.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes_[at_ + static_cast<size_t>(i)]);
        at_ += 4;
        return value;
    }
    std::optional<std::string> text() {
        const std::optional<uint32_t> size = length();
        // Compared with what remains; at_ + *size could overflow where size_t has 32 bits.
        if (!size || bytes_.size() - at_ < *size) return std::nullopt;
        std::string text(bytes_.substr(at_, *size));
        at_ += *size;
        return text;
    }
    std::string rest() const { return std::string(bytes_.substr(at_)); }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

void append_length(std::string &out, size_t length) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
}

void append_text(std::string &out, std::string_view text) {
    append_length(out, text.size());
    out.append(text);
}

// The name of a field: the bytes before its first '=' (a field without one has no value, and
// its whole text is its name).
std::string_view field_name(std::string_view field) { return field.substr(0, field.find('=')); }

// Folds only `name`, and only a to z: `upper` must already be in upper case or nothing matches.
bool same_name(std::string_view name, const std::string &upper) {
    return name.size() == upper.size() &&
           std::equal(name.begin(), name.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
           });
}

bool is_set_name(std::string_view name, const GainTagSet &set) {
    return std::any_of(set.tags.begin(), set.tags.end(),
                       [name](const GainTag &tag) { return same_name(name, tag.name); });
}

}  // namespace

std::optional<VorbisComment> parse_vorbis_comment(std::string_view bytes) {
    CommentReader reader(bytes);
    VorbisComment comment;
    std::optional<std::string> vendor = reader.text();
    const std::optional<uint32_t> count = reader.length();
    // A failed vendor read makes the count meaningless, so both are tested before either is used.
    if (!vendor || !count) return std::nullopt;
    comment.vendor = std::move(*vendor);
    // Each field takes at least its 4-byte length: a count beyond that is damage, found before
    // reserving for it.
    if (*count > bytes.size() / 4) return std::nullopt;
    comment.fields.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        std::optional<std::string> field = reader.text();
        if (!field) return std::nullopt;
        comment.fields.push_back(std::move(*field));
    }
    comment.trailing = reader.rest();
    return comment;
}

std::string render_vorbis_comment(const VorbisComment &comment) {
    std::string out;
    append_text(out, comment.vendor);
    append_length(out, comment.fields.size());
    for (const std::string &field : comment.fields) append_text(out, field);
    out.append(comment.trailing);
    return out;
}

// A name that no field has gets no key in the result, while a field without '=' adds an empty
// value. Repeated fields add their values in stored order.
TagTexts vorbis_comment_texts(const VorbisComment &comment, const std::vector<std::string> &names) {
    TagTexts texts;
    for (const std::string &field : comment.fields) {
        const std::string_view name = field_name(field);
        for (const std::string &wanted : names)
            if (same_name(name, wanted))
                texts[wanted].push_back(name.size() < field.size() ? field.substr(name.size() + 1)
                                                                   : std::string());
    }
    return texts;
}

// A field of one of the set's own names does not count as stale, even if the stale list holds it
// too.
bool holds_stale_field(const VorbisComment &comment, const GainTagSet &set) {
    return std::any_of(comment.fields.begin(), comment.fields.end(), [&set](const auto &field) {
        const std::string_view name = field_name(field);
        return !is_set_name(name, set) && set.stale.holds_name(name);
    });
}

void replace_gain_fields(VorbisComment &comment, const GainTagSet &set) {
    // The old fields go before the new are added: the other way round, the new tags would match
    // the set's names and be erased as well.
    std::erase_if(comment.fields, [&set](const std::string &field) {
        const std::string_view name = field_name(field);
        return is_set_name(name, set) || set.stale.holds_name(name);
    });
    for (const GainTag &tag : set.tags)
        comment.fields.push_back(set.written_name(tag) + "=" + tag.text);
}

}  // namespace amplora::gain
