// The AnkiConnect answer reader on any body: it never fails, never recurses
// beyond the depth limit, and says anything but a result in a short,
// printable reason.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/anki.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const tarvel::AnkiAnswer answer = tarvel::read_anki_answer(body);
    if (answer.kind == tarvel::AnkiAnswer::Kind::Result) {
        // What the program does with a result: read it and write it.
        (void)answer.result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return 0;
    }
    if (answer.reason.empty() || tarvel::text::length(answer.reason) > tarvel::text::MAX_QUOTED_CHARS + 1) std::abort();
    for (char32_t c : tarvel::text::decode(answer.reason)) {
        if (tarvel::text::is_unshowable(c)) std::abort();
    }
    return 0;
}
