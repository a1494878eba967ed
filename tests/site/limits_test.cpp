// The dictionary client within the bounds of its session: the site's
// deadline and body limit, and an oversized page that reaches nobody.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "common/files.h"
#include "common/net_failure.h"
#include "common/servers.h"
#include "site/client.h"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::raw_response;
using test::transport_failure;
using test::RawReply;
using test::RawRequest;
using test::RawServer;

// Passed where the Deadline test passes 30; the oversized reply has to fail on its size, so the
// wait for data plays no part in the BodyLimit test.
constexpr double kWait = 1;  // seconds of each wait for data
constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(Deadline, ClientTakesItsBounds) {
    EXPECT_EQ(SITE_LIMITS.deadline_s, 60);
    EXPECT_EQ(SITE_LIMITS.max_body, 16 * kMiB);
    EXPECT_EQ(TarvelClient().limits().deadline_s, 60);

    RawServer stalls([](const RawRequest&) {
        std::this_thread::sleep_for(100ms);
        return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", RawReply::Stall};
    });
    // The wait alone would take 30 seconds.
    TarvelClient client(stalls.url("/index.php?swrd="), 30, RequestLimits{0.5, kMiB});
    // The reply promises ten bytes, sends two and stalls, so it never completes; the 0.5 s
    // deadline must end the lookup long before the 30 s wait could.
    EXPECT_EQ(transport_failure([&] { client.lookup("слово"); }), NetFailure::Deadline);
}

TEST(BodyLimit, OversizedPageReachesNobodyAndTheClientGoesOn) {
    const std::string page = testing::fixture_page("gidnyi.html");
    RawServer site([&](const RawRequest& req) {
        // %D0%B3 is г, the first letter of гідний. The query ліс starts with %D0%BB instead and
        // falls through to the body of 2 MiB, twice the client's limit.
        if (req.target.find("swrd=%D0%B3") != std::string::npos) return raw_response(200, "OK", page);
        return raw_response(200, "OK", std::string(2 * kMiB, 'a'));
    });
    TarvelClient client(site.url("/index.php?swrd="), kWait, RequestLimits{10, kMiB});
    ASSERT_FALSE(client.lookup("гідний").articles.empty());

    int pages = 0;
    auto count = [&](const std::string&, std::shared_ptr<const std::string>) { ++pages; };
    // The callback must not run for a page that was cut off, so the count stays at 0.
    EXPECT_EQ(transport_failure([&] { client.lookup("ліс", count); }), NetFailure::Oversize);
    EXPECT_EQ(pages, 0);
    // The same client is used again on purpose: a refused page must not spoil its next lookup,
    // which raises the count to 1.
    EXPECT_EQ(client.lookup("гідний", count).paradigms.size(), 1u);
    EXPECT_EQ(pages, 1);
}

}  // namespace
}  // namespace tarvel
