// Reading pages built to be slow: the time should grow in proportion to the
// page's size, up to the 16 MiB a page may have. Two shapes:
// - many `div`s that each hold two paragraphs opening with a bold headword,
//   so that every `div` is an article container of its own;
// - thousands of sibling `script` elements, all removed as furniture.
// Each is read at 1, 2, 4, 8 and 16 MiB; the fitted complexity is printed last.
#include <benchmark/benchmark.h>

#include <string>

#include "parse/page.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, std::size_t size) {
    std::string page = head;
    page.reserve(size + unit.size() + tail.size());
    while (page.size() + tail.size() < size) page += unit;
    page += tail;
    return page;
}

std::string many_head_divs(std::size_t size) {
    return repeated("<html><body>",
                    "<div><p><strong>ЛІС</strong> <i>ч.</i> Ділянка землі.</p>"
                    "<p><strong>ГАЙ</strong> Невеликий ліс.</p></div>\n",
                    "</body></html>", size);
}

std::string sibling_scripts(std::size_t size) {
    return repeated("<html><body><div><p><strong>ЛІС</strong> <i>ч.</i> Ділянка землі.</p>",
                    "<script>var x = 1;</script>\n", "</div></body></html>", size);
}

void read_shape(benchmark::State& state, std::string (*shape)(std::size_t)) {
    const std::string html = shape(static_cast<std::size_t>(state.range(0)) * kMiB);
    for (auto _ : state) {
        tarvel::PageResult r = tarvel::read_page(html, "ліс");
        benchmark::DoNotOptimize(r.articles.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
    state.SetComplexityN(static_cast<int64_t>(html.size()));
}

void many_head_divs_bench(benchmark::State& state) { read_shape(state, many_head_divs); }
void sibling_scripts_bench(benchmark::State& state) { read_shape(state, sibling_scripts); }

BENCHMARK(many_head_divs_bench)
    ->RangeMultiplier(2)
    ->Range(1, 16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Complexity(benchmark::oN);
BENCHMARK(sibling_scripts_bench)
    ->RangeMultiplier(2)
    ->Range(1, 16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
