#pragma once
// The HTTP session of every request the program makes, on libcurl: one easy
// handle for the session's lifetime (connections reused), in-memory cookies,
// certificate verification always on, the system proxy, content codings
// undone. Redirects are followed by our own loop so that raw "location"
// bytes are made safe before they are followed.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/error.h"

namespace tarvel {

// The browser identification sent as "User-Agent" by the dictionary client
// and the translator.
extern const char* const UA;

// The messages of the two transport failures the session itself decides.
inline constexpr const char* DEADLINE_PASSED = "時間切れ";
inline constexpr const char* BODY_TOO_LARGE = "応答が大きすぎます";

// No connection, name resolution, TLS, time-out, too many redirects, a broken
// body, a body over the session's limit.
class TransportError : public Error {
public:
    using Error::Error;
};

// A status from 400 to 599 that the caller does not accept.
class HttpStatusError : public Error {
public:
    HttpStatusError(long status, const std::string& message) : Error(message), status_(status) {}
    long status() const { return status_; }

private:
    long status_;
};

// A redirect target that cannot be made safe (not a transport failure).
class UrlError : public Error {
public:
    using Error::Error;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Response {
    long status = 0;
    std::string reason;   // the reason phrase of the status line
    std::string url;      // the address of this response (after redirects)
    Fields headers;       // raw header names and values, bytes as received
    std::string body;     // bytes, content coding undone

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    // The body decoded as UTF-8, malformed sequences as U+FFFD.
    std::string text() const&;
    // The same, taking the body over instead of copying it when it is valid.
    std::string text() &&;
};

// Bounds that hold for every request of a session, whatever the server does.
struct RequestLimits {
    // Seconds from sending a request to its last byte, redirects included
    // (the time-out of a request bounds only each wait).
    double deadline_s = 60;
    // Bytes of one response body after its content coding is undone.
    std::size_t max_body = std::size_t{16} << 20;
};

class SafeSession {
public:
    explicit SafeSession(RequestLimits limits = {});
    ~SafeSession();
    SafeSession(SafeSession&&) noexcept;
    SafeSession& operator=(SafeSession&&) noexcept;
    SafeSession(const SafeSession&) = delete;
    SafeSession& operator=(const SafeSession&) = delete;

    // Default headers sent with every request; per-request headers override them.
    void set_header(std::string name, std::string value);

    // A request past its deadline fails with TransportError "時間切れ"; a
    // body past its limit stops arriving and fails with TransportError
    // "応答が大きすぎます".
    void set_limits(RequestLimits limits);
    const RequestLimits& limits() const;

    // `timeout` (seconds) applies to connecting and to each wait for data.
    Response get(const std::string& url, const Fields& query = {}, double timeout = 30,
                 const Fields& headers = {});
    // A URL-form-encoded body with repeated fields in the order given.
    Response post(const std::string& url, const Fields& form, const Fields& query = {},
                  const Fields& headers = {}, double timeout = 30);

    // The address a response redirects to, made safe, or nothing.
    std::optional<std::string> get_redirect_target(const Response& resp) const;

private:
    Response request(std::string url, std::optional<std::string> body, Fields headers, double timeout);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The wait a "Retry-After" header asks for, in seconds (a date counts from
// now; one already past is 0), or nothing when there is no such header or
// its value is neither a number of seconds nor a date.
std::optional<double> retry_after_seconds(const Response& resp);

// Fails with HttpStatusError for a status from 400 to 599; the message gives
// the code, the reason phrase and the address.
void raise_for_status(const Response& resp);

// A header value whose bytes were read as Latin-1, re-read as UTF-8 when the
// bytes are well-formed UTF-8. Input and output are UTF-8 text.
std::string fix_header_text(std::string_view text);
// An address made ASCII-safe: IDNA host, percent-encoded path and query, no fragment.
std::string safe_url(std::string_view url);

}  // namespace tarvel
