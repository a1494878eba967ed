// Words out to flashcards: the notes of a search, the file Anki imports,
// CSV, resuming, the pace of page requests and cancelling, against a
// loopback dictionary site and a loopback free translation endpoint.
#include "app/export.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/library.h"
#include "common/fake_free_endpoint.h"
#include "common/fake_site.h"
#include "common/files.h"
#include "common/servers.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;
using Steady = std::chrono::steady_clock;

// Keeps empty parts, so n separators give n + 1 parts: "a\t\tb" gives "a", "" and "b", and an
// empty string gives one empty part. The column counts below depend on this, as empty note fields
// still take a column.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        // For the last part `at` is npos, and the count then runs far past the end; substr stops
        // at the end of the string, which gives the remainder.
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// The lines of an Anki file after its headers, each split at tabs.
std::vector<std::vector<std::string>> anki_notes(const std::string& content) {
    std::vector<std::vector<std::string>> notes;
    for (const std::string& line : split(content, '\n')) {
        // Splitting after the final line break leaves an empty last part, which is skipped here
        // together with the "#" header lines.
        if (line.empty() || line.starts_with("#")) continue;
        notes.push_back(split(line, '\t'));
    }
    return notes;
}

// An RFC 4180 reader: records of fields, quotes doubled inside quoted fields.
std::vector<std::vector<std::string>> csv_records(const std::string& s) {
    // A record is stored when its CRLF is met. Text after the last CRLF is not returned, so a line
    // written without its ending shows up as a missing record.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            // The doubled quote is tested before the closing one; the other way round, "a""b"
            // would end at its second quote instead of giving a"b.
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
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is built in it.
            field.clear();
        } else if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            // Reached for CRLF outside quotes. The extra step of `i` below passes the \n, which
            // would otherwise begin the next field.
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

// Every test gets its own loopback servers, settings and temporary directory, so requests and
// files from one test cannot reach another. Within a test they add up over all its exports.
class Export : public ::testing::Test {
protected:
    void SetUp() override {
        // These four words have pages. The tests use "нема", which has none, as the word that is
        // not found.
        site.page("ліса", "lisa.html").page("долоня", "dolonia.html").page("гідний", "gidnyi.html");
        site.page("коса", "kosa.html");
        free.server.Get("/translate_a/single", testing::fake_free_endpoint(free_requests, free_status));
        site.start();
        free.start();
        // The addresses are read after both servers have started. All of them are on the loopback
        // interface, so the tests need no outside network.
        conf = {{"base_url", site.base_url()},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"}};
        // No wait between page requests; the tests of pace and cancelling set an interval of their
        // own.
        options.interval = std::chrono::milliseconds(0);
    }

    // Each call builds a new set of services over the same cache file path. Tests that run several
    // exports through one set keep it in a variable.
    SearchServices services() { return make_services(settings_from(conf), {dir.file("cache.json"), ""}); }

    // The words in the order the site recorded them, counted from the start of the test. A check
    // after a second export therefore sees the first export's requests too.
    std::vector<std::string> requested_words() {
        std::vector<std::string> words;
        for (const testing::FakeSite::Request& r : site.requests()) words.push_back(r.word);
        return words;
    }

    testing::FakeSite site;
    test::Running<> free;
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
    // The header names eleven columns: ten note fields and then the tags, which is why the tags
    // column is given as 11.
    EXPECT_TRUE(content.starts_with("#separator:tab\n#html:true\n#columns:単語\t見出し\t文法\t意味\t例文\t原文\t語形\t出典\t文脈\t発音\t"
                                    "tags\n#notetype:tarvel-ja\n#deck:tarvel-ja\n#tags column:11\n"))
        << content;
    auto notes = anki_notes(content);
    ASSERT_EQ(notes.size(), 2u) << content;
    // An ASSERT, because the checks below index up to column 10 and would read past the end of a
    // shorter row.
    for (const auto& fields : notes) ASSERT_EQ(fields.size(), 11u) << content;

    // The word Anki checks duplicates on, and the headword as the page stresses it.
    EXPECT_EQ(notes[0][0], "ліса");
    // The headword keeps the combining stress accent, while the first column is lower case and
    // unstressed, so both spellings are checked apart.
    EXPECT_EQ(notes[0][1], "ЛІ́СА");
    EXPECT_EQ(notes[1][0], "гідний");
    EXPECT_EQ(notes[1][1], "ГІ́ДНИЙ");
    // The grammar (its label in Japanese), the translated senses with the
    // page's numbers, each sense's first example with its translation.
    EXPECT_EQ(notes[0][2], "и, <i>女性</i>");
    EXPECT_EQ(notes[1][2], "а, е.");
    EXPECT_TRUE(notes[0][3].starts_with("<div class=\"sense\">訳:")) << notes[0][3];
    const std::string& gidnyi = notes[1][3];
    EXPECT_TRUE(gidnyi.starts_with("<div class=\"sense\"><b>1.</b> 訳:")) << gidnyi;
    EXPECT_NE(gidnyi.find("<div class=\"sense\"><b>2.</b> "), std::string::npos) << gidnyi;
    EXPECT_NE(gidnyi.find("<div class=\"sense\"><b>3.</b> "), std::string::npos) << gidnyi;
    for (const auto& fields : notes) {
        EXPECT_TRUE(fields[4].starts_with("<div class=\"ex\">")) << fields[4];
        EXPECT_NE(fields[4].find("</i><br>訳:"), std::string::npos) << fields[4];
        // The Ukrainian definitions, the word-form table, the page's address.
        EXPECT_TRUE(fields[5].starts_with("<div class=\"sense\">")) << fields[5];
        // "訳:" marks translated text in the meanings and examples above; finding it here would
        // mean that a translation had got into the original definitions.
        EXPECT_EQ(fields[5].find("訳:"), std::string::npos) << fields[5];
        EXPECT_TRUE(fields[6].starts_with("<table class=\"forms\">")) << fields[6];
        EXPECT_TRUE(fields[7].starts_with("<a href=\"" + site.url("/index.php?swrd="))) << fields[7];
    }
    // The mark carries the searched word inside an HTML comment, so it adds no visible text to the
    // card. exported_words reads the finished words back from such marks.
    EXPECT_TRUE(notes[0][7].ends_with("</a><!-- tarvel-ja:ліса 1/1 -->")) << notes[0][7];
    EXPECT_TRUE(notes[1][7].ends_with("</a><!-- tarvel-ja:гідний 1/1 -->")) << notes[1][7];
    // No text, no sentence; the sound names its file beside the output.
    EXPECT_EQ(notes[0][8], "");
    EXPECT_EQ(notes[0][9], "[sound:tarvel-ja-ліса.wav] [ˈlʲisɑ]");
    EXPECT_EQ(notes[0][10], "tarvel-ja 名詞");
    EXPECT_EQ(notes[1][10], "tarvel-ja 形容詞");
    EXPECT_EQ(exported_words(content), (std::vector<std::string>{"ліса", "гідний"}));
    // The site saw no two requests overlap: pages are asked for one after another.
    EXPECT_EQ(site.most_at_once(), 1);
}

// A result made by hand, with everything a field must not carry raw.
SearchResult awkward_result() {
    SearchResult r;
    r.outcome = SearchOutcome::Found;
    r.url = "http://x/?q=<\">";
    r.articles.push_back(Article{"А<&Б", ", у, ч.", {{GramKind::Gram, ", у, "}, {GramKind::Label, "ч."}}, {}, {}});
    // The first sense has two examples, so that dropping the second can be seen, and the second
    // sense has none. The text holds a tab, a bare \n and a \r\n, each of which would break a
    // line-based file if written raw.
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
    std::vector<Note> notes = notes_of(awkward_result(), "а-б");
    ASSERT_EQ(notes.size(), 1u);
    const Note& n = notes[0];
    // The key comes from the headword, put in lower case and escaped, and not from the searched
    // word "а-б", which appears in the mark alone.
    EXPECT_EQ(n.key(), "а&lt;&amp;б");
    EXPECT_EQ(n[NoteField::Headword], "А&lt;&amp;Б");
    // The commas and spaces around ", у, " are trimmed and put back as one separator before the
    // label.
    EXPECT_EQ(n[NoteField::Grammar], "у, <i>男性</i>");
    // The result names a gender but no part of speech; the noun tag is given all the same.
    EXPECT_EQ(n.tags, (std::vector<std::string>{"tarvel-ja", "名詞"}));
    // The tab becomes &#9; and the line break becomes <br>, while the comma stays, as it has no
    // meaning in HTML or between tabs. The untranslated sense is kept in its Ukrainian wording.
    EXPECT_EQ(n[NoteField::Meanings],
              "<div class=\"sense\"><b>1.</b> <i>口語</i> a&lt;b &amp; c&#9;d,&quot;e&quot;<br>f</div>"
              "<div class=\"sense\"><b>2.</b> без перекладу</div>");
    // One example is kept for each sense that has one, without its citation " (Автор)". The \r\n
    // gives a single <br>, not two.
    EXPECT_EQ(n[NoteField::Examples], "<div class=\"ex\"><b>1.</b> <i>Приклад &lt;один&gt;</i><br>例<br>一</div>");
    EXPECT_EQ(n[NoteField::Original], "");
    EXPECT_EQ(n[NoteField::Forms], "");
    EXPECT_EQ(n[NoteField::Source], "<a href=\"http://x/?q=&lt;&quot;&gt;\">http://x/?q=&lt;&quot;&gt;</a>");

    const std::string line = export_line(n, ExportFormat::Anki);
    std::string expected;
    for (std::size_t i = 0; i < NOTE_FIELD_COUNT; ++i) {
        const bool source = i == static_cast<std::size_t>(NoteField::Source);
        // The mark is added by export_line and is not part of the note's own Source field, so it
        // has to be put into the expected text here.
        expected += n.fields[i] + (source ? "<!-- tarvel-ja:а-б 1/1 -->" : "");
        expected += "\t";
    }
    EXPECT_EQ(line, expected + "tarvel-ja 名詞\n");
    // Reading the line back gives one note of eleven fields, which shows that no raw tab or line
    // break came through from the awkward text.
    auto fields = anki_notes(line);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].size(), 11u);
}

TEST(ExportNotes, CsvQuotesFieldsAsRfc4180) {
    std::vector<Note> notes = notes_of(awkward_result(), "а-б");
    ASSERT_EQ(notes.size(), 1u);
    // The header and the line are joined just as they stand, so each must bring its own CRLF for
    // the reader to find two records.
    const std::string file = export_header(ExportFormat::Csv) + export_line(notes[0], ExportFormat::Csv);
    auto records = csv_records(file);
    ASSERT_EQ(records.size(), 2u) << file;
    EXPECT_EQ(records[0], (std::vector<std::string>{"単語", "見出し", "文法", "意味", "例文", "原文", "語形", "出典", "文脈",
                                                    "発音", "Tags"}));
    // After unquoting, a CSV record holds the same HTML and the same mark as an Anki line; the two
    // formats differ in how fields are separated and quoted.
    std::vector<std::string> expected(notes[0].fields.begin(), notes[0].fields.end());
    expected[static_cast<std::size_t>(NoteField::Source)] += "<!-- tarvel-ja:а-б 1/1 -->";
    expected.push_back("tarvel-ja 名詞");
    EXPECT_EQ(records[1], expected);
    // The meanings hold quotes and commas: quoted, their quotes doubled.
    EXPECT_NE(file.find(",\"<div class=\"\"sense\"\">"), std::string::npos) << file;
}

TEST(ExportNotes, WordMarksSurviveAwkwardWords) {
    // Hyphens in a row and at the end could close an HTML comment early; the ampersand and quotes
    // could be changed by escaping, and the space could cut the word short.
    const std::vector<std::string> words{"будь-що", "a--b-", "x&y", "\"q\"", "два слова"};
    std::string content = export_header(ExportFormat::Anki);
    for (const std::string& w : words) {
        // Every word gets the same result, so the notes differ in their marks alone and
        // exported_words cannot recover the words from any other field.
        SearchResult r = awkward_result();
        for (const Note& n : notes_of(r, w)) content += export_line(n, ExportFormat::Anki);
        // No "--" inside the comment, which would end it early in HTML.
        std::string line = export_line(notes_of(r, w)[0], ExportFormat::Anki);
        std::string mark = line.substr(line.find("<!--") + 4);
        // find(" -->") gives the place of the space, so one past it is the first hyphen of the
        // closing "-->". A "--" within the word would be found earlier and make the two sides
        // differ.
        EXPECT_EQ(mark.find("--"), mark.find(" -->") + 1) << mark;
    }
    EXPECT_EQ(exported_words(content), words);
}

TEST_F(Export, SoundsGoBesideTheFileAndSentencesIntoTheirNotes) {
    std::vector<std::string> voiced;
    // Stands in for the synthesizer and returns the phonemes behind "RIFF:", so each file on disk
    // can be matched to the call that made it. `voiced` is held by reference and must outlive the
    // exports that use this function.
    options.voice = [&voiced](std::string_view phonemes) {
        voiced.emplace_back(phonemes);
        return "RIFF:" + std::string(phonemes);
    };
    // Sentences are looked up by the searched word. "ліса" is given none, and its field must stay
    // empty instead of taking the sentence of the word before it.
    options.contexts["долоня"] = "Це моя <b>долоня</b>.";
    const std::string out = dir.file("cards.txt");
    ExportReport report = export_words({"долоня", "ліса"}, out, options, services());
    EXPECT_EQ(report.sounds, 2u);
    EXPECT_EQ(report.unvoiced, "");
    ASSERT_EQ(voiced.size(), 2u);
    // The sounds go into a directory named after the output file with ".media" added, under the
    // same names that the [sound:...] fields use.
    EXPECT_EQ(dir.read("cards.txt.media/tarvel-ja-долоня.wav"), "RIFF:" + voiced[0]);
    EXPECT_EQ(dir.read("cards.txt.media/tarvel-ja-ліса.wav"), "RIFF:" + voiced[1]);
    EXPECT_EQ(dir.read("cards.txt.media/README.txt"), std::string(MEDIA_README) + "\n");
    EXPECT_NE(std::string(MEDIA_README).find("collection.media"), std::string::npos);
    auto notes = anki_notes(dir.read("cards.txt"));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0][8], "Це моя <b>долоня</b>.");
    EXPECT_EQ(notes[0][9], "[sound:tarvel-ja-долоня.wav] [dɔˈlɔnʲɑ]");
    EXPECT_EQ(notes[1][8], "");

    // Without a synthesizer the notes are written without their sound, and the report says why.
    options.voice = [](std::string_view) -> std::string { throw Error("espeak-ng のデータを読めません"); };
    // A new file is needed: "долоня" is already done in cards.txt and would be skipped without
    // calling the synthesizer.
    const std::string mute = dir.file("mute.txt");
    report = export_words({"долоня"}, mute, options, services());
    EXPECT_EQ(report.sounds, 0u);
    EXPECT_EQ(report.unvoiced, "espeak-ng のデータを読めません");
    notes = anki_notes(dir.read("mute.txt"));
    ASSERT_EQ(notes.size(), 1u);
    // The phonetic spelling stays when the sound fails; the [sound:...] part goes, as it would
    // name a file that does not exist.
    EXPECT_EQ(notes[0][9], "[dɔˈlɔnʲɑ]");
    // With nothing to store, the media directory is not created either.
    EXPECT_FALSE(std::filesystem::exists(media_path(mute)));
}

TEST(ExportNotes, WordListTrimsAndDropsBlanksAndRepeats) {
    // Trimming also removes the \r of a CRLF ending, so "долоня\r" gives "долоня". The second
    // "ліса" is dropped and the first keeps its place, since the order of the list is the order of
    // export.
    EXPECT_EQ(word_list("  ліса \n\nдолоня\r\nліса\n   \nкіт"),
              (std::vector<std::string>{"ліса", "долоня", "кіт"}));
    EXPECT_TRUE(word_list("").empty());
}

TEST(ExportNotes, IntervalComesFromTheSettings) {
    // Seconds become milliseconds: 2.5 gives 2500. Zero is a valid choice and means no wait, while
    // a negative number or a string falls back to the default of 1000.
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
    // Each of the three words falls under one heading: "ліса" is skipped, "долоня" is written and
    // "нема" is not found.
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(report.words, 1u);
    EXPECT_EQ(report.not_found, std::vector<std::string>{"нема"});
    // "ліса" stands here once, from the first export; the second export did not ask the site for
    // it again.
    EXPECT_EQ(requested_words(), (std::vector<std::string>{"ліса", "нема", "долоня"}));
    const std::string content = dir.read("cards.txt");
    auto notes = anki_notes(content);
    ASSERT_EQ(notes.size(), 2u) << content;
    EXPECT_EQ(notes[0][1], "ЛІ́СА");
    EXPECT_EQ(notes[1][1], "ДОЛО́НЯ");
    EXPECT_EQ(dir.read("cards.txt.notfound.txt"), "нема\n");

    // Everything done: nothing is asked again.
    report = export_words({"ліса", "долоня"}, out, options, s);
    EXPECT_EQ(report.skipped, 2u);
    EXPECT_EQ(requested_words().size(), 3u);
    // A run with nothing left to do leaves the file as it was, with no second header.
    EXPECT_EQ(dir.read("cards.txt"), content);
}

// A file cut inside a word's second note (a power cut, a full disk): the
// word is done only when all its notes are whole, so it is written again.
TEST_F(Export, AWordCutShortIsWrittenAgainWhole) {
    const std::string out = dir.file("cards.txt");
    SearchServices s = services();
    export_words({"ліса", "коса", "долоня"}, out, options, s);
    const std::string whole = dir.read("cards.txt");
    // "коса" has four notes, and "ліса" and "долоня" one each, which makes six.
    ASSERT_EQ(anki_notes(whole).size(), 6u) << whole;
    EXPECT_EQ(dir.read("cards.txt.notfound.txt"), "");

    // The search begins at the line break, so it finds the start of the second note's line and not
    // a mention of the key elsewhere.
    const std::size_t second = whole.find("\nкоса²\t");
    ASSERT_NE(second, std::string::npos);
    // Line break, key and tab take 12 bytes (1 + 10 + 1), so the cut falls 28 bytes further on,
    // inside the second note. The first note of "коса" is still whole.
    testing::write_file(out, whole.substr(0, second + 40));
    // One whole note out of four does not make "коса" done. "долоня" came after the cut and is
    // gone as well.
    EXPECT_EQ(exported_words(dir.read("cards.txt")), std::vector<std::string>{"ліса"});

    ExportReport report = export_words({"ліса", "коса", "долоня", "нема"}, out, options, s);
    EXPECT_EQ(report.skipped, 1u);
    // Four notes of "коса" and one of "долоня"; the note of "ліса" that was already in the file is
    // not counted.
    EXPECT_EQ(report.notes, 5u);
    const std::string content = dir.read("cards.txt");
    std::vector<std::string> keys;
    for (const auto& fields : anki_notes(content)) keys.push_back(fields[0]);
    // "коса¹" stands once. The whole note left from the cut file has to be removed before the word
    // is written again, or it would appear twice.
    EXPECT_EQ(keys, (std::vector<std::string>{"ліса", "коса¹", "коса²", "коса³", "коса⁴", "долоня"}));
    EXPECT_EQ(exported_words(content), (std::vector<std::string>{"ліса", "коса", "долоня"}));
    // The list of words not found ends its last line.
    EXPECT_EQ(dir.read("cards.txt.notfound.txt"), "нема\n");
}

TEST_F(Export, RefusesAFileOfAnotherFormat) {
    const std::string out = dir.file("cards.csv");
    // The format comes from the options and not from the file name, so this writes an Anki file
    // called cards.csv.
    export_words({"ліса"}, out, options, services());
    options.format = ExportFormat::Csv;
    const std::string before = dir.read("cards.csv");
    EXPECT_THROW(export_words({"долоня"}, out, options, services()), ExportError);
    // The refusal comes before anything is written, so the earlier export can still be resumed in
    // its own format.
    EXPECT_EQ(dir.read("cards.csv"), before);
}

TEST_F(Export, PageRequestsKeepTheInterval) {
    options.interval = std::chrono::milliseconds(300);
    std::vector<Steady::time_point> told;
    export_words({"ліса", "нема", "долоня"}, dir.file("cards.txt"), options, services(),
                 [&](const ExportProgress& p) {
                     // The last call, made when the export ends, has an empty word and no request
                     // behind it. Leaving it out keeps `told` in step with the site's requests.
                     if (!p.word.empty()) told.push_back(Steady::now());
                 });
    const std::vector<testing::FakeSite::Request> requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(told.size(), 3u);
    // Each request reaches the site at least the interval after the
    // previous word began: told just before its request was made.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // Arrival times are not compared with each other: a slow arrival of one request would
        // shorten the gap to the next even when the interval was kept. The start of the word comes
        // before its request, so this bound holds however slow the arrival.
        EXPECT_GE(requests[i].at - told[i - 1], options.interval) << i;
    }
    EXPECT_EQ(site.most_at_once(), 1);
}

TEST_F(Export, ProgressCountsWordsAndEndsWithoutAWord) {
    const std::string out = dir.file("cards.txt");
    SearchServices s = services();
    export_words({"ліса"}, out, options, s);
    std::vector<ExportProgress> seen;
    export_words({"ліса", "долоня", "нема"}, out, options, s, [&](const ExportProgress& p) { seen.push_back(p); });
    // One call for each of the two words still to do and one at the end; the skipped "ліса" gets
    // none.
    ASSERT_EQ(seen.size(), 3u);
    // Words skipped from an earlier export count as done, so the first call already reports 1 of
    // 3.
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
        // The callback runs before the word is searched, yet "ліса" is still finished and counted.
        // The stop takes effect between words and does not leave one half written.
        if (p.word == "ліса") cancel.request_stop();
    }, cancel.get_token());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.words, 1u);
    EXPECT_EQ(requested_words(), std::vector<std::string>{"ліса"});

    // Cancelled from another thread during the wait between two requests.
    std::stop_source cancel_later;
    // Declared outside the callback, which starts it, so that it can be joined after the export
    // has returned.
    std::thread canceller;
    report = export_words({"долоня", "нема"}, out, options, s, [&](const ExportProgress& p) {
        if (p.word == "долоня") {
            // The stop must come from another thread, as the exporting one is by then waiting out
            // the hour. The 100 ms give it time to finish "долоня" and begin that wait.
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                cancel_later.request_stop();
            });
        }
    }, cancel_later.get_token());
    // Joined before the checks: destroying a joinable std::thread ends the program, and the thread
    // uses `cancel_later` by reference.
    canceller.join();
    EXPECT_TRUE(report.cancelled);
    // "долоня" was asked at once although "ліса" had just been fetched: the interval is kept
    // between the requests of one export and does not delay the first.
    EXPECT_EQ(requested_words(), (std::vector<std::string>{"ліса", "долоня"}));
    EXPECT_EQ(exported_words(dir.read("cards.txt")), (std::vector<std::string>{"ліса", "долоня"}));
}

TEST_F(Export, LeavesTheHistoryCountsAsTheyWereAndKeepsThePages) {
    const std::string db = dir.file("library.db");
    {
        // The inner block closes this library before the services open the same database file.
        Library library(db);
        library.record_search({"ліса", Clock::time_point(std::chrono::minutes(29'000'000)), true, {}});
    }
    SearchServices s = make_services(settings_from(conf), {dir.file("cache.json"), db});
    ASSERT_TRUE(s.library);
    ExportReport report = export_words({"ліса", "гідний", "нема"}, dir.file("cards.txt"), options, s);
    EXPECT_EQ(report.words, 2u);

    std::vector<HistoryEntry> history = s.library->history(HistoryOrder::Recent);
    // The search recorded above is still the only entry and its count is still 1, although "ліса"
    // was exported; "гідний" and "нема" added no entries.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].word, "ліса");
    EXPECT_EQ(history[0].count, 1);
    // Pages that gave articles are kept for reading offline all the same.
    for (const char* word : {"ліса", "гідний"}) {
        std::optional<StoredPage> page = s.library->stored_page(word);
        ASSERT_TRUE(page.has_value()) << word;
        EXPECT_FALSE(page->html.empty()) << word;
    }
    // A page without articles is not stored, so reading offline cannot bring up an empty result
    // for the word.
    EXPECT_FALSE(s.library->stored_page("нема").has_value());
}

}  // namespace
}  // namespace tarvel
