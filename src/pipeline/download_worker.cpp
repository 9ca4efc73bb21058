// SPDX-License-Identifier: MIT
// The worker thread's run over the address box. Pause and stop reach it
// through the thread's checkpoint: every control-state call and every
// transfer passes it, and after a stop the run returns at the next step
// without writing anything more.
#include "pipeline/download_worker.h"

#include "app/control_state.h"
#include "http/checkpoint.h"
#include "pipeline/image_storage.h"
#include "pipeline/page_analysis.h"
#include "pipeline/site_settings.h"
#include "pipeline/worker_control.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// Removes the checkpoint installed for the run, on every way out.
class CheckpointScope {
 public:
  explicit CheckpointScope(const std::shared_ptr<WorkerControl>& control) : installed_(control != nullptr) {
    if (installed_) set_thread_checkpoint([control] { return control->checkpoint(); });
  }
  ~CheckpointScope() {
    if (installed_) set_thread_checkpoint({});
  }
  CheckpointScope(const CheckpointScope&) = delete;
  CheckpointScope& operator=(const CheckpointScope&) = delete;

 private:
  bool installed_;
};

// The other colour variants that a product's sheet lists, each fetched and
// saved in a folder inside the product's folder. False when stopped.
bool download_variants(const Text& sheet, const Text& title, const Text& patterns) {
  static const Text kSameKind = gbk("_的主图及描述图");
  static const Text kOtherKind = gbk("\\其他属性图：");

  const Text main_sku = text_between(sheet, "<mainskuid>", "</mainskuid>");
  const bool has_main_sku = !main_sku.empty() && main_sku != "-1";
  const TextArray entries = split_text(text_between(sheet, "<otherskuid>", "</otherskuid>"), "\r\n");
  const Text host = site_settings().product_page_host;
  for (const Text& entry : entries) {
    if (entry.empty() || find_text(entry, "----", 1, false) == kNotFound) continue;
    const TextArray parts = split_text(entry, "----");
    if (parts.size() != 2) continue;
    const Text& sku = parts[0];
    const Text& name = parts[1];
    const Text address = concat("https://", host, "/", sku, ".html");
    if (has_main_sku) {
      const Text variant = analyse_product_page(address, patterns, {}, true, false, false);
      if (checkpoint_stopped()) return false;
      download_product_images(variant, concat(title, "\\", name, kSameKind));
    } else {
      const Text variant = analyse_product_page(address, patterns, {}, true, false, true);
      if (checkpoint_stopped()) return false;
      download_product_images(variant, concat(title, kOtherKind, name, kSameKind));
    }
    if (checkpoint_stopped()) return false;
  }
  return true;
}

void run() {
  static const Text kProductLine = gbk("\r\n获取商品：");
  static const Text kPatience = gbk("\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n");
  static const Text kLineNumber = gbk("\r\n第");
  static const Text kEmptyLine = gbk("行为空或者网址不对\r\n");
  static const Text kTitleTag = gbk("<标题>"), kTitleEnd = gbk("</标题>");
  static const Text kDone = gbk("商品下载完毕");

  const Text patterns = get_text(controls::编辑框_正则文本);
  const Text box = trim_spaces(get_text(controls::编辑框_目标网址));
  if (checkpoint_stopped()) return;
  const TextArray lines = box.empty() ? TextArray{} : split_text(box, "\r\n");

  for (std::size_t i = 1; i <= lines.size(); ++i) {
    const Text& line = lines[i - 1];
    if (line.empty()) {
      log_append(concat("\r\n", line, kLineNumber, to_text(i), kEmptyLine));
    } else {
      log_append(concat(kProductLine, line, kPatience));
      const Text sheet = analyse_product_page(line, patterns, {}, true, true, true);
      if (checkpoint_stopped()) return;
      const Text title = text_between(sheet, kTitleTag, kTitleEnd);
      download_product_images(sheet);
      if (checkpoint_stopped()) return;
      // Read after each product, so a change during the run counts from the
      // next product on.
      if (get_checked(controls::选择框_下载其他颜色的主图) && !download_variants(sheet, title, patterns)) return;
    }
    if (checkpoint_stopped()) return;
  }

  log_append(concat("\r\n", kDone, "\r\n"));
  process_pending_events();
  if (checkpoint_stopped()) return;
  set_visible(controls::按钮_开始下载, true);
  set_visible(controls::按钮_暂停线程, false);
  set_visible(controls::按钮_继续下载, false);
  set_visible(controls::按钮_结束下载, false);
}

}  // namespace

void download_worker(std::shared_ptr<WorkerControl> control) {
  const CheckpointScope scope(control);
  run();
}

}  // namespace skupix
