#include "app/error_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "text/error.h"
#include "text/home.h"
#include "text/secret.h"
#include "text/shown.h"
#include "text/unicode.h"
#include "translate/engines.h"

namespace tarvel {

std::string failure_text(const std::exception& e) { return short_type_name(e) + ": " + e.what(); }

std::string log_time(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    long frac = static_cast<long>(micros % 1000000);
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = buf;
    if (frac != 0) {
        std::snprintf(buf, sizeof buf, ".%06ld", frac);
        out += buf;
    }
    return out;
}

std::string error_log_path() { return home_path("tarvel_ja_error.log"); }

std::string old_log_path(const std::string& path) { return path + ".old"; }

namespace {

// The log is a text file: each line feed becomes the platform's line end.
std::string with_line_ends(const std::string& text) {
    if (LINE_END == "\n") return text;
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += LINE_END;
        } else {
            out += c;
        }
    }
    return out;
}

// One entry or line is cut here, whatever a service sent: the log must
// stay a help, not a copy of every answer.
std::string within_entry_bound(std::string text) {
    if (text.size() <= MAX_LOG_ENTRY_BYTES) return text;
    text.resize(MAX_LOG_ENTRY_BYTES);
    // No half character at the cut.
    text = text::to_valid_utf8(text);
    text += "…（" + std::to_string(MAX_LOG_ENTRY_BYTES) + " バイトで切りました）\n";
    return text;
}

// A log grown to MAX_LOG_BYTES becomes the one old log, and a new one
// starts.
void rotate_if_full(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size < MAX_LOG_BYTES || !std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
        return;
    }
    std::filesystem::rename(path, old_log_path(path), ec);
}

// Appends to the log, which an earlier version or the umask may have left
// readable by others: what the user looked up is theirs alone.
void append_private(const std::string& path, const std::string& text) {
    const std::filesystem::path file(path);
    rotate_if_full(path);
    keep_to_owner(file.has_parent_path() ? file.parent_path().string() : ".",
                  {file.filename().string(), file.filename().string() + ".old"});
    append_to_file(path, within_entry_bound(text));
}

}  // namespace

void append_error_log(std::string_view word, const std::exception& e, const std::string& path,
                      const std::vector<std::string>& secrets) {
    try {
        // Our own failures carry the call chain of their throw site; others
        // get the chain of the place that caught them.
        const auto* own = dynamic_cast<const Error*>(&e);
        std::string entry = "--- " + log_time(std::chrono::system_clock::now()) + "  word=" + std::string(word) + "\n";
        entry += own ? own->trace() : current_trace();
        entry += failure_text(e) + "\n";
        // What a service sent instead of its answer (a captcha page, a cut body) says why.
        if (const auto* unreadable = dynamic_cast<const MalformedResponseError*>(&e)) {
            entry += "応答の先頭: " + text::printable(unreadable->body_start()) + "\n";
        }
        entry += "\n";
        append_private(path, with_line_ends(text::mask_secrets(std::move(entry), secrets)));
    } catch (...) {
        // The log is a help, never a reason for a second failure.
    }
}

void append_error_log(std::string_view word, const std::exception& e, const std::vector<std::string>& secrets) {
    append_error_log(word, e, error_log_path(), secrets);
}

void append_log_line(std::string_view line, const std::string& path) {
    try {
        append_private(path, with_line_ends("--- " + log_time(std::chrono::system_clock::now()) + "  " +
                                            std::string(line) + "\n"));
    } catch (...) {
        // As with entries: the log never causes a second failure.
    }
}

void append_log_line(std::string_view line) { append_log_line(line, error_log_path()); }

void log_save_outcome(const SaveOutcome& outcome) {
    for (const std::string& line : outcome.log_lines()) append_log_line(line);
}

}  // namespace tarvel
