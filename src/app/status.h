#pragma once
// The status texts of a search and the error log, shared by the window and
// the command-line tool so that both say the same thing.
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"
#include "translate/engine_translator.h"

namespace tarvel {

inline constexpr std::string_view TRANSLATING_STATUS = "日本語に翻訳中…";
// While batches come back: "日本語に翻訳中… 3/5".
std::string translating_status(std::size_t done, std::size_t total);
inline constexpr std::string_view NOT_FOUND_VIEW_TEXT = "見つかりませんでした。";

// The name of what served a search's translations, or empty.
std::string engine_label(Served served);

std::string searching_status(std::string_view word);
// What the not-found text may point the reader to: the window's button that
// saves the page received.
enum class NotFoundHint { SavePageButton, None };
std::string not_found_status(std::string_view word, NotFoundHint hint = NotFoundHint::SavePageButton);
// The end of a search that showed rows: the translator's warning if it has
// one, else done with the engine label.
std::string finished_status(std::string_view word, std::string_view warning, Served served);
// The end of a search that showed the articles of a dictionary form of the
// typed word: "「typed」→ 辞書形「form」" then as finished_status says.
std::string dictionary_form_status(std::string_view typed, std::string_view form, std::string_view warning,
                                   Served served);
// A not-found status with the words offered instead.
std::string with_suggestions(std::string status, const std::vector<std::string>& suggestions);
// A search shown from the page kept in the library because the site could
// not be reached (or was not to be asked): the page's receive time as
// local "YYYY-MM-DD hh:mm".
// With a dictionary `form`, the page is that form's: "「word」→ 辞書形「form」" leads.
std::string offline_status(std::string_view word, std::chrono::system_clock::time_point received,
                           std::string_view form = {});
// An offline search for a word without a kept page.
std::string no_stored_page_status(std::string_view word);
// What the library could not do, after the search's own status.
inline constexpr std::string_view LIBRARY_WRITE_FAILED_NOTE = "履歴を保存できませんでした（詳細は tarvel_ja_error.log）";
inline constexpr std::string_view LIBRARY_OPEN_FAILED_NOTE = "履歴を開けませんでした（詳細は tarvel_ja_error.log）";
std::string with_note(std::string status, std::string_view note);
// "Type: description" of a failure, the type without namespaces.
std::string failure_text(const std::exception& e);
// A few Japanese words on what went wrong, by the kind of failure.
std::string failure_summary(const std::exception& e);
// "エラー: {summary}（詳細は tarvel_ja_error.log）".
// `secrets` (the search's API keys) are masked: a failure's message may
// quote an address that carries one.
std::string error_status(const std::exception& e, const std::vector<std::string>& secrets = {});

// Local time as "YYYY-MM-DD hh:mm:ss.ffffff", without the fraction when it is zero.
std::string log_time(std::chrono::system_clock::time_point t);

std::string error_log_path();
// The error log is the user's alone: created 0600, and never opened when
// something other than a regular file stands in its place.
// One entry for a failed search: a header line with the time and the word,
// the call chain and the failure, an empty line. A failure to write is ignored.
// `secrets` are masked in the entry, as in error_status.
void append_error_log(std::string_view word, const std::exception& e, const std::string& path,
                      const std::vector<std::string>& secrets = {});
void append_error_log(std::string_view word, const std::exception& e, const std::vector<std::string>& secrets = {});

// One line in the error log for something that went wrong without failing
// a search (a file moved aside, a file not saved): "--- ", the time as in
// an entry's header, two spaces, `line`. A failure to write is ignored.
void append_log_line(std::string_view line, const std::string& path);
void append_log_line(std::string_view line);
// Each of the outcome's log lines.
void log_save_outcome(const SaveOutcome& outcome);

// The status line when the settings file was not saved,
// or empty when it was.
std::string settings_not_saved_status(const SaveOutcome& outcome);

}  // namespace tarvel
