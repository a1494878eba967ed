/*
 * Replaces a secret in a text with a fixed mask, however it was written there. The secret is first
 * spelled out in its plain and percent-encoded forms. Each form is then searched for and
 * overwritten in turn, longest first. Several secrets go through the same routine one after
 * another, each working on the text the previous one left.
 */
#include "text/secret.h"

#include <algorithm>
#include <string_view>

namespace tarvel::text {

namespace {

// How a form encodes a space, and in which case its hex digits come.
enum class Space { Percent, Plus };
enum class HexCase { Upper, Lower };

// Letters, digits and "-._~" stay as they are. With Plus and Upper "a b/" gives "a+b%2F"; with
// Percent and Lower it gives "a%20b%2f".
std::string percent_encode(std::string_view s, Space space, HexCase hex) {
    const char* digits = hex == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        // Unsigned, since a negative char from a non-ASCII byte would index outside the digits
        // below.
        auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += ch;
        } else if (c == ' ' && space == Space::Plus) {
            out += '+';
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

}  // namespace

std::string mask_secret(std::string text, const std::string& secret) {
    // find() matches an empty string at every position, so the loop below would never end.
    if (secret.empty()) return text;
    std::vector<std::string> forms;
    for (Space space : {Space::Plus, Space::Percent}) {
        for (HexCase hex : {HexCase::Upper, HexCase::Lower}) forms.push_back(percent_encode(secret, space, hex));
    }
    forms.push_back(secret);
    // Longer forms first, so that no form leaves a piece of a longer one behind.
    std::sort(forms.begin(), forms.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());

    const std::string mask = "********";
    for (const std::string& form : forms) {
        for (std::size_t pos = text.find(form); pos != std::string::npos; pos = text.find(form, pos)) {
            text.replace(pos, form.size(), mask);
            // Continues behind the mask, so that a form made of asterisks is not found again in
            // it.
            pos += mask.size();
        }
    }
    return text;
}

std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) text = mask_secret(std::move(text), secret);
    return text;
}

}  // namespace tarvel::text
