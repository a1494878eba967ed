// Batches of one engine in flight together: how many at once, over which
// connections, what a failure among them leaves, and rate-limited answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "fake_service.h"
#include "translate/engine_translator.h"
#include "translator_run.h"

namespace tarvel {
namespace {

using testing::FakeService;
using testing::Recorded;
using testing::Reply;
using Texts = std::vector<std::string>;
using Json = nlohmann::json;
using namespace std::chrono_literals;

Texts numbered_texts(int n) {
    Texts out;
    for (int i = 0; i < n; ++i) out.push_back("t" + std::to_string(i));
    return out;
}

Reply google_echo_reply(const Recorded& r) {
    Json list = Json::array();
    for (const auto& q : r.values("q")) list.push_back({{"translatedText", q + "-g"}});
    return {200, Json{{"data", {{"translations", list}}}}.dump()};
}

// The first text of a Google request: which batch it is.
std::string first_text(const Recorded& r) { return r.values("q").at(0); }

// Requests inside the service's handler at once.
class Concurrency {
public:
    // Counts this request in for the life of the returned guard.
    struct Inside {
        Concurrency& c;
        explicit Inside(Concurrency& c) : c(c) {
            std::lock_guard lock(c.mutex_);
            c.max_ = std::max(c.max_, ++c.now_);
            c.changed_.notify_all();
        }
        ~Inside() {
            std::lock_guard lock(c.mutex_);
            --c.now_;
        }
    };
    // Waits (a few seconds at most) until `n` requests have been inside at once.
    void await_max(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return max_ >= n; });
    }
    int max() const {
        std::lock_guard lock(mutex_);
        return max_;
    }
    int now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int now_ = 0;
    int max_ = 0;
};

class ParallelTest : public ::testing::Test {
protected:
    ParallelTest() {
        urls.google_api_url = google.url("/language/translate/v2");
        urls.deepl_pro_url = deepl.url("/v2/translate");
        urls.deepl_free_url = deepl.url("/v2/translate");
        google.respond(google_echo_reply);
        deepl.respond(testing::deepl_echo);
    }

    std::unique_ptr<testing::TranslatorRun> make(int parallel, const std::string& deepl_key = "d-key") {
        return testing::translator_run(urls, path, "auto", "g-key", deepl_key, TRANSLATE_LIMITS, parallel);
    }

    FakeService google, deepl;
    EngineUrls urls;
    testing::TempDir dir;
    std::string path = dir.file("cache.json");
};

TEST_F(ParallelTest, NeverMoreInFlightThanTheSettingOverAsManyKeptConnections) {
    struct ParallelCase {
        int setting;
        int expected;  // the setting as the translator clamps it
    };
    for (const ParallelCase c : {ParallelCase{1, 1}, ParallelCase{3, 3}, ParallelCase{0, 1}, ParallelCase{20, MAX_PARALLEL_REQUESTS}}) {
        SCOPED_TRACE(c.setting);
        FakeService service;
        Concurrency inside;
        // Each request waits until as many as may be are out, so that the
        // most seen is the most the translator sends.
        service.respond([&](const Recorded& r) {
            Concurrency::Inside guard(inside);
            inside.await_max(c.expected);
            return google_echo_reply(r);
        });
        EngineUrls one_service = urls;
        one_service.google_api_url = service.url("/language/translate/v2");
        testing::TempDir folder;
        auto t = testing::translator_run(one_service, folder.file("cache.json"), "google", "g-key", "",
                                         TRANSLATE_LIMITS, c.setting);
        EXPECT_EQ(t->translator.max_parallel_requests(), c.expected);

        // Ten batches of a hundred texts, then ten more in a second search.
        Texts first = numbered_texts(1000);
        TranslationMap out = t->translate_many(first);
        EXPECT_EQ(out.at("t999"), "t999-g");
        const std::size_t first_requests = service.count();
        Texts second;
        for (int i = 0; i < 1000; ++i) second.push_back("u" + std::to_string(i));
        t->translate_many(second);

        EXPECT_EQ(inside.max(), c.expected);
        std::vector<Recorded> reqs = service.requests();
        ASSERT_EQ(reqs.size(), 20u);
        std::set<int> opened, reopened;
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            (i < first_requests ? opened : reopened).insert(reqs[i].remote_port);
        }
        // A connection per request in flight at the most, kept for the next search.
        EXPECT_LE(opened.size(), static_cast<std::size_t>(c.expected));
        EXPECT_TRUE(std::includes(opened.begin(), opened.end(), reopened.begin(), reopened.end()));
    }
}

TEST_F(ParallelTest, FailureAmongBatchesInFlightKeepsTheirAnswersAndSendsTheRestOn) {
    std::atomic<bool> failed = false;
    google.respond([&](const Recorded& r) {
        if (first_text(r) == "t100") {
            failed = true;
            return Reply{500, R"({"error": {"message": "boom"}})"};
        }
        // The other batches answer only after the failure went out.
        while (!failed) std::this_thread::sleep_for(1ms);
        return google_echo_reply(r);
    });
    std::vector<std::pair<std::size_t, std::size_t>> steps;
    std::size_t known_at_start = 1;
    auto t = make(4);
    Translation answer = t->translator.translate(
        numbered_texts(400), {Engine::Auto, "g-key", "d-key", false},
        [&](const TranslationMap& known, std::size_t done, std::size_t total) {
            if (done == 0) known_at_start = known.size();
            steps.emplace_back(done, total);
        });

    // All four batches were out together: the three others kept their
    // answers, and the failing one's texts went to DeepL.
    EXPECT_EQ(google.count(), 4u);
    for (const char* text : {"t0", "t99", "t200", "t399"}) EXPECT_EQ(answer.map.at(text), std::string(text) + "-g");
    for (const char* text : {"t100", "t199"}) EXPECT_EQ(answer.map.at(text), std::string(text) + "-d");
    std::size_t sent_to_deepl = 0;
    for (const Recorded& r : deepl.requests()) sent_to_deepl += r.values("text").size();
    EXPECT_EQ(sent_to_deepl, 100u);
    EXPECT_EQ(answer.served, Served::Deepl);
    EXPECT_EQ(answer.warning, "");

    // Told first of nothing known, then after each batch: three of Google's,
    // then DeepL's three (100 texts, 40 a batch) counted on from there.
    EXPECT_EQ(known_at_start, 0u);
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0], std::make_pair(std::size_t{0}, std::size_t{0}));
    EXPECT_EQ(steps[3], std::make_pair(std::size_t{3}, std::size_t{4}));
    EXPECT_EQ(steps[6], std::make_pair(std::size_t{6}, std::size_t{6}));
}

TEST_F(ParallelTest, RateLimitedAnswersAreSentOnceMoreAfterTheWaitAskedFor) {
    struct ParallelCase {
        int status;
        std::string retry_after;  // empty: no header
        bool busy_again;          // the second answer is rate-limited too
        bool retried;
        double least_wait_s;
    };
    const ParallelCase cases[] = {
        {429, "1", false, true, 1.0},
        {503, "", false, true, 1.0},  // no header: one second
        {429, "0", true, false, 0.0},
        {429, "6", false, false, 0.0},
        {503, "Thu, 01 Jan 1970 00:00:00 GMT", false, true, 0.0},  // a date already past
    };
    for (const ParallelCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.retry_after);
        FakeService service;
        std::atomic<int> calls = 0;
        service.respond([&](const Recorded& r) {
            int n = ++calls;
            if (n == 1 || (n == 2 && c.busy_again)) {
                Reply busy{c.status, R"({"error": {"message": "slow down"}})"};
                if (!c.retry_after.empty()) busy.headers.emplace("Retry-After", c.retry_after);
                return busy;
            }
            return google_echo_reply(r);
        });
        EngineUrls one_service = urls;
        one_service.google_api_url = service.url("/language/translate/v2");
        testing::TempDir folder;
        auto t = testing::translator_run(one_service, folder.file("cache.json"), "auto", "g-key", "d-key");

        TranslationMap out = t->translate_many({"a"});

        std::vector<Recorded> reqs = service.requests();
        ASSERT_EQ(reqs.size(), c.retried || c.busy_again ? 2u : 1u);
        if (c.retried) {
            EXPECT_EQ(out.at("a"), "a-g");
            EXPECT_EQ(t->last_engine, Served::Google);
            EXPECT_EQ(t->warning, "");
            EXPECT_GE(std::chrono::duration<double>(reqs[1].at - reqs[0].at).count(), c.least_wait_s);
        } else {
            // One refusal too many: the engine failed and DeepL took over.
            EXPECT_EQ(out.at("a"), "a-d");
            EXPECT_EQ(t->last_engine, Served::Deepl);
        }
    }
}

TEST_F(ParallelTest, AfterARateLimitTheEngineSendsOneBatchAtATime) {
    std::atomic<int> first_batch_calls = 0;
    std::atomic<bool> retried = false;
    Concurrency inside;
    std::vector<int> seen_by_later;  // requests inside when a later batch came
    std::mutex later_mutex;
    google.respond([&](const Recorded& r) {
        Concurrency::Inside guard(inside);
        const std::string first = first_text(r);
        if (first == "t0") {
            if (++first_batch_calls == 1) {
                Reply busy{429, "{}"};
                busy.headers.emplace("Retry-After", "0");
                return busy;
            }
            retried = true;
        } else if (first == "t100" || first == "t200" || first == "t300") {
            // The first four were sent together; they answer after the retry.
            while (!retried) std::this_thread::sleep_for(1ms);
        } else {
            std::lock_guard lock(later_mutex);
            seen_by_later.push_back(inside.now());
        }
        return google_echo_reply(r);
    });
    auto t = make(4);
    TranslationMap out = t->translate_many(numbered_texts(800));

    EXPECT_EQ(out.at("t0"), "t0-g");
    EXPECT_EQ(out.at("t799"), "t799-g");
    EXPECT_EQ(google.count(), 9u);
    EXPECT_EQ(seen_by_later, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace tarvel
