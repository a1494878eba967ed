#pragma once
// Remembered API keys: what the program needs of the desktop's credential
// store. The store itself (the Secret Service on Linux, the Keychain on
// macOS, the Credential Manager on Windows) is behind the keystore library.
// There is deliberately no plain-text fallback: without a store the keys
// are simply not remembered.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvel {

struct Settings;

inline constexpr const char* KEY_SERVICE = "tarvel_ja";
inline constexpr const char* GOOGLE_KEY_ACCOUNT = "google_key";
inline constexpr const char* DEEPL_KEY_ACCOUNT = "deepl_key";
// AnkiConnect's key.
inline constexpr const char* ANKI_KEY_ACCOUNT = "anki_connect_key";

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The entry's text; nothing when the entry is missing or the store cannot be reached.
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Whether the store took the text.
    virtual bool write(const std::string& account, const std::string& text) = 0;
    // Whether the entry is gone afterwards; a missing entry counts as removed.
    virtual bool remove(const std::string& account) = 0;

    // Reads the entry and returns without waiting for the store: `done` is
    // told the text later (nothing as read() gives nothing). Here through
    // read, `done` told at once; a store that answers through an event loop
    // answers from the caller's loop, never from one of its own.
    virtual void fetch(const std::string& account, std::function<void(std::optional<std::string> text)> done);

    // Writes `text` to the entry, or removes the entry when there is no
    // text, and returns without waiting for the store: `done` is told later
    // whether it went through. Here through write and remove, `done` told
    // at once; a store that answers through an event loop answers from the
    // caller's loop, never from one of its own run in the middle of the
    // caller's work.
    virtual void store(const std::string& account, std::optional<std::string> text,
                       std::function<void(bool ok)> done);
};

// A remembered key: the store's entry, else `fallback` (the settings file's
// member of the same name, for keys saved by older versions), else empty.
std::string remembered_key(KeyStore& store, const std::string& account, const std::string& fallback = {});

// The keys the program starts with.
struct RememberedKeys {
    // What the store holds for each account; nothing when it holds none or
    // cannot be reached.
    std::optional<std::string> stored_google;
    std::optional<std::string> stored_deepl;
    std::optional<std::string> stored_anki;
    // The keys to use: the store's, else those an older version kept in
    // the settings file.
    std::string google;
    std::string deepl;
    std::string anki;  // without surrounding blanks
};

// The remembered keys on their way from the store: read once at start, in
// the background, and there for everyone once every entry has answered.
// Safe to use from any thread.
class ArrivingKeys {
public:
    ArrivingKeys() = default;
    // Keys that are here already.
    explicit ArrivingKeys(RememberedKeys keys) : keys_(std::move(keys)) {}
    ArrivingKeys(const ArrivingKeys&) = delete;
    ArrivingKeys& operator=(const ArrivingKeys&) = delete;

    // The keys, or nothing while they are still on their way.
    std::optional<RememberedKeys> get() const;
    bool ready() const { return get().has_value(); }
    // Calls `fn` with the keys: at once when they are here, else on the
    // thread that brings them, as they come.
    void when_ready(std::function<void(const RememberedKeys& keys)> fn);
    // Waits for the keys, blocking the caller; nothing when stopped first.
    // Only for a caller with no event loop the store needs.
    std::optional<RememberedKeys> wait(const std::stop_token& stop = {}) const;

    // The keys have come (once; later calls are ignored).
    void arrive(RememberedKeys keys);
    // AnkiConnect's key as the reader set it since (kept in the store by
    // then): what is made later uses it. Ignored before the keys have come.
    void set_anki(std::string key);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any arrived_;
    std::optional<RememberedKeys> keys_;
    std::vector<std::function<void(const RememberedKeys&)>> waiting_;
};

// Starts reading every remembered key from `store`, with the settings'
// members as the fallbacks; returns at once. `store` answers in its own
// time (through the caller's event loop for the desktop's store), and must
// serve until it has.
std::shared_ptr<ArrivingKeys> read_remembered_keys(KeyStore& store, const Settings& settings);

}  // namespace tarvel
