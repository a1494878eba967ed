#pragma once
// A translation service on loopback: an in-process HTTP server that records
// every request and answers through a handler the test sets.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvel::testing {

struct Recorded {
    std::string method;
    std::string path;
    std::string target;  // path and query as sent
    std::string body;
    httplib::Headers headers;
    httplib::Params params;  // query and form fields, decoded
    std::chrono::steady_clock::time_point at;
    int remote_port = 0;  // one per connection the client opened

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // Every value of a field, in the order sent.
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        auto range = params.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
        return out;
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
    httplib::Headers headers = {};
};

class FakeService {
public:
    using Handler = std::function<Reply(const Recorded&)>;

    FakeService() {
        server_.set_keep_alive_timeout(1);
        // A client's connection lasts as long as it keeps sending.
        server_.set_keep_alive_max_count(1000);
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            Recorded rec{req.method, req.path, req.target, req.body, req.headers, req.params,
                         std::chrono::steady_clock::now(), req.remote_port};
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(rec);
                handler = handler_;
            }
            Reply reply = handler ? handler(rec) : Reply{};
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
            res.set_content(reply.body, reply.content_type.c_str());
        };
        server_.Get(".*", handle);
        server_.Post(".*", handle);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop() that comes before the server loop runs would be lost.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FakeService() {
        server_.stop();
        thread_.join();
    }

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    void respond(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    // The same answer to every request.
    void respond(int status, std::string body) {
        respond([status, body](const Recorded&) { return Reply{status, body}; });
    }

    std::vector<Recorded> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t count() const { return requests().size(); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<Recorded> requests_;
};

// A loopback port that nobody listens on, so connecting is refused.
inline int refused_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// DeepL's answer to a batch: each text with "-d" after it.
inline Reply deepl_echo(const Recorded& r) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : r.values("text")) list.push_back({{"text", t + "-d"}});
    return {200, nlohmann::json{{"translations", list}}.dump()};
}

}  // namespace tarvel::testing
