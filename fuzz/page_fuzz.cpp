// SPDX-License-Identifier: MIT
// Page analysis with the default patterns on a fuzzed page body, as a run
// gets it from a fake shop host: it never fails, and every name it gives
// becomes one path component.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "check.h"
#include "fs/name_fit.h"
#include "http/http_request.h"
#include "pipeline/detail/file_name.h"
#include "pipeline/detail/page_analysis.h"
#include "pipeline/run_context.h"
#include "pipeline/run_host.h"
#include "pipeline/worker_control.h"

namespace skupix {
namespace {

class FuzzHost final : public RunHost {
 public:
  void log(std::string_view) override {}
  void run_finished() override {}
};

// No separator and no control character in a fitted name.
bool one_component(std::string_view fitted) {
  for (std::size_t i = 0; i < fitted.size(); i += char_width(fitted, i)) {
    const unsigned char c = static_cast<unsigned char>(fitted[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    // A lead byte followed by an ASCII byte decodes as "?" and that byte.
    if (c >= 0x80 && i + 1 < fitted.size()) {
      const unsigned char t = static_cast<unsigned char>(fitted[i + 1]);
      if (t == '/' || t < 0x20 || t == 0x7F) return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace skupix

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skupix;
  static FuzzHost host;
  static WorkerControl control;
  static HttpClient http;
  RunOptions options;
  options.colour_variants = true;
  options.site.product_page_host = "item.shop.test";
  options.site.image_host_domain = "img.shop.test";
  options.folders = {"/nonexistent-fuzz-folder", "/nonexistent-fuzz-folder"};
  RunContext ctx(std::move(options), host, control, http);

  const std::string_view body(reinterpret_cast<const char*>(data), size);
  HttpResponse response;
  response.status = 200;
  response.headers = "Content-Type: text/html\r\n\r\n";
  response.body = Bytes(body);
  const Text page = page_text_of(response);
  const SiteProfile& site = ctx.sites().for_address("https://item.shop.test/1.html");
  const std::optional<ProductSheet> sheet = analyse_page(ctx, site, page, site.default_patterns(), {});
  FUZZ_CHECK(sheet.has_value());

  FUZZ_CHECK(one_component(fit_name(sanitise_file_name(sheet->title))));
  for (const auto& image : sheet->attribute_images) FUZZ_CHECK(one_component(fit_name(image.name)));
  for (const auto& v : sheet->variants) FUZZ_CHECK(one_component(fit_name(v.name)));
  // Every image address is one the run can request.
  for (const Text& a : sheet->main_images) FUZZ_CHECK(a.starts_with("http://") && a.size() > 7);
  for (const Text& a : sheet->description_images) FUZZ_CHECK(a.starts_with("http://") && a.size() > 7);
  // Any text as a name, too.
  FUZZ_CHECK(one_component(fit_name(body)));
  return 0;
}
