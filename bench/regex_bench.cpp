// SPDX-License-Identifier: MIT
// The shipped extraction patterns over product pages: a synthetic page of
// about 500 KB in lines, the same page minified into one line, pages with
// one long line of near misses, and the saved real pages when they are
// there. Each pattern alone through RegexObject (compile from the cache,
// decode, search: one call per pattern), and the three together the way
// page analysis runs them (the page decoded once, compiled patterns).
// Then a runaway pattern with many expensive start positions, and how soon
// a search ends after its interrupt starts answering true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "regex/regex.h"
#include "regex/regex_object.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {
namespace {

constexpr std::size_t kPageBytes = 500 * 1024;

const Text kMainPattern = "src='(.*?)' data-url=";
const Text kAttributePattern =
    R"re(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?<a href="#none" clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)re";
const Text kDescriptionPattern = R"re(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))re";

// A GBK product page: thumbnails, colour swatches in the layout the
// attribute pattern expects, description images and Chinese text, in LF lines.
const Text& product_page() {
  static const Text page = [] {
    const Text block = gbk(
        "<li class='img-hover'><img alt='商品' src='//img11.360buyimg.com/n5/s54x54_jfs/t1/40/a.jpg' "
        "data-url='jfs/t1/40/a.jpg' data-img='1' width='54' height='54'></li>\n"
        "<div class=\"item  selected\" data-sku=\"4577199\" data-value=\"白色（经典款）\">\n"
        "    <b></b>\n"
        "    <a href=\"#none\" clstag=\"shangpin|keycount|product|yanse-白色\">\n"
        "        <img data-img=\"1\" src=\"//img12.360buyimg.com/n9/s40x40_jfs/t1/b.jpg\" width=\"40\" height=\"40\">\n"
        "<p>商品介绍：高品质、耐用。规格参数 · 包装清单 · 售后保障！<img src=\"//img20.360buyimg.com/desc/c.png\"></p>\n"
        "<script>var pageConfig = { product: { name: '示例商品', skuid: 4577199 } };</script>\n");
    Text out;
    while (out.size() < kPageBytes) out += block;
    return out;
  }();
  return page;
}

// The product page minified: the same markup in one line (so the attribute
// pattern, which wants line breaks, finds nothing).
const Text& minified_page() {
  static const Text page = [] {
    Text out = product_page();
    std::erase(out, '\n');
    return out;
  }();
  return page;
}

// One line of markup with many single-quoted src attributes, none followed
// by " data-url=": every start of the main pattern runs to the end of the line.
const Text& single_line_page() {
  static const Text page = [] {
    const Text block =
        gbk("<div class='p-img'><a href='//item.jd.com/4577199.html' target='_blank'><img width='160' height='160' "
            "src='//img13.360buyimg.com/n7/jfs/t1/d.jpg' alt='推荐商品'></a></div><span class='price'>￥199.00</span>");
    Text out;
    while (out.size() < kPageBytes) out += block;
    return out;
  }();
  return page;
}

// Five thumbnails, then one line of 2,000 image tags without "data-url".
const Text& long_line_page() {
  static const Text page = [] {
    Text out;
    for (int i = 1; i <= 5; ++i) {
      out += "<li><img src='//img.test/n5/s54x54_jfs/t1/" + std::to_string(i) + ".jpg' data-url='x'></li>\n";
    }
    for (int i = 0; i < 2000; ++i) out += "<img src='//cdn.test/pic/0" + std::to_string(10000 + i) + ".png' alt=''>";
    return out;
  }();
  return page;
}

Text read_saved_page(const std::string& name) {
  std::ifstream in(std::filesystem::path(SKUPIX_REALPAGES_DIR) / name, std::ios::binary);
  Text page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Page analysis works on GBK; a page declared UTF-8 is converted first.
  if (name.find("utf8") != std::string::npos) page = utf8_to_gbk(page);
  return page;
}

void count_bytes(benchmark::State& state, const Text& page, std::int64_t per_iteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * per_iteration *
                          static_cast<std::int64_t>(page.size()));
}

// One pattern through RegexObject, as one call.
void execute(benchmark::State& state, const Text& pattern, const Text& page) {
  Pos matches = 0;
  for (auto _ : state) {
    RegexObject re;
    re.execute(pattern, page);
    matches = re.match_count();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  count_bytes(state, page, 1);
}

// The three shipped patterns over one page, decoded once.
void analyse(benchmark::State& state, const Text& page) {
  std::size_t matches[3] = {};
  bool gave_up = false;
  for (auto _ : state) {
    const RegexSubject subject(page);
    const Text* patterns[] = {&kMainPattern, &kAttributePattern, &kDescriptionPattern};
    for (std::size_t k = 0; k < 3; ++k) {
      const RegexResult found = regex_search(cached_regex_pattern(*patterns[k]), subject);
      matches[k] = found.matches.size();
      gave_up = gave_up || !found.ok();
    }
    benchmark::DoNotOptimize(matches);
  }
  state.counters["main"] = static_cast<double>(matches[0]);
  state.counters["attribute"] = static_cast<double>(matches[1]);
  state.counters["description"] = static_cast<double>(matches[2]);
  if (gave_up) state.SkipWithError("a shipped pattern gave up");
  count_bytes(state, page, 1);
}

void BM_main_pattern(benchmark::State& state) { execute(state, kMainPattern, product_page()); }
void BM_attribute_pattern(benchmark::State& state) { execute(state, kAttributePattern, product_page()); }
void BM_description_pattern(benchmark::State& state) { execute(state, kDescriptionPattern, product_page()); }
void BM_main_pattern_single_line_no_match(benchmark::State& state) { execute(state, kMainPattern, single_line_page()); }
void BM_main_pattern_minified(benchmark::State& state) { execute(state, kMainPattern, minified_page()); }
void BM_attribute_pattern_minified(benchmark::State& state) { execute(state, kAttributePattern, minified_page()); }
void BM_description_pattern_minified(benchmark::State& state) { execute(state, kDescriptionPattern, minified_page()); }
void BM_main_pattern_long_line(benchmark::State& state) { execute(state, kMainPattern, long_line_page()); }
void BM_analyse_product_page(benchmark::State& state) { analyse(state, product_page()); }
void BM_analyse_minified_page(benchmark::State& state) { analyse(state, minified_page()); }

// 150 KB of "aaaaaaaaaaaaaaaaaaaab": no single start is over its step
// budget, all of them together take about a minute: the time limit ends it.
const Text& runaway_page() {
  static const Text page = [] {
    Text out;
    while (out.size() < 150 * 1024) out += std::string(20, 'a') + "b";
    return out;
  }();
  return page;
}

void BM_runaway_many_starts(benchmark::State& state) { execute(state, "(a+)+$", runaway_page()); }

// Milliseconds from the interrupt's first true answer being possible to
// the search's return.
void BM_stop_latency(benchmark::State& state) {
  double worst = 0;
  const RegexPattern pattern("(a+)+$");
  const RegexSubject subject(runaway_page());
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    RegexSearchOptions options;
    options.interrupted = [&stop] { return stop.load(); };
    std::chrono::steady_clock::time_point stopped_at;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stopped_at = std::chrono::steady_clock::now();
      stop = true;
    });
    benchmark::DoNotOptimize(regex_search(pattern, subject, options));
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(returned - stopped_at).count());
  }
  state.counters["ms_after_stop"] = worst;
}

BENCHMARK(BM_main_pattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_attribute_pattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_description_pattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_main_pattern_single_line_no_match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_main_pattern_minified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_attribute_pattern_minified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_description_pattern_minified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_main_pattern_long_line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analyse_product_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analyse_minified_page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_runaway_many_starts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_stop_latency)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace skupix

int main(int argc, char** argv) {
  using namespace skupix;
  // The saved real pages, when they are there.
  for (const char* name : {"item-3888216-2018-gbk.html", "item-100007300763-2020-utf8.html"}) {
    if (!std::filesystem::exists(std::filesystem::path(SKUPIX_REALPAGES_DIR) / name)) continue;
    const std::string label = std::string(name).substr(0, std::string(name).find('.'));
    auto page = std::make_shared<Text>(read_saved_page(name));
    const Text* patterns[] = {&kMainPattern, &kAttributePattern, &kDescriptionPattern};
    const char* kinds[] = {"main", "attribute", "description"};
    for (std::size_t k = 0; k < 3; ++k) {
      benchmark::RegisterBenchmark(
          ("BM_" + std::string(kinds[k]) + "_pattern/" + label).c_str(),
          [page, pattern = patterns[k]](benchmark::State& state) { execute(state, *pattern, *page); })
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("BM_analyse/" + label).c_str(), [page](benchmark::State& state) {
      analyse(state, *page);
    })->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
