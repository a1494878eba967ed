// Notes straight to Anki, against a loopback AnkiConnect: the requests'
// shape, the deck and note type made once, the fields and their escaping,
// duplicates, the notes that wait in the library while Anki is closed, and
// the notes of real pages (homonyms, a dictionary form) as both ways write
// them.
#include "app/anki.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/error_log.h"
#include "speech/synthesizer.h"
#include "common/fake_anki.h"
#include "common/fake_free_endpoint.h"
#include "common/fake_site.h"
#include "common/files.h"
#include "common/servers.h"
#include "common/tiny_dictionary.h"

namespace tarvel {
namespace {

using nlohmann::json;
using testing::FakeAnki;
using testing::fixture_page;
using testing::TempDir;


using testing::ScratchHome;

// A note with every field set, the first to `key`.
Note note_of(const std::string& key, const std::string& word = "w") {
    // Each field's value carries its own name and the key, as "意味:рука" for the key "рука", so an
    // expectation shows both which field a value landed in and which note it came from.
    Note note;
    note.word = word;
    for (std::size_t i = 0; i < NOTE_FIELD_COUNT; ++i) note.fields[i] = std::string(NOTE_FIELD_NAMES[i]) + ":" + key;
    // Set after the loop, which would otherwise leave "単語:рука" here. The bare key is what
    // duplicates are looked up by and what the status lines print; the word member stays "w"
    // unless a test passes one.
    note[NoteField::Word] = key;
    note.tags = {"tarvel-ja", "名詞"};
    return note;
}

// Each test gets a scratch home, a fake Anki and a library of its own, so decks, waiting notes and
// logs do not carry over from one test to the next.
class Anki : public ::testing::Test {
protected:
    void SetUp() override {
        anki.start();
        library = std::make_shared<Library>(home.dir.file("library.sqlite"));
    }

    // The deck and note type keep their defaults, which the expectations below show to be
    // "tarvel-ja" for both. It reads the fake's address at the time of the call.
    AnkiTarget target(std::string key = {}) {
        AnkiTarget t;
        t.url = anki.url();
        t.key = std::move(key);
        return t;
    }

    // Declared first and so destroyed last: the library, whose file lies in this directory, is
    // released before the directory's owner goes.
    ScratchHome home;
    FakeAnki anki;
    // Shared, because a test often makes several links over one library; a note left waiting by
    // one link is then sent by the next.
    std::shared_ptr<Library> library;
};

// Three links over one library, one after the other. The note refused to the link without a key
// stays in the library, and the link with the key delivers it along with its own note.
TEST_F(Anki, RequestsAreVersionSixWithTheKeyOnlyWhenSet) {
    AnkiLink plain(target(), library);
    plain.add({note_of("коса")}, Duplicates::Refuse);
    const std::vector<json> requests = anki.requests;
    ASSERT_FALSE(requests.empty());
    for (const json& r : requests) {
        EXPECT_EQ(r.at("version"), 6) << r;
        EXPECT_TRUE(r.at("action").is_string()) << r;
        EXPECT_TRUE(r.at("params").is_object()) << r;
        EXPECT_FALSE(r.contains("key")) << r;
    }

    // Anki that asks for a key: without it, its refusal is the error.
    anki.key = "s3cret";
    // A refusal is recorded against the note, as a pair of its word and the reason, and the note
    // is kept: hence the 1 unsent in the status text.
    AnkiLink keyless(target(), library);
    AnkiOutcome refused = keyless.add({note_of("ліса")}, Duplicates::Refuse);
    ASSERT_EQ(refused.refused.size(), 1u);
    EXPECT_EQ(refused.refused[0].second, "valid api key must be provided");
    EXPECT_EQ(anki_status_text(refused), "Anki のエラー: valid api key must be provided（未送信 1 件）");

    // Without this the loop at the end would also meet the earlier requests, which carry no key,
    // and at("key") would throw.
    anki.forget_requests();
    AnkiLink keyed(target("s3cret"), library);
    AnkiOutcome sent = keyed.add({note_of("рука")}, Duplicates::Refuse);
    EXPECT_EQ(sent.added.size(), 2u);  // the waiting one first
    EXPECT_EQ(sent.waiting, 0);
    for (const json& r : anki.requests) EXPECT_EQ(r.at("key"), "s3cret") << r;
}

// Two adds through one link: the first finds an empty Anki and makes the deck and the note type,
// the second relies on what the link remembers.
TEST_F(Anki, DeckAndNoteTypeAreMadeOnceWithTheCard) {
    AnkiLink link(target(), library);
    AnkiOutcome first = link.add({note_of("коса¹"), note_of("коса²")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(first), "Anki に追加しました: коса¹、коса²（デッキ tarvel-ja）");
    // The order is part of the check: both lists are read before anything is made, deck and note
    // type exist before a note is sent, and canAddNotes is asked once for the whole batch while
    // addNote goes once for each note.
    EXPECT_EQ(anki.actions(), (std::vector<std::string>{"deckNames", "modelNames", "createDeck", "createModel",
                                                        "canAddNotes", "addNote", "addNote"}));
    const json made = anki.calls("createModel").at(0).at("params");
    EXPECT_EQ(made.at("modelName"), "tarvel-ja");
    EXPECT_EQ(made.at("inOrderFields"),
              json::array({"単語", "見出し", "文法", "意味", "例文", "原文", "語形", "出典", "文脈", "発音"}));
    const json card = made.at("cardTemplates").at(0);
    EXPECT_EQ(card.at("Front"), "<div class=\"head\">{{見出し}}</div>");
    const std::string back = card.at("Back");
    EXPECT_TRUE(back.starts_with("{{FrontSide}}\n<hr id=\"answer\">")) << back;
    for (const char* field : {"{{発音}}", "{{文法}}", "{{意味}}", "{{例文}}", "{{文脈}}"})
        EXPECT_NE(back.find(field), std::string::npos) << field;
    // The front stays the headword alone; the back plays the sound.
    EXPECT_EQ(std::string(card.at("Front")).find("{{発音}}"), std::string::npos);
    // find gives positions, so these two compare order on the card's back: grammar, then meanings,
    // then examples.
    EXPECT_LT(back.find("{{文法}}"), back.find("{{意味}}"));
    EXPECT_LT(back.find("{{意味}}"), back.find("{{例文}}"));
    const std::string css = made.at("css");
    EXPECT_NE(css.find("Noto Sans"), std::string::npos);
    EXPECT_NE(css.find(".nightMode"), std::string::npos);
    EXPECT_EQ(anki.calls("createDeck").at(0).at("params").at("deck"), "tarvel-ja");

    // The next add asks nothing about decks and note types.
    anki.forget_requests();
    link.add({note_of("коса³")}, Duplicates::Refuse);
    // canAddNotes is still asked, since whether a note is a duplicate can change between adds;
    // only the deck and note type are remembered.
    EXPECT_EQ(anki.actions(), (std::vector<std::string>{"canAddNotes", "addNote"}));

    const auto stored = anki.stored();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].deck, "tarvel-ja");
    EXPECT_EQ(stored[0].fields.size(), NOTE_FIELD_COUNT);
    EXPECT_EQ(stored[0].fields.at("単語"), "коса¹");
    EXPECT_EQ(stored[0].fields.at("出典"), "出典:коса¹");
    EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"tarvel-ja", "名詞"}));
    // The requests were forgotten above, so the first addNote here is that of коса³. Refuse is
    // sent as allowDuplicate false, and the deck scope limits Anki's own comparison to this deck.
    const json options = anki.calls("addNote").at(0).at("params").at("note").at("options");
    EXPECT_EQ(options, (json{{"allowDuplicate", false}, {"duplicateScope", "deck"}}));
}

// The learner's note type shares only two fields with a note. The note is cut down to those two,
// the other eight of the ten are named in the status line, and the learner's own field is neither
// filled nor touched.
TEST_F(Anki, AnExistingNoteTypeIsUsedAsItIs) {
    anki.decks.push_back("Слова");
    anki.models["tarvel-ja"] = {{"単語", "意味", "Мої нотатки"}, "", json::array()};
    AnkiTarget t = target();
    t.deck = "Слова";
    AnkiLink link(t, library);
    AnkiOutcome outcome = link.add({note_of("рука")}, Duplicates::Refuse);
    EXPECT_EQ(anki.count("createModel"), 0u);
    EXPECT_EQ(anki.count("createDeck"), 0u);
    const auto stored = anki.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].fields, (std::map<std::string, std::string>{{"単語", "рука"}, {"意味", "意味:рука"}}));
    EXPECT_EQ(anki_status_text(outcome),
              "Anki に追加しました: рука（デッキ Слова） — ノートタイプ「tarvel-ja」にない項目: "
              "見出し、文法、例文、原文、語形、出典、文脈、発音");
    // A note type the learner made is left as it is.
    EXPECT_EQ(anki.count("modelFieldAdd"), 0u);
    EXPECT_EQ(anki.count("updateModelTemplates"), 0u);
    EXPECT_EQ(anki.models.at("tarvel-ja").fields, (std::vector<std::string>{"単語", "意味", "Мої нотатки"}));
}

// The counterpart of the test before: a note type whose fields are exactly the leading ones of an
// earlier set is extended, where one of another make is left alone.
TEST_F(Anki, TheNoteTypeOfAnEarlierVersionGainsTheNewFields) {
    // The first EARLIER_NOTE_FIELD_COUNT names, in order. The indexes 8 and 9 expected below
    // follow from it: eight fields are there already, and the two new ones go after them, so no
    // existing field changes its place.
    const std::vector<std::string> earlier(NOTE_FIELD_NAMES.begin(),
                                           NOTE_FIELD_NAMES.begin() + EARLIER_NOTE_FIELD_COUNT);
    anki.decks.push_back("tarvel-ja");
    anki.models["tarvel-ja"] = {earlier, "", json::array()};
    AnkiLink link(target(), library);
    AnkiOutcome outcome = link.add({note_of("рука")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(outcome), "Anki に追加しました: рука（デッキ tarvel-ja）");
    const auto added = anki.calls("modelFieldAdd");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].at("params"), (json{{"modelName", "tarvel-ja"}, {"fieldName", "文脈"}, {"index", 8}}));
    EXPECT_EQ(added[1].at("params"), (json{{"modelName", "tarvel-ja"}, {"fieldName", "発音"}, {"index", 9}}));
    EXPECT_EQ(anki.models.at("tarvel-ja").fields,
              std::vector<std::string>(NOTE_FIELD_NAMES.begin(), NOTE_FIELD_NAMES.end()));
    // The card has to be rewritten as well as the fields; with the fields alone, 発音 would be
    // filled in but not shown on the back.
    const std::string back = anki.models.at("tarvel-ja").templates.at("単語カード").at("Back");
    EXPECT_NE(back.find("{{発音}}"), std::string::npos) << back;
    ASSERT_EQ(anki.stored().size(), 1u);
    EXPECT_EQ(anki.stored()[0].fields.at("文脈"), "文脈:рука");

    // Once is enough.
    anki.forget_requests();
    link.add({note_of("нога")}, Duplicates::Refuse);
    EXPECT_EQ(anki.count("modelFieldAdd"), 0u);
}

// One deck goes through three uses of the same lookup: skipping a duplicate on a second add,
// answering whether notes are present, and opening the browser on the ids found.
TEST_F(Anki, DuplicatesAreKnownBeforeAnythingIsAdded) {
    AnkiLink link(target(), library);
    link.add({note_of("ліса")}, Duplicates::Refuse);
    anki.forget_requests();

    // A re-run sends nothing twice.
    AnkiOutcome again = link.add({note_of("ліса"), note_of("долоня")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(again), "Anki に追加しました: долоня（デッキ tarvel-ja） — Anki に既にあります: ліса");
    // Of the two notes given, ліса is dropped before sending, so only долоня costs an addNote.
    EXPECT_EQ(anki.count("addNote"), 1u);
    // Deck, note type and word must all match. Each term is quoted as a whole, colon included, so
    // that a name with spaces stays one term.
    EXPECT_EQ(anki.calls("findNotes").at(0).at("params").at("query"),
              "\"deck:tarvel-ja\" \"note:tarvel-ja\" \"単語:ліса\"");

    // Which the background check finds, and the browser opens on.
    AnkiPresence presence = link.presence({note_of("ліса"), note_of("долоня")});
    EXPECT_TRUE(presence.all_present());
    ASSERT_EQ(presence.all_ids().size(), 2u);
    link.browse(presence.all_ids());
    EXPECT_EQ(anki.browsed, (std::vector<std::string>{"nid:" + std::to_string(presence.all_ids()[0]) + "," +
                                                      std::to_string(presence.all_ids()[1])}));
    // рука was not added, and one absent note is enough to make the answer false for the batch.
    EXPECT_FALSE(link.presence({note_of("ліса"), note_of("рука")}).all_present());

    // Asked for, a duplicate is added all the same.
    AnkiOutcome forced = link.add({note_of("ліса")}, Duplicates::Allow);
    EXPECT_EQ(forced.added.size(), 1u);
    EXPECT_EQ(anki.calls("addNote").back().at("params").at("note").at("options").at("allowDuplicate"), true);
    // Three notes: ліса and долоня from the adds above, and ліса a second time.
    EXPECT_EQ(anki.stored().size(), 3u);
}

// With no such deck and note type in the two lists, no note of ours can be there, so the check
// ends without a findNotes and, being only a question, creates nothing.
TEST_F(Anki, PresenceMakesNothing) {
    AnkiLink link(target(), library);
    AnkiPresence presence = link.presence({note_of("коса")});
    EXPECT_FALSE(presence.all_present());
    EXPECT_EQ(anki.actions(), (std::vector<std::string>{"deckNames", "modelNames"}));
}

TEST_F(Anki, SearchTermsTakeAnkisWildcardsAsThemselves) {
    EXPECT_EQ(anki_search_term("単語", "коса¹"), "\"単語:коса¹\"");
    // Quotes and backslashes would end or distort the quoted term, and in an Anki search * matches
    // any run of characters and _ any single one. Each gets a backslash in front, so a deck named
    // with them matches only itself.
    EXPECT_EQ(anki_search_term("deck", "a \"b\" *c_d\\"), "\"deck:a \\\"b\\\" \\*c\\_d\\\\\"");
}

TEST_F(Anki, NotesWaitWhileAnkiIsClosedAndGoFirstAtTheNextContact) {
    // Address and port are taken while the first fake runs. The link keeps this one address
    // throughout, so the later fake has to come up on the same port for the link to find it.
    const std::string url = anki.url();
    const int port = anki.server.port;
    anki.stop();
    AnkiTarget t = target();
    t.url = url;
    AnkiLink link(t, library);
    AnkiOutcome closed = link.add({note_of("коса¹"), note_of("коса²")}, Duplicates::Refuse);
    EXPECT_TRUE(closed.unreachable);
    EXPECT_EQ(anki_status_text(closed), "Anki が起動していません。起動したら送ります（未送信 2 件）");
    // The same notes asked for again wait once.
    closed = link.add({note_of("коса¹")}, Duplicates::Refuse);
    // Still two: a note whose key waits already is not stored a second time, so repeating a
    // command while Anki is closed does not pile up copies.
    EXPECT_EQ(closed.waiting, 2);
    EXPECT_EQ(library->waiting_note_count(), 2);

    // Anki up again: the waiting notes go first, before the new one.
    FakeAnki later;
    later.start_on(port);
    AnkiOutcome open = link.add({note_of("ліса")}, Duplicates::Refuse);
    EXPECT_FALSE(open.unreachable);
    // Counts only the two that had waited; the status text names all three, as the new note was
    // added in the same contact.
    EXPECT_EQ(open.delivered_waiting, 2u);
    EXPECT_EQ(anki_status_text(open), "Anki に追加しました: коса¹、коса²、ліса（デッキ tarvel-ja）");
    // The stored order is the order of sending: the waiting notes in the order they were first
    // asked for, then the new one.
    ASSERT_EQ(later.stored().size(), 3u);
    EXPECT_EQ(later.stored()[0].fields.at("単語"), "коса¹");
    EXPECT_EQ(later.stored()[2].fields.at("単語"), "ліса");
    EXPECT_EQ(library->waiting_note_count(), 0);
}

// What was learnt of Anki's decks and note types goes out of date: Anki
// started again on an empty collection, or a deck removed meanwhile.
TEST_F(Anki, WhatWasLearntIsAskedAgainAfterAnkiWentAwayOrRefused) {
    const int port = anki.server.port;
    AnkiLink link(target(), library);
    // This add teaches the link that the deck and note type exist, which is the knowledge the rest
    // of the test makes stale twice.
    link.add({note_of("рука")}, Duplicates::Refuse);
    anki.stop();
    // Failing to reach Anki makes the link drop what it knew, and ліса waits in the library.
    EXPECT_TRUE(link.add({note_of("ліса")}, Duplicates::Refuse).unreachable);

    FakeAnki fresh;
    fresh.start_on(port);
    AnkiOutcome again = link.add({note_of("коса")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(again), "Anki に追加しました: ліса、коса（デッキ tarvel-ja）");
    // The new fake knows no tarvel-ja deck. Had the link trusted its memory, it would have sent
    // the notes without making the deck first.
    EXPECT_EQ(fresh.count("createDeck"), 1u);

    {
        // The fake's server reads its decks on another thread, so a test changes them under the
        // fake's mutex.
        std::lock_guard lock(fresh.mutex);
        fresh.decks = {"Default"};
    }
    // The link still believes in the deck, so this add fails with Anki's own words. The failure
    // costs one refused note, which waits, and makes the link ask again next time.
    AnkiOutcome refused = link.add({note_of("долоня")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(refused), "Anki のエラー: deck was not found: tarvel-ja（未送信 1 件）");
    AnkiOutcome delivered = link.add({note_of("рука")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(delivered), "Anki に追加しました: долоня、рука（デッキ tarvel-ja）");
    // Made twice on this fake: once after the restart and once after the removal.
    EXPECT_EQ(fresh.count("createDeck"), 2u);
}

// A waiting note can end in two ways here: it is refused and kept with its reason, or it turns out
// to be in Anki already and leaves the library without being added.
TEST_F(Anki, RefusedNotesWaitWithTheirErrorDuplicatesCountAsDelivered) {
    AnkiLink link(target(), library);
    link.add({note_of("рука")}, Duplicates::Refuse);

    anki.add_error = "collection is not available";
    AnkiOutcome refused = link.add({note_of("ліса")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(refused), "Anki のエラー: collection is not available（未送信 1 件）");
    std::vector<WaitingNote> waiting = library->waiting_notes();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].key, "ліса");
    EXPECT_EQ(waiting[0].error, "collection is not available");
    // The whole answer is in the error log.
    const std::string log = home.dir.read("tarvel_ja_error.log");
    // The status line has only the error's text; the log also names the action and keeps the
    // answer's body, so a failure can be traced later.
    EXPECT_NE(log.find("AnkiConnect addNote: collection is not available — "
                       "{\"error\":\"collection is not available\",\"result\":null}"),
              std::string::npos)
        << log;

    // A note of the same word that Anki has meanwhile: delivered.
    anki.add_error.reset();
    {
        // The note is put straight into the fake's collection, as if it had been made there by
        // other means while ours was waiting.
        std::lock_guard lock(anki.mutex);
        FakeAnki::StoredNote have;
        have.id = 1;
        have.deck = "tarvel-ja";
        have.model = "tarvel-ja";
        have.fields = {{"単語", "ліса"}};
        anki.notes.push_back(have);
    }
    AnkiOutcome delivered = link.deliver_waiting();
    // delivered_waiting counts the notes that no longer wait, not the notes added. This one was a
    // duplicate, so it is counted here and reported as already there; kept instead, it would be
    // retried at each contact.
    EXPECT_EQ(delivered.delivered_waiting, 1u);
    EXPECT_EQ(anki_status_text(delivered), "Anki に既にあります: ліса");
    EXPECT_EQ(library->waiting_note_count(), 0);
}

TEST_F(Anki, AnswersThatAreNotAnswersAreErrors) {
    struct AnkiCase {
        int status;
        std::string body;
        std::string error;
    };
    // In turn: valid JSON that is not an object, an object without "error", an HTTP failure whose
    // body is not read as an answer, and an error that is not a string, which is shown as compact
    // JSON.
    const std::vector<AnkiCase> cases{
        {200, "6", "AnkiConnect の答えを読めません"},
        {200, "{\"result\": 1}", "AnkiConnect の答えを読めません"},
        {403, "forbidden", "HTTP 403 Forbidden"},
        {200, "{\"result\": null, \"error\": {\"why\": 1}}", "{\"why\":1}"},
    };
    for (const AnkiCase& c : cases) {
        test::RawServer server([&](const test::RawRequest&) {
            return test::raw_response(c.status, c.status == 200 ? "OK" : "Forbidden", c.body);
        });
        AnkiConnect connect({server.url("/"), "d", "m", ""});
        try {
            connect.call("deckNames");
            // call must throw for each of these bodies; reaching this line means it returned
            // normally.
            ADD_FAILURE() << c.body;
        } catch (const AnkiError& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.body;
        }
    }
    // No answer at all is an exception type of its own, apart from a bad answer. That difference
    // is what lets a link say that Anki is not running rather than report an error.
    AnkiConnect closed({"http://127.0.0.1:1/", "d", "m", ""});
    EXPECT_THROW(closed.call("deckNames"), AnkiUnreachable);
}

// An answer `depth` levels deep: the top object, then arrays in "error".
std::string nested_error(std::size_t depth) {
    // The top object is one level, so the arrays make up depth - 1: nested_error(64) holds 63
    // pairs of brackets. The depth must be at least 2, as at 1 "error" would have no value and the
    // text would not be JSON.
    return "{\"result\": null, \"error\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// read_anki_answer alone, without a server: each body gets a kind, which decides whether a note
// counts as added, as a duplicate or as refused, and a reason fit to be shown.
TEST(AnkiAnswers, AreClassifiedWhereTheyAreRead) {
    using Kind = AnkiAnswer::Kind;
    // Two mebibytes of error text, against the 300 characters and an ellipsis that are expected to
    // remain of it.
    const std::string huge(2 << 20, 'x');
    struct AnkiCase {
        std::string body;
        Kind kind;
        std::string reason;
    };
    // In the case with control characters, the escape character and the direction override each
    // become U+FFFD, while the newline becomes a space so that the reason stays on one line. The
    // rest of the text is kept.
    const std::vector<AnkiCase> cases{
        {R"({"result": 1700000000000, "error": null})", Kind::Result, ""},
        {R"({"result": null, "error": "cannot create note because it is a duplicate"})", Kind::Duplicate,
         "cannot create note because it is a duplicate"},
        {R"({"result": null, "error": "Model name already exists"})", Kind::Exists, "Model name already exists"},
        {R"({"result": null, "error": "collection is not available"})", Kind::Refused, "collection is not available"},
        {R"({"result": null, "error": ""})", Kind::Refused, "（理由なし）"},
        // What a terminal or the status line would act on is not passed on.
        {"{\"result\": null, \"error\": \"\\u001b[2Jgone\\u202eevil\\nline\"}", Kind::Refused,
         "\uFFFD[2Jgone\uFFFDevil line"},
        {R"({"result": null, "error": ")" + huge + R"("})", Kind::Refused, std::string(300, 'x') + "…"},
        {R"({"result": null, "error": {"why": 1}})", Kind::Refused, R"({"why":1})"},
        // 64 levels are read; deeper is not an answer, however deep.
        {nested_error(64), Kind::Refused, std::string(63, '[') + std::string(63, ']')},
        {nested_error(65), Kind::Malformed, "AnkiConnect の答えを読めません"},
        {nested_error(100000), Kind::Malformed, "AnkiConnect の答えを読めません"},
        {"6", Kind::Malformed, "AnkiConnect の答えを読めません"},
        {R"({"result": 1})", Kind::Malformed, "AnkiConnect の答えを読めません"},
    };
    for (const AnkiCase& c : cases) {
        const AnkiAnswer answer = read_anki_answer(c.body);
        EXPECT_EQ(answer.kind, c.kind) << c.body.substr(0, 80);
        // The longest expected reason is 303 bytes, 300 letters and a three-byte ellipsis, so the
        // cut at 700 hides no difference; it only keeps a failing run from printing megabytes.
        EXPECT_EQ(answer.reason.substr(0, 700), c.reason.substr(0, 700)) << c.body.substr(0, 80);
    }
    // A result is handed on as parsed JSON, whatever its type; checking that it is what the action
    // should give is left to the caller.
    EXPECT_EQ(read_anki_answer(R"({"result": [1, 2], "error": null})").result, json::array({1, 2}));
}

TEST_F(Anki, AHostileAnswerFailsTheContactNotTheProgram) {
    AnkiLink link(target(), library);
    // Deep enough to take a recursive writer down.
    anki.raw["*"] = nested_error(100000);
    // The failure has to come back as an ordinary outcome: nothing added, one note waiting, and
    // the same link usable for the next add.
    AnkiOutcome deep = link.add({note_of("коса")}, Duplicates::Refuse);
    EXPECT_TRUE(deep.added.empty());
    EXPECT_EQ(anki_status_text(deep), "Anki のエラー: AnkiConnect の答えを読めません（未送信 1 件）");

    // Megabytes of error with escapes in it: a short, inert message, a bounded log.
    anki.raw["*"] = json{{"result", nullptr}, {"error", "\x1b]0;owned\x07\u202e" + std::string(4 << 20, 'e')}}.dump();
    AnkiOutcome huge = link.add({note_of("рука")}, Duplicates::Refuse);
    const std::string said = anki_status_text(huge);
    EXPECT_LT(said.size(), 1200u) << said.size();
    EXPECT_EQ(said.find('\x1b'), std::string::npos);
    EXPECT_EQ(said.find("\u202e"), std::string::npos);
    EXPECT_EQ(said.find("\x07"), std::string::npos);
    // Neither failure lost a note: коса and рука both wait.
    EXPECT_EQ(library->waiting_note_count(), 2);
    const std::string log = home.dir.read("tarvel_ja_error.log");
    // At most 64 KiB of log after two failures, one of which had an answer of over 4 MiB.
    EXPECT_LT(log.size(), std::size_t{64} << 10);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);

    // Anki back: both notes go.
    anki.raw.clear();
    AnkiOutcome later = link.deliver_waiting();
    EXPECT_EQ(later.delivered_waiting, 2u);
    EXPECT_EQ(anki.stored().size(), 2u);
}

TEST_F(Anki, TheErrorLogIsRotatedAtAMegabyteKeepingOneOldLog) {
    const std::string log = home.dir.file("tarvel_ja_error.log");
    home.dir.write("tarvel_ja_error.log.old", "the oldest\n");
    // The log is filled to exactly its limit, so that the very next entry has to start a new file.
    home.dir.write("tarvel_ja_error.log", std::string(MAX_LOG_BYTES, 'o'));
    anki.add_error = "collection is not available";
    AnkiLink(target(), library).add({note_of("коса")}, Duplicates::Refuse);
    // The full log has taken the place of the old one, whose "the oldest" is gone: there are never
    // more than these two files to grow.
    EXPECT_EQ(home.dir.read("tarvel_ja_error.log.old"), std::string(MAX_LOG_BYTES, 'o'));
    EXPECT_NE(home.dir.read("tarvel_ja_error.log").find("AnkiConnect addNote: collection is not available"),
              std::string::npos);
    EXPECT_LT(home.dir.read("tarvel_ja_error.log").size(), std::size_t{4096});

    // No entry takes more than its bound, however long its failure's text.
    append_log_line(std::string(1 << 20, 'x'), log);
    // The file held under 4096 bytes before this, as checked above. The entry given is 1 MiB, so
    // the sum holds only if it was cut to MAX_LOG_ENTRY_BYTES; the 100 leaves room for what is
    // written around it.
    EXPECT_LE(home.dir.read("tarvel_ja_error.log").size(), std::size_t{4096} + MAX_LOG_ENTRY_BYTES + 100);
}

TEST_F(Anki, OnlyANumberSaysANoteWasAdded) {
    AnkiLink link(target(), library);
    // Each answer has a null error, as a success does, but no whole number as the result: null, a
    // string of digits, an array, a fraction. Taking one for a success would drop the note from
    // the library though Anki has not confirmed it.
    const std::vector<std::string> answers{R"({"result": null, "error": null})",
                                           R"({"result": "1700000000000", "error": null})",
                                           R"({"result": [1], "error": null})", R"({"result": 1.5, "error": null})"};
    std::int64_t waiting = 0;
    for (const std::string& answer : answers) {
        anki.raw["addNote"] = answer;
        // The counter makes each key new, слово0 to слово3. With one key for all, the note would
        // wait only once and the counts below would not grow.
        AnkiOutcome outcome = link.add({note_of("слово" + std::to_string(waiting))}, Duplicates::Refuse);
        ++waiting;
        EXPECT_TRUE(outcome.added.empty()) << answer;
        // The notes that wait already are tried first, and refused the same way.
        ASSERT_EQ(outcome.refused.size(), static_cast<std::size_t>(waiting)) << answer;
        for (const auto& [word, why] : outcome.refused) EXPECT_EQ(why, "AnkiConnect の答えを読めません") << answer;
        EXPECT_EQ(library->waiting_note_count(), waiting) << answer;
    }
    anki.raw.clear();
    EXPECT_EQ(link.deliver_waiting().delivered_waiting, static_cast<std::size_t>(waiting));
    // The canned answers stored nothing in the fake, so the four notes here all come from the last
    // delivery, one for each answer.
    EXPECT_EQ(anki.stored().size(), answers.size());
}

TEST_F(Anki, ADeckOrNoteTypeMadeMeanwhileIsUsed) {
    anki.made_meanwhile = true;
    AnkiLink link(target(), library);
    AnkiOutcome outcome = link.add({note_of("коса")}, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(outcome), "Anki に追加しました: коса（デッキ tarvel-ja）");
    // createModel is asked once and not tried again: learning that the name exists by now is as
    // good as having made it, and the note goes out.
    EXPECT_EQ(anki.count("createModel"), 1u);
}

// Four senders find the same three waiting notes. Each note has to be claimed by one of them
// before it is sent, or Anki would get it up to four times.
TEST_F(Anki, SendersAtOnceSendEachWaitingNoteOnce) {
    AnkiLink keeper(target(), library);
    // The notes are only stored here; sending them is left entirely to the threads.
    keeper.keep_waiting({note_of("a"), note_of("b"), note_of("c")}, Duplicates::Refuse);
    // Each sender on a connection of its own, as separate programs are;
    // slow answers keep them side by side.
    anki.delay = std::chrono::milliseconds(20);
    std::vector<std::unique_ptr<AnkiLink>> links;
    for (int i = 0; i < 4; ++i) {
        // Another Library on the same file, not the shared object, so the claim has to hold in the
        // database itself and not through a lock inside one object.
        links.push_back(std::make_unique<AnkiLink>(target(), std::make_shared<Library>(library->path())));
    }
    std::vector<std::thread> senders;
    std::atomic<std::size_t> delivered{0};
    for (auto& link : links) {
        // The captured link is the element in links, which is not changed while the threads run
        // and outlives them, as they are joined below. The count is atomic because all four add to
        // it.
        senders.emplace_back([&delivered, &link] { delivered += link->deliver_waiting().delivered_waiting; });
    }
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(anki.count("addNote"), 3u);
    EXPECT_EQ(anki.stored().size(), 3u);
    // How the notes are split among the senders is left to chance, so only the sum can be checked.
    EXPECT_EQ(delivered.load(), 3u);
    EXPECT_EQ(library->waiting_note_count(), 0);
}

TEST(WaitingNotes, AClaimHoldsUntilSettledOrExpired) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    Library other(dir.file("library.sqlite"));
    auto note = [](std::string key) {
        // The id is left at 0; the ids used for settling are read back from the library.
        return WaitingNote{0, "deck", "type", std::move(key), "{}", false, Clock::time_point(std::chrono::seconds(1)),
                           ""};
    };
    library.add_waiting_notes({note("a"), note("b")});
    // Claiming both returns them and, until they are settled or the claim runs out, hides them
    // from the other connection.
    std::vector<WaitingNote> mine = library.claim_waiting_notes();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_TRUE(other.claim_waiting_notes().empty());
    // Released, refused or delivered: free again, or gone.
    library.settle_waiting_notes({mine[0].id}, {}, {mine[1].id});
    // A claim of zero length has run out as soon as it is made, which stands in for a sender that
    // died without settling and spares the test a wait.
    std::vector<WaitingNote> theirs = other.claim_waiting_notes(std::chrono::microseconds(0));
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].key, "b");
    // A claim that has run out (its sender killed) is anyone's.
    EXPECT_EQ(library.claim_waiting_notes().size(), 1u);
    // A claimed note still counts as waiting, since it leaves the library only when it is settled
    // as delivered.
    EXPECT_EQ(library.waiting_note_count(), 1);
}

TEST(WaitingNotes, WholeTransactionsAndOneNoteAKey) {
    TempDir dir;
    Library library(dir.file("library.sqlite"));
    auto note = [](std::string key, bool dup = false) {
        return WaitingNote{0, "deck", "type", std::move(key), "{}", dup, Clock::time_point(std::chrono::seconds(1)),
                           ""};
    };
    // Four are given and three kept: the second "a" adds nothing, while the "b" that allows a
    // duplicate is a different request from the plain "b" and stays beside it.
    library.add_waiting_notes({note("a"), note("b"), note("a"), note("b", true)});
    std::vector<WaitingNote> waiting = library.waiting_notes();
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0].key, "a");
    EXPECT_EQ(waiting[1].key, "b");
    EXPECT_TRUE(waiting[2].allow_duplicate);

    // "a" is delivered and removed, the plain "b" is refused and stays with its reason, and the
    // third note, which is in neither list, is left as it was.
    library.settle_waiting_notes({waiting[0].id}, {{waiting[1].id, "refused"}});
    waiting = library.waiting_notes();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].key, "b");
    EXPECT_EQ(waiting[0].error, "refused");
    EXPECT_EQ(library.waiting_note_count(), 2);

    // Kept across openings, beside the schema's own version.
    const int version = library.schema_version();
    Library again(dir.file("library.sqlite"));
    EXPECT_EQ(again.waiting_note_count(), 2);
    EXPECT_EQ(again.schema_version(), version);
}

// A loopback dictionary site with the homonyms' page and a page reached
// through a dictionary form, and the free translation endpoint.
class AnkiPages : public Anki {
protected:
    // The base class comes first, as it starts the fake Anki and opens the library. The two web
    // servers are started before conf is filled in, because conf holds their addresses, and the
    // dictionary is written before the services are made from it.
    void SetUp() override {
        Anki::SetUp();
        site.page("коса", "kosa.html")
            .page("косий", "kosyi.html")
            .page("пролітати", "prolitaty.html")
            .page("долоня", "dolonia.html");
        free.server.Get("/translate_a/single", testing::fake_free_endpoint(free_requests, free_status));
        site.start();
        free.start();
        testing::write_tiny_dictionary(home.dir, "hunspell");
        conf = {{"base_url", site.base_url()},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"},
                {"hunspell_dir", home.dir.file("hunspell")}};
        services = make_services(settings_from(conf), {home.dir.file("cache.json"), ""});
    }

    SearchResult found(const std::string& word) {
        SearchOptions options;
        options.view = note_view();
        options.record = false;
        SearchResult result = tarvel::search(word, options, services);
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(result.outcome, SearchOutcome::Found) << word;
        return result;
    }

    testing::FakeSite site;
    test::Running<> free;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
    Conf conf;
    SearchServices services;
};

TEST_F(AnkiPages, HomonymsGiveOneNoteEachWithTheirOwnFields) {
    SearchResult result = found("коса");
    std::vector<Note> notes = notes_of(result, "коса");
    // ASSERT, since the notes are indexed up to 3 below.
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(note_keys(result.articles), (std::vector<std::string>{"коса¹", "коса²", "коса³", "коса⁴"}));
    const Note& first = notes[0];
    EXPECT_EQ(first.key(), "коса¹");
    // The headword is shown as on the page, in capitals with its stress mark, while the key above
    // is the plain word; both keep the homonym's number.
    EXPECT_EQ(first[NoteField::Headword], "КОСА́¹");
    EXPECT_EQ(first[NoteField::Grammar], "и, <i>女性</i>");
    // "訳:" is what the fake endpoint puts before a text, so it marks what went through
    // translation. The label "заст." does not: it has a Japanese wording of its own here and stays
    // Ukrainian in the original below.
    EXPECT_EQ(first[NoteField::Meanings],
              "<div class=\"sense\"><b>1.</b> 訳:Заплетене волосся.</div>"
              "<div class=\"sense\"><b>2.</b> <i>［古語］</i> 訳:Чуб у запорожців.</div>");
    EXPECT_EQ(first[NoteField::Examples],
              "<div class=\"ex\"><b>1.</b> <i>Дівчина з довгою косою</i><br>訳:Дівчина з довгою косою</div>"
              "<div class=\"ex\"><b>2.</b> <i>На голові коса була</i><br>訳:На голові коса була</div>");
    EXPECT_EQ(first[NoteField::Original],
              "<div class=\"sense\"><b>1.</b> Заплетене волосся.</div>"
              "<div class=\"sense\"><b>2.</b> <i>заст.</i> Чуб у запорожців.</div>");
    EXPECT_TRUE(
        first[NoteField::Forms].starts_with("<table class=\"forms\"><caption>коса́　（名詞、女性、無生）</caption>"
                                            "<tr><th></th><th>単数（однина）</th>"))
        << first[NoteField::Forms];
    // The query is the UTF-8 of "коса", percent-encoded, without the homonym's number, as all four
    // stand on one page. The address serves as both the link and its text.
    EXPECT_EQ(first[NoteField::Source], "<a href=\"" + site.url("/index.php?swrd=%D0%BA%D0%BE%D1%81%D0%B0") + "\">" +
                                            site.url("/index.php?swrd=%D0%BA%D0%BE%D1%81%D0%B0") + "</a>");
    EXPECT_EQ(first.tags, (std::vector<std::string>{"tarvel-ja", "名詞"}));
    // The fourth is an adverb, with text that must not reach Anki raw.
    EXPECT_EQ(notes[3].key(), "коса⁴");
    EXPECT_EQ(notes[3].tags, (std::vector<std::string>{"tarvel-ja", "副詞"}));
    // Anki fields are HTML, so <, > and & from the dictionary must be escaped, or Anki would take
    // "<на нас>" for a tag and not show it.
    EXPECT_NE(notes[3][NoteField::Examples].find("&lt;на нас&gt; &amp; мовчить"), std::string::npos)
        << notes[3][NoteField::Examples];

    // Sent, they are four notes, and stay apart.
    AnkiLink link(target(), library);
    // The numbers in the keys keep the four apart; under the bare word "коса" they would count as
    // duplicates of one another.
    AnkiOutcome outcome = link.add(notes, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(outcome), "Anki に追加しました: коса¹、коса²、коса³、коса⁴（デッキ tarvel-ja）");
    EXPECT_EQ(anki.stored().size(), 4u);
    EXPECT_EQ(anki.stored()[3].fields.at("例文"), notes[3][NoteField::Examples]);
}

TEST_F(AnkiPages, ADictionaryFormGivesTheLemmasNote) {
    SearchResult result = found("пролітає");
    EXPECT_EQ(result.dictionary_form, "пролітати");
    std::vector<Note> notes = notes_of(result, "пролітає");
    ASSERT_EQ(notes.size(), 1u);
    // The key is the lemma's, so the note is recognised as the same one whichever form was looked
    // up; word keeps what was typed.
    EXPECT_EQ(notes[0].key(), "пролітати");
    EXPECT_EQ(notes[0].word, "пролітає");
    EXPECT_EQ(notes[0].tags, (std::vector<std::string>{"tarvel-ja", "動詞"}));
    // The lemma's own first examples, as for the lemma searched itself.
    EXPECT_EQ(notes[0].fields, notes_of(found("пролітати"), "пролітає")[0].fields);
}

// "косою" is a form of both коса and косий. Four homonyms and one adjective make five notes, each
// with the page and the table of its own headword rather than of the word typed.
TEST_F(AnkiPages, AFormOfTwoWordsGivesANotePerHeadwordWithItsOwnPage) {
    SearchResult result = found("косою");
    std::vector<Note> notes = notes_of(result, "косою");
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(note_keys(result.articles), (std::vector<std::string>{"коса¹", "коса²", "коса³", "коса⁴", "косий"}));
    const std::string kosa = site.url("/index.php?swrd=%D0%BA%D0%BE%D1%81%D0%B0");
    const std::string kosyi = site.url("/index.php?swrd=%D0%BA%D0%BE%D1%81%D0%B8%D0%B9");
    EXPECT_EQ(notes[0][NoteField::Source], "<a href=\"" + kosa + "\">" + kosa + "</a>");
    EXPECT_EQ(notes[4][NoteField::Source], "<a href=\"" + kosyi + "\">" + kosyi + "</a>");
    EXPECT_EQ(notes[4][NoteField::Headword], "КОСИ́Й");
    // Each word's table goes to its own notes only.
    EXPECT_NE(notes[4][NoteField::Forms].find("коси́й"), std::string::npos) << notes[4][NoteField::Forms];
    EXPECT_EQ(notes[0][NoteField::Forms].find("коси́й"), std::string::npos) << notes[0][NoteField::Forms];
}

// One word goes out both ways, as a line of the export file and as a note to the fake, and the two
// are compared field by field so that they cannot drift apart.
TEST_F(AnkiPages, TheFileExportWritesTheSameFields) {
    ExportOptions options;
    options.interval = std::chrono::milliseconds(0);
    const std::string out = home.dir.file("cards.txt");
    export_words({"долоня"}, out, options, services);
    const std::string content = home.dir.read("cards.txt");
    std::vector<std::string> line;
    {
        // The newline in front and the tab behind tie the match to a line whose first field is the
        // word, as the word also stands inside other fields; the + 1 steps over that newline.
        const std::size_t start = content.find("\nдолоня\t") + 1;
        std::string l = content.substr(start, content.find('\n', start) - start);
        std::size_t from = 0;
        // Splits at each tab. An empty field still gives an empty string, so index i stays the
        // field of that number; the last piece has no tab after it and is added after the loop.
        for (std::size_t tab; (tab = l.find('\t', from)) != std::string::npos; from = tab + 1) {
            line.push_back(l.substr(from, tab - from));
        }
        line.push_back(l.substr(from));
    }
    // The note's fields and one more column, the tags.
    ASSERT_EQ(line.size(), NOTE_FIELD_COUNT + 1) << content;

    AnkiLink link(target(), library);
    link.add(notes_of(found("долоня"), "долоня"), Duplicates::Refuse);
    const auto stored = anki.stored();
    ASSERT_EQ(stored.size(), 1u);
    const auto& fields = stored[0].fields;
    const auto source = static_cast<std::size_t>(NoteField::Source);
    const auto sound = static_cast<std::size_t>(NoteField::Sound);
    for (std::size_t i = 0; i < NOTE_FIELD_COUNT; ++i) {
        // These two differ on purpose between the ways and are checked one by one below.
        if (i != source && i != sound) {
            EXPECT_EQ(line[i], fields.at(std::string(NOTE_FIELD_NAMES[i]))) << i;
        }
    }
    // The file's 出典 carries the word's mark as well, unseen.
    EXPECT_EQ(line[source], fields.at("出典") + "<!-- tarvel-ja:долоня 1/1 -->");
    EXPECT_EQ(line[NOTE_FIELD_COUNT], "tarvel-ja 名詞");
    // The same sound: the file names it itself, AnkiConnect appends it to the field it was given.
    EXPECT_EQ(line[sound], "[sound:tarvel-ja-долоня.wav] [dɔˈlɔnʲɑ]");
    EXPECT_EQ(fields.at("発音"), "[dɔˈlɔnʲɑ][sound:tarvel-ja-долоня.wav]");
    EXPECT_TRUE(home.dir.read("cards.txt.media/tarvel-ja-долоня.wav").starts_with("RIFF"));
    EXPECT_TRUE(anki.media.at("tarvel-ja-долоня.wav").starts_with("RIFF"));
}

// The link is given a voice that returns fixed bytes, so the request can be compared exactly,
// without a real synthesizer.
TEST_F(AnkiPages, TheSoundGoesWithTheNoteAsAudio) {
    const std::vector<Note> notes = notes_of(found("долоня"), "долоня");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0][NoteField::Sound], "[sound:tarvel-ja-долоня.wav] [dɔˈlɔnʲɑ]");
    EXPECT_EQ(notes[0].sound_file, "tarvel-ja-долоня.wav");
    std::vector<std::string> voiced;
    auto voice = [&voiced](std::string_view phonemes) {
        voiced.emplace_back(phonemes);
        return std::string("RIFF-wav");
    };
    AnkiLink link(target(), library, voice);
    AnkiOutcome outcome = link.add(notes, Duplicates::Refuse);
    EXPECT_EQ(anki_status_text(outcome), "Anki に追加しました: долоня（デッキ tarvel-ja）");
    // Called once, with the note's phonemes and not with the transcription shown in brackets.
    EXPECT_EQ(voiced, (std::vector<std::string>{notes[0].phonemes}));
    const json audio = anki.calls("addNote").at(0).at("params").at("note").at("audio");
    // The data is Base64 of the voice's eight bytes "RIFF-wav", which makes twelve characters with
    // one "=" of padding.
    EXPECT_EQ(audio, json::array({{{"data", "UklGRi13YXY="}, {"filename", "tarvel-ja-долоня.wav"},
                                   {"fields", json::array({"発音"})}}}));
    EXPECT_EQ(anki.media.at("tarvel-ja-долоня.wav"), "RIFF-wav");
    // The note's own field starts with the sound tag, but the tag is taken out before sending:
    // Anki appends one for the audio it is given, and the field would otherwise name the sound
    // twice.
    EXPECT_EQ(anki.stored().at(0).fields.at("発音"), "[dɔˈlɔnʲɑ][sound:tarvel-ja-долоня.wav]");
}

TEST_F(AnkiPages, WithoutASynthesizerTheNoteGoesWithoutItsSound) {
    std::vector<Note> notes = notes_of(found("долоня"), "долоня");
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit a voice returning a string.
    auto mute = [](std::string_view) -> std::string {
        throw speech::SpeechError("espeak-ng (libespeak-ng1) が見つかりません");
    };
    // Anki closed first: the note waits, and goes with what it can have.
    AnkiTarget away = target();
    away.url = "http://127.0.0.1:1/";
    AnkiLink(away, library, mute).add(notes, Duplicates::Refuse);
    ASSERT_EQ(library->waiting_note_count(), 1);
    AnkiLink link(target(), library, mute);
    const AnkiOutcome outcome = link.deliver_waiting();
    // A failing voice does not hold the note back: it counts as added, and the reason for the
    // silence follows in the status line.
    EXPECT_EQ(anki_status_text(outcome), "Anki に追加しました: долоня（デッキ tarvel-ja） — "
                                         "音声なしで送りました: espeak-ng (libespeak-ng1) が見つかりません");
    EXPECT_FALSE(anki.calls("addNote").at(0).at("params").at("note").contains("audio"));
    // Only the transcription remains; a sound tag would point to a file that Anki does not have.
    EXPECT_EQ(anki.stored().at(0).fields.at("発音"), "[dɔˈlɔnʲɑ]");
    EXPECT_TRUE(anki.media.empty());

    // A waiting note keeps what makes its sound.
    AnkiLink(away, library).add({notes_of(found("коса"), "коса").at(0)}, Duplicates::Refuse);
    // Nothing but the library connects this link with the one before, so the file name and the
    // phonemes must have been stored with the waiting note; the audio is made only at delivery.
    AnkiLink(target(), library, [](std::string_view) { return std::string("RIFF"); }).deliver_waiting();
    // The homonym's number is part of the file name, so the sounds of коса¹ and коса² do not
    // overwrite each other.
    EXPECT_EQ(anki.media.count("tarvel-ja-коса¹.wav"), 1u);
}

// The command line's sink: once Anki cannot be reached, the rest wait
// without asking again.
TEST_F(Anki, SinkStopsAskingOnceAnkiIsGone) {
    AnkiTarget t = target();
    t.url = "http://127.0.0.1:1/";
    AnkiLink link(t, library);
    AnkiSink sink(link);
    // When Anki cannot be asked, a word counts as not there, so it is still looked up and its
    // notes are kept rather than skipped.
    EXPECT_FALSE(sink.has("коса"));
    sink.take("коса", {note_of("коса¹"), note_of("коса²")});
    sink.take("ліса", {note_of("ліса")});
    EXPECT_TRUE(sink.outcome().unreachable);
    // The outcome adds up over the calls: two notes from the first take and one from the second.
    EXPECT_EQ(sink.outcome().waiting, 3);
    EXPECT_EQ(library->waiting_note_count(), 3);
}

}  // namespace
}  // namespace tarvel
