/*
 * Turns Ukrainian usage labels and grammar terms into Japanese by looking them up in constant
 * tables, and recognises labels that only name governed words. Text is brought to the shape of the
 * keys before a lookup, so the tables and the normalising code must change together. A usage label
 * is tried as one phrase first, then comma by comma, each piece with an "only" or "mostly" word
 * taken off and put back in Japanese. What no table knows comes back in its own spelling and case.
 * The government test shares none of the tables: view code asks it first and renders just the
 * labels it turns down.
 */
#include "view/glossary.h"

#include <algorithm>
#include <vector>

#include "text/unicode.h"

namespace tarvel {

// Keys keep the period the abbreviation is printed with, and full words such as "часто" have none;
// lookup_piece tries both spellings, so one entry per label is enough. Keys must be lower case,
// since the text is lowered before the lookup. The tables are filled at program start, so a static
// initialiser in another source file must not rely on them.
const Glossary LABEL_JA = {
    {"заст.", "古語"},
    {"розм.", "口語"},
    {"перен.", "転義"},
    {"поет.", "詩語"},
    {"нар.-поет.", "民衆詩語"},
    {"книжн.", "文語"},
    {"рідко", "まれに"},
    {"діал.", "方言"},
    {"фольк.", "民間伝承"},
    {"спец.", "専門語"},
    {"вульг.", "卑俗"},
    {"зневажл.", "軽蔑"},
    {"пестл.", "愛称"},
    {"ірон.", "皮肉"},
    {"жарт.", "冗談"},
    {"уроч.", "荘重"},
    {"лайл.", "罵倒"},
    {"фам.", "親しい間柄"},
    {"мор.", "海事"},
    {"військ.", "軍事"},
    {"мед.", "医学"},
    {"тех.", "技術"},
    {"бот.", "植物"},
    {"зоол.", "動物"},
    {"юр.", "法律"},
    {"мат.", "数学"},
    {"фіз.", "物理"},
    {"хім.", "化学"},
    {"церк.", "教会"},
    {"геол.", "地質"},
    {"геогр.", "地理"},
    {"анат.", "解剖"},
    {"біол.", "生物"},
    {"муз.", "音楽"},
    {"ек.", "経済"},
    {"перех.", "他動詞"},
    {"неперех.", "自動詞"},
    {"док.", "完了体"},
    {"недок.", "不完了体"},
    {"мн.", "複数"},
    {"одн.", "単数"},
    {"ч.", "男性"},
    {"ж.", "女性"},
    {"с.", "中性"},
    {"часто", "しばしば"},
    {"іноді", "時に"},
    {"звичайно", "通例"},
    {"переважно", "主に"},
    {"зрідка", "まれに"},
    {"грам.", "文法"},
    {"лінгв.", "言語学"},
    {"техн.", "技術"},
    {"друк.", "印刷"},
    {"прост.", "俗語"},
    {"уст.", "古語"},
    {"іст.", "歴史"},
    {"мист.", "芸術"},
    {"архіт.", "建築"},
    {"буд.", "建築"},
    {"астр.", "天文"},
    {"бібл.", "聖書"},
    {"вет.", "獣医"},
    {"геом.", "幾何"},
    {"гірн.", "鉱業"},
    {"екон.", "経済"},
    {"ел.", "電気"},
    {"етн.", "民族学"},
    {"жарг.", "隠語"},
    {"зал.", "鉄道"},
    {"збірн.", "集合"},
    {"кул.", "料理"},
    {"лісн.", "林業"},
    {"літ.", "文学"},
    {"мет.", "冶金"},
    {"мисл.", "狩猟"},
    {"мін.", "鉱物"},
    {"міф.", "神話"},
    {"пед.", "教育"},
    {"політ.", "政治"},
    {"психол.", "心理"},
    {"рел.", "宗教"},
    {"рибал.", "漁業"},
    {"с. г.", "農業"},
    {"спорт.", "スポーツ"},
    {"театр.", "演劇"},
    {"філос.", "哲学"},
    {"фін.", "金融"},
    {"хір.", "外科"},
    {"текст.", "繊維"},
    {"полігр.", "印刷"},
    {"зменш.", "指小"},
    {"збільш.", "指大"},
    {"підсил.", "強調"},
    {"презир.", "軽蔑"},
    {"несхв.", "非難"},
    {"безос.", "無人称"},
    {"ім.", "名詞"},
    {"прикм.", "形容詞"},
    {"присл.", "副詞"},
    {"дієпр.", "形動詞"},
    {"невідм.", "不変化"},
    {"займ.", "代名詞"},
    {"числ.", "数詞"},
    {"спол.", "接続詞"},
    {"прийм.", "前置詞"},
    {"част.", "小辞"},
    {"виг.", "間投詞"},
    {"вищ. ст.", "比較級"},
    {"найвищ. ст.", "最上級"},
    {"мин. ч.", "過去形"},
    {"теп. ч.", "現在形"},
    {"майб. ч.", "未来形"},
    {"наказ. сп.", "命令法"},
    {"умовн. сп.", "仮定法"},
    {"чол.", "男性"},
    {"жін.", "女性"},
    {"сер.", "中性"},
    {"множ.", "複数"},
    {"однин.", "単数"},
    {"див.", "参照"},
};

// Phrases that word-by-word handling would lose. "тільки 3 ос." has to be found here whole: split
// up, it would leave "3 ос.", which neither label table holds. Periods inside a key stay; a key
// ending in a period, comma, semicolon or space could never match.
const Glossary LABEL_PHRASE = {
    {"і рідко", "まれに"},
    {"рідко", "まれに"},
    {"перех. і без додатка", "他動詞。補語なしでも"},
    {"перех. і неперех", "他動詞・自動詞"},
    // Matched with their trailing periods removed, as every phrase is.
    {"у знач. ім", "名詞として"},
    {"у знач. прикм", "形容詞として"},
    {"у знач. присл", "副詞として"},
    {"у знач. присудк", "述語として"},
    {"у знач. виг", "間投詞として"},
    {"недок. і док", "不完了体・完了体"},
    {"док. і недок", "完了体・不完了体"},
    {"док. тільки", "完了体のみ"},
    {"недок. тільки", "不完了体のみ"},
    {"тільки 3 ос", "3人称のみ"},
    {"тільки 1 і 2 ос", "1・2人称のみ"},
};

// Keys have the form star_key in the view code builds: lower case, one space after the asterisk,
// no period at the end. A sense found here is shown from this table and is left out of the texts
// sent for translation.
const Glossary STAR_JA = {
    {"* образно", "＊比喩的に"},
    {"* у порівн", "＊比較表現で"},
};

// Matched by gram_ja as whole terms with nothing trimmed from the end, unlike the labels. An
// abbreviation therefore needs its period in the key ("одн."), and a compound needs its own entry
// even when its words have theirs: "рід" alone does not help "чоловічий рід".
const Glossary GRAM_JA = {
    {"називний", "主格"},
    {"родовий", "生格"},
    {"давальний", "与格"},
    {"знахідний", "対格"},
    {"орудний", "造格"},
    {"місцевий", "前置格"},
    {"кличний", "呼格"},
    {"відмінок", "格"},
    {"однина", "単数"},
    {"множина", "複数"},
    {"тільки множина", "複数のみ"},
    {"чоловічий рід", "男性"},
    {"жіночий рід", "女性"},
    {"середній рід", "中性"},
    {"чоловічий", "男性"},
    {"жіночий", "女性"},
    {"середній", "中性"},
    {"спільний рід", "通性"},
    {"рід", "性"},
    {"число", "数"},
    {"особа", "人称"},
    {"1 особа", "1人称"},
    {"2 особа", "2人称"},
    {"3 особа", "3人称"},
    {"перша особа", "1人称"},
    {"друга особа", "2人称"},
    {"третя особа", "3人称"},
    {"іменник", "名詞"},
    {"прикметник", "形容詞"},
    {"дієслово", "動詞"},
    {"прислівник", "副詞"},
    {"займенник", "代名詞"},
    {"числівник", "数詞"},
    {"прийменник", "前置詞"},
    {"сполучник", "接続詞"},
    {"частка", "小辞"},
    {"вигук", "間投詞"},
    {"дієприкметник", "分詞"},
    {"дієприслівник", "副動詞"},
    {"прислівниковий зворот", "副詞句"},
    {"істота", "有生"},
    {"неістота", "無生"},
    {"істота/неістота", "有生・無生"},
    {"власна назва", "固有名詞"},
    {"загальна назва", "普通名詞"},
    {"невідмінюваний", "不変化"},
    {"відмінюється", "変化する"},
    {"незмінюваний", "不変化"},
    {"інфінітив", "不定形"},
    {"доконаний вид", "完了体"},
    {"недоконаний вид", "不完了体"},
    {"перехідний", "他動詞"},
    {"неперехідний", "自動詞"},
    {"теперішній час", "現在"},
    {"минулий час", "過去"},
    {"майбутній час", "未来"},
    {"чол. рід", "男性"},
    {"жін. рід", "女性"},
    {"сер. рід", "中性"},
    {"чол. р.", "男性"},
    {"жін. р.", "女性"},
    {"сер. р.", "中性"},
    {"інф.", "不定形"},
    {"одн.", "単数"},
    {"мн.", "複数"},
    {"1 ос.", "1人称"},
    {"2 ос.", "2人称"},
    {"3 ос.", "3人称"},
    {"теперішній", "現在"},
    {"минулий", "過去"},
    {"майбутній", "未来"},
    {"час", "時制"},
    {"наказовий спосіб", "命令"},
    {"дійсний спосіб", "直説法"},
    {"умовний спосіб", "仮定法"},
    {"наказовий", "命令法"},
    {"активний стан", "能動態"},
    {"пасивний стан", "受動態"},
    {"безособова форма", "無人称形"},
    {"безособовий", "無人称"},
    {"вищий ступінь", "比較級"},
    {"найвищий ступінь", "最上級"},
    {"ступінь", "級"},
    {"якісний", "性質"},
    {"відносний", "関係"},
    {"присвійний", "所有"},
    {"прості форми", "単純形"},
    {"складні форми", "複合形"},
    {"дієслово недоконаного виду", "不完了体動詞"},
    {"дієслово доконаного виду", "完了体動詞"},
    {"вищий ступінь порівняння", "比較級"},
    {"найвищий ступінь порівняння", "最上級"},
    {"нечленна форма", "短語尾形"},
    {"присвійний прикметник", "所有形容詞"},
    {"теперішнього часу", "現在"},
    {"минулого часу", "過去"},
};

namespace {

// Null means the key is absent. A hit points into the table itself, so it stays valid as long as
// the table does and nothing is copied.
const std::string* find_in(const Glossary& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

// Trailing periods, commas, semicolons and spaces never change which label is meant.
std::u32string without_trailing_punct(std::u32string s) {
    // The marks may come in any mix and order: "розм. ;" becomes "розм". Text made only of them
    // becomes empty, which matches no key.
    while (!s.empty() && (s.back() == U'.' || s.back() == U',' || s.back() == U';' || s.back() == U' ')) {
        s.pop_back();
    }
    return s;
}

// Pieces of `text` between commas, each comma taking the whitespace around it.
std::vector<std::u32string> split_at_commas(std::u32string_view text) {
    std::vector<std::u32string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U',') continue;
        // The bound at `start` keeps the trimming inside this piece, so the length below cannot
        // wrap around. Two commas in a row give an empty piece, which label_ja skips.
        std::size_t end = i;
        while (end > start && text::is_white_space(text[end - 1])) --end;
        pieces.emplace_back(text.substr(start, end - start));
        std::size_t next = i + 1;
        while (next < text.size() && text::is_white_space(text[next])) ++next;
        start = next;
        // The loop's ++i then lands on the first character of the next piece. In "розм., перен."
        // the comma is at 5, `next` is 7 and the scan goes on at 7.
        i = next - 1;
    }
    // The last piece has no comma after it, so it is added here; a text without commas comes back
    // as a single piece.
    pieces.emplace_back(text.substr(std::min(start, text.size())));
    return pieces;
}

// A label piece taken apart: the Japanese to put around the rendering, and the Ukrainian left to
// look up. One of `prefix` and `suffix` is set, because "のみ" follows the word it limits while "主に"
// goes before it.
struct Qualifier {
    std::string prefix;
    std::string suffix;
    std::u32string rest;
};

// "тільки X" means "only X", "перев. X" "mostly X"; both need something after them.
bool split_qualifier(std::u32string_view l, Qualifier& q) {
    std::size_t word_end = 0;
    if (text::starts_with(l, U"тільки")) {
        word_end = 6;
        q.suffix = "のみ";
    } else if (text::starts_with(l, U"перев")) {
        word_end = 5;
        if (word_end < l.size() && l[word_end] == U'.') ++word_end;
        q.prefix = "主に";
    } else {
        return false;
    }
    std::size_t rest = word_end;
    while (rest < l.size() && text::is_white_space(l[rest])) ++rest;
    // Without whitespace after it the match is just the start of a longer word, as in "переважно",
    // and with nothing after it there is nothing to qualify. The reset drops the prefix already
    // set; otherwise "переважно", which has its own entry, would come out as "主に主に".
    if (rest == word_end || rest == l.size()) {
        q = {};
        return false;
    }
    // An owned copy, because the caller assigns it over the very string that `l` looks into.
    q.rest = std::u32string(l.substr(rest));
    return true;
}

// Tries a lowered piece from the closest spelling to the loosest: as written, with a period added
// ("розм" finds "розм."), without its periods ("часто." finds "часто"), and last as a phrase. The
// final step lets a phrase stand in a list: "розм., у знач. ім." gives "口語・名詞として". Null when all
// four miss.
const std::string* lookup_piece(const std::u32string& l) {
    if (auto* hit = find_in(LABEL_JA, text::encode(l))) return hit;
    if (auto* hit = find_in(LABEL_JA, text::encode(l + U"."))) return hit;
    std::u32string bare = l;
    while (!bare.empty() && bare.back() == U'.') bare.pop_back();
    if (auto* hit = find_in(LABEL_JA, text::encode(bare))) return hit;
    return find_in(LABEL_PHRASE, text::encode(without_trailing_punct(l)));
}

}  // namespace

// Renders "Розм., перен." as "口語・転義". The pieces are cut from `raw`, which keeps the page's
// capitals, and are lowered only for the lookup.
std::string label_ja(std::string_view label) {
    std::u32string raw(text::strip(clean_ws(text::decode(label))));

    std::u32string key = without_trailing_punct(text::to_lower(raw));
    // Must come before the pieces are handled, since split_qualifier would take "тільки" off
    // phrases that are keys with it.
    if (auto* hit = find_in(LABEL_PHRASE, text::encode(key))) return *hit;

    std::vector<std::string> rendered;
    for (const std::u32string& piece : split_at_commas(raw)) {
        std::u32string p(text::strip(piece));
        if (p.empty()) continue;

        std::u32string l = text::to_lower(p);
        Qualifier q;
        // "тільки мн." leaves "мн." to look up and ends as "複数のみ"; "перев. мн." ends as "主に複数".
        if (split_qualifier(l, q)) l = q.rest;

        const std::string* hit = lookup_piece(l);
        // On a miss the whole piece is shown as written, its qualifier included, so Japanese is
        // never wrapped around an untranslated word.
        rendered.push_back(hit ? q.prefix + *hit + q.suffix : text::encode(p));
    }

    // Reached by an empty label or one of nothing but commas; the text comes back as it was.
    if (rendered.empty()) return text::encode(raw);
    std::string out;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        if (i) out += "・";
        out += rendered[i];
    }
    return out;
}

// Every word must be in one of the two lists, and at least one must be a question word. "з чим"
// passes; "з" alone has no question word, and "без додатка" fails at "додатка". An empty label is
// not a government label.
bool is_government_label(std::string_view label) {
    // Built on the first call and kept; the views point at string literals, which live as long as
    // the program.
    static const std::vector<std::u32string_view> questions = {
        U"кого", U"чого", U"кому", U"чому", U"ким", U"чим", U"що", U"чий", U"чия", U"чиє", U"чиї",
        U"де",   U"куди", U"звідки", U"як",
        // the cases of "чий"
        U"чийого", U"чийому", U"чиїм", U"чиєї", U"чиїй", U"чиєму", U"чию", U"чиєю", U"чиїх", U"чиїми",
    };
    static const std::vector<std::u32string_view> joining = {
        U"з",  U"із",   U"зі",  U"за",    U"на",  U"до",    U"від",   U"в",     U"у",    U"під",  U"над",
        U"перед", U"між", U"по", U"при",  U"про", U"через", U"для",   U"без",   U"о",    U"об",   U"поза",
        U"серед", U"крізь", U"і", U"або",
    };
    const auto in = [](const std::vector<std::u32string_view>& words, std::u32string_view w) {
        return std::find(words.begin(), words.end(), w) != words.end();
    };

    std::u32string t = text::to_lower(text::strip(clean_ws(text::decode(label))));
    while (!t.empty() && t.back() == U'.') t.pop_back();

    bool question = false;
    std::size_t k = 0;
    while (k < t.size()) {
        // The hyphen is not among the separators because it belongs to words like "чого-небудь";
        // cut there, "небудь" would be an unknown word and the label would fail.
        if (text::is_white_space(t[k]) || std::u32string_view(U",—–()").find(t[k]) != std::u32string_view::npos) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < t.size() && !text::is_white_space(t[end]) &&
               std::u32string_view(U",—–()").find(t[end]) == std::u32string_view::npos)
            ++end;
        std::u32string_view word(t.data() + k, end - k);
        k = end;
        // One entry thus covers both "чого" and "чого-небудь".
        if (word.ends_with(U"-небудь")) word.remove_suffix(std::u32string_view(U"-небудь").size());
        if (in(questions, word)) {
            question = true;
        } else if (!in(joining, word)) {
            return false;
        }
    }
    return question;
}

// The term is looked up whole; a caller with a comma-separated list has to split it first, as
// note_row does.
std::string gram_ja(std::string_view text) {
    std::u32string t(text::strip(clean_ws(text::decode(text))));
    // Only the key is lowered, so a term without an entry keeps its capitals.
    std::string key = text::encode(text::collapse_ws(text::to_lower(t)));
    if (auto* hit = find_in(GRAM_JA, key)) return *hit;
    return text::encode(t);
}

}  // namespace tarvel
