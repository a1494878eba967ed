#pragma once
// The three translation services: the Google Cloud Translation API v2, the
// DeepL API v2 and Google's free web endpoint. Each engine takes one batch of
// texts without line feeds and returns the Japanese translations in order.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/session.h"
#include "text/error.h"

namespace tarvel {

// One engine failed; the message is short Japanese text for the status line,
// the detail (curl's description and the address, the service's own words)
// is for the error log. The translator falls back to its next engine on
// this error.
class TranslationError : public Error {
public:
    using Error::Error;
    TranslationError(const std::string& message, std::string detail)
        : Error(message), detail_(std::move(detail)) {}
    const std::string& detail() const { return detail_; }
    // The message, then ": " and the detail when there is one.
    std::string full_text() const { return detail_.empty() ? what() : what() + (": " + detail_); }

private:
    std::string detail_;
};

// A service answered 429 or 503: it may take the same request again after
// the wait its "Retry-After" asks for (nothing when it named none).
class RateLimitError : public TranslationError {
public:
    RateLimitError(const std::string& message, std::optional<double> retry_after_s, std::string detail = {})
        : TranslationError(message, std::move(detail)), retry_after_s_(retry_after_s) {}
    std::optional<double> retry_after_s() const { return retry_after_s_; }

private:
    std::optional<double> retry_after_s_;
};

// A service answered 200 with a body that is not JSON, lacks a member we
// read or has another shape (a captcha page, a cut body): that engine failed
// like any other. The start of the body goes to the error log.
class MalformedResponseError : public TranslationError {
public:
    MalformedResponseError(const std::string& message, std::string body_start)
        : TranslationError(message), body_start_(std::move(body_start)) {}
    // The first 200 characters of the body, as text.
    const std::string& body_start() const { return body_start_; }

private:
    std::string body_start_;
};

// The endpoints, by default the real services. The settings members of the
// same names override them (a mirror, or a test server on loopback).
struct EngineUrls {
    std::string google_api_url = "https://translation.googleapis.com/language/translate/v2";
    std::string deepl_free_url = "https://api-free.deepl.com/v2/translate";
    std::string deepl_pro_url = "https://api.deepl.com/v2/translate";
    std::string google_free_url = "https://translate.googleapis.com/translate_a/single";
};

namespace detail {

// Each engine call ends at once with Cancelled when a stop is asked for
// through `stop`, its pauses included.

// Google Cloud Translation API v2. Translations are HTML-unescaped.
std::vector<std::string> google_api(SafeSession& s, const std::string& google_key,
                                    const std::vector<std::string>& batch, const EngineUrls& urls = {},
                                    const std::stop_token& stop = {});
// DeepL API v2; a key ending in ":fx" goes to the free-plan host.
std::vector<std::string> deepl(SafeSession& s, const std::string& deepl_key, const std::vector<std::string>& batch,
                               const EngineUrls& urls = {}, const std::stop_token& stop = {});
// Google's free endpoint: the whole batch in one request, one line per text;
// when the line count of the answer is off, one request per text.
std::vector<std::string> google_free(SafeSession& s, const std::vector<std::string>& batch,
                                     const EngineUrls& urls = {}, const std::stop_token& stop = {});
// One text through the free endpoint. A text longer than the endpoint takes
// goes in pieces, one request each, and their translations are joined.
std::string free_one(SafeSession& s, const std::string& text, const EngineUrls& urls = {},
                     const std::stop_token& stop = {});

// `text` cut into pieces of at most `max_chars` characters: at the end of a
// sentence where one lies within reach, else at a space, else anywhere. The
// whitespace between two pieces belongs to neither.
std::vector<std::string> sentence_pieces(std::string_view text, std::size_t max_chars);

}  // namespace detail

}  // namespace tarvel
