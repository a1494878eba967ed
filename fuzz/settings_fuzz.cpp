// The settings reader on any file, and the one-line writer on what it read.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvel::Conf conf = tarvel::load_conf(tarvel::fuzz::as_file(data, size));
    (void)tarvel::dump_one_line(conf);
    (void)tarvel::conf_text(conf, "engine", "auto");
    return 0;
}
