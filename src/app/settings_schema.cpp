// SPDX-License-Identifier: MIT
#include "app/settings_schema.h"

#include <charconv>
#include <system_error>

#include "text/gbk.h"

namespace skupix {

Text flag_text(bool on) { return on ? gbk("真") : gbk("假"); }

Text flag_text(const SettingRow& row, bool on) {
  if (row.type == SettingType::Choice) return gbk(on ? row.choice_on : row.choice_off);
  return flag_text(on);
}

bool flag_default(const SettingRow& row, bool browser_pages) {
  return (browser_pages && row.browser_default >= 0 ? row.browser_default : row.default_number) != 0;
}

bool flag_from_text(const SettingRow& row, std::string_view text, bool browser_pages) {
  // A flag that is on by default is switched off only by the exact text 假,
  // one that is off only switched on by 真; anything else keeps the default.
  // A choice reads the same with its own two texts.
  if (flag_default(row, browser_pages)) return text != flag_text(row, false);
  return text == flag_text(row, true);
}

int number_from_text(const SettingRow& row, std::string_view text) {
  int n = 0;
  const Text t = trim_spaces(text);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || end != t.data() + t.size() || n < row.minimum || n > row.maximum) {
    return row.default_number;
  }
  return n;
}

void apply_setting(const SettingRow& row, const Text& value, RunOptions& options, bool browser_pages) {
  switch (row.type) {
    case SettingType::Flag:
    case SettingType::Choice:
      if (row.run_flag != nullptr) options.*row.run_flag = flag_from_text(row, value, browser_pages);
      if (row.site_flag != nullptr) options.site.*row.site_flag = flag_from_text(row, value, browser_pages);
      break;
    case SettingType::Number:
      if (row.run_number != nullptr) options.*row.run_number = number_from_text(row, value);
      break;
    case SettingType::Plain:
    case SettingType::Path:
      if (row.run_text != nullptr) options.*row.run_text = value.empty() ? RunOptions{}.*row.run_text : value;
      if (row.site_text != nullptr) {
        options.site.*row.site_text = value.empty() ? SiteSettings{}.*row.site_text : value;
      }
      break;
  }
}

void apply_settings(const SettingValues& values, RunOptions& options) {
  // The page source's row comes before every row with a default of its own
  // for browser pages, so those read the source already chosen.
  for (const SettingRow& row : kSettingRows) apply_setting(row, values.text(row.id), options, options.use_browser);
}

}  // namespace skupix
