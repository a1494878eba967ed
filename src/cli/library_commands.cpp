// The commands on the learner's own library: the history of searches,
// stars, and search in what was read.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <utility>

#include "app/error_log.h"
#include "app/fulltext.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json.h"
#include "text/home.h"
#include "text/unicode.h"

namespace tarvel::cli {

namespace detail {

// The column order, the JSON keys and the null times promised here are built in run_history, so a
// change to either side needs the other.
const char HISTORY_HELP[] =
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

const char STAR_HELP[] =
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

const char FIND_HELP[] =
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

// Reads from index 1, since args[0] is the command's own name. Arguments are taken left to right
// and the first that decides ends the loop: an unknown option before -h gives the usage error, one
// after it is never seen. An option given twice keeps its last value.
int history_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    HistoryOptions o;
    std::string error;
    while (!r.done()) {
        if (r.is_help()) return show_help(HISTORY_HELP);
        if (r.is_option("--by")) {
            // There is no ++r.i here as there is for the flags: value_of has to move the reader
            // past the option and its value, or the loop would not end.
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
            // The test is whether a number came back, not whether it is zero, so --limit 0 is
            // accepted and goes on as 0, which the help defines as all.
            if (!n) return usage_error(error);
            o.limit = *n;
        } else if (r.current() == "--json") {
            o.json = true;
            ++r.i;
        } else if (r.current() == "--starred") {
            o.starred = true;
            ++r.i;
        } else {
            // Both kinds of stray argument are usage errors and differ only in the message: "-x"
            // is called an unknown option, while "кіт" gets "history takes no word".
            return usage_error(r.current().starts_with("-") ? "unknown option " + r.current()
                                                            : "history takes no word");
        }
    }
    return run_history(o);
}

// Serves both star and unstar; the flag only travels on to run_star. The words are collected
// first, so a bad option anywhere on the line stops the command before a single star is changed.
int star_command(const std::vector<std::string>& args, bool star) {
    ArgReader r{args, 1};
    std::vector<std::string> words;
    while (!r.done()) {
        if (r.is_help()) return show_help(STAR_HELP);
        // Narrower than the check in history: a single dash is not enough to be refused, so a
        // suffix such as "-то" can be given as a word.
        if (r.current().starts_with("--") && r.current() != "--") return usage_error("unknown option " + r.current());
        // Blank arguments are dropped without a message, and the others are kept just as typed,
        // spaces included. With "" and "кіт" only "кіт" is marked; with "" alone the list stays
        // empty and the check below reports it.
        if (!text::strip(r.current()).empty()) words.push_back(r.current());
        ++r.i;
    }
    // args[0] makes the message fit the command typed: "star needs a word" or "unstar needs a
    // word".
    if (words.empty()) return usage_error(args[0] + " needs a word");
    return run_star(words, star);
}

int find_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    FindOptions o;
    std::string error;
    // Decides whether a space goes before the next piece of the query. Options may stand between
    // the words: білий --json кіт gives "білий", then "білий кіт".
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
    // Stripped only for this test, so a query of nothing but spaces is a usage error before the
    // library is touched; run_find gets the query unstripped.
    if (text::strip(o.query).empty()) return usage_error("find needs a query");
    return run_find(o);
}

}  // namespace detail

namespace {

// For the table meant for reading: the user's time zone, with the seconds dropped. localtime_r
// fills the caller's struct, so no static buffer is shared between calls. With a four-digit year
// the text has 16 characters, well within the 32 bytes.
std::string local_minute(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

// For JSON. The Z in the format is a plain letter, true only because gmtime_r breaks the time down
// in UTC; with localtime_r the text would name the wrong moment.
std::string utc_second(Clock::time_point t) {
    std::time_t secs = Clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The index's progress on stderr, once it has taken longer than a second:
// redrawn in place on a terminal, a line every second otherwise.
class IndexBar {
public:
    explicit IndexBar(bool terminal) : terminal_(terminal) {}

    // With a total of 100 and no terminal, calls at 0.5, 1.2, 1.8 and 2.3 seconds print at 1.2 and
    // 2.3: the first is too early, the third only 0.6 seconds after a line. On a terminal the last
    // three would all be drawn.
    void show(std::size_t done, std::size_t total) {
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        // shown_ is tested before last_, which holds no real time until something was printed. The
        // call with done equal to total passes whatever the interval, so the log ends on the full
        // count.
        if (!terminal_ && shown_ && now - last_ < std::chrono::seconds(1) && done < total) return;
        shown_ = true;
        last_ = now;
        const std::string line = "本文の索引を作成中… " + std::to_string(done) + "/" + std::to_string(total);
        if (terminal_) {
            // The carriage return goes back to the line's start and the escape erases to its end,
            // so a shorter text leaves no remains of a longer one.
            std::cerr << "\r\x1b[K" << line;
        } else {
            std::cerr << line << "\n";
        }
        std::cerr.flush();
    }

    void finish(std::size_t done) {
        // Work that ended within the first second showed nothing, and so gets no closing line
        // either.
        if (!shown_) return;
        if (terminal_) std::cerr << "\r\x1b[K";
        std::cerr << "本文の索引を作成しました（" << done << " ページ）\n";
        std::cerr.flush();
    }

private:
    bool terminal_;
    bool shown_ = false;
    // The one-second delay counts from construction, so the bar should be made right before the
    // work it reports.
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_;
};

}  // namespace

// The whole output is gathered in one string and written once, so an exception while reading the
// library leaves stdout empty.
int run_history(const HistoryOptions& o) {
    try {
        std::vector<HistoryEntry> entries;
        // No file yet: nothing was searched, and nothing needs creating.
        const std::string path = Library::default_path();
        std::error_code ec;
        // With an error_code, exists returns false instead of throwing when the path cannot be
        // examined, so that case is treated like a library that is not there.
        if (std::filesystem::exists(path, ec)) {
            Library library(path);
            // Listing needs no writing, so a read-only library gets a note on stderr and the
            // command goes on; mark_words has to stop in the same case.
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
                // Each object has the same keys: for a count of 0 the times are Json(), that is
                // null, rather than left out, since e.first and e.last mean nothing then.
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
                // Empty fields keep their tabs, so a line has five columns in each case. A starred
                // word never looked up gives the word, 0, two empty fields and ★; an unstarred one
                // ends in a tab.
                out += e.word + "\t" + std::to_string(e.count) + "\t" + (times ? local_minute(e.first) : "") + "\t" +
                       (times ? local_minute(e.last) : "") + "\t" + (e.starred ? "★" : "") + "\n";
            }
        }
        if (!detail::write_out(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        // An empty history is a valid answer, not a miss: the exit code is the same as for a full
        // one, unlike in run_find.
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

// Gives mark_words the one step in which the two commands differ. The printed word is the one the
// library returns, which may differ from the spelling typed.
int run_star(const std::vector<std::string>& words, bool star) {
    return detail::mark_words(
        words,
        [star](Library& library, const std::string& word) -> std::optional<std::string> {
            // Starring always yields a line, so only unstar can bring out the "has no star"
            // message and EXIT_NOT_FOUND.
            if (star) return "★ " + library.star(word);
            if (std::optional<std::string> was = library.unstar(word)) return "☆ " + *was;
            return std::nullopt;
        },
        "has no star");
}

// The loop behind commands that change words one at a time. mark does the change and returns the
// line to print, or nothing when the word had nothing to change; unmarked is then the end of the
// message after the word.
int detail::mark_words(const std::vector<std::string>& words,
                       const std::function<std::optional<std::string>(Library&, const std::string&)>& mark,
                       std::string_view unmarked) {
    try {
        // Unlike history and find, this does not stop when there is no library yet, so the folder
        // has to exist before the library is opened.
        make_data_dir();
        Library library(Library::default_path());
        // Checked before the first word, so a read-only library ends the command with no word
        // tried.
        if (library.read_only()) {
            std::cerr << "tarvel-ja-cli: " << library.read_only_note() << "\n";
            return EXIT_OTHER;
        }
        std::string out;
        // A miss does not end the loop. When the second of three words has no star, the first and
        // third are still unstarred and printed, the second is named on stderr, and the exit code
        // is EXIT_NOT_FOUND.
        bool all = true;
        for (const std::string& word : words) {
            if (std::optional<std::string> line = mark(library, word)) {
                out += *line + "\n";
            } else {
                std::cerr << "tarvel-ja-cli: " << headword_key(word) << " " << unmarked << "\n";
                all = false;
            }
        }
        // The words have been marked by now, so a failed write changes the exit code but takes no
        // mark back.
        if (!detail::write_out(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return all ? EXIT_FOUND : EXIT_NOT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

// Brings the index up to date, searches, then prints. stdout gets only the results; the notes and
// the progress go to stderr, so the output can be piped.
int run_find(const FindOptions& o) {
    try {
        std::vector<FindHit> hits;
        bool cut = false;
        // No file yet: nothing was read, and nothing needs creating.
        const std::string path = Library::default_path();
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            SearchServices services = make_services(load_settings(), {translation_cache_path(), path});
            // Has to come before the dereference below: the services can come back without a
            // library, and library_note then tells why.
            if (!services.library) {
                std::cerr << "tarvel-ja-cli: " << services.library_note << "\n";
                return EXIT_OTHER;
            }
            // Refers into services, so it is valid only while that object lives, to the end of
            // this block.
            Library& library = *services.library;
            if (library.read_only()) std::cerr << "tarvel-ja-cli: " << library.read_only_note() << "\n";
            // Pages kept before the index existed are read first.
            IndexBar bar(capable_terminal(STDERR_FILENO));
            // Must run before find_texts, or pages not yet indexed could not be among the hits.
            // The callback holds bar by reference, which is fine as bar outlives the call.
            const std::size_t indexed = index_kept_pages(
                library, *services.translator, [&](std::size_t done, std::size_t total) { bar.show(done, total); });
            bar.finish(indexed);
            FindResult found = library.find_texts(o.query, o.limit);
            cut = found.query_cut;
            // Moved out because found ends with this block, while the hits are printed after it.
            hits = std::move(found.hits);
        } else {
            // The query is examined even without a library, so the note about a shortened query
            // appears in both cases.
            cut = find_query(o.query).cut;
        }
        if (cut) {
            std::cerr << "tarvel-ja-cli: " << query_cut_note() << "\n";
        }

        std::string out;
        if (o.json) {
            Json list = Json::array();
            for (const FindHit& hit : hits) {
                Json parts = Json::array();
                // parts carries the snippet piece by piece with a flag for the match, so a reader
                // of the JSON need not search the joined snippet for its marks.
                for (const SnippetPiece& p : hit.snippet) parts.push_back(Json{{"text", p.text}, {"match", p.matched}});
                list.push_back(Json{{"word", hit.word},
                                    {"headword", hit.headword},
                                    {"sense", hit.sense},
                                    {"kind", to_string(hit.kind)},
                                    {"snippet", marked_snippet(hit.snippet)},
                                    {"parts", parts},
                                    {"starred", hit.starred}});
            }
            out = dump_one_line(list) + "\n";
        } else {
            // Asks about stdout, not stderr as the progress bar does: with the output sent to a
            // file, the bar can still be drawn while the file gets no escape codes. JSON is never
            // coloured.
            const bool colour = capable_terminal(STDOUT_FILENO) && !detail::env_set("NO_COLOR");
            for (const FindHit& hit : hits) {
                // The two escapes start bold yellow and reset it; without colour, marked_snippet's
                // own default marks show the match.
                const std::string snippet =
                    colour ? marked_snippet(hit.snippet, "\x1b[1;33m", "\x1b[0m") : marked_snippet(hit.snippet);
                out += hit.headword + "\t" + hit.sense + "\t" + snippet + "\n";
            }
        }
        if (!detail::write_out(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        // Set by the hits alone, so a missing library also gives EXIT_NOT_FOUND, with --json after
        // printing an empty array.
        return hits.empty() ? EXIT_NOT_FOUND : EXIT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

}  // namespace tarvel::cli
