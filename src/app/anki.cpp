/*
 * Sends vocabulary notes to Anki through AnkiConnect, and stores in the library those Anki has not
 * taken. Notes become items, which are grouped by deck and note type, checked for duplicates and
 * added one at a time; each item's fate then decides what is reported and what waits. Requests go
 * out as JSON posts, and the answers are sorted into kinds before other code looks at them.
 * Waiting notes are claimed and sent ahead of new ones. Deck, note type and field names learnt
 * from Anki are cached under the contact_ lock and dropped when Anki is unreachable or an item is
 * refused.
 */
#include "app/anki.h"

#include <algorithm>
#include <map>

#include "app/error_log.h"
#include "app/voice.h"
#include "text/cancel.h"
#include "text/json_depth.h"
#include "text/shown.h"
#include "text/unicode.h"

namespace tarvel {

using nlohmann::json;
using nlohmann::ordered_json;

// The double braces are Anki's field references, so the names inside have to agree with
// NOTE_FIELD_NAMES, which createModel sends as the field list along with this template.
const char* const ANKI_CARD_FRONT = "<div class=\"head\">{{見出し}}</div>";

// FrontSide is Anki's own reference and repeats the rendered front. The other references name our
// fields; upgrade() sends this text again after adding fields to an older note type, since added
// fields show on the card only when the template names them.
const char* const ANKI_CARD_BACK =
    "{{FrontSide}}\n"
    "<hr id=\"answer\">\n"
    "<div class=\"sound\">{{発音}}</div>\n"
    "<div class=\"gram\">{{文法}}</div>\n"
    "<div class=\"meanings\">{{意味}}</div>\n"
    "<div class=\"examples\">{{例文}}</div>\n"
    "<div class=\"context\">{{文脈}}</div>";

// Light by default; Anki marks its night mode with the class nightMode.
const char* const ANKI_CARD_CSS =
    ".card {\n"
    "  font-family: \"Noto Sans\", \"Noto Sans CJK JP\", sans-serif;\n"
    "  font-size: 19px;\n"
    "  line-height: 1.55;\n"
    "  text-align: left;\n"
    "  color: #1f2328;\n"
    "  background-color: #fcfcfa;\n"
    "  margin: 0 auto;\n"
    "  max-width: 40em;\n"
    "  padding: 0 12px;\n"
    "}\n"
    ".head { font-size: 1.6em; font-weight: bold; text-align: center; margin: 0.6em 0; letter-spacing: 0.02em; }\n"
    "hr#answer { border: none; border-top: 1px solid #d0d0c8; margin: 0.8em 0; }\n"
    ".gram { color: #57606a; margin-bottom: 0.5em; }\n"
    ".gram i, .sense i { color: #2f6f4e; font-style: normal; font-size: 0.85em; }\n"
    ".sense { margin: 0.25em 0; }\n"
    ".examples { margin-top: 0.6em; }\n"
    ".ex { margin: 0.3em 0 0.3em 1em; color: #3b3f45; }\n"
    ".ex i { color: #5b3e8f; }\n"
    ".sound { color: #57606a; text-align: center; margin-bottom: 0.5em; }\n"
    ".context { margin-top: 0.6em; padding-left: 0.6em; border-left: 3px solid #d0d0c8; color: #3b3f45; }\n"
    "table.forms { border-collapse: collapse; margin: 0.5em 0; font-size: 0.85em; }\n"
    "table.forms th, table.forms td { border-bottom: 1px solid #e2e2dc; padding: 2px 8px; text-align: left; }\n"
    "table.forms caption { text-align: left; color: #57606a; }\n"
    ".nightMode.card, .nightMode .card { color: #e6e6e1; background-color: #1f2124; }\n"
    ".nightMode hr#answer { border-top-color: #44474d; }\n"
    ".nightMode .gram, .nightMode table.forms caption { color: #a4abb3; }\n"
    ".nightMode .gram i, .nightMode .sense i { color: #7fc8a0; }\n"
    ".nightMode .ex { color: #cfd2d6; }\n"
    ".nightMode .ex i { color: #c3a8f0; }\n"
    ".nightMode .sound { color: #a4abb3; }\n"
    ".nightMode .context { color: #cfd2d6; border-left-color: #44474d; }\n"
    ".nightMode table.forms th, .nightMode table.forms td { border-bottom-color: #3a3d42; }\n";

namespace {

// Counts bytes, not characters, and limits only what log_refusal() copies of an answer; the
// message before it is logged whole.
constexpr std::size_t LOGGED_ANSWER_BYTES = 4000;

// The text of a field we made: our escapes undone, line breaks as such.
std::string text_of(std::string_view html) {
    // Holds just the escapes our own fields are taken to contain, not HTML in general; other
    // references and tags pass through text_of() as they stand.
    static const std::pair<std::string_view, std::string_view> refs[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#9;", "\t"}, {"<br>", "\n"}};
    std::string out;
    // One pass from left to right, and what was written is not looked at again. So "&amp;lt;"
    // gives "&" at index 0, goes on at index 5 and copies "lt;", ending as "&lt;" and not as "<".
    for (std::size_t i = 0; i < html.size();) {
        bool matched = false;
        for (const auto& [ref, c] : refs) {
            if (html.substr(i, ref.size()) == ref) {
                out += c;
                i += ref.size();
                matched = true;
                break;
            }
        }
        // Reached when no reference starts here: one byte is copied. The bytes of a multi-byte
        // UTF-8 character thus go through one by one, unchanged.
        if (!matched) out += html[i++];
    }
    return out;
}

// The error log's line for a failed call: the answer's start, on one line.
void log_refusal(std::string_view action, const std::string& message, std::string_view answer) {
    std::string line = "AnkiConnect " + std::string(action) + ": " + message;
    if (!answer.empty()) {
        line += " — ";
        line += text::printable(answer.substr(0, LOGGED_ANSWER_BYTES));
    }
    append_log_line(line);
}

// The exception carries only the message; the server's answer goes to the error log and no
// further.
[[noreturn]] void refuse(std::string_view action, const std::string& message, std::string_view answer) {
    log_refusal(action, message, answer);
    throw AnkiError(message);
}

constexpr const char* UNREADABLE_ANSWER = "AnkiConnect の答えを読めません";

// Anki's words for a note it has already, and for a deck or note type of a
// name it has (as createModel says it).
bool says_duplicate(std::string_view error) { return error.find("duplicate") != std::string_view::npos; }
// Matching is by substring, so it depends on the English wording of the error. read_anki_answer()
// tests for a duplicate first, and a text with both phrases counts as a duplicate.
bool says_exists(std::string_view error) { return error.find("already exists") != std::string_view::npos; }

// Bytes as base64, as AnkiConnect takes a file's data.
std::string base64(std::string_view bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        // Three bytes are packed into 24 bits, with zeros for those past the end. The cast to
        // unsigned char matters: a negative char would be sign-extended and spoil the higher bits.
        std::uint32_t chunk = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            chunk = chunk << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        // n bytes fill n + 1 digits, and the rest is padding. For the single byte "M" (0x4D) the
        // chunk is 0x4D0000; its top six bits are 19, "T", the next six are 16, "Q", and the
        // result is "TQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? DIGITS[chunk >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

// A note type an earlier version made: our first fields in our order, the later ones missing.
bool earlier_ours(const std::vector<std::string>& fields) {
    // The upper bound is tested before std::equal runs, which keeps the comparison from reading
    // past the end of NOTE_FIELD_NAMES. A complete note type fails that bound, so it is not
    // upgraded again.
    return fields.size() >= EARLIER_NOTE_FIELD_COUNT && fields.size() < NOTE_FIELD_COUNT &&
           std::equal(fields.begin(), fields.end(), NOTE_FIELD_NAMES.begin());
}

const std::string SOUND_FIELD(NOTE_FIELD_NAMES[static_cast<std::size_t>(NoteField::Sound)]);

// Compact, with non-ASCII text left as UTF-8. The replace handler puts U+FFFD for bytes that are
// not valid UTF-8, where the default handler would throw and the note could be neither sent nor
// stored.
std::string dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

}  // namespace

// The key is a separate argument because it is not read from the settings here; an empty one means
// that requests carry no key at all.
AnkiTarget anki_target(const Settings& settings, std::string key) {
    AnkiTarget target;
    target.url = settings.anki_connect_url;
    target.deck = settings.anki_deck;
    target.note_type = settings.anki_note_type;
    target.key = std::move(key);
    return target;
}

AnkiConnect::AnkiConnect(AnkiTarget target, RequestLimits limits, double timeout)
    : target_(std::move(target)), limits_(limits), timeout_(timeout) {}

// Sorts an answer without throwing on malformed JSON. The early returns leave the kind at its
// default with UNREADABLE_ANSWER as the reason, so only an object with both "result" and "error"
// gets past them.
AnkiAnswer read_anki_answer(std::string_view body) {
    AnkiAnswer answer;
    answer.reason = UNREADABLE_ANSWER;
    // Checked before parsing: the parser, dump() and the destructor recurse a level at a time.
    if (text::json_nests_deeper_than(body)) return answer;
    // With exceptions off, text that is not JSON becomes a discarded value, which fails the
    // is_object() test below.
    json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || !parsed.contains("result") || !parsed.contains("error")) return answer;
    const json& error = parsed["error"];
    // A null error alone decides success. The result may itself be null or of an unexpected type,
    // so callers check the shape they need, as names_of() and ids_of() do.
    if (error.is_null()) {
        answer.kind = AnkiAnswer::Kind::Result;
        answer.reason.clear();
        answer.result = std::move(parsed["result"]);
        return answer;
    }
    // An error that is not a string is turned into JSON text, so that it can still be searched for
    // the known phrases and shown.
    const std::string said = error.is_string() ? error.get<std::string>()
                                             : error.dump(-1, ' ', false, json::error_handler_t::replace);
    answer.kind = says_duplicate(said) ? AnkiAnswer::Kind::Duplicate
                  : says_exists(said)  ? AnkiAnswer::Kind::Exists
                                       : AnkiAnswer::Kind::Refused;
    // The phrases are looked for in the raw text above; only the reason kept for people goes
    // through quoted_text().
    answer.reason = text::quoted_text(said);
    return answer;
}

// For actions where anything but a result is a failure: duplicates and existing names are thrown
// too, with their kind in the exception. Code that has to treat those as ordinary answers uses
// ask().
json AnkiConnect::call(std::string_view action, json params, const std::stop_token& stop) {
    AnkiAnswer answer = ask(action, std::move(params), stop);
    if (answer.kind != AnkiAnswer::Kind::Result) throw AnkiError(answer.reason, answer.kind);
    return std::move(answer.result);
}

// Posts one action and returns the sorted answer, even when Anki refused it. Exceptions are left
// for the cases with no usable reply: AnkiUnreachable when the connection could not be made or
// timed out, AnkiError for other network failures and for HTTP errors.
AnkiAnswer AnkiConnect::ask(std::string_view action, json params, const std::stop_token& stop) {
    ordered_json request = ordered_json::object();
    request["action"] = std::string(action);
    // From this API version AnkiConnect wraps replies in an object with "result" and "error", the
    // shape read_anki_answer() insists on.
    request["version"] = 6;
    request["params"] = std::move(params);
    // The member is left out, not sent empty, when no key is set.
    if (!target_.key.empty()) request["key"] = target_.key;

    Response resp;
    try {
        // A connection of its own: a server that holds the end of an answer
        // back until the start is acknowledged stalls a second request on a
        // kept connection for the client's delayed ACK (some 40 ms); a new
        // one costs a fraction of a millisecond on this computer.
        SafeSession session(limits_);
        resp = session.post_body(target_.url, dump(request), "application/json", {}, timeout_, stop);
    } catch (const TransportError& e) {
        // These two are not written to the error log: Anki not running is an expected state, in
        // which notes are kept and sent later. The callers tell it apart from a refusal by the
        // exception's type.
        if (e.reason() == NetFailure::Unreachable || e.reason() == NetFailure::Deadline)
            throw AnkiUnreachable(e.what());
        refuse(action, e.what(), {});
    } catch (const NetError& e) {
        refuse(action, e.what(), {});
    }
    // Checked before the body is read as an answer, so an error page is reported by its HTTP
    // status, with the body's start in the log, and not as an unreadable answer.
    if (resp.status < 200 || resp.status > 299) {
        const std::string reason = resp.reason.empty() ? "" : " " + text::quoted_text(resp.reason);
        refuse(action, "HTTP " + std::to_string(resp.status) + reason, resp.body);
    }
    AnkiAnswer answer = read_anki_answer(resp.body);
    // A duplicate or a name that is there already is an answer, not a failure.
    if (answer.kind == AnkiAnswer::Kind::Refused || answer.kind == AnkiAnswer::Kind::Malformed) {
        log_refusal(action, answer.reason, resp.body);
    }
    return answer;
}

// Builds one quoted term of Anki's search language. Quotes, backslashes and the wildcards * and _
// are escaped so that they match literally: "deck" and "my_deck" give "deck:my\_deck", quotes
// included, which would otherwise also match "my-deck". The separating colon is added outside
// put().
std::string anki_search_term(std::string_view name, std::string_view value) {
    std::string out = "\"";
    auto put = [&out](std::string_view text) {
        for (char c : text) {
            if (c == '"' || c == '\\' || c == '*' || c == '_') out += '\\';
            out += c;
        }
    };
    put(name);
    out += ':';
    put(value);
    return out + "\"";
}

// Folds in the outcome of a later step. Lists and the delivered and unkept counts add up, and
// unreachable stays true once set. The first unvoiced cause is kept, while the last note type and
// the last unkept cause win.
void AnkiOutcome::merge(const AnkiOutcome& later) {
    added.insert(added.end(), later.added.begin(), later.added.end());
    present.insert(present.end(), later.present.begin(), later.present.end());
    refused.insert(refused.end(), later.refused.begin(), later.refused.end());
    if (!later.note_type.empty()) note_type = later.note_type;
    for (const std::string& field : later.missing_fields) {
        if (std::find(missing_fields.begin(), missing_fields.end(), field) == missing_fields.end()) {
            missing_fields.push_back(field);
        }
    }
    unreachable = unreachable || later.unreachable;
    delivered_waiting += later.delivered_waiting;
    // Replaced and not added, because it is the library's total at that moment. An outcome that
    // never set it brings its own value along, so the total has to be read after the last merge,
    // as add() and deliver_waiting() do.
    waiting = later.waiting;
    unkept += later.unkept;
    if (!later.unkept_cause.empty()) unkept_cause = later.unkept_cause;
    if (unvoiced.empty()) unvoiced = later.unvoiced;
}

// Puts the outcome into one line for the user, or an empty string when there is nothing to tell.
// Pieces are joined with a dash, while the count of waiting notes is attached in brackets without
// one.
std::string anki_status_text(const AnkiOutcome& outcome) {
    const std::string unkept =
        outcome.unkept > 0 ? "ライブラリに書き込めないため " + std::to_string(outcome.unkept) + " 件のノートを残せませんでした"
                           : std::string();
    // Unreachable wins over everything else, including notes added before the connection was lost.
    // If notes could not be stored either, the promise to send them later is left out and the loss
    // is told in its place.
    if (outcome.unreachable) {
        if (!unkept.empty()) return "Anki が起動していません — " + unkept;
        return "Anki が起動していません。起動したら送ります（未送信 " + std::to_string(outcome.waiting) + " 件）";
    }
    auto listed = [](const std::vector<std::string>& words) {
        std::string out;
        for (const std::string& w : words) out += (out.empty() ? "" : "、") + w;
        return out;
    };
    std::vector<std::string> pieces;
    // Added notes by deck, in the order they were added.
    std::vector<std::pair<std::string, std::vector<std::string>>> by_deck;
    // A vector and not a map, to keep the order of first appearance. Words a, b, c added to decks
    // X, Y, X give "a、c" for X and then "b" for Y.
    for (const AnkiOutcome::Added& a : outcome.added) {
        auto it = std::find_if(by_deck.begin(), by_deck.end(), [&](const auto& d) { return d.first == a.deck; });
        if (it == by_deck.end()) it = by_deck.insert(by_deck.end(), {a.deck, {}});
        it->second.push_back(a.word);
    }
    for (const auto& [deck, words] : by_deck) {
        pieces.push_back("Anki に追加しました: " + listed(words) + "（デッキ " + deck + "）");
    }
    if (!outcome.present.empty()) pieces.push_back("Anki に既にあります: " + listed(outcome.present));
    // Only the first refusal's reason is shown, without its word, to keep the line short.
    if (!outcome.refused.empty()) pieces.push_back("Anki のエラー: " + outcome.refused.front().second);
    if (!outcome.missing_fields.empty()) {
        pieces.push_back("ノートタイプ「" + outcome.note_type + "」にない項目: " + listed(outcome.missing_fields));
    }
    // A missing sound is worth telling only when a note did go in without it.
    if (!outcome.unvoiced.empty() && !outcome.added.empty()) pieces.push_back(unvoiced_text(outcome.unvoiced));
    std::string text;
    for (const std::string& piece : pieces) text += (text.empty() ? "" : " — ") + piece;
    if (outcome.waiting > 0) text += "（未送信 " + std::to_string(outcome.waiting) + " 件）";
    if (!unkept.empty()) text += (text.empty() ? "" : " — ") + unkept;
    return text;
}

bool AnkiPresence::all_present() const {
    // The emptiness test is needed because all_of is true for an empty range: without it, asking
    // about no notes would report them all present.
    return !ids.empty() && std::all_of(ids.begin(), ids.end(), [](const auto& found) { return !found.empty(); });
}

// Joins the ids found for the notes, without repeats and in the order first met, since two of the
// asked notes can match the same note in Anki.
std::vector<std::int64_t> AnkiPresence::all_ids() const {
    std::vector<std::int64_t> out;
    for (const auto& found : ids) {
        for (std::int64_t id : found) {
            if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
        }
    }
    return out;
}

// One note on its way: new, or waiting in the library.
struct AnkiLink::Item {
    // Pending means that no verdict was reached, because sending stopped first. Added and Present
    // both count as delivered. Refused carries its reason in error. send_group() and send() change
    // only items that are still Pending.
    enum class Fate { Pending, Added, Present, Refused };
    // Set only for notes claimed from the library. settle() reads it without a check, so it must
    // be there for those; keep() skips items that have it, or they would be stored a second time.
    std::optional<std::int64_t> waiting_id;
    std::string deck;
    std::string note_type;
    ordered_json fields = ordered_json::object();  // our field names to values, in our order
    std::vector<std::string> tags;
    std::string sound_file;  // Note::sound_file and Note::phonemes
    std::string phonemes;
    bool allow_duplicate = false;
    Fate fate = Fate::Pending;
    std::string error;

    // The first field's value, still in its escaped HTML form; record_fates() undoes the escapes
    // before it is shown. A missing or non-string field gives an empty string.
    std::string key() const {
        auto it = fields.find(std::string(NOTE_FIELD_NAMES[0]));
        return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    // The stored form of a note, read back by deliver_waiting_locked(), so its member names must
    // stay the same on both sides and for notes already waiting. Deck, note type, key and the
    // duplicate choice are not in here: keep() stores them in the WaitingNote beside it.
    std::string payload() const {
        ordered_json j = ordered_json::object();
        j["fields"] = fields;
        j["tags"] = tags;
        if (!sound_file.empty()) j["sound"] = {{"file", sound_file}, {"phonemes", phonemes}};
        return dump(j);
    }
};

// A note type as Anki has it.
struct AnkiLink::Model {
    std::vector<std::string> fields;
    bool ours = false;  // made here, with our fields
};

// The library may be null and the voice empty. Without a library nothing can wait and unsent notes
// count as unkept; without a voice notes go out with no audio.
AnkiLink::AnkiLink(AnkiTarget target, std::shared_ptr<Library> library, Voice voice)
    : target_(std::move(target)), library_(std::move(library)), voice_(std::move(voice)) {}

namespace {

std::vector<std::string> names_of(const json& result) {
    std::vector<std::string> names;
    if (!result.is_array()) return names;
    for (const json& name : result) {
        if (name.is_string()) names.push_back(name.get<std::string>());
    }
    return names;
}

}  // namespace

// The three caches go together, so that the next look() asks Anki for the names and the fields
// anew.
void AnkiLink::forget_learnt() {
    decks_.reset();
    note_types_.reset();
    fields_.clear();
}

// Finds the note type's fields, or nothing when Anki lacks the deck or the note type. Names known
// from the cache cost no request; on a miss both lists are fetched again before the answer is no.
// In either case both sets are filled on return, which prepare() relies on.
std::optional<AnkiLink::Model> AnkiLink::look(AnkiConnect& anki, const std::string& deck, const std::string& note_type,
                                              const std::stop_token& stop) {
    auto known = [&] { return decks_ && note_types_ && decks_->count(deck) && note_types_->count(note_type); };
    if (!known()) {
        // Anki may have gained them since it was last asked.
        auto decks = names_of(anki.call("deckNames", json::object(), stop));
        auto types = names_of(anki.call("modelNames", json::object(), stop));
        decks_.emplace(decks.begin(), decks.end());
        note_types_.emplace(types.begin(), types.end());
        if (!known()) return std::nullopt;
    }
    // Field lists are fetched once per note type and then served from the cache, so fields changed
    // in Anki meanwhile go unseen until forget_learnt().
    auto cached = std::find_if(fields_.begin(), fields_.end(), [&](const auto& m) { return m.first == note_type; });
    if (cached == fields_.end()) {
        auto names = names_of(anki.call("modelFieldNames", {{"modelName", note_type}}, stop));
        cached = fields_.insert(fields_.end(), {note_type, std::move(names)});
    }
    Model model;
    model.fields = cached->second;
    // The four-iterator form also compares lengths: a note type with one field more, one fewer or
    // in another order is not ours.
    model.ours = std::equal(model.fields.begin(), model.fields.end(), NOTE_FIELD_NAMES.begin(), NOTE_FIELD_NAMES.end());
    return model;
}

namespace {

// Makes a deck or a note type; one of that name made meanwhile is as good.
void make(AnkiConnect& anki, std::string_view action, json params, const std::stop_token& stop) {
    AnkiAnswer answer = anki.ask(action, std::move(params), stop);
    if (answer.kind != AnkiAnswer::Kind::Result && answer.kind != AnkiAnswer::Kind::Exists) {
        throw AnkiError(answer.reason, answer.kind);
    }
}

}  // namespace

// Returns a note type that is ready for sending, making what is missing. An existing one with an
// older set of our fields is upgraded; one with foreign fields is used as it is.
AnkiLink::Model AnkiLink::prepare(AnkiConnect& anki, const std::string& deck, const std::string& note_type,
                                  const std::stop_token& stop) {
    if (std::optional<Model> model = look(anki, deck, note_type, stop)) {
        if (earlier_ours(model->fields)) return upgrade(anki, note_type, *model, stop);
        return *model;
    }
    // Both sets can be dereferenced here, since look() returns nothing only after it has filled
    // them.
    if (!decks_->count(deck)) {
        // Another copy of the program may have made it since Anki was asked.
        make(anki, "createDeck", {{"deck", deck}}, stop);
        // Entered by hand so that the look() below finds the deck without asking Anki for the list
        // again.
        decks_->insert(deck);
    }
    if (!note_types_->count(note_type)) {
        json fields = json::array();
        for (std::string_view name : NOTE_FIELD_NAMES) fields.push_back(std::string(name));
        json params = {{"modelName", note_type},
                       {"inOrderFields", fields},
                       {"css", ANKI_CARD_CSS},
                       {"isCloze", false},
                       {"cardTemplates",
                        json::array({{{"Name", "単語カード"}, {"Front", ANKI_CARD_FRONT}, {"Back", ANKI_CARD_BACK}}})}};
        make(anki, "createModel", params, stop);
        note_types_->insert(note_type);
        std::vector<std::string> ours(NOTE_FIELD_NAMES.begin(), NOTE_FIELD_NAMES.end());
        // An old entry under this name has to go first: look() takes the first match, and a stale
        // list would hide the new one.
        std::erase_if(fields_, [&](const auto& m) { return m.first == note_type; });
        fields_.emplace_back(note_type, std::move(ours));
    }
    std::optional<Model> model = look(anki, deck, note_type, stop);
    if (!model) throw AnkiError("deck or note type not made: " + deck + ", " + note_type);
    return *model;
}

// Adds the missing fields at the end, in our order. With five of, say, seven fields present, the
// loop adds those at index 5 and 6. The explicit index keeps the order that std::equal in look()
// compares.
AnkiLink::Model AnkiLink::upgrade(AnkiConnect& anki, const std::string& note_type, Model model,
                                  const std::stop_token& stop) {
    for (std::size_t i = model.fields.size(); i < NOTE_FIELD_COUNT; ++i) {
        const std::string name(NOTE_FIELD_NAMES[i]);
        anki.call("modelFieldAdd", {{"modelName", note_type}, {"fieldName", name}, {"index", i}}, stop);
        model.fields.push_back(name);
    }
    // The cache is replaced only after the last field went in. If call() throws earlier, send()
    // marks the group's items refused and drops the caches, so the next attempt starts from the
    // fields Anki really has.
    std::erase_if(fields_, [&](const auto& m) { return m.first == note_type; });
    fields_.emplace_back(note_type, model.fields);
    // The card's back shows them; a template the learner renamed is left
    // as it is (the refusal goes to the error log).
    const json back = {{"Front", ANKI_CARD_FRONT}, {"Back", ANKI_CARD_BACK}};
    // ask() and not call(): a refusal comes back as an answer, which is ignored, and the notes can
    // still be sent.
    anki.ask("updateModelTemplates", {{"model", {{"name", note_type}, {"templates", {{"単語カード", back}}}}}}, stop);
    model.ours = true;
    return model;
}

void AnkiLink::add_audio(json& note, const Item& item, AnkiOutcome& outcome) const {
    // The voice runs only if its sound can be used. A note type without the sound field has no
    // such member in the note's "fields", because anki_note() fills in only what the model has.
    if (item.sound_file.empty() || !voice_ || !note["fields"].contains(SOUND_FIELD)) return;
    try {
        const std::string wav = voice_(item.phonemes);
        // AnkiConnect keeps the file among Anki's media and appends its
        // "[sound:...]" to the field.
        note["audio"] = json::array(
            {{{"data", base64(wav)}, {"filename", item.sound_file}, {"fields", json::array({SOUND_FIELD})}}});
    } catch (const Error& e) {
        // The note goes without its sound; the status says why.
        if (outcome.unvoiced.empty()) outcome.unvoiced = e.what();
    }
}

namespace {

// The note as Anki takes it: the note type's fields that are ours, filled.
json anki_note(const std::string& deck, const std::string& note_type, const std::vector<std::string>& model_fields,
               const ordered_json& fields, const std::vector<std::string>& tags, bool allow_duplicate) {
    json filled = json::object();
    // Goes by the note type's fields, not ours, so a field of ours that it lacks is dropped and a
    // foreign field is not sent. This lets notes go into a note type the learner made.
    for (const std::string& name : model_fields) {
        auto it = fields.find(name);
        if (it != fields.end()) filled[name] = *it;
    }
    // The scope limits Anki's duplicate check to the note's deck, in keeping with find_notes(),
    // which searches that deck too.
    return {{"deckName", deck},
            {"modelName", note_type},
            {"fields", filled},
            {"tags", tags},
            {"options", {{"allowDuplicate", allow_duplicate}, {"duplicateScope", "deck"}}}};
}

std::vector<std::int64_t> ids_of(const json& result) {
    std::vector<std::int64_t> ids;
    if (!result.is_array()) return ids;
    for (const json& id : result) {
        if (id.is_number_integer()) ids.push_back(id.get<std::int64_t>());
    }
    return ids;
}

// The notes of that deck and note type whose first field is the note's.
std::vector<std::int64_t> find_notes(AnkiConnect& anki, const std::string& deck, const std::string& note_type,
                                     const std::vector<std::string>& model_fields, const ordered_json& fields,
                                     const std::stop_token& stop) {
    // The first field of the note type is the one Anki compares for duplicates. If it is not one
    // of ours, or its value is empty, there is nothing to search by; an empty value would match
    // notes whose field is empty.
    if (model_fields.empty()) return {};
    auto it = fields.find(model_fields.front());
    if (it == fields.end() || !it->is_string() || it->get<std::string>().empty()) return {};
    const std::string query = anki_search_term("deck", deck) + " " + anki_search_term("note", note_type) + " " +
                              anki_search_term(model_fields.front(), it->get<std::string>());
    return ids_of(anki.call("findNotes", {{"query", query}}, stop));
}

// Asks about many notes in one request. The answers are matched to the notes by position, so a
// reply of another length is thrown out: two answers for three notes could not be assigned. An
// entry that is not a boolean counts as false.
std::vector<bool> can_add(AnkiConnect& anki, const json& notes, const std::stop_token& stop) {
    if (notes.empty()) return {};
    json result = anki.call("canAddNotes", {{"notes", notes}}, stop);
    std::vector<bool> out;
    if (result.is_array()) {
        for (const json& b : result) out.push_back(b.is_boolean() && b.get<bool>());
    }
    if (out.size() != notes.size()) throw AnkiError("canAddNotes: " + std::to_string(out.size()) + " answers");
    return out;
}

}  // namespace

// Sends the items of one deck and note type and sets their fates. An exception can leave some of
// them Pending; those decided before it keep their fate.
void AnkiLink::send_group(const std::vector<Item*>& mine, const std::string& deck, const std::string& note_type,
                          AnkiConnect& anki, AnkiOutcome& outcome, const std::stop_token& stop) {
    const Model model = prepare(anki, deck, note_type, stop);
    // Fields can be missing only in a note type that is not ours. The names are gathered without
    // repeats, as several groups may report to the same outcome.
    if (!model.ours) {
        for (std::string_view name : NOTE_FIELD_NAMES) {
            if (std::find(model.fields.begin(), model.fields.end(), name) != model.fields.end()) continue;
            outcome.note_type = note_type;
            if (std::find(outcome.missing_fields.begin(), outcome.missing_fields.end(), name) ==
                outcome.missing_fields.end()) {
                outcome.missing_fields.emplace_back(name);
            }
        }
    }

    // Duplicates known before anything is added.
    json asked = json::array();
    // Runs parallel to asked: addable[i] belongs to checked[i], not to mine[i], because items that
    // allow duplicates are left out of the question.
    std::vector<Item*> checked;
    for (Item* item : mine) {
        if (item->allow_duplicate) continue;
        asked.push_back(anki_note(deck, note_type, model.fields, item->fields, item->tags, false));
        checked.push_back(item);
    }
    std::vector<bool> addable = can_add(anki, asked, stop);
    for (std::size_t i = 0; i < checked.size(); ++i) {
        // A false from canAddNotes does not prove a duplicate, since Anki also turns down a note
        // for other reasons, such as an empty first field. Only a note that is found becomes
        // Present; the others stay Pending and get their reason from addNote.
        if (addable[i]) continue;
        if (!find_notes(anki, deck, note_type, model.fields, checked[i]->fields, stop).empty()) {
            checked[i]->fate = Item::Fate::Present;
        }
    }

    // Adding one by one gives each note its own answer. Two equal notes in one group both pass the
    // check above, and the second then comes back as a duplicate and ends as Present.
    for (Item* item : mine) {
        if (item->fate != Item::Fate::Pending) continue;
        json note = anki_note(deck, note_type, model.fields, item->fields, item->tags, item->allow_duplicate);
        add_audio(note, *item, outcome);
        const AnkiAnswer answer = anki.ask("addNote", {{"note", std::move(note)}}, stop);
        switch (answer.kind) {
        case AnkiAnswer::Kind::Result:
            // Only a note id says the note was added.
            if (answer.result.is_number_integer()) {
                item->fate = Item::Fate::Added;
            } else {
                item->fate = Item::Fate::Refused;
                item->error = UNREADABLE_ANSWER;
                append_log_line("AnkiConnect addNote: " + item->error + " — " +
                                text::quoted_text(answer.result.dump(-1, ' ', false, json::error_handler_t::replace)));
            }
            break;
        case AnkiAnswer::Kind::Duplicate: item->fate = Item::Fate::Present; break;
        // "Already exists" is good news only when making a deck or note type; as a reply to
        // addNote it means the note did not go in.
        case AnkiAnswer::Kind::Exists:
        case AnkiAnswer::Kind::Refused:
        case AnkiAnswer::Kind::Malformed:
            item->fate = Item::Fate::Refused;
            item->error = answer.reason;
            break;
        }
    }
}

// Told in `outcome`: what the note types lack. The notes' fates stay in the items.
void AnkiLink::send(std::vector<Item>& items, AnkiConnect& anki, AnkiOutcome& outcome, const std::stop_token& stop) {
    // Each deck and note type in the order first met.
    std::vector<std::pair<std::string, std::string>> groups;
    for (const Item& item : items) {
        std::pair<std::string, std::string> g{item.deck, item.note_type};
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(std::move(g));
    }
    for (const auto& [deck, note_type] : groups) {
        // Holds pointers into items, so that vector must not grow or move while a group is being
        // sent.
        std::vector<Item*> mine;
        for (Item& item : items) {
            if (item.deck == deck && item.note_type == note_type && item.fate == Item::Fate::Pending) {
                mine.push_back(&item);
            }
        }
        try {
            send_group(mine, deck, note_type, anki, outcome, stop);
        } catch (const AnkiError& e) {
            // A failure concerns the whole group but not the others: items without a verdict are
            // refused with its text, and the loop goes on to the next deck and note type. Other
            // exceptions pass through and leave their items Pending.
            for (Item* item : mine) {
                if (item->fate != Item::Fate::Pending) continue;
                item->fate = Item::Fate::Refused;
                item->error = e.what();
            }
        }
    }
    // A refusal may come from what was learnt going out of date (a deck
    // removed, Anki started on another profile): asked again next time.
    if (std::any_of(items.begin(), items.end(), [](const Item& i) { return i.fate == Item::Fate::Refused; })) {
        forget_learnt();
    }
}

// Turns fates into the lists the status text uses. Pending items are left out, as they show up in
// the waiting or unkept count instead.
void AnkiLink::record_fates(const std::vector<Item>& items, AnkiOutcome& outcome) {
    for (const Item& item : items) {
        const std::string word = text_of(item.key());
        switch (item.fate) {
        case Item::Fate::Added: outcome.added.push_back({word, item.deck}); break;
        case Item::Fate::Present: outcome.present.push_back(word); break;
        case Item::Fate::Refused: outcome.refused.emplace_back(word, item.error); break;
        case Item::Fate::Pending: break;
        }
    }
}

namespace {

std::vector<std::string> tags_of(const ordered_json& j) {
    std::vector<std::string> tags;
    if (!j.is_array()) return tags;
    for (const auto& t : j) {
        if (t.is_string()) tags.push_back(t.get<std::string>());
    }
    return tags;
}

}  // namespace

// Claims the library's waiting notes, sends them and settles every claim, also when sending is cut
// short. The caller must hold contact_.
void AnkiLink::deliver_waiting_locked(AnkiConnect& anki, AnkiOutcome& outcome, const std::stop_token& stop) {
    if (!library_) return;
    // Claimed, so that a copy of the program sending at the same time
    // sends none of them again.
    std::vector<WaitingNote> waiting = library_->claim_waiting_notes(ANKI_CLAIM);
    if (waiting.empty()) return;
    std::vector<Item> items;
    std::vector<std::int64_t> unreadable;
    for (const WaitingNote& note : waiting) {
        // The library is a file like any other: checked before it is parsed.
        ordered_json payload = text::json_nests_deeper_than(note.payload)
                                   ? ordered_json(ordered_json::value_t::discarded)
                                   : ordered_json::parse(note.payload, nullptr, /*allow_exceptions=*/false);
        if (!payload.is_object() || !payload.contains("fields") || !payload["fields"].is_object()) {
            // Settled together with the delivered ones, since trying a note that cannot be read
            // again would not help. It is not counted in delivered_waiting.
            unreadable.push_back(note.id);
            continue;
        }
        Item item;
        item.waiting_id = note.id;
        item.deck = note.deck;
        item.note_type = note.note_type;
        item.fields = payload["fields"];
        if (payload.contains("tags")) item.tags = tags_of(payload["tags"]);
        if (payload.contains("sound") && payload["sound"].is_object()) {
            item.sound_file = payload["sound"].value("file", "");
            item.phonemes = payload["sound"].value("phonemes", "");
        }
        item.allow_duplicate = note.allow_duplicate;
        items.push_back(std::move(item));
    }
    if (!unreadable.empty()) {
        append_log_line("Anki: " + std::to_string(unreadable.size()) + " unreadable waiting notes dropped");
    }

    // Kept apart from the caller's outcome until settle(), so that only this run's results are
    // merged into it.
    AnkiOutcome sent;
    // Sorts the claimed notes by fate for the library: delivered, refused with the reason, or
    // released because no verdict was reached. It must run after record_fates(), as it merges sent
    // into the caller's outcome.
    auto settle = [&] {
        std::vector<std::int64_t> delivered = unreadable;
        std::vector<std::pair<std::int64_t, std::string>> refused;
        std::vector<std::int64_t> released;
        for (const Item& item : items) {
            switch (item.fate) {
            case Item::Fate::Added:
            case Item::Fate::Present:
                delivered.push_back(*item.waiting_id);
                ++sent.delivered_waiting;
                break;
            case Item::Fate::Refused: refused.emplace_back(*item.waiting_id, item.error); break;
            case Item::Fate::Pending: released.push_back(*item.waiting_id); break;
            }
        }
        library_->settle_waiting_notes(delivered, refused, released);
        outcome.merge(sent);
    };
    try {
        send(items, anki, sent, stop);
    } catch (...) {
        // What Anki has taken before it went away counts.
        record_fates(items, sent);
        settle();
        // Passed on once the claims are settled, so the caller still learns that Anki went away or
        // the sending was called off.
        throw;
    }
    record_fates(items, sent);
    settle();
}

// Stores the items that Anki did not take. Refused ones are kept as well, with their error. Items
// already waiting are skipped, and afterwards the waiting total is read afresh.
void AnkiLink::keep(const std::vector<Item>& items, AnkiOutcome& outcome) {
    std::vector<WaitingNote> notes;
    for (const Item& item : items) {
        if (item.waiting_id || item.fate == Item::Fate::Added || item.fate == Item::Fate::Present) continue;
        WaitingNote note;
        note.deck = item.deck;
        note.note_type = item.note_type;
        note.key = item.key();
        note.payload = item.payload();
        note.allow_duplicate = item.allow_duplicate;
        note.queued = Clock::now();
        note.error = item.error;
        notes.push_back(std::move(note));
    }
    // Starts as the full number and drops to zero only once the library has taken the notes. With
    // three items, one added and two pending, a failed write leaves 2 to be told as unkept.
    std::int64_t lost = static_cast<std::int64_t>(notes.size());
    if (library_ && lost > 0) {
        try {
            library_->add_waiting_notes(notes);
            lost = 0;
        } catch (const std::exception& e) {
            append_log_line("Anki: " + std::to_string(lost) + " notes could not wait in the library: " +
                            failure_text(e));
            // A read-only library explains itself better than the text of the failed write does,
            // so its note is preferred.
            outcome.unkept_cause = library_->read_only() ? std::string(library_->read_only_note()) : e.what();
        }
    } else if (lost > 0) {
        outcome.unkept_cause = "no library";
    }
    // Notes that could not be kept are not said to wait.
    outcome.waiting = waiting_count();
    outcome.unkept += lost;
}

// A count that cannot be read is taken as zero, so that a library error does not break the sending
// or the status; deliver_waiting() then has nothing to do.
std::int64_t AnkiLink::waiting_count() const {
    if (!library_) return 0;
    try {
        return library_->waiting_note_count();
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<AnkiLink::Item> AnkiLink::items_of(const std::vector<Note>& notes, Duplicates duplicates) const {
    std::vector<Item> items;
    for (const Note& note : notes) {
        Item item;
        item.deck = target_.deck;
        item.note_type = target_.note_type;
        // Fills every field first, which fixes their order in the ordered object. The sound
        // field's value is replaced below and keeps its place.
        for (std::size_t i = 0; i < NOTE_FIELD_COUNT; ++i) {
            item.fields[std::string(NOTE_FIELD_NAMES[i])] = note.fields[i];
        }
        // AnkiConnect writes the sound's "[sound:...]" itself, with the audio.
        item.fields[SOUND_FIELD] = transcription_field(note);
        item.sound_file = note.sound_file;
        item.phonemes = note.phonemes;
        item.tags = note.tags;
        item.allow_duplicate = duplicates == Duplicates::Allow;
        items.push_back(std::move(item));
    }
    return items;
}

// Delivers what waits and then the new notes, under one lock and over the same AnkiConnect. If
// Anki is unreachable the call still returns normally: notes without a verdict are stored and the
// outcome says so.
AnkiOutcome AnkiLink::add(const std::vector<Note>& notes, Duplicates duplicates, const std::stop_token& stop) {
    std::lock_guard lock(contact_);
    std::vector<Item> items = items_of(notes, duplicates);
    AnkiOutcome outcome;
    AnkiConnect anki(target_);
    try {
        deliver_waiting_locked(anki, outcome, stop);
        send(items, anki, outcome, stop);
    } catch (const AnkiUnreachable&) {
        outcome.unreachable = true;
        forget_learnt();
    } catch (const Cancelled&) {
        // Called off, the notes are not lost: they wait.
        keep(items, outcome);
        throw;
    }
    // Reached after an unreachable Anki too: notes added before the break are reported, and keep()
    // stores the rest.
    record_fates(items, outcome);
    keep(items, outcome);
    return outcome;
}

// Stores notes without trying Anki. The outcome is marked unreachable, so the status text tells of
// notes to be sent later and a merge keeps the mark.
AnkiOutcome AnkiLink::keep_waiting(const std::vector<Note>& notes, Duplicates duplicates) {
    std::lock_guard lock(contact_);
    std::vector<Item> items = items_of(notes, duplicates);
    AnkiOutcome outcome;
    outcome.unreachable = true;
    keep(items, outcome);
    return outcome;
}

AnkiOutcome AnkiLink::deliver_waiting(const std::stop_token& stop) {
    std::lock_guard lock(contact_);
    AnkiOutcome outcome;
    // Spares Anki a request when nothing waits.
    if (waiting_count() == 0) return outcome;
    AnkiConnect anki(target_);
    try {
        deliver_waiting_locked(anki, outcome, stop);
    } catch (const AnkiUnreachable&) {
        outcome.unreachable = true;
        forget_learnt();
    }
    // Must come last, because the merge in settle() overwrites the field with the value of the
    // partial outcome.
    outcome.waiting = waiting_count();
    return outcome;
}

// Unlike add(), lets AnkiUnreachable reach the caller: without Anki there is no answer to give.
// The learnt names are dropped first.
AnkiPresence AnkiLink::presence(const std::vector<Note>& notes, const std::stop_token& stop, AnkiOutcome* delivered) {
    std::lock_guard lock(contact_);
    try {
        return presence_locked(notes, stop, delivered);
    } catch (const AnkiUnreachable&) {
        forget_learnt();
        throw;
    }
}

AnkiPresence AnkiLink::presence_locked(const std::vector<Note>& notes, const std::stop_token& stop,
                                       AnkiOutcome* delivered) {
    AnkiConnect anki(target_);
    AnkiOutcome sent;
    // Waiting notes go first, so that a word still in the queue can be found in Anki by the search
    // below.
    deliver_waiting_locked(anki, sent, stop);
    sent.waiting = waiting_count();
    // Handed over before the questions that follow, so the caller has the delivery's result even
    // if one of them throws.
    if (delivered) *delivered = sent;

    AnkiPresence presence;
    // One list for each note, by position, and empty until something is found; the early returns
    // below thus say that no note is present.
    presence.ids.resize(notes.size());
    if (notes.empty()) return presence;
    std::optional<Model> model = look(anki, target_.deck, target_.note_type, stop);
    // Without the deck or the note type, Anki has none of the notes.
    if (!model) return presence;
    json asked = json::array();
    std::vector<ordered_json> fields;
    for (const Note& note : notes) {
        ordered_json f = ordered_json::object();
        for (std::size_t i = 0; i < NOTE_FIELD_COUNT; ++i) f[std::string(NOTE_FIELD_NAMES[i])] = note.fields[i];
        // Duplicates are not allowed in the question, whatever the learner chose; otherwise Anki
        // would call a note it already has addable.
        asked.push_back(anki_note(target_.deck, target_.note_type, model->fields, f, note.tags, false));
        fields.push_back(std::move(f));
    }
    std::vector<bool> addable = can_add(anki, asked, stop);
    // Only notes that cannot be added are searched for, which saves a request for each new word.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!addable[i])
            presence.ids[i] = find_notes(anki, target_.deck, target_.note_type, model->fields, fields[i], stop);
    }
    return presence;
}

void AnkiLink::browse(const std::vector<std::int64_t>& ids, const std::stop_token& stop) {
    std::lock_guard lock(contact_);
    // Anki's search for note ids takes a list with commas: ids 12 and 34 give "nid:12,34".
    std::string query = "nid:";
    for (std::size_t i = 0; i < ids.size(); ++i) query += (i ? "," : "") + std::to_string(ids[i]);
    AnkiConnect(target_).call("guiBrowse", {{"query", query}}, stop);
}

std::vector<std::string> AnkiLink::deck_names(const std::stop_token& stop) {
    std::lock_guard lock(contact_);
    std::vector<std::string> names = names_of(AnkiConnect(target_).call("deckNames", json::object(), stop));
    // Asks Anki on each call and puts the fresh list in place of the learnt one, so the next
    // look() starts from it.
    decks_.emplace(names.begin(), names.end());
    return names;
}

std::vector<std::string> AnkiLink::note_type_names(const std::stop_token& stop) {
    std::lock_guard lock(contact_);
    std::vector<std::string> names = names_of(AnkiConnect(target_).call("modelNames", json::object(), stop));
    note_types_.emplace(names.begin(), names.end());
    return names;
}

// Once one word has found Anki unreachable, the following ones go straight to the library and do
// not wait for another failed connection. The merged outcome keeps that state, so this sink does
// not try Anki again.
void AnkiSink::take(const std::string& word, const std::vector<Note>& notes) {
    (void)word;
    if (outcome_.unreachable) {
        outcome_.merge(link_.keep_waiting(notes, Duplicates::Refuse));
    } else {
        outcome_.merge(link_.add(notes, Duplicates::Refuse));
    }
}

}  // namespace tarvel
