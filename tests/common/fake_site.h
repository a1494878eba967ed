#pragma once
// The dictionary site as the tests play it on loopback: each word asked
// answered with a saved page, a page of the test's own, or a reply the test
// writes; every request noted with its word and time.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/servers.h"

namespace tarvel::testing {

class FakeSite {
public:
    // A reply the test writes for a word.
    using Answer = std::function<void(const std::string& word, httplib::Response& res)>;
    // Runs on the server's thread before a request is answered (to hold it back, say).
    using BeforeAnswer = std::function<void(const std::string& word)>;

    struct Request {
        std::string word;
        std::chrono::steady_clock::time_point at;
    };

    // `pages`: word → a saved page of tests/data/pages.
    explicit FakeSite(std::map<std::string, std::string> pages = {}) {
        // Idle connections close soon, so that stopping the site never waits long.
        running_.server.set_keep_alive_timeout(1);
        for (auto& [word, file] : pages) page(word, file);
    }
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    // What the site answers: set before it starts, since its threads read it.
    FakeSite& page(const std::string& word, const std::string& fixture) {
        return answer(word, [fixture](const std::string&, httplib::Response& res) {
            res.set_content(fixture_page(fixture), "text/html; charset=utf-8");
        });
    }
    FakeSite& html(const std::string& word, std::string html) {
        return answer(word, [html = std::move(html)](const std::string&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    FakeSite& answer(const std::string& word, Answer answer) {
        answers_.insert_or_assign(word, std::move(answer));
        return *this;
    }
    // Any other word; by default a 404 with a page that says nothing is there.
    FakeSite& otherwise(Answer answer) {
        otherwise_ = std::move(answer);
        return *this;
    }
    FakeSite& before_answer(BeforeAnswer hook) {
        before_ = std::move(hook);
        return *this;
    }

    void start() {
        bind();
        listen();
    }
    // The two halves of start: the port taken without a thread yet (so that
    // a test may fork a child first), then served.
    void bind() {
        running_.server.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req.get_param_value("swrd"), res);
        });
        running_.bind();
    }
    void listen() { running_.listen(); }
    void stop() { running_.stop(); }

    // The settings member `base_url` that points at this site.
    std::string base_url() const { return running_.url("/index.php?swrd="); }
    std::string url(const std::string& path = "") const { return running_.url(path); }

    // The words asked since the last call, in order.
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> words;
        for (std::size_t i = asked_from_; i < requests_.size(); ++i) words.push_back(requests_[i].word);
        asked_from_ = requests_.size();
        return words;
    }
    // Every request since the start.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Requests past `before_answer`.
    int request_count() const { return count_; }
    // The most requests the site was answering at one time.
    int most_at_once() const { return most_at_once_; }

private:
    void serve(const std::string& word, httplib::Response& res) {
        const int now = ++at_once_;
        int most = most_at_once_.load();
        while (now > most && !most_at_once_.compare_exchange_weak(most, now)) {
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({word, std::chrono::steady_clock::now()});
        }
        if (before_) before_(word);
        ++count_;
        if (auto it = answers_.find(word); it != answers_.end()) {
            it->second(word, res);
        } else if (otherwise_) {
            otherwise_(word, res);
        } else {
            res.status = 404;
            res.set_content("<html><body>немає</body></html>", "text/html; charset=utf-8");
        }
        --at_once_;
    }

    std::map<std::string, Answer> answers_;
    Answer otherwise_;
    BeforeAnswer before_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::size_t asked_from_ = 0;
    std::atomic<int> count_{0};
    std::atomic<int> at_once_{0};
    std::atomic<int> most_at_once_{0};
    // Last: stopped before anything its threads use goes.
    test::Running<> running_;
};

}  // namespace tarvel::testing
