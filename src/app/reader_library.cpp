/*
 * Answers the reader's questions about word forms, dictionary forms and saved texts with SQL on
 * the library's own connection, and records known words and texts there. The database work of each
 * public method runs under the library's mutex. Queries give an empty result when the reader's
 * tables are not there, while writes go through require_writable and throw on a read-only library.
 * The look-ups by word prepare their statements once, then bind, step and reset them for each word
 * inside one transaction.
 */
#include "app/reader_library.h"

#include "text/unicode.h"

namespace tarvel {

namespace {

using detail::from_us;
using detail::to_us;
using sql::Statement;
using sql::Transaction;

// Leaves the statement reset, since SQLite refuses a new bind on one that is still being stepped.
bool exists(Statement& q, const std::string& value) {
    q.bind(1, value);
    const bool found = q.step() && q.integer(0) != 0;
    q.reset();
    return found;
}

}  // namespace

std::string text_title(std::string_view body) {
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::u32string line =
            text::collapse_ws(text::strip(std::u32string_view(text::decode(body.substr(start, end - start)))));
        // The cut counts code points, so no letter is split; when the 40th is a space, rstrip
        // leaves a title of 39.
        if (!line.empty())
            return text::encode(text::rstrip(std::u32string_view(line).substr(0, TEXT_TITLE_CHARACTERS)));
        start = end + 1;
    }
    return {};
}

std::unordered_map<std::string, std::vector<FormReading>> ReaderLibrary::readings(
    const std::vector<std::string>& forms) {
    std::unordered_map<std::string, std::vector<FormReading>> out;
    std::lock_guard lock(library_.mutex_);
    if (!has_tables()) return out;
    // A plain BEGIN takes no write lock in SQLite, so it suits a read-only library too, and it
    // holds the queries below to one state of the data.
    Transaction t(library_.db_, "BEGIN");
    Statement tables(library_.db_, "SELECT DISTINCT lemma, stressed FROM page_forms WHERE form = ?1");
    Statement typed(library_.db_, "SELECT word FROM forms WHERE form = ?1 ORDER BY count DESC, word");
    for (const std::string& form : forms) {
        std::vector<FormReading> found;
        // A dictionary form known to both queries appears twice in the result, the second time
        // without a spelling; nothing merges the two here.
        for (Statement* q : {&tables, &typed}) {
            q->bind(1, form);
            while (q->step()) found.push_back({q->text(0), q == &tables ? q->text(1) : std::string()});
            q->reset();
        }
        if (!found.empty()) out.emplace(form, std::move(found));
    }
    t.commit();
    return out;
}

// Each lemma asked for gets an entry, all false when nothing is recorded, whereas readings leaves
// unknown forms out. Without the reader's tables the map is empty, so a caller cannot count on
// finding an entry.
std::unordered_map<std::string, WordState> ReaderLibrary::states(const std::vector<std::string>& lemmas) {
    std::unordered_map<std::string, WordState> out;
    std::lock_guard lock(library_.mutex_);
    if (!has_tables()) return out;
    Transaction t(library_.db_, "BEGIN");
    Statement star(library_.db_, "SELECT EXISTS(SELECT 1 FROM stars WHERE word = ?1)");
    Statement known(library_.db_, "SELECT EXISTS(SELECT 1 FROM known_words WHERE word = ?1)");
    // A row whose count is 0 does not make a word looked up.
    Statement seen(library_.db_, "SELECT EXISTS(SELECT 1 FROM words WHERE word = ?1 AND count > 0)");
    for (const std::string& lemma : lemmas)
        out[lemma] = {exists(star, lemma), exists(known, lemma), exists(seen, lemma)};
    t.commit();
    return out;
}

std::unordered_set<std::string> ReaderLibrary::with_pages(const std::vector<std::string>& lemmas) {
    std::unordered_set<std::string> out;
    std::lock_guard lock(library_.mutex_);
    if (!has_tables()) return out;
    Transaction t(library_.db_, "BEGIN");
    // The second test finds a headword on a page kept under another word: page_knowledge gives a
    // headword a row whose form and lemma are equal.
    Statement kept(library_.db_,
                   "SELECT EXISTS(SELECT 1 FROM pages WHERE word = ?1)"
                   " OR EXISTS(SELECT 1 FROM page_forms WHERE form = ?1 AND lemma = ?1)");
    for (const std::string& lemma : lemmas) {
        if (exists(kept, lemma)) out.insert(lemma);
    }
    t.commit();
    return out;
}

std::unordered_map<std::string, std::string> ReaderLibrary::first_senses(const std::vector<std::string>& lemmas) {
    std::unordered_map<std::string, std::string> out;
    std::lock_guard lock(library_.mutex_);
    if (!has_tables()) return out;
    Transaction t(library_.db_, "BEGIN");
    // The comparison page = ?1 yields 1 or 0, so the lemma's own page comes first; without one,
    // the lowest page in sort order decides, which keeps the choice stable.
    Statement sense(library_.db_, "SELECT mt FROM page_senses WHERE lemma = ?1 ORDER BY page = ?1 DESC, page LIMIT 1");
    for (const std::string& lemma : lemmas) {
        sense.bind(1, lemma);
        if (sense.step()) out.emplace(lemma, sense.text(0));
        sense.reset();
    }
    t.commit();
    return out;
}

// Callers hold the library's lock and call this before they open a transaction, so a refusal
// leaves nothing to roll back.
void ReaderLibrary::require_writable() const {
    if (library_.read_only_) {
        throw LibraryError(std::string(library_.read_only_note()) + ": " + library_.read_only_cause_);
    }
}

std::pair<std::string, bool> ReaderLibrary::set_known(std::string_view word, bool known) {
    const std::string key = headword_key(word);
    if (key.empty()) throw LibraryError("an empty word cannot be marked known");
    std::lock_guard lock(library_.mutex_);
    require_writable();
    Transaction t(library_.db_);
    // IGNORE keeps the time of the first marking when the word is known already, and then no row
    // counts as changed.
    if (known) {
        Statement(library_.db_, "INSERT OR IGNORE INTO known_words(word, time_us) VALUES (?1, ?2)")
            .bind(1, key)
            .bind(2, to_us(Clock::now()))
            .run();
    } else {
        Statement(library_.db_, "DELETE FROM known_words WHERE word = ?1").bind(1, key).run();
    }
    // Read before another statement writes, as SQLite reports the rows of the latest write.
    const bool changed = sql::changes(library_.db_) > 0;
    t.commit();
    return {key, changed};
}

std::string ReaderLibrary::mark_known(std::string_view word) { return set_known(word, true).first; }

std::optional<std::string> ReaderLibrary::unmark_known(std::string_view word) {
    auto [key, changed] = set_known(word, false);
    if (!changed) return std::nullopt;
    return key;
}

std::int64_t ReaderLibrary::add_text(const std::string& body, const std::string& title) {
    const std::int64_t now = to_us(Clock::now());
    std::lock_guard lock(library_.mutex_);
    require_writable();
    Transaction t(library_.db_);
    // Both times are ?3, so a new text counts as read at the moment it is added. A given title
    // goes through text_title as well, which keeps its first line that is not blank, up to 40
    // characters.
    Statement(library_.db_, "INSERT INTO texts(title, body, added_us, read_us) VALUES (?1, ?2, ?3, ?3)")
        .bind(1, text_title(title.empty() ? std::string_view(body) : std::string_view(title)))
        .bind(2, body)
        .bind(3, now)
        .run();
    // SQLite gives the rowid of this connection's latest insert; the lock keeps another insert
    // from coming between.
    Statement id(library_.db_, "SELECT last_insert_rowid()");
    id.step();
    const std::int64_t added = id.integer(0);
    t.commit();
    return added;
}

namespace {

// Reads columns by position: a query passed here must select id, title, added, read, scroll and
// body in this order.
SavedText saved_text_of(const Statement& q) {
    return {q.integer(0), q.text(1), from_us(q.integer(2)), from_us(q.integer(3)), q.integer(4), q.text(5)};
}

}  // namespace

std::vector<SavedText> ReaderLibrary::texts(std::size_t limit) {
    std::vector<SavedText> out;
    std::lock_guard lock(library_.mutex_);
    if (!has_tables()) return out;
    // The '' fills the body's column without loading it. Of texts read at the same moment, the
    // higher id comes first.
    Statement q(library_.db_,
                "SELECT id, title, added_us, read_us, scroll, '' FROM texts ORDER BY read_us DESC, id DESC LIMIT ?1");
    // SQLite takes a negative LIMIT as no limit, so 0 asks for all the texts.
    q.bind(1, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
    while (q.step()) out.push_back(saved_text_of(q));
    return out;
}

std::optional<SavedText> ReaderLibrary::text(std::int64_t id) {
    std::lock_guard lock(library_.mutex_);
    if (!has_tables()) return std::nullopt;
    Statement q(library_.db_, "SELECT id, title, added_us, read_us, scroll, body FROM texts WHERE id = ?1");
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return saved_text_of(q);
}

// An id that is not there changes no row and raises no error; the same holds for delete_text.
void ReaderLibrary::mark_read(std::int64_t id, std::int64_t scroll) {
    std::lock_guard lock(library_.mutex_);
    require_writable();
    Statement(library_.db_, "UPDATE texts SET read_us = ?2, scroll = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, to_us(Clock::now()))
        .bind(3, scroll)
        .run();
}

void ReaderLibrary::delete_text(std::int64_t id) {
    std::lock_guard lock(library_.mutex_);
    require_writable();
    Statement(library_.db_, "DELETE FROM texts WHERE id = ?1").bind(1, id).run();
}

}  // namespace tarvel
