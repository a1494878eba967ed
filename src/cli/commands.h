#pragma once
// The commands of tarvel-ja-cli. Each returns the process exit status.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "app/search.h"

namespace tarvel::cli {

inline constexpr int EXIT_FOUND = 0;
inline constexpr int EXIT_NOT_FOUND = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_NETWORK = 3;  // the site or a translation service failed
inline constexpr int EXIT_OTHER = 4;  // anything else

// parse PAGE.html [--word WORD]: the page's articles and tables as one JSON object.
int run_parse(const std::string& path, const std::optional<std::string>& word, std::ostream& out,
              std::ostream& err);

// How rows reach standard output.
enum class Output {
    Auto,  // coloured on a terminal that takes colours, else laid out without them
    Tsv,   // the view's plain text, table cells separated by tabs
    Json,
};

struct LookupOptions {
    std::string word;
    Engine engine = Engine::Auto;
    ViewOptions view;
    Output output = Output::Auto;
    bool offline = false;  // kept pages and the cache only
    // --ipa: the headword's transcription, whatever the settings say.
    bool ipa = false;
};

// lookup WORD ...: the window's search, rows on stdout and its status on stderr.
int run_lookup(const LookupOptions& options);

struct SayOptions {
    std::vector<std::string> words;
    std::optional<std::string> output;  // -o FILE.wav; played when absent
    bool ipa_only = false;              // --ipa: the transcription printed, nothing said
    bool strict = false;                // --strict: exit 1 when a word's stress is unknown
};

// say WORD... [-o FILE.wav] [--ipa] [--strict]: the words spoken with their dictionary stress.
int run_say(const SayOptions& options);

enum class HistoryBy { Recent, Count };

struct HistoryOptions {
    HistoryBy by = HistoryBy::Recent;
    std::size_t limit = 0;  // 0: every word
    bool json = false;
    bool starred = false;  // the starred words only
};

// history [--by count|recent] [--limit N] [--starred] [--json]: the
// searches recorded in the library, one line per word.
int run_history(const HistoryOptions& options);

// star WORD... / unstar WORD...: each word starred (or unstarred) in the
// library, and printed.
int run_star(const std::vector<std::string>& words, bool star);

struct FindOptions {
    std::string query;
    std::size_t limit = 20;  // 0: every article found
    bool json = false;
};

// find QUERY [--json] [--limit N]: the kept articles whose text matches,
// one a line; the pages not indexed yet are indexed first.
int run_find(const FindOptions& options);

// A terminal that understands escape sequences.
bool capable_terminal(int fd);

struct ExportCommandOptions {
    std::optional<std::string> words_file;  // --words FILE
    std::optional<std::string> text_file;   // --text FILE: the dictionary forms of a text, with their sentences
    bool history = false;                   // --history
    bool starred = false;                   // --starred
    std::optional<std::string> since;       // --since YYYY-MM-DD, with --history
    std::int64_t min_count = 0;             // --min-count N, with --history
    std::string output;
    bool csv = false;
    bool anki = false;  // --anki: to Anki through AnkiConnect instead of a file
    Engine engine = Engine::Auto;
};

// export (--words FILE | --text FILE | --history [--since DATE] [--min-count N] | --starred)
//        (-o OUTPUT [--format anki|csv] | --anki)
int run_export(const ExportCommandOptions& options);

struct OcrOptions {
    std::string image;
    bool json = false;
};

// ocr IMAGE [--json]: the picture's text, read by Tesseract and cleaned;
// EXIT_USAGE for what is no picture or too large, EXIT_NOT_FOUND for no text.
int run_ocr(const OcrOptions& options);

struct ReadOptions {
    std::string file;  // "-" for standard input
    bool stress = false;
    bool json = false;
    bool only_new = false;
    bool prepare = false;
};

// read FILE|- [--stress | --json] [--new] [--prepare]: the text's
// dictionary forms with their counts and marks, or the text with its stress marks.
int run_read(const ReadOptions& options);

// known WORD... / unknown WORD...: each word marked known (or not) in the library, and printed.
int run_known(const std::vector<std::string>& words, bool known);

// The whole command line (without the program name).
int run(const std::vector<std::string>& args);

}  // namespace tarvel::cli
