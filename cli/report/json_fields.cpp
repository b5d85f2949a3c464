/*
 * Parses one line holding a flat JSON object into its members, in order, and writes it back with
 * one string member added. Reader walks the line with a single cursor. Parse drives it member by
 * member, choosing String or Number by peeking for a quote, and keeps each value as text with a
 * flag that tells strings from numbers. Text, Number and Has all go through Find, which returns
 * the first member with the key.
 */
#include "report/json_fields.h"

#include <cstdlib>

#include "report/json_line.h"

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Skips spaces, tabs and carriage returns but not '\n', so a line that still ends in a newline
    // fails Parse.
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        SkipSpace();
        return at_ == text_.size();
    }

    // Any escape not listed keeps the character after the backslash, which covers quote, backslash
    // and slash; an unterminated string or a cut-off escape gives nothing.
    std::optional<std::string> String() {
        if (!Take('"')) {
            return std::nullopt;
        }
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                return std::nullopt;
            }
            switch (const char e = text_[at_++]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (at_ + 4 > text_.size()) {
                    return std::nullopt;
                }
                const std::string hex(text_.substr(at_, 4));
                at_ += 4;
                char* end = nullptr;
                const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4) {
                    return std::nullopt;
                }
                AppendUtf8(out, static_cast<unsigned>(code));
                break;
            }
            default: out += e;
            }
        }
        return std::nullopt;
    }

    // Takes the longest run of number characters without checking its form, so true, false and
    // null contain none of them and fail to parse.
    std::optional<std::string> Number() {
        SkipSpace();
        const std::size_t start = at_;
        while (at_ < text_.size() && std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        if (at_ == start) {
            return std::nullopt;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    bool PeekString() {
        SkipSpace();
        return at_ < text_.size() && text_[at_] == '"';
    }

private:
    // Only the basic plane: this program never writes surrogate pairs.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

// After the closing brace only what SkipSpace skips may follow; that, a missing colon or a bad
// value gives nothing.
std::optional<JsonFields> JsonFields::Parse(std::string_view line) {
    Reader reader(line);
    JsonFields fields;
    if (!reader.Take('{')) {
        return std::nullopt;
    }
    if (reader.Take('}')) {
        return reader.AtEnd() ? std::optional(fields) : std::nullopt;
    }
    do {
        std::optional<std::string> key = reader.String();
        if (!key || !reader.Take(':')) {
            return std::nullopt;
        }
        Member member{std::move(*key), {}, reader.PeekString()};
        std::optional<std::string> value = member.isString ? reader.String() : reader.Number();
        if (!value) {
            return std::nullopt;
        }
        member.value = std::move(*value);
        fields.members_.push_back(std::move(member));
    } while (reader.Take(','));
    if (!reader.Take('}') || !reader.AtEnd()) {
        return std::nullopt;
    }
    return fields;
}

// With a duplicate key the first occurrence wins.
const JsonFields::Member* JsonFields::Find(std::string_view key) const {
    for (const Member& member : members_) {
        if (member.key == key) {
            return &member;
        }
    }
    return nullptr;
}

std::string JsonFields::Text(std::string_view key) const {
    const Member* member = Find(key);
    return member != nullptr ? member->value : std::string();
}

// Absent keys and string members both give 0.0.
double JsonFields::Number(std::string_view key) const {
    const Member* member = Find(key);
    return member != nullptr && !member->isString ? std::strtod(member->value.c_str(), nullptr) : 0.0;
}

bool JsonFields::Has(std::string_view key) const { return Find(key) != nullptr; }

// Strings are re-quoted and numbers are written as stored. The new member goes after the first, so
// {"event":"x","a":1} with port P gives {"event":"x","port":"P","a":1}; an object with no members
// stays {}.
std::string JsonFields::WithString(std::string_view key, std::string_view value) const {
    const bool add = !Has(key);
    std::string text = "{";
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += JsonString(members_[i].key) + ':' +
                (members_[i].isString ? JsonString(members_[i].value) : members_[i].value);
        if (i == 0 && add) {
            text += ',' + JsonString(key) + ':' + JsonString(value);
        }
    }
    return text + "}";
}
