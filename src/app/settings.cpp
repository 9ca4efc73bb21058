// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/events.h"
#include "app/ini_file.h"
#include "fs/data_dirs.h"
#include "fs/directories.h"
#include "fs/files.h"
#include "text/gbk.h"

namespace skupix {

ProgramFiles ProgramFiles::beside_program() {
  ProgramFiles files;
  files.folder = data_directory();
  files.default_save_folder = default_save_directory();
  files.settings_file = concat(files.folder, gbk("\\配置.ini"));
  files.pattern_file = concat(files.folder, gbk("\\正则文本.txt"));
  return files;
}

int jobs_from_text(std::string_view text) {
  int n = 0;
  const Text t = trim_spaces(text);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size() || n < 1 || n > 16) return kDefaultJobs;
  return n;
}

int retries_from_text(std::string_view text) {
  int n = 0;
  const Text t = trim_spaces(text);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size() || n < 0 || n > kMaxRetries) return kDefaultRetries;
  return n;
}

StartupSettings load_startup_settings(const ProgramFiles& files) {
  StartupSettings s;
  const Text saved = ini_read(files.settings_file, gbk("全局设置"), gbk("保存位置"));
  s.save_folder = saved.empty() ? files.default_save_folder : saved;
  const Text mode = gbk("下载模式");
  const Text no = gbk("假");
  s.main_images = ini_read(files.settings_file, mode, gbk("主图")) != no;
  s.attribute_images = ini_read(files.settings_file, mode, gbk("属性图")) != no;
  s.description_images = ini_read(files.settings_file, mode, gbk("描述图")) != no;
  s.folder_name_with_id = ini_read(files.settings_file, mode, gbk("文件夹名包含ID")) != no;
  s.patterns = to_text(read_file(files.pattern_file));
  s.jobs = jobs_from_text(ini_read(files.settings_file, gbk("全局设置"), gbk("同时下载")));
  s.retries = retries_from_text(ini_read(files.settings_file, gbk("全局设置"), gbk("重试次数")));
  s.skip_existing = ini_read(files.settings_file, gbk("全局设置"), gbk("跳过已有")) == gbk("真");
  s.product_metadata = ini_read(files.settings_file, gbk("全局设置"), gbk("商品信息")) == gbk("真");
  return s;
}

SiteSettings load_site_settings(const Text& settings_file) {
  const Text section = gbk("站点");
  SiteSettings site;
  if (Text host = ini_read(settings_file, section, gbk("商品页主机")); !host.empty()) site.product_page_host = host;
  if (Text domain = ini_read(settings_file, section, gbk("图片域名")); !domain.empty()) site.image_host_domain = domain;
  if (Text ca = ini_read(settings_file, section, gbk("证书文件")); !ca.empty()) site.ca_file = ca;
  site.cookie_file = ini_read(settings_file, section, gbk("Cookie文件"));
  site.user_agent = ini_read(settings_file, section, gbk("用户代理"));
  site.detail_description = ini_read(settings_file, gbk("全局设置"), gbk("详情描述图")) == gbk("真");
  return site;
}

Text forum_address(const Text& settings_file) { return ini_read(settings_file, gbk("站点"), gbk("论坛地址")); }

void on_window_created(ControlState& state, const ProgramFiles& files) {
  const StartupSettings s = load_startup_settings(files);
  state.set_text(controls::编辑框_保存位置, s.save_folder);
  state.set_checked(controls::选择框_主图, s.main_images);
  state.set_checked(controls::选择框_属性图, s.attribute_images);
  state.set_checked(controls::选择框_描述图, s.description_images);
  state.set_checked(controls::选择框_文件夹名包含ID, s.folder_name_with_id);
  state.set_text(controls::调节框_同时下载, to_text(s.jobs));
  const SiteSettings site = load_site_settings(files.settings_file);
  state.set_checked(controls::选择框_详情描述图, site.detail_description);
  state.set_text(controls::编辑框_Cookie文件, site.cookie_file);
  state.set_text(controls::调节框_重试次数, to_text(s.retries));
  state.set_checked(controls::选择框_跳过已有, s.skip_existing);
  state.set_checked(controls::选择框_商品信息, s.product_metadata);
  process_pending_events();
  state.set_text(controls::编辑框_正则文本, s.patterns);
  process_pending_events();
}

void on_option_clicked(ControlState& state, const ProgramFiles& files, std::string_view check_box,
                       std::string_view key) {
  const Text value = state.get_checked(check_box) ? gbk("真") : gbk("假");
  ini_write(files.settings_file, gbk("下载模式"), key, value);
}

void on_jobs_changed(ControlState& state, const ProgramFiles& files) {
  const Text value = to_text(jobs_from_text(state.get_text(controls::调节框_同时下载)));
  ini_write(files.settings_file, gbk("全局设置"), gbk("同时下载"), value);
}

void on_detail_description_clicked(ControlState& state, const ProgramFiles& files) {
  const Text value = state.get_checked(controls::选择框_详情描述图) ? gbk("真") : gbk("假");
  ini_write(files.settings_file, gbk("全局设置"), gbk("详情描述图"), value);
}

void on_cookie_file_edited(ControlState& state, const ProgramFiles& files) {
  ini_write(files.settings_file, gbk("站点"), gbk("Cookie文件"), state.get_text(controls::编辑框_Cookie文件));
}

void on_choose_cookie_file_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  const Text current = state.get_text(controls::编辑框_Cookie文件);
  const Text path =
      prompter.choose_file(gbk("选择 Cookie 文件（cookies.txt）"), current.empty() ? home_directory() : current);
  if (path.empty()) return;  // cancelled: the line stays as it was
  state.set_text(controls::编辑框_Cookie文件, path);
  on_cookie_file_edited(state, files);
}

bool cookie_file_readable(const Text& path) {
  if (path.empty()) return true;
  std::error_code ec;
  const std::filesystem::path native = native_path(path);
  if (!std::filesystem::is_regular_file(native, ec)) return false;
  std::ifstream in(native, std::ios::binary);
  return in.good();
}

void on_retries_changed(ControlState& state, const ProgramFiles& files) {
  const Text value = to_text(retries_from_text(state.get_text(controls::调节框_重试次数)));
  ini_write(files.settings_file, gbk("全局设置"), gbk("重试次数"), value);
}

void on_run_option_clicked(ControlState& state, const ProgramFiles& files, std::string_view check_box,
                           std::string_view key) {
  const Text value = state.get_checked(check_box) ? gbk("真") : gbk("假");
  ini_write(files.settings_file, gbk("全局设置"), key, value);
}

void on_pattern_save_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  const Text text = state.get_text(controls::编辑框_正则文本);
  if (write_file(files.pattern_file, to_bytes(text))) prompter.inform(gbk("保存成功"), gbk("信息："));
}

void on_choose_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  // The dialog opens at the current save folder when it exists, else at home.
  const Text current = state.get_text(controls::编辑框_保存位置);
  const Text initial = is_directory(current) ? current : home_directory();
  const Text path = prompter.choose_folder(gbk("选择相册的存放位置"), initial);
  state.set_text(controls::编辑框_保存位置, path);
  if (state.get_text(controls::编辑框_保存位置).empty())
    state.set_text(controls::编辑框_保存位置, files.default_save_folder);
  ini_write(files.settings_file, gbk("全局设置"), gbk("保存位置"), state.get_text(controls::编辑框_保存位置));
}

void on_open_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter) {
  Text folder = state.get_text(controls::编辑框_保存位置);
  if (folder.empty()) folder = files.default_save_folder;
  open_folder_or_tell(prompter, folder);
}

void open_folder_or_tell(Prompter& prompter, const Text& folder) {
  if (!prompter.open_folder(folder)) prompter.inform(concat(gbk("无法打开文件夹："), folder), gbk("信息："));
}

void on_run_starting(ControlState& state, const ProgramFiles& files) {
  ini_write(files.settings_file, gbk("全局设置"), gbk("保存位置"), state.get_text(controls::编辑框_保存位置));
}

}  // namespace skupix
