// SPDX-License-Identifier: MIT
// Every key of the settings file "配置.ini" in one table: its section, key,
// type, default and range, the window control that shows it and the
// command-line option that overrides it, and where a run takes it. The
// settings reader and writer, both windows' option wiring, the command
// line's parser and its defaults are all made from this table, so a key is
// spelled here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "pipeline/retry_policy.h"
#include "pipeline/run_options.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

enum class Setting {
  SaveFolder,
  MainImages,
  AttributeImages,
  DescriptionImages,
  FolderNameWithId,
  Jobs,
  Retries,
  SkipExisting,
  ProductMetadata,
  DetailDescription,
  PageHost,
  ImageDomain,
  CaFile,
  CookieFile,
  UserAgent,
  PageSource,
  BrowserPath,
  PageJobs,
  PageInterval,
  SignInPage,
  ForumAddress,
  MainVideo,
  HttpsImages,
};
inline constexpr std::size_t kSettingCount = static_cast<std::size_t>(Setting::HttpsImages) + 1;

enum class SettingType {
  // 真 or 假. On by default: every value but 假 is on; off by default: only
  // 真 is on.
  Flag,
  // A decimal number within the row's range; any other text is the default.
  Number,
  // A text taken as it is; empty for the default.
  Plain,
  // A file or folder (GBK path); empty for the default. On the command line
  // it is given in the system's own encoding.
  Path,
  // One of two texts, choice_off and choice_on; any other text is the
  // default. A run takes it as a flag, on for choice_on; the window shows
  // it as two radio buttons; on the command line it is a flag option.
  Choice,
};

struct SettingRow {
  Setting id = Setting::SaveFolder;
  std::string_view section = {};  // UTF-8, as are the key and the names below
  std::string_view key = {};
  SettingType type = SettingType::Plain;
  int default_number = 0;  // Number: the default; Flag: 1 on, 0 off
  // Flag: the default while product pages come from the browser.
  int browser_default = -1;  // 1 on, 0 off; -1: default_number
  int minimum = 0;           // Number: the range
  int maximum = 0;
  // The control that shows the value in the window; empty for none.
  std::string_view control = {};
  // True when the window stores the value as soon as the user changes the
  // control; false when it is stored at other moments (the save folder: when
  // chosen and when a run starts).
  bool stored_on_change = false;
  // The command-line option ("--jobs"), its short form ("-j") and, for a
  // flag, whether "--no-…" turns it off; empty for none.
  std::string_view cli_option = {};
  std::string_view cli_short = {};
  bool cli_negatable = false;
  // Where a run takes the value; null for a value no run reads.
  bool RunOptions::*run_flag = nullptr;
  int RunOptions::*run_number = nullptr;
  Text RunOptions::*run_text = nullptr;
  bool SiteSettings::*site_flag = nullptr;
  Text SiteSettings::*site_text = nullptr;
  // Choice: the two texts (UTF-8), and the radio button of choice_off
  // (control is that of choice_on).
  std::string_view choice_off = {};
  std::string_view choice_on = {};
  std::string_view off_control = {};
};

inline constexpr SettingRow kSettingRows[] = {
    {.id = Setting::SaveFolder,
     .section = "全局设置",
     .key = "保存位置",
     .type = SettingType::Path,
     .control = "编辑框_保存位置",
     .cli_option = "--save-dir",
     .cli_short = "-o",
     .run_text = &RunOptions::save_folder},
    {.id = Setting::MainImages,
     .section = "下载模式",
     .key = "主图",
     .type = SettingType::Flag,
     .default_number = 1,
     .control = "选择框_主图",
     .stored_on_change = true},
    {.id = Setting::AttributeImages,
     .section = "下载模式",
     .key = "属性图",
     .type = SettingType::Flag,
     .default_number = 1,
     .control = "选择框_属性图",
     .stored_on_change = true,
     .cli_option = "--attribute",
     .cli_negatable = true,
     .run_flag = &RunOptions::attribute_images},
    {.id = Setting::DescriptionImages,
     .section = "下载模式",
     .key = "描述图",
     .type = SettingType::Flag,
     .default_number = 1,
     .control = "选择框_描述图",
     .stored_on_change = true,
     .cli_option = "--description",
     .cli_negatable = true,
     .run_flag = &RunOptions::description_images},
    {.id = Setting::FolderNameWithId,
     .section = "下载模式",
     .key = "文件夹名包含ID",
     .type = SettingType::Flag,
     .default_number = 1,
     .control = "选择框_文件夹名包含ID",
     .stored_on_change = true},
    {.id = Setting::Jobs,
     .section = "全局设置",
     .key = "同时下载",
     .type = SettingType::Number,
     .default_number = 4,
     .minimum = 1,
     .maximum = kMaxJobs,
     .control = "调节框_同时下载",
     .stored_on_change = true,
     .cli_option = "--jobs",
     .cli_short = "-j",
     .run_number = &RunOptions::jobs},
    {.id = Setting::Retries,
     .section = "全局设置",
     .key = "重试次数",
     .type = SettingType::Number,
     .default_number = kDefaultRetries,
     .minimum = 0,
     .maximum = kMaxRetries,
     .control = "调节框_重试次数",
     .stored_on_change = true,
     .cli_option = "--retries",
     .run_number = &RunOptions::retries},
    {.id = Setting::SkipExisting,
     .section = "全局设置",
     .key = "跳过已有",
     .type = SettingType::Flag,
     .control = "选择框_跳过已有",
     .stored_on_change = true,
     .cli_option = "--skip-existing",
     .run_flag = &RunOptions::skip_existing},
    {.id = Setting::ProductMetadata,
     .section = "全局设置",
     .key = "商品信息",
     .type = SettingType::Flag,
     .control = "选择框_商品信息",
     .stored_on_change = true,
     .cli_option = "--metadata",
     .run_flag = &RunOptions::product_metadata},
    {.id = Setting::DetailDescription,
     .section = "全局设置",
     .key = "详情描述图",
     .type = SettingType::Flag,
     .control = "选择框_详情描述图",
     .stored_on_change = true,
     .cli_option = "--detail-description",
     .cli_negatable = true,
     .site_flag = &SiteSettings::detail_description},
    {.id = Setting::PageHost,
     .section = "站点",
     .key = "商品页主机",
     .type = SettingType::Plain,
     .cli_option = "--page-host",
     .site_text = &SiteSettings::product_page_host},
    {.id = Setting::ImageDomain,
     .section = "站点",
     .key = "图片域名",
     .type = SettingType::Plain,
     .cli_option = "--image-domain",
     .site_text = &SiteSettings::image_host_domain},
    {.id = Setting::CaFile,
     .section = "站点",
     .key = "证书文件",
     .type = SettingType::Path,
     .cli_option = "--ca-file",
     .site_text = &SiteSettings::ca_file},
    {.id = Setting::CookieFile,
     .section = "站点",
     .key = "Cookie文件",
     .type = SettingType::Path,
     .control = "编辑框_Cookie文件",
     .stored_on_change = true,
     .cli_option = "--cookies",
     .site_text = &SiteSettings::cookie_file},
    {.id = Setting::UserAgent,
     .section = "站点",
     .key = "用户代理",
     .type = SettingType::Plain,
     .cli_option = "--user-agent",
     .site_text = &SiteSettings::user_agent},
    {.id = Setting::PageSource,
     .section = "全局设置",
     .key = "页面获取方式",
     .type = SettingType::Choice,
     .control = "单选框_浏览器",
     .stored_on_change = true,
     .cli_option = "--browser",
     .cli_negatable = true,
     .run_flag = &RunOptions::use_browser,
     .choice_off = "直接",
     .choice_on = "浏览器",
     .off_control = "单选框_直接"},
    {.id = Setting::BrowserPath,
     .section = "全局设置",
     .key = "浏览器路径",
     .type = SettingType::Path,
     .control = "编辑框_浏览器路径",
     .stored_on_change = true,
     .cli_option = "--browser-path",
     .run_text = &RunOptions::browser_path},
    {.id = Setting::PageJobs,
     .section = "全局设置",
     .key = "同时打开页面",
     .type = SettingType::Number,
     .default_number = 2,
     .minimum = 1,
     .maximum = kMaxPageJobs,
     .cli_option = "--page-jobs",
     .run_number = &RunOptions::page_jobs},
    {.id = Setting::PageInterval,
     .section = "全局设置",
     .key = "页面间隔秒数",
     .type = SettingType::Number,
     .default_number = 3,
     .minimum = 0,
     .maximum = 600,
     .cli_option = "--page-interval",
     .run_number = &RunOptions::page_interval},
    {.id = Setting::SignInPage,
     .section = "站点",
     .key = "登录页面",
     .type = SettingType::Plain,
     .cli_option = "--sign-in-page",
     .site_text = &SiteSettings::sign_in_page},
    {.id = Setting::ForumAddress, .section = "站点", .key = "论坛地址", .type = SettingType::Plain},
    {.id = Setting::MainVideo,
     .section = "下载模式",
     .key = "主图视频",
     .type = SettingType::Flag,
     .control = "选择框_主图视频",
     .stored_on_change = true,
     .cli_option = "--video",
     .cli_negatable = true,
     .run_flag = &RunOptions::main_video},
    // Off for pages fetched directly, whose logs then read as they always
    // have; pages from the browser come over HTTPS, and their images too.
    {.id = Setting::HttpsImages,
     .section = "全局设置",
     .key = "图片使用HTTPS",
     .type = SettingType::Flag,
     .browser_default = 1,
     .control = "选择框_图片使用HTTPS",
     .stored_on_change = true,
     .cli_option = "--https-images",
     .cli_negatable = true,
     .site_flag = &SiteSettings::https_images},
};
static_assert(std::size(kSettingRows) == kSettingCount);

// Every row in the order of the enum.
constexpr bool setting_rows_in_order() {
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    if (static_cast<std::size_t>(kSettingRows[i].id) != i) return false;
  }
  return true;
}
static_assert(setting_rows_in_order());

constexpr const SettingRow& setting_row(Setting s) { return kSettingRows[static_cast<std::size_t>(s)]; }

// The row whose value a control shows (for a choice, either of its radio
// buttons), or null.
constexpr const SettingRow* setting_of_control(std::string_view control) {
  for (const SettingRow& row : kSettingRows) {
    if (!row.control.empty() && row.control == control) return &row;
    if (!row.off_control.empty() && row.off_control == control) return &row;
  }
  return nullptr;
}

// The settings-file texts of a flag (GBK).
Text flag_text(bool on);
// The settings-file text of a flag or choice row's value (GBK).
Text flag_text(const SettingRow& row, bool on);
// A number row's value of a text: within the range, else the default.
int number_from_text(const SettingRow& row, std::string_view text);
// A flag row's default; browser_pages: product pages come from the browser.
bool flag_default(const SettingRow& row, bool browser_pages = false);
// The flag of a text as the row reads it.
bool flag_from_text(const SettingRow& row, std::string_view text, bool browser_pages = false);

// A value for every row, as the settings file holds it (GBK texts); an
// empty text reads as the row's default.
class SettingValues {
 public:
  const Text& text(Setting s) const { return values_[static_cast<std::size_t>(s)]; }
  void set(Setting s, Text value) { values_[static_cast<std::size_t>(s)] = std::move(value); }
  bool flag(Setting s) const { return flag_from_text(setting_row(s), text(s)); }
  int number(Setting s) const { return number_from_text(setting_row(s), text(s)); }

 private:
  std::array<Text, kSettingCount> values_{};
};

// What a run takes of one row's value: the option it sets, to the row's
// default while the value is empty (or, for a number or flag, not one).
// browser_pages: product pages come from the browser, with its defaults.
void apply_setting(const SettingRow& row, const Text& value, RunOptions& options, bool browser_pages = false);
// Every row that a run reads; rows with a default of their own for pages
// from the browser take it when the values choose the browser.
void apply_settings(const SettingValues& values, RunOptions& options);

}  // namespace skupix
