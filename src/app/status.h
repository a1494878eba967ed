#pragma once
// What a search came to, as a value: the window and the command-line tool
// each make their own text of it (the same words), the window with the
// suggestions as links.
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"
#include "translate/engine_translator.h"

namespace tarvel {

inline constexpr std::string_view NOT_FOUND_VIEW_TEXT = "見つかりませんでした。";

// What the library could not do, said after the search's own status.
inline constexpr std::string_view LIBRARY_WRITE_FAILED_NOTE = "履歴を保存できませんでした（詳細は tarvel_ja_error.log）";
inline constexpr std::string_view LIBRARY_OPEN_FAILED_NOTE = "履歴を開けませんでした（詳細は tarvel_ja_error.log）";

// The name of what served a search's translations, or empty.
std::string engine_label(Served served);

// What kind of failure ended a search, told from the failure's type once.
enum class FailureKind {
    SiteUnreachable,  // no connection, name resolution, TLS, a broken transfer
    SiteDeadline,     // the site did not answer in time
    SiteOversize,     // the site's answer was over the limit
    SiteStatus,       // the site answered with an error status
    UnsafeRedirect,   // a redirect to an address that cannot be made safe
    Translation,      // a translation service failed in a way no engine fallback covered
    File,             // a file could not be read or written
    Other,
};

struct Failure {
    FailureKind kind = FailureKind::Other;
    long http_status = 0;  // for SiteStatus
    // For Translation the engine's own short message, for Other the
    // failure's type name.
    std::string message;
    bool operator==(const Failure&) const = default;
};

// The kind of `e`; `secrets` (the search's API keys) are masked in any
// text it keeps.
Failure classify_failure(const std::exception& e, const std::vector<std::string>& secrets = {});
// Whether the site or a translation service failed (the command line's
// exit status 3), rather than something on this computer.
bool is_network_failure(const Failure& failure);

// What the not-found text may point the reader to: the window's button that
// saves the page received.
enum class NotFoundHint { SavePageButton, None };

enum class StatusKind {
    Searching,       // the search has started
    Translating,     // the article is read; its translations are on the way
    Found,           // the articles are shown (of the typed word or of a dictionary form)
    Offline,         // the articles are shown from the page kept in the library
    NotFound,        // no page had articles
    UnexpectedPage,  // the page holds the site's article block, but no article could be read from it
    Absent,          // the site says the word is not in its dictionary
    NoStoredPage,    // offline, and no page is kept for the word
    Failed,
    Cancelled,
};

// What the search itself has to say about the word it searched, said
// before the other notes.
enum class StatusNote {
    FirstWordOnly,  // the text typed held several words: the first was searched
};

struct SearchStatus {
    StatusKind kind = StatusKind::NotFound;
    std::string word;             // as typed
    std::string dictionary_form;  // the form whose articles are shown, when not the typed word's
    // The further dictionary forms whose articles are shown after the first's.
    std::vector<std::string> more_forms;
    Served served = Served::None;
    std::string warning;  // the translator's, when texts stayed untranslated
    std::vector<std::string> suggestions;  // words to try instead, when nothing was found
    // The word the site lacks is a correctly spelled one, by the dictionary of word forms.
    bool spelled_right = false;
    // Said after everything else, each after " — ": the library, the dictionary of word forms.
    std::vector<std::string> notes;
    std::vector<StatusNote> search_notes;
    // When the page shown was received, for Offline.
    std::optional<std::chrono::system_clock::time_point> received;
    NotFoundHint hint = NotFoundHint::SavePageButton;
    Failure failure;                  // for Failed
    std::size_t done = 0, total = 0;  // batches answered, for Translating
    bool operator==(const SearchStatus&) const = default;
};

SearchStatus searching_status(std::string_view word);
// "日本語に翻訳中…", then "日本語に翻訳中… 3/5" once batches come back.
SearchStatus translating_status(std::size_t done = 0, std::size_t total = 0);
SearchStatus failed_status(std::string_view word, Failure failure);
SearchStatus cancelled_status();

// One piece of a status line: plain text, or a word the reader may search.
struct StatusPiece {
    std::string text;
    bool suggestion = false;
    bool operator==(const StatusPiece&) const = default;
};
std::vector<StatusPiece> status_pieces(const SearchStatus& status);
// The status line as plain text: the pieces in order.
std::string status_text(const SearchStatus& status);

// The status line when the settings file was not saved,
// or empty when it was.
std::string settings_not_saved_status(const SaveOutcome& outcome);

}  // namespace tarvel
