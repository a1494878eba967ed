#include "app/status.h"

#include <cstdio>
#include <ctime>

#include "text/error.h"
#include "text/home.h"
#include "text/secret.h"
#include "net/session.h"
#include "translate/engines.h"

namespace tarvel {

std::string engine_label(Served served) {
    switch (served) {
    case Served::Google: return "Google API";
    case Served::Deepl: return "DeepL";
    case Served::Free: return "Google翻訳（無料）";
    case Served::Cache: return "保存済みの訳";
    case Served::None: return {};
    }
    return {};
}

std::string translating_status(std::size_t done, std::size_t total) {
    return std::string(TRANSLATING_STATUS) + " " + std::to_string(done) + "/" + std::to_string(total);
}

std::string searching_status(std::string_view word) { return "「" + std::string(word) + "」を検索中…"; }

std::string not_found_status(std::string_view word, NotFoundHint hint) {
    std::string status = "「" + std::string(word) + "」は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性";
    if (hint == NotFoundHint::SavePageButton) status += "。「受信HTMLを保存」で保存したページを確認できます";
    return status + "）";
}

std::string finished_status(std::string_view word, std::string_view warning, Served served) {
    if (!warning.empty()) return "⚠ 一部未翻訳: " + std::string(warning);
    std::string status = "「" + std::string(word) + "」完了";
    std::string label = engine_label(served);
    if (!label.empty()) status += "（" + label + "）";
    return status;
}

std::string dictionary_form_status(std::string_view typed, std::string_view form, std::string_view warning,
                                   Served served) {
    std::string status = "「" + std::string(typed) + "」→ 辞書形「" + std::string(form) + "」";
    if (!warning.empty()) return status + " ⚠ 一部未翻訳: " + std::string(warning);
    status += "完了";
    std::string label = engine_label(served);
    if (!label.empty()) status += "（" + label + "）";
    return status;
}

std::string with_suggestions(std::string status, const std::vector<std::string>& suggestions) {
    if (suggestions.empty()) return status;
    status += " もしかして: ";
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        if (i > 0) status += ", ";
        status += suggestions[i];
    }
    return status;
}

std::string offline_status(std::string_view word, std::chrono::system_clock::time_point received,
                           std::string_view form) {
    std::time_t secs = std::chrono::system_clock::to_time_t(received);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
    std::string lead = "「" + std::string(word) + "」";
    if (!form.empty()) lead += "→ 辞書形「" + std::string(form) + "」";
    return lead + "保存済みのページ（" + date + "）— オフライン";
}

std::string no_stored_page_status(std::string_view word) {
    return "「" + std::string(word) + "」の保存済みのページはありません — オフライン";
}

std::string with_note(std::string status, std::string_view note) {
    if (note.empty()) return status;
    if (status.empty()) return std::string(note);
    return status + " — " + std::string(note);
}

std::string failure_text(const std::exception& e) { return short_type_name(e) + ": " + e.what(); }

std::string failure_summary(const std::exception& e) {
    // The reader gets what went wrong in a few words; curl's description,
    // addresses and call chains are for the error log.
    if (dynamic_cast<const TransportError*>(&e)) {
        if (std::string_view(e.what()) == DEADLINE_PASSED) return "サイトが時間内に応答しませんでした（時間切れ）";
        if (std::string_view(e.what()) == BODY_TOO_LARGE) return "サイトの応答が大きすぎます";
        return "サイトに接続できませんでした";
    }
    if (const auto* status = dynamic_cast<const HttpStatusError*>(&e)) {
        return "サイトがエラーを返しました（HTTP " + std::to_string(status->status()) + "）";
    }
    if (dynamic_cast<const UrlError*>(&e)) return "転送先のアドレスが安全ではありません";
    // Translation failures carry their own short Japanese message.
    if (dynamic_cast<const TranslationError*>(&e)) return e.what();
    if (dynamic_cast<const FileError*>(&e)) return "ファイルを読み書きできませんでした";
    return "予期しないエラーが起きました（" + short_type_name(e) + "）";
}

std::string error_status(const std::exception& e, const std::vector<std::string>& secrets) {
    return text::mask_secrets("エラー: " + failure_summary(e) + "（詳細は tarvel_ja_error.log）", secrets);
}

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
            entry += "応答の先頭: " + unreadable->body_start() + "\n";
        }
        entry += "\n";
        append_to_file(path, with_line_ends(text::mask_secrets(std::move(entry), secrets)));
    } catch (...) {
        // The log is a help, never a reason for a second failure.
    }
}

void append_error_log(std::string_view word, const std::exception& e, const std::vector<std::string>& secrets) {
    append_error_log(word, e, error_log_path(), secrets);
}

void append_log_line(std::string_view line, const std::string& path) {
    try {
        append_to_file(path, with_line_ends("--- " + log_time(std::chrono::system_clock::now()) + "  " +
                                            std::string(line) + "\n"));
    } catch (...) {
        // As with entries: the log never causes a second failure.
    }
}

void append_log_line(std::string_view line) { append_log_line(line, error_log_path()); }

void log_save_outcome(const SaveOutcome& outcome) {
    for (const std::string& line : outcome.log_lines()) append_log_line(line);
}

std::string settings_not_saved_status(const SaveOutcome& outcome) {
    if (outcome.written || outcome.failure.empty()) return {};
    return "エラー: 設定を保存できませんでした: " + outcome.failure;
}

}  // namespace tarvel
