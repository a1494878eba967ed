// safe_url and fix_header_text: tables of addresses and header values, and
// random bytes that must never crash them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/session.h"
#include "text/unicode.h"

namespace tarvel {
namespace {

// Each byte as one Latin-1 character, the way a header value is handed over.
std::string as_latin1(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct UrlCase {
    const char* input;
    const char* expected;
};

TEST(SafeUrl, PathsAndQueries) {
    const UrlCase cases[] = {
        {"/index.php?swrd=мама", "/index.php?swrd=%D0%BC%D0%B0%D0%BC%D0%B0"},
        {"é", "%C3%A9"},
        {"/a%20b?x=%D0%B0", "/a%20b?x=%D0%B0"},
        {"/a b?x=c d", "/a%20b?x=c%20d"},
        {"/p#top", "/p"},
        {"/p?q=1#top", "/p?q=1"},
        {"/p?", "/p"},
        {"/p?#x", "/p"},
        {"/[a]|b?q=[x]|y", "/%5Ba%5D%7Cb?q=%5Bx%5D%7Cy"},
        {"/p?a=1&b=?c/d:e@f", "/p?a=1&b=?c/d:e@f"},
        {"/p+q?a=b+c", "/p+q?a=b+c"},
        {"/100%?q=50%", "/100%?q=50%"},
        {"/%zz?%4", "/%zz?%4"},
        {"/a?b", "/a?b"},
        {"/a\"<>\\^`{}b", "/a%22%3C%3E%5C%5E%60%7B%7Db"},
        {"/it's(1)*;=,!$~_.-", "/it's(1)*;=,!$~_.-"},
        {"/q?it's=(1)", "/q?it's=(1)"},
        {"/tab\there", "/tab%09here"},
        {"/ü?ü", "/%C3%BC?%C3%BC"},
        {"/?x=a=b&&", "/?x=a=b&&"},
        {"next/page", "next/page"},
        {"../up", "../up"},
        {"?only=query", "?only=query"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_url(c.input), c.expected) << c.input;
}

TEST(SafeUrl, SchemesAndNetworkLocations) {
    const UrlCase cases[] = {
        {"HTTPS://Example.COM/x", "https://Example.COM/x"},
        {"http://host", "http://host"},
        {"http://host?x=1", "http://host?x=1"},
        {"http://host#f", "http://host"},
        {"//host/p?q", "//host/p?q"},
        {"http://user:pw@host:8080/p", "http://user:pw@host:8080/p"},
        {"http://[::1]:8080/p", "http://[::1]:8080/p"},
        {"http:///p", "http:///p"},
        {"///p", "///p"},
        {"HtTp://HOST/ä", "http://HOST/%C3%A4"},
        // Not a scheme: it does not begin with a letter, or holds other characters.
        {"1a:b", "1a:b"},
        {"мама:x", "%D0%BC%D0%B0%D0%BC%D0%B0:x"},
        {"a b:c", "a%20b:c"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_url(c.input), c.expected) << c.input;
}

TEST(SafeUrl, InternationalHosts) {
    const UrlCase cases[] = {
        {"http://пример.испытание/шлях?q=слово#f",
         "http://xn--e1afmkfd.xn--80akhbyknj4f/%D1%88%D0%BB%D1%8F%D1%85?q=%D1%81%D0%BB%D0%BE%D0%B2%D0%BE"},
        {"https://bücher.de/", "https://xn--bcher-kva.de/"},
        // Nameprep folds the case of a converted label; an ASCII label keeps its own.
        {"https://BÜCHER.DE/", "https://xn--bcher-kva.DE/"},
        {"https://Example.ПРИМЕР/", "https://Example.xn--e1afmkfd/"},
        // The four label separators, and a trailing full stop.
        {"http://пример。испытание/", "http://xn--e1afmkfd.xn--80akhbyknj4f/"},
        {"http://пример．рф/", "http://xn--e1afmkfd.xn--p1ai/"},
        {"http://пример｡рф/", "http://xn--e1afmkfd.xn--p1ai/"},
        {"http://пример.рф./", "http://xn--e1afmkfd.xn--p1ai./"},
        {"http://пример.рф。", "http://xn--e1afmkfd.xn--p1ai."},
        {"http://укр", "http://xn--j1amh"},
        {"//пример.рф/p", "//xn--e1afmkfd.xn--p1ai/p"},
        // User information and port stay beside the converted host.
        {"http://user@пример.рф:8080/x", "http://user@xn--e1afmkfd.xn--p1ai:8080/x"},
        {"http://münchen.de", "http://xn--mnchen-3ya.de"},
        {"http://例え.テスト/", "http://xn--r8jz45g.xn--zckzah/"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_url(c.input), c.expected) << c.input;
}

TEST(SafeUrl, AddressesThatCannotBeMadeSafe) {
    std::string sixty_two;
    for (int i = 0; i < 62; ++i) sixty_two += "ж";
    const std::vector<std::string> bad = {
        "http://[::1/x",
        "http://::1]/x",
        "http://[[::1]]/x",
        "http://пример..рф/",
        "http://.пример.рф/",
        "http://пример.рф../",
        "http://。рф/",
        "http://" + sixty_two + ".рф/",
        "http://xn--ж.рф/",
        "http://XN--ж.рф/",
        "http://ж\uE000.рф/",  // private use: prohibited
        "http://aא.рф/",       // mixed direction in one label
        "http://ж\xff.рф/",    // not UTF-8
        // Compatibility forms that Nameprep turns into address delimiters.
        "http://evil.com／.пример.рф/",
        "http://host＃.рф/",
        "http://a？b.рф/",
    };
    for (const auto& url : bad) {
        EXPECT_THROW(safe_url(url), UrlError) << url;
    }
    static_assert(!std::is_base_of_v<TransportError, UrlError>);
}

TEST(FixHeaderText, ReadsUtf8BytesElseLatin1) {
    const UrlCase cases[] = {
        {"/index.php", "/index.php"},
        {"Ð¼Ð°Ð¼Ð°", "мама"},              // the bytes of UTF-8 "мама" read as Latin-1
        {"Ã©", "é"},                      // C3 A9
        {"é", "é"},                        // the single byte E9 is no UTF-8
        {"мама", "мама"},                  // a character above U+00FF: left alone
        {"Ã", "Ã"},                        // C3 alone, truncated
        {"À¯", "À¯"},                      // C0 AF, overlong
        {"í\u00A0\u0080", "í\u00A0\u0080"},  // ED A0 80, a surrogate
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fix_header_text(c.input), c.expected) << c.input;
}

// Random bytes from an alphabet rich in address syntax and multi-byte text.
std::string random_text(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "http:", "HTTPS:", "//", "/", "?", "#", "&", "=", "%", "%4", "%D0", "@", ":", "[", "]", ".", "。",
        "．", "｡", "xn--", "a", "Z", "9", " ", "\t", "ж", "é", "例", "\xff", "\xc3", "\xa9", "\xed\xa0\x80",
        "\0", "\x7f", "ß", "\uE000", "א", "+", "~", "／", "＃", "？", "＠", "：", "\u00AD"};
    std::uniform_int_distribution<int> count(0, 24);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s;
    for (int n = count(rng); n > 0; --n) {
        if (rng() % 4 == 0) s += static_cast<char>(byte(rng));
        else s += pieces[pick(rng)];
    }
    return s;
}

TEST(SafeUrlFuzz, RandomBytesNeverCrash) {
    std::mt19937 rng(20240611);
    int converted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string raw = random_text(rng);

        // In terms of raw bytes: UTF-8 when well-formed, Latin-1 otherwise.
        const std::string header = fix_header_text(as_latin1(raw));
        ASSERT_EQ(header, text::is_valid_utf8(raw) ? raw : as_latin1(raw));

        try {
            const std::string safe = safe_url(header);
            ++converted;
            for (unsigned char c : safe) ASSERT_LT(c, 0x80) << raw;
            ASSERT_EQ(safe.find('#'), std::string::npos) << raw;
            // Already safe addresses come out unchanged.
            ASSERT_EQ(safe_url(safe), safe) << raw;
        } catch (const UrlError&) {
        }
        // Text that is not UTF-8 goes through as it is.
        try {
            (void)safe_url(raw);
        } catch (const UrlError&) {
        }
    }
    EXPECT_GT(converted, 1000);
}

}  // namespace
}  // namespace tarvel
