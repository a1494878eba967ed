#pragma once
// What the command-line tests share: a home folder, the loopback dictionary
// site answering the words it knows with fixture pages, and a loopback free
// translation endpoint.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/run_cli.h"
#include "common/fake_free_endpoint.h"
#include "common/fake_site.h"
#include "common/servers.h"

namespace tarvel::test {

class CliFixture : public ::testing::Test {
protected:
    // Answers a word the site has no fixture page for.
    using OtherWord = testing::FakeSite::Answer;

    // Starts both servers: the site serves `pages` (word → fixture file),
    // `other` any other word (404 without it); the endpoint translates the
    // texts of `known` as given and any other as its own fake.
    void start_servers(std::map<std::string, std::string> pages, OtherWord other = {},
                       std::map<std::string, std::string> known = {}) {
        for (auto& [word, file] : pages) site.page(word, file);
        if (other) site.otherwise(std::move(other));
        // Idle connections close soon, so that stopping a server never waits long.
        free.server.set_keep_alive_timeout(1);
        free.server.Get("/translate_a/single",
                        testing::fake_free_endpoint(free_requests, free_status, std::move(known)));
        site.start();
        free.start();
    }

    // The settings every test starts from: the loopback services, and a
    // Google API that is never there.
    nlohmann::json loopback_settings() {
        return {{"base_url", site.base_url()},
                {"google_free_url", free.url("/translate_a/single")},
                {"google_api_url", "http://127.0.0.1:1/language/translate/v2"}};
    }

    void write_settings(const nlohmann::json& conf) { home.write(".tarvel_ja.json", conf.dump()); }

    // The tool, with its cache folder inside the home folder.
    CliResult cli(const std::vector<std::string>& args) {
        return run_cli(args, home.path.string(), {"XDG_CACHE_HOME=" + home.file("cache")});
    }

    // The words the site was asked for since the last call.
    std::vector<std::string> asked() { return site.asked(); }

    TempDir home;
    testing::FakeSite site;
    Running<> free;
    std::atomic<int> free_requests{0};
    std::atomic<int> free_status{200};
};

}  // namespace tarvel::test
