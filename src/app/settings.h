// SPDX-License-Identifier: MIT
// The settings file "配置.ini" and the pattern file "正则文本.txt" in the
// program's data folder (fs/data_dirs.h): start-up loading, the option
// boxes, the pattern save and the save-folder buttons. The handlers run on
// the UI thread.
#pragma once

#include <string_view>

#include "app/control_state.h"
#include "app/prompter.h"
#include "pipeline/retry_policy.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// Where the program keeps its files, fixed when the front end starts.
struct ProgramFiles {
  Text folder;               // the data folder (also of the page dump), without a trailing separator
  Text settings_file;        // folder + "\配置.ini"
  Text pattern_file;         // folder + "\正则文本.txt"
  Text default_save_folder;  // the save folder while the settings name none

  // Beside the program (or in SKUPIX_HOME) for a build-tree run, in the
  // user's configuration folder when installed; as of now.
  static ProgramFiles beside_program();
};

// Transfers at once when the settings name none.
inline constexpr int kDefaultJobs = 4;
// The transfers-at-once value of a settings text: 1..16, else the default.
int jobs_from_text(std::string_view text);
// The retries value of a settings text: 0..10, else the default (3).
int retries_from_text(std::string_view text);

// What the window shows at start-up, read from the settings and pattern files.
struct StartupSettings {
  Text save_folder;         // [全局设置] 保存位置, else the default save folder
  bool main_images = true;  // [下载模式] 主图, 属性图, 描述图, 文件夹名包含ID: all but "假" is on
  bool attribute_images = true;
  bool description_images = true;
  bool folder_name_with_id = true;
  Text patterns;                  // the pattern file's content
  int jobs = kDefaultJobs;        // [全局设置] 同时下载: transfers at once, 1..16
  int retries = kDefaultRetries;  // [全局设置] 重试次数: 0..10
  // [全局设置] 跳过已有 and 商品信息: only "真" is on.
  bool skip_existing = false;
  bool product_metadata = false;
};
StartupSettings load_startup_settings(const ProgramFiles& files);

// The [站点] section (商品页主机, 图片域名, 证书文件, Cookie文件, 用户代理)
// over the defaults, and [全局设置] 详情描述图 ("真" is on).
SiteSettings load_site_settings(const Text& settings_file);
// [站点] 论坛地址, or empty for the help page shipped with the program.
Text forum_address(const Text& settings_file);

void on_window_created(ControlState& state, const ProgramFiles& files);
void on_option_clicked(ControlState& state, const ProgramFiles& files, std::string_view check_box,
                       std::string_view key);
// The 同时下载 box changed: stored at once.
void on_jobs_changed(ControlState& state, const ProgramFiles& files);
// 选择框_详情描述图 to [全局设置] 详情描述图, at once.
void on_detail_description_clicked(ControlState& state, const ProgramFiles& files);
// 编辑框_Cookie文件 to [站点] Cookie文件.
void on_cookie_file_edited(ControlState& state, const ProgramFiles& files);
// A file picker for the cookies file; the chosen path goes to the line and
// the settings file.
void on_choose_cookie_file_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
// True for an empty path (no cookies file) or a regular file that can be
// opened for reading.
bool cookie_file_readable(const Text& path);
// The 重试次数 box changed: stored at once.
void on_retries_changed(ControlState& state, const ProgramFiles& files);
// A check box of [全局设置] (跳过已有, 商品信息) clicked: stored at once.
void on_run_option_clicked(ControlState& state, const ProgramFiles& files, std::string_view check_box,
                           std::string_view key);
void on_pattern_save_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
void on_choose_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
void on_open_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
// Opens the folder in the desktop's file manager; when the desktop cannot,
// a message names the folder.
void open_folder_or_tell(Prompter& prompter, const Text& folder);
// When a run starts: the save folder in the box is stored like a chosen one.
void on_run_starting(ControlState& state, const ProgramFiles& files);

}  // namespace skupix
