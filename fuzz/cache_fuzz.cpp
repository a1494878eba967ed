// The cache reader on any file, and the writer on what it read: what the
// writer makes reads back to the same file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_file.h"
#include "translate/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = tarvel::fuzz::as_file(data, size);
    const std::string written = tarvel::cache_json(tarvel::load_cache(path));

    const std::string& again = tarvel::fuzz::as_file(reinterpret_cast<const std::uint8_t*>(written.data()), written.size());
    if (tarvel::cache_json(tarvel::load_cache(again)) != written) std::abort();
    return 0;
}
