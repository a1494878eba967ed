#include "text/shown.h"

#include "text/unicode.h"

namespace tarvel::text {

bool is_unshowable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    // Arabic letter mark, the marks of direction, the embeddings and
    // overrides, the isolates.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

void put_printable(std::string& out, char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r') {
        out += ' ';
    } else if (is_unshowable(c)) {
        append_utf8(out, U'\uFFFD');
    } else {
        append_utf8(out, c);
    }
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decode(to_valid_utf8(text))) put_printable(out, c);
    return out;
}

std::string quoted_text(std::string_view text, std::size_t max_chars) {
    if (text.empty()) return std::string(NO_REASON);
    // A character is at most four bytes: one more than is kept shows the cut.
    const std::size_t window = (max_chars + 1) * 4;
    const std::u32string chars = decode(to_valid_utf8(text.substr(0, window)));
    std::string out;
    const bool cut = chars.size() > max_chars;
    for (std::size_t i = 0; i < chars.size() && i < max_chars; ++i) put_printable(out, chars[i]);
    if (cut) out += "…";
    return out;
}

}  // namespace tarvel::text
