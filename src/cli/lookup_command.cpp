// lookup: the window's search from the command line, its rows on stdout
// and its status on stderr.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/display.h"
#include "cli/json.h"
#include "text/unicode.h"

namespace tarvel::cli {

namespace detail {

// The limit of 50 is written out here and in lookup_command's error message, while the check uses
// MAX_EXAMPLES_LIMIT; the three have to change together.
const char LOOKUP_HELP[] =
    "usage: tarvel-ja-cli lookup WORD [options]\n"
    "\n"
    "Searches WORD on the dictionary site, translates its senses (and examples) into Japanese\n"
    "and prints the article: coloured on a terminal, laid out without colours otherwise\n"
    "(NO_COLOR or TERM=dumb turn colours off). The status line goes to standard error.\n"
    "Every search is recorded in the library, and a page with articles is kept there; when\n"
    "the site cannot be reached, a kept page of the word is shown with the translations\n"
    "already in the cache.\n"
    "A form without an article of its own is searched in its dictionary forms (Hunspell),\n"
    "and each that has articles is shown under a line naming it (косою: коса, then косий);\n"
    "when nothing is found, the status offers spellings to try.\n"
    "\n"
    "Options:\n"
    "  --engine E          auto (default), free, google or deepl\n"
    "  --no-examples       do not translate the examples\n"
    "  --original          show each sense's Ukrainian text beside its translation\n"
    "  --ipa               show the headword's transcription even where the settings\n"
    "                      turn it off (\"show_ipa\": false)\n"
    "  --max-examples N    examples shown per sense, 0 (default) for all, at most 50\n"
    "  --json              the display rows as JSON (each dictionary form's begin with\n"
    "                      {\"kind\": \"dictionary_form\", \"typed\": ..., \"form\": ...})\n"
    "  --tsv               the view's plain text, word-form table cells separated by tabs\n"
    "  --offline           only the kept page and the translation cache: nothing is sent\n"
    "                      (a word without a kept page is not found)\n"
    "  -h, --help          show this help\n";

// Only turns the arguments into LookupOptions; no search starts until the whole line was accepted.
int lookup_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    LookupOptions o;
    bool have_word = false;
    std::string error;
    // Kept apart from o.output, whose default could not be told from a format the user asked for.
    std::optional<Output> chosen;
    // Returns an exit code only on a conflict, and nothing when parsing may go on. --json twice is
    // accepted; --json with --tsv is refused in either order.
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
            // The missing number is tested first, as *n may be read only when there is one. Zero
            // passes and means all examples.
            if (!n || *n > MAX_EXAMPLES_LIMIT) return usage_error("--max-examples needs a whole number from 0 to 50");
            o.view.max_examples = *n;
        } else if (r.current() == "--no-examples") {
            o.view.translate_examples = false;
            ++r.i;
        } else if (r.current() == "--ipa") {
            o.ipa = true;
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
            // A lone "-" does not come here: it is taken as the word. Anything longer that starts
            // with a dash and matched no option is refused.
            return usage_error("unknown option " + r.current());
        } else if (!have_word) {
            o.word = r.current();
            have_word = true;
            ++r.i;
        } else {
            // Two bare words are refused rather than joined as find does: добрий день fails,
            // "добрий день" in quotes is one argument and passes.
            return usage_error("lookup takes one word (quote a phrase)");
        }
    }
    // Tells only that no word was given; a blank one is caught in run_lookup after stripping.
    if (!have_word) return usage_error("lookup needs a word");
    return run_lookup(o);
}

}  // namespace detail

namespace {

// The status line on stderr. On a capable terminal a spinner runs beside
// the current text while the search works; otherwise only the final text
// is written, one line.
class StatusLine {
public:
    explicit StatusLine(bool terminal) : terminal_(terminal) {}
    // Destroying a std::thread that is still joinable ends the program, so the spinner is joined
    // here on paths that left without stop or finish.
    ~StatusLine() { stop(); }
    // The spinner thread holds this object's address, so the object must stay where it is.
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // The first call starts the thread; later ones only swap the text, which the next frame picks
    // up within about 100 milliseconds. Without a terminal no thread is ever started.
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
        // Makes stop repeatable: after the join the thread is no longer joinable, so finish and
        // the destructor can call it again without effect.
        if (!spinner_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so that the spinner cannot miss the wake-up between testing the
            // flag and going to sleep. The lock must be released before the join, as spin needs it
            // to leave its wait. The flag is never cleared: a show after stop would draw nothing.
            stopping_ = true;
        }
        wake_.notify_all();
        spinner_.join();
        // Comes after the join, so no late frame can be drawn over the cleared line.
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }

    void finish(const std::string& text) {
        // Stopping first leaves this thread alone on the line; otherwise a frame could overwrite
        // the final text.
        stop();
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
    }

private:
    void spin() {
        static constexpr const char* frames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
        std::unique_lock lock(mutex_);
        // Ten frames at 100 milliseconds each make about one turn a second; n = 12 draws
        // frames[2], "⠹".
        for (std::size_t n = 0; !stopping_; ++n) {
            std::string line = std::string("\r\x1b[K") + frames[n % std::size(frames)] + " " + text_;
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            // The wait gives up the mutex, which is when show can change the text. The predicate
            // lets stop end the wait at once and keeps a spurious wake-up from speeding the
            // animation.
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
        }
    }

    bool terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    bool stopping_ = false;
    // Its joinable state also serves as the record of whether a spinner is running.
    std::thread spinner_;
};

// The rows as JSON; each dictionary form's line says which form was typed
// and which is shown.
Json result_json(const SearchResult& result) {
    Json rows = rows_json(result.rows);
    // Pairs the dictionary-form rows with result.forms by order: the first such row takes
    // forms[0], the second forms[1]. Other rows do not advance it.
    std::size_t form = 0;
    for (std::size_t i = 0; i < result.rows.size() && form < result.forms.size(); ++i) {
        if (result.rows[i].kind != RowKind::DictForm) continue;
        // Replaces the element by the row's index, so rows_json has to give exactly one element
        // for each row, in the same order.
        rows[i] = Json{{"kind", "dictionary_form"}, {"typed", result.word}, {"form", result.forms[form++].form}};
    }
    return rows;
}

}  // namespace

// The rows go to stdout and the status to stderr. The status object stands outside the try block
// so that the handler can still end the spinner and print the failure in its place.
int run_lookup(const LookupOptions& o) {
    const std::string word = text::strip(o.word);
    if (word.empty()) return detail::usage_error("lookup needs a word");

    StatusLine status(capable_terminal(STDERR_FILENO));
    // The streams are judged separately: with stdout sent to a file, the spinner still turns on
    // the terminal and the file gets no colours.
    const bool colour = capable_terminal(STDOUT_FILENO) && !detail::env_set("NO_COLOR");
    status.show(status_text(searching_status(word)));

    SearchOptions options;
    options.translation.engine = o.engine;
    options.view = o.view;
    // There is no window button to point to.
    options.not_found_hint = NotFoundHint::None;
    options.offline = o.offline;
    try {
        const detail::UserSetup setup = detail::user_setup();
        const SearchContext& context = setup.context;
        // --ipa can only turn the transcription on; without it the setting decides.
        options.view.show_ipa = o.ipa || setup.settings.show_ipa;
        options.translation.google_key = setup.keys.google;
        options.translation.deepl_key = setup.keys.deepl;

        SearchProgress progress;
        // The callback holds status by reference, so status has to outlive the search.
        progress.status = [&status](const SearchStatus& now) { status.show(status_text(now)); };
        SearchResult result = search(word, options, context.services, progress);

        // The spinner must be gone before the rows are written, since both streams may share one
        // terminal.
        status.stop();
        if (result.outcome == SearchOutcome::NotFound) {
            // Even with nothing found, a reader of the JSON gets a valid empty array.
            if (o.output == Output::Json) detail::write_out("[]\n");
            status.finish(status_text(result.status));
            return EXIT_NOT_FOUND;
        }

        bool written = false;
        switch (o.output) {
        case Output::Json: {
            written = detail::write_out(dump_one_line(result_json(result)) + "\n");
            break;
        }
        case Output::Tsv: written = detail::write_out(plain_text(result.rows)); break;
        case Output::Auto:
            written = detail::write_out(styled_text(result.rows, colour ? Colour::On : Colour::Off));
            break;
        }
        // Written after the rows, so that on a terminal the status stands below the article.
        status.finish(status_text(result.status));
        if (!written) {
            std::cerr << "tarvel-ja-cli: cannot write the output\n";
            return EXIT_OTHER;
        }
        return EXIT_FOUND;
    } catch (const std::exception& e) {
        SearchStatus failed = report_failure(word, e, options);
        status.finish(status_text(failed));
        // A network failure has its own exit code, so a script can tell it from other errors.
        return is_network_failure(failed.failure) ? EXIT_NETWORK : EXIT_OTHER;
    }
}

}  // namespace tarvel::cli
