#pragma once
// Following a word of the result view: which word a point of the text
// stands on, and what searching it asks the site for.
#include <QString>
#include <string>
#include <string_view>

#include "parse/types.h"

namespace tarvel {

// The Ukrainian word of `text` that covers index `at` (a hyphen between
// letters belongs to the word), or an empty string when none does.
QString word_at(const QString& text, int at);

// What following `word` (a word of the view, or a cross reference's
// target) searches: the page's link target for it when the links have one,
// else the word itself; without stress marks either way. A word written
// all in capitals (a headword) is searched in lower case.
std::string follow_target(const WordLinks& links, std::string_view word);

}  // namespace tarvel
