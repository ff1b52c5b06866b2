/*
 * Turns one line of text into a map of string and integer members, or rejects it whole.
 * parse_flat_object drives a Reader, a cursor over the text: take consumes an expected mark, peek
 * chooses between a string and an integer, and both share one position that moves forward. A
 * failed read is not rolled back, so the first failure ends the parse and no partial object comes
 * out.
 */
#include "flat_json.h"

#include <cerrno>
#include <cstdlib>

namespace amplora_cli {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Line feeds and carriage returns are not blanks here, so a line must come without its line
    // end.
    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool take(char c) {
        skip_blanks();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool at_end() {
        skip_blanks();
        return pos_ == text_.size();
    }
    bool peek(char c) {
        skip_blanks();
        return pos_ < text_.size() && text_[pos_] == c;
    }

    // Unescapes while copying; text that stops before the closing quote gives nothing, which is
    // how a torn line shows.
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') return out;
            // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from being
            // refused as control bytes.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            switch (text_[pos_++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                // The writer escapes only control bytes; anything wider is not ours.
                if (pos_ + 4 > text_.size()) return std::nullopt;
                const std::string hex(text_.substr(pos_, 4));
                char *end = nullptr;
                const long code = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4 || code >= 0x80) return std::nullopt;
                out += static_cast<char>(code);
                pos_ += 4;
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<int64_t> integer() {
        skip_blanks();
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        // A lone minus has no digits. The longest int64_t, -9223372036854775808, takes 20
        // characters with its sign; 20 digits without a sign can still overflow, which errno shows
        // below.
        if (pos_ == digits || pos_ - start > 20) return std::nullopt;
        const std::string number(text_.substr(start, pos_ - start));
        errno = 0;
        const long long value = std::strtoll(number.c_str(), nullptr, 10);
        if (errno != 0) return std::nullopt;
        return static_cast<int64_t>(value);
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<FlatObject> parse_flat_object(std::string_view text) {
    Reader reader(text);
    FlatObject members;
    if (!reader.take('{')) return std::nullopt;
    if (!reader.take('}')) {
        // A comma always leads to another key, so {"a":1,} fails at its closing brace.
        do {
            std::optional<std::string> key = reader.string();
            if (!key || !reader.take(':')) return std::nullopt;
            FlatValue value;
            if (reader.peek('"')) {
                std::optional<std::string> s = reader.string();
                if (!s) return std::nullopt;
                value = std::move(*s);
            } else {
                std::optional<int64_t> n = reader.integer();
                if (!n) return std::nullopt;
                value = *n;
            }
            // emplace reports false for a key already present, and that voids the whole object.
            if (!members.emplace(std::move(*key), std::move(value)).second) return std::nullopt;
        } while (reader.take(','));
        if (!reader.take('}')) return std::nullopt;
    }
    if (!reader.at_end()) return std::nullopt;
    return members;
}

}  // namespace amplora_cli
