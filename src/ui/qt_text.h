#pragma once
// Text crosses from the libraries (UTF-8 std::string) to the toolkit here.
#include <QString>

#include <string_view>

namespace tarvel {

inline QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace tarvel
