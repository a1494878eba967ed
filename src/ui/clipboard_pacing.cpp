/*
 * Judges a copied word by dropping look-ups a minute old, then testing for a repeat, then for the
 * limit.
 */
#include "ui/clipboard_pacing.h"

#include <algorithm>

namespace tarvel {

ClipboardPacing::Verdict ClipboardPacing::consider(const std::string& word, Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front().at >= std::chrono::minutes(1)) recent_.pop_front();

    const bool repeat = std::any_of(recent_.begin(), recent_.end(),
                                    [&](const LookUp& l) { return l.word == word && now - l.at < CLIPBOARD_REPEAT; });
    if (repeat) return Verdict::Repeat;

    // Refused words are not recorded, so the 21st gets through as soon as the oldest of the 20 is
    // a minute old.
    if (recent_.size() >= CLIPBOARD_LOOKUPS_PER_MINUTE) {
        if (pause_said_) return Verdict::Paused;
        pause_said_ = true;
        return Verdict::Pause;
    }
    pause_said_ = false;
    recent_.push_back({word, now});
    return Verdict::LookUp;
}

}  // namespace tarvel
