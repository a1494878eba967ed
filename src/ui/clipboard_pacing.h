#pragma once
// Which copied words become look-ups, so that a reader copying fast, or a
// program filling the clipboard, neither floods the site nor fills the
// history: the same word is not looked up again within CLIPBOARD_REPEAT, and
// at most CLIPBOARD_LOOKUPS_PER_MINUTE words are looked up in any minute.
// A plain model over the times it is given.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace tarvel {

// How long the clipboard stays unchanged before its word is looked up.
inline constexpr std::chrono::milliseconds CLIPBOARD_STILL{300};
inline constexpr std::chrono::seconds CLIPBOARD_REPEAT{10};
inline constexpr std::size_t CLIPBOARD_LOOKUPS_PER_MINUTE = 20;
inline constexpr std::string_view CLIPBOARD_PAUSED_STATUS =
    "コピーされた単語が多すぎるため、クリップボードの監視をこの1分間休止しています";

class ClipboardPacing {
public:
    using Clock = std::chrono::steady_clock;
    enum class Verdict {
        LookUp,  // look it up now
        Repeat,  // the same word was looked up moments ago
        Pause,   // over the limit: watching pauses, and says so
        Paused,  // still over the limit, said already
    };

    // Whether the copied `word`, settled at `now`, is looked up; a word
    // looked up counts from `now`.
    Verdict consider(const std::string& word, Clock::time_point now);

private:
    struct LookUp {
        std::string word;
        Clock::time_point at;
    };
    std::deque<LookUp> recent_;  // within the last minute, oldest first
    bool pause_said_ = false;
};

}  // namespace tarvel
