#include "ui/key_keeper.h"

#include <QTimer>

namespace tarvel {

KeyKeeper::KeyKeeper(std::shared_ptr<KeyStore> store, std::map<std::string, std::optional<std::string>> stored,
                     QObject* parent)
    : QObject(parent), store_(std::move(store)), stored_(std::move(stored)) {}

bool KeyKeeper::store(const std::string& google, const std::string& deepl, bool remember) {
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
    std::weak_ptr<int> alive = alive_;
    store_->store(change.account, change.key, [this, alive, change](bool ok) {
        if (alive.expired()) return;
        // The store may answer at once, inside the call: the next change
        // starts once the event loop comes round again.
        QTimer::singleShot(0, this, [this, change, ok] { stored(change, ok); });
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
