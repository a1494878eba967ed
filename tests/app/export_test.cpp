// Words out to flashcards: the notes of a search, the file Anki imports,
// CSV, resuming, the pace of page requests and cancelling, against a
// loopback dictionary site and a loopback free translation endpoint.
#include "app/export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/library.h"
#include "common/fake_free_endpoint.h"
#include "common/files.h"
#include "common/servers.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;
using Steady = std::chrono::steady_clock;

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The lines of an Anki file after its headers, each split at tabs.
std::vector<std::vector<std::string>> anki_notes(const std::string& content) {
    std::vector<std::vector<std::string>> notes;
    for (const std::string& line : split(content, '\n')) {
        if (line.empty() || line.starts_with("#")) continue;
        notes.push_back(split(line, '\t'));
    }
    return notes;
}

// An RFC 4180 reader: records of fields, quotes doubled inside quoted fields.
std::vector<std::vector<std::string>> csv_records(const std::string& s) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        site.server.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            int now = ++in_flight;
            int seen = max_in_flight.load();
            while (now > seen && !max_in_flight.compare_exchange_weak(seen, now)) {
            }
            std::string word = req.get_param_value("swrd");
            {
                std::lock_guard lock(mutex);
                requests.push_back({word, Steady::now()});
            }
            if (word == "ліса") {
                res.set_content(fixture_page("lisa.html"), "text/html; charset=utf-8");
            } else if (word == "долоня") {
                res.set_content(fixture_page("dolonia.html"), "text/html; charset=utf-8");
            } else if (word == "гідний") {
                res.set_content(fixture_page("gidnyi.html"), "text/html; charset=utf-8");
            } else {
                res.status = 404;
            }
            --in_flight;
        });
        free.server.Get("/translate_a/single", testing::fake_free_endpoint(free_requests, free_status));
        site.start();
        free.start();
        conf = {{"base_url", site.url("/index.php?swrd=")},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"}};
        options.interval = std::chrono::milliseconds(0);
    }

    SearchServices services() { return make_services(settings_from(conf), {dir.file("cache.json"), ""}); }

    std::vector<std::string> requested_words() {
        std::lock_guard lock(mutex);
        std::vector<std::string> words;
        for (const auto& r : requests) words.push_back(r.first);
        return words;
    }

    test::Running<> site;
    test::Running<> free;
    std::mutex mutex;
    std::vector<std::pair<std::string, Steady::time_point>> requests;
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    Conf conf;
    TempDir dir;
    ExportOptions options;
};

TEST_F(Export, TwoWordsMakeAFileAnkiImportsAsItIs) {
    const std::string out = dir.file("cards.txt");
    ExportReport report = export_words({"ліса", "гідний"}, out, options, services());
    EXPECT_EQ(report.words, 2u);
    EXPECT_EQ(report.notes, 2u);
    EXPECT_TRUE(report.not_found.empty());

    const std::string content = dir.read("cards.txt");
    EXPECT_TRUE(content.starts_with("#separator:tab\n#html:true\n#notetype:Basic\n#deck:tarvel-ja\n#tags column:3\n"))
        << content;
    auto notes = anki_notes(content);
    ASSERT_EQ(notes.size(), 2u) << content;
    for (const auto& fields : notes) ASSERT_EQ(fields.size(), 3u) << content;

    // The front is the headword as the page stresses it.
    EXPECT_EQ(notes[0][0], "ЛІ́СА");
    EXPECT_EQ(notes[1][0], "ГІ́ДНИЙ");
    // The back: the grammar (its label in Japanese), the translated senses
    // with the page's numbers, each with one example and its translation.
    const std::string& lisa = notes[0][1];
    EXPECT_TRUE(lisa.starts_with("<div class=\"gram\">, и, 女性</div><div class=\"sense\">訳:")) << lisa;
    const std::string& gidnyi = notes[1][1];
    EXPECT_TRUE(gidnyi.starts_with("<div class=\"gram\">, а, е.</div><div class=\"sense\"><b>1.</b> 訳:")) << gidnyi;
    EXPECT_NE(gidnyi.find("<div class=\"sense\"><b>2.</b> "), std::string::npos) << gidnyi;
    EXPECT_NE(gidnyi.find("<div class=\"sense\"><b>3.</b> "), std::string::npos) << gidnyi;
    for (const std::string& back : {lisa, gidnyi}) {
        EXPECT_NE(back.find("<div class=\"ex\"><i>"), std::string::npos) << back;
        EXPECT_NE(back.find("</i><br>訳:"), std::string::npos) << back;
        EXPECT_TRUE(back.ends_with("</div>" + std::string(back == lisa ? "<!-- tarvel-ja:ліса -->"
                                                                        : "<!-- tarvel-ja:гідний -->")))
            << back;
    }
    EXPECT_EQ(notes[0][2], "tarvel-ja 名詞");
    EXPECT_EQ(notes[1][2], "tarvel-ja 形容詞");
    EXPECT_EQ(exported_words(content), (std::vector<std::string>{"ліса", "гідний"}));
    EXPECT_EQ(max_in_flight.load(), 1);
}

// A result made by hand, with everything a field must not carry raw.
SearchResult awkward_result() {
    SearchResult r;
    r.outcome = SearchOutcome::Found;
    r.articles.push_back(Article{"А<&Б", ", у, ч.", {{GramKind::Gram, ", у, "}, {GramKind::Label, "ч."}}, {}, {}});
    r.rows = {
        {RowKind::Head, {{SpanKind::Head, "А<&Б"}, {SpanKind::Gram, ", у, "}, {SpanKind::Label, "男性"}}, {}},
        {RowKind::Def, {{SpanKind::Num, "1. "}, {SpanKind::Label, "口語"}, {SpanKind::Ja, "a<b & c\td,\"e\"\nf"}}, {}},
        {RowKind::Ex, {{SpanKind::Uk, "Приклад <один>"}, {SpanKind::Cite, " (Автор)"}}, {}},
        {RowKind::ExJa, {{SpanKind::Ja, "例\r\n一"}}, {}},
        {RowKind::Ex, {{SpanKind::Uk, "Другий приклад"}}, {}},
        {RowKind::ExJa, {{SpanKind::Ja, "例二"}}, {}},
        {RowKind::Def, {{SpanKind::Num, "2. "}, {SpanKind::Untranslated, "без перекладу"}}, {}},
        {RowKind::Gap, {}, {}},
    };
    return r;
}

TEST(ExportNotes, FieldsEscapeMarkupTabsAndLineBreaks) {
    std::vector<ExportNote> notes = notes_of(awkward_result(), "а-б");
    ASSERT_EQ(notes.size(), 1u);
    const ExportNote& n = notes[0];
    EXPECT_EQ(n.front, "А<&Б");
    EXPECT_EQ(n.tags, (std::vector<std::string>{"tarvel-ja", "名詞"}));
    EXPECT_EQ(n.back,
              "<div class=\"gram\">, у, 男性</div>"
              "<div class=\"sense\"><b>1.</b> <i>口語</i> a&lt;b &amp; c&#9;d,&quot;e&quot;<br>f"
              "<div class=\"ex\"><i>Приклад &lt;один&gt;</i><br>例<br>一</div></div>"
              "<div class=\"sense\"><b>2.</b> без перекладу</div>"
              "<!-- tarvel-ja:а-б -->");

    const std::string line = export_line(n, ExportFormat::Anki);
    EXPECT_EQ(line, "А&lt;&amp;Б\t" + n.back + "\ttarvel-ja 名詞\n");
    auto fields = anki_notes(line);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].size(), 3u);
}

TEST(ExportNotes, CsvQuotesFieldsAsRfc4180) {
    std::vector<ExportNote> notes = notes_of(awkward_result(), "а-б");
    ASSERT_EQ(notes.size(), 1u);
    const std::string file = export_header(ExportFormat::Csv) + export_line(notes[0], ExportFormat::Csv);
    auto records = csv_records(file);
    ASSERT_EQ(records.size(), 2u) << file;
    EXPECT_EQ(records[0], (std::vector<std::string>{"Front", "Back", "Tags"}));
    EXPECT_EQ(records[1], (std::vector<std::string>{"А&lt;&amp;Б", notes[0].back, "tarvel-ja 名詞"}));
    // The back holds quotes and commas: quoted, its quotes doubled.
    EXPECT_NE(file.find(",\"<div class=\"\"gram\"\">"), std::string::npos) << file;
}

TEST(ExportNotes, WordMarksSurviveAwkwardWords) {
    const std::vector<std::string> words{"будь-що", "a--b-", "x&y", "\"q\""};
    std::string content = export_header(ExportFormat::Anki);
    for (const std::string& w : words) {
        SearchResult r = awkward_result();
        for (const ExportNote& n : notes_of(r, w)) content += export_line(n, ExportFormat::Anki);
        // No "--" inside the comment, which would end it early in HTML.
        std::string back = notes_of(r, w)[0].back;
        std::string mark = back.substr(back.find("<!--") + 4);
        EXPECT_EQ(mark.find("--"), mark.size() - 3) << mark;
    }
    EXPECT_EQ(exported_words(content), words);
}

TEST(ExportNotes, WordListTrimsAndDropsBlanksAndRepeats) {
    EXPECT_EQ(word_list("  ліса \n\nдолоня\r\nліса\n   \nкіт"),
              (std::vector<std::string>{"ліса", "долоня", "кіт"}));
    EXPECT_TRUE(word_list("").empty());
}

TEST(ExportNotes, IntervalComesFromTheSettings) {
    const std::vector<std::pair<Conf, std::int64_t>> cases{
        {Conf::object(), 1000},
        {{{"export_interval_s", 2.5}}, 2500},
        {{{"export_interval_s", 0}}, 0},
        {{{"export_interval_s", -1}}, 1000},
        {{{"export_interval_s", "fast"}}, 1000},
    };
    for (const auto& [conf, ms] : cases) EXPECT_EQ(settings_from(conf).export_interval.count(), ms) << conf.dump();
}

TEST_F(Export, ResumesWhereItStopped) {
    const std::string out = dir.file("cards.txt");
    SearchServices s = services();
    export_words({"ліса"}, out, options, s);
    // A run killed in the middle of writing leaves half a line.
    testing::write_file(out, dir.read("cards.txt") + "ДОЛО́НЯ\t<div");

    ExportReport report = export_words({"ліса", "нема", "долоня"}, out, options, s);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.words, 1u);
    EXPECT_EQ(report.not_found, std::vector<std::string>{"нема"});
    EXPECT_EQ(requested_words(), (std::vector<std::string>{"ліса", "нема", "долоня"}));
    const std::string content = dir.read("cards.txt");
    auto notes = anki_notes(content);
    ASSERT_EQ(notes.size(), 2u) << content;
    EXPECT_EQ(notes[0][0], "ЛІ́СА");
    EXPECT_EQ(notes[1][0], "ДОЛО́НЯ");
    EXPECT_EQ(dir.read("cards.txt.notfound.txt"), "нема\n");

    // Everything done: nothing is asked again.
    report = export_words({"ліса", "долоня"}, out, options, s);
    EXPECT_EQ(report.skipped, 2u);
    EXPECT_EQ(requested_words().size(), 3u);
    EXPECT_EQ(dir.read("cards.txt"), content);
}

TEST_F(Export, RefusesAFileOfAnotherFormat) {
    const std::string out = dir.file("cards.csv");
    export_words({"ліса"}, out, options, services());
    options.format = ExportFormat::Csv;
    const std::string before = dir.read("cards.csv");
    EXPECT_THROW(export_words({"долоня"}, out, options, services()), ExportError);
    EXPECT_EQ(dir.read("cards.csv"), before);
}

TEST_F(Export, PageRequestsKeepTheInterval) {
    options.interval = std::chrono::milliseconds(300);
    std::vector<Steady::time_point> told;
    export_words({"ліса", "нема", "долоня"}, dir.file("cards.txt"), options, services(),
                 [&](const ExportProgress& p) {
                     if (!p.word.empty()) told.push_back(Steady::now());
                 });
    std::lock_guard lock(mutex);
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(told.size(), 3u);
    // Each request reaches the site at least the interval after the
    // previous word began: told just before its request was made.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].second - told[i - 1], options.interval) << i;
    }
    EXPECT_EQ(max_in_flight.load(), 1);
}

TEST_F(Export, ProgressCountsWordsAndEndsWithoutAWord) {
    const std::string out = dir.file("cards.txt");
    SearchServices s = services();
    export_words({"ліса"}, out, options, s);
    std::vector<ExportProgress> seen;
    export_words({"ліса", "долоня", "нема"}, out, options, s, [&](const ExportProgress& p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].done, 1u);
    EXPECT_EQ(seen[0].word, "долоня");
    EXPECT_EQ(seen[1].done, 2u);
    EXPECT_EQ(seen[1].word, "нема");
    EXPECT_TRUE(seen[1].remaining.has_value());
    EXPECT_EQ(seen[2].done, 3u);
    EXPECT_EQ(seen[2].total, 3u);
    EXPECT_EQ(seen[2].word, "");
}

TEST_F(Export, CancelStopsBeforeTheNextWord) {
    // An interval far longer than any test: only a cancel ends the wait.
    options.interval = std::chrono::hours(1);
    const std::string out = dir.file("cards.txt");
    SearchServices s = services();

    // Cancelled while the first word is searched: the second is never asked.
    std::stop_source cancel;
    ExportReport report = export_words({"ліса", "долоня"}, out, options, s, [&](const ExportProgress& p) {
        if (p.word == "ліса") cancel.request_stop();
    }, cancel.get_token());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.words, 1u);
    EXPECT_EQ(requested_words(), std::vector<std::string>{"ліса"});

    // Cancelled from another thread during the wait between two requests.
    std::stop_source cancel_later;
    std::thread canceller;
    report = export_words({"долоня", "нема"}, out, options, s, [&](const ExportProgress& p) {
        if (p.word == "долоня") {
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                cancel_later.request_stop();
            });
        }
    }, cancel_later.get_token());
    canceller.join();
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(requested_words(), (std::vector<std::string>{"ліса", "долоня"}));
    EXPECT_EQ(exported_words(dir.read("cards.txt")), (std::vector<std::string>{"ліса", "долоня"}));
}

TEST_F(Export, LeavesTheHistoryCountsAsTheyWereAndKeepsThePages) {
    const std::string db = dir.file("library.db");
    {
        Library library(db);
        library.record_search({"ліса", Clock::time_point(std::chrono::minutes(29'000'000)), true, {}});
    }
    SearchServices s = make_services(settings_from(conf), {dir.file("cache.json"), db});
    ASSERT_TRUE(s.library);
    ExportReport report = export_words({"ліса", "гідний", "нема"}, dir.file("cards.txt"), options, s);
    EXPECT_EQ(report.words, 2u);

    std::vector<HistoryEntry> history = s.library->history(HistoryOrder::Recent);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].word, "ліса");
    EXPECT_EQ(history[0].count, 1);
    // Pages that gave articles are kept for reading offline all the same.
    for (const char* word : {"ліса", "гідний"}) {
        std::optional<StoredPage> page = s.library->stored_page(word);
        ASSERT_TRUE(page.has_value()) << word;
        EXPECT_FALSE(page->html.empty()) << word;
    }
    EXPECT_FALSE(s.library->stored_page("нема").has_value());
}

}  // namespace
}  // namespace tarvel
