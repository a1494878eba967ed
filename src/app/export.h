#pragma once
// Words out to flashcards: each word searched as the window searches it,
// one note per headword, appended to a file that Anki imports as it is
// (or to plain CSV), or handed to another sink (Anki itself, app/anki.h).
// Shared by `tarvel-ja-cli export` and the window's
// history dialog: a word list in, progress told through a callback, a stop
// that ends it at once.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/notes.h"
#include "app/search.h"
#include "app/voice.h"

namespace tarvel {

// The output cannot be used: another format's file, or one not ours.
class ExportError : public Error {
public:
    using Error::Error;
};

enum class ExportFormat {
    Anki,  // tab-separated with Anki's file headers, HTML fields
    Csv,   // RFC 4180 with a header row, the same fields
};

struct ExportOptions {
    ExportFormat format = ExportFormat::Anki;
    // What the file's headers name for Anki's import.
    std::string deck = "tarvel-ja";
    std::string note_type = "tarvel-ja";
    SearchOptions search;  // engine and keys; the view is the export's own
    std::chrono::milliseconds interval{1000};  // at least this between page requests
    // Makes the notes' sounds, written beside a file output (media_path).
    Voice voice = espeak_voice();
    // The "文脈" of a word's notes, by the word searched: the sentence it
    // was met in, as context_field gives it.
    std::map<std::string, std::string> contexts;
};

// Told before each word and once at the end (word empty).
struct ExportProgress {
    std::size_t done = 0;   // words finished, those skipped as already written included
    std::size_t total = 0;
    std::string word;       // the word being searched
    // An estimate from the pace so far, once there is one.
    std::optional<std::chrono::seconds> remaining;
};
using ExportProgressFn = std::function<void(const ExportProgress&)>;

struct ExportReport {
    std::size_t notes = 0;        // notes handed over by this run
    std::size_t words = 0;        // words found and written by this run
    std::size_t skipped = 0;      // words already in the output
    std::vector<std::string> not_found;
    bool cancelled = false;
    std::size_t sounds = 0;  // WAV files written beside the output by this run
    std::string unvoiced;    // why notes went without their sound, when any did
};

// The words of a list file, one a line: trimmed, blank lines and repeats
// left out, in file order.
std::vector<std::string> word_list(std::string_view text);

// Where an export's notes go.
class NoteSink {
public:
    virtual ~NoteSink() = default;
    // Whether every note of `word` is there from an earlier run.
    virtual bool has(const std::string& word) = 0;
    // The notes of one found word, all of them at once.
    virtual void take(const std::string& word, const std::vector<Note>& notes) = 0;
};

// Searches each word in turn (never two page requests at once, at least
// `interval` between their starts) and hands its notes to `sink`, skipping
// the words the sink has. Stops, failures and the report as export_words.
ExportReport export_notes(const std::vector<std::string>& words, NoteSink& sink, const ExportOptions& options,
                          const SearchServices& services, const ExportProgressFn& progress = {},
                          const std::stop_token& cancel = {}, const std::stop_token& abort = {});

// Searches each word in turn (never two page requests at once, at least
// `interval` between their starts) and appends its notes to `output`,
// creating it with its headers when missing or empty. Words whose notes the
// output holds already, every one of them whole, are skipped, and the lines
// of a word cut short are dropped, so a run stopped by any means goes on
// where it ended. Not-found words are written to not_found_path(output),
// one a line (emptied when a finished run found every word). A stop asked
// for through `cancel` ends the run before the next word (the word under
// way is finished and written); one through `abort` ends it at once, the
// word under way dropped with its search. Either way the report says the
// run was cancelled. A search failure passes to the caller as it is, after
// what was done is written; an output that cannot be read or written is a
// FileError, one in another format an ExportError.
ExportReport export_words(const std::vector<std::string>& words, const std::string& output,
                          const ExportOptions& options, const SearchServices& services,
                          const ExportProgressFn& progress = {}, const std::stop_token& cancel = {},
                          const std::stop_token& abort = {});

// "OUTPUT.notfound.txt".
std::string not_found_path(const std::string& output);
// "OUTPUT.media": the folder of the notes' WAV files, with a README.txt
// whose line says where they go, since Anki's text import takes no media.
std::string media_path(const std::string& output);
extern const char* const MEDIA_README;

// The file's first lines, and note `index` (from 1) of a word's `count`
// notes as a line of it (ending in "\n"), which marks the word, unseen.
std::string export_header(ExportFormat format, const ExportOptions& options = {});
std::string export_line(const Note& note, ExportFormat format, std::size_t index = 1, std::size_t count = 1);

// The searched words whose notes `content` (an output file) holds, every
// one of them on a whole line.
std::vector<std::string> exported_words(std::string_view content);

}  // namespace tarvel
