// Reading a dictionary page against the bare HTML5 parse it starts from.
// The articles and tables together should cost at most 1.5 times the parse.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <string>

#include "common/files.h"
#include "parse/page.h"

namespace {

using tarvel::testing::fixture_page;

// Building and freeing the tree are both timed, since each pass must release its own tree before
// the next.
void gumbo_alone(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        benchmark::DoNotOptimize(out->root);
        // The tree has to be released with the options it was parsed with, because they carry the
        // matching deallocator.
        gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
    // Total bytes over all passes, from which the library reports a rate; pages of different sizes
    // can then be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// The same parse as the page reader configures it: no error list kept.
void gumbo_no_errors(benchmark::State& state, const std::string& html) {
    // The defaults are a shared constant, so the limit is changed on a copy; with max_errors at 0
    // Gumbo records no parse errors.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    for (auto _ : state) {
        GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
        benchmark::DoNotOptimize(out->root);
        gumbo_destroy_output(&options, out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// Articles and tables from one tree, as a search does it.
void read_page_once(benchmark::State& state, const std::string& html, const std::string& word) {
    // The result lives for one pass, so freeing its articles and tables is part of the time.
    for (auto _ : state) {
        tarvel::PageResult r = tarvel::read_page(html, word);
        benchmark::DoNotOptimize(r.articles.data());
        benchmark::DoNotOptimize(r.paradigms.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// The two entry points one after the other, each with a tree of its own.
void page_and_paradigms(benchmark::State& state, const std::string& html, const std::string& word) {
    // Set against read_page_once on the same page, the extra time shows what a second parse of the
    // same HTML costs.
    for (auto _ : state) {
        auto articles = tarvel::parse_page(html, word);
        auto tables = tarvel::parse_paradigms(std::string_view(html));
        benchmark::DoNotOptimize(articles.data());
        benchmark::DoNotOptimize(tables.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// This and paradigms_only time the two halves of page_and_paradigms separately; they report time
// only, with no byte rate.
void page_only(benchmark::State& state, const std::string& html, const std::string& word) {
    for (auto _ : state) {
        auto articles = tarvel::parse_page(html, word);
        benchmark::DoNotOptimize(articles.data());
    }
}

void paradigms_only(benchmark::State& state, const std::string& html) {
    for (auto _ : state) {
        auto tables = tarvel::parse_paradigms(std::string_view(html));
        benchmark::DoNotOptimize(tables.data());
    }
}

}  // namespace

// Benchmarks are registered at run time because their input is read from files first. Six pages
// with six benchmarks each give 36, all registered before the run starts.
int main(int argc, char** argv) {
    const struct {
        const char* file;
        const char* word;
    } pages[] = {{"gidnyi.html", "гідний"},       {"lisa.html", "ліса"},
                 {"dolonia.html", "долоня"},      {"prolitaty.html", "пролітати"},
                 {"yaskravyi.html", "яскравий"}, {"not_found.html", "абракадабраxyz"}};
    for (const auto& p : pages) {
        const std::string html = fixture_page(p.file);
        // An empty page stops the program with status 2 before anything is timed, as figures for
        // an empty string would mean nothing.
        if (html.empty()) {
            std::fprintf(stderr, "cannot read %s\n", p.file);
            return 2;
        }
        const std::string word = p.word;
        // The file name ends each benchmark's name, as in "read_page/lisa.html", so a name filter
        // can pick out one page or one function.
        const std::string tag = std::string("/") + p.file;
        // The lambdas capture html and word by value: both are locals of this loop pass and are
        // gone when RunSpecifiedBenchmarks calls the lambdas.
        benchmark::RegisterBenchmark(("gumbo_parse" + tag).c_str(),
                                     [html](benchmark::State& s) { gumbo_alone(s, html); });
        benchmark::RegisterBenchmark(("gumbo_parse_no_errors" + tag).c_str(),
                                     [html](benchmark::State& s) { gumbo_no_errors(s, html); });
        benchmark::RegisterBenchmark(("read_page" + tag).c_str(),
                                     [html, word](benchmark::State& s) { read_page_once(s, html, word); });
        benchmark::RegisterBenchmark(("parse_page+parse_paradigms" + tag).c_str(),
                                     [html, word](benchmark::State& s) { page_and_paradigms(s, html, word); });
        benchmark::RegisterBenchmark(("parse_page" + tag).c_str(),
                                     [html, word](benchmark::State& s) { page_only(s, html, word); });
        benchmark::RegisterBenchmark(("parse_paradigms" + tag).c_str(),
                                     [html](benchmark::State& s) { paradigms_only(s, html); });
    }
    // Initialize takes the flags it knows out of argv, so whatever is left afterwards is
    // unrecognized and ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
