/*
 * Reads the remembered keys from a KeyStore and hands them on as one set through ArrivingKeys.
 * read_remembered_keys starts one fetch per account, and the callbacks fill a shared Reading under
 * its mutex. The callback that brings its count to zero passes the set to arrive, which wakes
 * blocked waiters and then runs the queued functions. The default fetch and store call straight
 * through to read, write and remove, so with them everything has happened by the time the call
 * returns.
 */
#include "app/keys.h"

#include "app/settings.h"
#include "text/unicode.h"

namespace tarvel {

void KeyStore::fetch(const std::string& account, std::function<void(std::optional<std::string> text)> done) {
    std::optional<std::string> text = read(account);
    if (done) done(std::move(text));
}

void KeyStore::store(const std::string& account, std::optional<std::string> text, std::function<void(bool ok)> done) {
    // No text removes the entry, while an empty string is still text and is written.
    const bool ok = text ? write(account, *text) : remove(account);
    if (done) done(ok);
}

std::string remembered_key(KeyStore& store, const std::string& account, const std::string& fallback) {
    if (auto text = store.read(account)) return *text;
    return fallback;
}

std::optional<RememberedKeys> ArrivingKeys::get() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

void ArrivingKeys::when_ready(std::function<void(const RememberedKeys& keys)> fn) {
    std::unique_lock lock(mutex_);
    if (!keys_) {
        waiting_.push_back(std::move(fn));
        return;
    }
    // Copied under the lock so that `fn` can run without it; the mutex is not recursive, and `fn`
    // may call back into this object.
    const RememberedKeys keys = *keys_;
    lock.unlock();
    fn(keys);
}

std::optional<RememberedKeys> ArrivingKeys::wait(const std::stop_token& stop) const {
    std::unique_lock lock(mutex_);
    // The wait gives the predicate's last value, so keys that are already here are returned even
    // when a stop has been requested.
    if (!arrived_.wait(lock, stop, [this] { return keys_.has_value(); })) return std::nullopt;
    return keys_;
}

void ArrivingKeys::arrive(RememberedKeys keys) {
    std::vector<std::function<void(const RememberedKeys&)>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (keys_) return;
        keys_ = std::move(keys);
        // Taken in the same locked step that sets keys_: a function is either queued before it and
        // told below, or finds the keys itself, never both.
        waiting.swap(waiting_);
    }
    arrived_.notify_all();
    // Told outside the lock: one of them may well ask for the keys again.
    for (const auto& fn : waiting) fn(*keys_);
}

void ArrivingKeys::set_anki(std::string key) {
    std::lock_guard lock(mutex_);
    if (!keys_) return;
    keys_->anki = text::strip(key);
    keys_->stored_anki = key.empty() ? std::nullopt : std::optional<std::string>(std::move(key));
}

namespace {

// The entries read so far, until the last one answers.
struct Reading {
    std::mutex mutex;
    // Must equal the number of entries fetched in read_remembered_keys: higher and the keys never
    // arrive, lower and they arrive before the last answer.
    int left = 3;
    RememberedKeys keys;
    std::shared_ptr<ArrivingKeys> arriving;
};

}  // namespace

std::shared_ptr<ArrivingKeys> read_remembered_keys(KeyStore& store, const Settings& settings) {
    auto arriving = std::make_shared<ArrivingKeys>();
    auto reading = std::make_shared<Reading>();
    reading->arriving = arriving;
    reading->keys.google = settings.google_key;
    reading->keys.deepl = settings.deepl_key;
    reading->keys.anki = settings.anki_connect_key;
    using Slot = std::pair<std::optional<std::string> RememberedKeys::*, std::string RememberedKeys::*>;
    const std::pair<const char*, Slot> entries[] = {
        {GOOGLE_KEY_ACCOUNT, {&RememberedKeys::stored_google, &RememberedKeys::google}},
        {DEEPL_KEY_ACCOUNT, {&RememberedKeys::stored_deepl, &RememberedKeys::deepl}},
        {ANKI_KEY_ACCOUNT, {&RememberedKeys::stored_anki, &RememberedKeys::anki}},
    };
    for (const auto& [account, slot_of_account] : entries) {
        store.fetch(account, [reading, slot = slot_of_account](std::optional<std::string> entry) {
            std::unique_lock lock(reading->mutex);
            RememberedKeys& keys = reading->keys;
            // Copied before the next line moves the entry away. A missing entry leaves the
            // settings' fallback in place, but a stored empty text replaces it.
            if (entry) keys.*slot.second = *entry;
            keys.*slot.first = std::move(entry);
            if (--reading->left > 0) return;
            keys.anki = text::strip(keys.anki);
            RememberedKeys done = std::move(keys);
            // Released first, since arrive runs the waiting functions on this thread.
            lock.unlock();
            reading->arriving->arrive(std::move(done));
        });
    }
    return arriving;
}

}  // namespace tarvel
