// export: flashcards of a list of words, the history or the stars, to a
// file Anki imports or to Anki itself.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/anki.h"
#include "app/error_log.h"
#include "app/export.h"
#include "app/reader.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "text/unicode.h"

namespace tarvel::cli {

namespace detail {

// The rules told here are enforced by export_command below, so an option changed there needs its
// text changed here too.
const char EXPORT_HELP[] =
    "usage: tarvel-ja-cli export (--words FILE | --text FILE | --history [--since YYYY-MM-DD] [--min-count N] |\n"
    "                             --starred) (-o OUTPUT [--format anki|csv] | --anki) [--engine E]\n"
    "\n"
    "Searches each word as 'lookup' does and makes one note per headword, with the fields\n"
    "単語 (the headword without stress marks, lower case), 見出し (as shown), 文法 (the grammar,\n"
    "labels in Japanese), 意味 (the numbered Japanese definitions), 例文 (each sense's first\n"
    "example with its translation), 原文 (the Ukrainian definitions), 語形 (the word-form table),\n"
    "出典 (the page's address), 文脈 (with --text: the sentence the word was first met in, the\n"
    "word in bold) and 発音 (the sound, made by espeak-ng, and the transcription), tagged\n"
    "'tarvel-ja' and the part of speech. Without espeak-ng the notes go without their sound.\n"
    "With -o the notes go to OUTPUT: by default a tab-separated file with the headers Anki\n"
    "reads on import (File > Import: note type and deck anki_note_type and anki_deck, default\n"
    "tarvel-ja); --format csv writes the same fields as CSV with a header row. Run again on\n"
    "the same OUTPUT, it skips the words whose notes are all written and goes on; words not\n"
    "found are written to OUTPUT.notfound.txt. The sounds are written into OUTPUT.media/: copy\n"
    "them into Anki's collection.media folder, since Anki's text import takes no media.\n"
    "With --anki the notes go straight to Anki through its add-on AnkiConnect\n"
    "(anki_connect_url, default http://127.0.0.1:8765; the key from the key store or\n"
    "anki_connect_key): the deck and the note type are made when missing, and a note Anki has\n"
    "already is not sent again, so a re-run sends nothing twice; the sounds go with the notes.\n"
    "When Anki cannot be reached\n"
    "the words are still searched and every note waits in the library, to be sent first at the\n"
    "next contact (the next export --anki, or the window).\n"
    "Words are searched one at a time, at most one page request per export_interval_s\n"
    "seconds (settings member, default 1). Words not found are listed at the end. Progress\n"
    "goes to standard error.\n"
    "\n"
    "Options:\n"
    "  --words FILE        the words, one a line\n"
    "  --text FILE         the dictionary forms of a text (as 'read' gives them), each with\n"
    "                      the sentence of its first occurrence; '-' reads standard input\n"
    "  --history           every word of the search history, oldest first\n"
    "  --since DATE        with --history: words searched on or after DATE (local time)\n"
    "  --min-count N       with --history: words searched at least N times\n"
    "  --starred           the starred words, oldest first\n"
    "  -o, --output FILE   the file written (OUTPUT may also be given without -o)\n"
    "  --format F          anki (default) or csv, with -o\n"
    "  --anki              to Anki through AnkiConnect instead of a file (not with -o)\n"
    "  --engine E          auto (default), free, google or deepl\n"
    "  -h, --help          show this help\n";

// Reads from left to right and stops at the first error or at --help, so a mistake before --help
// is reported instead of the help. Options with a value are moved past by value_of, bare flags by
// ++r.i; a branch that did neither would loop forever. How the options combine is checked after
// the loop, because they may come in any order.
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
            // value_of takes the next argument whatever it looks like: "--words --starred" names a
            // file called --starred. A repeated --words replaces the earlier one.
            o.words_file = r.value_of("--words", error);
            if (!o.words_file) return usage_error(error);
        } else if (r.is_option("--text")) {
            o.text_file = r.value_of("--text", error);
            if (!o.text_file) return usage_error(error);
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
            // This tests whether a number was read, not its value, so "--min-count 0" passes. For
            // a missing value and for a bad number alike, error already holds the message.
            if (!n) return usage_error(error);
            o.min_count = static_cast<std::int64_t>(*n);
        } else if (r.is_option("--format")) {
            auto v = r.value_of("--format", error);
            if (!v) return usage_error(error);
            if (*v != "anki" && *v != "csv") return usage_error("--format takes anki or csv");
            o.csv = *v == "csv";
            // Kept apart from o.csv because "--format anki" leaves that false, yet must still be
            // refused together with --anki.
            have_format = true;
        } else if (r.is_option("--engine")) {
            auto v = r.value_of("--engine", error);
            if (!v) return usage_error(error);
            auto engine = engine_from_code(*v);
            if (!engine) return usage_error("unknown engine " + *v);
            o.engine = *engine;
        } else if (r.is_option("--output") || r.current() == "-o") {
            // value_of is asked under the spelling the user typed, since it names that option in
            // its error and looks for "--output=" by that name.
            auto v = r.current() == "-o" ? r.value_of("-o", error) : r.value_of("--output", error);
            if (!v) return usage_error(error);
            if (have_output) return usage_error("export writes one file");
            o.output = *v;
            have_output = true;
        } else if (r.current().starts_with("-") && r.current() != "-") {
            // A bare output name that starts with a dash ends here; such a file has to be given
            // after -o. A lone "-" passes on to the next branch.
            return usage_error("unknown option " + r.current());
        } else {
            // Shares have_output with -o, so "cards.txt -o other.txt" is refused as two files.
            if (have_output) return usage_error("export writes one file");
            o.output = r.current();
            have_output = true;
            ++r.i;
        }
    }
    // Adds up the sources as 0 or 1 each: "--history --starred" gives 2 and no source gives 0, and
    // both are refused. run_export relies on there being exactly one.
    if (int{o.words_file.has_value()} + int{o.text_file.has_value()} + int{o.history} + int{o.starred} != 1) {
        return usage_error("export needs one of --words FILE, --text FILE, --history and --starred");
    }
    if (!o.history && (o.since || o.min_count)) return usage_error("--since and --min-count go with --history");
    if (o.anki && have_output) return usage_error("--anki and -o exclude each other");
    if (o.anki && have_format) return usage_error("--format goes with -o");
    // "--output=" sets have_output but leaves the name empty, hence the second test.
    if (!o.anki && (!have_output || o.output.empty())) {
        return usage_error("export needs an output file (-o FILE) or --anki");
    }
    return run_export(o);
}

}  // namespace detail

namespace {

// The moment a local calendar day starts, from "YYYY-MM-DD" (as time_t:
// a clock time point of nanoseconds ends before the year 2262).
std::optional<std::time_t> local_day_start(const std::string& date) {
    int y = 0, m = 0, d = 0;
    // The fixed shape makes the offsets 0, 5 and 8 used below valid. "2024-5-1" has 8 characters
    // and fails here.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
    // from_chars stops at the first character that is no digit and still reports success, so the
    // end is compared as well: for the month "1x" it reads 1, stops one character short and the
    // date is refused.
    auto num = [&](std::size_t at, std::size_t len, int& out) {
        auto [end, ec] = std::from_chars(date.data() + at, date.data() + at + len, out);
        return ec == std::errc() && end == date.data() + at + len;
    };
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    // Leaves it to mktime to find out whether summer time holds on that day; a fixed 0 could put
    // the start of the day an hour off.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // mktime carries days that don't exist into the next month: 2023-02-31 comes back as 3 March,
    // tm_mday is 3 instead of 31, and the date is refused.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != d) return std::nullopt;
    return t;
}

// Hours appear only from 3600 seconds on: 125 gives "2:05", 3725 gives "1:02:05".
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

    // Writes one report. A report without a word is treated as the closing one: it shows the
    // counts without a time left and, on a terminal, ends the line so that the messages after it
    // start on a fresh one.
    void show(const ExportProgress& p) {
        std::string line;
        if (terminal_) {
            constexpr std::size_t WIDTH = 24;
            // Multiplies before dividing, since done / total would be 0 in whole numbers until the
            // end: 5 of 12 gives 5 * 24 / 12 = 10 marks and 14 dots. With a total of 0 the bar is
            // full, which also avoids dividing by zero. done must not exceed total, or WIDTH -
            // filled below would wrap to a huge length.
            const std::size_t filled = p.total ? p.done * WIDTH / p.total : WIDTH;
            line = "[" + std::string(filled, '#') + std::string(WIDTH - filled, '.') + "] ";
        }
        line += std::to_string(p.done) + "/" + std::to_string(p.total);
        if (!p.word.empty()) line += "  " + p.word;
        if (p.remaining && !p.word.empty()) line += "  about " + minutes_seconds(*p.remaining) + " left";
        if (terminal_) {
            // Goes back to the start of the line and clears it, so a shorter line leaves no tail
            // of the longer one before it.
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

// export --anki: the notes of each word to Anki as they come; when Anki
// cannot be reached they wait in the library, and the exit status says so.
int export_to_anki(const std::vector<std::string>& words, const AnkiTarget& target, const ExportOptions& options,
                   const SearchServices& services, const ExportProgressFn& progress) {
    AnkiLink link(target, services.library);
    AnkiSink sink(link);
    // The report speaks of words and the sink's outcome of notes; both are needed for the messages
    // and the exit status below, so the outcome is read only once the export has run.
    ExportReport report = export_notes(words, sink, options, services, progress);
    const AnkiOutcome& outcome = sink.outcome();
    std::cerr << "tarvel-ja-cli: " << outcome.added.size() << " notes added to Anki, " << outcome.present.size()
              << " there already, from " << report.words << " words\n";
    if (outcome.unreachable) {
        std::cerr << "Anki に接続できません（" << target.url << "）\n";
        // Left out when nothing waits but some notes could not be kept: "0 notes wait" would hide
        // the loss, which the message on unkept notes then tells. With neither waiting nor unkept
        // notes, the line is still printed with 0.
        if (outcome.waiting > 0 || outcome.unkept == 0) {
            std::cerr << "tarvel-ja-cli: " << outcome.waiting
                      << " notes wait in the library; they go to Anki first at the next contact\n";
        }
    } else if (const std::string said = anki_status_text(outcome); !said.empty()) {
        std::cerr << said << "\n";
    }
    // Stands outside the choice above, because notes can fail to be kept whether or not Anki was
    // reached.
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
    // The order of the returns ranks the troubles: unkept notes first, then notes that did not
    // reach Anki, then words not found. Refused or waiting notes give EXIT_NETWORK even when Anki
    // was reached, and that status hides words not found, which are still listed above.
    if (outcome.unreachable || !outcome.refused.empty() || outcome.waiting > 0) return EXIT_NETWORK;
    return report.not_found.empty() ? EXIT_FOUND : EXIT_NOT_FOUND;
}

// The dictionary forms of a text, in the order met, each with the sentence
// of its first occurrence; an exit status when the text cannot be had.
std::optional<int> text_words(const std::string& file, const SearchServices& services, std::vector<std::string>& words,
                              std::map<std::string, std::string>& contexts) {
    std::string bytes;
    if (auto problem = detail::read_input(file, bytes)) {
        std::cerr << "tarvel-ja-cli: cannot read " << file << ": " << *problem << "\n";
        return EXIT_OTHER;
    }
    const ReadableText input = readable_text(bytes);
    // Replaced bytes are only reported; the reading goes on with the text as it now stands.
    if (input.replaced_bytes > 0) std::cerr << "tarvel-ja-cli: " << replaced_bytes_note(input.replaced_bytes) << "\n";
    // The forms and the translator may be absent from the services; the reader then gets a null
    // pointer in their place.
    WordForms* forms = services.forms ? services.forms->get() : nullptr;
    const ReaderSources sources{services.library.get(), forms,
                                services.translator ? &services.translator->cache() : nullptr};
    const TextReading reading = read_text(input.text, sources);
    for (const TextEntry& entry : reading.entries) {
        words.push_back(entry.lemma);
        // entry.first is an index into reading.words and picks the occurrence whose sentence is
        // kept. The key is the same string that went into words, so the two can be matched later.
        // emplace leaves an earlier sentence in place if the lemma is already there.
        contexts.emplace(entry.lemma, context_field(input.text, reading.words[entry.first]));
    }
    return std::nullopt;
}

// The file export's last lines on the sounds: where they are, or why there are none.
void tell_sounds(const ExportReport& report, const std::string& output) {
    // Both messages can appear in one run, when some words have a sound and others don't. Neither
    // touches the exit status.
    if (report.sounds > 0) {
        std::cerr << "tarvel-ja-cli: " << report.sounds << " sounds written to " << media_path(output)
                  << "; copy them into Anki's collection.media folder (Anki's text import takes no media)\n";
    }
    if (!report.unvoiced.empty()) std::cerr << unvoiced_text(report.unvoiced) << "\n";
}

}  // namespace

// Gathers the words from the one source chosen, then sends them to Anki or to a file. It counts on
// the checks made in export_command: with neither a text nor a word file it goes to the library,
// for the starred words if o.starred is set and for the history otherwise. Problems found on the
// way return their status at once; exceptions end in the handler at the bottom.
int run_export(const ExportCommandOptions& o) {
    // Declared before the try, like current, because the handler needs both for its report.
    SearchOptions search_options;
    std::string current = "export";  // the word under way, for a failure's report
    search_options.translation.engine = o.engine;
    try {
        // Asks for the Anki key only when the notes go to Anki. Being inside the try, a failure to
        // load the setup is reported like any other.
        const detail::UserSetup setup = detail::user_setup(o.anki ? detail::WithAnki::Yes : detail::WithAnki::No);
        const SearchContext& context = setup.context;
        std::vector<std::string> words;
        std::map<std::string, std::string> contexts;
        if (o.text_file) {
            if (auto failed = text_words(*o.text_file, context.services, words, contexts)) return *failed;
        } else if (o.words_file) {
            std::string bytes;
            if (auto problem = detail::read_file(*o.words_file, bytes)) {
                std::cerr << "tarvel-ja-cli: cannot read " << *o.words_file << ": " << *problem << "\n";
                return EXIT_OTHER;
            }
            // The bytes are made valid UTF-8 before they are split into words, as the file may
            // hold anything.
            words = word_list(text::to_valid_utf8(bytes));
        } else {
            // The history's words or the starred ones.
            std::optional<std::time_t> since;
            if (o.since) {
                // Checked before the library is looked for, so a bad date is a usage error even
                // when there is no history yet.
                since = local_day_start(*o.since);
                if (!since) return detail::usage_error("--since needs a date as YYYY-MM-DD");
            }
            const std::string path = Library::default_path();
            std::error_code ec;
            // A missing library is no error: the list stays empty and the export runs with no
            // words. With ec, a path that cannot be examined counts as missing instead of
            // throwing.
            if (std::filesystem::exists(path, ec)) {
                Library library(path);
                std::vector<HistoryEntry> entries = library.history(
                    HistoryOrder::Recent, 0, o.starred ? HistoryFilter::Starred : HistoryFilter::All);
                // Oldest first: the cards come in the order the words were met.
                for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                    // Compares the latest search, so a word first met long ago but searched again
                    // since DATE is kept. A search at the very start of the day is kept too, since
                    // only earlier times are skipped.
                    if (since && Clock::to_time_t(it->last) < *since) continue;
                    if (it->count < o.min_count) continue;
                    words.push_back(it->word);
                }
            }
        }

        // The keys must be in place before options.search takes its copy of search_options below;
        // set later, they would not reach the searches.
        search_options.translation.google_key = setup.keys.google;
        search_options.translation.deepl_key = setup.keys.deepl;

        ExportOptions options;
        options.format = o.csv ? ExportFormat::Csv : ExportFormat::Anki;
        options.deck = setup.settings.anki_deck;
        options.note_type = setup.settings.anki_note_type;
        options.search = search_options;
        options.interval = setup.settings.export_interval;
        // Empty unless --text was given, since only text_words fills it.
        options.contexts = std::move(contexts);

        ExportBar bar(capable_terminal(STDERR_FILENO));
        auto progress = [&](const ExportProgress& p) {
            // Keeps the last word named. A report without a word must not blank it, because the
            // handler names this word when a search throws.
            if (!p.word.empty()) current = p.word;
            bar.show(p);
        };
        // The Anki route prints its own summary and chooses its own status, so what follows
        // concerns the file alone.
        if (o.anki) return export_to_anki(words, setup.anki, options, context.services, progress);

        ExportReport report = export_words(words, o.output, options, context.services, progress);
        std::cerr << "tarvel-ja-cli: " << report.notes << " cards of " << report.words << " words written to "
                  << o.output;
        if (report.skipped) std::cerr << ", " << report.skipped << " words there already";
        std::cerr << "\n";
        // Told before the words not found, whose branch returns early; placed after it, a run with
        // a missing word would say nothing about the sounds.
        tell_sounds(report, o.output);
        if (!report.not_found.empty()) {
            std::cerr << "not found (" << report.not_found.size() << ", listed in " << not_found_path(o.output)
                      << "):\n";
            for (const std::string& w : report.not_found) std::cerr << "  " << w << "\n";
            return EXIT_NOT_FOUND;
        }
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        // A bar may still stand unfinished on the terminal, so the line is ended before the
        // message.
        std::cerr << "\n";
        // Only a network failure gets the advice to run again, since a second run picks up where
        // this one stopped. Other failures would likely meet the same cause, so they get just
        // their text and EXIT_OTHER.
        if (is_network_failure(classify_failure(e))) {
            std::cerr << status_text(report_failure(current, e, search_options)) << "\n";
            std::cerr << "tarvel-ja-cli: run the same command again to go on\n";
            return EXIT_NETWORK;
        }
        std::cerr << "tarvel-ja-cli: " << failure_text(e) << "\n";
        return EXIT_OTHER;
    }
}

}  // namespace tarvel::cli
