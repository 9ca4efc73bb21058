// SPDX-License-Identifier: MIT
// The three shipped extraction patterns over a product page of about 500 KB,
// the main pattern over a single-line page on which it never matches, a
// runaway pattern with many expensive start positions, and how soon an
// execute ends after its interrupt starts answering true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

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

void run(benchmark::State& state, const Text& pattern, const Text& page) {
  Pos matches = 0;
  for (auto _ : state) {
    RegexObject re;
    re.execute(pattern, page);
    matches = re.match_count();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text_length(page));
}

void BM_main_pattern(benchmark::State& state) { run(state, kMainPattern, product_page()); }
void BM_attribute_pattern(benchmark::State& state) { run(state, kAttributePattern, product_page()); }
void BM_description_pattern(benchmark::State& state) { run(state, kDescriptionPattern, product_page()); }
void BM_main_pattern_single_line_no_match(benchmark::State& state) { run(state, kMainPattern, single_line_page()); }

// 150 KB of "aaaaaaaaaaaaaaaaaaaab": no single start is over PCRE2's
// per-start limit, all of them together take minutes without a budget.
const Text& runaway_page() {
  static const Text page = [] {
    Text out;
    while (out.size() < 150 * 1024) out += std::string(20, 'a') + "b";
    return out;
  }();
  return page;
}

void BM_runaway_many_starts(benchmark::State& state) { run(state, "(a+)+$", runaway_page()); }

// Milliseconds from the interrupt's first true answer being possible to
// the execute's return.
void BM_stop_latency(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    RegexObject re;
    re.set_interrupt([&stop] { return stop.load(); });
    std::chrono::steady_clock::time_point stopped_at;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      stopped_at = std::chrono::steady_clock::now();
      stop = true;
    });
    re.execute("(a+)+$", runaway_page());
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
BENCHMARK(BM_runaway_many_starts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_stop_latency)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace skupix

BENCHMARK_MAIN();
