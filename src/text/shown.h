#pragma once
// Text from outside (a service's error, a file's content) as the program
// puts it into a message: on one line, without anything a terminal or the
// status line would act on, and short.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvel::text {

// No message quotes more of an outside text than this many characters.
inline constexpr std::size_t MAX_QUOTED_CHARS = 300;

// What an error without a text of its own says.
inline constexpr std::string_view NO_REASON = "（理由なし）";

// Whether `c` would act on a terminal or reorder a line rather than show:
// the C0 and C1 controls, DEL, and the bidirectional formatting characters.
bool is_unshowable(char32_t c);

// `text` on one line: bytes that are not UTF-8 and every unshowable
// character become U+FFFD, except that tabs and line breaks become spaces.
std::string printable(std::string_view text);

// printable(text), cut after `max_chars` characters with "…" at the cut;
// NO_REASON when `text` is empty. Reads no more of `text` than it keeps.
std::string quoted_text(std::string_view text, std::size_t max_chars = MAX_QUOTED_CHARS);

}  // namespace tarvel::text
