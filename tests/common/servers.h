#pragma once
// Loopback servers for the network tests: a cpp-httplib server run on its
// own thread, and a raw socket server that writes exactly the bytes a test
// scripts (raw header bytes, a stall, a close in the middle of a body).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvel::test {

// Requests to 127.0.0.1 never go through a proxy that the environment names.
inline void bypass_proxies() {
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
}

// A started httplib server; stopped and joined on destruction.
template <class ServerT = httplib::Server>
class Running {
public:
    template <class... Args>
    explicit Running(Args&&... args) : server(std::forward<Args>(args)...) {}

    void start() {
        bind();
        listen();
    }

    // The two halves of start: a port taken without a thread yet (so that a
    // test may fork a child with no other thread running), then served.
    void bind() {
        bypass_proxies();
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0) throw std::runtime_error("cannot bind a loopback port");
    }
    void listen() {
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~Running() { stop(); }

    // Stops serving; the port is closed once this returns.
    void stop() {
        if (thread_.joinable()) {
            server.stop();
            thread_.join();
        }
    }

    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    ServerT server;
    int port = 0;

private:
    std::thread thread_;
};

struct RawRequest {
    int connection = 0;  // which accepted connection carried it, from 1
    std::string method;
    std::string target;
    std::string head;  // request line and headers as received
    std::string body;

    // The first value of a header (name compared without regard to case).
    std::optional<std::string> find_header(const std::string& name) const {
        std::size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            std::size_t start = pos + 2;
            std::size_t end = head.find("\r\n", start);
            std::string line = head.substr(start, end - start);
            std::size_t colon = line.find(':');
            if (colon != std::string::npos && colon == name.size() &&
                strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                return line.substr(v);
            }
            pos = end;
        }
        return std::nullopt;
    }
    std::string header(const std::string& name) const { return find_header(name).value_or(""); }
    bool has_header(const std::string& name) const { return find_header(name).has_value(); }
};

struct RawReply {
    enum After { KeepOpen, Close, Stall };
    std::string bytes;
    After after = KeepOpen;
    // How long the server thinks before it answers; a client that closes
    // the connection meanwhile gets nothing (see closed_before_reply).
    std::chrono::milliseconds delay{0};
};

inline RawReply raw_response(int status, const std::string& reason, const std::string& body,
                             const std::string& extra_headers = "") {
    return {"HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra_headers +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
            RawReply::KeepOpen};
}

// Serves HTTP/1.1 over plain sockets, one thread per connection, keeping
// connections open between requests unless the reply says otherwise.
class RawServer {
public:
    using Handler = std::function<RawReply(const RawRequest&)>;

    explicit RawServer(Handler handler) : handler_(std::move(handler)) {
        bypass_proxies();
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~RawServer() {
        stop_ = true;
        acceptor_.join();
        for (auto& t : workers_) t.join();
        ::close(listener_);
    }

    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    std::vector<RawRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Requests whose connection the client closed while the server was
    // still thinking about its answer.
    int closed_before_reply() const { return closed_before_reply_; }

    int port = 0;

private:
    // Waits for the socket to become readable; false once the server stops.
    bool wait_readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 20);
            if (r > 0) return true;
            if (r < 0) return false;
        }
        return false;
    }

    void accept_loop() {
        int connection = 0;
        while (wait_readable(listener_)) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            ++connection;
            workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
        }
    }

    void serve(int fd, int connection) {
        std::string buffer;
        bool open = true;
        while (open) {
            std::size_t head_end;
            while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!read_some(fd, buffer)) return finish(fd);
            }
            RawRequest req;
            req.connection = connection;
            req.head = buffer.substr(0, head_end + 2);
            buffer.erase(0, head_end + 4);
            std::size_t sp1 = req.head.find(' ');
            std::size_t sp2 = req.head.find(' ', sp1 + 1);
            req.method = req.head.substr(0, sp1);
            req.target = req.head.substr(sp1 + 1, sp2 - sp1 - 1);
            std::size_t length = std::strtoul(req.header("Content-Length").c_str(), nullptr, 10);
            while (buffer.size() < length) {
                if (!read_some(fd, buffer)) return finish(fd);
            }
            req.body = buffer.substr(0, length);
            buffer.erase(0, length);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(req);
            }

            RawReply reply = handler_(req);
            if (reply.delay.count() > 0 && !still_listening(fd, reply.delay)) {
                ++closed_before_reply_;
                return finish(fd);
            }
            write_all(fd, reply.bytes);
            if (reply.after == RawReply::Close) {
                open = false;
            } else if (reply.after == RawReply::Stall) {
                // Say nothing more until the client gives up.
                std::string ignored;
                while (read_some(fd, ignored)) {
                }
                open = false;
            }
        }
        finish(fd);
    }

    // Waits `delay`; false as soon as the client closes the connection.
    bool still_listening(int fd, std::chrono::milliseconds delay) {
        const auto until = std::chrono::steady_clock::now() + delay;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char c;
                if (::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
                // Anything else the client sends waits for its turn.
                if (p.revents & (POLLHUP | POLLERR)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }

    bool read_some(int fd, std::string& buffer) {
        if (!wait_readable(fd)) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    static void write_all(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    static void finish(int fd) { ::close(fd); }

    Handler handler_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // touched only by the acceptor until it is joined
    mutable std::mutex mutex_;
    std::vector<RawRequest> requests_;
    std::atomic<int> closed_before_reply_{0};
};

}  // namespace tarvel::test
