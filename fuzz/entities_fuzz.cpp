// HTML character references decoded from any text: well-formed UTF-8 in
// gives well-formed UTF-8 out.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/unicode.h"
#include "translate/html_unescape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string out = tarvel::html_unescape(text);
    if (tarvel::text::is_valid_utf8(text) && !tarvel::text::is_valid_utf8(out)) std::abort();
    return 0;
}
