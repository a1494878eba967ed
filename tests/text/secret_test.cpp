/*
 * Checks that a key is replaced by eight asterisks wherever it occurs in a text, plain or
 * URL-encoded.
 */
#include "text/secret.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel {
namespace {

TEST(MaskSecretTest, MasksTheSecretAsTypedAndEncoded) {
    struct SecretCase {
        std::string text, key, masked;
    };
    // A space may appear as + or %20 and hex digits in either case; an empty key changes nothing.
    const SecretCase cases[] = {
        {"x AIza9 y AIza9", "AIza9", "x ******** y ********"},
        {"http://h/p?key=a+b%2Fc (refused)", "a b/c", "http://h/p?key=******** (refused)"},
        {"?key=a%20b%2fc", "a b/c", "?key=********"},
        {"k=a+b and a b", "a b", "k=******** and ********"},
        {"nothing to hide", "", "nothing to hide"},
    };
    for (const SecretCase& c : cases) EXPECT_EQ(text::mask_secret(c.text, c.key), c.masked) << c.text;
}

TEST(MaskSecretTest, MasksEverySecretGiven) {
    // The empty entry is skipped without stopping K2 after it.
    EXPECT_EQ(text::mask_secrets("a=K1&b=K2&c=K1", {"K1", "", "K2"}), "a=********&b=********&c=********");
}

}  // namespace
}  // namespace tarvel
