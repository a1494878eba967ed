// The tool's command line: each command goes to its family's file.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/version.h"
#include "cli/commands.h"
#include "cli/common.h"

namespace tarvel::cli {

// Both conditions must hold: the descriptor is a terminal and TERM is not "dumb". Output sent to a
// file or a pipe is therefore refused whatever TERM says, while an unset TERM on a real terminal
// is accepted.
bool capable_terminal(int fd) {
    if (::isatty(fd) != 1) return false;
    const char* term = std::getenv("TERM");
    // The null test has to come first, as a string_view must not be built from a null pointer.
    return term == nullptr || std::string_view(term) != "dumb";
}

namespace {

// The exit statuses are missing here because show_help prints them after whatever text it is
// given. The list is kept by hand apart from the dispatch in run, so a new command needs an entry
// in both.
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
    "  read          a whole text's words, marked new, seen or known, with their stress\n"
    "  known, unknown  mark words as known to the learner, or take the mark off\n"
    "  export        flashcards of words (a list, the history or the stars) to a file for Anki, or to Anki\n"
    "  ocr IMAGE     read the Ukrainian text of a picture (PNG or JPEG)\n"
    "  say WORD...   speak words with their dictionary stress, or write them to a WAV file\n"
    "\n"
    "Run 'tarvel-ja-cli COMMAND --help' for a command's options.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n";

}  // namespace

// Picks the handler by an exact, case-sensitive match on the first argument and returns its exit
// status. Handlers receive the whole vector, so the command's own name is still at index 0 and its
// arguments start at 1.
int run(const std::vector<std::string>& args) {
    if (args.empty()) return detail::usage_error("no command given");
    if (args[0] == "parse") return detail::parse_command(args);
    if (args[0] == "lookup") return detail::lookup_command(args);
    if (args[0] == "history") return detail::history_command(args);
    if (args[0] == "export") return detail::export_command(args);
    // One handler serves both words; the flag is true for "star" and false for "unstar".
    if (args[0] == "star" || args[0] == "unstar") return detail::star_command(args, args[0] == "star");
    if (args[0] == "find") return detail::find_command(args);
    if (args[0] == "ocr") return detail::ocr_command(args);
    if (args[0] == "read") return detail::read_command(args);
    if (args[0] == "known" || args[0] == "unknown") return detail::known_command(args, args[0] == "known");
    if (args[0] == "say") return detail::say_command(args);
    // Only a leading help word gets here: "help export" shows the export text, while "export
    // --help" has already gone to export_command.
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        // The size is tested before args[1] is read, since help may stand alone.
        if (args.size() > 1 && args[1] == "lookup") return detail::show_help(detail::LOOKUP_HELP);
        if (args.size() > 1 && args[1] == "parse") return detail::show_help(detail::PARSE_HELP);
        if (args.size() > 1 && args[1] == "history") return detail::show_help(detail::HISTORY_HELP);
        if (args.size() > 1 && args[1] == "export") return detail::show_help(detail::EXPORT_HELP);
        if (args.size() > 1 && (args[1] == "star" || args[1] == "unstar")) return detail::show_help(detail::STAR_HELP);
        if (args.size() > 1 && args[1] == "find") return detail::show_help(detail::FIND_HELP);
        if (args.size() > 1 && args[1] == "ocr") return detail::show_help(detail::OCR_HELP);
        if (args.size() > 1 && args[1] == "read") return detail::show_help(detail::READ_HELP);
        if (args.size() > 1 && (args[1] == "known" || args[1] == "unknown")) {
            return detail::show_help(detail::KNOWN_HELP);
        }
        if (args.size() > 1 && args[1] == "say") return detail::show_help(detail::SAY_HELP);
        // Help with no topic, or with one not matched above, falls back to the general text and
        // still counts as success.
        return detail::show_help(TOOL_HELP);
    }
    if (args[0] == "--version") {
        std::cout << "tarvel-ja-cli " << program_version() << "\n";
        return EXIT_FOUND;
    }
    // Options are not accepted before the command: "--json lookup" ends here with "--json" as the
    // unknown command.
    return detail::usage_error("unknown command " + args[0]);
}

}  // namespace tarvel::cli
