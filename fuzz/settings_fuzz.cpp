// The settings reader on any file, the typed settings of what it read, and
// the one-line writer on what the setters leave.
#include <cstdint>
#include <string>

#include "fuzz_file.h"
#include "app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvel::Conf conf = tarvel::load_conf(tarvel::fuzz::as_file(data, size));
    (void)tarvel::dump_one_line(conf);
    tarvel::Settings settings = tarvel::settings_from(std::move(conf));
    settings.set_search_choices({settings.engine, settings.translate_examples, settings.show_original,
                                 settings.remember_keys, settings.max_examples});
    settings.forget_file_keys();
    (void)tarvel::dump_one_line(settings.record);
    return 0;
}
