// The core search both faces run, against a loopback dictionary site and a
// loopback free translation endpoint.
#include "app/search.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/forms.h"
#include "common/fake_free_endpoint.h"
#include "common/fake_site.h"
#include "common/files.h"
#include "common/killed_child.h"
#include "common/servers.h"
#include "common/statuses.h"
#include "common/tiny_dictionary.h"
#include "text/cancel.h"
#include "text/error.h"
#include "text/home.h"

namespace tarvel {

// A status that differs shows as it reads, with its kind.
static void PrintTo(const SearchStatus& status, std::ostream* os) {
    *os << "{kind " << static_cast<int>(status.kind) << ", served " << to_string(status.served) << ": "
        << status_text(status) << "}";
}

namespace {

using testing::fixture_page;
using testing::TempDir;

// The fixture joins the core search to two loopback servers: a dictionary site with one scripted
// answer per word, and a translation endpoint that counts the requests reaching it. SetUp
// registers the answers, takes the ports, starts serving and writes the addresses into conf. A
// test adjusts conf or the flags, calls services(), runs search() and then compares the result,
// the callbacks and the request counts. Settings are read when services() is called, so a change
// to conf needs new services, while the flags are read by the handlers at each request.
class CoreSearch : public ::testing::Test {
protected:
    // The order matters here: handlers are registered before anything listens, both ports are
    // taken before conf is filled because the URLs contain them, and listening is a separate step
    // that a test may put off.
    void SetUp() override {
        site.page("ліса", "lisa.html")
            .page("пролітати", "prolitaty.html")
            .html("рука", ruka_page())
            // The site's own page for a word it does not have.
            .page("абракадабра", "not_found.html")
            .page("пролітатя", "not_found.html")
            // The older layout of that page, with the site's own suggestions.
            .page("пролізати", "not_found_old.html")
            .page("пролізатя", "not_found_old.html")
            .html("порожньо", "<html><body><p>Нічого</p></body></html>")
            // The site's article block with nothing to read in it, in either layout.
            .page("кіска", "no_article.html")
            .html("стаття", "<html><body><article class=\"word__description\"><p>Нічого</p></article></body></html>")
            .answer("збій", [](const std::string&, httplib::Response& res) { res.status = 500; })
            // "косою" is a form of both.
            .page("коса", "kosa.html")
            .answer("косий",
                    [this](const std::string&, httplib::Response& res) {
                        // The flag is read when the request comes in, so a test can set it after
                        // SetUp has run and the page then fails for that test alone.
                        if (kosyi_fails) {
                            res.status = 500;
                        } else {
                            res.set_content(fixture_page("kosyi.html"), "text/html; charset=utf-8");
                        }
                    })
            .before_answer([this](const std::string& word) { hold_forms(word); });
        // The ordinary answer is built once and captured by the handler, so the counter and the
        // status it works with stay the same from one request to the next.
        free.server.Get("/translate_a/single",
                        [this, answer = testing::fake_free_endpoint(free_requests, free_status)](
                            const httplib::Request& req, httplib::Response& res) {
                            // Returning here skips the ordinary answer. The reply is still a
                            // successful HTTP response, but its body is HTML where the translator
                            // expects translations.
                            if (captcha) {
                                res.set_content("<html>Підтвердьте, що ви не робот</html>", "text/html");
                                return;
                            }
                            answer(req, res);
                        });
        site.bind();
        free.bind();
        // A test that forks needs the port numbers before the fork but no server thread yet, so
        // binding is done above in either case and only the listening waits.
        if (!fork_first) {
            site.listen();
            free.listen();
        }
        // The site knows dictionary forms only; a three-word dictionary
        // leads to them, the same on every machine.
        testing::write_tiny_dictionary(dir, "hunspell");
        // The keyed engine's address points at loopback port 1, where nothing is expected to
        // listen, so a request sent to it by mistake fails on this machine instead of reaching a
        // real service.
        conf = {{"base_url", site.base_url()},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"},
                {"hunspell_dir", dir.file("hunspell")}};
    }

    // The page of "ліса" served for "рука": what counts is which page is asked for.
    static std::string ruka_page() { return fixture_page("lisa.html"); }

    // The empty second path gives services without a library. The cache file has a fixed name in
    // the test's folder, so two calls within one test share the translations already written
    // there.
    SearchServices services() { return make_services(settings_from(conf), {dir.file("cache.json"), ""}); }

    // Each of the two forms waits for the other's request before it is
    // answered: asked at once, both are in together.
    void hold_forms(const std::string& word) {
        // Other words pass straight through; without this check a request for "ліса" would sit out
        // the whole wait below, since no partner is coming.
        if (word != "коса" && word != "косий") return;
        // The wait releases the mutex, which lets the second handler in to raise the count. The
        // first request makes it 1 and waits; the second makes it 2, wakes the first and finds its
        // own condition already true.
        std::unique_lock lock(forms_mutex);
        ++forms_asked;
        forms_in.notify_all();
        // The time limit keeps a search that asks for one form after the other from hanging: the
        // first request goes on after ten seconds, and the test then fails on its count of
        // simultaneous requests.
        forms_in.wait_for(lock, std::chrono::seconds(10), [this] { return forms_asked >= 2; });
    }

    // Ports taken but not served yet: the test forks first, then serves.
    bool fork_first = false;
    // Atomic because the test's thread writes it while a server thread may be reading it.
    std::atomic<bool> kosyi_fails{false};
    std::mutex forms_mutex;
    std::condition_variable forms_in;
    // Guarded by forms_mutex. It is not reset, so once two forms have been asked for, later
    // requests in the same test no longer wait.
    int forms_asked = 0;

    // Declared after the mutex, the condition variable and the flag that its handlers use, so it
    // is destroyed before them.
    testing::FakeSite site;
    test::Running<> free;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    std::atomic<bool> captcha{false};
    Conf conf;
    TempDir dir;
};

// The statuses a search ends with, as values made as the core makes them.
using testing::status_of;

// An empty form stands for a word whose own page had the articles; a search that went through a
// dictionary form passes that form here.
SearchStatus found_status(std::string_view word, Served served, std::string_view form = {}) {
    SearchStatus s = status_of(StatusKind::Found, word);
    s.served = served;
    s.dictionary_form = std::string(form);
    return s;
}

// The default hint is the one that a search with default options gives. A search that sets
// not_found_hint must pass the same value here.
SearchStatus not_found_status(std::string_view word, NotFoundHint hint = NotFoundHint::SavePageButton) {
    SearchStatus s = status_of(StatusKind::NotFound, word);
    s.hint = hint;
    return s;
}

// The time of receipt has to be taken from the result under test, because the test can't know the
// exact moment at which the page was stored.
SearchStatus offline_status(std::string_view word, Clock::time_point received, std::string_view form = {}) {
    SearchStatus s = status_of(StatusKind::Offline, word);
    s.served = Served::Cache;
    s.dictionary_form = std::string(form);
    s.received = received;
    return s;
}

// Takes the status by value and returns the changed copy, so these helpers can be nested around
// one another within a single expectation.
SearchStatus with_suggestions(SearchStatus s, std::vector<std::string> suggestions) {
    s.suggestions = std::move(suggestions);
    return s;
}

// Adds to the free-text notes. Notes about the typed text, such as FirstWordOnly, are in
// search_notes, which this leaves alone.
SearchStatus with_note(SearchStatus s, std::string_view note) {
    s.notes.emplace_back(note);
    return s;
}

// A search's status as it reads: a note that says nothing (services
// without a library give one) is not there.
SearchStatus said(SearchStatus s) {
    std::erase(s.notes, std::string());
    return s;
}

// Whether `e` counts as a failure of the site or a service.
bool network_failure(const std::exception& e) { return is_network_failure(classify_failure(e)); }

// The comparison gives 0 or 1, so adding it counts the matching rows without a branch.
int count_rows(const std::vector<ViewRow>& rows, RowKind kind) {
    int n = 0;
    for (const ViewRow& row : rows) n += row.kind == kind;
    return n;
}

TEST_F(CoreSearch, FoundGivesRowsTablesPageAndStatus) {
    SearchServices s = services();
    std::vector<SearchStatus> statuses;
    int pages = 0;
    // The callbacks are set by position: status first, then page. The last two are left empty, so
    // this also covers a search whose content and filled callbacks are not set.
    SearchProgress progress{[&](const SearchStatus& status) { statuses.push_back(status); },
                            [&](const std::string&, std::shared_ptr<const std::string>) { ++pages; },
                            {},
                            {}};

    // The spaces around the word are deliberate: the result, the URL and the status below must all
    // carry the trimmed word.
    SearchResult r = search("  ліса ", {}, s, progress);

    EXPECT_EQ(r.word, "ліса");
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    ASSERT_EQ(r.articles.size(), 1u);
    EXPECT_EQ(r.paradigms.size(), 1u);
    EXPECT_EQ(r.rows.front().kind, RowKind::Head);
    EXPECT_EQ(count_rows(r.rows, RowKind::PTable), 1);
    EXPECT_GT(count_rows(r.rows, RowKind::ExJa), 0);
    EXPECT_EQ(*r.html, fixture_page("lisa.html"));
    // The word is sent as percent-encoded UTF-8, two bytes for each Cyrillic letter: л is D0 BB, і
    // is D1 96, с is D1 81 and а is D0 B0.
    EXPECT_EQ(r.url, site.url("/index.php?swrd=%D0%BB%D1%96%D1%81%D0%B0"));
    EXPECT_EQ(r.served, Served::Free);
    EXPECT_EQ(r.warning, "");
    EXPECT_EQ(said(r.status), found_status("ліса", Served::Free));
    // Translating, then how many batches came back.
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), translating_status());
    // The first status carries no numbers and each later one stands for a batch. With three
    // batches there are four statuses, and the last must read three of three.
    EXPECT_EQ(statuses.back(), translating_status(statuses.size() - 1, statuses.size() - 1));
    EXPECT_EQ(pages, 1);

    // The same search again is served from the cache.
    int sent = free_requests;
    // No progress is passed this time. Equal rows together with an unchanged request count show
    // that the cache alone can rebuild the whole result.
    SearchResult again = search("ліса", {}, s);
    EXPECT_EQ(again.served, Served::Cache);
    EXPECT_EQ(again.rows, r.rows);
    EXPECT_EQ(free_requests, sent);
}

TEST_F(CoreSearch, ArticleComesFirstAndIsFilledBatchByBatch) {
    // With one request at a time the batches finish in the order they were sent, which the checks
    // of the batch numbers and of the shrinking pending count rely on.
    conf["max_parallel_requests"] = 1;
    SearchServices s = services();
    SearchOptions options;
    options.view.max_examples = 0;
    std::vector<std::vector<ViewRow>> steps;
    std::vector<std::size_t> done;
    // Starts at -1 so that a content callback that did not run can be told from one that ran
    // before the first request, which leaves 0.
    int requests_before_content = -1;
    SearchProgress progress;
    // The request count is read inside the callback, because once search() returns the
    // translations have been sent and the moment is lost.
    progress.content = [&](const std::vector<ViewRow>& rows) {
        requests_before_content = free_requests;
        steps.push_back(rows);
    };
    progress.filled = [&](const std::vector<ViewRow>& rows, std::size_t batch, std::size_t total) {
        EXPECT_LE(batch, total);
        done.push_back(batch);
        steps.push_back(rows);
    };

    SearchResult r = search("ліса", options, s, progress);

    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(requests_before_content, 0);
    // The same rows throughout, fewer pending at every step, none at the end.
    auto pending = [](const std::vector<ViewRow>& rows) {
        // Counts spans and not rows, since one row can hold several spans still waiting for their
        // translation.
        int n = 0;
        for (const ViewRow& row : rows) {
            for (const Span& span : row.spans) n += span.kind == SpanKind::Pending;
        }
        return n;
    };
    EXPECT_GT(pending(steps.front()), 0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_EQ(steps[i].size(), r.rows.size());
        for (std::size_t k = 0; k < r.rows.size(); ++k) EXPECT_EQ(steps[i][k].kind, r.rows[k].kind);
        // Strictly fewer at each step: a filled call that changes nothing on the screen would fail
        // here, as would one that puts a pending span back.
        if (i > 0) {
            EXPECT_LT(pending(steps[i]), pending(steps[i - 1]));
        }
    }
    EXPECT_EQ(steps.back(), r.rows);
    for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i + 1);
    // Ties the two counts together: each batch costs one request to the endpoint and is announced
    // once.
    EXPECT_EQ(static_cast<int>(done.size()), free_requests.load());

    // Served from the cache, the first content is the whole result.
    steps.clear();
    done.clear();
    SearchResult again = search("ліса", options, s, progress);
    // Both callbacks append to steps, so a size of one shows that content ran once and filled did
    // not run at all.
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps.front(), again.rows);
}

TEST_F(CoreSearch, OptionsOfOneSearchDoNotLeakIntoTheNext) {
    SearchServices s = services();
    SearchOptions keyed;
    // The engine is chosen in the options of this search and not in the services, so the second
    // search below, run on the same services, must be back on the free endpoint.
    keyed.translation.engine = Engine::Google;  // no key: nothing is sent
    keyed.view.translate_examples = false;
    SearchResult first = search("ліса", keyed, s);
    EXPECT_EQ(first.warning, "Google APIキーが入力されていません。");
    SearchStatus unkeyed = found_status("ліса", Served::None);
    unkeyed.warning = "Google APIキーが入力されていません。";
    EXPECT_EQ(said(first.status), unkeyed);
    EXPECT_EQ(count_rows(first.rows, RowKind::ExJa), 0);
    // A missing key must not make the search fall back to the free endpoint without saying so: the
    // articles are shown, Served is None and the warning gives the reason.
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
    // The count under default options is the yardstick: asking for 1000 examples must give the
    // same number, while asking for one must give fewer, which also shows that the page has more
    // than one.
    int every = count_rows(search("ліса", all, s).rows, RowKind::Ex);
    EXPECT_EQ(count_rows(search("ліса", huge, s).rows, RowKind::Ex), every);
    EXPECT_LT(count_rows(search("ліса", one, s).rows, RowKind::Ex), every);
}

TEST_F(CoreSearch, NotFoundKeepsThePageReceived) {
    SearchServices s = services();
    SearchResult r = search("порожньо", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::NotFound);
    EXPECT_TRUE(r.rows.empty());
    // The page came but had no article. Its HTML is still handed over, so that it can be looked at
    // or saved.
    ASSERT_NE(r.html, nullptr);
    EXPECT_NE(r.html->find("Нічого"), std::string::npos);
    EXPECT_EQ(said(r.status), not_found_status("порожньо"));
    EXPECT_EQ(free_requests, 0);

    SearchOptions cli;
    cli.not_found_hint = NotFoundHint::None;
    SearchResult missing = search("немає", cli, s);
    // No page is registered for this word and the result holds no HTML, so code that uses a
    // not-found result must check the pointer before reading through it.
    EXPECT_EQ(missing.html, nullptr);
    EXPECT_EQ(said(missing.status), not_found_status("немає", NotFoundHint::None));
}

TEST_F(CoreSearch, FailuresPassWithTheirKind) {
    SearchServices s = services();
    try {
        search("збій", {}, s);
        // Without this line the test would pass when search() returns normally, because the check
        // in the handler would not be reached.
        ADD_FAILURE() << "a 500 must fail";
    } catch (const std::exception& e) {
        EXPECT_TRUE(network_failure(e));
    }
    // The site's address was read when the first services were made, so the changed address takes
    // effect only in the new ones built below.
    conf["base_url"] = "http://127.0.0.1:1/index.php?swrd=";
    SearchServices gone = services();
    try {
        search("ліса", {}, gone);
        ADD_FAILURE() << "an unreachable site must fail";
    } catch (const std::exception& e) {
        EXPECT_TRUE(network_failure(e));
    }
    // The counterpart to the two cases above: an error of another kind must not be classed as a
    // network failure, or the checks before it would prove nothing.
    EXPECT_FALSE(network_failure(Error("other")));
}

TEST_F(CoreSearch, ConcurrentSearchesShareTheServicesSafely) {
    SearchServices s = services();
    SearchOptions with_examples, without;
    without.view.translate_examples = false;
    std::vector<SearchResult> results(2);
    std::thread a([&] { results[0] = search("ліса", with_examples, s); });
    a.join();
    std::thread b([&] { results[1] = search("ліса", without, s); });
    b.join();
    EXPECT_GT(count_rows(results[0].rows, RowKind::ExJa), 0);
    EXPECT_EQ(count_rows(results[1].rows, RowKind::ExJa), 0);
}

TEST_F(CoreSearch, InflectedFormShowsItsDictionaryForm) {
    SearchServices s = services();
    SearchResult r = search("Пролітає", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    // The result keeps the word as typed, capital letter included, while the dictionary form and
    // the URL below belong to the page that was found.
    EXPECT_EQ(r.word, "Пролітає");
    EXPECT_EQ(r.dictionary_form, "пролітати");
    ASSERT_FALSE(r.articles.empty());
    EXPECT_EQ(r.url, site.url("/index.php?swrd=%D0%BF%D1%80%D0%BE%D0%BB%D1%96%D1%82%D0%B0%D1%82%D0%B8"));
    EXPECT_EQ(said(r.status), found_status("Пролітає", Served::Free, "пролітати"));
    // One request for the typed word and at most three for candidate forms: this limit keeps an
    // unknown word from turning into a long run of requests.
    EXPECT_LE(site.request_count(), 1 + 3);
    EXPECT_TRUE(r.suggestions.empty());

    int before = site.request_count();
    SearchResult hand = search("рукою", {}, s);
    EXPECT_EQ(hand.dictionary_form, "рука");
    EXPECT_EQ(hand.articles.size(), 1u);
    EXPECT_EQ(hand.url, site.url("/index.php?swrd=%D1%80%D1%83%D0%BA%D0%B0"));
    // The two requests are "рукою", which has no page, and then "рука", the single form the
    // dictionary leads to.
    EXPECT_EQ(site.request_count() - before, 2);

    // A word whose own page has articles asks for nothing more.
    before = site.request_count();
    EXPECT_EQ(search("ліса", {}, s).dictionary_form, "");
    EXPECT_EQ(site.request_count() - before, 1);
}

// The rows' texts, each row's spans joined.
std::vector<std::string> row_texts(const std::vector<ViewRow>& rows, RowKind kind) {
    std::vector<std::string> texts;
    for (const ViewRow& row : rows) {
        if (row.kind != kind) continue;
        std::string text;
        for (const Span& span : row.spans) text += span.text;
        texts.push_back(text);
    }
    return texts;
}

TEST_F(CoreSearch, AFormOfTwoWordsShowsBothAskedAtOnce) {
    SearchServices s = services();
    std::vector<std::vector<ViewRow>> content;
    SearchProgress progress;
    progress.content = [&](const std::vector<ViewRow>& rows) { content.push_back(rows); };
    SearchResult r = search("косою", {}, s, progress);

    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    EXPECT_EQ(r.dictionary_form, "коса");
    ASSERT_EQ(r.forms.size(), 2u);
    EXPECT_EQ(r.forms[0].form, "коса");
    EXPECT_EQ(r.forms[1].form, "косий");
    // Four homonyms of коса, then косий; each page's table after its articles.
    ASSERT_EQ(r.articles.size(), 5u);
    EXPECT_EQ(r.articles[4].head, "КОСИ́Й");
    EXPECT_EQ(r.paradigms.size(), 2u);
    // With two forms found, the result's own URL is that of the first form; the second form's
    // address and HTML are reached through forms.
    EXPECT_EQ(r.url, site.url("/index.php?swrd=%D0%BA%D0%BE%D1%81%D0%B0"));
    EXPECT_EQ(r.forms[1].url, site.url("/index.php?swrd=%D0%BA%D0%BE%D1%81%D0%B8%D0%B9"));
    EXPECT_EQ(*r.forms[1].html, fixture_page("kosyi.html"));

    // Each form's articles under a line of its own, its table before the next line.
    EXPECT_EQ(row_texts(r.rows, RowKind::DictForm), (std::vector<std::string>{"「косою」→ коса", "「косою」→ косий"}));
    EXPECT_EQ(r.rows.front().kind, RowKind::DictForm);
    // The search starts one past the beginning because the first row is itself a DictForm line.
    // Starting at the beginning would find that line again and leave the first range empty.
    auto second = std::find_if(r.rows.begin() + 1, r.rows.end(),
                               [](const ViewRow& row) { return row.kind == RowKind::DictForm; });
    // The braces copy a range of rows into a temporary vector, so that the same counter serves the
    // part before the second line and the part after it.
    EXPECT_EQ(count_rows({r.rows.begin(), second}, RowKind::PTable), 1);
    EXPECT_EQ(count_rows({r.rows.begin(), second}, RowKind::Head), 4);
    EXPECT_EQ(count_rows({second, r.rows.end()}, RowKind::Head), 1);
    // Two pages are fetched, yet the content is announced once, with both forms in it: it is held
    // back until both answers are in.
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(row_texts(content[0], RowKind::DictForm), row_texts(r.rows, RowKind::DictForm));

    SearchStatus expected = found_status("косою", Served::Free, "коса");
    expected.more_forms = {"косий"};
    EXPECT_EQ(said(r.status), expected);
    // The typed form first, then both forms at once.
    const std::vector<std::string> asked = site.asked();
    // Only the first word is checked by position. The two forms are requested together, so either
    // may reach the site before the other.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "косою");
    EXPECT_EQ(site.most_at_once(), 2);
}

// What is typed is cleaned as a selection is, once, in the core that every face runs.
TEST_F(CoreSearch, TypedTextIsCleanedToItsFirstWord) {
    SearchServices s = services();
    struct SearchCase {
        const char* typed;
        const char* word;
        // True where further words were dropped. Such a search must carry the FirstWordOnly note,
        // while one that lost mere punctuation must not.
        bool first_only;
    };
    const SearchCase cases[] = {
        {"рука,", "рука", false},
        {"«рука»", "рука", false},
        {"\"рука\"", "рука", false},
        {"  (рука)! ", "рука", false},
        {"рука ліса", "рука", true},
        {"«рука», ліса.", "рука", true},
    };
    for (const SearchCase& c : cases) {
        const int before = site.request_count();
        SearchResult r = search(c.typed, {}, s);
        EXPECT_EQ(r.word, c.word) << c.typed;
        EXPECT_EQ(r.outcome, SearchOutcome::Found) << c.typed;
        EXPECT_EQ(r.url, site.url("/index.php?swrd=%D1%80%D1%83%D0%BA%D0%B0")) << c.typed;
        // Each search asks the site exactly once, although earlier cases have shown the same page:
        // the cache saves translations, not pages. It also shows that the dropped word "ліса" is
        // not looked up.
        EXPECT_EQ(site.request_count() - before, 1) << c.typed;
        SearchStatus expected = found_status(c.word, Served::Cache);
        if (c.first_only) expected.search_notes = {StatusNote::FirstWordOnly};
        r.status.served = Served::Cache;  // the first search translates, the others read the cache
        EXPECT_EQ(said(r.status), expected) << c.typed;
    }
}

TEST_F(CoreSearch, TheDictionaryIsReadOnlyWhenASearchNeedsIt) {
    SearchServices s = services();
    EXPECT_EQ(search("ліса", {}, s).outcome, SearchOutcome::Found);
    // The word's own page has articles, so the search ends without asking for word forms and the
    // dictionary files are not read.
    EXPECT_FALSE(s.forms->started());
    EXPECT_EQ(search("Пролітає", {}, s).dictionary_form, "пролітати");
    EXPECT_TRUE(s.forms->started());
}

TEST_F(CoreSearch, AStopEndsTheSearchWithNothingRecorded) {
    SearchServices s = make_services(settings_from(conf), {dir.file("cache.json"), dir.file("library.sqlite")});
    std::stop_source stop;
    stop.request_stop();
    // The call is qualified because a std::stop_token argument makes an unqualified call look in
    // namespace std as well, where std::search also has a form with five arguments.
    EXPECT_THROW(tarvel::search("ліса", {}, s, {}, stop.get_token()), Cancelled);
    EXPECT_EQ(site.request_count(), 0);

    // Stopped while the translations are on the way: the page came, but
    // nothing of it is recorded, cached or told.
    std::stop_source later;
    int told = 0;
    SearchProgress progress;
    // The stop is requested from within the content callback, when the page has been read and the
    // translations are still to come. The search must notice it before it calls filled or writes
    // anything.
    progress.content = [&](const std::vector<ViewRow>&) {
        ++told;
        later.request_stop();
    };
    progress.filled = [&](const std::vector<ViewRow>&, std::size_t, std::size_t) { ++told; };
    EXPECT_THROW(tarvel::search("ліса", {}, s, progress, later.get_token()), Cancelled);
    // One call is the content itself. A filled call after the stop would make it two.
    EXPECT_EQ(told, 1);
    // The first search was stopped before it sent anything, so the single request seen here
    // belongs to the second.
    EXPECT_EQ(site.request_count(), 1);
    EXPECT_TRUE(s.library->history(HistoryOrder::Recent).empty());
    EXPECT_FALSE(s.library->stored_page("ліса").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.file("cache.json")));
}

TEST_F(CoreSearch, TheSitesOwnWordThatItHasNoSuchEntry) {
    SearchServices s = services();
    SearchResult r = search("абракадабра", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::NotFound);
    // Absent means that the site itself says it has no such entry. NotFound, checked below, is
    // used where the answer doesn't say so.
    EXPECT_EQ(said(r.status), status_of(StatusKind::Absent, "абракадабра"));
    // With spellings to try, as any not-found status offers them.
    SearchResult typo = search("пролітатя", {}, s);
    EXPECT_EQ(said(typo.status), with_suggestions(status_of(StatusKind::Absent, "пролітатя"), {"пролітати"}));
    // A page without articles that says nothing of the kind is not found.
    EXPECT_EQ(said(search("порожньо", {}, s).status), not_found_status("порожньо"));
}

// Only a page that holds the site's article block and gives no article is
// of a shape not expected; a page without the block is just not found.
TEST_F(CoreSearch, AnArticleBlockWithoutAnArticleIsAnUnexpectedPage) {
    SearchServices s = services();
    struct SearchCase {
        const char* word;
        StatusKind kind;
    };
    const SearchCase cases[] = {
        {"кіска", StatusKind::UnexpectedPage},
        {"стаття", StatusKind::UnexpectedPage},
        {"порожньо", StatusKind::NotFound},
        {"немає", StatusKind::NotFound},
    };
    for (const SearchCase& c : cases) {
        SearchResult r = search(c.word, {}, s);
        // The outcome is NotFound in all four cases. Just the status kind tells an unexpected page
        // from a missing word, so code that needs the difference must read the status.
        EXPECT_EQ(r.outcome, SearchOutcome::NotFound) << c.word;
        EXPECT_EQ(said(r.status), status_of(c.kind, c.word)) << c.word;
    }
}

// The older not-found page is the same answer; its own suggestions come
// first, and a word the dictionary knows as spelled right gets no spellings
// that lead back to it.
TEST_F(CoreSearch, TheOlderNotFoundPageAndItsSuggestions) {
    SearchServices s = services();
    SearchResult known = search("пролізати", {}, s);
    EXPECT_EQ(known.outcome, SearchOutcome::NotFound);
    // These three words come from the site's page. The word itself is in the test's dictionary, so
    // spelled_right is set and no spelling of the dictionary's own is added.
    SearchStatus expected = with_suggestions(status_of(StatusKind::Absent, "пролізати"), {"ґуля", "гуляти", "ґудзик"});
    expected.spelled_right = true;
    EXPECT_EQ(said(known.status), expected);
    EXPECT_EQ(known.suggestions, expected.suggestions);

    SearchResult typo = search("пролізатя", {}, s);
    // The site's three suggestions take places 0 to 2, and the dictionary's first spelling follows
    // at 3, hence at least four.
    ASSERT_GE(typo.suggestions.size(), 4u);
    EXPECT_EQ(typo.suggestions[0], "ґуля");
    EXPECT_EQ(typo.suggestions[2], "ґудзик");
    EXPECT_EQ(typo.suggestions[3], "пролізати");
    EXPECT_EQ(typo.status.kind, StatusKind::Absent);
    EXPECT_FALSE(typo.status.spelled_right);
}

TEST_F(CoreSearch, TypoOffersSuggestionsWithoutFurtherRequests) {
    SearchServices s = services();
    SearchResult r = search("пролітаті", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::NotFound);
    EXPECT_EQ(r.suggestions, std::vector<std::string>{"пролітати"});
    EXPECT_EQ(said(r.status), with_suggestions(not_found_status("пролітаті"), {"пролітати"}));
    // The one request is for the typed word. The suggestion comes from the local dictionary and is
    // offered without asking the site whether it has such a page.
    EXPECT_EQ(site.request_count(), 1);
}

TEST_F(CoreSearch, WithoutTheDictionarySearchesAreAsBeforeAndSayItOnce) {
    TempDir nothing;
    // The folder exists but is empty, which stands for a machine where no dictionary is installed.
    conf["hunspell_dir"] = nothing.path.string();
    SearchServices s = services();
    SearchResult first = search("пролітає", {}, s);
    EXPECT_EQ(first.outcome, SearchOutcome::NotFound);
    // The same inflected word finds its dictionary form when the dictionary is there. Without it
    // the search ends as not found, and this first search carries the note that tells why.
    EXPECT_EQ(said(first.status), with_note(not_found_status("пролітає"), FORMS_UNAVAILABLE_NOTE));
    EXPECT_EQ(said(search("пролітаті", {}, s).status), not_found_status("пролітаті"));
    EXPECT_EQ(said(search("ліса", {}, s).status), found_status("ліса", Served::Free));
    // One request for each of the three searches: with no dictionary there are no forms to try
    // after the typed word.
    EXPECT_EQ(site.request_count(), 3);

    // Services without word forms say nothing of them.
    s.forms = nullptr;
    EXPECT_EQ(said(search("пролітає", {}, s).status), not_found_status("пролітає"));
}


using testing::ScratchHome;

TEST_F(CoreSearch, AFormWhosePageFailsIsLeftOutWhenAnotherIsFound) {
    ScratchHome home;  // the error log goes there
    kosyi_fails = true;
    SearchServices s = services();
    SearchResult r = search("косою", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    ASSERT_EQ(r.forms.size(), 1u);
    EXPECT_EQ(r.articles.size(), 4u);
    // The expected status has no more_forms and no warning: the failed page shows up in the error
    // log alone, and the reader sees an ordinary result for "коса".
    EXPECT_EQ(said(r.status), found_status("косою", Served::Free, "коса"));
    EXPECT_NE(home.dir.read("tarvel_ja_error.log").find("word=косою"), std::string::npos);
}

TEST_F(CoreSearch, UnreachableServiceIsAShortWarningWithTheDetailLogged) {
    ScratchHome scratch;
    conf["google_free_url"] = "http://127.0.0.1:1/translate_a/single";
    SearchResult r = search("ліса", {}, services());

    // The articles do not depend on the translations, so the search still counts as found.
    // Served::None says that no translation was delivered.
    SearchStatus unreachable = found_status("ліса", Served::None);
    unreachable.warning = "Google翻訳に接続できません";
    EXPECT_EQ(said(r.status), unreachable);
    std::string log = scratch.dir.read("tarvel_ja_error.log");
    EXPECT_NE(log.find("  word=ліса  Google翻訳に接続できません: "), std::string::npos) << log;
    // The address that could not be reached belongs in the log; the short warning compared above
    // leaves it out.
    EXPECT_NE(log.find("127.0.0.1:1"), std::string::npos) << log;
}

TEST_F(CoreSearch, UnreadableAnswerIsAnEngineFailureAndItsStartIsLogged) {
    ScratchHome home;
    captcha = true;
    SearchServices s = services();
    SearchResult r = search("ліса", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    EXPECT_EQ(r.status.kind, StatusKind::Found);
    EXPECT_EQ(r.status.served, Served::None);
    EXPECT_FALSE(r.status.warning.empty());
    std::string log = home.dir.read("tarvel_ja_error.log");
    EXPECT_NE(log.find("word=ліса\n"), std::string::npos) << log;
    // The log keeps the start of the answer, which is what lets a maintainer tell a robot check
    // from a change in the format of the translations.
    EXPECT_NE(log.find("応答の先頭: <html>Підтвердьте, що ви не робот</html>"), std::string::npos) << log;
}

TEST_F(CoreSearch, DeadlinesComeFromTheSettings) {
    struct SearchCase {
        // A null value means that the key is left out of the settings, which is a different case
        // from a key with an unusable value.
        Conf site, translate;
        double site_s, translate_s;
    };
    // A number and a numeric string are both accepted. A missing key, zero, a negative number, a
    // word or a boolean gives the default: 60 seconds for the site and 90 for the translations.
    const SearchCase cases[] = {
        {1.5, "2", 1.5, 2},
        {nullptr, nullptr, 60, 90},
        {0, "soon", 60, 90},
        {-3, true, 60, 90},
    };
    for (const SearchCase& c : cases) {
        // conf lives through the whole loop, so the keys of the row before must go first.
        // Otherwise the second row, which sets neither, would still see 1.5 and "2" and not get
        // the defaults.
        conf.erase("site_deadline_s");
        conf.erase("translate_deadline_s");
        if (!c.site.is_null()) conf["site_deadline_s"] = c.site;
        if (!c.translate.is_null()) conf["translate_deadline_s"] = c.translate;
        SearchServices s = services();
        EXPECT_EQ(s.client->limits().deadline_s, c.site_s) << c.site;
        EXPECT_EQ(s.translator->limits().deadline_s, c.translate_s) << c.translate;
    }
}

// The library beside the cache in the test's folder.
class LibrarySearch : public CoreSearch {
protected:
    // SetUp doesn't create the data folder, so opening the library has to do it. A second call
    // opens the same files again, which is how the tests below act out a restart of the program.
    SearchServices services_with_library() {
        return make_services(settings_from(conf), {dir.file("cache.json"), dir.file("data/library.sqlite")});
    }
    ScratchHome home;  // the error log goes there
};

TEST_F(LibrarySearch, EverySearchIsRecordedAndFoundPagesKept) {
    SearchServices s = services_with_library();
    ASSERT_NE(s.library, nullptr);
    EXPECT_EQ(s.library_note, "");
    // Taken before the first search, as the lower bound for the recorded time.
    const Clock::time_point before = Clock::now();
    search("ліса", {}, s);
    // Capitals and spaces don't make a new entry: this search raises the count of "ліса" to 2, and
    // the history has three words for four searches.
    search("  ЛІСА ", {}, s);
    SearchResult missing = search("немає", {}, s);
    search("порожньо", {}, s);
    EXPECT_EQ(said(missing.status), not_found_status("немає"));

    const std::vector<HistoryEntry> h = s.library->history(HistoryOrder::Count);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].word, "ліса");
    EXPECT_EQ(h[0].count, 2);
    EXPECT_TRUE(h[0].found);
    ASSERT_EQ(h[0].headwords.size(), 1u);
    EXPECT_GE(h[0].first, before);
    // The last two words both have a count of 1. "порожньо" was searched after "немає" and stands
    // before it.
    EXPECT_EQ(h[1].word, "порожньо");
    EXPECT_FALSE(h[1].found);
    EXPECT_EQ(h[2].word, "немає");

    std::optional<StoredPage> kept = s.library->stored_page("ліса");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->html, fixture_page("lisa.html"));
    EXPECT_EQ(kept->url, site.url("/index.php?swrd=%D0%BB%D1%96%D1%81%D0%B0"));
    // Only a page with articles is kept.
    EXPECT_FALSE(s.library->stored_page("порожньо"));
}

TEST_F(LibrarySearch, TypedFormIsRecordedWithTheHeadwordsShown) {
    SearchServices s = services_with_library();
    SearchResult r = search("пролітає", {}, s);
    ASSERT_EQ(r.dictionary_form, "пролітати");
    const std::vector<HistoryEntry> h = s.library->history(HistoryOrder::Recent);
    ASSERT_EQ(h.size(), 1u);
    // Counted under the dictionary form, the typed form beside it.
    EXPECT_EQ(h[0].word, "пролітати");
    EXPECT_EQ(h[0].forms, (std::vector<TypedForm>{{"пролітає", 1}}));
    EXPECT_TRUE(h[0].found);
    EXPECT_EQ(h[0].headwords.size(), r.articles.size());
    EXPECT_EQ(h[0].headwords.at(0), r.articles.at(0).head);
    // The page is kept as the dictionary form's own.
    EXPECT_TRUE(s.library->stored_page("пролітати"));
    EXPECT_FALSE(s.library->stored_page("пролітає"));

    // Offline, and with the site gone, the form's kept page is shown.
    const int asked = site.request_count();
    SearchOptions offline;
    offline.offline = true;
    SearchResult kept = search("пролітає", offline, s);
    EXPECT_EQ(site.request_count(), asked);
    site.stop();
    // Fresh services have no open connection to the stopped site, so this search meets the failure
    // itself and falls back to the kept page without being told to work offline.
    SearchResult unreachable = search("пролітає", {}, services_with_library());
    for (const SearchResult& shown : {kept, unreachable}) {
        EXPECT_EQ(shown.outcome, SearchOutcome::Found);
        EXPECT_EQ(shown.dictionary_form, "пролітати");
        EXPECT_EQ(shown.articles, r.articles);
        ASSERT_TRUE(shown.stored_page_received);
        EXPECT_EQ(said(shown.status), offline_status("пролітає", *shown.stored_page_received, "пролітати"));
    }
    // A kept page shown offline counts under the word as typed.
    const std::vector<HistoryEntry> after = s.library->history(HistoryOrder::Count);
    // Three searches make two entries: the online one counts 1 under "пролітати", and the two that
    // showed the kept page count 2 under "пролітає".
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].word, "пролітає");
    EXPECT_EQ(after[0].count, 2);
    EXPECT_EQ(after[1].word, "пролітати");
    EXPECT_EQ(after[1].count, 1);
}

TEST_F(LibrarySearch, AFormOfTwoWordsCountsUnderTheFirstAndKeepsBothPages) {
    SearchServices s = services_with_library();
    SearchResult r = search("косою", {}, s);
    ASSERT_EQ(r.forms.size(), 2u);
    const std::vector<HistoryEntry> h = s.library->history(HistoryOrder::Recent);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].word, "коса");
    EXPECT_EQ(h[0].forms, (std::vector<TypedForm>{{"косою", 1}}));
    // Four articles from the page of "коса" and one from "косий", all recorded under the first
    // form's entry.
    EXPECT_EQ(h[0].headwords.size(), 5u);
    std::optional<StoredPage> kosa = s.library->stored_page("коса");
    std::optional<StoredPage> kosyi = s.library->stored_page("косий");
    ASSERT_TRUE(kosa && kosyi);
    EXPECT_EQ(kosa->html, fixture_page("kosa.html"));
    EXPECT_EQ(kosyi->html, fixture_page("kosyi.html"));
    EXPECT_EQ(kosyi->url, r.forms[1].url);
}

TEST_F(LibrarySearch, TheHistoryCountsWordsNotSpellings) {
    SearchServices s = services_with_library();
    search("пролітає", {}, s);
    // Typed in capitals and with a stress mark. Both are dropped before recording, so it is listed
    // below as the plain form "пролітати".
    search("ПРОЛІТА́ТИ", {}, s);
    search("пролітає", {}, s);
    search("немає", {}, s);
    const std::vector<HistoryEntry> h = s.library->history(HistoryOrder::Count);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].word, "пролітати");
    EXPECT_EQ(h[0].count, 3);
    // The counts of the typed forms, 2 and 1, add up to the 3 of the word they belong to.
    EXPECT_EQ(h[0].forms, (std::vector<TypedForm>{{"пролітає", 2}, {"пролітати", 1}}));
    EXPECT_EQ(h[1].word, "немає");
    EXPECT_FALSE(h[1].found);
    EXPECT_EQ(h[1].forms, (std::vector<TypedForm>{{"немає", 1}}));
    // A star put on the form before is found with the word.
    s.library->star("пролітає");
    EXPECT_TRUE(s.library->starred("пролітати"));
}

TEST_F(LibrarySearch, TheIndexTakesTranslationsAsTheyArrive) {
    auto examples = [](const std::vector<IndexText>& texts, bool translated) {
        std::size_t n = 0;
        // The comparison selects which half is counted: with translated set it takes the examples
        // that have a Japanese text, otherwise those whose text is still empty.
        for (const IndexText& t : texts) n += t.kind == TextKind::Ex && t.ja.empty() != translated;
        return n;
    };
    for (bool stopped : {false, true}) {
        // A library and a cache of its own each time.
        std::filesystem::remove_all(dir.file("data"));
        std::filesystem::remove(dir.file("cache.json"));
        SearchServices s = services_with_library();
        SearchOptions no_examples;
        no_examples.view.translate_examples = false;
        // This search stores the page and indexes its examples without translating them, which
        // gives the total that later counts are measured against.
        search("пролітати", no_examples, s);
        const std::vector<IndexText> kept = s.library->indexed_texts("пролітати");
        const std::size_t all = examples(kept, false);
        ASSERT_GT(all, 20u) << "more examples than one batch holds";
        ASSERT_EQ(examples(kept, true), 0u);
        ASSERT_FALSE(s.library->find("訳:Летіти").empty()) << "senses translated at once";

        // The examples' batches reach the index before the search ends.
        std::vector<std::size_t> seen;
        std::stop_source stop;
        SearchProgress progress;
        progress.filled = [&](const std::vector<ViewRow>&, std::size_t, std::size_t) {
            // The index is read from inside the callback, so a translation counted here was
            // already written when the batch was announced, and not just at the end of the search.
            seen.push_back(examples(s.library->indexed_texts("пролітати"), true));
            if (stopped) stop.request_stop();
        };
        if (stopped) {
            EXPECT_THROW(tarvel::search("пролітати", {}, s, progress, stop.get_token()), Cancelled);
            ASSERT_EQ(seen.size(), 1u);
            // Nothing more after the stop.
            EXPECT_EQ(examples(s.library->indexed_texts("пролітати"), true), seen[0]);
            // Batches stored before the stop remain, but the index is left incomplete, since the
            // remaining batches were not taken in.
            EXPECT_LT(seen[0], all);
        } else {
            search("пролітати", {}, s, progress);
            ASSERT_GE(seen.size(), 2u);
            EXPECT_GT(seen.front(), 0u);
            // After the first batch some translations are there and some are not. An index written
            // in one go at the end would fail one of these two checks.
            EXPECT_LT(seen.front(), all);
            EXPECT_EQ(examples(s.library->indexed_texts("пролітати"), true), all);
            EXPECT_EQ(s.library->find("訳:Високо в небі пролітали").size(), 1u);
        }
    }
}

TEST_F(LibrarySearch, UnreachableSiteShowsTheKeptPageFromTheCache) {
    SearchServices s = services_with_library();
    SearchResult online = search("ліса", {}, s);
    int sent = free_requests;

    site.stop();
    // New services read the cache and the library from disk, so what follows doesn't lean on
    // anything held in memory by the first ones.
    SearchServices later = services_with_library();  // as the next start would
    SearchResult offline = search("ліса", {}, later);
    EXPECT_EQ(offline.outcome, SearchOutcome::Found);
    EXPECT_EQ(offline.rows, online.rows);
    EXPECT_EQ(offline.articles, online.articles);
    EXPECT_EQ(offline.served, Served::Cache);
    ASSERT_TRUE(offline.stored_page_received);
    EXPECT_EQ(said(offline.status), offline_status("ліса", *offline.stored_page_received));
    EXPECT_EQ(*offline.html, fixture_page("lisa.html"));
    EXPECT_EQ(free_requests, sent);
    // The search that showed the kept page is counted too, so the online search and this one make
    // 2.
    EXPECT_EQ(later.library->history(HistoryOrder::Recent).at(0).count, 2);

    // A word never kept fails as before.
    EXPECT_THROW(search("немає", {}, later), TransportError);
}

TEST_F(LibrarySearch, StatusErrorsAreNotOfflineAndTextsMissingStayUntranslated) {
    SearchServices s = services_with_library();
    SearchOptions no_examples;
    no_examples.view.translate_examples = false;
    search("ліса", no_examples, s);
    // A page is stored by hand for the word that the site answers with status 500. The search must
    // fail all the same: a kept page stands in for a site that can't be reached, not for one that
    // answers with an error.
    s.library->store_page({"збій", site.url("/"), fixture_page("lisa.html"), Clock::now()});
    EXPECT_THROW(search("збій", {}, s), HttpStatusError);

    // Examples were never translated: offline they stay as they are, and
    // nothing is sent for them.
    site.stop();
    int sent = free_requests;
    SearchResult offline = search("ліса", {}, services_with_library());  // no warm connection left
    EXPECT_EQ(free_requests, sent);
    EXPECT_EQ(offline.warning, NOT_IN_CACHE_WARNING);
    EXPECT_EQ(offline.status.kind, StatusKind::Offline);
    EXPECT_EQ(offline.status.warning, NOT_IN_CACHE_WARNING);
    // The rows for the translations are still laid out although the examples have none, so an ExJa
    // row is no proof that its text was translated.
    EXPECT_GT(count_rows(offline.rows, RowKind::ExJa), 0);
}

TEST_F(LibrarySearch, OfflineSearchesSendNothing) {
    SearchServices s = services_with_library();
    SearchOptions offline;
    offline.offline = true;
    SearchResult none = search("ліса", offline, s);
    EXPECT_EQ(none.outcome, SearchOutcome::NotFound);
    EXPECT_EQ(said(none.status), status_of(StatusKind::NoStoredPage, "ліса"));
    EXPECT_EQ(site.request_count(), 0);
    // An offline search that found no kept page leaves no trace in the history.
    EXPECT_TRUE(s.library->history(HistoryOrder::Recent).empty());

    SearchResult online = search("ліса", {}, s);
    const int site_seen = site.request_count(), free_seen = free_requests;
    SearchResult again = search("ліса", offline, s);
    EXPECT_EQ(again.rows, online.rows);
    EXPECT_EQ(said(again.status), offline_status("ліса", *again.stored_page_received));
    EXPECT_EQ(site.request_count(), site_seen);
    EXPECT_EQ(free_requests, free_seen);

    // Without a library there is nothing to show.
    SearchResult bare = search("ліса", offline, services());
    EXPECT_EQ(said(bare.status), status_of(StatusKind::NoStoredPage, "ліса"));
    EXPECT_EQ(site.request_count(), site_seen);
}

// Forks with no server thread running yet: the child must not inherit a lock
// that a thread of the parent held at that moment.
class KilledSearch : public LibrarySearch {
protected:
    void SetUp() override {
        // Must be set before the base SetUp runs, because that is where the flag decides whether
        // the servers start.
        fork_first = true;
        LibrarySearch::SetUp();
    }
};

TEST_F(KilledSearch, ProcessKilledRightAfterASearchKeepsItAndItsPage) {
    // The first function runs in the child and the second in the parent, which starts both
    // servers. The local name said hides the helper said() for the rest of this test.
    std::optional<char> said = testing::run_then_kill(
        [&](const auto& report) {
            // The child searches the parent's loopback site, says so, and
            // is killed with its library still open.
            SearchServices s = services_with_library();
            SearchResult r = search("ліса", {}, s);
            // The child reports 1 for a found word and 2 for another outcome, so a failed search
            // can be told from a child that reported nothing, which leaves the optional empty.
            report(r.outcome == SearchOutcome::Found ? 1 : 2);
        },
        [&] {
            site.listen();
            free.listen();
        });
    ASSERT_EQ(said, std::optional<char>(1));

    site.stop();
    SearchServices after = services_with_library();
    // The history is read before the next search, which would raise the count. One entry here
    // means that the child's record had reached the file before the kill.
    const std::vector<HistoryEntry> h = after.library->history(HistoryOrder::Recent);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].word, "ліса");
    EXPECT_TRUE(h[0].found);
    SearchResult offline = search("ліса", {}, after);
    EXPECT_EQ(offline.outcome, SearchOutcome::Found);
    EXPECT_TRUE(offline.stored_page_received);
}

TEST_F(LibrarySearch, AFailedRecordKeepsTheResultAndSaysSo) {
    SearchServices s = services_with_library();
    // Another hand breaks the file under the open connection.
    sqlite3* db = nullptr;
    // A second connection to the same file removes the table while the services keep theirs open,
    // so the library was opened without trouble and the failure comes at the moment of recording.
    ASSERT_EQ(sqlite3_open(s.library->path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE searches", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    SearchResult r = search("ліса", {}, s);
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    EXPECT_FALSE(r.rows.empty());
    // Failing to record costs the reader nothing but the history entry: rows, translations and
    // outcome are as usual, and the note is the one difference in the status.
    EXPECT_EQ(said(r.status), with_note(found_status("ліса", Served::Free), LIBRARY_WRITE_FAILED_NOTE));
    EXPECT_NE(home.dir.read("tarvel_ja_error.log").find("LibraryError"), std::string::npos);
}

TEST_F(LibrarySearch, UnopenableOrNewerLibrariesAreSaidInTheStatus) {
    // A plain file takes the name of the folder, so the folder can't be created and the library
    // can't be opened.
    dir.write("data", "a file where the folder should be");
    SearchServices broken = services_with_library();
    // The services are still usable with a null library, so code that reads the library must check
    // the pointer first.
    EXPECT_EQ(broken.library, nullptr);
    SearchResult r = search("ліса", {}, broken);
    EXPECT_EQ(r.outcome, SearchOutcome::Found);
    EXPECT_EQ(said(r.status), with_note(found_status("ліса", Served::Free), LIBRARY_OPEN_FAILED_NOTE));
    EXPECT_NE(home.dir.read("tarvel_ja_error.log").find("library not opened"), std::string::npos);

    std::filesystem::remove(dir.file("data"));
    {
        // The inner block closes this library before its version is changed below through a
        // separate connection.
        SearchServices s = services_with_library();
        search("ліса", {}, s);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("data/library.sqlite").c_str(), &db), SQLITE_OK);
    // Marks the file as written by a later version of the program. Such a library is opened for
    // reading and must not be changed.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    SearchServices newer = services_with_library();
    ASSERT_NE(newer.library, nullptr);
    EXPECT_TRUE(newer.library->read_only());
    SearchResult seen = search("ліса", {}, newer);
    EXPECT_EQ(said(seen.status), with_note(found_status("ліса", Served::Cache), LIBRARY_READ_ONLY_NOTE));
    // The count of 1 comes from the search in the block above. The search just made is not
    // recorded, because the library is read-only.
    EXPECT_EQ(newer.library->history(HistoryOrder::Recent).at(0).count, 1);
    // Said once: every later search is the same.
    EXPECT_EQ(said(search("ліса", {}, newer).status), found_status("ліса", Served::Cache));
}

TEST(Paths, TheCacheFileIsInTheHomeDirectory) {
    EXPECT_EQ(translation_cache_path(), home_path(".tarvel_ja_cache.json"));
    // Services built with default paths use the library's default place; the tests above pass
    // paths of their own to stay out of it.
    EXPECT_EQ(ServicePaths{}.library, Library::default_path());
}

TEST(PageStoreSetting, MegabytesFromTheSettings) {
    // The setting is given in megabytes and kept in bytes: 5 becomes 5 << 20, which is 5,242,880,
    // and the default of 200 becomes 209,715,200.
    auto page_store_bytes = [](Conf conf) { return settings_from(std::move(conf)).page_store_bytes; };
    EXPECT_EQ(page_store_bytes(Conf::object()), std::int64_t{200} << 20);
    EXPECT_EQ(page_store_bytes(Conf{{"page_store_mb", 5}}), std::int64_t{5} << 20);
    // Zero is accepted here, also as a string, unlike the deadlines, where it gives the default. A
    // negative number or a word falls back to 200 megabytes.
    EXPECT_EQ(page_store_bytes(Conf{{"page_store_mb", "0"}}), 0);
    EXPECT_EQ(page_store_bytes(Conf{{"page_store_mb", -1}}), std::int64_t{200} << 20);
    EXPECT_EQ(page_store_bytes(Conf{{"page_store_mb", "lots"}}), std::int64_t{200} << 20);
}

TEST(ReportFailure, LogsAndMasksTheSearchKeys) {
    ScratchHome scratch;
    const TempDir& home = scratch.dir;
    SearchOptions options;
    // The key is passed in the options of the search, and the error text below repeats it, as a
    // failed request does when its address holds the key.
    options.translation.google_key = "SECRET-G";
    SearchStatus status = report_failure(" рука ", Error("refused http://x/?key=SECRET-G"), options);

    // The status names the kind of error and the trimmed word but not the message, so the address
    // with the key doesn't reach the screen.
    EXPECT_EQ(status, failed_status("рука", Failure{FailureKind::Other, 0, "Error"}));
    std::string log = home.read("tarvel_ja_error.log");
    EXPECT_NE(log.find("Error: refused http://x/?key=********\n"), std::string::npos) << log;
    EXPECT_NE(log.find("word=рука\n"), std::string::npos) << log;
    // Looks through the whole log and not just the message line, because the key must not turn up
    // in another part of the entry either.
    EXPECT_EQ(log.find("SECRET-G"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvel
