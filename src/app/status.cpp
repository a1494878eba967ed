/*
 * Turns the state or failure of a search into the Japanese status line. An exception first becomes
 * a Failure, which keeps only what may be shown; the small builders put such values into a
 * SearchStatus. status_pieces then words that value piece by piece, marking the suggested words,
 * and status_text joins the same pieces, so both forms read alike. Nothing here keeps state
 * between calls.
 */
#include "app/status.h"

#include <ctime>

#include "net/session.h"
#include "text/error.h"
#include "text/secret.h"
#include "text/shown.h"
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
    // Reached only by a value outside the enumerators. With no default label the compiler can warn
    // when a new engine lacks its case.
    return {};
}

// The tests run from the network error to the catch-all, each by dynamic_cast, so types derived
// from the tested ones match too. For example, a NetError with HttpStatus 503 becomes SiteStatus
// with 503 and an empty message, later worded as "HTTP 503".
Failure classify_failure(const std::exception& e, const std::vector<std::string>& secrets) {
    if (const auto* net = dynamic_cast<const NetError*>(&e)) {
        switch (net->reason()) {
        case NetFailure::Unreachable: return {FailureKind::SiteUnreachable, 0, {}};
        case NetFailure::Deadline: return {FailureKind::SiteDeadline, 0, {}};
        case NetFailure::Oversize: return {FailureKind::SiteOversize, 0, {}};
        case NetFailure::HttpStatus: return {FailureKind::SiteStatus, net->http_status(), {}};
        case NetFailure::UnsafeRedirect: return {FailureKind::UnsafeRedirect, 0, {}};
        }
    }
    // Translation failures carry their own short Japanese message.
    if (dynamic_cast<const TranslationError*>(&e)) {
        // The keys are masked in the raw message first, before quoted_text can alter it and hide a
        // key from the search.
        return {FailureKind::Translation, 0, text::quoted_text(text::mask_secrets(e.what(), secrets))};
    }
    if (dynamic_cast<const FileError*>(&e)) return {FailureKind::File, 0, {}};
    // Only the type name is kept: the what() of an unforeseen exception has not been masked and
    // must not reach the status line.
    return {FailureKind::Other, 0, short_type_name(e)};
}

bool is_network_failure(const Failure& failure) {
    // Decided by exclusion: UnsafeRedirect and Translation count as network failures, and so would
    // a newly added kind until it is named here.
    return failure.kind != FailureKind::File && failure.kind != FailureKind::Other;
}

SearchStatus searching_status(std::string_view word) {
    SearchStatus status;
    status.kind = StatusKind::Searching;
    status.word = std::string(word);
    return status;
}

SearchStatus translating_status(std::size_t done, std::size_t total) {
    SearchStatus status;
    status.kind = StatusKind::Translating;
    status.done = done;
    status.total = total;
    return status;
}

SearchStatus failed_status(std::string_view word, Failure failure) {
    SearchStatus status;
    status.kind = StatusKind::Failed;
    status.word = std::string(word);
    status.failure = std::move(failure);
    return status;
}

SearchStatus cancelled_status() {
    SearchStatus status;
    status.kind = StatusKind::Cancelled;
    return status;
}

namespace {

std::string in_kagi(std::string_view word) { return "「" + std::string(word) + "」"; }

// The reader gets what went wrong in a few words; curl's description,
// addresses and call chains are for the error log.
std::string failure_summary(const Failure& failure) {
    switch (failure.kind) {
    case FailureKind::SiteUnreachable: return "サイトに接続できませんでした";
    case FailureKind::SiteDeadline: return "サイトが時間内に応答しませんでした（時間切れ）";
    case FailureKind::SiteOversize: return "サイトの応答が大きすぎます";
    case FailureKind::SiteStatus:
        return "サイトがエラーを返しました（HTTP " + std::to_string(failure.http_status) + "）";
    case FailureKind::UnsafeRedirect: return "転送先のアドレスが安全ではありません";
    // Shown as it stands, because classify_failure has already masked and quoted it.
    case FailureKind::Translation: return failure.message;
    case FailureKind::File: return "ファイルを読み書きできませんでした";
    case FailureKind::Other: return "予期しないエラーが起きました（" + failure.message + "）";
    }
    return {};
}

// "done" and the engine that served, or the warning when texts stayed untranslated.
std::string finished(const SearchStatus& status, std::string_view lead) {
    // A warning takes the place of "完了" and the engine's name, so a partly translated result is
    // not reported as complete.
    if (!status.warning.empty()) {
        // After a dictionary form's lead the warning stands apart.
        return std::string(lead) + (lead.empty() ? "" : " ") + "⚠ 一部未翻訳: " + text::quoted_text(status.warning);
    }
    // With the lead "「кіт」" and Served::Deepl this gives "「кіт」完了（DeepL）"; Served::None has an
    // empty label and gets no brackets.
    std::string text = std::string(lead) + "完了";
    std::string label = engine_label(status.served);
    if (!label.empty()) text += "（" + label + "）";
    return text;
}

std::string local_minute(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills the caller's own tm, where localtime would share one buffer between
    // threads. The time shown is in the computer's time zone.
    localtime_r(&secs, &tm);
    // A four-digit year needs 16 characters and the terminator, so 32 bytes leave room.
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &tm);
    return date;
}

// "「typed」", then "→ 辞書形「form」" when the articles are a dictionary
// form's, and each further form's "「form」" after it.
std::string lead(const SearchStatus& status) {
    std::string text = in_kagi(status.word);
    // Further forms are shown only behind a first one: more_forms is ignored while dictionary_form
    // is empty. Word "a", form "b" and more_forms {"c"} give "「a」→ 辞書形「b」「c」".
    if (status.dictionary_form.empty()) return text;
    text += "→ 辞書形" + in_kagi(status.dictionary_form);
    for (const std::string& form : status.more_forms) text += in_kagi(form);
    return text;
}

std::string note_text(StatusNote note) {
    switch (note) {
    case StatusNote::FirstWordOnly: return "最初の語だけを検索しました";
    }
    return {};
}

}  // namespace

// The switch gives the main sentence, then suggestions, search notes and other notes follow in
// that order. Pieces carry their own spaces and separators, since status_text joins them with
// nothing between.
std::vector<StatusPiece> status_pieces(const SearchStatus& status) {
    std::vector<StatusPiece> pieces;
    auto say = [&pieces](std::string text) { pieces.push_back({std::move(text), false}); };
    switch (status.kind) {
    case StatusKind::Searching: say(in_kagi(status.word) + "を検索中…"); break;
    case StatusKind::Translating: {
        std::string text = "日本語に翻訳中…";
        // Both zero means no count is known yet and leaves it out; 0 of 5 is already shown as
        // "0/5".
        if (status.done > 0 || status.total > 0) {
            text += " " + std::to_string(status.done) + "/" + std::to_string(status.total);
        }
        say(std::move(text));
        break;
    }
    case StatusKind::Found:
        // Without a dictionary form the warning alone says how it ended.
        say(status.dictionary_form.empty() && !status.warning.empty() ? finished(status, "")
                                                                       : finished(status, lead(status)));
        break;
    case StatusKind::Offline:
        // An Offline status should carry received: without it the epoch is printed as the page's
        // time.
        say(lead(status) + "保存済みのページ（" +
            local_minute(status.received.value_or(std::chrono::system_clock::time_point{})) + "）— オフライン");
        break;
    case StatusKind::NotFound: say(in_kagi(status.word) + "は見つかりませんでした（語形が違う可能性）"); break;
    case StatusKind::UnexpectedPage: {
        // Only a page that should have held an article is worth saving and looking at.
        std::string text = in_kagi(status.word) + "は見つかりませんでした（語形が違う、またはページの形式が想定と違う可能性";
        // The bracket opened in the text above is closed only in the say below, so that this hint
        // falls inside it.
        if (status.hint == NotFoundHint::SavePageButton) text += "。「受信HTMLを保存」で保存したページを確認できます";
        say(text + "）");
        break;
    }
    case StatusKind::Absent:
        say(in_kagi(status.word) + "は辞書にありません" + (status.spelled_right ? "（綴りは正しい語です）" : ""));
        break;
    case StatusKind::NoStoredPage: say(in_kagi(status.word) + "の保存済みのページはありません — オフライン"); break;
    case StatusKind::Failed: say("エラー: " + failure_summary(status.failure) + "（詳細は tarvel_ja_error.log）"); break;
    case StatusKind::Cancelled: say("キャンセルしました"); break;
    }
    // Each suggestion is a piece of its own and the separators are plain, so a link covers just
    // the word: "a" and "b" give four pieces, of which the second and fourth are marked.
    if (!status.suggestions.empty()) {
        say(" もしかして: ");
        for (std::size_t i = 0; i < status.suggestions.size(); ++i) {
            if (i > 0) say(", ");
            pieces.push_back({status.suggestions[i], true});
        }
    }
    // Every kind above says something, so the dash is left out only for a kind outside the
    // enumerators.
    for (StatusNote note : status.search_notes) say((pieces.empty() ? "" : " — ") + note_text(note));
    for (const std::string& note : status.notes) {
        // An empty note would leave a dangling " — " in the line.
        if (note.empty()) continue;
        say(pieces.empty() ? note : " — " + note);
    }
    // Words, warnings and notes may quote a service or a page: nothing in
    // the line may act on a terminal or turn the line around.
    for (StatusPiece& piece : pieces) piece.text = text::printable(piece.text);
    return pieces;
}

std::string status_text(const SearchStatus& status) {
    std::string text;
    for (const StatusPiece& piece : status_pieces(status)) text += piece.text;
    return text;
}

std::string settings_not_saved_status(const SaveOutcome& outcome) {
    // A save that was not written but gives no reason also yields an empty line.
    if (outcome.written || outcome.failure.empty()) return {};
    return "エラー: 設定を保存できませんでした: " + outcome.failure;
}

}  // namespace tarvel
