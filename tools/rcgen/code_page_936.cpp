/*
 * Converts UTF-8 text to code page 936 with iconv, then wraps the result in quotes for a resource
 * script. Single-byte quotes and backslashes are escaped, and each two-byte character is copied
 * whole.
 */
#include "code_page_936.h"

#include <iconv.h>

#include <memory>
#include <vector>

namespace {

// Lets the converter be closed on every return from ToCodePage936.
struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

std::optional<std::string> ToCodePage936(std::string_view utf8) {
    const iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    const Converter converter(cd);
    // A copy, because iconv advances a pointer into input it may write through.
    std::string input(utf8);
    // A code page 936 character takes at most two bytes and its UTF-8 form at least one, so twice
    // the input size is enough.
    std::vector<char> output(utf8.size() * 2 + 1);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    // Fails on an unconvertible or incomplete sequence, or when any input is left unconverted.
    if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    // The bytes written are the buffer size less the space iconv left free.
    return std::string(output.data(), output.size() - outLeft);
}

}  // namespace

std::optional<std::string> QuotedCodePage936(std::string_view utf8) {
    const std::optional<std::string> text = ToCodePage936(utf8);
    if (!text) {
        return std::nullopt;
    }
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if ((static_cast<unsigned char>(c) & 0x80) != 0) {
            // A lead byte: the trail byte belongs to the same character.
            if (i + 1 >= text->size() || (*text)[i + 1] == '"' || (*text)[i + 1] == '\\') {
                return std::nullopt;
            }
            quoted += c;
            // Lead and trail bytes are copied together, so the trail byte is never escaped or
            // taken as a lead byte.
            quoted += (*text)[++i];
        } else if (c == '"') {
            // Inside a resource-script string, a quote is written twice.
            quoted += "\"\"";
        } else if (c == '\\') {
            quoted += "\\\\";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}
