#pragma once
// The window tests are one program: each test class registers itself under
// a name, and `test_ui NAME [QtTest options]` runs that class's tests.
#include <QObject>
#include <functional>
#include <map>
#include <string>

namespace tarvel::testing {

using SuiteRun = std::function<int(int argc, char** argv)>;

inline std::map<std::string, SuiteRun>& suites() {
    static std::map<std::string, SuiteRun> all;
    return all;
}

struct SuiteRegistration {
    SuiteRegistration(const char* name, SuiteRun run) { suites().emplace(name, std::move(run)); }
};

}  // namespace tarvel::testing

// In place of QTEST_MAIN: runs `TestObject` when the program is asked for `name`.
#define TARVEL_UI_TEST(TestObject, name)                                                   \
    static const ::tarvel::testing::SuiteRegistration tarvel_suite_##TestObject{           \
        name, [](int argc, char** argv) {                                                  \
            TestObject tc;                                                                 \
            return QTest::qExec(&tc, argc, argv);                                          \
        }};
