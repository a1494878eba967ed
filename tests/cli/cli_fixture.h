#pragma once
// What the command-line tests share: a home folder, a loopback dictionary
// site that notes every word asked and answers the words it knows with
// fixture pages, and a loopback free translation endpoint.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "common/fake_free_endpoint.h"
#include "common/servers.h"

namespace tarvel::test {

class CliFixture : public ::testing::Test {
protected:
    // Answers a word the site has no fixture page for.
    using OtherWord = std::function<void(const std::string& word, httplib::Response& res)>;

    // Starts both servers: the site serves `pages` (word → fixture file),
    // `other` any other word (404 without it); the endpoint translates the
    // texts of `known` as given and any other as its own fake.
    void start_servers(std::map<std::string, std::string> pages, OtherWord other = {},
                       std::map<std::string, std::string> known = {}) {
        // Idle connections close soon, so that stopping a server never waits long.
        site.server.set_keep_alive_timeout(1);
        free.server.set_keep_alive_timeout(1);
        site.server.Get("/index.php", [this, pages = std::move(pages), other = std::move(other)](
                                          const httplib::Request& req, httplib::Response& res) {
            const std::string word = req.get_param_value("swrd");
            {
                std::lock_guard lock(mutex);
                site_words.push_back(word);
            }
            if (auto it = pages.find(word); it != pages.end()) {
                res.set_content(fixture_page(it->second), "text/html; charset=utf-8");
            } else if (other) {
                other(word, res);
            } else {
                res.status = 404;
            }
        });
        free.server.Get("/translate_a/single",
                        testing::fake_free_endpoint(free_requests, free_status, std::move(known)));
        site.start();
        free.start();
    }

    // The settings every test starts from: the loopback services, and a
    // Google API that is never there.
    nlohmann::json loopback_settings() {
        return {{"base_url", site.url("/index.php?swrd=")},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"}};
    }

    void write_settings(const nlohmann::json& conf) { home.write(".tarvel_ja.json", conf.dump()); }

    // The tool, with its cache folder inside the home folder.
    CliResult cli(const std::vector<std::string>& args) {
        return run_cli(args, home.path.string(), {"XDG_CACHE_HOME=" + home.file("cache")});
    }

    // The words the site was asked for since the last call.
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex);
        std::vector<std::string> words = site_words;
        site_words.clear();
        return words;
    }

    TempDir home;
    Running<> site;
    Running<> free;
    std::mutex mutex;
    std::vector<std::string> site_words;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
};

}  // namespace tarvel::test
