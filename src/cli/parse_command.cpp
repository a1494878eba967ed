// parse: a page saved from the site, read into its articles as JSON.
#include <iostream>
#include <optional>
#include <string>

#include "app/error_log.h"
#include "cli/commands.h"
#include "cli/common.h"
#include "cli/json.h"
#include "parse/page.h"
#include "text/unicode.h"

namespace tarvel::cli {

namespace detail {

// The JSON object described here is made by page_json in run_parse.
const char PARSE_HELP[] =
    "usage: tarvel-ja-cli parse PAGE.html [--word WORD]\n"
    "\n"
    "Reads a dictionary page saved from the site and prints its articles, word-form tables\n"
    "and word links (\"links\": each link's text to the word it searches) as one JSON object.\n"
    "WORD is the word the page was searched for.\n"
    "\n"
    "Options:\n"
    "  --word WORD    the searched word\n"
    "  -h, --help     show this help\n";

// Takes one page and at most one searched word, in either order. If --word is repeated, the last
// one counts.
int parse_command(const std::vector<std::string>& args) {
    ArgReader r{args, 1};
    std::optional<std::string> path;
    std::optional<std::string> word;
    std::string error;
    while (!r.done()) {
        if (r.is_help()) return show_help(PARSE_HELP);
        if (r.is_option("--word")) {
            // An empty result means the value was missing, so it is refused here and never reaches
            // run_parse as "no word given".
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
    // The streams are passed in, so run_parse itself is tied to neither stdout nor stderr.
    return run_parse(*path, word, std::cout, std::cerr);
}

}  // namespace detail

int run_parse(const std::string& path, const std::optional<std::string>& word, std::ostream& out,
              std::ostream& err) {
    std::string bytes;
    // read_file returns a problem only on failure; otherwise the content is in bytes.
    if (auto problem = detail::read_file(path, bytes)) {
        err << "tarvel-ja-cli: cannot read " << path << ": " << *problem << "\n";
        return EXIT_OTHER;
    }
    // The bytes may be in a broken encoding, so they are made valid UTF-8 before the parser and
    // the JSON writer see them.
    std::string page = text::to_valid_utf8(bytes);
    try {
        std::optional<std::string_view> w;
        // A view into the caller's string, which outlives this call. Without a word it stays
        // unset, which is not the same as an empty word.
        if (word) w = *word;
        PageResult result = read_page(page, w);
        out << dump_one_line(page_json(result)) << "\n";
        // Flushed before the test below, because a buffered write can fail only once it reaches
        // the file or pipe.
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

}  // namespace tarvel::cli
