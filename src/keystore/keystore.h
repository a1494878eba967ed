#pragma once
// The desktop's credential store through QtKeychain: the Secret Service on
// Linux, the Keychain on macOS, the Credential Manager on Windows. The
// header is Qt-free so that the command-line tool can use it as it is.
#include <functional>
#include <optional>
#include <string>

#include "app/keys.h"

namespace tarvel {

// The desktop's own store. The waiting calls wait for the store's answer,
// running Qt's event loop meanwhile (user input is held back until they
// return); when no QCoreApplication exists, one is made for the duration of
// the call. fetch() and store() wait for nothing: the answer comes through
// the caller's own event loop, a read's within the time-out (nothing after
// it). Without a QCoreApplication, fetch() reads as read() does, and
// answers at once.
class SystemKeyStore : public KeyStore {
public:
    explicit SystemKeyStore(std::string service = KEY_SERVICE, int timeout_ms = 30000);
    std::optional<std::string> read(const std::string& account) override;
    bool write(const std::string& account, const std::string& text) override;
    bool remove(const std::string& account) override;
    void fetch(const std::string& account, std::function<void(std::optional<std::string> text)> done) override;
    void store(const std::string& account, std::optional<std::string> text,
               std::function<void(bool ok)> done) override;

private:
    std::string service_;
    int timeout_ms_;
};

}  // namespace tarvel
