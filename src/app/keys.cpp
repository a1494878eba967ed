#include "app/keys.h"

namespace tarvel {

void KeyStore::store(const std::string& account, std::optional<std::string> text, std::function<void(bool ok)> done) {
    const bool ok = text ? write(account, *text) : remove(account);
    if (done) done(ok);
}

std::string remembered_key(KeyStore& store, const std::string& account, const std::string& fallback) {
    if (auto text = store.read(account)) return *text;
    return fallback;
}

}  // namespace tarvel
