// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/ini_file.h"
#include "app/settings.h"
#include "fs/files.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"
#include "support/file_bytes.h"
#include "support/memory_control_state.h"
#include "support/scoped_env.h"
#include "support/test_server.h"
#include "text/gbk.h"
#include "ui/control_handlers.h"
#include "ui/control_state.h"
#include "ui/detail/control_host.h"
#include "ui/download_control.h"
#include "ui/prompter.h"
#include "ui/settings_controls.h"
#include "ui/shown_text.h"
#include "ui/window_layout.h"

namespace skupix {
namespace {

namespace fs = std::filesystem;
using skupix::testing::Route;
using skupix::testing::TempDir;
using skupix::testing::TestServer;
using skupix::testing::wait_until;

// Answers every question from fields the test sets, and records it.
class FakePrompter : public Prompter {
 public:
  void inform(const Text& message, const Text& caption) override { informed.emplace_back(message, caption); }
  // The question is recorded before the answer is given, so a test can check the wording for a
  // refusal as well as for a consent.
  bool confirm(const Text& message, const Text& caption) override {
    confirmed.emplace_back(message, caption);
    return confirm_answer;
  }
  Text choose_folder(const Text& title, const Text& initial_folder) override {
    folder_title = title;
    folder_initial = initial_folder;
    return folder_answer;
  }
  bool open_folder(const Text& folder) override {
    opened.push_back(folder);
    return open_answer;
  }

  std::vector<std::pair<Text, Text>> informed;
  std::vector<std::pair<Text, Text>> confirmed;
  // Yes by default: a test that stops a run without setting this confirms the stop.
  bool confirm_answer = true;
  // An empty folder_answer is what a cancelled dialog returns, and it is the default, so a test
  // that wants a folder chosen must set it.
  Text folder_title, folder_initial, folder_answer;
  std::vector<Text> opened;
  bool open_answer = true;
};

using skupix::testing::slurp;
using skupix::testing::spit;

// A fresh program directory (SKUPIX_HOME) and control state per test.
class ControllerTest : public ::testing::Test {
 protected:
  // SKUPIX_HOME must be set before beside_program() is called, because the paths in files_ are
  // worked out from it. The other way round, the tests would work on some other directory than the
  // temporary one.
  void SetUp() override {
    home_env_.emplace("SKUPIX_HOME", home_.path());
    files_ = ProgramFiles::beside_program();
  }
  // Ends the override as soon as the test is over and does not wait for the fixture to be
  // destroyed.
  void TearDown() override { home_env_.reset(); }

  fs::path home() const { return home_.path(); }
  // The u8 literal makes the path from UTF-8 whatever the system's narrow encoding is. Tests use
  // this path to read and write the file directly, while the handlers go through the GBK name in
  // files_.
  fs::path settings_file() const { return home() / fs::path(u8"配置.ini"); }
  // Controls and settings hold GBK text, so the directory is converted before it is compared with
  // them.
  Text home_text() const { return utf8_to_gbk(home_.path()); }

  // Declared before home_env_, which takes its path, so that the directory object is also
  // destroyed after it.
  TempDir home_;
  std::optional<skupix::testing::ScopedEnv> home_env_;
  MemoryControlState state_;
  FakePrompter prompter_;
  ProgramFiles files_;
};

// ---- start-up and settings ---------------------------------------------

TEST_F(ControllerTest, MissingSettingsFileLoadsProgramDirectoryAndEveryBoxChecked) {
  // With no settings file, the save folder falls back to the program directory and these four
  // boxes to checked.
  on_window_created(state_, files_);
  EXPECT_EQ(state_.get_text(controls::编辑框_保存位置), home_text());
  for (auto box :
       {controls::选择框_主图, controls::选择框_属性图, controls::选择框_描述图, controls::选择框_文件夹名包含ID}) {
    EXPECT_TRUE(state_.get_checked(box)) << box;
  }
  EXPECT_EQ(state_.get_text(controls::编辑框_正则文本), "");
  // The stored name has a backslash on every system; shown_path() turns it into the local form for
  // messages.
  EXPECT_EQ(files_.settings_file, concat(home_text(), gbk("\\配置.ini")));
}

// An unknown value counts as checked, so "false" and "0" leave the box on. Blanks and one pair of
// quotes around the value are removed before the comparison, which is why " 假 " and "\"假\"" still
// switch it off, while the longer "假的" does not.
TEST_F(ControllerTest, OnlyTheExactFalseTextUnchecksABox) {
  struct Case {
    const char* value;
    bool checked;
  };
  const Case cases[] = {{"假", false}, {"真", true},    {"false", true},   {"0", true},
                        {"", true},    {" 假 ", false}, {"\"假\"", false}, {"假的", true}};
  for (const Case& c : cases) {
    spit(settings_file(), gbk(std::string("[下载模式]\r\n属性图=") + c.value + "\r\n"));
    // The box starts at the opposite of the expected value, so the test passes only if loading
    // really sets it.
    state_.set_checked(controls::选择框_属性图, !c.checked);
    on_window_created(state_, files_);
    EXPECT_EQ(state_.get_checked(controls::选择框_属性图), c.checked) << "value [" << c.value << "]";
    // The other three keys are missing: checked.
    EXPECT_TRUE(state_.get_checked(controls::选择框_主图));
    EXPECT_TRUE(state_.get_checked(controls::选择框_描述图));
    EXPECT_TRUE(state_.get_checked(controls::选择框_文件夹名包含ID));
  }
}

TEST_F(ControllerTest, SavedFolderAndPatternFileAreLoaded) {
  spit(settings_file(), gbk("[全局设置]\r\n保存位置=/srv/图片\r\n"));
  // The explicit length 5 puts the zero byte and "tail" into the file; a plain literal would end
  // before them.
  spit(home() / fs::path(u8"正则文本.txt"), gbk("<主图正则>a(b)</主图正则>") + std::string("\0tail", 5));
  on_window_created(state_, files_);
  EXPECT_EQ(state_.get_text(controls::编辑框_保存位置), gbk("/srv/图片"));
  // Up to the first zero byte.
  EXPECT_EQ(state_.get_text(controls::编辑框_正则文本), gbk("<主图正则>a(b)</主图正则>"));
}

TEST_F(ControllerTest, OptionClicksWriteFalseThenTrueAtOnce) {
  on_window_created(state_, files_);
  // The handler reads the box from the state, so the state has to change first, as it does when a
  // user clicks.
  state_.set_checked(controls::选择框_描述图, false);
  on_setting_changed(state_, files_, prompter_, Setting::DescriptionImages);
  EXPECT_EQ(ini_read(files_.settings_file, gbk("下载模式"), gbk("描述图")), gbk("假"));
  // Looks at the raw bytes too, so that a mistake shared by ini_read and the writer cannot hide.
  EXPECT_NE(slurp(settings_file()).find(gbk("描述图=假")), std::string::npos);

  state_.set_checked(controls::选择框_描述图, true);
  on_setting_changed(state_, files_, prompter_, Setting::DescriptionImages);
  EXPECT_EQ(ini_read(files_.settings_file, gbk("下载模式"), gbk("描述图")), gbk("真"));

  // And the next start-up reads it back.
  state_.set_checked(controls::选择框_主图, false);
  // A missing 主图 key would load as checked. The box staying unchecked after the reload therefore
  // shows that this click reached the file.
  on_setting_changed(state_, files_, prompter_, Setting::MainImages);
  on_window_created(state_, files_);
  EXPECT_FALSE(state_.get_checked(controls::选择框_主图));
  EXPECT_TRUE(state_.get_checked(controls::选择框_描述图));
}

TEST_F(ControllerTest, PatternSaveWritesByteForByteAndConfirmsOnlySuccess) {
  on_window_created(state_, files_);
  // Both kinds of line break and the blanks around x are there on purpose: a conversion of line
  // ends or a trim on saving would change the bytes.
  const Text pattern = gbk("<主图正则>src='(.*?)'\r\n</主图正则>\n<描述图正则> x </描述图正则>");
  state_.set_text(controls::编辑框_正则文本, pattern);
  on_pattern_save_clicked(state_, files_, prompter_);
  EXPECT_EQ(slurp(home() / fs::path(u8"正则文本.txt")), pattern);
  ASSERT_EQ(prompter_.informed.size(), 1u);
  EXPECT_EQ(prompter_.informed[0], std::make_pair(gbk("保存成功"), gbk("信息：")));

  // The box is emptied so that the text seen after the reload can only come from the file.
  state_.set_text(controls::编辑框_正则文本, "");
  on_window_created(state_, files_);
  EXPECT_EQ(state_.get_text(controls::编辑框_正则文本), pattern);
}

TEST_F(ControllerTest, FailedPatternSaveShowsNothing) {
  on_window_created(state_, files_);
  // A folder in the file's place cannot be replaced by a file, even for root.
  fs::create_directory(home() / fs::path(u8"正则文本.txt"));
  state_.set_text(controls::编辑框_正则文本, "abc");
  on_pattern_save_clicked(state_, files_, prompter_);
  // A failed save is told by the absence of the success message, and the box keeps its text so
  // that nothing typed is lost.
  EXPECT_TRUE(prompter_.informed.empty());
  EXPECT_EQ(state_.get_text(controls::编辑框_正则文本), "abc");
}

// 16 is accepted and 17 is not. A number out of range gives the default 4 and is not moved to the
// nearest bound: 17 becomes 4, not 16. Blanks around a number do no harm, and text that is no
// number also gives 4.
TEST_F(ControllerTest, JobsLoadFromTheSettingsAndAreStoredAtOnce) {
  const std::pair<const char*, const char*> cases[] = {{"", "4"},  {"8", "8"},  {" 16 ", "16"},
                                                       {"0", "4"}, {"17", "4"}, {"x", "4"}};
  for (const auto& [stored, shown] : cases) {
    spit(settings_file(), gbk(std::string("[全局设置]\r\n同时下载=") + stored + "\r\n"));
    on_window_created(state_, files_);
    EXPECT_EQ(state_.get_text(controls::调节框_同时下载), shown) << "[" << stored << "]";
  }
  state_.set_text(controls::调节框_同时下载, "12");
  on_setting_changed(state_, files_, prompter_, Setting::Jobs);
  EXPECT_EQ(ini_read(files_.settings_file, gbk("全局设置"), gbk("同时下载")), "12");
}

// Unlike the number of jobs, 0 is a valid number of retries; 10 is accepted, while 11 and -1 give
// the default 3. The two flags are off unless the file says 真, so "1" leaves them off. This is the
// reverse of the image boxes, where only 假 switches a box off.
TEST_F(ControllerTest, RetriesAndRunOptionsLoadFromTheSettingsAndAreStoredAtOnce) {
  struct Case {
    const char* file;
    const char* retries;
    bool skip, metadata;
  } cases[] = {
      {"", "3", false, false},
      {"重试次数=0\r\n跳过已有=真\r\n商品信息=真\r\n", "0", true, true},
      {"重试次数= 10 \r\n跳过已有=假\r\n商品信息=1\r\n", "10", false, false},
      {"重试次数=11\r\n", "3", false, false},
      {"重试次数=-1\r\n", "3", false, false},
      {"重试次数=x\r\n", "3", false, false},
  };
  for (const Case& c : cases) {
    spit(settings_file(), gbk(std::string("[全局设置]\r\n") + c.file));
    on_window_created(state_, files_);
    EXPECT_EQ(state_.get_text(controls::调节框_重试次数), c.retries) << c.file;
    EXPECT_EQ(state_.get_checked(controls::选择框_跳过已有), c.skip) << c.file;
    EXPECT_EQ(state_.get_checked(controls::选择框_商品信息), c.metadata) << c.file;
  }
  state_.set_text(controls::调节框_重试次数, "7");
  on_setting_changed(state_, files_, prompter_, Setting::Retries);
  EXPECT_EQ(ini_read(files_.settings_file, gbk("全局设置"), gbk("重试次数")), "7");
  state_.set_checked(controls::选择框_跳过已有, true);
  on_setting_changed(state_, files_, prompter_, Setting::SkipExisting);
  EXPECT_EQ(ini_read(files_.settings_file, gbk("全局设置"), gbk("跳过已有")), gbk("真"));
  // Switching off writes 假 and does not remove the key.
  state_.set_checked(controls::选择框_跳过已有, false);
  on_setting_changed(state_, files_, prompter_, Setting::SkipExisting);
  EXPECT_EQ(ini_read(files_.settings_file, gbk("全局设置"), gbk("跳过已有")), gbk("假"));
}

// A run's options come from the boxes by their control names; the window's
// run host writes the log and ends a run with the idle button row.
TEST_F(ControllerTest, RunOptionsComeFromTheNamedControls) {
  // The outer blanks are trimmed before the text is split at the line breaks. The blank line in
  // the middle stays as an empty address, which gives the three entries a, "" and b.
  state_.set_text(controls::编辑框_目标网址, "  a\r\n\r\nb  ");
  state_.set_text(controls::编辑框_正则文本, "p");
  state_.set_text(controls::编辑框_保存位置, "s");
  state_.set_checked(controls::选择框_属性图, true);
  state_.set_checked(controls::选择框_描述图, false);
  state_.set_checked(controls::选择框_下载其他颜色的主图, true);
  // Carries what has no control in the window. The host name and the folders must come through
  // unchanged, while the values that do have a control are taken from it.
  RunOptions base;
  base.site.product_page_host = "h";
  base.folders = {"d", "ds"};
  RunOptions o = run_options_from_controls(state_, base);
  EXPECT_EQ(o.addresses, (TextArray{"a", "", "b"}));
  EXPECT_EQ(o.patterns, "p");
  EXPECT_EQ(o.save_folder, "s");
  EXPECT_TRUE(o.attribute_images);
  EXPECT_FALSE(o.description_images);
  EXPECT_TRUE(o.colour_variants);
  EXPECT_EQ(o.jobs, setting_row(Setting::Jobs).default_number) << "an empty box gives the default";
  EXPECT_EQ(o.site.product_page_host, "h");
  EXPECT_EQ(o.folders.default_save, "ds");
  state_.set_text(controls::调节框_同时下载, "8");
  EXPECT_EQ(run_options_from_controls(state_, base).jobs, 8);
  // The cookies file and the description source come from their controls,
  // an emptied line too.
  state_.set_checked(controls::选择框_详情描述图, true);
  state_.set_text(controls::编辑框_Cookie文件, "");
  // The old path is set in the base so that the test can tell an emptied box, which must win, from
  // a box that is ignored.
  base.site.cookie_file = "/old/cookies.txt";
  o = run_options_from_controls(state_, base);
  EXPECT_TRUE(o.site.detail_description);
  EXPECT_EQ(o.site.cookie_file, "");
  EXPECT_EQ(o.site.product_page_host, "h");

  ControlStateHost host(state_, {}, {});
  host.log("line");
  EXPECT_EQ(state_.log_text(), "line");
  // Shown by hand first, so that the idle row of run_finished() has something to hide.
  state_.set_visible(controls::按钮_结束下载, true);
  host.run_finished();
  EXPECT_TRUE(state_.is_visible(controls::按钮_开始下载));
  EXPECT_FALSE(state_.is_visible(controls::按钮_结束下载));
}

// ---- the control handlers ------------------------------------------------

class TestActions final : public WindowActions {
 public:
  using WindowActions::WindowActions;
  // Counts the calls, so the test can see that the button's click reaches this method through the
  // handler table.
  void copy_failed_addresses() override { ++copies; }
  int copies = 0;
};

// Every setting the user changes through its control is stored at once
// through the one table, by the control's own event.
TEST_F(ControllerTest, HandlerTableStoresEverySettingByItsControlsEvent) {
  on_window_created(state_, files_);
  // Nothing is started here; the actions only need a download control to refer to.
  DownloadControl download(state_, prompter_, files_);
  TestActions actions(state_, prompter_, files_, download);
  struct Case {
    Setting setting;
    ControlEvent event;
    const char* shown;   // what the control is given (UTF-8); a flag: "on" or "off"
    const char* stored;  // what the file then holds (UTF-8)
  };
  // The values are what the user would enter. Retries gets 99, which is out of range, and the file
  // must then hold the default 3, so the check is made on storing as well as on loading.
  // PageSource is a choice: checking its button stores the word 浏览器, not 真.
  const Case cases[] = {
      {Setting::MainImages, ControlEvent::Clicked, "off", "假"},
      {Setting::AttributeImages, ControlEvent::Clicked, "off", "假"},
      {Setting::DescriptionImages, ControlEvent::Clicked, "on", "真"},
      {Setting::FolderNameWithId, ControlEvent::Clicked, "off", "假"},
      {Setting::Jobs, ControlEvent::Changed, "12", "12"},
      {Setting::Retries, ControlEvent::Changed, "99", "3"},
      {Setting::SkipExisting, ControlEvent::Clicked, "on", "真"},
      {Setting::ProductMetadata, ControlEvent::Clicked, "on", "真"},
      {Setting::DetailDescription, ControlEvent::Clicked, "on", "真"},
      {Setting::CookieFile, ControlEvent::EditingFinished, "/c/饼.txt", "/c/饼.txt"},
      {Setting::PageSource, ControlEvent::Clicked, "on", "浏览器"},
      {Setting::BrowserPath, ControlEvent::EditingFinished, "/b/浏览器", "/b/浏览器"},
  };
  for (const Case& c : cases) {
    const SettingRow& row = setting_row(c.setting);
    SCOPED_TRACE(row.key);
    // Flags and choices are read from the checked state, the other types from the text, so each
    // kind is given its value in the form the handler will read.
    if (row.type == SettingType::Flag || row.type == SettingType::Choice) {
      state_.set_checked(row.control, std::string_view(c.shown) == "on");
    } else {
      state_.set_text(row.control, gbk(c.shown));
    }
    // Another event of the control does nothing.
    const ControlEvent other = c.event == ControlEvent::Clicked ? ControlEvent::Changed : ControlEvent::Clicked;
    // The false result tells that no handler matched. It is tried before the right event, so the
    // value found in the file below comes from the second call.
    EXPECT_FALSE(handle_control_event(actions, row.control, other));
    EXPECT_TRUE(handle_control_event(actions, row.control, c.event));
    EXPECT_EQ(ini_read(files_.settings_file, gbk(row.section), gbk(row.key)), gbk(c.stored));
  }
  // The other radio button of a choice stores it too.
  state_.set_checked(controls::单选框_浏览器, false);
  state_.set_checked(controls::单选框_直接, true);
  EXPECT_TRUE(handle_control_event(actions, controls::单选框_直接, ControlEvent::Clicked));
  EXPECT_EQ(ini_read(files_.settings_file, gbk("全局设置"), gbk("页面获取方式")), gbk("直接"));
  // The save folder is stored when chosen or when a run starts, not on an edit.
  EXPECT_FALSE(handle_control_event(actions, controls::编辑框_保存位置, ControlEvent::EditingFinished));
  EXPECT_TRUE(handle_control_event(actions, controls::按钮_复制失败的网址, ControlEvent::Clicked));
  EXPECT_EQ(actions.copies, 1);
  EXPECT_TRUE(prompter_.informed.empty());
  // Every handled control is one of the layout's.
  for (const ControlHandler& h : control_handlers()) EXPECT_NE(layout::find_control(h.control), nullptr) << h.control;
}

// A settings file that cannot be written is named in a message, whichever
// way the value was to be stored; the control keeps what the user chose.
TEST_F(ControllerTest, FailedSettingsWriteNamesTheFile) {
  // The start-up comes first, while the path is still free, so that only the writes below meet the
  // folder.
  on_window_created(state_, files_);
  // A folder where the file should be: no write succeeds, also for root.
  fs::create_directory(settings_file());
  // The file is named with this system's separator.
  const std::pair<Text, Text> told{concat(gbk("无法写入设置文件："), shown_path(files_.settings_file)), gbk("错误：")};
  state_.set_checked(controls::选择框_商品信息, true);
  on_setting_changed(state_, files_, prompter_, Setting::ProductMetadata);
  EXPECT_TRUE(state_.get_checked(controls::选择框_商品信息));
  // The answer must not be empty, or the dialog would count as cancelled, nothing would be stored
  // and one of the three messages would be missing.
  prompter_.folder_answer = home_text();
  on_choose_folder_clicked(state_, files_, prompter_);
  on_run_starting(state_, files_, prompter_);
  // One message for each of the three ways to store: the changed box, the chosen folder and the
  // starting run.
  EXPECT_EQ(prompter_.informed, (std::vector<std::pair<Text, Text>>{told, told, told}));
}

// ---- save folder --------------------------------------------------------

TEST_F(ControllerTest, ChosenFolderGoesIntoTheBoxAndTheSettingsFile) {
  // Start-up puts the program directory into the box, and that is the folder the dialog should
  // open at.
  on_window_created(state_, files_);
  TempDir chosen;
  prompter_.folder_answer = utf8_to_gbk(chosen.path());
  on_choose_folder_clicked(state_, files_, prompter_);
  EXPECT_EQ(prompter_.folder_title, gbk("选择相册的存放位置"));
  // Opened at the current folder (the program directory), which exists.
  EXPECT_EQ(prompter_.folder_initial, home_text());
  EXPECT_EQ(state_.get_text(controls::编辑框_保存位置), prompter_.folder_answer);
  // The choice is stored at once, without waiting for a run to start.
  EXPECT_EQ(ini_read(files_.settings_file, gbk("全局设置"), gbk("保存位置")), prompter_.folder_answer);
}

// Cancel leaves the box and the settings file as they were, also for a
// folder that does not exist (yet), which opens the dialog at home.
TEST_F(ControllerTest, CancelledDialogLeavesTheBoxAndTheSettingsFile) {
  on_window_created(state_, files_);
  // Stored first so that there is a file to compare, and so that the box and the file agree on a
  // folder that does not exist.
  ASSERT_TRUE(store_setting(files_, Setting::SaveFolder, "/no/such/folder"));
  const std::string settings_before = read_file(files_.settings_file);
  state_.set_text(controls::编辑框_保存位置, "/no/such/folder");
  prompter_.folder_answer = "";
  on_choose_folder_clicked(state_, files_, prompter_);
  // A folder that does not exist cannot be shown, so the dialog is given another one, but this
  // replacement must not find its way into the box.
  EXPECT_NE(prompter_.folder_initial, "/no/such/folder");
  EXPECT_FALSE(prompter_.folder_initial.empty());
  EXPECT_EQ(state_.get_text(controls::编辑框_保存位置), "/no/such/folder");
  // The whole file is compared, so a rewrite with any changed byte would show, not just a changed
  // save folder.
  EXPECT_EQ(read_file(files_.settings_file), settings_before);
  EXPECT_TRUE(prompter_.informed.empty());
}

// Only a really empty box stands for the program directory. Three blanks are passed on as they
// are, without trimming.
TEST_F(ControllerTest, OpenFolderUsesTheBoxUnchangedOrTheProgramDirectory) {
  on_window_created(state_, files_);
  state_.set_text(controls::编辑框_保存位置, "");
  on_open_folder_clicked(state_, files_, prompter_);
  state_.set_text(controls::编辑框_保存位置, "   ");
  on_open_folder_clicked(state_, files_, prompter_);
  EXPECT_EQ(prompter_.opened, (std::vector<Text>{home_text(), "   "}));
}

// ---- download control ---------------------------------------------------

const Text kStartLines = gbk("正努力获，耐心等待哈！\r\n\r\n启动了下载\r\n");
// Written only when a run gets to its end; the test of a confirmed stop checks that it is absent.
const Text kDone = gbk("\r\n商品下载完毕\r\n");

bool ends_with(const Text& t, const Text& tail) { return t.size() >= tail.size() && t.ends_with(tail); }

// Runs the real worker thread against a local test server. The visibility listener can be called
// from the worker as well as from the test, so visibility_ is only touched under mutex_, and
// released_ is atomic because the server's handler reads it.
class DownloadControlTest : public ControllerTest {
 protected:
  void SetUp() override {
    // The base must come first, since it sets the program directory and fills files_, which every
    // DownloadControl here is built from.
    ControllerTest::SetUp();
    state_.set_visibility_listener([this](std::string_view control, bool visible) {
      std::lock_guard lock(mutex_);
      visibility_.emplace_back(std::string(control), visible);
    });
    state_.set_checked(controls::选择框_属性图, true);
    state_.set_checked(controls::选择框_描述图, true);
    state_.set_text(controls::编辑框_保存位置, utf8_to_gbk(save_.path()));
    // One transfer at a time: these tests follow one request after another.
    state_.set_text(controls::调节框_同时下载, "1");
    // The held page answers once the test lets it go; until then the
    // worker's request is in flight.
    server_.add_handler("/held", [this](const httplib::Request&, httplib::Response& res) {
      // Ends when the test sets released_ or when the server begins to stop, so a test that never
      // lets the page go does not keep the server waiting for it.
      while (!released_.load() && server_.wait_unless_stopping(10)) {
      }
      res.set_content("<title>held</title>", "text/html");
    });
  }
  void TearDown() override {
    // The server cannot be stopped before its accept loop has begun; one
    // answered request proves it has, also in tests that never use it.
    httplib::Client(server_.host()).Get("/page");
    // Lets a held request end even if the test failed before it could do so itself.
    released_ = true;
    // The listener uses mutex_ and visibility_, which belong to this class and are destroyed
    // before the base's state_. It is removed here so that the state never holds a callback into
    // destroyed members.
    state_.set_visibility_listener({});
    ControllerTest::TearDown();
  }

  using Visibility = std::vector<std::pair<std::string, bool>>;
  // Hands over the changes and empties the list, so each check sees only what happened since the
  // last one. Calling it and dropping the result skips the rows that do not matter.
  Visibility take_visibility() {
    std::lock_guard lock(mutex_);
    return std::exchange(visibility_, {});
  }
  // Tests poll this through wait_until to know that the worker's request has arrived. For "/held"
  // that means the worker is in the middle of a transfer and stays there until the page is
  // released.
  bool server_saw(const std::string& path) {
    for (const auto& r : server_.requests()) {
      if (r.path == path) return true;
    }
    return false;
  }

  // Same buttons in the same order as show_running_buttons sets them; the order counts in the
  // comparisons.
  static Visibility running() {
    return {{std::string(controls::按钮_开始下载), false},
            {std::string(controls::按钮_暂停线程), true},
            {std::string(controls::按钮_继续下载), false},
            {std::string(controls::按钮_结束下载), true}};
  }
  static Visibility idle() {
    return {{std::string(controls::按钮_开始下载), true},
            {std::string(controls::按钮_暂停线程), false},
            {std::string(controls::按钮_继续下载), false},
            {std::string(controls::按钮_结束下载), false}};
  }

  // A folder apart from the program directory, so that a test can check whether a run saved
  // anything at all.
  TempDir save_;
  TestServer server_;
  std::atomic<bool> released_{false};
  std::mutex mutex_;
  Visibility visibility_;
};

TEST_F(DownloadControlTest, EmptyBoxShowsTheMessageAndStartsNothing) {
  DownloadControl control(state_, prompter_, files_);
  // Moved away from page 0 first, so that the test can see the click bring the user back to the
  // address box.
  state_.set_page(controls::选择夹1, 2);
  control.on_start_clicked();
  ASSERT_EQ(prompter_.informed.size(), 1u);
  EXPECT_EQ(prompter_.informed[0], std::make_pair(gbk("请输入网址"), gbk("信息：")));
  EXPECT_EQ(state_.get_page(controls::选择夹1), 0);
  EXPECT_EQ(state_.log_text(), "");
  // No worker control exists until a run has really started, so null shows that the click ended at
  // the message.
  EXPECT_EQ(control.worker_control(), nullptr);
  EXPECT_TRUE(take_visibility().empty());
}

// With pages from a browser that cannot start, neither 一键下载 nor
// 登录商店 starts anything: a message tells why.
TEST_F(DownloadControlTest, ABrowserThatCannotStartIsToldBeforeAnything) {
  DownloadControl control(state_, prompter_, files_);
  state_.set_checked(controls::单选框_浏览器, true);
  // The check happens when a button is clicked, not when the path is entered, so setting this is
  // silent.
  state_.set_text(controls::编辑框_浏览器路径, "/no/such/browser");
  state_.set_text(controls::编辑框_目标网址, server_.url("/page"));
  control.on_start_clicked();
  control.on_sign_in_clicked();
  const std::pair<Text, Text> told{gbk("找不到浏览器，请在设置里填写浏览器路径。"), gbk("错误：")};
  // Two equal messages, one from each click.
  EXPECT_EQ(prompter_.informed, (std::vector<std::pair<Text, Text>>{told, told}));
  EXPECT_EQ(control.worker_control(), nullptr);
  EXPECT_EQ(state_.log_text(), "");
  // The address is valid and the server is up, so the missing request shows that the run was held
  // back and did not just fail.
  EXPECT_FALSE(server_saw("/page"));
}

TEST_F(DownloadControlTest, BoxOfSpacesRunsAndFinishesAtOnce) {
  DownloadControl control(state_, prompter_, files_);
  // Blanks are not empty text, so the check for an empty box lets them pass. The run then trims
  // them, finds no address and ends with the completion line.
  state_.set_text(controls::编辑框_目标网址, "   ");
  control.on_start_clicked();
  control.wait();
  EXPECT_EQ(state_.log_text(), kStartLines + kDone);
  EXPECT_EQ(state_.get_page(controls::选择夹2), 1);
  // The list holds the running row and then the idle row, eight changes in all. A worker that ends
  // quickly must not get its idle row in before the running row is complete.
  Visibility expected = running();
  for (auto& v : idle()) expected.push_back(v);
  EXPECT_EQ(take_visibility(), expected);
  EXPECT_FALSE(control.running());
}

TEST_F(DownloadControlTest, FullRunLogsStartLinesFirstAndEndsIdle) {
  DownloadControl control(state_, prompter_, files_);
  state_.set_text(controls::编辑框_目标网址, server_.url("/page"));
  control.on_start_clicked();
  // Holding the pointer keeps the first object alive, so the second one cannot get the same
  // address and make the comparison below fail by chance.
  const std::shared_ptr<WorkerControl> first = control.worker_control();
  control.wait();
  const Text log = state_.log_text();
  // The two start lines come from the click and the next line from the worker, so the click must
  // have logged before the worker can write.
  EXPECT_TRUE(log.starts_with(kStartLines + gbk("\r\n获取商品：") + server_.url("/page"))) << gbk_to_utf8(log);
  EXPECT_TRUE(ends_with(log, kDone)) << gbk_to_utf8(log);
  EXPECT_TRUE(state_.is_visible(controls::按钮_开始下载));
  EXPECT_FALSE(state_.is_visible(controls::按钮_结束下载));

  // A second start replaces the worker's control.
  control.on_start_clicked();
  control.wait();
  EXPECT_NE(control.worker_control(), first);
  EXPECT_TRUE(ends_with(state_.log_text(), kDone));
}

TEST_F(DownloadControlTest, PauseThenCancelledStopStaysPausedUntilResumed) {
  DownloadControl control(state_, prompter_, files_);
  state_.set_text(controls::编辑框_目标网址, server_.url("/held"));
  control.on_start_clicked();
  // The test ends here if the request does not arrive, because the steps below only make sense
  // with the worker inside a transfer.
  ASSERT_TRUE(wait_until([&] { return server_saw("/held"); }));
  // Drops the running row, so that the next check sees only the changes made by the pause.
  take_visibility();

  control.on_pause_clicked();
  EXPECT_EQ(take_visibility(), (Visibility{{std::string(controls::按钮_开始下载), false},
                                           {std::string(controls::按钮_暂停线程), false},
                                           {std::string(controls::按钮_继续下载), true}}));
  EXPECT_TRUE(ends_with(state_.log_text(), gbk("执行了暂停下载功能\r\n")));
  EXPECT_EQ(control.worker_control()->suspend_count(), 1);

  // The page arrives while paused: the worker holds still inside the transfer.
  released_ = true;
  // Taken after the release: from here on the page can arrive, and a worker that was not held
  // would log more within the pause below.
  const Text paused_log = state_.log_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(state_.log_text(), paused_log);

  // The refusal has to leave everything as it was: the suspend count stays 1, no button changes
  // and the log gets no line.
  prompter_.confirm_answer = false;
  control.on_stop_clicked();
  ASSERT_EQ(prompter_.confirmed.size(), 1u);
  EXPECT_EQ(prompter_.confirmed[0], std::make_pair(gbk("您真的要彻底结束下载么？"), gbk("警告！")));
  EXPECT_EQ(control.worker_control()->suspend_count(), 1);
  EXPECT_TRUE(take_visibility().empty());
  EXPECT_TRUE(state_.is_visible(controls::按钮_继续下载));
  // The paused row does not touch this button; it is still visible from the start of the run.
  EXPECT_TRUE(state_.is_visible(controls::按钮_结束下载));
  EXPECT_EQ(state_.log_text(), paused_log);
  EXPECT_TRUE(control.running());

  control.on_resume_clicked();
  // One pause needs one resume: the count goes from 1 back to 0, and the worker goes on with the
  // same transfer to the completion line.
  EXPECT_EQ(control.worker_control()->suspend_count(), 0);
  control.wait();
  const Text log = state_.log_text();
  EXPECT_NE(log.find(gbk("执行了继续下载功能\r\n")), Text::npos);
  EXPECT_TRUE(ends_with(log, kDone)) << gbk_to_utf8(log);
  EXPECT_TRUE(state_.is_visible(controls::按钮_开始下载));
}

TEST_F(DownloadControlTest, ConfirmedStopMidTransferEndsTheRunWithoutCompletionLine) {
  DownloadControl control(state_, prompter_, files_);
  state_.set_text(controls::编辑框_目标网址, server_.url("/held"));
  control.on_start_clicked();
  ASSERT_TRUE(wait_until([&] { return server_saw("/held"); }));
  take_visibility();

  control.on_stop_clicked();
  // The idle row is there as soon as the click returns, before the worker has ended.
  EXPECT_EQ(take_visibility(), idle());
  // The worker abandons the request without the server answering.
  control.wait();
  const Text log = state_.log_text();
  // The stop line must be the last one: after it the worker may not log anything, even though it
  // is still winding down.
  EXPECT_TRUE(ends_with(log, gbk("执行了结束下载\r\n"))) << gbk_to_utf8(log);
  EXPECT_EQ(log.find(gbk("商品下载完毕")), Text::npos);
  // The worker adds no second idle row when it ends. As repeated values are reported too, a second
  // row would show up here.
  EXPECT_TRUE(take_visibility().empty());
  EXPECT_TRUE(fs::is_empty(save_.path()));
}

TEST_F(DownloadControlTest, StopWhilePausedEndsTheRun) {
  DownloadControl control(state_, prompter_, files_);
  // The second address is there to show that the run does not go on to the next product after the
  // stop.
  state_.set_text(controls::编辑框_目标网址, server_.url("/held") + "\r\n" + server_.url("/page"));
  control.on_start_clicked();
  ASSERT_TRUE(wait_until([&] { return server_saw("/held"); }));
  control.on_pause_clicked();
  // The page may now arrive, but the worker is still suspended and cannot act on it before the
  // stop below.
  released_ = true;
  // No resume comes first, so the stop itself has to get the suspended worker moving again;
  // otherwise the wait() below would not return.
  control.on_stop_clicked();
  control.wait();
  const Text log = state_.log_text();
  EXPECT_TRUE(ends_with(log, gbk("执行了结束下载\r\n"))) << gbk_to_utf8(log);
  EXPECT_FALSE(server_saw("/page"));
  EXPECT_TRUE(state_.is_visible(controls::按钮_开始下载));
  // The pause had shown this button, and the idle row of the stop has to hide it again.
  EXPECT_FALSE(state_.is_visible(controls::按钮_继续下载));
}

}  // namespace
}  // namespace skupix
