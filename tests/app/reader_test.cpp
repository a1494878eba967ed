// The reader of whole texts against a small library built from the
// fixture pages, with a Hunspell dictionary of a few words: what each form
// resolves to, how it is marked, the summary, the texts kept, and the input
// refused.
#include "app/reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/times.h"
#include "text/cancel.h"

namespace tarvel {
namespace {

using testing::fixture_page;
using testing::TempDir;

using testing::T0;

// Puts "|" between the items, so косий and коса give "косий|коса". An empty list gives "", which
// is how the expectations below say that there is nothing to show.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : "|") + item;
    return out;
}

// A library of five kept pages and one search ("рукою", counted under
// "рука"), and a dictionary that knows пролітає, рукою, and косою as a
// form of both коса and косий.
class ReaderTest : public ::testing::Test {
protected:
    // The pages go in through store_page, not record_search, so keeping them does not count as
    // looking them up: ліса and пролітати can still be 新出 in the tests of marks, although their
    // pages are here.
    void SetUp() override {
        library_ = std::make_unique<Library>(dir_.file("library.sqlite"));
        const std::pair<const char*, const char*> pages[] = {{"коса", "kosa.html"},
                                                             {"ліса", "lisa.html"},
                                                             {"гідний", "gidnyi.html"},
                                                             {"пролітати", "prolitaty.html"},
                                                             {"відбір", "vidbir.html"}};
        for (const auto& [word, file] : pages) library_->store_page({word, "http://site/", fixture_page(file), T0});
        // The only recorded search, and it brings no page. That is why рука can give 既出 but is
        // missing from with_pages below.
        library_->record_search({"рука", T0, true, {"РУКА́"}, "рукою"});
        // Each rule names the ending taken off, the ending put on and the ending the word must
        // have. A makes пролітає from пролітати, B makes рукою and косою from рука and коса, and C
        // makes косою from косий. B and C meeting in косою is what gives the tests their ambiguous
        // word.
        dir_.write(
            "uk_UA.aff",
            "SET UTF-8\n\nSFX A Y 1\nSFX A ати ає ати\n\nSFX B Y 1\nSFX B а ою а\n\nSFX C Y 1\nSFX C ий ою ий\n");
        // The leading 4 is the number of entries that follow, so it changes with the list. The
        // letter after each slash picks one of the rules above.
        dir_.write("uk_UA.dic", "4\nпролітати/A\nрука/B\nкоса/B\nкосий/C\n");
        forms_ = std::make_unique<HunspellForms>(dir_.file("uk_UA.aff"), dir_.file("uk_UA.dic"));
    }

    // The sources are passed as plain pointers and stay the fixture's own. The cache starts empty,
    // so a test that expects a translation has to insert it first.
    TextReading read(std::string_view text) { return read_text(text, {library_.get(), forms_.get(), &cache_}); }

    // The reading of the one word `text` holds.
    ResolvedForm form(std::string_view text) {
        // A wrong number of forms is reported without ending the helper, which returns a value and
        // so cannot use ASSERT. The fallback to an empty ResolvedForm keeps front() from being
        // called on an empty list.
        const TextReading reading = read(text);
        EXPECT_EQ(reading.forms.size(), 1u) << text;
        return reading.forms.empty() ? ResolvedForm{} : reading.forms.front();
    }

    // Declared first so that it is destroyed last: the library and the dictionary opened from
    // files in this folder are gone before it is.
    TempDir dir_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<HunspellForms> forms_;
    TranslationCache cache_;
};

TEST_F(ReaderTest, EachFormResolvesFromTheLibraryAndTheStemsTogether) {
    struct ReaderCase {
        const char* name;
        const char* word;
        const char* lemmas;     // joined by "|"
        const char* stressed;   // the agreed spelling
        const char* spellings;  // every spelling, when they differ
        // True when neither source knows the word, which then stands as its own dictionary form,
        // as ґуґлом does.
        bool own;
    };
    // Some rows can be met by one source only. The dictionary's rules never make кіс, so that row
    // rests on the page of коса, while рука has no page, so its stress stays empty.
    const ReaderCase cases[] = {
        {"a table's form, capitalised", "Лісою", "ліса", "лі\u0301сою", "", false},
        {"a headword", "ліса", "ліса", "лі\u0301са", "", false},
        {"a headword without a table", "відбір", "відбір", "відбі\u0301р", "", false},
        {"a table after a locative's preposition", "гідному", "гідний", "гі\u0301дному", "", false},
        {"a table without stress, and the stems", "пролітає", "пролітати", "", "", false},
        {"a typed form of the history, and the stems", "рукою", "рука", "", "", false},
        {"the stems alone", "руко\u0301ю", "рука", "", "", false},
        {"ambiguous, in the stems' order", "косою", "косий|коса", "", "", false},
        {"homonyms stressed differently", "коса", "коса", "", "ко\u0301са|коса\u0301", false},
        {"unknown to both", "ґуґлом", "ґуґлом", "", "", true},
        {"one syllable needs no mark", "кіс", "коса", "", "", false},
    };
    for (const ReaderCase& c : cases) {
        const ResolvedForm f = form(c.word);
        EXPECT_EQ(joined(f.lemmas), c.lemmas) << c.name;
        EXPECT_EQ(f.stressed, c.stressed) << c.name;
        EXPECT_EQ(joined(f.spellings), c.spellings) << c.name;
        EXPECT_EQ(f.own, c.own) << c.name;
        // The expected value comes from the lemmas column: a "|" there means more than one
        // dictionary form, so only косою is to be ambiguous.
        EXPECT_EQ(f.ambiguous(), std::string(c.lemmas).find('|') != std::string::npos) << c.name;
    }
}

// Calls resolve_form directly with made-up readings, so neither a page nor a dictionary takes
// part. Two dictionary forms that share one spelling still give a stress; one dictionary form with
// two spellings gives none. In the second case замок comes from both readings and from the stems,
// yet is listed once.
TEST_F(ReaderTest, AgreeingAndDisagreeingSpellingsOfSeveralDictionaryForms) {
    const std::vector<FormReading> agree{{"замок", "за\u0301мку"}, {"замка", "за\u0301мку"}};
    const std::vector<FormReading> differ{{"замок", "за\u0301мок"}, {"замок", "замо\u0301к"}};
    const ResolvedForm agreed = detail::resolve_form("замку", &agree, {});
    EXPECT_EQ(agreed.stressed, "за\u0301мку");
    EXPECT_EQ(joined(agreed.lemmas), "замок|замка");
    const ResolvedForm differs = detail::resolve_form("замок", &differ, {"замок"});
    EXPECT_EQ(differs.stressed, "");
    EXPECT_TRUE(differs.stress_differs());
    EXPECT_EQ(joined(differs.lemmas), "замок");
}

TEST_F(ReaderTest, MarksFollowStarsKnownWordsAndLookUps) {
    library_->star("коса");
    ReaderLibrary(*library_).mark_known("ліса");
    const std::string text = "Лісою рукою коса пролітає, ґуґл ґуґл. Косою!";
    TextReading reading = read(text);
    std::string marks;
    // form_of has one index into forms for each word of the text, so the repeated ґуґл prints its
    // mark twice: seven marks from six forms.
    for (std::size_t f : reading.form_of) marks += std::string(to_string(reading.forms[f].mark)) + " ";
    // ★ before 既知 before 既出; an ambiguous form takes the first mark of its dictionary forms.
    EXPECT_EQ(marks, "既知 既出 ★ 新出 新出 新出 ★ ");
    // Four of the seven words are not 新出, and 4/7 is 57.1%.
    EXPECT_EQ(summary_text(reading.summary), "延べ 7 語・異なり 6 語・新出 3 語（既知・既出 57%）");

    // Every occurrence changes at once.
    ReaderLibrary(*library_).unmark_known("ліса");
    // Recorded with false and without forms, this look-up still turns ґуґл into 既出.
    library_->record_search({"ґуґл", T0, false, {}});
    // Works on the reading already made, changing both the marks and the summary without the text
    // being read again.
    refresh_marks(reading, *library_);
    marks.clear();
    for (std::size_t f : reading.form_of) marks += std::string(to_string(reading.forms[f].mark)) + " ";
    EXPECT_EQ(marks, "新出 既出 ★ 新出 既出 既出 ★ ");
    // 新出 counts dictionary forms, not words: ліса, пролітати and косий are new, the last through
    // the ambiguous косою, although only two words carry the mark. The percentage does count
    // words: 5/7 is 71.4%.
    EXPECT_EQ(summary_text(reading.summary), "延べ 7 語・異なり 6 語・新出 3 語（既知・既出 71%）");
}

TEST_F(ReaderTest, TheTextsDictionaryFormsWithCountsSpellingsAndFirstSenses) {
    // The key is the first sense on the page of ліса, letter for letter; a different text would
    // leave ja empty.
    cache_.insert("Огорожа, сплетена з хворосту.", "柴垣");
    const TextReading reading = read("Ліса, лісою; коса й ліси. ЛІСОЮ");
    std::string entries;
    // The number after @ is the word's place in the text counted in words from 0, so й is at 3.
    // ЛІСОЮ raises the count of ліса to 4 but adds no form, since it differs from лісою only in
    // case.
    for (const TextEntry& e : reading.entries) {
        entries += e.lemma + " " + std::to_string(e.count) + " @" + std::to_string(e.first) + " " + joined(e.forms) +
                   " " + e.stressed + " " + (e.kept ? "kept" : "-") + " " + e.ja + "\n";
    }
    EXPECT_EQ(entries,
              "ліса 4 @0 Ліса|лісою|ліси лі\u0301са kept 柴垣\n"
              "коса 1 @2 коса  kept \n"
              "й 1 @3 й  - \n");
    EXPECT_EQ(entries_by_count(reading).front().lemma, "ліса");
    EXPECT_EQ(entries_by_count(reading).back().lemma, "й");
}

// Several words of one text get a mark, so this also checks that the two bytes each U+0301 adds do
// not misplace the marks after it.
TEST_F(ReaderTest, TheTextWithTheStressMarksShown) {
    const std::string text = "Лісою, коса й гід-\nному; ГІДНОМУ «ліси»";
    // Differing stress and one syllable get no mark; a word across a line break is left as written.
    EXPECT_EQ(stressed_text(text, read(text)), "Лі\u0301сою, коса й гід-\nному; ГІ\u0301ДНОМУ «лі\u0301си»");
}

TEST(ReaderStress, TheMarkGoesOnTheTextsOwnLetters) {
    // Each row has the word as written, the stressed spelling and the result. Case and the kind of
    // apostrophe do not matter in the comparison, and the result keeps those of the text. When the
    // letters differ or run out early, the word comes back unchanged.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Рукою", "руко\u0301ю", "Руко\u0301ю"},
        {"М’ЯСО", "м'я\u0301со", "М’Я\u0301СО"},
        {"стоїть", "стої\u0301ть", "стої\u0301ть"},
        {"руко\u0301ю", "ру\u0301кою", "руко\u0301ю"},  // a mark written already stays
        {"рукою", "ногою", "рукою"},                    // another word
        {"рукою", "руко\u0301", "рукою"},
        {"рука", "", "рука"},
    };
    for (const auto& [surface, stressed, out] : cases) EXPECT_EQ(with_stress_mark(surface, stressed), out) << surface;
}

TEST(ReaderSummary, FiguresGroupedAndThePercentageRoundedDown) {
    EXPECT_EQ(summary_text({1234, 456, 78, 1012}), "延べ 1,234 語・異なり 456 語・新出 78 語（既知・既出 82%）");
    // 2/3 is 66.7%, which rounding to the nearest would show as 67.
    EXPECT_EQ(summary_text({3, 3, 1, 2}), "延べ 3 語・異なり 3 語・新出 1 語（既知・既出 66%）");
    // With no words at all the percentage is 0, so the total must not be divided by unchecked.
    EXPECT_EQ(summary_text({}), "延べ 0 語・異なり 0 語・新出 0 語（既知・既出 0%）");
}

TEST(ReaderInput, BadInputIsRefusedOrRepaired) {
    const std::string too_big(MAX_TEXT_BYTES + 1, 'a');
    // Caught by hand rather than with EXPECT_THROW because the message is checked too: it has to
    // give both the actual size and the limit.
    try {
        readable_text(too_big);
        ADD_FAILURE() << "a text over the limit was taken";
    } catch (const TextRefused& e) {
        EXPECT_NE(std::string(e.what()).find("1,048,577 バイト"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("上限 1,048,576 バイト"), std::string::npos) << e.what();
    }
    // The limit itself is still accepted; only one byte more is refused.
    EXPECT_EQ(readable_text(std::string(MAX_TEXT_BYTES, 'a')).text.size(), MAX_TEXT_BYTES);
    // The explicit length carries the string past the NUL after ліс. Without it the string would
    // end there and hold nothing to refuse.
    EXPECT_THROW(readable_text(std::string("ліс\0сад", 8)), TextRefused);

    // Replacement goes byte by byte, so a bad sequence of three bytes gives three U+FFFD and a
    // count of 3. The literals around \xFF are split because b is a hex digit and would be taken
    // into the escape.
    const std::tuple<std::string, std::string, std::size_t> cases[] = {
        {"ліс", "ліс", 0},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b",
         1},
        {"сад\xD1", "сад\uFFFD", 1},                          // cut at the end
        {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD", 3},            // overlong
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", 3},            // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // beyond U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},
    };
    for (const auto& [in, out, replaced] : cases) {
        const ReadableText text = readable_text(in);
        EXPECT_EQ(text.text, out);
        EXPECT_EQ(text.replaced_bytes, replaced);
    }
    EXPECT_EQ(replaced_bytes_note(3), "UTF-8 でない 3 バイトを U+FFFD に置き換えました");
    EXPECT_EQ(replaced_bytes_note(0), "");
}

TEST_F(ReaderTest, TextsAreKeptReopenedWhereLeftAndDeleted) {
    ReaderLibrary texts(*library_);
    // Has a blank first line, leading spaces and a run of spaces, all of which the title must
    // lose. The title expected below is 39 characters long, and the next word would take it past
    // forty.
    const std::int64_t first = texts.add_text("\n  Перший   рядок, довший за сорок символів, ось він тут\nдругий");
    const std::int64_t second = texts.add_text("Коротко");
    // Besides saving the scroll position, this moves the text added first ahead of the one added
    // after it.
    texts.mark_read(first, 420);
    const std::vector<SavedText> list = texts.texts();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, first);  // read last
    EXPECT_EQ(list[0].title, "Перший рядок, довший за сорок символів,");
    EXPECT_EQ(list[0].scroll, 420);
    // The list leaves the body empty; text() is what brings it, as for the second text below.
    EXPECT_EQ(list[0].body, "");
    EXPECT_EQ(list[1].title, "Коротко");
    EXPECT_EQ(texts.text(second)->body, "Коротко");
    texts.delete_text(first);
    EXPECT_FALSE(texts.text(first));
    EXPECT_EQ(texts.texts().size(), 1u);
    // A title given is kept in place of the first line.
    EXPECT_EQ(texts.text(texts.add_text("Рядок", "画面 10:42"))->title, "画面 10:42");
}

TEST_F(ReaderTest, FormsLeaveWithTheirPageAndFollowItsReplacement) {
    ReaderLibrary reader(*library_);
    // Shows that the form is there to begin with, so that the 0 after the replacement means it was
    // removed.
    EXPECT_EQ(reader.readings({"лісою"}).count("лісою"), 1u);
    // The page kept under ліса is now another's: ліса keeps a page, its forms go.
    library_->store_page({"ліса", "http://site/", fixture_page("dolonia.html"), T0});
    EXPECT_EQ(reader.readings({"лісою"}).count("лісою"), 0u);
    EXPECT_EQ(reader.readings({"долонею"}).at("долонею"), (std::vector<FormReading>{{"долоня", "доло\u0301нею"}}));
    EXPECT_EQ(reader.with_pages({"долоня", "ліса", "коса", "рука"}),
              (std::unordered_set<std::string>{"долоня", "ліса", "коса"}));
}

TEST(ReaderEviction, AnEvictedPageTakesItsFormsAlong) {
    TempDir dir;
    // Room for about one page.
    Library library(dir.file("library.sqlite"), 4 << 10);
    library.store_page({"ліса", "http://site/", fixture_page("lisa.html"), T0});
    ReaderLibrary reader(library);
    ASSERT_EQ(reader.readings({"лісою"}).size(), 1u);
    library.store_page({"долоня", "http://site/", fixture_page("dolonia.html"), T0});
    // The checks that follow mean something only if the page really was evicted, so the test stops
    // here otherwise.
    ASSERT_FALSE(library.stored_page("ліса"));
    EXPECT_TRUE(reader.readings({"лісою"}).empty());
    EXPECT_TRUE(reader.first_senses({"ліса"}).empty());
    EXPECT_EQ(reader.readings({"долонею"}).size(), 1u);
}

TEST_F(ReaderTest, AStopEndsTheReading) {
    // The stop is requested before reading begins, so the result does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(read_text("ліс", {library_.get(), forms_.get(), nullptr}, stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace tarvel
