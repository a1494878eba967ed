#pragma once
// A Hunspell dictionary of five Ukrainian words, written where a test
// wants it: "пролітати" and "пролізати" (пролітає → пролітати), "рука"
// (рукою → рука), and "коса" and "косий", both of which "косою" is a form of.
#include <string>

#include "common/files.h"

namespace tarvel::testing {

inline void write_tiny_dictionary(const TempDir& dir, const std::string& folder = ".") {
    std::filesystem::create_directories(dir.path / folder);
    dir.write(folder + "/uk_UA.aff",
              "SET UTF-8\n"
              "TRY оаеиіїуктрлнвпсмдзгбчшщжцхфйьюяєґ'\n"
              "\n"
              "SFX A Y 1\n"
              "SFX A ати ає ати\n"
              "\n"
              "SFX B Y 1\n"
              "SFX B а ою а\n"
              "\n"
              "SFX C Y 1\n"
              "SFX C ий ою ий\n");
    dir.write(folder + "/uk_UA.dic",
              "5\n"
              "пролітати/A\n"
              "пролізати/A\n"
              "рука/B\n"
              "коса/B\n"
              "косий/C\n");
}

}  // namespace tarvel::testing
