// The core search both faces run, against a loopback dictionary site and a
// loopback free translation endpoint.
#include "app/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/fake_free_endpoint.h"
#include "common/files.h"
#include "net/servers.h"
#include "text/error.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;

class CoreSearch : public ::testing::Test {
protected:
    void SetUp() override {
        site.server.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            ++site_requests;
            std::string word = req.get_param_value("swrd");
            if (word == "ліса") {
                res.set_content(fixture_page("lisa.html"), "text/html; charset=utf-8");
            } else if (word == "порожньо") {
                res.set_content("<html><body><p>Нічого</p></body></html>", "text/html; charset=utf-8");
            } else if (word == "збій") {
                res.status = 500;
            } else {
                res.status = 404;
            }
        });
        free.server.Get("/translate_a/single",
                        [this, answer = testing::fake_free_endpoint(free_requests, free_status)](
                            const httplib::Request& req, httplib::Response& res) {
                            if (captcha) {
                                res.set_content("<html>Підтвердьте, що ви не робот</html>", "text/html");
                                return;
                            }
                            answer(req, res);
                        });
        site.start();
        free.start();
        conf = {{"base_url", site.url("/index.php?swrd=")},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"}};
    }

    SearchServices services() { return make_services(conf, dir.file("cache.json")); }

    test::Running<> site;
    test::Running<> free;
    std::atomic<int> site_requests{0};
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    std::atomic<bool> captcha{false};
    Conf conf;
    TempDir dir;
};

int count_rows(const std::vector<ViewRow>& rows, RowKind kind) {
    int n = 0;
    for (const ViewRow& row : rows) n += row.kind == kind;
    return n;
}

TEST_F(CoreSearch, FoundGivesRowsTablesPageAndStatus) {
    SearchServices s = services();
    std::vector<std::string> statuses;
    int pages = 0;
    SearchProgress progress{[&](const std::string& status) { statuses.push_back(status); },
                            [&](const std::string&, std::shared_ptr<const std::string>) { ++pages; }};

    SearchResult r = search("  ліса ", {}, s, progress);

    EXPECT_EQ(r.word, "ліса");
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    ASSERT_EQ(r.articles.size(), 1u);
    EXPECT_EQ(r.paradigms.size(), 1u);
    EXPECT_EQ(r.rows.front().kind, RowKind::Head);
    EXPECT_EQ(count_rows(r.rows, RowKind::PTable), 1);
    EXPECT_GT(count_rows(r.rows, RowKind::ExJa), 0);
    EXPECT_EQ(*r.html, fixture_page("lisa.html"));
    EXPECT_EQ(r.url, site.url("/index.php?swrd=%D0%BB%D1%96%D1%81%D0%B0"));
    EXPECT_EQ(r.served, Served::Free);
    EXPECT_EQ(r.warning, "");
    EXPECT_EQ(r.status, "「ліса」完了（Google翻訳（無料））");
    EXPECT_EQ(statuses, std::vector<std::string>{"日本語に翻訳中…"});
    EXPECT_EQ(pages, 1);

    // The same search again is served from the cache.
    int sent = free_requests;
    SearchResult again = search("ліса", {}, s);
    EXPECT_EQ(again.served, Served::Cache);
    EXPECT_EQ(again.rows, r.rows);
    EXPECT_EQ(free_requests, sent);
}

TEST_F(CoreSearch, OptionsOfOneSearchDoNotLeakIntoTheNext) {
    SearchServices s = services();
    SearchOptions keyed;
    keyed.translation.engine = Engine::Google;  // no key: nothing is sent
    keyed.view.translate_examples = false;
    SearchResult first = search("ліса", keyed, s);
    EXPECT_EQ(first.warning, "Google APIキーが入力されていません。");
    EXPECT_EQ(first.status, "⚠ 一部未翻訳: Google APIキーが入力されていません。");
    EXPECT_EQ(count_rows(first.rows, RowKind::ExJa), 0);
    EXPECT_EQ(free_requests, 0);

    SearchResult second = search("ліса", {}, s);
    EXPECT_EQ(second.warning, "");
    EXPECT_EQ(second.served, Served::Free);
    EXPECT_GT(count_rows(second.rows, RowKind::ExJa), 0);
}

TEST_F(CoreSearch, ExampleLimitIsCappedForEveryFace) {
    SearchServices s = services();
    SearchOptions all, huge, one;
    huge.view.max_examples = 1000;
    one.view.max_examples = 1;
    int every = count_rows(search("ліса", all, s).rows, RowKind::Ex);
    EXPECT_EQ(count_rows(search("ліса", huge, s).rows, RowKind::Ex), every);
    EXPECT_LT(count_rows(search("ліса", one, s).rows, RowKind::Ex), every);
}

TEST_F(CoreSearch, NotFoundKeepsThePageReceived) {
    SearchServices s = services();
    SearchResult r = search("порожньо", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::NotFound);
    EXPECT_TRUE(r.rows.empty());
    ASSERT_NE(r.html, nullptr);
    EXPECT_NE(r.html->find("Нічого"), std::string::npos);
    EXPECT_EQ(r.status, not_found_status("порожньо"));
    EXPECT_EQ(free_requests, 0);

    SearchOptions cli;
    cli.not_found_hint = NotFoundHint::None;
    SearchResult missing = search("немає", cli, s);
    EXPECT_EQ(missing.html, nullptr);
    EXPECT_EQ(missing.status, not_found_status("немає", NotFoundHint::None));
}

TEST_F(CoreSearch, FailuresPassWithTheirKind) {
    SearchServices s = services();
    try {
        search("збій", {}, s);
        ADD_FAILURE() << "a 500 must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(failure_kind(e), FailureKind::Network);
    }
    conf["base_url"] = "http://127.0.0.1:1/index.php?swrd=";
    SearchServices gone = services();
    try {
        search("ліса", {}, gone);
        ADD_FAILURE() << "an unreachable site must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(failure_kind(e), FailureKind::Network);
    }
    EXPECT_EQ(failure_kind(Error("other")), FailureKind::Other);
}

TEST_F(CoreSearch, ConcurrentSearchesShareTheServicesSafely) {
    SearchServices s = services();
    SearchOptions with_examples, without;
    without.view.translate_examples = false;
    std::vector<SearchResult> results(2);
    std::thread a([&] { results[0] = search("ліса", with_examples, *s.client, *s.translator); });
    a.join();  // the client serves one lookup at a time; the translator serialises its calls
    std::thread b([&] { results[1] = search("ліса", without, s); });
    b.join();
    EXPECT_GT(count_rows(results[0].rows, RowKind::ExJa), 0);
    EXPECT_EQ(count_rows(results[1].rows, RowKind::ExJa), 0);
}

// HOME points at a scratch folder while it lives (the error log is written there).
class ScratchHome {
public:
    ScratchHome() : saved_(std::getenv("HOME") ? std::getenv("HOME") : "") { setenv("HOME", dir.path.c_str(), 1); }
    ~ScratchHome() { setenv("HOME", saved_.c_str(), 1); }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;
    TempDir dir;

private:
    std::string saved_;
};

TEST_F(CoreSearch, UnreadableAnswerIsAnEngineFailureAndItsStartIsLogged) {
    ScratchHome home;
    captcha = true;
    SearchServices s = services();
    SearchResult r = search("ліса", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    EXPECT_TRUE(r.status.starts_with("⚠ 一部未翻訳: ")) << r.status;
    std::string log = home.dir.read("tarvel_ja_error.log");
    EXPECT_NE(log.find("word=ліса\n"), std::string::npos) << log;
    EXPECT_NE(log.find("応答の先頭: <html>Підтвердьте, що ви не робот</html>"), std::string::npos) << log;
}

TEST_F(CoreSearch, DeadlinesComeFromTheSettings) {
    struct Case {
        Conf site, translate;
        double site_s, translate_s;
    };
    const Case cases[] = {
        {1.5, "2", 1.5, 2},
        {nullptr, nullptr, 60, 90},
        {0, "soon", 60, 90},
        {-3, true, 60, 90},
    };
    for (const Case& c : cases) {
        conf.erase("site_deadline_s");
        conf.erase("translate_deadline_s");
        if (!c.site.is_null()) conf["site_deadline_s"] = c.site;
        if (!c.translate.is_null()) conf["translate_deadline_s"] = c.translate;
        SearchServices s = services();
        EXPECT_EQ(s.client->s.limits().deadline_s, c.site_s) << c.site;
        EXPECT_EQ(s.translator->limits().deadline_s, c.translate_s) << c.translate;
    }
}

TEST(ReportFailure, LogsAndMasksTheSearchKeys) {
    ScratchHome scratch;
    const TempDir& home = scratch.dir;
    SearchOptions options;
    options.translation.google_key = "SECRET-G";
    std::string status = report_failure(" рука ", Error("refused http://x/?key=SECRET-G"), options);

    EXPECT_EQ(status, "エラー: Error: refused http://x/?key=********（詳細は tarvel_ja_error.log）");
    std::string log = home.read("tarvel_ja_error.log");
    EXPECT_NE(log.find("word=рука\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET-G"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvel
