#pragma once
// The HTTP session of every request the program makes, on libcurl: one easy
// handle and one multi handle for the session's lifetime (connections
// reused, a request ended at once when it is called off), in-memory cookies,
// certificate verification always on, the system proxy, content codings
// undone. Redirects are followed by our own loop so that raw "location"
// bytes are made safe before they are followed.
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/cancel.h"
#include "text/error.h"

namespace tarvel {

// The browser identification sent as "User-Agent" by the dictionary client
// and the translator.
extern const char* const UA;

// What kind of failure a request came to; the program's own words for each
// are chosen where the failure is reported.
enum class NetFailure {
    Unreachable,     // no connection, name resolution, TLS, a broken transfer, too many redirects
    Deadline,        // the request's deadline passed
    Oversize,        // the body went past the session's limit
    HttpStatus,      // a status from 400 to 599 that the caller does not accept
    UnsafeRedirect,  // a redirect target that cannot be made safe
};

// Every failure of a request. The message is technical (curl's description,
// the address) and meant for the error log.
class NetError : public Error {
public:
    NetError(NetFailure reason, const std::string& message, long http_status = 0)
        : Error(message), reason_(reason), http_status_(http_status) {}
    NetFailure reason() const { return reason_; }
    // The status of an HttpStatus failure, else 0.
    long http_status() const { return http_status_; }

private:
    NetFailure reason_;
    long http_status_;
};

// No connection, name resolution, TLS, time-out, too many redirects, a broken
// body (Unreachable); the deadline passed (Deadline); a body over the
// session's limit (Oversize).
class TransportError : public NetError {
public:
    explicit TransportError(const std::string& message, NetFailure reason = NetFailure::Unreachable)
        : NetError(reason, message) {}
};

// A status from 400 to 599 that the caller does not accept.
class HttpStatusError : public NetError {
public:
    HttpStatusError(long status, const std::string& message) : NetError(NetFailure::HttpStatus, message, status) {}
    long status() const { return http_status(); }
};

// A redirect target that cannot be made safe (not a transport failure).
class UrlError : public NetError {
public:
    explicit UrlError(const std::string& message) : NetError(NetFailure::UnsafeRedirect, message) {}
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

    // A request past its deadline fails with a TransportError of reason
    // Deadline; a body past its limit stops arriving and fails with one of
    // reason Oversize.
    void set_limits(RequestLimits limits);
    const RequestLimits& limits() const;

    // `timeout` (seconds) applies to connecting and to each wait for data.
    // A stop asked for through `stop` ends the request at once, closing its
    // connection, with Cancelled; nothing more is sent.
    Response get(const std::string& url, const Fields& query = {}, double timeout = 30,
                 const Fields& headers = {}, const std::stop_token& stop = {});
    // A URL-form-encoded body with repeated fields in the order given.
    Response post(const std::string& url, const Fields& form, const Fields& query = {},
                  const Fields& headers = {}, double timeout = 30, const std::stop_token& stop = {});
    // `body` as it is, sent as `content_type`. Such a body may hold what
    // only its own origin may read (a key inside JSON), so a redirect to
    // another origin is not followed: it fails with UrlError.
    Response post_body(const std::string& url, std::string body, const std::string& content_type,
                       const Fields& headers = {}, double timeout = 30, const std::stop_token& stop = {});

    // The address a response redirects to, made safe, or nothing.
    std::optional<std::string> get_redirect_target(const Response& resp) const;

private:
    enum class CrossOrigin { Follow, Refuse };
    Response request(std::string url, std::optional<std::string> body, Fields headers, double timeout,
                     const std::stop_token& stop, CrossOrigin cross_origin = CrossOrigin::Follow);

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
