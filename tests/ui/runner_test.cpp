// The search runner alone, without a window: what a search tells comes back
// on this thread, in order, and a search stopped or replaced tells nothing
// more.
#include <QtTest>

#include "fixture.h"
#include "suite.h"
#include "ui/search_runner.h"

using namespace tarvel;
using namespace tarvel::testing;

// Each handler adds one line to `heard`, so the order across different handlers can be checked
// with a single list. QObject has to stay the first base class, as moc requires.
class RunnerTest : public QObject, public WindowFixture {
    Q_OBJECT

    std::vector<std::string> heard;

    std::unique_ptr<SearchRunner> runner() {
        MemoryKeyStore keys;
        ServicePaths paths;
        paths.cache = home->path("cache.json");
        SearchRunner::Handlers h;
        h.status = [this](const SearchStatus& s) { heard.push_back("status " + status_text(s)); };
        h.content = [this](const std::vector<ViewRow>&) { heard.emplace_back("content"); };
        h.filled = [this](const std::vector<ViewRow>&) { heard.emplace_back("filled"); };
        h.result = [this](SearchResult r) { heard.push_back("result " + status_text(r.status)); };
        h.failed = [this](const SearchStatus& s) { heard.push_back("failed " + status_text(s)); };
        h.finished = [this] { heard.emplace_back("finished"); };
        return std::make_unique<SearchRunner>(
            make_search_context(settings_from(services->settings()), keys, paths), std::move(h));
    }

    bool heard_last(const std::string& what) {
        // Reports arrive through this thread's event loop, which qWaitFor() keeps running. The
        // text must be the last one heard, not just present.
        return QTest::qWaitFor([&] { return !heard.empty() && heard.back() == what; }, 30000);
    }

private slots:
    void init() {
        open_home(std::map<std::string, std::string>{{"ліса", "lisa.html"}});
        heard.clear();
    }

    void cleanup() {
        services.reset();
        QVERIFY(workers_end());
        // The cache path given to the runner lies in this home, so it goes only after the workers
        // have ended.
        home.reset();
    }

    void a_search_tells_its_way_then_its_end() {
        auto r = runner();
        r->start("ліса", {});
        QVERIFY(r->busy());
        QVERIFY(heard_last("finished"));
        QVERIFY(!r->busy());
        QCOMPARE(heard.front(), std::string("status 日本語に翻訳中…"));
        QVERIFY(std::find(heard.begin(), heard.end(), "content") != heard.end());
        // The last entry is "finished", so the one before it is the result.
        QCOMPARE(heard[heard.size() - 2], std::string("result 「ліса」完了（Google翻訳（無料））"));
        QVERIFY(r->last_page());
        QCOMPARE(r->last_page_word(), std::string("ліса"));

        heard.clear();
        r->start("немає", {});
        QVERIFY(heard_last("finished"));
        QVERIFY(heard[heard.size() - 2].starts_with("result 「немає」は見つかりませんでした"));
    }

    void a_stopped_or_replaced_search_tells_nothing_more() {
        auto r = runner();
        services->gate.close();
        r->start("ліса", {});
        // The closed gate holds the search in the middle of a request. Waiting for it makes sure
        // that cancel() meets a running search and not one that has yet to begin.
        QTRY_COMPARE(services->gate.waiting(), 1);
        r->cancel();
        QVERIFY(!r->busy());
        services->gate.open();
        QVERIFY(workers_end());
        // Delivers whatever a worker may still have queued for this thread; without it the list
        // could be empty merely because nobody had looked.
        QCoreApplication::processEvents();
        QVERIFY(heard.empty());

        services->gate.close();
        r->start("ліса", {});
        QTRY_COMPARE(services->gate.waiting(), 1);
        const unsigned first = r->search_id();
        r->start("немає", {});
        QVERIFY(r->search_id() > first);
        services->gate.open();
        QVERIFY(heard_last("finished"));
        QVERIFY(workers_end());
        QCoreApplication::processEvents();
        // Just the second search's result and its "finished"; the replaced search adds neither a
        // result nor an end of its own.
        QCOMPARE(heard.size(), std::size_t(2));
        QVERIFY(heard[0].starts_with("result 「немає」"));
    }

    void a_failure_is_told_and_ends_the_search() {
        // With the site down before the start, "failed" takes the place of "result", and
        // "finished" still follows, so a listener can rely on it as the end.
        services->site.stop();
        auto r = runner();
        r->start("ліса", {});
        QVERIFY(heard_last("finished"));
        QCOMPARE(heard.size(), std::size_t(2));
        QCOMPARE(heard[0], std::string("failed エラー: サイトに接続できませんでした（詳細は tarvel_ja_error.log）"));
    }
};

TARVEL_UI_TEST(RunnerTest, "runner")
#include "runner_test.moc"
