#pragma once
// Notes straight to Anki through its add-on AnkiConnect (API version 6):
// the deck and the note type made on the first add, a note type that is
// there already used as it is, duplicates known before anything is added,
// and nothing lost while Anki is closed: a note that cannot be delivered
// waits in the library and goes first at the next contact.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/export.h"
#include "app/keys.h"
#include "app/library.h"
#include "app/notes.h"
#include "app/settings.h"
#include "app/voice.h"
#include "net/session.h"
#include "text/shown.h"

namespace tarvel {

// Anki runs on this computer: it answers at once or not at all.
inline constexpr RequestLimits ANKI_LIMITS{15, std::size_t{8} << 20};
inline constexpr double ANKI_TIMEOUT_S = 10;
// How long a sender has the waiting notes it took to itself; a sender killed
// half-way leaves them to the next one after this.
inline constexpr std::chrono::minutes ANKI_CLAIM{1};

// The card of the note type made here: front, back and style.
extern const char* const ANKI_CARD_FRONT;
extern const char* const ANKI_CARD_BACK;
extern const char* const ANKI_CARD_CSS;

// Where notes go.
struct AnkiTarget {
    std::string url = DEFAULT_ANKI_CONNECT_URL;
    std::string deck = DEFAULT_ANKI_DECK;
    std::string note_type = DEFAULT_ANKI_NOTE_TYPE;
    std::string key;  // sent only when set
    bool operator==(const AnkiTarget&) const = default;
};

// The settings' target with `key`, the remembered one (RememberedKeys::anki).
AnkiTarget anki_target(const Settings& settings, std::string key = {});

// Anki cannot be reached: a connection refused or timed out means it is
// not running.
class AnkiUnreachable : public Error {
public:
    using Error::Error;
};

// What one AnkiConnect answer says, classified once where it is read.
struct AnkiAnswer {
    enum class Kind {
        Result,     // "error" is null: `result` is Anki's result
        Duplicate,  // Anki has that note already
        Exists,     // a deck or note type of that name is there already
        Refused,    // any other error
        Malformed,  // not an answer: not JSON, nested deeper than text::MAX_JSON_DEPTH, not
                    // an object with "result" and "error"
    };
    Kind kind = Kind::Malformed;
    nlohmann::json result;
    // Anki's error (text::quoted_text of it), or what is wrong with the answer.
    std::string reason;
};

// Reads an answer's body. Never fails, never recurses deeper than
// text::MAX_JSON_DEPTH.
AnkiAnswer read_anki_answer(std::string_view body);

// Anki said no, or answered with something that is not an answer. The
// message is Anki's own text, quoted; the start of the answer is in the error log.
class AnkiError : public Error {
public:
    explicit AnkiError(std::string message, AnkiAnswer::Kind kind = AnkiAnswer::Kind::Refused)
        : Error(std::move(message)), kind_(kind) {}
    AnkiAnswer::Kind kind() const { return kind_; }

private:
    AnkiAnswer::Kind kind_;
};

// One AnkiConnect request after another, each on a connection of its own.
class AnkiConnect {
public:
    explicit AnkiConnect(AnkiTarget target, RequestLimits limits = ANKI_LIMITS, double timeout = ANKI_TIMEOUT_S);

    // Sends {"action", "version": 6, "params"} (with "key" when one is set)
    // and reads the answer, whatever it says. AnkiUnreachable, AnkiError
    // when no answer came (an HTTP error, a broken transfer), or Cancelled.
    AnkiAnswer ask(std::string_view action, nlohmann::json params = nlohmann::json::object(),
                   const std::stop_token& stop = {});
    // The "result" of ask()'s answer; AnkiError of the answer's kind for
    // any answer but a result (the start of the answer written to the
    // error log).
    nlohmann::json call(std::string_view action, nlohmann::json params = nlohmann::json::object(),
                        const std::stop_token& stop = {});
    const AnkiTarget& target() const { return target_; }

private:
    AnkiTarget target_;
    RequestLimits limits_;
    double timeout_;
};

// Anki's search for a field's exact value: "name:value", quoted, with
// Anki's wildcards and quotes taken as themselves.
std::string anki_search_term(std::string_view name, std::string_view value);

enum class Duplicates { Refuse, Allow };

// What became of the notes of one contact, the waiting ones included.
struct AnkiOutcome {
    struct Added {
        std::string word;  // the note's "単語", as text
        std::string deck;
        bool operator==(const Added&) const = default;
    };
    std::vector<Added> added;
    std::vector<std::string> present;                          // "単語" of notes Anki has already
    std::vector<std::pair<std::string, std::string>> refused;  // "単語" and Anki's reason
    // The note type was there already without these of our fields.
    std::string note_type;
    std::vector<std::string> missing_fields;
    bool unreachable = false;
    std::size_t delivered_waiting = 0;  // waiting notes that Anki has now
    std::int64_t waiting = 0;           // notes still waiting afterwards
    // Notes neither delivered nor kept waiting: the library cannot be
    // written (`unkept_cause` says why) or there is none.
    std::int64_t unkept = 0;
    std::string unkept_cause;
    // Why notes went without their sound (no synthesizer), when any did.
    std::string unvoiced;

    // Everything of `later` after this one's.
    void merge(const AnkiOutcome& later);
};

// The status line of an outcome: "Anki に追加しました: {単語}（デッキ {deck}）",
// "Anki に既にあります: {単語}", "Anki のエラー: {error}", what the note type
// lacks, notes sent without their sound, and the notes still waiting; or, when Anki cannot be reached,
// "Anki が起動していません。起動したら送ります（未送信 {n} 件）".
std::string anki_status_text(const AnkiOutcome& outcome);

// Which of the notes Anki has: for each, the ids of the notes it found.
struct AnkiPresence {
    std::vector<std::vector<std::int64_t>> ids;
    // Every note is there (and there is one).
    bool all_present() const;
    std::vector<std::int64_t> all_ids() const;
};

// Anki for the life of the program: the target, the library where notes
// wait, and what it has learnt of Anki's decks and note types, so that they
// are asked for and made once. Safe to use from several threads: contacts
// take turns.
class AnkiLink {
public:
    // Without a library, notes that cannot be delivered are lost. `voice`
    // makes each note's sound as it goes out.
    AnkiLink(AnkiTarget target, std::shared_ptr<Library> library, Voice voice = espeak_voice());

    const AnkiTarget& target() const { return target_; }

    // Delivers the waiting notes, then adds `notes` to the target, making
    // its deck and note type when Anki lacks them. With Duplicates::Refuse a
    // note Anki has already is not sent again. A note not delivered (Anki
    // not reached, or refusing it) waits in the library, with the refusal.
    AnkiOutcome add(const std::vector<Note>& notes, Duplicates duplicates, const std::stop_token& stop = {});
    // Delivers the waiting notes, when any wait.
    AnkiOutcome deliver_waiting(const std::stop_token& stop = {});
    // Lets `notes` wait without asking Anki.
    AnkiOutcome keep_waiting(const std::vector<Note>& notes, Duplicates duplicates);
    std::int64_t waiting_count() const;

    // Delivers the waiting notes (told in `delivered` when given), then asks
    // which of `notes` Anki has (canAddNotes, then findNotes for those it
    // would refuse). Makes nothing. AnkiUnreachable, AnkiError.
    AnkiPresence presence(const std::vector<Note>& notes, const std::stop_token& stop = {},
                          AnkiOutcome* delivered = nullptr);
    // Opens Anki's browser on the notes.
    void browse(const std::vector<std::int64_t>& ids, const std::stop_token& stop = {});

    std::vector<std::string> deck_names(const std::stop_token& stop = {});
    std::vector<std::string> note_type_names(const std::stop_token& stop = {});

private:
    struct Item;
    struct Model;
    void send(std::vector<Item>& items, AnkiConnect& anki, AnkiOutcome& outcome, const std::stop_token& stop);
    void send_group(const std::vector<Item*>& mine, const std::string& deck, const std::string& note_type,
                    AnkiConnect& anki, AnkiOutcome& outcome, const std::stop_token& stop);
    Model prepare(AnkiConnect& anki, const std::string& deck, const std::string& note_type,
                  const std::stop_token& stop);
    // The note type an earlier version made, given the fields it lacks.
    Model upgrade(AnkiConnect& anki, const std::string& note_type, Model model, const std::stop_token& stop);
    // The note's sound as addNote's "audio", when it has one and it can be made.
    void add_audio(nlohmann::json& note, const Item& item, AnkiOutcome& outcome) const;
    std::optional<Model> look(AnkiConnect& anki, const std::string& deck, const std::string& note_type,
                              const std::stop_token& stop);
    void deliver_waiting_locked(AnkiConnect& anki, AnkiOutcome& outcome, const std::stop_token& stop);
    AnkiPresence presence_locked(const std::vector<Note>& notes, const std::stop_token& stop, AnkiOutcome* delivered);
    // The notes as items for the target's deck and note type.
    std::vector<Item> items_of(const std::vector<Note>& notes, Duplicates duplicates) const;
    void keep(const std::vector<Item>& items, AnkiOutcome& outcome);
    static void record_fates(const std::vector<Item>& items, AnkiOutcome& outcome);
    void forget_learnt();

    AnkiTarget target_;
    std::shared_ptr<Library> library_;
    Voice voice_;
    // One contact at a time.
    std::mutex contact_;
    // What Anki was found to have, under contact_; forgotten when Anki goes
    // away or refuses a note.
    std::optional<std::set<std::string>> decks_;
    std::optional<std::set<std::string>> note_types_;
    std::vector<std::pair<std::string, std::vector<std::string>>> fields_;  // note type, its fields
};

// The command line's `export --anki`: each word's notes added to Anki as
// they come. Once Anki cannot be reached, the rest wait without asking again.
class AnkiSink : public NoteSink {
public:
    explicit AnkiSink(AnkiLink& link) : link_(link) {}
    bool has(const std::string&) override { return false; }
    void take(const std::string& word, const std::vector<Note>& notes) override;
    const AnkiOutcome& outcome() const { return outcome_; }

private:
    AnkiLink& link_;
    AnkiOutcome outcome_;
};

}  // namespace tarvel
