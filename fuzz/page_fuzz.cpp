// The page reader on any bytes: the articles and tables of a page, as a
// search reads them, with and without a searched word.
#include <cstdint>
#include <string_view>

#include "parse/page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view page(reinterpret_cast<const char*>(data), size);
    (void)tarvel::read_page(page, "ліс");
    (void)tarvel::parse_page(page, std::nullopt);
    return 0;
}
