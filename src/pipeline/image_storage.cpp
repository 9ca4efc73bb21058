// SPDX-License-Identifier: MIT
// Runs on the worker thread. Every step that changes the disk first passes
// the thread's checkpoint, so a paused run waits before it and a stopped run
// changes nothing more.
#include "pipeline/image_storage.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/control_state.h"
#include "http/checkpoint.h"
#include "http/http_request.h"
#include "pipeline/directories.h"
#include "pipeline/file_name.h"
#include "pipeline/files.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// Longest name a Linux file system takes, in bytes of its UTF-8 form.
constexpr std::size_t kNameMax = 255;
constexpr int kImageTimeout = 50;
constexpr int kDescriptionTimeout = 60;

// The longest prefix of a GBK name whose UTF-8 form fits in limit bytes,
// cut between two characters.
Text fit_name(std::string_view name, std::size_t limit) {
  std::vector<std::uint32_t> offsets;
  const std::u16string u = gbk_to_utf16(name, &offsets);
  std::size_t bytes = 0;
  std::size_t i = 0;
  while (i < u.size()) {
    const char16_t c = u[i];
    std::size_t units = 1;
    std::size_t len = 3;
    if (c < 0x80) {
      len = 1;
    } else if (c < 0x800) {
      len = 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      len = 4;
      units = 2;
    }
    if (bytes + len > limit) return Text(name.substr(0, offsets[i]));
    bytes += len;
    i += units;
  }
  return Text(name);
}

// Every component of a relative folder path made to fit. A trail byte 0x5C
// belongs to its character and separates nothing.
Text fit_path(std::string_view path) {
  Text out;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == '\\' || c == '/') {
      out += fit_name(path.substr(start, i - start), kNameMax);
      out += static_cast<char>(c);
      start = ++i;
    } else {
      i += is_lead_byte(c) ? 2 : 1;
    }
  }
  if (start < path.size()) out += fit_name(path.substr(start), kNameMax);
  return out;
}

// True when the folder holds anything but folders, at any depth, or cannot
// be looked through: such a folder is kept.
bool holds_files(std::string_view folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = native_path(folder);
  if (fs::symlink_status(root, ec).type() != fs::file_type::directory) return false;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return true;
  const fs::recursive_directory_iterator end;
  while (it != end) {
    if (it->symlink_status(ec).type() != fs::file_type::directory || ec) return true;
    it.increment(ec);
    if (ec) return true;
  }
  return false;
}

// Removes a sub-folder that is not needed, unless it holds files (images a
// user already has from an earlier run).
void remove_unused(const Text& folder) {
  if (!pass_checkpoint()) return;
  if (holds_files(folder)) return;
  Text path = folder;
  remove_directory(path);
}

void ensure(const Text& folder) {
  if (!pass_checkpoint()) return;
  Text path = folder;
  ensure_directory(path);
}

// Requests one image and writes its body (empty for a failed request) under
// path. False when the run was stopped on the way.
bool fetch_to_file(std::string_view address, int timeout, const Text& path) {
  if (!pass_checkpoint()) return false;
  HttpRequestArgs args;
  args.method = 0;
  args.timeout_seconds = timeout;
  const Bytes body = http_request(address, args);
  process_pending_events();
  if (!pass_checkpoint()) return false;
  write_file(path, body);  // an unwritable file is skipped
  return true;
}

}  // namespace

void download_product_images(std::string_view sheet, std::string_view folder_title) {
  static const Text kTitleTag = gbk("<标题>"), kTitleEnd = gbk("</标题>");
  static const Text kMainTag = gbk("<主图>"), kMainEnd = gbk("</主图>");
  static const Text kAttrTag = gbk("<属性图>"), kAttrEnd = gbk("</属性图>");
  static const Text kDescTag = gbk("<描述图>"), kDescEnd = gbk("</描述图>");
  static const Text kTitleLine = gbk("\r\n获取标题：");
  static const Text kMainDir = gbk("主图\\"), kAttrDir = gbk("属性图\\"), kDescDir = gbk("描述图\\");
  static const Text kMainFile = gbk(")主图.jpg"), kDescFile = gbk(")描述图.jpg");
  static const Text kEmptyMain = gbk("\r\n\r\n空行--可以无视----（");
  static const Text kMainLine = gbk("\r\n\r\n主图下载（");
  static const Text kAttrLine = gbk("\r\n\r\n属性图下载（");
  static const Text kDescLine = gbk("\r\n\r\n描述图下载（");
  static const Text kSkipped = gbk("\r\n\r\n过滤空行");
  static const Text kAttrOff = gbk("\r\n\r\n设置里，属性图下载功能未启用");
  static const Text kDescOff = gbk("\r\n\r\n设置里，描述图下载功能未启用");

  const Text title =
      folder_title.empty() ? sanitise_file_name(text_between(sheet, kTitleTag, kTitleEnd)) : Text(folder_title);
  log_append(concat(kTitleLine, title));

  Text base = get_text(controls::编辑框_保存位置);
  if (checkpoint_stopped()) return;
  if (base.empty()) base = program_directory();
  // The log shows the whole title; the folder name is cut to what the file
  // system takes.
  const Text folder = concat(base, "\\", fit_path(title), "\\");

  if (!pass_checkpoint()) return;
  bool make_subfolders = true;
  if (!is_directory(folder)) {
    Text path = folder;
    if (!ensure_directory(path)) {
      ensure(folder);
      make_subfolders = false;
    }
  }
  if (make_subfolders) {
    ensure(folder + kMainDir);
    ensure(folder + kAttrDir);
    ensure(folder + kDescDir);
  }

  const TextArray main = split_text(text_between(sheet, kMainTag, kMainEnd), "\r\n");
  const TextArray attribute = split_text(text_between(sheet, kAttrTag, kAttrEnd), "\r\n");
  if (attribute.empty()) remove_unused(folder + kAttrDir);
  const TextArray description = split_text(text_between(sheet, kDescTag, kDescEnd), "\r\n");
  if (description.empty()) remove_unused(folder + kDescDir);
  if (checkpoint_stopped()) return;

  const Text main_count = to_text(main.size());
  for (std::size_t i = 1; i <= main.size(); ++i) {
    const Text& entry = main[i - 1];
    const Text number = to_text(i);
    if (entry.empty()) {
      log_append(concat(kEmptyMain, number, "/", main_count, ")"));
      continue;
    }
    const Text address = concat("http://", entry);
    log_append(concat(kMainLine, number, "/", main_count, ")", address));
    if (!fetch_to_file(address, kImageTimeout, concat(folder, kMainDir, "(", number, kMainFile))) return;
  }

  const bool attribute_on = get_checked(controls::选择框_属性图);
  if (checkpoint_stopped()) return;
  if (attribute_on) {
    const Text count = to_text(attribute.size());
    for (std::size_t j = 1; j <= attribute.size(); ++j) {
      const TextArray fields = split_text(attribute[j - 1], "----");
      if (fields.size() != 3) continue;
      const Text& address = fields[1];
      const Text name = sanitise_file_name(fields[2]);
      if (address.empty()) {
        log_append(kSkipped);
        continue;
      }
      const Text number = to_text(j);
      log_append(concat(kAttrLine, number, "/", count, ")", address));
      const Text file = concat(fit_name(concat("(", number, ")", name), kNameMax - 4), ".jpg");
      if (!fetch_to_file(address, kImageTimeout, concat(folder, kAttrDir, file))) return;
    }
  } else {
    remove_unused(folder + kAttrDir);
    log_append(kAttrOff);
  }

  const bool description_on = get_checked(controls::选择框_描述图);
  if (checkpoint_stopped()) return;
  if (description_on) {
    const Text count = to_text(description.size());
    for (std::size_t k = 1; k <= description.size(); ++k) {
      const Text& entry = description[k - 1];
      if (entry.empty()) {
        log_append(kSkipped);
        continue;
      }
      const Text number = to_text(k);
      log_append(concat(kDescLine, number, "/", count, ")", entry));
      if (!fetch_to_file(entry, kDescriptionTimeout, concat(folder, kDescDir, "(", number, kDescFile))) return;
    }
  } else {
    remove_unused(folder + kDescDir);
    log_append(kDescOff);
  }
}

}  // namespace skupix
