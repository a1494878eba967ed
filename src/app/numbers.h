#pragma once
// Reading numbers and yes/no values from settings values and from what the
// user typed.
#include <optional>
#include <string_view>

#include "app/settings.h"

namespace tarvel {

// Text that reads as a finite decimal number ("7", " 7.9 ", "-3", "+2",
// "1e2"), as its value.
std::optional<double> read_number(std::string_view text);

// read_number cut toward zero to a whole number (kept within ±1e9, far
// beyond any range the window uses).
std::optional<long long> read_whole_number(std::string_view text);

// A settings value as a whole number: a JSON number or text that reads as
// one, cut toward zero. Nothing for every other value (true and false
// included).
std::optional<long long> whole_number(const Conf& value);

// A stored value counts as true unless it is false, null, 0, empty text, an
// empty array or an empty object.
bool truthy(const Conf& value);

}  // namespace tarvel
