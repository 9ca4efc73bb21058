// SPDX-License-Identifier: MIT
// The settings table: how each type of key reads and is stored, and what a
// run takes of it.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ini_file.h"
#include "support/file_bytes.h"
#include "support/scoped_env.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix {
namespace {

namespace fs = std::filesystem;
using skupix::testing::spit;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_env_.emplace("SKUPIX_HOME", home_.path());
    files_ = ProgramFiles::beside_program();
  }
  void TearDown() override { home_env_.reset(); }
  fs::path settings_file() const { return fs::path(home_.path()) / fs::path(u8"配置.ini"); }

  skupix::testing::TempDir home_;
  std::optional<skupix::testing::ScopedEnv> home_env_;
  ProgramFiles files_;
};

// Each type reads as the file holds it: a flag on by default is off only for
// 假, one off by default on only for 真, a number outside its range is the
// default, a text is kept as it is.
TEST_F(SettingsTest, ValuesReadByTheirRowsType) {
  struct Case {
    Setting setting;
    const char* stored;  // UTF-8; nullptr: the key is missing
    const char* read;    // flag: "on"/"off"; number: digits; text: the text
  };
  const Case cases[] = {
      {Setting::AttributeImages, nullptr, "on"},
      {Setting::AttributeImages, "假", "off"},
      {Setting::AttributeImages, "false", "on"},
      {Setting::AttributeImages, "\"假\"", "off"},
      {Setting::SkipExisting, nullptr, "off"},
      {Setting::SkipExisting, "真", "on"},
      {Setting::SkipExisting, "1", "off"},
      {Setting::DetailDescription, " 真 ", "on"},
      {Setting::Jobs, nullptr, "4"},
      {Setting::Jobs, " 16 ", "16"},
      {Setting::Jobs, "17", "4"},
      {Setting::Jobs, "0", "4"},
      {Setting::Retries, "0", "0"},
      {Setting::Retries, "11", "3"},
      {Setting::Retries, "-1", "3"},
      {Setting::PageHost, "127.0.0.1:8443", "127.0.0.1:8443"},
      {Setting::CookieFile, "/c/cookies.txt", "/c/cookies.txt"},
      {Setting::PageSource, nullptr, "off"},
      {Setting::PageSource, "浏览器", "on"},
      {Setting::PageSource, "真", "off"},
      {Setting::PageJobs, nullptr, "2"},
      {Setting::PageJobs, "5", "2"},
      {Setting::PageInterval, "0", "0"},
  };
  for (const Case& c : cases) {
    const SettingRow& row = setting_row(c.setting);
    SCOPED_TRACE(std::string(row.key) + "=" + (c.stored ? c.stored : "(missing)"));
    std::string file;
    if (c.stored != nullptr) {
      file.append("[").append(row.section).append("]\r\n").append(row.key).append("=").append(c.stored);
      file.append("\r\n");
    }
    spit(settings_file(), gbk(file));
    const SettingValues values = load_settings(files_);
    switch (row.type) {
      case SettingType::Flag:
      case SettingType::Choice:
        EXPECT_EQ(values.flag(c.setting) ? "on" : "off", std::string(c.read));
        break;
      case SettingType::Number:
        EXPECT_EQ(std::to_string(values.number(c.setting)), c.read);
        break;
      default:
        EXPECT_EQ(values.text(c.setting), gbk(c.read));
    }
  }
  // A missing save folder reads as the default one.
  spit(settings_file(), "");
  EXPECT_EQ(load_settings(files_).text(Setting::SaveFolder), files_.default_save_folder);
}

TEST_F(SettingsTest, StoredValuesReadBackAndAFailedWriteIsTold) {
  ASSERT_TRUE(store_setting(files_, Setting::Jobs, "8"));
  ASSERT_TRUE(store_setting(files_, Setting::MainImages, flag_text(false)));
  ASSERT_TRUE(store_setting(files_, Setting::CookieFile, gbk("/饼/cookies.txt")));
  EXPECT_EQ(skupix::testing::slurp(settings_file()),
            gbk("[全局设置]\r\n同时下载=8\r\n[下载模式]\r\n主图=假\r\n[站点]\r\nCookie文件=/饼/cookies.txt\r\n"));
  const SettingValues values = load_settings(files_);
  EXPECT_EQ(values.number(Setting::Jobs), 8);
  EXPECT_FALSE(values.flag(Setting::MainImages));

  fs::remove(settings_file());
  fs::create_directory(settings_file());
  EXPECT_FALSE(store_setting(files_, Setting::Jobs, "2"));
}

// The [站点] section overrides only the keys it holds; the rows a run reads
// reach its options, an empty text keeping the option's default.
TEST_F(SettingsTest, RunTakesEveryRowItReads) {
  spit(settings_file(), gbk("[站点]\r\n商品页主机=127.0.0.1:8443\r\n论坛地址=http://127.0.0.1/help\r\n用户代理=\r\n"
                            "[全局设置]\r\n同时下载=2\r\n重试次数=0\r\n跳过已有=真\r\n商品信息=真\r\n详情描述图=真\r\n"
                            "保存位置=/存\r\n[下载模式]\r\n属性图=假\r\n"));
  RunOptions o;
  apply_settings(load_settings(files_), o);
  const SiteSettings defaults;
  EXPECT_EQ(o.site.product_page_host, "127.0.0.1:8443");
  EXPECT_EQ(o.site.image_host_domain, defaults.image_host_domain);
  EXPECT_EQ(o.site.user_agent, "");
  EXPECT_EQ(o.site.cookie_file, "");
  EXPECT_TRUE(o.site.detail_description);
  EXPECT_EQ(o.jobs, 2);
  EXPECT_EQ(o.retries, 0);
  EXPECT_TRUE(o.skip_existing);
  EXPECT_TRUE(o.product_metadata);
  EXPECT_FALSE(o.attribute_images);
  EXPECT_TRUE(o.description_images);
  EXPECT_EQ(o.save_folder, gbk("/存"));
  EXPECT_EQ(load_settings(files_).text(Setting::ForumAddress), "http://127.0.0.1/help");

  // A text emptied again gives the default back.
  apply_setting(setting_row(Setting::PageHost), "", o);
  EXPECT_EQ(o.site.product_page_host, defaults.product_page_host);
}

// The start's check of the save folder: a folder that is there or can be
// made passes, one that a file stands in the way of does not, and nothing
// is made either way.
TEST_F(SettingsTest, SaveFolderThatCannotBeMadeIsToldBeforeTheRun) {
  const fs::path root(home_.path());
  spit(root / "file", "x");
  fs::create_directories(root / "there");
  struct Case {
    const char* folder;  // under the temporary folder, "/"-separated
    int error;
  };
  const Case cases[] = {
      {"there", 0},      {"there/", 0},       {"there/new/deeper", 0}, {"file", EEXIST},
      {"file/", EEXIST}, {"file/x", ENOTDIR}, {"file/x/y", ENOTDIR},
  };
  for (const Case& c : cases) {
    // Folders are texts with "\\" like every other path.
    std::string folder = home_.path() + "/" + c.folder;
    for (char& ch : folder) ch = ch == '/' ? '\\' : ch;
    EXPECT_EQ(save_folder_error(utf8_to_gbk(folder)), c.error) << c.folder;
  }
  EXPECT_EQ(save_folder_error(""), 0);
  EXPECT_FALSE(fs::exists(root / "there" / "new"));
}

// 图片使用HTTPS is off by default for pages fetched directly and on for
// pages from the browser; a value the user stored wins either way. The
// main video is off unless asked for.
TEST(SettingsTable, DefaultsThatFollowThePageSource) {
  const SettingRow& https = setting_row(Setting::HttpsImages);
  const struct {
    const char* value;
    bool direct, browser;
  } cases[] = {{"", false, true}, {"真", true, true}, {"假", false, false}, {"x", false, true}};
  for (const auto& c : cases) {
    RunOptions o;
    apply_setting(https, gbk(c.value), o);
    EXPECT_EQ(o.site.https_images, c.direct) << c.value;
    apply_setting(https, gbk(c.value), o, true);
    EXPECT_EQ(o.site.https_images, c.browser) << c.value;
  }
  RunOptions o;
  apply_setting(setting_row(Setting::MainVideo), "", o, true);
  EXPECT_FALSE(o.main_video);
  apply_setting(setting_row(Setting::MainVideo), gbk("真"), o);
  EXPECT_TRUE(o.main_video);
  // The settings read as a whole take the page source they choose.
  SettingValues values;
  values.set(Setting::PageSource, gbk("浏览器"));
  RunOptions from_browser;
  apply_settings(values, from_browser);
  EXPECT_TRUE(from_browser.use_browser);
  EXPECT_TRUE(from_browser.site.https_images);
  values.set(Setting::PageSource, gbk("直接"));
  RunOptions direct;
  apply_settings(values, direct);
  EXPECT_FALSE(direct.site.https_images);
}

// The table itself: every key once, every number's default in its range.
TEST(SettingsTable, KeysOnceAndDefaultsInRange) {
  for (std::size_t i = 0; i < kSettingCount; ++i) {
    const SettingRow& a = kSettingRows[i];
    if (a.type == SettingType::Number) {
      EXPECT_LE(a.minimum, a.default_number) << a.key;
      EXPECT_LE(a.default_number, a.maximum) << a.key;
    }
    for (std::size_t j = i + 1; j < kSettingCount; ++j) {
      const SettingRow& b = kSettingRows[j];
      EXPECT_FALSE(a.section == b.section && a.key == b.key) << a.key;
      EXPECT_FALSE(!a.control.empty() && a.control == b.control) << a.control;
      EXPECT_FALSE(!a.cli_option.empty() && a.cli_option == b.cli_option) << a.cli_option;
    }
  }
  EXPECT_EQ(setting_row(Setting::Jobs).maximum, kMaxJobs);
}

}  // namespace
}  // namespace skupix
