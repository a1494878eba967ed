#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

struct TempFile {
    fs::path path = fs::temp_directory_path() / ("tarvel_settings_" + std::to_string(::getpid()) + ".json");
    ~TempFile() { fs::remove(path); }
    void write(const std::string& s) const { std::ofstream(path, std::ios::binary) << s; }
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

}  // namespace

TEST(Settings, BadFilesReadAsEmptyRecord) {
    TempFile f;
    for (const char* text : {"", "[1, 2]", "{\"a\": ", "null", "\"x\"", "\xff\xfe"}) {
        f.write(text);
        EXPECT_EQ(load_conf(f.path.string()), Conf::object()) << text;
    }
    fs::remove(f.path);
    EXPECT_EQ(load_conf(f.path.string()), Conf::object());
    fs::create_directory(f.path);
    EXPECT_EQ(load_conf(f.path.string()), Conf::object());
    fs::remove(f.path);
}

TEST(Settings, OneLineFormKeepsOrderAndUnknownMembers) {
    TempFile f;
    f.write("{\"zeta\":\"ліс\",\"font_size\":18}");
    Conf conf = load_conf(f.path.string());
    conf["engine"] = "auto";
    conf["font_size"] = 20;
    conf["note"] = "a\"b\\c\n\u0001";
    ASSERT_TRUE(save_conf(conf, f.path.string()));
    EXPECT_EQ(f.read(),
              "{\"zeta\": \"ліс\", \"font_size\": 20, \"engine\": \"auto\", "
              "\"note\": \"a\\\"b\\\\c\\n\\u0001\"}");
    EXPECT_EQ(dump_one_line(Conf::parse("[1, {\"a\": [true, null]}]")), "[1, {\"a\": [true, null]}]");
}

TEST(Settings, FailedWriteIsSwallowed) {
    EXPECT_FALSE(save_conf(Conf::object(), "/nonexistent-dir/x/.tarvel_ja.json"));
}

TEST(Settings, TextMembers) {
    Conf conf = Conf::parse(R"({"base_url": "http://127.0.0.1:1/?q=", "n": 3})");
    EXPECT_EQ(conf_text(conf, "base_url", "d"), "http://127.0.0.1:1/?q=");
    EXPECT_EQ(conf_text(conf, "n", "d"), "d");
    EXPECT_EQ(conf_text(conf, "missing", "d"), "d");
}
