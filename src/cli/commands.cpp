#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/anki.h"
#include "app/error_log.h"
#include "app/export.h"
#include "app/version.h"
#include "cli/display.h"
#include "cli/json.h"
#include "keystore/keystore.h"
#include "parse/page.h"
#include "text/unicode.h"

namespace tarvel::cli {

bool capable_terminal(int fd) {
    if (::isatty(fd) != 1) return false;
    const char* term = std::getenv("TERM");
    return term == nullptr || std::string_view(term) != "dumb";
}

namespace {

constexpr const char* USAGE =
    "usage: tarvel-ja-cli parse PAGE.html [--word WORD]\n"
    "       tarvel-ja-cli lookup WORD [--engine auto|free|google|deepl] [--no-examples] [--original]\n"
    "                                 [--max-examples N] [--json | --tsv] [--offline]\n"
    "       tarvel-ja-cli history [--by count|recent] [--limit N] [--starred] [--json]\n"
    "       tarvel-ja-cli star WORD... | unstar WORD...\n"
    "       tarvel-ja-cli find QUERY [--json] [--limit N]\n"
    "       tarvel-ja-cli export (--words FILE | --history [--since YYYY-MM-DD] [--min-count N] | --starred)\n"
    "                            (-o OUTPUT [--format anki|csv] | --anki) [--engine E]\n"
    "       tarvel-ja-cli --help | --version\n";

constexpr const char* EXIT_HELP =
    "Exit status:\n"
    "  0  found (parse: the page was read; export: every word found, with --anki every note in Anki)\n"
    "  1  not found (export: some words not found)\n"
    "  2  usage error\n"
    "  3  network or service failure (the dictionary site or a translation service; with --anki:\n"
    "     Anki not reached, or refusing a note: the notes wait in the library)\n"
    "  4  other failure (a file that cannot be read, the library that cannot be opened or, with --anki,\n"
    "     written to keep the notes that Anki did not take, ...)\n";

constexpr const char* TOOL_HELP =
    "tarvel-ja-cli: the Ukrainian-Japanese dictionary's search and page reader from the command line.\n"
    "It shares the window's settings file, translation cache, remembered API keys and\n"
    "library (the search history and the pages kept for reading offline).\n"
    "\n"
    "Commands:\n"
    "  lookup WORD   search WORD on the dictionary site and show its articles in Japanese\n"
    "  parse PAGE    read a saved dictionary page and print its articles as JSON\n"
    "  history       list the words searched, with how often and when\n"
    "  star, unstar  add words to the list of starred words, or take them off it\n"
    "  find          search the text of every article read, in Ukrainian or in Japanese\n"
    "  export        flashcards of words (a list, the history or the stars) to a file for Anki, or to Anki\n"
    "\n"
    "Run 'tarvel-ja-cli COMMAND --help' for a command's options.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n";

constexpr const char* LOOKUP_HELP =
    "usage: tarvel-ja-cli lookup WORD [options]\n"
    "\n"
    "Searches WORD on the dictionary site, translates its senses (and examples) into Japanese\n"
    "and prints the article: coloured on a terminal, laid out without colours otherwise\n"
    "(NO_COLOR or TERM=dumb turn colours off). The status line goes to standard error.\n"
    "Every search is recorded in the library, and a page with articles is kept there; when\n"
    "the site cannot be reached, a kept page of the word is shown with the translations\n"
    "already in the cache.\n"
    "A form without an article of its own is searched in its dictionary forms (Hunspell);\n"
    "when nothing is found, the status offers spellings to try.\n"
    "\n"
    "Options:\n"
    "  --engine E          auto (default), free, google or deepl\n"
    "  --no-examples       do not translate the examples\n"
    "  --original          show each sense's Ukrainian text beside its translation\n"
    "  --max-examples N    examples shown per sense, 0 (default) for all, at most 50\n"
    "  --json              the display rows as JSON (a dictionary form's begin with\n"
    "                      {\"kind\": \"dictionary_form\", \"typed\": ..., \"form\": ...})\n"
    "  --tsv               the view's plain text, word-form table cells separated by tabs\n"
    "  --offline           only the kept page and the translation cache: nothing is sent\n"
    "                      (a word without a kept page is not found)\n"
    "  -h, --help          show this help\n";

constexpr const char* PARSE_HELP =
    "usage: tarvel-ja-cli parse PAGE.html [--word WORD]\n"
    "\n"
    "Reads a dictionary page saved from the site and prints its articles, word-form tables\n"
    "and word links (\"links\": each link's text to the word it searches) as one JSON object.\n"
    "WORD is the word the page was searched for.\n"
    "\n"
    "Options:\n"
    "  --word WORD    the searched word\n"
    "  -h, --help     show this help\n";

constexpr const char* HISTORY_HELP =
    "usage: tarvel-ja-cli history [--by count|recent] [--limit N] [--starred] [--json]\n"
    "\n"
    "Lists the words searched in the window and with 'lookup', one line per word: the word,\n"
    "how many times it was searched, the first and the last time (local time) and a star\n"
    "when it is starred, separated by tabs. A search that found articles counts under its\n"
    "dictionary form (the first headword, lower case, without stress marks); one that found\n"
    "nothing, or showed a kept page offline, under the word as typed. The library is\n"
    "library.sqlite in the data folder ($XDG_DATA_HOME/tarvel-ja or ~/.local/share/tarvel-ja).\n"
    "\n"
    "Options:\n"
    "  --by recent     latest search first (default)\n"
    "  --by count      most searched first\n"
    "  --limit N       the first N words only (0, the default, for all)\n"
    "  --starred       the starred words only, those never looked up too (count 0, no times)\n"
    "  --json          [{\"word\", \"count\", \"first\", \"last\", \"found\", \"starred\", \"forms\",\n"
    "                  \"headwords\"}...], times in UTC as YYYY-MM-DDThh:mm:ssZ (null for a word\n"
    "                  never looked up); forms: [{\"form\", \"count\"}...], the spellings typed;\n"
    "                  found and headwords of the latest search\n"
    "  -h, --help      show this help\n";

constexpr const char* STAR_HELP =
    "usage: tarvel-ja-cli star WORD...\n"
    "       tarvel-ja-cli unstar WORD...\n"
    "\n"
    "Puts a star on each word, or takes it off: the starred words are the learner's own list\n"
    "('history --starred', 'export --starred', the window's star). A word is taken lower case\n"
    "and without stress marks; a spelling searched before stands for the word it was counted\n"
    "under, and a word never looked up keeps its star until its first look-up shows its\n"
    "dictionary form. Each word starred or unstarred is printed.\n"
    "Exit 1 when unstar meets a word without a star.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help\n";

constexpr const char* FIND_HELP =
    "usage: tarvel-ja-cli find QUERY [--json] [--limit N]\n"
    "\n"
    "Searches the text of every article kept in the library: headwords, grammar, senses,\n"
    "examples and idioms, and their Japanese translations. A query in Cyrillic is matched\n"
    "word by word against the Ukrainian, ignoring stress marks and case; one with Japanese\n"
    "characters against the Japanese. Prints one article a line, best first: the headword,\n"
    "the number of the sense that matched, and the text with the match in 【】, separated\n"
    "by tabs. Pages kept before the index existed are indexed first (progress on stderr).\n"
    "Exit 0 when something is found, 1 when nothing is.\n"
    "\n"
    "Options:\n"
    "  --limit N       at most N articles (default 20, 0 for all)\n"
    "  --json          [{\"word\", \"headword\", \"sense\", \"kind\", \"snippet\", \"parts\",\n"
    "                  \"starred\"}...]; word is what to look up to read the article again,\n"
    "                  kind one of head, def, ex, sub; parts: [{\"text\", \"match\"}...]\n"
    "  -h, --help      show this help\n";

constexpr const char* EXPORT_HELP =
    "usage: tarvel-ja-cli export (--words FILE | --history [--since YYYY-MM-DD] [--min-count N] | --starred)\n"
    "                            (-o OUTPUT [--format anki|csv] | --anki) [--engine E]\n"
    "\n"
    "Searches each word as 'lookup' does and makes one note per headword, with the fields\n"
    "単語 (the headword without stress marks, lower case), 見出し (as shown), 文法 (the grammar,\n"
    "labels in Japanese), 意味 (the numbered Japanese definitions), 例文 (each sense's first\n"
    "example with its translation), 原文 (the Ukrainian definitions), 語形 (the word-form table)\n"
    "and 出典 (the page's address), tagged 'tarvel-ja' and the part of speech.\n"
    "With -o the notes go to OUTPUT: by default a tab-separated file with the headers Anki\n"
    "reads on import (File > Import: note type and deck anki_note_type and anki_deck, default\n"
    "tarvel-ja); --format csv writes the same fields as CSV with a header row. Run again on\n"
    "the same OUTPUT, it skips the words whose notes are all written and goes on; words not\n"
    "found are written to OUTPUT.notfound.txt.\n"
    "With --anki the notes go straight to Anki through its add-on AnkiConnect\n"
    "(anki_connect_url, default http://127.0.0.1:8765; the key from the key store or\n"
    "anki_connect_key): the deck and the note type are made when missing, and a note Anki has\n"
    "already is not sent again, so a re-run sends nothing twice. When Anki cannot be reached\n"
    "the words are still searched and every note waits in the library, to be sent first at the\n"
    "next contact (the next export --anki, or the window).\n"
    "Words are searched one at a time, at most one page request per export_interval_s\n"
    "seconds (settings member, default 1). Words not found are listed at the end. Progress\n"
    "goes to standard error.\n"
    "\n"
    "Options:\n"
    "  --words FILE        the words, one a line\n"
    "  --history           every word of the search history, oldest first\n"
    "  --since DATE        with --history: words searched on or after DATE (local time)\n"
    "  --min-count N       with --history: words searched at least N times\n"
    "  --starred           the starred words, oldest first\n"
    "  -o, --output FILE   the file written (OUTPUT may also be given without -o)\n"
    "  --format F          anki (default) or csv, with -o\n"
    "  --anki              to Anki through AnkiConnect instead of a file (not with -o)\n"
    "  --engine E          auto (default), free, google or deepl\n"
    "  -h, --help          show this help\n";

int usage_error(const std::string& message) {
    std::cerr << "tarvel-ja-cli: " << message << "\n" << USAGE;
    return EXIT_USAGE;
}

int show_help(const char* text) {
    std::cout << text << "\n" << EXIT_HELP;
    std::cout.flush();
    return EXIT_FOUND;
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

// The status line on stderr. On a capable terminal a spinner runs beside
// the current text while the search works; otherwise only the final text
// is written, one line.
class StatusLine {
public:
    explicit StatusLine(bool terminal) : terminal_(terminal) {}
    ~StatusLine() { stop(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void show(const std::string& text) {
        if (!terminal_) return;
        {
            std::lock_guard lock(mutex_);
            text_ = text;
        }
        if (!spinner_.joinable()) spinner_ = std::thread([this] { spin(); });
    }

    // Clears the spinner's line, so that what follows starts on a clean one.
    void stop() {
        if (!spinner_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        spinner_.join();
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }

    void finish(const std::string& text) {
        stop();
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
    }

private:
    void spin() {
        static constexpr const char* frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
        std::unique_lock lock(mutex_);
        for (std::size_t n = 0; !stopping_; ++n) {
            std::string line = std::string("\r\x1b[K") + frames[n % std::size(frames)] + " " + text_;
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
        }
    }

    bool terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    bool stopping_ = false;
    std::thread spinner_;
};

// Writes everything or says it could not (a closed pipe, a full disk).
bool write_out(const std::string& s) {
    std::cout << s;
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

std::optional<int> whole_number(std::string_view s) {
    int n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

// Splits "--name=value" and takes a separate value from the next argument otherwise.
struct ArgReader {
    const std::vector<std::string>& args;
    std::size_t i = 0;

    bool done() const { return i >= args.size(); }
    const std::string& current() const { return args[i]; }

    // The value of option `name` at the current position, moving past it.
    std::optional<std::string> value_of(std::string_view name, std::string& error) {
        const std::string& a = args[i];
        if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
            ++i;
            return a.substr(name.size() + 1);
        }
        if (i + 1 >= args.size()) {
            error = std::string(name) + " needs a value";
            ++i;
            return std::nullopt;
        }
        i += 2;
        return args[i - 1];
    }

    // The value of option `name` as a whole number.
    std::optional<std::size_t> whole_value_of(std::string_view name, std::string& error) {
        auto v = value_of(name, error);
        if (!v) return std::nullopt;
        auto n = whole_number(*v);
        if (!n) error = std::string(name) + " needs a whole number";
        return n ? std::optional<std::size_t>(static_cast<std::size_t>(*n)) : std::nullopt;
    }

    bool is_option(std::string_view name) const {
        const std::string& a = args[i];
        return a == name || (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=');
    }

    bool is_help() const { return args[i] == "-h" || args[i] == "--help"; }
};

// The whole file, or what kept it from being read.
std::optional<std::string> read_file(const std::string& path, std::string& bytes) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "it is a directory";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(std::strerror(errno));
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return "read error";
    }
    if (in.bad()) return "read error";
    return std::nullopt;
}

int parse_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    std::optional<std::string> path;
    std::optional<std::string> word;
    std::string error;
    while (!r.done()) {
        if (r.is_help()) return show_help(PARSE_HELP);
        if (r.is_option("--word")) {
            word = r.value_of("--word", error);
            if (!word) return usage_error(error);
        } else if (r.current().starts_with("--") && r.current() != "--") {
            return usage_error("unknown option " + r.current());
        } else if (!path) {
            path = r.current();
            ++r.i;
        } else {
            return usage_error("parse takes one page");
        }
    }
    if (!path) return usage_error("parse needs a page file");
    return run_parse(*path, word, std::cout, std::cerr);
}

int lookup_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    LookupOptions o;
    bool have_word = false;
    std::string error;
    std::optional<Output> chosen;
    auto choose = [&](Output output) -> std::optional<int> {
        if (chosen && *chosen != output) return usage_error("--json and --tsv exclude each other");
        chosen = output;
        o.output = output;
        return std::nullopt;
    };
    while (!r.done()) {
        if (r.is_help()) return show_help(LOOKUP_HELP);
        if (r.is_option("--engine")) {
            auto v = r.value_of("--engine", error);
            if (!v) return usage_error(error);
            auto engine = engine_from_code(*v);
            if (!engine) return usage_error("unknown engine " + *v);
            o.engine = *engine;
        } else if (r.is_option("--max-examples")) {
            auto v = r.value_of("--max-examples", error);
            if (!v) return usage_error(error);
            auto n = whole_number(*v);
            if (!n || *n > MAX_EXAMPLES_LIMIT) return usage_error("--max-examples needs a whole number from 0 to 50");
            o.view.max_examples = *n;
        } else if (r.current() == "--no-examples") {
            o.view.translate_examples = false;
            ++r.i;
        } else if (r.current() == "--original") {
            o.view.show_original = true;
            ++r.i;
        } else if (r.current() == "--json" || r.current() == "--tsv") {
            if (auto rc = choose(r.current() == "--json" ? Output::Json : Output::Tsv)) return *rc;
            ++r.i;
        } else if (r.current() == "--offline") {
            o.offline = true;
            ++r.i;
        } else if (r.current().starts_with("-") && r.current() != "-") {
            return usage_error("unknown option " + r.current());
        } else if (!have_word) {
            o.word = r.current();
            have_word = true;
            ++r.i;
        } else {
            return usage_error("lookup takes one word (quote a phrase)");
        }
    }
    if (!have_word) return usage_error("lookup needs a word");
    return run_lookup(o);
}

int history_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    HistoryOptions o;
    std::string error;
    while (!r.done()) {
        if (r.is_help()) return show_help(HISTORY_HELP);
        if (r.is_option("--by")) {
            auto v = r.value_of("--by", error);
            if (!v) return usage_error(error);
            if (*v == "count") {
                o.by = HistoryBy::Count;
            } else if (*v == "recent") {
                o.by = HistoryBy::Recent;
            } else {
                return usage_error("--by takes count or recent");
            }
        } else if (r.is_option("--limit")) {
            auto n = r.whole_value_of("--limit", error);
            if (!n) return usage_error(error);
            o.limit = *n;
        } else if (r.current() == "--json") {
            o.json = true;
            ++r.i;
        } else if (r.current() == "--starred") {
            o.starred = true;
            ++r.i;
        } else {
            return usage_error(r.current().starts_with("-") ? "unknown option " + r.current()
                                                            : "history takes no word");
        }
    }
    return run_history(o);
}

int export_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    ExportCommandOptions o;
    std::string error;
    bool have_output = false;
    bool have_format = false;
    while (!r.done()) {
        if (r.is_help()) return show_help(EXPORT_HELP);
        if (r.current() == "--anki") {
            o.anki = true;
            ++r.i;
            continue;
        }
        if (r.is_option("--words")) {
            o.words_file = r.value_of("--words", error);
            if (!o.words_file) return usage_error(error);
        } else if (r.current() == "--history") {
            o.history = true;
            ++r.i;
        } else if (r.current() == "--starred") {
            o.starred = true;
            ++r.i;
        } else if (r.is_option("--since")) {
            o.since = r.value_of("--since", error);
            if (!o.since) return usage_error(error);
        } else if (r.is_option("--min-count")) {
            auto n = r.whole_value_of("--min-count", error);
            if (!n) return usage_error(error);
            o.min_count = static_cast<std::int64_t>(*n);
        } else if (r.is_option("--format")) {
            auto v = r.value_of("--format", error);
            if (!v) return usage_error(error);
            if (*v != "anki" && *v != "csv") return usage_error("--format takes anki or csv");
            o.csv = *v == "csv";
            have_format = true;
        } else if (r.is_option("--engine")) {
            auto v = r.value_of("--engine", error);
            if (!v) return usage_error(error);
            auto engine = engine_from_code(*v);
            if (!engine) return usage_error("unknown engine " + *v);
            o.engine = *engine;
        } else if (r.is_option("--output") || r.current() == "-o") {
            auto v = r.current() == "-o" ? r.value_of("-o", error) : r.value_of("--output", error);
            if (!v) return usage_error(error);
            if (have_output) return usage_error("export writes one file");
            o.output = *v;
            have_output = true;
        } else if (r.current().starts_with("-") && r.current() != "-") {
            return usage_error("unknown option " + r.current());
        } else {
            if (have_output) return usage_error("export writes one file");
            o.output = r.current();
            have_output = true;
            ++r.i;
        }
    }
    if (int{o.words_file.has_value()} + int{o.history} + int{o.starred} != 1) {
        return usage_error("export needs one of --words FILE, --history and --starred");
    }
    if (!o.history && (o.since || o.min_count)) return usage_error("--since and --min-count go with --history");
    if (o.anki && have_output) return usage_error("--anki and -o exclude each other");
    if (o.anki && have_format) return usage_error("--format goes with -o");
    if (!o.anki && (!have_output || o.output.empty())) {
        return usage_error("export needs an output file (-o FILE) or --anki");
    }
    return run_export(o);
}

int star_command(const std::vector<std::string>& args, bool star) {
    ArgReader r{args, 1};
    std::vector<std::string> words;
    while (!r.done()) {
        if (r.is_help()) return show_help(STAR_HELP);
        if (r.current().starts_with("--") && r.current() != "--") return usage_error("unknown option " + r.current());
        if (!text::strip(r.current()).empty()) words.push_back(r.current());
        ++r.i;
    }
    if (words.empty()) return usage_error(args[0] + " needs a word");
    return run_star(words, star);
}

int find_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    FindOptions o;
    std::string error;
    bool have_query = false;
    while (!r.done()) {
        if (r.is_help()) return show_help(FIND_HELP);
        if (r.current() == "--json") {
            o.json = true;
            ++r.i;
        } else if (r.is_option("--limit")) {
            auto n = r.whole_value_of("--limit", error);
            if (!n) return usage_error(error);
            o.limit = *n;
        } else if (r.current().starts_with("--") && r.current() != "--") {
            return usage_error("unknown option " + r.current());
        } else {
            // Words after the first make one query: all of them must occur.
            o.query += (have_query ? " " : "") + r.current();
            have_query = true;
            ++r.i;
        }
    }
    if (text::strip(o.query).empty()) return usage_error("find needs a query");
    return run_find(o);
}

// The moment a local calendar day starts, from "YYYY-MM-DD" (as time_t:
// a clock time point of nanoseconds ends before the year 2262).
std::optional<std::time_t> local_day_start(const std::string& date) {
    int y = 0, m = 0, d = 0;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len, int& out) {
        auto [end, ec] = std::from_chars(date.data() + at, date.data() + at + len, out);
        return ec == std::errc() && end == date.data() + at + len;
    };
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != d) return std::nullopt;
    return t;
}

std::string minutes_seconds(std::chrono::seconds s) {
    const auto total = s.count();
    char buf[32];
    if (total >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    }
    return buf;
}

// The export's progress on stderr: a bar redrawn in place on a terminal,
// one plain line per word otherwise.
class ExportBar {
public:
    explicit ExportBar(bool terminal) : terminal_(terminal) {}

    void show(const ExportProgress& p) {
        std::string line;
        if (terminal_) {
            constexpr std::size_t WIDTH = 24;
            const std::size_t filled = p.total ? p.done * WIDTH / p.total : WIDTH;
            line = "[" + std::string(filled, '#') + std::string(WIDTH - filled, '.') + "] ";
        }
        line += std::to_string(p.done) + "/" + std::to_string(p.total);
        if (!p.word.empty()) line += "  " + p.word;
        if (p.remaining && !p.word.empty()) line += "  about " + minutes_seconds(*p.remaining) + " left";
        if (terminal_) {
            std::cerr << "\r\x1b[K" << line;
            if (p.word.empty()) std::cerr << "\n";
        } else {
            std::cerr << line << "\n";
        }
        std::cerr.flush();
    }

private:
    bool terminal_;
};

std::string local_minute(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// The settings file, the remembered keys and the services: the user's own,
// shared with the window.
struct UserSetup {
    Settings settings;
    SearchContext context;
    AnkiTarget anki;  // with its key, when asked for
};
enum class WithAnki { No, Yes };
UserSetup user_setup(WithAnki with_anki = WithAnki::No) {
    UserSetup setup{load_settings(), {}, {}};
    SystemKeyStore store;
    setup.context = make_search_context(setup.settings, store);
    if (with_anki == WithAnki::Yes) setup.anki = anki_target(setup.settings, store);
    return setup;
}

// export --anki: the notes of each word to Anki as they come; when Anki
// cannot be reached they wait in the library, and the exit status says so.
int export_to_anki(const std::vector<std::string>& words, const AnkiTarget& target, const ExportOptions& options,
                   const SearchServices& services, const ExportProgressFn& progress) {
    AnkiLink link(target, services.library);
    AnkiSink sink(link);
    ExportReport report = export_notes(words, sink, options, services, progress);
    const AnkiOutcome& outcome = sink.outcome();
    std::cerr << "tarvel-ja-cli: " << outcome.added.size() << " notes added to Anki, " << outcome.present.size()
              << " there already, from " << report.words << " words\n";
    if (outcome.unreachable) {
        std::cerr << "Anki に接続できません（" << target.url << "）\n";
        if (outcome.waiting > 0 || outcome.unkept == 0) {
            std::cerr << "tarvel-ja-cli: " << outcome.waiting
                      << " notes wait in the library; they go to Anki first at the next contact\n";
        }
    } else if (const std::string said = anki_status_text(outcome); !said.empty()) {
        std::cerr << said << "\n";
    }
    if (outcome.unkept > 0) {
        std::cerr << "tarvel-ja-cli: " << outcome.unkept << " notes could not be kept for Anki: the library cannot be "
                  << "written (" << outcome.unkept_cause << ")\n";
    }
    if (!report.not_found.empty()) {
        std::cerr << "not found (" << report.not_found.size() << "):\n";
        for (const std::string& w : report.not_found) std::cerr << "  " << w << "\n";
    }
    // Notes lost for want of a library are worse than notes that wait.
    if (outcome.unkept > 0) return EXIT_OTHER;
    if (outcome.unreachable || !outcome.refused.empty() || outcome.waiting > 0) return EXIT_NETWORK;
    return report.not_found.empty() ? EXIT_FOUND : EXIT_NOT_FOUND;
}

std::string utc_second(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

int run_history(const HistoryOptions& o) {
    try {
        std::vector<HistoryEntry> entries;
        // No file yet: nothing was searched, and nothing needs creating.
        const std::string path = Library::default_path();
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            Library library(path);
            if (library.read_only()) std::cerr << "tarvel-ja-cli: " << library.read_only_note() << "\n";
            entries = library.history(o.by == HistoryBy::Count ? HistoryOrder::Count : HistoryOrder::Recent, o.limit,
                                      o.starred ? HistoryFilter::Starred : HistoryFilter::All);
        }
        std::string out;
        if (o.json) {
            Json list = Json::array();
            for (const HistoryEntry& e : entries) {
                Json forms = Json::array();
                for (const TypedForm& f : e.forms) forms.push_back(Json{{"form", f.form}, {"count", f.count}});
                list.push_back(Json{{"word", e.word},
                                    {"count", e.count},
                                    {"first", e.count > 0 ? Json(utc_second(e.first)) : Json()},
                                    {"last", e.count > 0 ? Json(utc_second(e.last)) : Json()},
                                    {"found", e.found},
                                    {"starred", e.starred},
                                    {"forms", forms},
                                    {"headwords", e.headwords}});
            }
            out = dump_one_line(list) + "\n";
        } else {
            for (const HistoryEntry& e : entries) {
                // A starred word never looked up has no times.
                const bool times = e.count > 0;
                out += e.word + "\t" + std::to_string(e.count) + "\t" + (times ? local_minute(e.first) : "") + "\t" +
                       (times ? local_minute(e.last) : "") + "\t" + (e.starred ? "★" : "") + "\n";
            }
        }
        if (!write_out(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

int run_parse(const std::string& path, const std::optional<std::string>& word, std::ostream& out,
              std::ostream& err) {
    std::string bytes;
    if (auto problem = read_file(path, bytes)) {
        err << "tarvel-ja-cli: cannot read " << path << ": " << *problem << "\n";
        return EXIT_OTHER;
    }
    std::string page = text::to_valid_utf8(bytes);
    try {
        std::optional<std::string_view> w;
        if (word) w = *word;
        PageResult result = read_page(page, w);
        out << dump_one_line(page_json(result)) << "\n";
        out.flush();
        if (!out) {
            err << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        err << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

int run_lookup(const LookupOptions& o) {
    const std::string word = text::strip(o.word);
    if (word.empty()) return usage_error("lookup needs a word");

    StatusLine status(capable_terminal(STDERR_FILENO));
    const bool colour = capable_terminal(STDOUT_FILENO) && !env_set("NO_COLOR");
    status.show(status_text(searching_status(word)));

    SearchOptions options;
    options.translation.engine = o.engine;
    options.view = o.view;
    // There is no window button to point to.
    options.not_found_hint = NotFoundHint::None;
    options.offline = o.offline;
    try {
        const SearchContext context = user_setup().context;
        options.translation.google_key = context.google_key;
        options.translation.deepl_key = context.deepl_key;

        SearchProgress progress;
        progress.status = [&status](const SearchStatus& now) { status.show(status_text(now)); };
        SearchResult result = search(word, options, context.services, progress);

        status.stop();
        if (result.outcome == SearchOutcome::NotFound) {
            if (o.output == Output::Json) write_out("[]\n");
            status.finish(status_text(result.status));
            return EXIT_NOT_FOUND;
        }

        bool written = false;
        switch (o.output) {
        case Output::Json: {
            Json rows = rows_json(result.rows);
            // Rows of a dictionary form say first which form was typed.
            if (!result.dictionary_form.empty()) {
                rows.insert(
                    rows.begin(),
                    Json{{"kind", "dictionary_form"}, {"typed", result.word}, {"form", result.dictionary_form}});
            }
            written = write_out(dump_one_line(rows) + "\n");
            break;
        }
        case Output::Tsv: written = write_out(plain_text(result.rows)); break;
        case Output::Auto:
            written = write_out(styled_text(result.rows, colour ? Colour::On : Colour::Off));
            break;
        }
        status.finish(status_text(result.status));
        if (!written) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        SearchStatus failed = report_failure(word, e, options);
        status.finish(status_text(failed));
        return is_network_failure(failed.failure) ? EXIT_NETWORK : EXIT_OTHER;
    }
}

int run_export(const ExportCommandOptions& o) {
    SearchOptions search_options;
    std::string current = "export";  // the word under way, for a failure's report
    search_options.translation.engine = o.engine;
    try {
        std::vector<std::string> words;
        if (o.words_file) {
            std::string bytes;
            if (auto problem = read_file(*o.words_file, bytes)) {
                std::cerr << "tarvel-ja-cli: cannot read " << *o.words_file << ": " << *problem << "\n";
                return EXIT_OTHER;
            }
            words = word_list(text::to_valid_utf8(bytes));
        } else {
            // The history's words or the starred ones.
            std::optional<std::time_t> since;
            if (o.since) {
                since = local_day_start(*o.since);
                if (!since) return usage_error("--since needs a date as YYYY-MM-DD");
            }
            const std::string path = Library::default_path();
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) {
                Library library(path);
                std::vector<HistoryEntry> entries = library.history(
                    HistoryOrder::Recent, 0, o.starred ? HistoryFilter::Starred : HistoryFilter::All);
                // Oldest first: the cards come in the order the words were met.
                for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                    if (since && Clock::to_time_t(it->last) < *since) continue;
                    if (it->count < o.min_count) continue;
                    words.push_back(it->word);
                }
            }
        }

        const UserSetup setup = user_setup(o.anki ? WithAnki::Yes : WithAnki::No);
        const SearchContext& context = setup.context;
        search_options.translation.google_key = context.google_key;
        search_options.translation.deepl_key = context.deepl_key;

        ExportOptions options;
        options.format = o.csv ? ExportFormat::Csv : ExportFormat::Anki;
        options.deck = setup.settings.anki_deck;
        options.note_type = setup.settings.anki_note_type;
        options.search = search_options;
        options.interval = setup.settings.export_interval;

        ExportBar bar(capable_terminal(STDERR_FILENO));
        auto progress = [&](const ExportProgress& p) {
            if (!p.word.empty()) current = p.word;
            bar.show(p);
        };
        if (o.anki) return export_to_anki(words, setup.anki, options, context.services, progress);

        ExportReport report = export_words(words, o.output, options, context.services, progress);
        std::cerr << "tarvel-ja-cli: " << report.notes << " cards of " << report.words << " words written to "
                  << o.output;
        if (report.skipped) std::cerr << ", " << report.skipped << " words there already";
        std::cerr << "\n";
        if (!report.not_found.empty()) {
            std::cerr << "not found (" << report.not_found.size() << ", listed in " << not_found_path(o.output)
                      << "):\n";
            for (const std::string& w : report.not_found) std::cerr << "  " << w << "\n";
            return EXIT_NOT_FOUND;
        }
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "\n";
        if (is_network_failure(classify_failure(e))) {
            std::cerr << status_text(report_failure(current, e, search_options)) << "\n";
            std::cerr << "tarvel-ja-cli: run the same command again to go on\n";
            return EXIT_NETWORK;
        }
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("no command given");
    if (args[0] == "parse") return parse_command(args);
    if (args[0] == "lookup") return lookup_command(args);
    if (args[0] == "history") return history_command(args);
    if (args[0] == "export") return export_command(args);
    if (args[0] == "star" || args[0] == "unstar") return star_command(args, args[0] == "star");
    if (args[0] == "find") return find_command(args);
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        if (args.size() > 1 && args[1] == "lookup") return show_help(LOOKUP_HELP);
        if (args.size() > 1 && args[1] == "parse") return show_help(PARSE_HELP);
        if (args.size() > 1 && args[1] == "history") return show_help(HISTORY_HELP);
        if (args.size() > 1 && args[1] == "export") return show_help(EXPORT_HELP);
        if (args.size() > 1 && (args[1] == "star" || args[1] == "unstar")) return show_help(STAR_HELP);
        if (args.size() > 1 && args[1] == "find") return show_help(FIND_HELP);
        return show_help(TOOL_HELP);
    }
    if (args[0] == "--version") {
        std::cout << "tarvel-ja-cli " << program_version() << "\n";
        return EXIT_FOUND;
    }
    return usage_error("unknown command " + args[0]);
}

}  // namespace tarvel::cli
