// The library's second schema, and the way a file of the first comes to it:
// typed forms beside each word, stars, and the full-text index of the kept
// pages; then the third, whose texts wait to be indexed many pages at a
// time and whose translations are indexed by character too. Runs inside the
// one transaction that opening the file begins.
#include <map>
#include <string>
#include <vector>

#include "app/error_log.h"
#include "app/library.h"

namespace tarvel {

namespace {

using sql::Statement;

// The first line of a text that keeps a list one item a line.
std::string first_line(const std::string& lines) { return lines.substr(0, lines.find('\n')); }

}  // namespace

void Library::upgrade_to_2() {
    // Every search and every word so far was typed as it is recorded.
    exec("ALTER TABLE searches ADD COLUMN typed TEXT NOT NULL DEFAULT ''");
    exec("UPDATE searches SET typed = word");
    exec("CREATE TABLE IF NOT EXISTS forms("
         " word TEXT NOT NULL,"
         " form TEXT NOT NULL,"
         " count INTEGER NOT NULL,"
         " first_us INTEGER NOT NULL,"
         " last_us INTEGER NOT NULL,"
         " PRIMARY KEY(word, form)) WITHOUT ROWID");
    exec("CREATE INDEX IF NOT EXISTS forms_by_form ON forms(form)");
    exec("INSERT INTO forms(word, form, count, first_us, last_us)"
         " SELECT word, word, count, first_us, last_us FROM words");
    exec("CREATE TABLE IF NOT EXISTS stars(word TEXT PRIMARY KEY, time_us INTEGER NOT NULL) WITHOUT ROWID");

    // Pages kept before the index existed wait to be indexed.
    exec("ALTER TABLE pages ADD COLUMN indexed INTEGER NOT NULL DEFAULT 0");
    exec("CREATE INDEX IF NOT EXISTS pages_to_index ON pages(word) WHERE indexed = 0");
    // The texts are stored once: the Ukrainian here, the Japanese in a
    // narrow table of its own, which a short query scans whole. The two
    // indexes read them from there (external content) and are kept in step
    // by the triggers. A text sent for translation is found again by a
    // hash of what was sent (an index of the texts themselves would cost
    // more than the rest of keeping a page).
    exec("CREATE TABLE IF NOT EXISTS page_texts("
         " id INTEGER PRIMARY KEY,"
         " page TEXT NOT NULL,"
         " article INTEGER NOT NULL,"
         " sense TEXT NOT NULL,"
         " kind TEXT NOT NULL,"
         " headword TEXT NOT NULL,"
         " word TEXT NOT NULL,"
         " uk TEXT NOT NULL,"
         " mt_key INTEGER,"
         " mt TEXT)");
    exec("CREATE INDEX IF NOT EXISTS page_texts_by_page ON page_texts(page)");
    exec("CREATE INDEX IF NOT EXISTS page_texts_by_mt ON page_texts(mt_key) WHERE mt_key IS NOT NULL");
    // of_sense: 1 for a sense's translation, which a scan lists first.
    exec("CREATE TABLE IF NOT EXISTS page_ja(id INTEGER PRIMARY KEY, ja TEXT NOT NULL, of_sense INTEGER NOT NULL)");
    // Case and combining marks folded, so "лі́са" finds "ліса"; a Japanese
    // run without spaces would be one token here, hence the trigram table.
    exec("CREATE VIRTUAL TABLE IF NOT EXISTS page_texts_uk USING fts5("
         "uk, content='page_texts', content_rowid='id', tokenize='unicode61 remove_diacritics 2')");
    exec("CREATE VIRTUAL TABLE IF NOT EXISTS page_texts_ja USING fts5("
         "ja, content='page_ja', content_rowid='id', tokenize='trigram')");
    exec("CREATE TRIGGER IF NOT EXISTS page_texts_added AFTER INSERT ON page_texts BEGIN"
         " INSERT INTO page_texts_uk(rowid, uk) VALUES (new.id, new.uk);"
         " END");
    exec("CREATE TRIGGER IF NOT EXISTS page_texts_removed AFTER DELETE ON page_texts BEGIN"
         " INSERT INTO page_texts_uk(page_texts_uk, rowid, uk) VALUES ('delete', old.id, old.uk);"
         " DELETE FROM page_ja WHERE id = old.id;"
         " END");
    exec("CREATE TRIGGER IF NOT EXISTS page_ja_added AFTER INSERT ON page_ja BEGIN"
         " INSERT INTO page_texts_ja(rowid, ja) VALUES (new.id, new.ja);"
         " END");
    exec("CREATE TRIGGER IF NOT EXISTS page_ja_removed AFTER DELETE ON page_ja BEGIN"
         " INSERT INTO page_texts_ja(page_texts_ja, rowid, ja) VALUES ('delete', old.id, old.ja);"
         " END");
    exec("CREATE TRIGGER IF NOT EXISTS page_ja_changed AFTER UPDATE OF ja ON page_ja BEGIN"
         " INSERT INTO page_texts_ja(page_texts_ja, rowid, ja) VALUES ('delete', old.id, old.ja);"
         " INSERT INTO page_texts_ja(rowid, ja) VALUES (new.id, new.ja);"
         " END");

    // A word recorded as typed whose kept page (its own, or the one kept
    // under its dictionary form) gave its headword goes into that
    // headword's row; a word without a kept page stays as it is.
    std::map<std::string, std::string> into;
    {
        Statement rows(db_, "SELECT word, headwords FROM words WHERE found = 1 AND headwords != ''");
        Statement kept(db_, "SELECT EXISTS(SELECT 1 FROM pages WHERE word = ?1 OR word = ?2)");
        while (rows.step()) {
            std::string word = rows.text(0);
            std::string head = headword_key(first_line(rows.text(1)));
            if (head.empty() || head == word) continue;
            kept.bind(1, word).bind(2, head);
            const bool has_page = kept.step() && kept.integer(0) != 0;
            kept.reset();
            if (has_page) into.emplace(std::move(word), std::move(head));
        }
    }
    Statement add_word(db_,
                       "INSERT INTO words(word, count, first_us, last_us, found, headwords)"
                       " SELECT ?2, count, first_us, last_us, found, headwords FROM words WHERE word = ?1"
                       " ON CONFLICT(word) DO UPDATE SET count = count + excluded.count,"
                       " first_us = MIN(first_us, excluded.first_us),"
                       " found = CASE WHEN excluded.last_us >= last_us THEN excluded.found ELSE found END,"
                       " headwords = CASE WHEN excluded.last_us >= last_us THEN excluded.headwords ELSE headwords END,"
                       " last_us = MAX(last_us, excluded.last_us)");
    Statement add_forms(db_,
                        "INSERT INTO forms(word, form, count, first_us, last_us)"
                        " SELECT ?2, form, count, first_us, last_us FROM forms WHERE word = ?1"
                        " ON CONFLICT(word, form) DO UPDATE SET count = count + excluded.count,"
                        " first_us = MIN(first_us, excluded.first_us), last_us = MAX(last_us, excluded.last_us)");
    Statement move_searches(db_, "UPDATE searches SET word = ?2 WHERE word = ?1");
    Statement drop_forms(db_, "DELETE FROM forms WHERE word = ?1");
    Statement drop_word(db_, "DELETE FROM words WHERE word = ?1");
    for (const auto& [word, head] : into) {
        // A headword that is itself merged further leads to where that goes.
        std::string target = head;
        for (int step = 0; step < 8; ++step) {
            auto next = into.find(target);
            if (next == into.end() || next->second == word) break;
            target = next->second;
        }
        if (target == word) continue;
        for (Statement* s : {&add_word, &add_forms, &move_searches, &drop_forms, &drop_word}) {
            s->bind(1, word);
            if (s == &add_word || s == &add_forms || s == &move_searches) s->bind(2, target);
            s->run();
            s->reset();
        }
    }
}

void Library::upgrade_to_3() {
    // Indexing a page's texts as it is kept cost seven times the rest of
    // keeping it: kept texts wait here and are indexed together
    // (index_waiting_texts), before a search or when the library is closed.
    exec("CREATE TABLE IF NOT EXISTS page_texts_waiting(id INTEGER PRIMARY KEY)");
    // A one- or two-character query finds its texts through the characters
    // they hold, each a token; the order a scan lists them in has an index.
    exec("CREATE VIRTUAL TABLE IF NOT EXISTS page_ja_chars USING fts5("
         "ja, content='page_ja', content_rowid='id', tokenize='tarvel_characters', detail=none)");
    exec("INSERT INTO page_ja_chars(page_ja_chars) VALUES ('rebuild')");
    exec("CREATE INDEX IF NOT EXISTS page_ja_by_rank ON page_ja(of_sense DESC, length(ja), id DESC)");
    for (const char* name : {"page_texts_added", "page_texts_removed", "page_ja_added", "page_ja_removed",
                             "page_ja_changed"}) {
        exec(("DROP TRIGGER IF EXISTS " + std::string(name)).c_str());
    }
    // A text in the indexes leaves them with its row; a waiting one only
    // stops waiting (FTS5 cannot be told to forget what it never held).
    exec("CREATE TRIGGER page_texts_added AFTER INSERT ON page_texts BEGIN"
         " INSERT INTO page_texts_waiting(id) VALUES (new.id);"
         " END");
    exec("CREATE TRIGGER page_texts_removed AFTER DELETE ON page_texts BEGIN"
         " INSERT INTO page_texts_uk(page_texts_uk, rowid, uk) SELECT 'delete', old.id, old.uk"
         " WHERE NOT EXISTS(SELECT 1 FROM page_texts_waiting WHERE id = old.id);"
         " DELETE FROM page_ja WHERE id = old.id;"
         " DELETE FROM page_texts_waiting WHERE id = old.id;"
         " END");
    exec("CREATE TRIGGER page_ja_added AFTER INSERT ON page_ja"
         " WHEN NOT EXISTS(SELECT 1 FROM page_texts_waiting WHERE id = new.id) BEGIN"
         " INSERT INTO page_texts_ja(rowid, ja) VALUES (new.id, new.ja);"
         " INSERT INTO page_ja_chars(rowid, ja) VALUES (new.id, new.ja);"
         " END");
    exec("CREATE TRIGGER page_ja_removed AFTER DELETE ON page_ja"
         " WHEN NOT EXISTS(SELECT 1 FROM page_texts_waiting WHERE id = old.id) BEGIN"
         " INSERT INTO page_texts_ja(page_texts_ja, rowid, ja) VALUES ('delete', old.id, old.ja);"
         " INSERT INTO page_ja_chars(page_ja_chars, rowid, ja) VALUES ('delete', old.id, old.ja);"
         " END");
    exec("CREATE TRIGGER page_ja_changed AFTER UPDATE OF ja ON page_ja"
         " WHEN NOT EXISTS(SELECT 1 FROM page_texts_waiting WHERE id = old.id) BEGIN"
         " INSERT INTO page_texts_ja(page_texts_ja, rowid, ja) VALUES ('delete', old.id, old.ja);"
         " INSERT INTO page_ja_chars(page_ja_chars, rowid, ja) VALUES ('delete', old.id, old.ja);"
         " INSERT INTO page_texts_ja(rowid, ja) VALUES (new.id, new.ja);"
         " INSERT INTO page_ja_chars(rowid, ja) VALUES (new.id, new.ja);"
         " END");
}

void Library::upgrade_to_4() {
    // The word forms of every kept page, keyed by the form without stress,
    // so that a text's words are resolved by an indexed query; the first
    // sense of each kept article, for its Japanese.
    exec(
        "CREATE TABLE IF NOT EXISTS page_forms("
        " form TEXT NOT NULL, lemma TEXT NOT NULL, stressed TEXT NOT NULL, page TEXT NOT NULL,"
        " PRIMARY KEY(form, lemma, stressed, page)) WITHOUT ROWID");
    exec("CREATE INDEX IF NOT EXISTS page_forms_by_page ON page_forms(page)");
    exec(
        "CREATE TABLE IF NOT EXISTS page_senses("
        " lemma TEXT NOT NULL, page TEXT NOT NULL, mt TEXT NOT NULL, PRIMARY KEY(lemma, page)) WITHOUT ROWID");
    exec("CREATE INDEX IF NOT EXISTS page_senses_by_page ON page_senses(page)");
    // The words the learner marked known, by their history key.
    exec("CREATE TABLE IF NOT EXISTS known_words(word TEXT PRIMARY KEY, time_us INTEGER NOT NULL) WITHOUT ROWID");
    exec(
        "CREATE TABLE IF NOT EXISTS texts("
        " id INTEGER PRIMARY KEY, title TEXT NOT NULL, body TEXT NOT NULL,"
        " added_us INTEGER NOT NULL, read_us INTEGER NOT NULL, scroll INTEGER NOT NULL DEFAULT 0)");
    exec("CREATE INDEX IF NOT EXISTS texts_by_read ON texts(read_us)");

    // The pages kept so far tell what they know as a page kept now does.
    std::vector<std::pair<std::string, PageKnowledge>> read;
    {
        Statement pages(db_, "SELECT word, raw_size, body FROM pages");
        while (pages.step()) {
            try {
                const std::string html = detail::uncompress_page(pages.blob(2), pages.blob_size(2), pages.integer(1));
                read.emplace_back(pages.text(0), page_knowledge(html, pages.text(0)));
            } catch (const std::exception& e) {
                // Reading the page again says what is wrong with it.
                append_log_line("library: the forms of the page kept for " + pages.text(0) +
                                " are left out: " + e.what());
            }
        }
    }
    for (const auto& [word, knowledge] : read) put_knowledge(word, knowledge);
}

void Library::put_knowledge(const std::string& word, const PageKnowledge& knowledge) {
    Statement(db_, "DELETE FROM page_forms WHERE page = ?1").bind(1, word).run();
    Statement(db_, "DELETE FROM page_senses WHERE page = ?1").bind(1, word).run();
    Statement form(db_, "INSERT OR IGNORE INTO page_forms(form, lemma, stressed, page) VALUES (?1, ?2, ?3, ?4)");
    for (const PageForm& f : knowledge.forms) {
        form.bind(1, f.form).bind(2, f.lemma).bind(3, f.stressed).bind(4, word).run();
        form.reset();
    }
    Statement sense(db_, "INSERT OR IGNORE INTO page_senses(lemma, page, mt) VALUES (?1, ?2, ?3)");
    for (const PageSense& s : knowledge.senses) {
        sense.bind(1, s.lemma).bind(2, word).bind(3, s.mt).run();
        sense.reset();
    }
}

}  // namespace tarvel
