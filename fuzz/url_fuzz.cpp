// A redirect's "location" bytes made safe the way the session does it, and
// the encoders of queries and forms, on any bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/session.h"
#include "net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvel;
    std::string_view raw(reinterpret_cast<const char*>(data), size);

    const std::string header = fix_header_text(detail::latin1_to_utf8(raw));
    try {
        const std::string safe = safe_url(header);
        for (unsigned char c : safe) {
            if (c >= 0x80) std::abort();
        }
        // A safe address is a fixed point.
        if (safe_url(safe) != safe) std::abort();
    } catch (const UrlError&) {
    }
    try {
        (void)safe_url(raw);
    } catch (const UrlError&) {
    }
    (void)detail::percent_encode(raw, "-._~");
    (void)detail::form_encode({{std::string(raw), std::string(raw)}});
    return 0;
}
