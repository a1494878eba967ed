#pragma once
// The API keys of the key entries, kept in the credential store: an entry is
// written or removed only when it changes, one change at a time, after the
// event loop has come round, and nothing waits for the store's answer (a
// store that asks for a password holds up neither a search nor what a search
// hands to the window). A key the store refused is said once.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/keys.h"

namespace tarvel {

class KeyKeeper : public QObject {
public:
    // `keys`: the remembered keys as they come from the store; what the
    // store holds is known from them.
    KeyKeeper(std::shared_ptr<KeyStore> store, std::shared_ptr<ArrivingKeys> keys, QObject* parent = nullptr);

    // Said once in the session, when the store refuses a key.
    std::function<void(const QString& text)> notice;
    // The store now holds every key: those an older settings file kept can go.
    std::function<void()> file_keys_stored;

    // Calls `fn` with the remembered keys: at once when they are here, else
    // as they come, through the event loop.
    void when_arrived(std::function<void(const RememberedKeys& keys)> fn);

    // Sends the keys that changed to the store, or removes both when they
    // are not to be remembered. Whether the keys an older settings file
    // kept can go from it now (nothing is left to store, or nothing is kept).
    // Before the remembered keys have come, the store is left alone: what
    // it holds is not known yet.
    bool store(const std::string& google, const std::string& deepl, bool remember);

private:
    struct Change {
        std::string account;
        std::optional<std::string> key;  // nothing: remove the entry
        bool remember = true;
    };
    void start_next();
    void stored(const Change& change, bool ok);

    void arrived(const RememberedKeys& keys);

    std::shared_ptr<KeyStore> store_;
    std::optional<RememberedKeys> arrived_;
    std::vector<std::function<void(const RememberedKeys&)>> waiting_;
    // What the store holds, as far as the window knows.
    std::map<std::string, std::optional<std::string>> stored_;
    std::set<std::string> failed_;   // accounts whose last write failed
    std::deque<Change> queue_;       // changes not yet answered, the first under way
    bool under_way_ = false;
    bool failure_said_ = false;
};

}  // namespace tarvel
