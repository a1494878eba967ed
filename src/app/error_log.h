#pragma once
// The error log `tarvel_ja_error.log` in the home directory: an entry for
// each failed search, with the call chain of the failure, and one-line
// notes of what went wrong without failing one. Shared by the window and
// the command-line tool.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"

namespace tarvel {

// Local time as "YYYY-MM-DD hh:mm:ss.ffffff", without the fraction when it is zero.
std::string log_time(std::chrono::system_clock::time_point t);

std::string error_log_path();

// The log is rotated when it has grown to MAX_LOG_BYTES: it becomes the one
// old log, `path` + ".old", in place of the one before.
inline constexpr std::uintmax_t MAX_LOG_BYTES = 1 << 20;
std::string old_log_path(const std::string& path);
// No entry or line takes more than this of the log.
inline constexpr std::size_t MAX_LOG_ENTRY_BYTES = 64 << 10;

// "Type: description" of a failure, the type without namespaces.
std::string failure_text(const std::exception& e);

// The error log is the user's alone: created 0600, and never opened when
// something other than a regular file stands in its place.
// One entry for a failed search: a header line with the time and the word,
// the call chain and the failure, an empty line. A failure to write is ignored.
// `secrets` (the search's API keys) are masked in the entry: a failure's
// message may quote an address that carries one.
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

}  // namespace tarvel
