// SPDX-License-Identifier: MIT
#include "app/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "app/control_state.h"
#include "app/ini_file.h"
#include "pipeline/data_dirs.h"
#include "pipeline/directories.h"
#include "pipeline/files.h"
#include "pipeline/site_settings.h"
#include "text/gbk.h"

namespace skupix {

namespace {

std::mutex settings_path_mutex;
Text fixed_settings_path;  // set by on_window_created

Text computed_settings_path() { return concat(data_directory(), gbk("\\配置.ini")); }

// The user's home folder as GBK text: $HOME, else the password database.
Text home_folder() {
  const char* home = std::getenv("HOME");
  std::string native = home != nullptr ? home : "";
  if (native.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) native = pw->pw_dir;
  }
  if (native.empty()) native = "/";
  return utf8_to_gbk(native);
}

}  // namespace

Text settings_file_path() {
  {
    std::lock_guard lock(settings_path_mutex);
    if (!fixed_settings_path.empty()) return fixed_settings_path;
  }
  return computed_settings_path();
}

Text pattern_file_path() { return concat(data_directory(), gbk("\\正则文本.txt")); }

void load_site_settings() {
  const Text file = settings_file_path();
  const Text section = gbk("站点");
  SiteSettings site = site_settings();
  if (Text host = ini_read(file, section, gbk("商品页主机")); !host.empty()) site.product_page_host = host;
  if (Text domain = ini_read(file, section, gbk("图片域名")); !domain.empty()) site.image_host_domain = domain;
  if (Text ca = ini_read(file, section, gbk("证书文件")); !ca.empty()) site.ca_file = ca;
  set_site_settings(site);
}

Text forum_address() { return ini_read(settings_file_path(), gbk("站点"), gbk("论坛地址")); }

void on_window_created() {
  const Text file = computed_settings_path();
  {
    std::lock_guard lock(settings_path_mutex);
    fixed_settings_path = file;
  }
  load_site_settings();

  const Text home = default_save_directory();
  set_text(controls::编辑框_保存位置, home);
  const Text global = gbk("全局设置");
  const Text save_key = gbk("保存位置");
  if (!ini_read(file, global, save_key).empty()) {
    set_text(controls::编辑框_保存位置, ini_read(file, global, save_key));
  } else {
    set_text(controls::编辑框_保存位置, home);
  }

  struct Option {
    std::string_view check_box;
    const char* key;
  };
  static constexpr Option options[] = {
      {controls::选择框_主图, "主图"},
      {controls::选择框_属性图, "属性图"},
      {controls::选择框_描述图, "描述图"},
      {controls::选择框_文件夹名包含ID, "文件夹名包含ID"},
  };
  const Text mode = gbk("下载模式");
  const Text no = gbk("假");
  for (const Option& option : options) {
    const Text value = ini_read(file, mode, gbk(option.key));
    set_checked(option.check_box, value != no);
  }
  process_pending_events();

  set_text(controls::编辑框_正则文本, to_text(read_file(pattern_file_path())));
  process_pending_events();
}

void on_option_clicked(std::string_view check_box, std::string_view key) {
  const Text value = get_checked(check_box) ? gbk("真") : gbk("假");
  ini_write(settings_file_path(), gbk("下载模式"), key, value);
}

void on_pattern_save_clicked(Prompter& prompter) {
  const Text text = get_text(controls::编辑框_正则文本);
  if (write_file(pattern_file_path(), to_bytes(text))) prompter.inform(gbk("保存成功"), gbk("信息："));
}

void on_choose_folder_clicked(Prompter& prompter) {
  // The dialog opens at the current save folder when it exists, else at home.
  const Text current = get_text(controls::编辑框_保存位置);
  const Text initial = is_directory(current) ? current : home_folder();
  const Text path = prompter.choose_folder(gbk("选择相册的存放位置"), initial);
  set_text(controls::编辑框_保存位置, path);
  if (get_text(controls::编辑框_保存位置).empty()) set_text(controls::编辑框_保存位置, default_save_directory());
  ini_write(settings_file_path(), gbk("全局设置"), gbk("保存位置"), get_text(controls::编辑框_保存位置));
}

void on_open_folder_clicked(Prompter& prompter) {
  Text folder = get_text(controls::编辑框_保存位置);
  if (folder.empty()) folder = default_save_directory();
  prompter.open_folder(folder);
}

}  // namespace skupix
