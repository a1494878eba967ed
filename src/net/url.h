#pragma once
// Address helpers shared by the session and the dictionary client.
#include <string>
#include <string_view>

#include "net/session.h"

namespace tarvel::detail {

// Every byte outside ASCII letters, ASCII digits and `safe` becomes %XX
// (upper-case hex). Non-ASCII text is thus written as its UTF-8 bytes.
std::string percent_encode(std::string_view bytes, std::string_view safe);

// application/x-www-form-urlencoded: letters, digits and "-._~" stay, a space
// becomes "+", everything else %XX; pairs joined by "&" in the order given.
std::string form_encode(const Fields& fields);

// Each byte read as one Latin-1 character, written as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// A host name made ASCII by IDNA 2003 ToASCII, label by label; UrlError when
// a label cannot be converted.
std::string idna_host(std::string_view host);

}  // namespace tarvel::detail
