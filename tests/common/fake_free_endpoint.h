#pragma once
// Google's free translation endpoint as the tests play it on loopback.
#include <httplib.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace tarvel::testing {

// Answers every line asked with one line, as the real endpoint does: the
// line's entry in `known`, or "訳:" and the line itself. Counts requests in
// `requests`; while `status` is not 200 it answers with that status instead.
inline httplib::Server::Handler fake_free_endpoint(std::atomic<int>& requests, const std::atomic<int>& status,
                                                   std::map<std::string, std::string> known = {}) {
    return [&requests, &status, known = std::move(known)](const httplib::Request& req, httplib::Response& res) {
        ++requests;
        if (status != 200) {
            res.status = status;
            res.set_content("busy", "text/plain");
            return;
        }
        std::string q = req.get_param_value("q");
        std::string answer;
        std::size_t start = 0;
        while (true) {
            std::size_t nl = q.find('\n', start);
            std::string line = q.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            auto it = known.find(line);
            answer += it != known.end() ? it->second : "訳:" + line;
            if (nl == std::string::npos) break;
            answer += '\n';
            start = nl + 1;
        }
        nlohmann::json body = nlohmann::json::array(
            {nlohmann::json::array({nlohmann::json::array({answer, q, nullptr, nullptr})}), nullptr, "uk"});
        res.set_content(body.dump(), "application/json; charset=utf-8");
    };
}

}  // namespace tarvel::testing
