// SPDX-License-Identifier: MIT
// Text primitives over a product page of about 500 KB.
#include <benchmark/benchmark.h>

#include "pipeline/detail/file_name.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix {
namespace {

// A GBK page of ~500 KB: markup, Chinese text, image tags and CR LF lines.
const Text& page() {
  // Built on the first call and then shared, so each benchmark works on the same bytes.
  static const Text p = [] {
    const Text block =
        gbk("<li><img src='//img11.360buyimg.com/n5/s54x54_jfs/t1/40/a.jpg' data-url='x'></li>\r\n"
            "<div class=\"item\" data-sku=\"4577199\" data-value=\"白色 （经典款）\">商品介绍：高品质、耐用。</div>\r\n"
            "<p>规格参数 · 包装清单 · 售后保障！ version 1.2.3 <b>参数</b></p>\r\n");
    // Whole blocks are appended until 512000 bytes are reached, so the page may run over by less
    // than one block but never ends inside a tag or a two-byte character.
    Text out;
    while (out.size() < 500 * 1024) out += block;
    return out;
  }();
  return p;
}

void set_bytes(benchmark::State& state) {
  // Call this after the timing loop, when the iteration count is final; the cast keeps the product
  // in 64 bits.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text_length(page()));
}

void BM_find_text_missing(benchmark::State& state) {
  // Converted outside the loop so that only the search is timed.
  const Text what = gbk("不存在的文字");
  for (auto _ : state) benchmark::DoNotOptimize(find_text(page(), what));
  set_bytes(state);
}
BENCHMARK(BM_find_text_missing);

void BM_find_text_ignore_case(benchmark::State& state) {
  // No block holds this tag in either case, though "</b>" matches its first three characters.
  for (auto _ : state) benchmark::DoNotOptimize(find_text(page(), "</BODY>", 1, true));
  set_bytes(state);
}
BENCHMARK(BM_find_text_ignore_case);

void BM_replace_text_all(benchmark::State& state) {
  // One match per block: "/n5/s54x54_jfs" becomes "/n5/jfs", 7 bytes shorter.
  for (auto _ : state) benchmark::DoNotOptimize(replace_text(page(), "/s54x54_", "/"));
  set_bytes(state);
}
BENCHMARK(BM_replace_text_all);

void BM_split_text_lines(benchmark::State& state) {
  // Each block holds three CR LF pairs.
  for (auto _ : state) benchmark::DoNotOptimize(split_text(page(), "\r\n"));
  set_bytes(state);
}
BENCHMARK(BM_split_text_lines);

// The file-name sanitiser's nineteen delete passes.
void BM_delete_loop_19(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sanitise_file_name(page()));
  set_bytes(state);
}
BENCHMARK(BM_delete_loop_19);

}  // namespace
}  // namespace skupix

BENCHMARK_MAIN();
