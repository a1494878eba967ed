// The bounds every request keeps against a misbehaving server: a deadline
// for the whole request, a limit on the body as it arrives (after decoding),
// and credentials that stay with their origin through redirects.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "common/files.h"
#include "common/net_failure.h"
#include "common/servers.h"
#include "net/session.h"

namespace tarvel {
namespace {

using namespace std::chrono_literals;
using test::raw_response;
using test::transport_failure;
using test::RawReply;
using test::RawRequest;
using test::RawServer;
using test::Running;
using Clock = std::chrono::steady_clock;

constexpr double kWait = 1;  // seconds of each wait for data
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The dictionary site's bounds (its client holds them).
constexpr RequestLimits kSiteLimits{60, 16 * kMiB};

// Peak and current resident memory of this process, in bytes.
std::size_t status_bytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// How far the resident memory rises above where it stood while `f` runs.
template <class F>
std::size_t peak_growth(F&& f) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from now
    std::size_t before = status_bytes("VmRSS");
    f();
    std::size_t peak = status_bytes("VmHWM");
    return peak > before ? peak - before : 0;
}

// `size` bytes of "a", produced as they are sent so that the server holds
// almost none of them.
void serve_endless(Running<>& server, std::size_t size) {
    server.server.Get("/.*", [size](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(size, "text/html",
                                 [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     static const std::string block(64 * 1024, 'a');
                                     (void)offset;
                                     return sink.write(block.data(), std::min(length, block.size()));
                                 });
    });
    server.start();
}

// `size` zero bytes compressed with gzip: a few hundred kilobytes.
std::string gzip_bomb(std::size_t size) {
    httplib::detail::gzip_compressor compressor;
    const std::string zeros(kMiB, '\0');
    std::string out;
    for (std::size_t done = 0; done < size; done += zeros.size()) {
        compressor.compress(zeros.data(), zeros.size(), done + zeros.size() >= size,
                            [&](const char* data, std::size_t n) {
                                out.append(data, n);
                                return true;
                            });
    }
    return out;
}

TEST(Deadline, EndsARequestThatNeverFinishes) {
    // Each wait stays far under the ten-second time-out, even on a loaded
    // machine, so only the deadline can end these; either would finish by
    // itself after some seconds.
    Running<> drip;
    drip.server.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
        auto sent = std::make_shared<int>(0);
        // Not a type the server would compress, which would hold the bytes back.
        res.set_chunked_content_provider("application/octet-stream", [sent](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(200ms);
            if (++*sent == 30) {
                sink.done();
                return true;
            }
            return sink.write("ab", 2);
        });
    });
    drip.server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(std::stoi(req.matches[1]) + 1));
    });
    drip.start();

    for (const char* path : {"/drip", "/hop/0"}) {
        SafeSession s(RequestLimits{1.5, kMiB});
        auto start = Clock::now();
        EXPECT_EQ(transport_failure([&] { s.get(drip.url(path), {}, 10); }), NetFailure::Deadline) << path;
        EXPECT_GE(Clock::now() - start, 1400ms) << path;
    }

    // A request in time is not touched, and a new request gets a new deadline.
    RawServer quick([](const RawRequest&) { return raw_response(200, "OK", "quick"); });
    SafeSession s(RequestLimits{0.5, kMiB});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.get(quick.url("/"), {}, kWait).body, "quick");
        std::this_thread::sleep_for(200ms);
    }
}

TEST(BodyLimit, StopsAnOversizedBodyAndAGzipBomb) {
    const std::string bomb = gzip_bomb(256 * kMiB);
    RawServer bomber([&](const RawRequest&) {
        return raw_response(200, "OK", bomb, "Content-Type: text/html\r\nContent-Encoding: gzip\r\n");
    });
    Running<> huge;
    serve_endless(huge, 512 * kMiB);

    struct LimitsCase {
        const char* what;
        std::string url;
        RequestLimits limits;
    };
    const LimitsCase cases[] = {
        {"plain body, small limit", huge.url("/page"), {10, kMiB}},
        {"plain body, the site's limit", huge.url("/page"), kSiteLimits},
        {"gzip bomb, small limit", bomber.url("/page"), {10, kMiB}},
        {"gzip bomb, the site's limit", bomber.url("/page"), kSiteLimits},
    };
    for (const LimitsCase& c : cases) {
        SafeSession s(c.limits);
        std::optional<NetFailure> failure;
        auto start = Clock::now();
        std::size_t growth = peak_growth([&] { failure = transport_failure([&] { s.get(c.url, {}, kWait); }); });
        EXPECT_EQ(failure, NetFailure::Oversize) << c.what;
        // A growing body passes through blocks of half and a quarter its
        // size, which the allocator may keep: well under 100 MB in all.
        EXPECT_LT(growth, c.limits.max_body * 3 + 16 * kMiB) << c.what;
        std::printf("[ memory ] %s: peak growth %.1f MiB, %.2f s\n", c.what, double(growth) / kMiB,
                    std::chrono::duration<double>(Clock::now() - start).count());
    }

    // A body just within the limit arrives whole.
    RawServer fits([](const RawRequest&) { return raw_response(200, "OK", std::string(1000, 'x')); });
    SafeSession s(RequestLimits{10, 1000});
    EXPECT_EQ(s.get(fits.url("/"), {}, kWait).body.size(), 1000u);
}

TEST(Credentials, StayWithTheirOrigin) {
    RawServer other([](const RawRequest& req) { return raw_response(200, "OK", req.target); });
    for (int status : {302, 307, 308}) {
        int port = 0;
        RawServer first([&](const RawRequest& req) {
            if (req.target == "/start") return raw_response(status, "Moved", "", "Location: /again\r\n");
            // The same host name on another port is another origin.
            return raw_response(status, "Moved", "",
                                "Location: http://127.0.0.1:" + std::to_string(port) + "/elsewhere\r\n");
        });
        port = other.port;
        SafeSession s;
        s.set_header("Authorization", "DeepL-Auth-Key secret");
        s.post(first.url("/start"), {{"text", "a"}}, {}, {{"Cookie", "k=v"}, {"X-Keep", "1"}}, kWait);

        auto here = first.requests();
        ASSERT_EQ(here.size(), 2u) << status;
        for (const auto& req : here) {
            EXPECT_EQ(req.header("Authorization"), "DeepL-Auth-Key secret") << status;
            EXPECT_EQ(req.header("Cookie"), "k=v") << status;
        }
        auto there = other.requests();
        ASSERT_FALSE(there.empty()) << status;
        EXPECT_FALSE(there.back().has_header("Authorization")) << status;
        EXPECT_FALSE(there.back().has_header("Cookie")) << status;
        EXPECT_EQ(there.back().header("X-Keep"), "1") << status;
    }
}

}  // namespace
}  // namespace tarvel
