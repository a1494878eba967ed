// The window tests' one program: `test_ui NAME [QtTest options]`.
#include <QApplication>
#include <QtTest>
#include <cstdio>
#include <vector>

#include "suite.h"

// Finds the suite named by the first argument and runs it with the remaining options, returning
// its result; a missing or unknown name lists the suites and returns 2.
int main(int argc, char** argv) {
    const auto& suites = tarvel::testing::suites();
    const auto suite = argc > 1 ? suites.find(argv[1]) : suites.end();
    if (suite == suites.end()) {
        std::fputs("usage: test_ui NAME [QtTest options]\nnames:", stderr);
        for (const auto& [name, run] : suites) std::fprintf(stderr, " %s", name.c_str());
        std::fputs("\n", stderr);
        return 2;
    }
    // The program's name, then QtTest's own options.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    // The closing null is left out of count: `test_ui navigate -v1` has argc 3 and count 2.
    args.push_back(nullptr);
    int count = argc - 1;
    // QApplication keeps a reference to count, so count and args must outlive it.
    QApplication app(count, args.data());
    app.setAttribute(Qt::AA_Use96Dpi, true);
    return suite->second(count, args.data());
}
