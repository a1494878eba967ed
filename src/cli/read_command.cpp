// The reader of whole texts from the command line: a text's dictionary
// forms with their counts and marks, the text with its stress marks, or all
// of it as JSON; and the learner's known words.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <iterator>

#include "app/error_log.h"
#include "app/reader_prepare.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json.h"
#include "text/home.h"
#include "text/unicode.h"

namespace tarvel::cli {

namespace detail {

const char READ_HELP[] =
    "usage: tarvel-ja-cli read FILE|- [--stress | --json] [--new] [--prepare]\n"
    "\n"
    "Reads a UTF-8 text (a file, or standard input for -) as the window's reader does: every\n"
    "Ukrainian word resolved to its dictionary forms from the pages kept in the library, the\n"
    "history and the Hunspell dictionary, and marked by what the learner knows of it: ★ starred,\n"
    "既知 marked known ('known'), 既出 looked up, 新出 new (the first that applies).\n"
    "Prints the text's dictionary forms in the order they first occur, one a line: the word, its\n"
    "count in the text, its mark, its forms in the text and the Japanese of its first sense when\n"
    "the translation cache has it, separated by tabs. The summary goes to stderr.\n"
    "A text over 1 MB, or with NUL bytes, is refused; bytes that are not UTF-8 become U+FFFD.\n"
    "\n"
    "Options:\n"
    "  --stress        print the text itself with the stress marks the reader shows: where every\n"
    "                  dictionary form of a word agrees on one stressed spelling\n"
    "  --json          {\"words\": [{\"text\", \"begin\", \"end\", \"form\", \"lemmas\", \"stressed\",\n"
    "                  \"spellings\", \"mark\"}...], \"entries\": [{\"word\", \"count\", \"mark\", \"forms\",\n"
    "                  \"stressed\", \"kept\", \"ja\"}...], \"summary\": {\"running\", \"distinct\", \"new\",\n"
    "                  \"familiar_percent\", \"text\"}}; begin and end count characters (code points)\n"
    "  --new           the 新出 words only\n"
    "  --prepare       first fetch the page of every dictionary form the library has none of, one\n"
    "                  at a time at export_interval_s, and translate their first senses (progress\n"
    "                  on stderr); words the site does not have are said as 辞書になし\n"
    "  -h, --help      show this help\n"
    "Exit 1 when the text has no Ukrainian word.\n";

const char KNOWN_HELP[] =
    "usage: tarvel-ja-cli known WORD...\n"
    "       tarvel-ja-cli unknown WORD...\n"
    "\n"
    "Marks each word as known to the learner, or takes the mark off: the reader ('read', the\n"
    "window's 文章) then shows it as 既知 unless it is starred. A word is taken lower case and\n"
    "without stress marks; give its dictionary form. Each word changed is printed.\n"
    "Exit 1 when unknown meets a word not marked known.\n"
    "\n"
    "Options:\n"
    "  -h, --help      show this help\n";

// Turns the arguments after the command name into ReadOptions and hands them to run_read. Options
// and the file may come in either order. Every problem returns a usage error before anything is
// read, and -h wins as soon as it is reached, even when a later argument is wrong.
int read_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    ReadOptions o;
    bool have_file = false;
    while (!r.done()) {
        const std::string& a = r.current();
        if (r.is_help()) return show_help(READ_HELP);
        if (a == "--stress") {
            o.stress = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--new") {
            o.only_new = true;
        } else if (a == "--prepare") {
            o.prepare = true;
        } else if (a.starts_with("-") && a != "-") {
            // A lone "-" does not come here, since it names standard input. A file whose own name
            // begins with a dash has to be given with a path in front, as ./-notes.txt.
            return usage_error("unknown option " + a);
        } else if (have_file) {
            return usage_error("read takes one file");
        } else {
            o.file = a;
            have_file = true;
        }
        ++r.i;
    }
    if (!have_file) return usage_error("read needs a file, or - for standard input");
    // The two choose between different outputs. run_read tests stress first, so without this check
    // --json would be dropped silently.
    if (o.stress && o.json) return usage_error("--stress and --json do not go together");
    return run_read(o);
}

// Serves both known and unknown: the caller passes the direction in `known`, and args[0] is used
// only to name the right command in the error.
int known_command(const std::vector<std::string>& args, bool known) {
    ArgReader r{args, 1};
    std::vector<std::string> words;
    while (!r.done()) {
        if (r.is_help()) return show_help(KNOWN_HELP);
        // Only a double dash marks an option here, so an argument with a single leading dash other
        // than the help option is taken as a word.
        if (r.current().starts_with("--") && r.current() != "--") return usage_error("unknown option " + r.current());
        // Blank arguments are dropped, so a call with nothing but blanks ends in the usage error
        // below. A kept word goes on exactly as typed, with its spaces.
        if (!text::strip(r.current()).empty()) words.push_back(r.current());
        ++r.i;
    }
    if (words.empty()) return usage_error(args[0] + " needs a word");
    return run_known(words, known);
}

}  // namespace detail

namespace {

// The progress of a preparation on stderr: redrawn in place on a terminal, a line a word otherwise.
class PrepareBar {
public:
    // The caller decides whether stderr is a terminal. The flag is fixed for the life of the bar,
    // so show() and finish() agree on who ends the line.
    explicit PrepareBar(bool terminal) : terminal_(terminal) {}
    void show(const PrepareProgress& p) {
        const std::string line = progress_text(p) + (p.word.empty() ? "" : "  " + p.word);
        // On a terminal the carriage return goes back to column one and the escape sequence clears
        // to the end of the line. Without the clearing, a short word drawn over a long one would
        // leave the long one's tail.
        std::cerr << (terminal_ ? "\r\x1b[K" : "") << line << (terminal_ ? "" : "\n");
        std::cerr.flush();
        // Remembered so that finish() writes no stray blank line when there was nothing to
        // prepare.
        shown_ = true;
    }
    // Ends the line that show() leaves open on a terminal. In the other mode each line is already
    // ended.
    void finish() {
        if (shown_ && terminal_) std::cerr << "\n";
    }

private:
    bool terminal_;
    bool shown_ = false;
};

// Fetches what the text lacks; the words the site does not have.
std::unordered_set<std::string> prepare(const TextReading& reading, const SearchServices& services) {
    // The interval, engine and keys come from this setup, while the services are the caller's own,
    // so that the second reading in run_read uses the same library as the preparation.
    const detail::UserSetup setup = detail::user_setup();
    PrepareOptions options;
    options.interval = setup.settings.export_interval;
    options.translation.engine = setup.settings.engine;
    options.translation.google_key = setup.keys.google;
    options.translation.deepl_key = setup.keys.deepl;
    std::unordered_set<std::string> absent;
    PrepareBar bar(capable_terminal(STDERR_FILENO));
    // The set goes in empty and is returned to run_read, where entry_lines uses it to tell a word
    // without a page from one that has no translation yet.
    const PrepareReport report = prepare_words(words_to_prepare(reading), services, options, absent,
                                               [&](const PrepareProgress& p) { bar.show(p); });
    // Has to come before the counts, or they would be written onto the end of the last progress
    // line.
    bar.finish();
    std::cerr << "tarvel-ja-cli: " << report.fetched << " pages kept, " << report.skipped << " kept already, "
              << report.absent.size() << " not in the dictionary\n";
    return absent;
}

// Describes one occurrence in the text: the position and spelling come from the word, the rest
// from the form it resolved to, which other occurrences may share.
Json word_json(const text::TextWord& word, const ResolvedForm& form) {
    return Json{{"text", word.text},
                {"begin", word.begin},
                {"end", word.end},
                {"form", form.key},
                {"lemmas", form.lemmas},
                {"stressed", form.stressed},
                {"spellings", form.spellings},
                {"mark", std::string(to_string(form.mark))}};
}

// Builds the object for --json. With only_new both lists are filtered, each by its own mark: an
// occurrence by its form's, an entry by the entry's.
std::string reading_json(const TextReading& reading, bool only_new) {
    Json words = Json::array();
    for (std::size_t i = 0; i < reading.words.size(); ++i) {
        // form_of runs parallel to words and holds indexes into forms. With form_of = {0, 1, 0},
        // the first and third words both take forms[0].
        const ResolvedForm& form = reading.forms[reading.form_of[i]];
        if (!only_new || form.mark == WordMark::New) words.push_back(word_json(reading.words[i], form));
    }
    Json entries = Json::array();
    for (const TextEntry& e : reading.entries) {
        if (only_new && e.mark != WordMark::New) continue;
        entries.push_back(Json{{"word", e.lemma},
                               {"count", e.count},
                               {"mark", std::string(to_string(e.mark))},
                               {"forms", e.forms},
                               {"stressed", e.stressed},
                               {"kept", e.kept},
                               {"ja", e.ja}});
    }
    // The summary is never filtered, so under --new its counts still describe the whole text and
    // can exceed the lengths of the lists.
    const ReadingSummary& s = reading.summary;
    const Json summary{{"running", s.running},
                       {"distinct", s.distinct},
                       {"new", s.new_words},
                       {"familiar_percent", s.familiar_percent()},
                       {"text", summary_text(s)}};
    return dump_one_line(Json{{"words", words}, {"entries", entries}, {"summary", summary}}) + "\n";
}

// Writes five tab-separated columns for each entry. An empty translation still has its tab, so the
// number of columns stays the same.
std::string entry_lines(const TextReading& reading, bool only_new, const std::unordered_set<std::string>& absent) {
    std::string out;
    for (const TextEntry& e : reading.entries) {
        if (only_new && e.mark != WordMark::New) continue;
        std::string forms;
        // The separator goes before each form but the first: two forms a and b give "a, b".
        for (const std::string& f : e.forms) forms += (forms.empty() ? "" : ", ") + f;
        // A translation wins over the note. Without --prepare the set is empty, so a word with no
        // translation shows an empty column rather than a claim that the dictionary lacks it.
        const std::string ja = e.ja.empty() && absent.count(e.lemma) ? std::string(NOT_IN_DICTIONARY) : e.ja;
        out += e.lemma + "\t" + std::to_string(e.count) + "\t" + std::string(to_string(e.mark)) + "\t" + forms + "\t" +
               ja + "\n";
    }
    return out;
}

}  // namespace

// Reads and decodes the input, resolves it, prepares and resolves again if asked, then builds the
// whole output before writing. A failure on the way therefore leaves no partial result on standard
// output, only a message and an exit code.
int run_read(const ReadOptions& o) {
    try {
        std::string bytes;
        if (auto problem = detail::read_input(o.file, bytes)) {
            std::cerr << "tarvel-ja-cli: cannot read " << o.file << ": " << *problem << "\n";
            return EXIT_OTHER;
        }
        const ReadableText input = readable_text(bytes);
        if (input.replaced_bytes > 0)
            std::cerr << "tarvel-ja-cli: " << replaced_bytes_note(input.replaced_bytes) << "\n";

        make_data_dir();
        const SearchServices services = make_services(load_settings());
        // A library that is not there is not fatal. The text is still read from the other sources,
        // and --prepare is passed over below.
        if (!services.library) std::cerr << "tarvel-ja-cli: " << services.library_note << "\n";
        // Borrowed from services and possibly null, in which case the text is read without word
        // forms.
        WordForms* forms = services.forms ? services.forms->get() : nullptr;
        if (!forms && services.forms && services.forms->take_unavailable_note()) {
            std::cerr << "tarvel-ja-cli: " << FORMS_UNAVAILABLE_NOTE << "\n";
        }
        // Holds plain pointers into services, so services has to outlive both calls of read_text.
        const ReaderSources sources{services.library.get(), forms, &services.translator->cache()};
        // Needed even when preparing: this first reading is what tells prepare() which words to
        // look for.
        TextReading reading = read_text(input.text, sources);
        std::unordered_set<std::string> absent;
        if (o.prepare && services.library) {
            absent = prepare(reading, services);
            // The first reading was made before the pages were fetched, so its entries, marks and
            // translations are out of date.
            reading = read_text(input.text, sources);
        }
        // only_new reaches the JSON and the line output. The stressed text is printed whole.
        const std::string out = o.stress ? stressed_text(input.text, reading)
                                : o.json ? reading_json(reading, o.only_new)
                                         : entry_lines(reading, o.only_new, absent);
        // JSON already carries the same sentence in its summary.
        if (!o.json) std::cerr << summary_text(reading.summary) << "\n";
        if (!detail::write_out(out)) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        // Judged by the words in the text, not by what was printed: --new on a text with no new
        // word prints no entries and still counts as found.
        return reading.words.empty() ? EXIT_NOT_FOUND : EXIT_FOUND;
    } catch (const std::exception& e) {
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return is_network_failure(classify_failure(e)) ? EXIT_NETWORK : EXIT_OTHER;
    }
}

// mark_words goes through the words, and the function given to it handles one. It returns the line
// to print, or nothing for a word that could not be changed, which the last argument explains.
int run_known(const std::vector<std::string>& words, bool known) {
    return detail::mark_words(
        words,
        [known](Library& library, const std::string& word) -> std::optional<std::string> {
            ReaderLibrary reader(library);
            // Prints the word as the library returns it, which may be spelled differently from
            // what was typed.
            if (known) return "既知 " + reader.mark_known(word);
            if (std::optional<std::string> was = reader.unmark_known(word)) return "未知 " + *was;
            return std::nullopt;
        },
        "is not marked known");
}

}  // namespace tarvel::cli
