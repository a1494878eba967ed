// Remembered keys that come late, as from a store that asks for a password:
// they are read once, at start, without waiting; the window and the popup
// read none as they are made; a search started meanwhile goes once they
// come, with them, and the UI thread never waits for them.
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <mutex>

#include "fixture.h"
#include "suite.h"
#include "ui/anki_button.h"
#include "ui/popup.h"
#include "ui/program.h"
#include "ui/search_runner.h"
#include "ui/window.h"

using namespace tarvel;
using namespace tarvel::testing;

namespace {

// Answers reads only when told to; counts the reads that wait for an answer.
class LateKeyStore : public MemoryKeyStore {
public:
    // Counts direct reads, the kind that would block on a locked store. answer() calls the base
    // class's read() by its qualified name and so bypasses the counter: reads stays 0 unless the
    // code under test reads directly.
    std::optional<std::string> read(const std::string& account) override {
        ++reads;
        return MemoryKeyStore::read(account);
    }
    // Parks the request instead of answering it. The entry is looked up when answer() runs, not
    // now, and `done` is called on the thread that calls answer(). The parked function holds
    // `this`, so it must run while the store is alive.
    void fetch(const std::string& account, std::function<void(std::optional<std::string> text)> done) override {
        ++fetches;
        late.push_back([this, account, done = std::move(done)] { done(MemoryKeyStore::read(account)); });
    }
    // Answers the reads asked for so far.
    void answer() {
        // The list is moved out first because a callback may fetch again, which would grow the
        // vector being walked. Such a new request waits for the next answer().
        auto answers = std::move(late);
        late.clear();
        for (auto& fn : answers) fn();
    }

    int reads = 0;
    // Every fetch ever asked for; answer() does not lower it.
    int fetches = 0;
    std::vector<std::function<void()>> late;
};

// `name` is the Qt object name of the field and must exist in the window, as the result of
// findChild is used unchecked.
QString entry_text(MainWindow& w, const char* name) { return w.findChild<QLineEdit*>(name)->text(); }

}  // namespace

class LateKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Services> services;
    // Google's paid API, telling the keys it was sent.
    std::unique_ptr<Loopback> google;
    // Guards google_keys alone: the server's handler threads append to it while the test's thread
    // reads it.
    std::mutex mutex;
    std::vector<std::string> google_keys;
    // What the runner's callbacks reported, in order, such as "result немає" and then "finished".
    std::vector<std::string> heard;

    // Services leaves the paid Google address at a closed port; here it is replaced by the
    // loopback server that notes the keys. DeepL stays unreachable.
    Conf conf() {
        Conf c = services->settings();
        c["google_api_url"] = google->url("/language/translate/v2");
        return c;
    }

    SearchContext context(KeyStore& store) {
        ServicePaths paths;
        // The cache lies in the test's own home, so nothing cached by one test can spare the next
        // its requests.
        paths.cache = home->path("cache.json");
        paths.library.clear();
        return make_search_context(settings_from(conf()), store, paths);
    }

    // The callbacks append to `heard` without a lock, so they have to arrive on the test's thread.
    std::unique_ptr<SearchRunner> runner(SearchContext context) {
        SearchRunner::Handlers h;
        h.result = [this](SearchResult r) { heard.push_back("result " + r.word); };
        h.failed = [this](const SearchStatus& s) { heard.push_back("failed " + status_text(s)); };
        h.finished = [this] { heard.emplace_back("finished"); };
        return std::make_unique<SearchRunner>(std::move(context), std::move(h));
    }

    // Picks the engine but sets no key, so a key seen later in last_options() was filled in by the
    // runner.
    static SearchOptions by_google() {
        SearchOptions options;
        options.translation.engine = Engine::Google;
        return options;
    }

    // Returns a copy, so callers can loop over it without holding the lock.
    std::vector<std::string> keys_heard() {
        std::lock_guard lock(mutex);
        return google_keys;
    }

private slots:
    void init() {
        home = std::make_unique<TempHome>();
        services = std::make_unique<Services>(std::map<std::string, std::string>{{"ліса", "lisa.html"}});
        google = std::make_unique<Loopback>();
        google->server.Post("/language/translate/v2", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                google_keys.push_back(req.get_param_value("key"));
            }
            nlohmann::json list = nlohmann::json::array();
            // One translation for each `q`, in the order sent: two parameters "a" and "b" give
            // "訳:a" and "訳:b".
            for (std::size_t i = 0; i < req.get_param_value_count("q"); ++i) {
                list.push_back({{"translatedText", "訳:" + req.get_param_value("q", i)}});
            }
            res.set_content(nlohmann::json{{"data", {{"translations", list}}}}.dump(), "application/json");
        });
        google->start();
        google_keys.clear();
        heard.clear();
    }

    void cleanup() {
        // The servers stop first; the home goes last, once the workers have ended, because the
        // searches' cache file lies in it.
        services.reset();
        google.reset();
        QVERIFY(workers_end());
        home.reset();
    }

    void a_search_started_before_the_keys_goes_with_them() {
        LateKeyStore store;
        store.entries[GOOGLE_KEY_ACCOUNT] = "G-late";
        auto r = runner(context(store));
        r->start("ліса", by_google());
        // Waiting for the keys already counts as busy, though no worker runs yet.
        QVERIFY(r->busy());
        // Nothing goes before the keys, and no thread waits for them.
        QCoreApplication::processEvents();
        QVERIFY(!workers_running());
        QCOMPARE(services->site.request_count(), 0);

        // The store answers through this thread's event loop: had anything
        // here waited for the keys, they would never come.
        QTimer::singleShot(0, r.get(), [&store] { store.answer(); });
        QVERIFY(QTest::qWaitFor([&] { return !heard.empty() && heard.back() == "finished"; }, 30000));
        QCOMPARE(heard.front(), std::string("result ліса"));
        QCOMPARE(r->last_options().translation.google_key, std::string("G-late"));
        QVERIFY(!keys_heard().empty());
        for (const std::string& key : keys_heard()) QCOMPARE(key, std::string("G-late"));
        QCOMPARE(store.reads, 0);
    }

    void a_search_replaced_or_cancelled_before_the_keys_never_goes() {
        LateKeyStore store;
        auto r = runner(context(store));
        r->start("ліса", {});
        // Replaces the first search while the keys are still out. The site has no page for this
        // word and answers 404, which is reported as a result, not as a failure.
        r->start("немає", {});
        store.answer();
        QVERIFY(QTest::qWaitFor([&] { return !heard.empty() && heard.back() == "finished"; }, 30000));
        // Only the search that replaced it went.
        QCOMPARE(heard, (std::vector<std::string>{"result немає", "finished"}));
        QVERIFY(workers_end());
        const int requests = services->site.request_count();

        LateKeyStore other;
        auto cancelled = runner(context(other));
        heard.clear();
        cancelled->start("ліса", {});
        cancelled->cancel();
        other.answer();
        // Events are run on both sides of workers_end(): first so that a search wrongly kept could
        // start, then so that anything its worker posted is delivered. Otherwise `heard` could be
        // empty merely because nothing had arrived yet.
        QCoreApplication::processEvents();
        QVERIFY(workers_end());
        QCoreApplication::processEvents();
        QVERIFY(heard.empty());
        QCOMPARE(services->site.request_count(), requests);
    }

    void the_window_reads_no_key_as_it_is_made() {
        auto store = std::make_shared<LateKeyStore>();
        store->entries = {{GOOGLE_KEY_ACCOUNT, "G"}, {DEEPL_KEY_ACCOUNT, "D"}, {ANKI_KEY_ACCOUNT, " A "}};
        home->write_settings(dump_one_line(conf()));
        MainWindow w(test_options(store));
        QCOMPARE(store->reads, 0);
        // One request for each of the three accounts, made by the constructor alone.
        QCOMPARE(store->fetches, 3);
        QCOMPARE(entry_text(w, "gkey_entry"), QString());
        // Before the keys, what the store holds is not known: it is left alone.
        w.save_settings();
        QCoreApplication::processEvents();
        QCOMPARE(store->writes + store->removes, 0);

        store->answer();
        QTRY_COMPARE(entry_text(w, "gkey_entry"), QStringLiteral("G"));
        QCOMPARE(entry_text(w, "key_entry"), QStringLiteral("D"));
        // The store holds " A "; the spaces around the key are gone by the time it reaches the
        // Anki target.
        QTRY_COMPARE(w.pane().anki()->target().key, std::string("A"));
        // The keys the store holds are not written back.
        w.save_settings();
        QCoreApplication::processEvents();
        QCOMPARE(store->writes + store->removes, 0);
        QCOMPARE(store->reads, 0);
    }

    void a_popup_search_waits_for_the_keys() {
        auto store = std::make_shared<LateKeyStore>();
        store->entries[GOOGLE_KEY_ACCOUNT] = "G-late";
        Conf c = conf();
        // With this engine the popup's search needs the key, so it has something to wait for.
        c["engine"] = "google";
        home->write_settings(dump_one_line(c));
        ProgramOptions options;
        options.window = test_options(store);
        // The process id keeps the name apart from that of a running program or of another test
        // run.
        options.instance_name = QStringLiteral("tarvel-ja-late-keys-test-%1").arg(QCoreApplication::applicationPid());
        options.tray = false;
        options.quit = [] {};
        Program program(std::move(options));
        program.handle({StartRequest::Kind::Word, QStringLiteral("ліса"), StartRequest::Where::Popup});
        Popup& popup = program.popup();
        QVERIFY(popup.pane().busy());
        QCOMPARE(store->reads, 0);
        QCOMPARE(services->site.request_count(), 0);

        // The answer is queued, not given here, so it comes only if the popup leaves the event
        // loop free.
        QTimer::singleShot(0, &popup, [store] { store->answer(); });
        // Both conditions are needed: shown() is dereferenced next, and is empty until there is
        // something to show.
        QTRY_VERIFY_WITH_TIMEOUT(!popup.pane().busy() && popup.pane().shown(), 30000);
        QCOMPARE(popup.pane().shown()->outcome, SearchOutcome::Found);
        QVERIFY(!keys_heard().empty());
        for (const std::string& key : keys_heard()) QCOMPARE(key, std::string("G-late"));
        QCOMPARE(store->reads, 0);
    }
};

TARVEL_UI_TEST(LateKeysTest, "late_keys")
#include "late_keys_test.moc"
