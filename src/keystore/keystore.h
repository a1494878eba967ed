#pragma once
// Remembered API keys in the desktop's credential store (through QtKeychain:
// the Secret Service on Linux, the Keychain on macOS, the Credential Manager
// on Windows). There is deliberately no plain-text fallback: without a store
// the keys are simply not remembered. The header is Qt-free so that the
// command-line tool can use it as it is.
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
};

// The desktop's own store. Each call waits for the store's answer, running
// Qt's event loop meanwhile (user input is held back until it returns); when
// no QCoreApplication exists, one is made for the duration of the call.
class SystemKeyStore : public KeyStore {
public:
    explicit SystemKeyStore(std::string service = KEY_SERVICE, int timeout_ms = 30000);
    std::optional<std::string> read(const std::string& account) override;
    bool write(const std::string& account, const std::string& text) override;
    bool remove(const std::string& account) override;

private:
    std::string service_;
    int timeout_ms_;
};

// A remembered key: the store's entry, else `fallback` (the settings file's
// member of the same name, for keys saved by older versions), else empty.
std::string remembered_key(KeyStore& store, const std::string& account,
                           const std::string& fallback = {});

}  // namespace tarvel
