#include "ui/key_keeper.h"

#include <QTimer>

#include "ui/worker.h"

namespace tarvel {

KeyKeeper::KeyKeeper(std::shared_ptr<KeyStore> store, std::shared_ptr<ArrivingKeys> keys, QObject* parent)
    : QObject(parent), store_(std::move(store)) {
    if (std::optional<RememberedKeys> here = keys->get()) {
        arrived(*here);
        return;
    }
    keys->when_ready([this, post = post_to(*this)](const RememberedKeys& came) {
        post([this, came] { arrived(came); });
    });
}

void KeyKeeper::arrived(const RememberedKeys& keys) {
    arrived_ = keys;
    stored_ = {{GOOGLE_KEY_ACCOUNT, keys.stored_google}, {DEEPL_KEY_ACCOUNT, keys.stored_deepl}};
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& fn : waiting) fn(keys);
}

void KeyKeeper::when_arrived(std::function<void(const RememberedKeys& keys)> fn) {
    if (arrived_) return fn(*arrived_);
    waiting_.push_back(std::move(fn));
}

bool KeyKeeper::store(const std::string& google, const std::string& deepl, bool remember) {
    if (!arrived_) return false;
    bool changed = false;
    for (const auto& [account, text] : {std::pair{GOOGLE_KEY_ACCOUNT, google}, std::pair{DEEPL_KEY_ACCOUNT, deepl}}) {
        std::optional<std::string> wanted;
        if (remember && !text.empty()) wanted = text;
        // The store is asked only about a change: a store that asks for a
        // password asks once, not at every search.
        auto known = stored_.find(account);
        if (known != stored_.end() && known->second == wanted) continue;
        stored_[account] = wanted;
        queue_.push_back({account, std::move(wanted), remember});
        changed = true;
    }
    if (changed && !under_way_) {
        under_way_ = true;
        QTimer::singleShot(0, this, [this] { start_next(); });
    }
    return !remember || (!changed && queue_.empty() && failed_.empty());
}

void KeyKeeper::start_next() {
    if (queue_.empty()) {
        under_way_ = false;
        return;
    }
    const Change change = queue_.front();
    // The store may answer at once, inside the call: the next change starts
    // once the event loop comes round again. An answer after this object
    // has gone finds nobody to tell.
    store_->store(change.account, change.key, [this, change, post = post_to(*this)](bool ok) {
        post([this, change, ok] { stored(change, ok); });
    });
}

void KeyKeeper::stored(const Change& change, bool ok) {
    queue_.pop_front();
    // A removal that fails leaves nothing unsaid: no key was to be kept.
    if (ok || !change.key) {
        failed_.erase(change.account);
    } else {
        failed_.insert(change.account);
        if (change.remember && !failure_said_) {
            // Said once: the key still serves this session's searches.
            failure_said_ = true;
            if (notice) notice(QStringLiteral("APIキーを保存できませんでした（キーリング）"));
        }
    }
    // Keys from an older settings file leave it only once the store holds them.
    if (change.remember && queue_.empty() && failed_.empty() && file_keys_stored) file_keys_stored();
    start_next();
}

}  // namespace tarvel
