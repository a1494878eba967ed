// Preparing a text against the loopback dictionary site and translation
// endpoint: the pages fetched one at a time at the pace asked, kept without
// counting in the history, a stopped run resumed without asking twice, the
// words the site lacks not asked again, and the first senses translated.
#include "app/reader_prepare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "common/fake_free_endpoint.h"
#include "common/fake_site.h"
#include "common/files.h"
#include "common/servers.h"

namespace tarvel {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

class Prepare : public ::testing::Test {
protected:
    void SetUp() override {
        site.page("ліса", "lisa.html").page("коса", "kosa.html");
        free.server.Get("/translate_a/single", testing::fake_free_endpoint(free_requests, free_status));
        site.start();
        free.start();
        const Conf conf = {{"base_url", site.base_url()},
                           {"google_free_url", free.url("/translate_a/single")},
                           {"google_api_url", "http://127.0.0.1:1/language/translate/v2"}};
        services = make_services(settings_from(conf), {dir.file("cache.json"), dir.file("library.sqlite")});
        options.interval = 200ms;
    }

    // The words asked of the site, each once however many addresses its look-up tried.
    std::vector<testing::FakeSite::Request> first_asks() {
        std::vector<testing::FakeSite::Request> out;
        for (const auto& r : site.requests()) {
            if (out.empty() || out.back().word != r.word) out.push_back(r);
        }
        return out;
    }

    testing::FakeSite site;
    test::Running<> free;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    TempDir dir;
    SearchServices services;
    PrepareOptions options;
};

TEST_F(Prepare, PagesComeOneAtATimeAtThePaceAndAStoppedRunGoesOn) {
    const TextReading reading = read_text("Ліса, коса й ґуґл.", {services.library.get(), nullptr, nullptr});
    const std::vector<std::string> words = words_to_prepare(reading);
    ASSERT_EQ(words, (std::vector<std::string>{"ліса", "коса", "й", "ґуґл"}));

    // Stopped before the second word: the first is kept.
    std::unordered_set<std::string> absent;
    std::stop_source stop;
    PrepareReport report = prepare_words(
        words, services, options, absent,
        [&](const PrepareProgress& p) {
            if (p.word == "коса") stop.request_stop();
        },
        stop.get_token());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.fetched, 1u);

    // Started again: what is kept is skipped, the rest asked one at a time.
    std::vector<std::string> told;
    report = prepare_words(words, services, options, absent,
                           [&](const PrepareProgress& p) { told.push_back(progress_text(p)); });
    EXPECT_FALSE(report.cancelled);
    EXPECT_EQ(report.fetched, 1u);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.absent, (std::vector<std::string>{"й", "ґуґл"}));
    const auto asks = first_asks();
    ASSERT_EQ(asks.size(), 4u);
    EXPECT_EQ(asks[1].word, "коса");
    for (std::size_t i = 2; i < asks.size(); ++i) EXPECT_GE(asks[i].at - asks[i - 1].at, 190ms) << i;
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0], "1 / 4 語");
    EXPECT_EQ(told[1], "2 / 4 語・残り約 0 秒");  // two words of a fifth of a second left
    EXPECT_EQ(told[3], "4 / 4 語・残り約 0 秒");

    // The words the site lacks are not asked again in the same run.
    report = prepare_words(words, services, options, absent);
    EXPECT_EQ(report.skipped, 4u);
    EXPECT_EQ(first_asks().size(), 4u);

    // Kept as a look-up keeps a page, but not looked up; the first senses translated through the cache.
    EXPECT_TRUE(services.library->history(HistoryOrder::Recent).empty());
    const TextReading after =
        read_text("Ліса, коса й ґуґл.", {services.library.get(), nullptr, &services.translator->cache()});
    EXPECT_EQ(words_to_prepare(after), (std::vector<std::string>{"й", "ґуґл"}));
    EXPECT_EQ(after.entries[0].ja, "訳:Огорожа, сплетена з хворосту.");
    EXPECT_EQ(after.forms[0].stressed, "лі\u0301са");
}

TEST_F(Prepare, TheProgressSaysWhatIsLeft) {
    EXPECT_EQ(progress_text({12, 48, "ліс", 36s}), "12 / 48 語・残り約 36 秒");
    EXPECT_EQ(progress_text({0, 48, "ліс", std::nullopt}), "0 / 48 語");
}

}  // namespace
}  // namespace tarvel
