// SPDX-License-Identifier: MIT
// Every text the pipeline writes to the run log.
#include "pipeline/detail/run_log.h"

#include "text/gbk.h"

namespace skupix {

namespace {

// Turns the facts in a LogLine into the GBK text of the run log. log_text picks the wording by the
// line's what and joins fixed phrases with the fields that case uses, leaving the other fields
// unread. The phrases sit in one shared table, and most open with their own line breaks, so a line
// starts afresh whatever was written before it.
struct Words {
  Text product = gbk("\r\n获取商品：");
  Text patience = gbk("\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n");
  Text line_number = gbk("\r\n\r\n第");
  Text empty_line = gbk("行为空或者网址不对\r\n");
  Text title = gbk("\r\n获取标题：");
  Text main_image = gbk("\r\n\r\n主图下载（");
  Text attribute_image = gbk("\r\n\r\n属性图下载（");
  Text description_image = gbk("\r\n\r\n描述图下载（");
  Text video = gbk("\r\n\r\n主图视频下载（");
  Text empty_main_entry = gbk("\r\n\r\n空行--可以无视----（");
  Text no_address = gbk("\r\n\r\n过滤空行");
  Text attribute_off = gbk("\r\n\r\n设置里，属性图下载功能未启用");
  Text description_off = gbk("\r\n\r\n设置里，描述图下载功能未启用");
  Text retyped = gbk("\r\n文件内容为");
  Text retyped_as = gbk("图片，已改存为：");
  Text page_skipped = gbk("\r\n商品页需要登录或验证，已跳过：");
  Text rate_limited = gbk("\r\n商品页被限流，已跳过：");
  Text blocked = gbk("\r\n商品页被拦截，已跳过：");
  Text needs_browser = gbk("\r\n商品页要在浏览器里才能显示，已跳过：");
  Text browser_hint = gbk("请在设置里把页面获取方式改为浏览器（命令行：--browser）\r\n");
  Text page_failed = gbk("\r\n获取商品页失败：");
  Text save_failed = gbk("\r\n保存失败，磁盘已满或只读：");
  Text finished = gbk("\r\n商品下载完毕\r\n");
};

const Words& words() {
  // Built on the first call and kept, so the GBK conversions run once and the references handed
  // out stay valid for later calls.
  static const Words w;
  return w;
}

const Text& image_heading(ImageKind kind) {
  const Words& w = words();
  switch (kind) {
    // Leaves the switch for the return below it, which also gives a value outside the enumerators
    // a heading.
    case ImageKind::Main:
      break;
    case ImageKind::Attribute:
      return w.attribute_image;
    case ImageKind::Description:
      return w.description_image;
    case ImageKind::Video:
      return w.video;
  }
  return w.main_image;
}

}  // namespace

Text log_text(const LogLine& l) {
  using Kind = LogLine::Kind;
  const Words& w = words();
  switch (l.what) {
    case Kind::Product:
      return concat(w.product, l.text, w.patience);
    case Kind::EmptyLine:
      return concat(w.line_number, to_text(l.line), w.empty_line);
    case Kind::Title:
      return concat(w.title, l.text);
    case Kind::Image:
      // Main image 2 of 5 reads "主图下载（2/5)" with the address right behind it.
      return concat(image_heading(l.kind), to_text(l.number), "/", to_text(l.count), ")", l.text);
    case Kind::EmptyMainEntry:
      return concat(w.empty_main_entry, to_text(l.number), "/", to_text(l.count), ")");
    case Kind::NoAddress:
      return w.no_address;
    case Kind::KindOff:
      // Every kind but Attribute gets the description wording, so the caller has to set kind: its
      // default is Main.
      return l.kind == ImageKind::Attribute ? w.attribute_off : w.description_off;
    case Kind::ImageRetyped:
      return concat(w.retyped, l.text, w.retyped_as, l.name);
    case Kind::PageSkipped:
      switch (l.page) {
        case PageKind::RateLimited:
          return concat(w.rate_limited, l.text, "\r\n");
        case PageKind::Blocked:
          return concat(w.blocked, l.text, "\r\n");
        case PageKind::ScriptShell:
          // Adds a second line that tells the user which setting to change.
          return concat(w.needs_browser, l.text, "\r\n", w.browser_hint);
        // These kinds share the general sign-in or verification wording after the inner switch.
        case PageKind::Product:
        case PageKind::SignInWall:
        case PageKind::Challenge:
          break;
      }
      return concat(w.page_skipped, l.text, "\r\n");
    case Kind::PageFailed:
      return concat(w.page_failed, l.text, "\r\n");
    case Kind::SaveFailed:
      return concat(w.save_failed, l.text, "\r\n");
    case Kind::RunFinished:
      break;
  }
  return w.finished;
}

}  // namespace skupix
