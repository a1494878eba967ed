// The dictionary client: search words, candidates, and lookups against a
// loopback server that plays the dictionary site.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "site/client.h"
#include "common/servers.h"

namespace tarvel {
namespace {

using testing::fixture_page;

// In NormalizeWord the expected text is the normalised word, in QueryEncoding the encoded end of
// the address.
struct WordCase {
    const char* typed;
    const char* expected;
};

// The order of the steps shows in the accents: the word is composed first, and stress marks still
// standing alone are dropped after that. A Latin A with an acute becomes one letter and keeps it,
// while the Cyrillic а has no composed form with it and loses the mark.
TEST(NormalizeWord, Cases) {
    const WordCase cases[] = {
        {"  Ма\u0301ма ", "мама"},
        {"ДОБРИЙ  \tДЕНЬ", "добрий день"},
        {"ма\u0300ма", "мама"},
        {"\u00A0слово\u2003", "слово"},
        {"á", "á"},             // precomposed: the accent stays
        {"A\u0301", "á"},       // composes first, so the accent stays too
        {"И\u0306ти", "йти"},   // и with a combining breve becomes й
        {"ЇЖАК", "їжак"},
        {"İ", "i\u0307"},       // full lower-case mapping
        {"a \u2003\u00A0 b", "a b"},
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_word(c.typed), c.expected) << c.typed;
}

// The first candidate is the normalised word as typed. After it come the forms with each of the
// three apostrophes in turn, leaving out one that is already there: "м`ясо" gives four candidates,
// "м'ясо" three. All marks in a word change together, so "сім'я‘" gives no form with two different
// ones except the typed one. A blank word gives a single empty candidate.
TEST(WordCandidates, Apostrophes) {
    struct Case {
        const char* typed;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"мама", {"мама"}},
        {"м'ясо", {"м'ясо", "м’ясо", "мʼясо"}},
        {"м`ясо", {"м`ясо", "м'ясо", "м’ясо", "мʼясо"}},
        {"м‘ясо", {"м‘ясо", "м'ясо", "м’ясо", "мʼясо"}},
        {"М’ЯСО", {"м’ясо", "м'ясо", "мʼясо"}},
        {"мʼясо", {"мʼясо", "м'ясо", "м’ясо"}},
        {"сім'я‘", {"сім'я‘", "сім'я'", "сім’я’", "сімʼяʼ"}},
        {"", {""}},
        {"   ", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(word_candidates(c.typed), c.expected) << c.typed;
    // The order matters as well as the characters, since it is the order in which the candidates
    // are asked for.
    EXPECT_EQ(APOSTROPHES, U"'\u2019\u02BC");
}

// The dictionary site: pages by search word, 404 for every other word.
class Site {
public:
    // What the server noted of one request. The port is the client's end of the connection, so
    // equal ports show that a connection was used again.
    struct Seen {
        std::string target;
        std::string user_agent;
        std::string language;
        std::string cookie;
        int port;
    };
    struct Page {
        // The defaults are needed because operator[] of the map first creates an empty page, which
        // the tests then overwrite.
        Page(int status = 200, std::string body = "", std::string location = "")
            : status(status), body(std::move(body)), location(std::move(location)) {}
        int status;
        std::string body;
        std::string location;
    };

    // The handler is registered before the server starts. It runs on the server's side while the
    // test waits in the client, hence the lock around the record.
    Site() {
        running.server.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            // Noted before the page is looked up, so requests that end in 404 are in the list too.
            seen_.push_back({req.target, req.get_header_value("User-Agent"), req.get_header_value("Accept-Language"),
                             req.get_header_value("Cookie"), req.remote_port});
            res.set_header("Set-Cookie", "sid=s1; Path=/");
            // The parameter arrives decoded, so the keys of the map are plain words and not
            // percent-encoded ones.
            auto it = pages.find(req.get_param_value("swrd"));
            if (it == pages.end()) {
                res.status = 404;
                res.set_content("<html><body>404</body></html>", "text/html");
                return;
            }
            res.status = it->second.status;
            if (!it->second.location.empty()) res.set_header("Location", it->second.location);
            // The header names another encoding than the UTF-8 that the fixture pages are compared
            // in. The lookups expect the text unchanged, so the client must not decode by this
            // header.
            res.set_content(it->second.body, "text/html; charset=windows-1251");
        });
        running.start();
    }

    // Ends with the open parameter; the client appends the encoded word.
    std::string base() const { return running.url("/index.php?swrd="); }
    // Returns a copy made under the lock, so a test can go through it without holding the mutex.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // The tests fill it without taking the mutex, which is why it must not change once requests
    // are running.
    std::map<std::string, Page> pages;  // set before the first request
    test::Running<> running;

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// A new object is built for each test, so each starts with a server of its own and an empty list
// of requests.
class Lookup : public ::testing::Test {
protected:
    Site site;
    const std::string gidnyi = fixture_page("gidnyi.html");
    const std::string lisa = fixture_page("lisa.html");
};

TEST_F(Lookup, FindsThePageAndKeepsItsTables) {
    // An empty fixture would make the comparisons of page texts below say nothing.
    ASSERT_FALSE(gidnyi.empty());
    site.pages["гідний"] = {200, gidnyi};
    TarvelClient client(site.base(), 2);

    std::vector<std::string> told;
    // The typed word has outer spaces, capitals and a stress mark, yet a page stored under the
    // plain word must be found. The callback has to be told the same address and text that the
    // result carries.
    LookupResult found = client.lookup("  ГІ\u0301ДНИЙ ", [&](const std::string& url, auto html) {
        told.push_back(url);
        EXPECT_EQ(*html, gidnyi);
    });

    EXPECT_EQ(found.articles.size(), 1u);
    const std::string url = site.base() + "%D0%B3%D1%96%D0%B4%D0%BD%D0%B8%D0%B9";
    EXPECT_EQ(found.url, url);
    EXPECT_EQ(*found.html, gidnyi);
    EXPECT_EQ(found.paradigms.size(), 1u);
    EXPECT_EQ(told, std::vector<std::string>{url});

    auto seen = site.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/index.php?swrd=%D0%B3%D1%96%D0%B4%D0%BD%D0%B8%D0%B9");
    EXPECT_EQ(seen[0].user_agent, UA);
    EXPECT_EQ(seen[0].language, "uk,ja;q=0.8,en;q=0.5");
}

TEST_F(Lookup, EveryCandidateMissing) {
    site.pages["гідний"] = {200, gidnyi};
    TarvelClient client(site.base(), 2);
    ASSERT_EQ(client.lookup("гідний").articles.size(), 1u);

    LookupResult missing = client.lookup("м'ясо");
    EXPECT_TRUE(missing.articles.empty());

    // The three candidates travel over one connection, with the cookie
    // that the site set and the two default headers.
    auto seen = site.seen();
    // One request for the first word and three for the spellings of the second make four.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].target, "/index.php?swrd=%D0%BC%27%D1%8F%D1%81%D0%BE");
    EXPECT_EQ(seen[2].target, "/index.php?swrd=%D0%BC%E2%80%99%D1%8F%D1%81%D0%BE");
    EXPECT_EQ(seen[3].target, "/index.php?swrd=%D0%BC%CA%BC%D1%8F%D1%81%D0%BE");
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // The same client port in all of them means that the connection of the first lookup stayed
        // open and served the second as well.
        EXPECT_EQ(seen[i].port, seen[0].port);
        EXPECT_EQ(seen[i].cookie, "sid=s1");
        EXPECT_EQ(seen[i].user_agent, UA);
        EXPECT_EQ(seen[i].language, "uk,ja;q=0.8,en;q=0.5");
    }
    // Nothing of the earlier lookup carries over.
    EXPECT_EQ(missing.url, site.base() + "%D0%BC%CA%BC%D1%8F%D1%81%D0%BE");
    // The address names the last candidate tried, but with no page accepted there is no text to go
    // with it.
    EXPECT_EQ(missing.html, nullptr);
    EXPECT_TRUE(missing.paradigms.empty());
}

// Words are normalised before they are encoded, so "Az09" is sent as "az09". Letters, digits and
// "-._~" stay as they are; a space becomes %20 and not a plus, and a real plus becomes %2B.
TEST_F(Lookup, QueryEncoding) {
    const WordCase cases[] = {
        {"ДОБРИЙ  \tДЕНЬ", "%D0%B4%D0%BE%D0%B1%D1%80%D0%B8%D0%B9%20%D0%B4%D0%B5%D0%BD%D1%8C"},
        {"a/b c+d", "a%2Fb%20c%2Bd"},
        {"Az09-._~!*()", "az09-._~%21%2A%28%29"},
        {"x?y&z=%#", "x%3Fy%26z%3D%25%23"},
    };
    TarvelClient client(site.base(), 2);
    for (const auto& c : cases) {
        LookupResult r = client.lookup(c.typed);
        EXPECT_TRUE(r.articles.empty());
        // None of these words has an apostrophe, so each lookup sends one request and the last one
        // seen belongs to it.
        EXPECT_EQ(site.seen().back().target, std::string("/index.php?swrd=") + c.expected) << c.typed;
        EXPECT_EQ(r.url, site.base() + c.expected);
    }
}

// The first spelling is answered with status 200 but its page has no article, so the search goes
// on. The second has one and ends it: two requests, and the third spelling is not asked for.
TEST_F(Lookup, LaterCandidateWins) {
    site.pages["м'ясо"] = {200, "<html><body><p>Нічого не знайдено</p></body></html>"};
    site.pages["м’ясо"] = {200, gidnyi};
    TarvelClient client(site.base(), 2);

    LookupResult r = client.lookup("м'ясо");
    EXPECT_EQ(r.articles.size(), 1u);
    EXPECT_EQ(site.seen().size(), 2u);
    EXPECT_EQ(*r.html, gidnyi);
    EXPECT_EQ(r.url, site.base() + "%D0%BC%E2%80%99%D1%8F%D1%81%D0%BE");
}

// A 404 just leads to the next candidate, whereas these statuses end the lookup with an exception.
// The second spelling has a good page on purpose: it must not be reached.
TEST_F(Lookup, ErrorStatusEndsTheLookup) {
    for (int status : {500, 403}) {
        // A new server for each status, so that the count of requests starts at zero both times.
        Site fresh;
        fresh.pages["м'ясо"] = {status, "<html><body>error</body></html>"};
        fresh.pages["м’ясо"] = {200, gidnyi};
        fresh.pages["ліса"] = {200, lisa};
        TarvelClient client(fresh.base(), 2);
        ASSERT_EQ(client.lookup("ліса").articles.size(), 1u);

        const std::string url = fresh.base() + "%D0%BC%27%D1%8F%D1%81%D0%BE";
        int pages_told = 0;
        try {
            client.lookup("м'ясо", [&](const std::string&, auto) { ++pages_told; });
            // Reached only if no exception came, so a lookup that returns normally fails the test.
            ADD_FAILURE() << status << " must fail";
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(e.status(), status);
            std::string message = e.what();
            EXPECT_NE(message.find(std::to_string(status)), std::string::npos) << message;
            EXPECT_NE(message.find(status == 500 ? "Internal Server Error" : "Forbidden"), std::string::npos)
                << message;
            // The message names the status, its usual phrase and the full address, so a reader can
            // tell which spelling failed.
            EXPECT_NE(message.find(url), std::string::npos) << message;
        }
        // One request for the word that worked and one for the first spelling, with nothing after
        // the error.
        EXPECT_EQ(fresh.seen().size(), 2u);
        // The callback is meant for pages that arrived; an error page is not passed on.
        EXPECT_EQ(pages_told, 0);
    }
}

TEST_F(Lookup, RedirectedPageKeepsTheAskedAddress) {
    // Raw UTF-8 in the "location" header.
    site.pages["гiдний"] = {302, "", "/index.php?swrd=гідний"};  // Latin i
    site.pages["гідний"] = {200, gidnyi};
    TarvelClient client(site.base(), 2);

    LookupResult r = client.lookup("гiдний");
    EXPECT_EQ(r.articles.size(), 1u);
    auto seen = site.seen();
    ASSERT_EQ(seen.size(), 2u);
    // The client has to percent-encode the raw letters of the header before it follows them.
    EXPECT_EQ(seen[1].target, "/index.php?swrd=%D0%B3%D1%96%D0%B4%D0%BD%D0%B8%D0%B9");
    // The address in the result is the one first asked for, which the plain Latin "i" between the
    // encoded letters shows, although the page came from the second.
    EXPECT_EQ(r.url, site.base() + "%D0%B3i%D0%B4%D0%BD%D0%B8%D0%B9");
}

TEST_F(Lookup, BodyThatIsNotUtf8) {
    site.pages["x"] = {200, "<html><body>\xff\xfe caf\xe9</body></html>"};
    TarvelClient client(site.base(), 2);
    LookupResult r = client.lookup("x");
    EXPECT_TRUE(r.articles.empty());
    // Each byte that fits no character becomes one U+FFFD and the rest is kept. The page is still
    // handed back although no article was found in it.
    EXPECT_EQ(*r.html, "<html><body>\uFFFD\uFFFD caf\uFFFD</body></html>");
}

TEST_F(Lookup, BlankWordSendsNothing) {
    site.pages["ліса"] = {200, lisa};
    TarvelClient client(site.base(), 2);
    // A successful lookup comes first, so that an address or a page left over from it would show
    // in the blank results below.
    ASSERT_EQ(client.lookup("ліса").articles.size(), 1u);

    for (const char* blank : {"", " \u0301 ", " \t"}) {  // the second: only a stress mark between spaces
        LookupResult r = client.lookup(blank);
        EXPECT_TRUE(r.articles.empty());
        EXPECT_EQ(r.url, "");
        EXPECT_EQ(r.html, nullptr);
    }
    // Still the one request from the first lookup; the three blank words were answered without the
    // server.
    EXPECT_EQ(site.seen().size(), 1u);
}

TEST(LookupFailure, TransportError) {
    std::string base;
    {
        // The inner block ends the server before the client is used, so the address is well formed
        // but nobody listens there any more.
        Site gone;
        base = gone.base();
    }
    TarvelClient client(base, 2);
    // A connection that cannot be made must be reported as an error and not look like a word
    // without an article.
    EXPECT_THROW(client.lookup("м'ясо"), TransportError);
}

}  // namespace
}  // namespace tarvel
