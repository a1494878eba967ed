#pragma once
// Remembered API keys: what the program needs of the desktop's credential
// store. The store itself (the Secret Service on Linux, the Keychain on
// macOS, the Credential Manager on Windows) is behind the keystore library.
// There is deliberately no plain-text fallback: without a store the keys
// are simply not remembered.
#include <functional>
#include <optional>
#include <string>

namespace tarvel {

inline constexpr const char* KEY_SERVICE = "tarvel_ja";
inline constexpr const char* GOOGLE_KEY_ACCOUNT = "google_key";
inline constexpr const char* DEEPL_KEY_ACCOUNT = "deepl_key";

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The entry's text; nothing when the entry is missing or the store cannot be reached.
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Whether the store took the text.
    virtual bool write(const std::string& account, const std::string& text) = 0;
    // Whether the entry is gone afterwards; a missing entry counts as removed.
    virtual bool remove(const std::string& account) = 0;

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

}  // namespace tarvel
