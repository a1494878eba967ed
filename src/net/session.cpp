// SafeSession on one libcurl easy handle. Redirects are followed here rather
// than by curl, because the raw "location" bytes must be made safe first.
#include "net/session.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>

#include "net/url.h"
#include "text/unicode.h"

namespace tarvel {

const char* const UA =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0 Safari/537.36";


namespace {

// Thirty redirects are followed, which makes at most 31 exchanges for one request.
constexpr int kMaxRedirects = 30;

using Clock = std::chrono::steady_clock;

// These deleters let unique_ptr own curl's objects, each through the release function that curl
// requires for it.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings handed out by the URL functions belong to curl's allocator, so they must go to curl_free
// and not to free or delete.
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

// Called before the first handle is made. call_once keeps sessions created on several threads from
// initialising curl at the same time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Touches only A to Z and ignores the locale, which is what header names, schemes and hosts need.
// Other bytes pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The end also loses CR and LF, while the front loses only spaces and tabs. The view still points
// into the caller's text.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// HTTP/2 and later carry no reason phrase; the standard one stands in.
std::string standard_reason(long status) {
    // A status not listed gives an empty string, and raise_for_status then leaves the phrase out
    // of its message.
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 456: return "Quota Exceeded";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
    }
}

// What the callbacks collect for one exchange.
struct Exchange {
    // Filled by the callbacks during a transfer and moved out by perform() at the end. The status
    // and address are set only there.
    Response resp;
    bool seen_status = false;
    std::size_t max_body = 0;
    bool too_large = false;  // the body went past max_body and was stopped
};

// curl calls this once for each header line, the status line and the closing blank line included.
// Returning anything but n aborts the transfer, and no exception may pass through curl's C code,
// hence the catch.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    try {
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

        if (line.starts_with("HTTP/")) {
            // A new status line: an interim (1xx) response's headers are dropped.
            ex->resp.headers.clear();
            ex->resp.reason.clear();
            ex->seen_status = true;
            auto sp = line.find(' ');
            if (sp != std::string_view::npos) {
                // For "HTTP/1.1 404 Not Found", `after` is "404 Not Found" and the reason is what
                // follows its first space. The number itself is not read here; perform() asks curl
                // for it.
                auto after = line.substr(sp + 1);
                auto sp2 = after.find(' ');
                if (sp2 != std::string_view::npos) ex->resp.reason = std::string(trim_ows(after.substr(sp2 + 1)));
            }
        } else if (line.empty()) {
            // end of a header block
        } else if ((line.front() == ' ' || line.front() == '\t') && !ex->resp.headers.empty()) {
            // An obsolete folded line continues the previous value.
            auto& value = ex->resp.headers.back().second;
            value += ' ';
            value += trim_ows(line);
        } else {
            // A line without a colon is ignored. Repeated names are all kept in order, and
            // header() returns the first.
            auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                ex->resp.headers.emplace_back(std::string(line.substr(0, colon)),
                                              std::string(trim_ows(line.substr(colon + 1))));
            }
        }
    } catch (...) {
        return 0;  // curl reports the aborted transfer
    }
    return n;
}

// Appends one piece of the body, already decoded by curl if the server compressed it. The limit
// therefore applies to the decoded size.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string& body = ex->resp.body;
    // The body never exceeds max_body, so the subtraction cannot wrap, while adding the two sizes
    // could. With a limit of 100 and 90 bytes held, 10 more are accepted and 11 stop the transfer.
    if (n > ex->max_body - body.size()) {
        ex->too_large = true;
        return 0;  // curl stops the transfer
    }
    try {
        if (body.empty()) {
            // A declared length within the limit is room enough for an
            // uncoded body, so it arrives without being moved on the way.
            if (!ex->resp.header("Content-Encoding")) {
                if (auto length = ex->resp.header("Content-Length")) {
                    // The declared length is only a hint. Text that is no number gives 0 and an
                    // overflowing one gives the largest value, which fails the next test. The real
                    // size is still checked piece by piece.
                    unsigned long long declared = std::strtoull(length->c_str(), nullptr, 10);
                    if (declared <= ex->max_body) body.reserve(static_cast<std::size_t>(declared));
                }
            }
        }
        body.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

// Ends each transport failure with the address. Without a reason given it counts as Unreachable;
// deadlines and oversized bodies name their own.
[[noreturn]] void fail_transport(const std::string& description, const std::string& url,
                                  NetFailure reason = NetFailure::Unreachable) {
    throw TransportError(description + " (" + url + ")", reason);
}

[[noreturn]] void fail_deadline(const std::string& url) {
    fail_transport("deadline passed", url, NetFailure::Deadline);
}

// Never returns null: running out of memory and an address that curl cannot parse both throw.
std::unique_ptr<CURLU, UrlDeleter> parse_url(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
    if (!u) throw std::bad_alloc();
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) fail_transport(curl_url_strerror(rc), url);
    return u;
}

std::string url_part(CURLU* u, CURLUPart part) {
    char* out = nullptr;
    // A port not written is the scheme's default, so that :443 and none are one origin.
    unsigned flags = part == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
    // A part that the address does not have comes back as an empty string, not as an error.
    if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return {};
    std::unique_ptr<char, CurlStringDeleter> owned(out);
    return std::string(out);
}

// A reference resolved against the address that it came from.
std::string resolve(const std::string& base, const std::string& ref) {
    // Setting a relative reference on a handle that already holds an address makes curl resolve
    // it. From the path /a/b, "c" gives /a/c and "/c" gives /c.
    auto u = parse_url(base);
    CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), 0);
    if (rc != CURLUE_OK) fail_transport(curl_url_strerror(rc), ref);
    return url_part(u.get(), CURLUPART_URL);
}

bool has_field(const Fields& fields, std::string_view name) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return iequals(f.first, name); });
}

// Replaces the value of the first field with that name, whatever its case, and keeps the name as
// first written. This is how a request's header overrides the session's instead of being sent
// beside it.
void set_field(Fields& fields, const std::string& name, const std::string& value) {
    for (auto& f : fields) {
        if (iequals(f.first, name)) {
            f.second = value;
            return;
        }
    }
    fields.emplace_back(name, value);
}

// Removes every match, unlike set_field, which changes only the first.
void remove_field(Fields& fields, std::string_view name) {
    std::erase_if(fields, [&](const auto& f) { return iequals(f.first, name); });
}

// Scheme, host and port (the scheme's default when none is written).
bool same_origin(const std::string& a, const std::string& b) {
    auto from = parse_url(a);
    auto to = parse_url(b);
    // Compared without regard to case, so a host written in capitals is still the same origin.
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        if (!iequals(url_part(from.get(), part), url_part(to.get(), part))) return false;
    }
    return true;
}

// Turns a limit in seconds into a point on the steady clock, which changes to the system time do
// not move.
Clock::time_point deadline_after(double seconds) {
    const auto now = Clock::now();
    // Far enough never to come, without overflowing the clock.
    const double far = std::chrono::duration<double>(Clock::time_point::max() - now).count() / 2;
    // Written as a negation so that NaN, for which every comparison is false, also takes this
    // branch, as infinity and huge values do. Converting those to clock ticks would overflow.
    if (!(seconds < far)) return now + (Clock::time_point::max() - now) / 2;
    // A negative limit counts as zero, so the deadline has passed by the time the first exchange
    // checks it.
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// Drops the fragment, which is not sent to a server, and appends the encoded fields. With a=1,
// "/p" becomes "/p?a=1", "/p?" becomes "/p?a=1", and "/p?x=2" becomes "/p?x=2&a=1".
std::string with_query(const std::string& url, const Fields& query) {
    std::string out = url.substr(0, url.find('#'));
    if (query.empty()) return out;
    auto q = out.find('?');
    if (q == std::string::npos) out += '?';
    else if (q + 1 != out.size() && out.back() != '&') out += '&';
    out += detail::form_encode(query);
    return out;
}

}  // namespace

// Returns a copy of the first value with this name in any case, or nullopt when there is none. An
// empty value is still a value.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

std::string Response::text() const& { return text::to_valid_utf8(body); }

// For a response about to be discarded: a body that is already valid is moved out instead of
// copied, which leaves the response without it.
std::string Response::text() && {
    if (text::is_valid_utf8(body)) return std::move(body);
    return text::to_valid_utf8(body);
}

// Reads the header's two forms, a number of seconds or a date. A missing, empty or unreadable
// value gives nullopt.
std::optional<double> retry_after_seconds(const Response& resp) {
    std::optional<std::string> value = resp.header("Retry-After");
    if (!value) return std::nullopt;
    std::string_view v = trim_ows(*value);
    if (v.empty()) return std::nullopt;
    if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Anything past a day is as good as never.
        if (v.size() > 6) return 1e6;
        // At most six digits are left here, so the value is no more than 999999 and fits a long on
        // every platform.
        return static_cast<double>(std::stol(std::string(v)));
    }
    // curl_getdate wants a terminated string, which a view does not promise, hence the copy.
    time_t when = curl_getdate(std::string(v).c_str(), nullptr);
    if (when == -1) return std::nullopt;
    double left = std::difftime(when, std::time(nullptr));
    // A date already past means that no wait is left, so it gives 0 and not a negative number.
    return std::max(left, 0.0);
}

// Throws for 400 to 599 only. A redirect status that was returned without being followed passes as
// no error.
void raise_for_status(const Response& resp) {
    if (resp.status < 400 || resp.status > 599) return;
    std::string message = "HTTP " + std::to_string(resp.status);
    if (!resp.reason.empty()) message += ' ' + text::to_valid_utf8(resp.reason);
    message += ": " + resp.url;
    throw HttpStatusError(resp.status, message);
}

struct SafeSession::Impl {
    // The easy handle is added to the multi handle for each exchange; the
    // multi handle keeps the connections between them.
    std::unique_ptr<CURLM, MultiDeleter> multi;
    // Declared after the multi handle and therefore destroyed before it.
    std::unique_ptr<CURL, CurlDeleter> handle;
    // curl keeps the address of this buffer. Moving a SafeSession moves only the pointer to Impl,
    // so the buffer stays where curl expects it.
    char errbuf[CURL_ERROR_SIZE] = {};
    Fields headers;
    RequestLimits limits;

    explicit Impl(RequestLimits limits) : limits(limits) {
        global_init();
        multi.reset(curl_multi_init());
        handle.reset(curl_easy_init());
        if (!multi || !handle) throw TransportError("curl_easy_init failed");
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        // Without this, curl may use signals for its time-outs, which is unsafe in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read or written
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Applies to redirect targets too, since each one is requested through this same handle.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // When a proxy tunnel is used, the proxy's own headers would otherwise reach on_header and
        // mix with the server's.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    }

    // Runs the transfer set up on the easy handle to its end, or until a
    // stop is asked for: then the handle leaves the multi handle at once,
    // which closes its connection, and the exchange fails with Cancelled.
    CURLcode transfer(const std::string& url, const std::stop_token& stop) {
        CURLM* m = multi.get();
        CURL* h = handle.get();
        if (CURLMcode mc = curl_multi_add_handle(m, h); mc != CURLM_OK) fail_transport(curl_multi_strerror(mc), url);
        // Takes the handle out on every way out, exceptions included. A handle left inside could
        // not be added again for the next exchange.
        struct Detach {
            CURLM* m;
            CURL* h;
            ~Detach() { curl_multi_remove_handle(m, h); }
        } detach{m, h};
        // A stop asked for on another thread wakes the wait below at once.
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        // Each round moves the transfer on, looks for its end, checks for a stop and then sleeps
        // until there is activity, a wake-up or one second has passed.
        for (;;) {
            int running = 0;
            if (CURLMcode mc = curl_multi_perform(m, &running); mc != CURLM_OK) {
                fail_transport(curl_multi_strerror(mc), url);
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
                // Comes before the stop check, so a transfer that has just completed is returned
                // even if a stop was asked for in the meantime.
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) return msg->data.result;
            }
            throw_if_stopped(stop);
            // curl shortens the wait to its own next time-out.
            if (CURLMcode mc = curl_multi_poll(m, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
                fail_transport(curl_multi_strerror(mc), url);
            }
            // A wait ended by the wake-up leaves here, before curl does any more work on the
            // transfer.
            throw_if_stopped(stop);
        }
    }

    // One exchange, no redirect following.
    Response perform(const std::string& url, const std::string* body, const Fields& request_headers,
                     bool drop_credentials, double timeout, Clock::time_point deadline, const std::stop_token& stop) {
        // c_str() would end at the NUL, so curl would request a shorter address than the one the
        // caller gave.
        if (url.find('\0') != std::string::npos) fail_transport(curl_easy_strerror(CURLE_URL_MALFORMAT), url);
        throw_if_stopped(stop);
        CURL* h = handle.get();

        // Starts from the session's headers and lets the request's own replace those with the same
        // name. The session's list itself is not changed.
        Fields merged = headers;
        for (const auto& [name, value] : request_headers) set_field(merged, name, value);
        if (drop_credentials) {
            // Done after merging, so that it covers credentials set on the session as well as
            // those given for this request.
            for (auto name : {"Authorization", "Cookie"}) remove_field(merged, name);
        }
        // curl would otherwise wait for a "100 Continue" before larger bodies.
        if (body && !has_field(merged, "Expect")) merged.emplace_back("Expect", "");

        std::unique_ptr<curl_slist, SlistDeleter> list;
        for (const auto& [name, value] : merged) {
            // "Name:" would make curl drop the header; "Name;" sends it empty.
            std::string line = value.empty() ? name + (iequals(name, "Expect") ? ":" : ";") : name + ": " + value;
            // On failure curl returns null and leaves the old list intact, still owned by `list`.
            // On success the head is usually the same pointer, so it must be released before the
            // reset, or the list would be freed while in use.
            curl_slist* grown = curl_slist_append(list.get(), line.c_str());
            if (!grown) throw std::bad_alloc();
            list.release();
            list.reset(grown);
        }

        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        if (body) {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // Has to be set before COPYPOSTFIELDS, which copies this many bytes. Without it curl
            // would measure the body as a C string and cut it at a NUL.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body->c_str());
        } else {
            // Options stay on the handle between exchanges, so this is needed to undo an earlier
            // POST, for example after a 303.
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        // curl keeps the pointer and copies nothing, so the list must live until the transfer is
        // over.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

        // Connecting, and then every wait for data: a transfer that moves less
        // than one byte a second for the whole time-out is given up.
        long connect_ms = std::max(1L, static_cast<long>(std::lround(timeout * 1000)));
        // The low-speed limit takes whole seconds: a time-out of 0.4 gives 400 ms to connect and 1
        // s of waiting. Neither may become 0, which would mean curl's default for connecting and
        // no limit for the wait.
        long wait_s = std::max(1L, static_cast<long>(std::ceil(timeout)));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, wait_s);
        // And the whole exchange within what is left of the request's deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The rounding goes up, so a fraction of a millisecond still counts as 1. Zero must not
        // reach curl, where it means no time limit at all.
        if (left <= 0) fail_deadline(url);
        // long has only 32 bits on some platforms, so a very distant deadline is cut to what fits.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::min<long long>(left, std::numeric_limits<long>::max())));

        Exchange ex;
        ex.max_body = limits.max_body;
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
        // Cleared so that a message from an earlier exchange cannot be reported for this one.
        errbuf[0] = '\0';

        // The handle outlives this call, but the header list and `ex` do not. Declared after both,
        // this clears curl's pointers before they are destroyed.
        struct Unset {
            CURL* h;
            ~Unset() {
                curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
                curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
                curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
            }
        } unset{h};
        CURLcode rc = transfer(url, stop);

        // Tested before rc, because curl reports the callback's refusal only as a general write
        // error.
        if (ex.too_large) fail_transport("response body over " + std::to_string(limits.max_body) + " bytes", url,
                                         NetFailure::Oversize);
        // curl counts whole milliseconds from its own start, so it may stop a
        // hair before the deadline that it was given.
        if (rc == CURLE_OPERATION_TIMEDOUT && deadline - Clock::now() < std::chrono::milliseconds(20)) {
            // A time-out further from the deadline falls through to the next check, as a failure
            // to connect or a stalled transfer.
            fail_deadline(url);
        }
        // The buffer usually holds more detail than the code's general text, but curl does not
        // fill it for every error.
        if (rc != CURLE_OK) fail_transport(errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc), url);

        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        ex.resp.status = status;
        if (ex.resp.reason.empty()) ex.resp.reason = standard_reason(status);
        // The address of this exchange, so after redirects the caller sees the last one requested.
        ex.resp.url = url;
        // A member of a local is not moved on its own, so without the move the whole body would be
        // copied.
        return std::move(ex.resp);
    }
};

SafeSession::SafeSession(RequestLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
// Defined here and not in the header, because unique_ptr needs the complete Impl to destroy it.
SafeSession::~SafeSession() = default;
SafeSession::SafeSession(SafeSession&&) noexcept = default;
SafeSession& SafeSession::operator=(SafeSession&&) noexcept = default;

// Holds for all later requests of the session. Setting a name again replaces its value.
void SafeSession::set_header(std::string name, std::string value) { set_field(impl_->headers, name, value); }

// Takes effect from the next request, since the deadline is worked out once at the start of each.
void SafeSession::set_limits(RequestLimits limits) { impl_->limits = limits; }

const RequestLimits& SafeSession::limits() const { return impl_->limits; }

Response SafeSession::get(const std::string& url, const Fields& query, double timeout, const Fields& headers,
                          const std::stop_token& stop) {
    return request(with_query(url, query), std::nullopt, headers, timeout, stop);
}

// Sets no content type of its own: unless a header gives one, curl sends its default for form
// data.
Response SafeSession::post(const std::string& url, const Fields& form, const Fields& query, const Fields& headers,
                           double timeout, const std::stop_token& stop) {
    return request(with_query(url, query), detail::form_encode(form), headers, timeout, stop);
}

Response SafeSession::post_body(const std::string& url, std::string body, const std::string& content_type,
                                const Fields& headers, double timeout, const std::stop_token& stop) {
    Fields with_type = headers;
    // Replaces any content type among the caller's headers, so only one is sent.
    set_field(with_type, "Content-Type", content_type);
    // A 307 or 308 repeats the body, so refusing other origins keeps the body and its headers with
    // the server they were addressed to.
    return request(url.substr(0, url.find('#')), std::move(body), std::move(with_type), timeout, stop,
                   CrossOrigin::Refuse);
}

// Runs one exchange after another until a response is no redirect. The address, body and headers
// are taken by value because redirects change them.
Response SafeSession::request(std::string url, std::optional<std::string> body, Fields headers, double timeout,
                              const std::stop_token& stop, CrossOrigin cross_origin) {
    if (!impl_) throw std::logic_error("SafeSession used after it was moved from");
    // One deadline covers the whole chain. With 60 seconds allowed and 45 spent on the first
    // exchange, the rest share 15. `timeout`, by contrast, starts afresh for each exchange.
    const Clock::time_point deadline = deadline_after(impl_->limits.deadline_s);
    // Never set back, so the credentials stay off even if the chain returns to its first origin.
    bool drop_credentials = false;
    for (int redirects = 0;; ++redirects) {
        Response resp =
            impl_->perform(url, body ? &*body : nullptr, headers, drop_credentials, timeout, deadline, stop);
        std::optional<std::string> target = get_redirect_target(resp);
        if (!target) return resp;
        // The counter starts at 0, so this is the 31st response asking for yet another address.
        if (redirects == kMaxRedirects) {
            fail_transport(std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) + ": " +
                               std::to_string(kMaxRedirects),
                           url);
        }

        // Resolved against the address just requested, not the first one, as a relative target
        // after several hops requires.
        std::string next = resolve(url, *target);

        // Credentials stay with the origin they were meant for: once the
        // chain leaves it, they are not sent again in this request.
        if (!same_origin(url, next)) {
            if (cross_origin == CrossOrigin::Refuse) throw UrlError("redirect to another origin not followed: " + next);
            drop_credentials = true;
        }

        // These three go on as a GET without the body. A 307 or 308 keeps both method and body.
        if (body && (resp.status == 301 || resp.status == 302 || resp.status == 303)) {
            body.reset();
            // These describe a body that is no longer sent.
            for (auto name : {"Content-Type", "Content-Length", "Transfer-Encoding"}) remove_field(headers, name);
        }
        url = std::move(next);
    }
}

// Gives the next address, or nullopt when the response is the final one.
std::optional<std::string> SafeSession::get_redirect_target(const Response& resp) const {
    switch (resp.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        break;
    default:
        return std::nullopt;
    }
    std::optional<std::string> location = resp.header("location");
    // A redirect status without a target is handed to the caller as an ordinary response.
    if (!location || location->empty()) return std::nullopt;
    // The bytes are read as Latin-1 first because every byte is a character there, so this step
    // cannot fail. The text is then repaired, and only the result is made into a URL.
    return safe_url(fix_header_text(detail::latin1_to_utf8(*location)));
}

}  // namespace tarvel
