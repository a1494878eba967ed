/*
 * Turns text and JSON settings values into finite doubles, whole numbers or a yes/no. Text passes
 * through read_number, which takes it only when the entire stripped string is one finite number;
 * read_whole_number then cuts the result, and whole_number sends strings the same way. Whole
 * results are held within one limit on both sides, so callers can convert them without overflow.
 */
#include "app/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <string>

#include "text/unicode.h"

namespace tarvel {

namespace {

constexpr double WHOLE_LIMIT = 1e9;

// Clamped while still a double, because casting a double outside the range of long long is
// undefined. A NaN would pass through the clamp, so callers hand in finite values only. -7.9 gives
// -7.
long long cut_whole(double value) {
    return static_cast<long long>(std::clamp(std::trunc(value), -WHOLE_LIMIT, WHOLE_LIMIT));
}

}  // namespace

std::optional<double> read_number(std::string_view text) {
    std::string s = text::strip(text);
    std::string_view digits = s;
    // from_chars refuses a leading plus, so one is dropped. "+-3" keeps its plus and fails the
    // check below.
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    // from_chars would take "inf" and "nan" too; a number starts with a digit,
    // a point or a sign.
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) ||
                            digits.front() == '.' || digits.front() == '-')) {
        return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Stopping early means trailing text, so "7 px" is refused; isfinite catches "-inf", which
    // gets past the first-character check.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<long long> read_whole_number(std::string_view text) {
    auto value = read_number(text);
    if (!value) return std::nullopt;
    return cut_whole(*value);
}

std::optional<long long> whole_number(const Conf& value) {
    if (value.is_number_integer()) {
        // is_number_integer is also true for unsigned values. These are capped before the cast, as
        // one above the long long range would turn negative.
        if (value.is_number_unsigned()) {
            return static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), WHOLE_LIMIT));
        }
        return std::clamp<long long>(value.get<long long>(), -WHOLE_LIMIT, WHOLE_LIMIT);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        return cut_whole(d);
    }
    if (value.is_string()) return read_whole_number(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Text is judged by being empty or not, so the strings "0" and "false" count as true.
bool truthy(const Conf& value) {
    switch (value.type()) {
        case Conf::value_t::null: return false;
        case Conf::value_t::boolean: return value.get<bool>();
        case Conf::value_t::number_integer: return value.get<long long>() != 0;
        case Conf::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Conf::value_t::number_float: return value.get<double>() != 0.0;
        case Conf::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Conf::value_t::array:
        case Conf::value_t::object: return !value.empty();
        case Conf::value_t::binary: return !value.get_binary().empty();
        case Conf::value_t::discarded: return false;
    }
    return false;
}

}  // namespace tarvel
