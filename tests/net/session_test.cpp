// SafeSession against servers on loopback: what goes over the wire, how
// redirects are followed, and how failures are told apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "net/session.h"
#include "common/servers.h"

namespace tarvel {
namespace {

using test::raw_response;
using test::RawReply;
using test::RawRequest;
using test::RawServer;

constexpr double kShort = 1;  // seconds; keeps the failing cases quick

// Answers every request with its own target as the body.
RawReply echo(const RawRequest& req) { return raw_response(200, "OK", req.target); }

// Headers merge in two layers: names set on the session are matched without regard to case, and a
// header given with the request replaces the session's one of the same name for that request.
TEST(Session, GetSendsQueryAndMergedHeaders) {
    RawServer server(echo);
    SafeSession s;
    s.set_header("User-Agent", "tester/1");
    s.set_header("Accept-Language", "uk");
    s.set_header("user-agent", "tester/2");  // replaces, whatever the case

    // The address already has a query, so the parameters join it with & after x=1. They are
    // form-encoded: the space in "x y" becomes +, and the value of c, a Cyrillic letter followed
    // by /'&, becomes %D0%B0%2F%27%26.
    Response resp = s.get(server.url("/p?x=1"), {{"a", "1"}, {"b", "x y"}, {"c", "а/'&"}}, kShort,
                          {{"Accept-Language", "ja"}, {"X-Extra", "yes"}});

    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(resp.reason, "OK");
    EXPECT_EQ(resp.body, "/p?x=1&a=1&b=x+y&c=%D0%B0%2F%27%26");
    EXPECT_EQ(resp.url, server.url("/p?x=1&a=1&b=x+y&c=%D0%B0%2F%27%26"));
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header("User-Agent"), "tester/2");
    EXPECT_EQ(req.header("Accept-Language"), "ja");
    EXPECT_EQ(req.header("X-Extra"), "yes");
    // Nothing above sets Accept-Encoding, so a value here can only come from the session itself.
    EXPECT_NE(req.header("Accept-Encoding"), "");
}

TEST(Session, PostSendsRepeatedFieldsQueryAndHeaders) {
    RawServer server(echo);
    SafeSession s;
    // The fields are a sequence, not a map: q occurs twice, and both must arrive in the order
    // given. The key parameter goes into the query of the address, apart from the form body.
    Response resp = s.post(server.url("/translate"), {{"q", "один"}, {"q", "a+b c"}, {"target", "ja"}},
                           {{"key", "k 1"}}, {{"Authorization", "DeepL-Auth-Key abc"}}, kShort);

    EXPECT_EQ(resp.body, "/translate?key=k+1");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    // A space is written as +, so a literal + has to become %2B or the server would read it as a
    // space: "a+b c" turns into a%2Bb+c.
    EXPECT_EQ(req.body, "q=%D0%BE%D0%B4%D0%B8%D0%BD&q=a%2Bb+c&target=ja");
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.header("Authorization"), "DeepL-Auth-Key abc");
    // A client that sends Expect: 100-continue may hold the body back until the server reacts,
    // which costs a wait with servers that ignore the header.
    EXPECT_FALSE(req.has_header("Expect"));
}

TEST(Session, PostBodySendsTheBodyAsItIs) {
    RawServer server(echo);
    SafeSession s;
    // The text holds quotes, spaces, &, = and a Cyrillic letter, all of which form encoding would
    // alter, so the equality below shows that no encoding took place.
    const std::string body = "{\"action\": \"deckNames\", \"q\": \"а&b=c\"}";
    Response resp = s.post_body(server.url("/api#frag"), body, "application/json", {{"X-Extra", "yes"}}, kShort);
    // The echoed target lacks #frag: a fragment is never part of what is sent to a server.
    EXPECT_EQ(resp.body, "/api");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, body);
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("X-Extra"), "yes");
    EXPECT_FALSE(req.has_header("Expect"));

    // The session's bounds hold for it as for every request.
    s.set_limits({60, 4});
    try {
        // The server echoes the target, so the path decides the size of the answer:
        // "/longer-than-four" is 17 bytes against a limit of 4. The earlier answer "/api" has
        // exactly 4.
        s.post_body(server.url("/longer-than-four"), body, "application/json", {}, kShort);
        ADD_FAILURE() << "an answer over the limit went through";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.reason(), NetFailure::Oversize);
    }
}

// A raw body goes to its own origin only: redirects within it are
// followed with the body (307, 308), one leaving it is not followed at all.
TEST(Session, PostBodyStaysWithItsOrigin) {
    // The handler needs the server's own port, which is known only once the server exists. It
    // therefore captures this variable by reference, and the variable is filled in before the
    // first request. Being declared first, it also outlives the server.
    int port = 0;
    RawServer server([&](const RawRequest& req) {
        if (req.target == "/same") return raw_response(307, "Temporary Redirect", "", "Location: /api\r\n");
        if (req.target == "/away") {
            return raw_response(307, "Temporary Redirect", "",
                                "Location: http://localhost:" + std::to_string(port) + "/api\r\n");
        }
        return echo(req);
    });
    port = server.port;
    SafeSession s;
    EXPECT_EQ(s.post_body(server.url("/same"), "{\"key\": \"k\"}", "application/json", {}, kShort).body, "/api");
    // The two requests are /same and the followed /api; the second must carry the JSON again, as a
    // 307 keeps method and body.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].body, "{\"key\": \"k\"}");

    EXPECT_THROW(s.post_body(server.url("/away"), "{\"key\": \"k\"}", "application/json", {}, kShort), UrlError);
    // Only /away itself was added to the two earlier requests. A count of 4 would mean that the
    // body had been sent on to the other origin before the error.
    EXPECT_EQ(server.requests().size(), 3u);
    // Form posts follow such a redirect as before.
    s.post(server.url("/away"), {{"a", "1"}}, {}, {}, kShort);
    // The form post adds two requests, /away and /api on localhost, to the three before.
    EXPECT_EQ(server.requests().size(), 5u);
}

TEST(Session, ContentCodingIsUndone) {
    // The length is given because the data contains zero bytes; built from the pointer alone, the
    // string would end at the first of them.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xbb\xd8\x78\xb1\xe9\xc2\x8e\x8b\x8d\x17\xf6\x5e\x6c\x06\xb2\xf6"
        "\x59\x29\xa4\x57\x65\x16\x00\x00\xac\x97\x5d\x05\x16\x00\x00\x00",
        42);
    RawServer server([&](const RawRequest&) { return raw_response(200, "OK", gzipped, "Content-Encoding: gzip\r\n"); });
    SafeSession s;
    EXPECT_EQ(s.get(server.url("/"), {}, kShort).text(), "стиснуто: gzip");
    // The server compresses whatever the client offers, so the decoded text alone would not show
    // that gzip was asked for.
    EXPECT_NE(server.requests().at(0).header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(Session, ConnectionAndCookiesAreKept) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/login") return raw_response(200, "OK", "", "Set-Cookie: sid=abc; Path=/\r\n");
        if (req.target == "/bounce") {
            return raw_response(302, "Found", "", "Location: /landing\r\nSet-Cookie: hop=1; Path=/\r\n");
        }
        // Every other page answers with the Cookie header it received, which lets the tests read
        // the session's cookies from the body.
        return raw_response(200, "OK", req.header("Cookie"));
    });
    SafeSession s;
    s.get(server.url("/login"), {}, kShort);
    EXPECT_EQ(s.get(server.url("/page"), {}, kShort).body, "sid=abc");
    // A cookie set by a redirect response travels with the followed request.
    std::string cookies = s.get(server.url("/bounce"), {}, kShort).body;
    // Each cookie is looked up by itself, so the test does not depend on the order in which the
    // session sends them.
    EXPECT_NE(cookies.find("sid=abc"), std::string::npos);
    EXPECT_NE(cookies.find("hop=1"), std::string::npos);

    auto requests = server.requests();
    // Three calls make four requests, since /bounce is followed to /landing. All of them must
    // share the first connection, the redirect included.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& req : requests) EXPECT_EQ(req.connection, 1) << req.target;

    // Another session has cookies of its own.
    SafeSession other;
    EXPECT_EQ(other.get(server.url("/page"), {}, kShort).body, "");
}

// The session passes through both the move constructor and the move assignment, the latter onto a
// session that is already built. The header set on the first object must still be sent by the
// last.
TEST(Session, MovedSessionKeepsWorking) {
    RawServer server(echo);
    SafeSession a;
    a.set_header("X-Who", "a");
    SafeSession b(std::move(a));
    SafeSession c;
    c = std::move(b);
    EXPECT_EQ(c.get(server.url("/m"), {}, kShort).body, "/m");
    EXPECT_EQ(server.requests().at(0).header("X-Who"), "a");
}

// A redirect from /r/start to the raw location bytes; everything else echoes.
struct RedirectCase {
    int status;
    std::string location;  // raw header bytes; {port} is replaced
    std::string expected;  // target of the followed request
};

TEST(Session, FollowsSafeRedirectTargets) {
    // Relative targets are resolved against /r/start: "next?x=1" gives /r/next?x=1, "../up" climbs
    // to /up, and "?page=2" keeps the path and replaces the query. Existing escapes such as %20
    // are not escaped a second time, and the fragment #top is dropped.
    const RedirectCase cases[] = {
        {302, "/index.php?swrd=\xd0\xbc\xd0\xb0\xd0\xbc\xd0\xb0", "/index.php?swrd=%D0%BC%D0%B0%D0%BC%D0%B0"},
        {302, "\xe9", "/r/%C3%A9"},  // one Latin-1 byte, not UTF-8
        {302, "/caf\xe9?q=\xe9", "/caf%C3%A9?q=%C3%A9"},
        {301, "/a%20b?x=%D0%B0", "/a%20b?x=%D0%B0"},
        {303, "/a b?x=c d#top", "/a%20b?x=c%20d"},
        {307, "next?x=1", "/r/next?x=1"},
        {308, "../up", "/up"},
        {302, "?page=2", "/r/start?page=2"},
        {302, "//127.0.0.1:{port}/proto?x=\xd1\x8f", "/proto?x=%D1%8F"},
        {302, "HTTP://127.0.0.1:{port}/abs", "/abs"},
        {302, "/[x]|y", "/%5Bx%5D%7Cy"},
    };
    for (const auto& c : cases) {
        int port = 0;
        RawServer server([&](const RawRequest& req) {
            // Only the start address redirects. The followed request is echoed, so the body shows
            // its target exactly as it went over the wire.
            if (req.target != "/r/start") return echo(req);
            std::string location = c.location;
            if (auto at = location.find("{port}"); at != std::string::npos) {
                // The 6 is the length of the placeholder "{port}". The port cannot stand in the
                // table because each case starts a server of its own.
                location.replace(at, 6, std::to_string(port));
            }
            return raw_response(c.status, "Moved", "", "Location: " + location + "\r\n");
        });
        port = server.port;
        SafeSession s;
        Response resp = s.get(server.url("/r/start"), {}, kShort);
        EXPECT_EQ(resp.status, 200) << c.location;
        EXPECT_EQ(resp.body, c.expected) << c.location;
        EXPECT_EQ(resp.url, server.url(c.expected)) << c.location;
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, "GET");
    }
}

// A response ends the request when it is a redirect without a usable Location, or when it has a
// Location but a status that is not followed, such as 201, 300 or 304.
TEST(Session, ResponsesThatAreFinal) {
    struct Final {
        std::string reply;
        long status;
    };
    const Final cases[] = {
        {"HTTP/1.1 302 Found\r\nLocation: \r\nContent-Length: 4\r\n\r\nhere", 302},
        {"HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nhere", 302},
        {"HTTP/1.1 200 OK\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nhere", 200},
        {"HTTP/1.1 201 Created\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nhere", 201},
        {"HTTP/1.1 300 Multiple Choices\r\nLocation: /elsewhere\r\nContent-Length: 4\r\n\r\nhere", 300},
        {"HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n", 304},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest&) { return RawReply{c.reply}; });
        SafeSession s;
        Response resp = s.get(server.url("/"), {}, kShort);
        EXPECT_EQ(resp.status, c.status) << c.reply;
        // A single request shows that the Location was not tried, even where the status alone
        // would look right.
        EXPECT_EQ(server.requests().size(), 1u) << c.reply;
        // By the rules of HTTP a 304 has no body, so there is nothing to compare.
        if (c.status != 304) {
            EXPECT_EQ(resp.body, "here");
        }
    }
}

TEST(Session, RedirectLimit) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/loop") return raw_response(302, "Found", "", "Location: /loop\r\n");
        // Skipping five characters passes over "/hop/" and leaves the number. The /loop target
        // never gets here, as the line above has answered it.
        int hop = std::atoi(req.target.c_str() + 5);  // "/hop/N"
        if (hop < 30) return raw_response(302, "Found", "", "Location: /hop/" + std::to_string(hop + 1) + "\r\n");
        return raw_response(200, "OK", "arrived");
    });
    SafeSession s;
    // Thirty redirects are followed...
    EXPECT_EQ(s.get(server.url("/hop/0"), {}, kShort).body, "arrived");
    // Hops 0 to 29 redirect and /hop/30 answers, which makes the first request plus thirty
    // followed ones.
    EXPECT_EQ(server.requests().size(), 31u);
    // ...one more is a transport failure.
    EXPECT_THROW(s.get(server.url("/loop"), {}, kShort), TransportError);
    // The loop also costs 31 requests: the thirty-first answer is still received, but its redirect
    // is no longer followed.
    EXPECT_EQ(server.requests().size(), 31u + 31u);
}

// After 301, 302 and 303 a POST goes on as a GET with an empty body; after 307 and 308 it is
// repeated with the same method and fields.
TEST(Session, MethodAfterRedirect) {
    struct MethodCase {
        int status;
        const char* method;
        const char* body;
    };
    const MethodCase cases[] = {
        {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "a=1&a=2"}, {308, "POST", "a=1&a=2"},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest& req) {
            if (req.target == "/form") return raw_response(c.status, "Moved", "", "Location: /done\r\n");
            return echo(req);
        });
        SafeSession s;
        s.post(server.url("/form"), {{"a", "1"}, {"a", "2"}}, {},
               {{"Content-Type", "application/x-www-form-urlencoded"}}, kShort);
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u) << c.status;
        EXPECT_EQ(requests[1].method, c.method) << c.status;
        EXPECT_EQ(requests[1].body, c.body) << c.status;
        // Content-Type describes the body and has to go when the body goes, even though the caller
        // passed it explicitly.
        EXPECT_EQ(requests[1].has_header("Content-Type"), std::string(c.method) == "POST") << c.status;
    }

    // A GET stays a GET through a 307.
    RawServer server([](const RawRequest& req) {
        if (req.target == "/g") return raw_response(307, "Temporary Redirect", "", "Location: /done\r\n");
        return echo(req);
    });
    SafeSession s;
    s.get(server.url("/g"), {}, kShort);
    EXPECT_EQ(server.requests().at(1).method, "GET");
}

TEST(Session, AuthorizationStaysWithItsHost) {
    int port = 0;
    RawServer server([&](const RawRequest& req) {
        if (req.target == "/same") return raw_response(302, "Found", "", "Location: /same2\r\n");
        if (req.target == "/same2") {
            return raw_response(302, "Found", "", "Location: http://localhost:" + std::to_string(port) + "/other\r\n");
        }
        if (req.target == "/other") return raw_response(302, "Found", "", "Location: /last\r\n");
        return echo(req);
    });
    port = server.port;
    SafeSession s;
    s.set_header("Authorization", "Bearer t");
    s.get(server.url("/same"), {}, kShort, {{"X-Keep", "1"}});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer t");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer t");
    EXPECT_FALSE(requests[2].has_header("Authorization"));
    // The header must not come back on a later hop once it has been dropped.
    EXPECT_FALSE(requests[3].has_header("Authorization"));
    for (const auto& req : requests) EXPECT_EQ(req.header("X-Keep"), "1");
    // The next request starts afresh.
    s.get(server.url("/x"), {}, kShort);
    // Dropping the header concerns only the one chain of redirects; the session's own setting is
    // untouched.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer t");
}

TEST(Session, UnsafeTargetsFailWithUrlError) {
    // Three ways for a host to be malformed: a bracket that is never closed, an empty label
    // between two dots, and a label that starts with xn-- yet holds a non-ASCII letter.
    const char* locations[] = {"http://[::1/x", "http://пример..рф/", "http://xn--ж.рф/"};
    for (const char* location : locations) {
        RawServer server([&](const RawRequest&) {
            return raw_response(302, "Found", "", std::string("Location: ") + location + "\r\n");
        });
        SafeSession s;
        EXPECT_THROW(s.get(server.url("/"), {}, kShort), UrlError) << location;
        // The error comes before anything is sent to the new target; the server has seen only the
        // original request.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST(Session, OnlyHttpTargetsAreFollowed) {
    // These addresses are well formed, so the failure is a TransportError about the scheme, where
    // a malformed host gives a UrlError.
    for (const char* location : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        RawServer server([&](const RawRequest&) {
            return raw_response(302, "Found", "", std::string("Location: ") + location + "\r\n");
        });
        SafeSession s;
        EXPECT_THROW(s.get(server.url("/"), {}, kShort), TransportError) << location;
    }
}

TEST(Session, TransportFailures) {
    // One session serves all the cases, so each failure must leave it fit for the next request.
    SafeSession s;

    // Nobody listens on the port of a server that has gone.
    std::string gone;
    {
        // The server exists just long enough to be given a port; it is gone at the end of the
        // block, before the request is made.
        RawServer server(echo);
        gone = server.url("/nobody");
    }
    try {
        s.get(gone, {}, kShort);
        ADD_FAILURE() << "connection refused expected";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find(gone), std::string::npos) << e.what();
    }

    struct Broken {
        const char* what;
        RawReply reply;
    };
    // The two stalling replies can end only through the time-out. The closing ones break a promise
    // instead: 3 of 100 announced bytes arrive, or no status line at all, or "zz" stands where a
    // hexadecimal chunk size belongs.
    const Broken cases[] = {
        {"silent server", {"", RawReply::Stall}},
        {"stalls in the body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", RawReply::Stall}},
        {"closes in the body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", RawReply::Close}},
        {"closes without a word", {"", RawReply::Close}},
        {"bad chunking", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", RawReply::Close}},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest&) { return c.reply; });
        EXPECT_THROW(s.get(server.url("/"), {}, kShort), TransportError) << c.what;
    }
}

TEST(Session, CertificatesAreVerified) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time from sharing a directory.
    fs::path dir = fs::temp_directory_path() / ("tarvel_tls_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string key = (dir / "key.pem").string();
    std::string cert = (dir / "cert.pem").string();
    // The certificate names the very address the test connects to, so a mismatch of names cannot
    // be the cause of the refusal; only the missing trust in its signer remains.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";

    {
        test::Running<httplib::SSLServer> tls(cert.c_str(), key.c_str());
        // A server that failed to load its certificate would make the request fail too, and the
        // test would pass for the wrong reason.
        ASSERT_TRUE(tls.server.is_valid());
        tls.server.Get(
            "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
        tls.start();

        SafeSession s;
        std::string url = "https://127.0.0.1:" + std::to_string(tls.port) + "/";
        try {
            s.get(url, {}, kShort);
            ADD_FAILURE() << "a self-signed certificate was accepted";
        } catch (const TransportError& e) {
            EXPECT_NE(std::string(e.what()).find(url), std::string::npos) << e.what();
        }
    }
    fs::remove_all(dir);
}

TEST(Response, HeadersTextAndStatusErrors) {
    Response resp;
    resp.status = 500;
    resp.reason = "Internal Server Error";
    resp.url = "https://example.org/index.php?swrd=%D0%B0";
    // Two headers share a name that differs only in case: lookup ignores case, and the first one
    // wins.
    resp.headers = {{"X-One", "1"}, {"LOCATION", "/a"}, {"location", "/b"}};
    resp.body = "ok \xff\xfe end \xd0";

    EXPECT_EQ(resp.header("Location"), "/a");
    EXPECT_EQ(resp.header("x-one"), "1");
    EXPECT_FALSE(resp.header("X-Two"));
    // The bytes FF and FE are each replaced by one U+FFFD, and so is the lone lead byte D0 at the
    // end, whose second byte is missing.
    EXPECT_EQ(resp.text(), "ok \uFFFD\uFFFD end \uFFFD");

    try {
        raise_for_status(resp);
        ADD_FAILURE() << "500 must fail";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_STREQ(e.what(), "HTTP 500 Internal Server Error: https://example.org/index.php?swrd=%D0%B0");
    }
    // Only 400 to 599 count as errors, so an unfollowed redirect such as 302 and the out-of-range
    // 600 both pass.
    for (long ok : {200L, 204L, 302L, 399L, 600L}) {
        resp.status = ok;
        EXPECT_NO_THROW(raise_for_status(resp)) << ok;
    }
    resp.status = 400;
    EXPECT_THROW(raise_for_status(resp), HttpStatusError);
}

TEST(Response, RetryAfterInSecondsOrAsADate) {
    struct SessionCase {
        std::optional<std::string> value;
        std::optional<double> seconds;
    };
    // No value means that the header gives no usable wait, which differs from 0, a wait that is
    // already over. Spaces around the number are ignored, a huge number is cut to 1e6, and a past
    // date gives 0 and not a negative wait.
    const SessionCase cases[] = {
        {std::nullopt, std::nullopt},
        {"3", 3.0},
        {" 0 ", 0.0},
        {"120", 120.0},
        {"99999999999", 1e6},  // as good as never
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0.0},  // past
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const SessionCase& c : cases) {
        Response resp;
        if (c.value) resp.headers = {{"retry-after", *c.value}};
        EXPECT_EQ(retry_after_seconds(resp), c.seconds) << c.value.value_or("(none)");
    }
    // A date ahead asks for the wait until then.
    Response later;
    later.headers = {{"Retry-After", "Fri, 01 Jan 2100 00:00:00 GMT"}};
    // The wait shrinks as the clock runs, so only a lower bound can be checked.
    EXPECT_GT(retry_after_seconds(later).value_or(0), 60.0);
}

TEST(Response, ReasonPhraseOfTheStatusLine) {
    struct Line {
        const char* status_line;
        long status;
        const char* reason;
    };
    const Line cases[] = {
        {"HTTP/1.1 503 Slow Down Please", 503, "Slow Down Please"},
        {"HTTP/1.1 503 ", 503, "Service Unavailable"},  // none given: the standard one
        {"HTTP/1.1 404", 404, "Not Found"},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest&) {
            // The reply is written out by hand because the status line itself is under test,
            // including one that ends right after the code.
            return RawReply{std::string(c.status_line) + "\r\nContent-Length: 0\r\n\r\n"};
        });
        SafeSession s;
        Response resp = s.get(server.url("/"), {}, kShort);
        EXPECT_EQ(resp.status, c.status);
        EXPECT_EQ(resp.reason, c.reason);
    }
}

TEST(GetRedirectTarget, StatusAndLocation) {
    SafeSession s;
    Response resp;
    resp.url = "https://example.org/a";
    resp.headers = {
        {"LoCaTiOn", "http://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84/\xd1\x8f?q=\xd1\x8f"}};
    for (long status : {301L, 302L, 303L, 307L, 308L}) {
        resp.status = status;
        // The target is returned in safe form: the Cyrillic host becomes its xn-- labels, while
        // path and query become percent-escaped UTF-8.
        EXPECT_EQ(s.get_redirect_target(resp), "http://xn--e1afmkfd.xn--p1ai/%D1%8F?q=%D1%8F") << status;
    }
    // Being in the 300 range is not enough: 300, 304, 305 and 306 yield no target even though the
    // Location is still set.
    for (long status : {200L, 300L, 304L, 305L, 306L, 404L}) {
        resp.status = status;
        EXPECT_FALSE(s.get_redirect_target(resp)) << status;
    }
    resp.status = 302;
    resp.headers = {{"Location", ""}};
    EXPECT_FALSE(s.get_redirect_target(resp));
    // The name must match as a whole; Content-Location merely ends in the same word.
    resp.headers = {{"Content-Location", "/x"}};
    EXPECT_FALSE(s.get_redirect_target(resp));
    resp.headers = {{"Location", "\xe9t\xe9"}};
    // The target is made safe but not resolved: a relative Location stays relative although the
    // response has an address. The lone E9 bytes are read as Latin-1, each giving %C3%A9.
    EXPECT_EQ(s.get_redirect_target(resp), "%C3%A9t%C3%A9");
}

}  // namespace
}  // namespace tarvel
