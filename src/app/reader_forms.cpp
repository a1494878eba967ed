/*
 * Turns a dictionary page into rows that a text's words can be looked up in: word form, dictionary
 * form and stressed spelling, plus one first sense per headword. The HTML overload of
 * page_knowledge parses the page and hands its articles and tables to the other one. There the
 * headwords go in before the table cells, through a single FormsOut, so a row found in both is
 * kept once, at its headword's place. Senses are gathered apart from the forms, from the index
 * texts of the articles.
 */
#include "app/reader_forms.h"

#include <algorithm>
#include <set>

#include "app/fulltext.h"
#include "app/library.h"
#include "parse/page.h"
#include "text/unicode.h"
#include "text/word.h"

namespace tarvel {

namespace {

class FormsOut {
public:
    explicit FormsOut(std::vector<PageForm>& out) : out_(out) {}
    void add(std::string form_key, std::string_view written, const std::string& lemma) {
        PageForm form{std::move(form_key), lemma, stressed_spelling(written)};
        if (form.form.empty() || lemma.empty()) return;
        // Two stresses of one form stay two rows: за́мок and замо́к share the key замок but differ
        // in the third part.
        if (seen_.insert(form.form + '\n' + form.lemma + '\n' + form.stressed).second) out_.push_back(std::move(form));
    }

private:
    std::vector<PageForm>& out_;
    std::set<std::string> seen_;
};

// A table's dictionary form: its summary up to the " - " before the part of speech.
std::string table_lemma(const Paradigm& table) {
    // Without a dash, find gives npos and substr then takes the whole summary.
    const std::size_t dash = table.summary.find(" - ");
    return headword_key(std::string_view(table.summary).substr(0, dash));
}

// A cell holds forms, not a heading: it has a lower-case letter.
bool holds_forms(std::string_view cell) {
    const std::u32string text = text::decode(cell);
    return std::any_of(text.begin(), text.end(), text::is_lowercase);
}

// Each comma-separated spelling of a cell is one form, its last word: the
// prepositions of the locative ("на/у") are not part of it.
void add_cell(FormsOut& out, std::string_view cell, const std::string& lemma) {
    const std::u32string text = text::decode(cell);
    std::size_t start = 0;
    // The bound is <= so that the last piece, even an empty one, gets its turn: in a text of 4
    // characters with a comma at 1, start runs 0, 2 and then 5, which ends the loop.
    while (start <= text.size()) {
        std::size_t comma = text.find(U',', start);
        if (comma == std::u32string::npos) comma = text.size();
        const std::u32string_view piece = std::u32string_view(text).substr(start, comma - start);
        const std::vector<text::WordSpan> words = text::words_in(piece);
        if (!words.empty()) {
            const text::WordSpan last = words.back();
            const std::u32string_view form = piece.substr(last.begin, last.end - last.begin);
            out.add(text::encode(text::lookup_key(form)), text::encode(form), lemma);
        }
        start = comma + 1;
    }
}

void add_tables(FormsOut& out, const std::vector<Paradigm>& tables) {
    for (const Paradigm& table : tables) {
        const std::string lemma = table_lemma(table);
        if (lemma.empty()) continue;
        for (const std::vector<std::string>& row : table.rows) {
            // The first column names the case or the person; a row without a name heads the columns.
            if (row.empty() || row.front().empty()) continue;
            for (std::size_t i = 1; i < row.size(); ++i) {
                if (holds_forms(row[i])) add_cell(out, row[i], lemma);
            }
        }
    }
}

std::vector<PageSense> first_senses(const std::vector<Article>& articles) {
    std::vector<PageSense> out;
    std::set<std::string> lemmas;
    int done = -1;
    for (const IndexText& t : index_texts(articles)) {
        // A definition with no text to translate does not use up its article, so the next one can
        // still supply the sense.
        if (t.kind != TextKind::Def || t.mt.empty() || t.article == done) continue;
        done = t.article;
        std::string lemma = headword_key(t.headword);
        // The set takes its copy before the move; a later article with the same key adds nothing.
        if (!lemma.empty() && lemmas.insert(lemma).second) out.push_back({std::move(lemma), t.mt});
    }
    return out;
}

}  // namespace

std::string stressed_spelling(std::string_view word) {
    std::u32string s = text::to_lower(std::u32string_view(text::decode(word)));
    if (std::none_of(s.begin(), s.end(), text::is_stress_mark)) return {};
    std::erase_if(s, text::is_superscript_digit);
    // Stripped before and after the digits go: "замо́к 2" loses its 2, then the space that stood
    // before it.
    std::u32string_view trimmed = text::strip(s);
    while (!trimmed.empty() && trimmed.back() >= U'0' && trimmed.back() <= U'9') trimmed.remove_suffix(1);
    return text::encode(text::strip(trimmed));
}

PageKnowledge page_knowledge(std::string_view html, std::string_view word) {
    const PageResult page = read_page(html, word);
    return page_knowledge(page.articles, page.paradigms);
}

PageKnowledge page_knowledge(const std::vector<Article>& articles, const std::vector<Paradigm>& tables) {
    PageKnowledge knowledge;
    FormsOut out(knowledge.forms);
    for (const Article& article : articles) {
        const std::string lemma = headword_key(article.head);
        out.add(lemma, article.head, lemma);
    }
    add_tables(out, tables);
    knowledge.senses = first_senses(articles);
    return knowledge;
}

}  // namespace tarvel
