#pragma once
// Text crosses from the libraries (UTF-8 std::string) to the toolkit here.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <string_view>

namespace tarvel {

inline QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A moment as the lists show it: local time, to the minute.
inline QString shown_minute(std::chrono::system_clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace tarvel
