// SPDX-License-Identifier: MIT
// Runs on the worker thread. Every step that changes the disk first passes
// the run's checkpoint, so a paused run waits before it and a stopped run
// changes nothing more.
#include "pipeline/detail/product_storage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fs/atomic_file.h"
#include "fs/directories.h"
#include "fs/files.h"
#include "fs/name_fit.h"
#include "http/http_request.h"
#include "pipeline/detail/file_name.h"
#include "text/gbk.h"

namespace skupix {

namespace {

constexpr int kImageTimeout = 50;
constexpr int kDescriptionTimeout = 60;

// The extension of a video's address ("…/c81a.mp4?x=1": ".mp4"), lower
// case; ".mp4" when its last path segment has none of up to five letters
// and digits.
Text video_extension(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const std::string_view name = address.substr(address.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.size() - dot >= 2 && name.size() - dot <= 6) {
    const std::string_view ext = name.substr(dot + 1);
    const bool plain = std::all_of(ext.begin(), ext.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    if (plain) return concat(".", ascii_lower(ext));
  }
  return ".mp4";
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
void remove_unused(RunContext& ctx, const Text& folder) {
  if (!ctx.checkpoint()) return;
  remove_stale_temporaries(folder);
  if (holds_files(folder)) return;
  Text path = folder;
  remove_directory(path);
}

// Makes a folder; one that was there already loses the stale temporaries a
// killed run left in it. A folder that cannot be made on a full or
// read-only disk stops the run.
void make(RunContext& ctx, const Text& folder) {
  if (!ctx.checkpoint()) return;
  Text path = folder;
  int error = 0;
  switch (make_directory(path, error)) {
    case MadeDirectory::Created:
      break;
    case MadeDirectory::Existed:
      remove_stale_temporaries(folder);
      break;
    case MadeDirectory::Failed:
      if (storage_exhausted(error)) ctx.save_failed();
      break;
  }
}

// The length of a GBK name in this system's file names (UTF-8 bytes).
std::size_t name_bytes(std::string_view name) { return gbk_to_utf8(name).size(); }

}  // namespace

Text untitled_folder_name(const ProductSheet& sheet, std::size_t line) {
  static const Text kUntitled = gbk("无标题商品_");
  static const Text kLine = gbk("第"), kLineEnd = gbk("行");
  if (sheet.page_sku) return fit_name(concat(kUntitled, *sheet.page_sku));
  return concat(kUntitled, kLine, to_text(line), kLineEnd);
}

Text product_folder(RunContext& ctx, const ProductSheet& sheet, std::string_view folder_title,
                    std::string_view untitled) {
  const Text title = folder_title.empty() ? sanitise_file_name(sheet.title) : Text(folder_title);
  const Text base = ctx.save_folder();
  // The log shows the whole title; the folder name is cut to what the file
  // system takes.
  Text folder = fit_path(title);
  // A title that names no folder of its own would put the images straight
  // into the save folder, where every such product overwrites the last.
  if (!untitled.empty() && (folder.empty() || folder[0] == '\\' || folder[0] == '/')) folder = concat(untitled, folder);
  return concat(base, "\\", folder, "\\");
}

Text product_folder_with(const Text& plain, std::string_view suffix) {
  // plain ends in "\\": its name is the text after the separator before.
  std::size_t name_at = 0;
  for (std::size_t i = 0; i + 1 < plain.size(); i += char_width(plain, i)) {
    if (plain[i] == '\\' || plain[i] == '/') name_at = i + 1;
  }
  const Text own = fit_name(suffix);
  const std::size_t room = kNameMax > name_bytes(own) ? kNameMax - name_bytes(own) : 0;
  const std::string_view name = std::string_view(plain).substr(name_at, plain.size() - 1 - name_at);
  return concat(std::string_view(plain).substr(0, name_at), fit_name(name, room), own, "\\");
}

Text variant_folder(const Text& product_folder, std::string_view variant_part) {
  while (!variant_part.empty() && (variant_part.front() == '\\' || variant_part.front() == '/'))
    variant_part.remove_prefix(1);
  return concat(product_folder, fit_path(variant_part), "\\");
}

bool plan_product_images(RunContext& ctx, const ProductSheet& sheet, std::string_view folder_title, const Text& folder,
                         StoragePlan& plan) {
  static const Text kMainDir = gbk("主图\\"), kAttrDir = gbk("属性图\\"), kDescDir = gbk("描述图\\");
  static const Text kMainFile = gbk(")主图.jpg"), kDescFile = gbk(")描述图.jpg");
  using Kind = LogLine::Kind;

  plan = StoragePlan{};
  plan.folder = folder;
  const Text title = folder_title.empty() ? sanitise_file_name(sheet.title) : Text(folder_title);
  plan.steps.push_back({{.what = Kind::Title, .text = title}});

  const TextArray& main = sheet.main_images;
  const auto& attribute = sheet.attribute_images;
  const TextArray& description = sheet.description_images;
  // The sub-folders of the kinds the run takes images of, when there are any.
  const bool attribute_folder = ctx.options().attribute_images && !attribute.empty();
  const bool description_folder = ctx.options().description_images && !description.empty();

  if (!ctx.checkpoint()) return false;
  Text path = folder;
  int error = 0;
  const MadeDirectory made = make_directory(path, error);
  if (made == MadeDirectory::Failed) {
    if (storage_exhausted(error)) {
      ctx.save_failed();
      return false;
    }
    // Once more; without the folder no sub-folder can be made, and the
    // images' files cannot be written.
    if (!ctx.checkpoint()) return false;
    path = folder;
    error = 0;
    if (make_directory(path, error) == MadeDirectory::Failed && storage_exhausted(error)) ctx.save_failed();
  } else {
    plan.fresh = made == MadeDirectory::Created;
    if (!plan.fresh) remove_stale_temporaries(folder);
    make(ctx, folder + kMainDir);
    // In a folder made now there is nothing to remove.
    const auto sub_folder = [&](const Text& sub, bool wanted) {
      if (wanted) {
        make(ctx, sub);
      } else if (!plan.fresh) {
        remove_unused(ctx, sub);
      }
    };
    sub_folder(folder + kAttrDir, attribute_folder);
    sub_folder(folder + kDescDir, description_folder);
  }
  if (ctx.stopped()) return false;

  // The image's log line, and the image.
  const auto add_image = [&plan](ImageJob job) {
    plan.steps.push_back(
        {{.what = Kind::Image, .text = job.address, .kind = job.kind, .number = job.number, .count = job.count},
         static_cast<int>(plan.images.size())});
    plan.images.push_back(std::move(job));
  };
  const auto no_address = [&plan] { plan.steps.push_back({{.what = Kind::NoAddress}}); };

  for (std::size_t i = 1; i <= main.size(); ++i) {
    const Text& address = main[i - 1];
    if (address.empty()) {
      plan.steps.push_back({{.what = Kind::EmptyMainEntry, .number = i, .count = main.size()}});
      continue;
    }
    add_image({ImageKind::Main, i, main.size(), address, concat(folder, kMainDir, "(", to_text(i), kMainFile),
               kImageTimeout});
  }

  if (!ctx.checkpoint()) return false;
  if (ctx.options().attribute_images) {
    for (std::size_t j = 1; j <= attribute.size(); ++j) {
      const ProductSheet::AttributeImage& image = attribute[j - 1];
      if (image.address.empty()) {
        no_address();
        continue;
      }
      const Text name = sanitise_file_name(image.name);
      const Text file = concat(fit_name(concat("(", to_text(j), ")", name), kNameMax - 4), ".jpg");
      add_image(
          {ImageKind::Attribute, j, attribute.size(), image.address, concat(folder, kAttrDir, file), kImageTimeout});
    }
  } else {
    plan.steps.push_back({{.what = Kind::KindOff, .kind = ImageKind::Attribute}});
  }

  if (!ctx.checkpoint()) return false;
  if (ctx.options().description_images) {
    for (std::size_t k = 1; k <= description.size(); ++k) {
      const Text& entry = description[k - 1];
      if (entry.empty()) {
        no_address();
        continue;
      }
      add_image({ImageKind::Description, k, description.size(), entry,
                 concat(folder, kDescDir, "(", to_text(k), kDescFile), kDescriptionTimeout});
    }
  } else {
    plan.steps.push_back({{.what = Kind::KindOff, .kind = ImageKind::Description}});
  }

  // The main video, last: the longest transfer goes after the images. Its
  // folder is made only for a video.
  if (!ctx.checkpoint()) return false;
  const TextArray& videos = sheet.videos;
  if (ctx.options().main_video && !videos.empty()) {
    static const Text kVideoDir = gbk("视频\\"), kVideoFile = gbk(")视频");
    make(ctx, folder + kVideoDir);
    for (std::size_t v = 1; v <= videos.size(); ++v) {
      const Text& address = videos[v - 1];
      add_image({ImageKind::Video, v, videos.size(), address,
                 concat(folder, kVideoDir, "(", to_text(v), kVideoFile, video_extension(address)), kImageTimeout});
    }
  }
  return !ctx.stopped();
}

}  // namespace skupix
