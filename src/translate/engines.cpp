/*
 * Turns a batch of Ukrainian texts into requests for one of three services, and the JSON answers
 * into Japanese strings. An engine sends through the caller's SafeSession, rethrows a
 * TransportError as TranslationError, checks the status, then tests the type of each JSON value
 * before reading it. Failed connections, statuses and bodies thus leave as TranslationError or a
 * subclass, which lets the caller move to another engine. The keyed engines send a batch as
 * repeated form fields; the free one joins it with line feeds, cuts text that is too long, and
 * goes text by text when the lines no longer match.
 */
#include "translate/engines.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "text/json_depth.h"
#include "text/unicode.h"
#include "text/secret.h"
#include "translate/html_unescape.h"

namespace tarvel {

namespace {

using Json = nlohmann::json;

constexpr double kGoogleApiTimeout = 40;
constexpr double kDeeplTimeout = 40;
constexpr double kFreeTimeout = 25;
// Counted in characters, not bytes. A free batch holds at most 20 texts and 2500 characters, so
// with its 19 joining line feeds it stays at 2519 or less; only a single long text goes past this
// limit and gets cut.
constexpr std::size_t kFreeMaxChars = 3000;
constexpr std::chrono::milliseconds kFreePause{300};

const char* const kDeeplContext =
    "Definitions and example sentences from the Ukrainian explanatory dictionary SUM-11";

// The first `n` characters (code points) of `s`.
std::string_view first_chars(std::string_view s, std::size_t n) {
    // Continuation bytes have the top bits 10, so only the first byte of a character is counted,
    // and the cut falls just before one. With n = 2, "aéb" gives "aé", which is 3 bytes.
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

// Discarded when it is not JSON, or nests deeper than any answer of a
// service does (the parser, the writer and the destructor recurse a level
// at a time).
Json parse_json(const std::string& body) {
    if (text::json_nests_deeper_than(body)) return Json(Json::value_t::discarded);
    return Json::parse(body, nullptr, /*allow_exceptions=*/false);
}

// The first 200 characters of a body, read as text without reading all of it.
std::string body_start(const Response& resp) {
    // A character takes at most 4 bytes, so 800 bytes hold 200 of them. Should the byte cut split
    // a character, at least 797 bytes precede it, which in valid UTF-8 is already 200 characters,
    // so the broken one is not in the result.
    constexpr std::size_t kChars = 200;
    std::string_view bytes(resp.body);
    return std::string(first_chars(text::to_valid_utf8(bytes.substr(0, kChars * 4)), kChars));
}

// Does not return, so callers use it as a guard and read the value right after the check.
[[noreturn]] void malformed(const Response& resp, const std::string& service, const std::string& what) {
    throw MalformedResponseError(service + " の応答を読み取れません: " + what, body_start(resp));
}

Json body_json(const Response& resp, const std::string& service) {
    Json j = parse_json(resp.body);
    if (j.is_discarded()) malformed(resp, service, "JSON ではありません");
    return j;
}

// The text members `member` of the objects in `array`, in order.
std::vector<std::string> texts_of(const Json& array, const char* member, const Response& resp,
                                  const std::string& service) {
    // One unusable element fails the whole list instead of being skipped: a gap would shift the
    // later translations onto the wrong texts.
    std::vector<std::string> out;
    out.reserve(array.size());
    for (const Json& item : array) {
        if (!item.is_object()) malformed(resp, service, "翻訳が JSON オブジェクトではありません");
        auto it = item.find(member);
        if (it == item.end() || !it->is_string()) malformed(resp, service, std::string("\"") + member + "\" がありません");
        out.push_back(it->get<std::string>());
    }
    return out;
}

// Gives one piece more than there are line feeds, empty ones included: "a\n\nb" gives "a", "" and
// "b", and an empty string gives one empty piece. google_free relies on this when it compares
// counts.
std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            pieces.emplace_back(s.substr(start));
            return pieces;
        }
        pieces.emplace_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

// The message of a Google API error body, or the start of the body as text.
std::string google_error_message(const Response& resp) {
    // An error body can have another shape, such as an HTML page. A discarded value is not an
    // object, so it takes the same way to the fallback below.
    Json j = parse_json(resp.body);
    if (j.is_object()) {
        auto err = j.find("error");
        if (err != j.end() && err->is_object()) {
            auto msg = err->find("message");
            if (msg != err->end() && msg->is_string()) return msg->get<std::string>();
        }
    }
    return std::string(first_chars(resp.text(), 200));
}

// Status 400 also covers requests that are wrong in other ways, so the key is blamed only when the
// service's message mentions it, in whatever case.
std::string google_hint(long status, const std::string& message) {
    if (status == 400 && text::to_lower(message).find("key") != std::string::npos) {
        return "（APIキーが正しくありません）";
    }
    if (status == 403) return "（Cloud Translation API が有効になっていないか、請求先アカウントが未設定です）";
    if (status == 429) return "（Google API の利用上限に達しました）";
    return {};
}

// A 403 is read as a wrong key here, whereas google_hint reads it as an API that is not enabled or
// has no billing account.
std::string deepl_hint(long status) {
    switch (status) {
        case 403: return "（APIキーが正しくありません）";
        case 456: return "（今月の文字数上限に達しました）";
        case 429: return "（短時間に使いすぎました）";
        default: return {};
    }
}

bool busy(long status) { return status == 429 || status == 503; }

// The message an engine gives for a failed answer, thrown as the error that
// says whether the request may be sent again later.
[[noreturn]] void fail_status(const Response& resp, const std::string& message, std::string detail = {}) {
    // Only 429 and 503 become RateLimitError, the type that allows the same request to be sent
    // again. Any other status is final for this engine.
    if (busy(resp.status)) throw RateLimitError(message, retry_after_seconds(resp), std::move(detail));
    throw TranslationError(message, std::move(detail));
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

namespace detail {

std::vector<std::string> google_api(SafeSession& s, const std::string& google_key,
                                    const std::vector<std::string>& batch, const EngineUrls& urls,
                                    const std::stop_token& stop) {
    if (batch.empty()) return {};
    const std::string service = "Google API";

    Fields form;
    // One "q" field per text, in batch order; the answer is read back by position, so the order
    // must be kept.
    for (const std::string& text : batch) form.emplace_back("q", text);
    form.emplace_back("source", "uk");
    form.emplace_back("target", "ja");
    form.emplace_back("format", "text");

    Response resp;
    try {
        resp = s.post(urls.google_api_url, form, {{"key", google_key}}, {}, kGoogleApiTimeout, stop);
    } catch (const TransportError& e) {
        // The detail goes to the error log, so the key is masked in it first.
        throw TranslationError("Google API に接続できません", text::mask_secret(e.what(), google_key));
    }

    if (resp.status != 200) {
        // The hint needs the service's own words, while the thrown message keeps to the status and
        // the hint; the words go into the detail, with the key masked.
        std::string message = google_error_message(resp);
        fail_status(resp, "Google API エラー " + std::to_string(resp.status) + google_hint(resp.status, message),
                    text::mask_secret(message, google_key));
    }

    Json j = body_json(resp, service);
    if (!j.is_object()) malformed(resp, service, "JSON オブジェクトではありません");
    auto data = j.find("data");
    if (data == j.end() || !data->is_object()) malformed(resp, service, "\"data\" がありません");
    auto translations = data->find("translations");
    if (translations == data->end() || !translations->is_array()) {
        malformed(resp, service, "\"translations\" がありません");
    }
    std::vector<std::string> out = texts_of(*translations, "translatedText", resp, service);
    // Runs on the decoded JSON strings, so a reference such as "&#39;" becomes an apostrophe.
    for (std::string& t : out) t = html_unescape(t);
    return out;
}

std::vector<std::string> deepl(SafeSession& s, const std::string& deepl_key, const std::vector<std::string>& batch,
                               const EngineUrls& urls, const std::stop_token& stop) {
    if (batch.empty()) return {};
    const std::string service = "DeepL";
    // Both choices are members of `urls`, so the reference stays valid for the whole call.
    const std::string& url = ends_with(deepl_key, ":fx") ? urls.deepl_free_url : urls.deepl_pro_url;

    Fields form;
    for (const std::string& text : batch) form.emplace_back("text", text);
    form.emplace_back("source_lang", "UK");
    form.emplace_back("target_lang", "JA");
    form.emplace_back("context", kDeeplContext);

    Response resp;
    try {
        resp = s.post(url, form, {}, {{"Authorization", "DeepL-Auth-Key " + deepl_key}}, kDeeplTimeout, stop);
    } catch (const TransportError& e) {
        throw TranslationError("DeepL に接続できません", e.what());
    }

    if (resp.status != 200) {
        fail_status(resp, "DeepL エラー " + std::to_string(resp.status) + deepl_hint(resp.status));
    }

    Json j = body_json(resp, service);
    if (!j.is_object()) malformed(resp, service, "JSON オブジェクトではありません");
    auto translations = j.find("translations");
    if (translations == j.end() || !translations->is_array()) {
        malformed(resp, service, "\"translations\" がありません");
    }
    return texts_of(*translations, "text", resp, service);
}

namespace {

// One request of the free endpoint, for a text within its limit.
std::string free_request(SafeSession& s, const std::string& text, const EngineUrls& urls,
                         const std::stop_token& stop) {
    const std::string service = "Google翻訳";
    Fields query = {{"client", "gtx"}, {"sl", "uk"}, {"tl", "ja"}, {"dt", "t"}, {"q", text}};

    Response resp;
    try {
        resp = s.get(urls.google_free_url, query, kFreeTimeout, {}, stop);
    } catch (const TransportError& e) {
        throw TranslationError("Google翻訳に接続できません", e.what());
    }

    // Both statuses get the same message, but fail_status makes only 429 a RateLimitError; a 403
    // is thrown as a plain TranslationError and is not offered for another try.
    if (resp.status == 429 || resp.status == 403) {
        fail_status(resp, "無料のGoogle翻訳が回数制限に達しました。Google APIキーかDeepL APIキーを入力してください。");
    }
    if (resp.status != 200) fail_status(resp, "Google翻訳エラー " + std::to_string(resp.status));

    Json j = body_json(resp, service);
    // The first element of the answer is the list of segments, and the first element of a segment
    // is its translation: [[["A"],["B"]]] gives "AB".
    if (!j.is_array() || j.empty() || !j[0].is_array()) malformed(resp, service, "訳文の区切りの配列がありません");
    std::string out;
    for (const Json& segment : j[0]) {
        if (!segment.is_array()) malformed(resp, service, "区切りが配列ではありません");
        // A segment without a translation is passed over, not treated as malformed. If none has
        // one, the result is an empty string.
        if (segment.empty() || segment[0].is_null()) continue;
        if (!segment[0].is_string()) malformed(resp, service, "区切りの訳文がテキストではありません");
        out += segment[0].get_ref<const std::string&>();
    }
    return out;
}

bool ends_sentence(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

}  // namespace

std::vector<std::string> sentence_pieces(std::string_view text, std::size_t max_chars) {
    // Decoded first, so that the limit and the cuts count characters and cannot split one.
    // `max_chars` must be at least 1, since each round has to move `start` forward.
    const std::u32string chars = text::decode(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < chars.size()) {
        if (chars.size() - start <= max_chars) {
            pieces.push_back(text::encode(std::u32string_view(chars).substr(start)));
            break;
        }
        // The piece ends before the last whitespace run within reach that
        // follows a sentence's end, else before any, else at the limit.
        const std::size_t reach = start + max_chars;  // chars[reach] would not fit
        // 0 means not found; a real cut is at least start + 1. With a limit of 6, "Hi. Go on" has
        // spaces at 3 and 6. Both set space_cut, but only 3 follows a full stop, so the pieces are
        // "Hi." and "Go on".
        std::size_t sentence_cut = 0, space_cut = 0;
        // Reading chars[reach] is within bounds because more than max_chars characters remain.
        // Whitespace exactly there still allows a piece of full length.
        for (std::size_t i = start + 1; i <= reach; ++i) {
            if (text::is_white_space(chars[i]) && !text::is_white_space(chars[i - 1])) {
                space_cut = i;
                if (ends_sentence(chars[i - 1])) sentence_cut = i;
            }
        }
        std::size_t cut = sentence_cut ? sentence_cut : space_cut ? space_cut : reach;
        pieces.push_back(text::encode(std::u32string_view(chars).substr(start, cut - start)));
        start = cut;
        while (start < chars.size() && text::is_white_space(chars[start])) ++start;
    }
    return pieces;
}

std::string free_one(SafeSession& s, const std::string& text, const EngineUrls& urls, const std::stop_token& stop) {
    if (text::length(text) <= kFreeMaxChars) return free_request(s, text, urls, stop);
    // The endpoint would cut a longer text, and a cut translation would be
    // taken for the whole; its pieces are paced like separate texts.
    std::string out;
    // Pauses fall between requests only: 7000 characters without whitespace go as 3000, 3000 and
    // 1000, with two pauses. The translations are joined with nothing between them.
    bool first = true;
    for (const std::string& piece : sentence_pieces(text, kFreeMaxChars)) {
        if (!first) sleep_unless_stopped(kFreePause, stop);
        first = false;
        out += free_request(s, piece, urls, stop);
    }
    return out;
}

std::vector<std::string> google_free(SafeSession& s, const std::vector<std::string>& batch, const EngineUrls& urls,
                                     const std::stop_token& stop) {
    if (batch.empty()) return {};

    // The texts must hold no line feeds themselves, or the line count would not match the batch.
    std::string joined;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i) joined += '\n';
        joined += batch[i];
    }
    std::vector<std::string> pieces = split_lines(free_one(s, joined, urls, stop));
    // An equal count is what ties line i to text i.
    if (pieces.size() == batch.size()) {
        for (std::string& piece : pieces) piece = text::strip(piece);
        return pieces;
    }

    // The service merged or split lines: ask for each text on its own,
    // pausing after every request so as not to hit its rate limit.
    std::vector<std::string> out;
    // For a full batch of 20 this means 20 more requests or more, and 6 seconds of pauses (20 ×
    // 300 ms). A failure on the way throws and drops what was gathered so far.
    out.reserve(batch.size());
    for (const std::string& text : batch) {
        out.push_back(free_one(s, text, urls, stop));
        sleep_unless_stopped(kFreePause, stop);
    }
    return out;
}

}  // namespace detail

}  // namespace tarvel
