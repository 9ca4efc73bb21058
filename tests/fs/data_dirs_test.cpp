// SPDX-License-Identifier: MIT
// Where settings, patterns, the page dump and new downloads go: beside the
// program in a build tree or with SKUPIX_HOME, under the user's XDG folders
// when installed.
#include "fs/data_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fs/files.h"
#include "support/scoped_env.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix {
namespace {

namespace fs = std::filesystem;
using namespace skupix::literals;

using skupix::testing::ScopedEnv;

// Expected paths are built as UTF-8 but compared with the GBK text that the directory functions
// return, so the loops below convert each one here first.
Text gbk_of(const fs::path& p) { return utf8_to_gbk(p.string()); }

// Missing parent folders are made first, since an ofstream creates a file but no folders, and its
// failure to open would pass unnoticed here.
void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

TEST(InstalledLocation, DecidesByPrefixInstalledTreeAndWritability) {
  testing::TempDir tmp;
  const fs::path root = tmp.path();
  fs::create_directories(root / "usr/bin");
  // Shares the leading characters "usr" with the prefix but is a different folder, so a plain
  // string comparison of the two paths would wrongly match.
  fs::create_directories(root / "usr2/bin");
  fs::create_directories(root / "build/src/cli");
  fs::create_directories(root / "bare/bin");
  // Stands in for an installed tree: seen from .local/bin, the page is at
  // ../share/skupix/help.html. That makes the folder count as installed although the prefix under
  // test is usr and the folder is writable.
  touch(root / "home/u/.local/share/skupix/help.html");
  fs::create_directories(root / "home/u/.local/bin");
#ifdef _WIN32
  GTEST_SKIP() << "installed trees are Linux's, and wine makes no symbolic links";
#endif
  // With link as the prefix and usr/bin as the folder, the two match only once the link is
  // resolved.
  fs::create_symlink(root / "usr", root / "link");

  struct Case {
    const char* what;
    fs::path folder;
    // An empty or relative prefix matches nothing, which leaves the decision to the help page and
    // to whether the folder can be written.
    fs::path prefix;
    bool installed;
  } cases[] = {
      {"under the prefix", root / "usr/bin", root / "usr", true},
      {"prefix with a trailing slash", root / "usr/bin", (root / "usr").string() + "/", true},
      {"the prefix itself", root / "usr", root / "usr", true},
      {"prefix through a symbolic link", root / "usr/bin", root / "link", true},
      {"a name that only starts like the prefix", root / "usr2/bin", root / "usr", false},
      {"build tree outside the prefix", root / "build/src/cli", root / "usr", false},
      {"no prefix, writable build tree", root / "build/src/cli", "", false},
      {"relative prefix is no prefix", root / "build/src/cli", "usr", false},
      {"installed into another prefix", root / "home/u/.local/bin", root / "usr", true},
      {"bin folder without the installed help page", root / "bare/bin", root / "usr", false},
      {"missing folder cannot be written", root / "gone/bin", root / "usr", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_installed_location(c.folder, c.prefix), c.installed) << c.what;

#ifndef _WIN32
  // Root may write any folder, so a read-only one only tells for other users.
  // (Windows has no chmod-made read-only folders.)
  if (::geteuid() != 0) {
    // Lies outside the prefix and has no help page, so the missing write permission alone must
    // make it count as installed.
    fs::create_directories(root / "ro/bin");
    ::chmod((root / "ro/bin").c_str(), 0555);
    EXPECT_TRUE(is_installed_location(root / "ro/bin", root / "usr"));
    ::chmod((root / "ro/bin").c_str(), 0755);
  }
#endif
}

TEST(RunsInstalled, BuildTreeAndSkupixHomeAreNotInstalled) {
  {
    // Unsets the variable, so that a value from the developer's own shell cannot decide the
    // result.
    ScopedEnv home("SKUPIX_HOME", nullptr);
    EXPECT_FALSE(runs_installed());  // this test runs from the build tree
  }
  ScopedEnv home("SKUPIX_HOME", "/srv/skupix");
  EXPECT_FALSE(runs_installed());
}

// A fresh HOME and no XDG or SKUPIX_HOME variables for each test.
class DataDirsTest : public ::testing::Test {
 protected:
  // With an empty temporary path, home() would be relative and the tests would work in the current
  // folder; a fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  // The non-ASCII name makes every path under home depend on a correct conversion from UTF-8 to
  // GBK. This only builds the path and creates nothing.
  fs::path home() const { return fs::path(tmp_.path()) / u8"家"; }

  // Must stay declared before home_, whose initializer reads its path; members are initialized in
  // declaration order and destroyed in reverse.
  testing::TempDir tmp_;
  ScopedEnv home_{"HOME", (fs::path(tmp_.path()) / u8"家").string()};
  ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv pictures_{"XDG_PICTURES_DIR", nullptr};
  ScopedEnv skupix_home_{"SKUPIX_HOME", nullptr};
};

TEST_F(DataDirsTest, NotInstalledKeepsEverythingInTheProgramDirectory) {
  EXPECT_EQ(data_directory(false), program_directory());
  EXPECT_EQ(default_save_directory(false), program_directory());
  // Without an argument the functions must settle the installed question themselves, and agree
  // with the explicit false above.
  EXPECT_EQ(data_directory(), program_directory());
  EXPECT_EQ(default_save_directory(), program_directory());
  EXPECT_FALSE(fs::exists(home() / ".config"));
}

TEST_F(DataDirsTest, SkupixHomeWinsOverInstalled) {
  ScopedEnv skupix_home("SKUPIX_HOME", "/srv/商品图/");
  // A decoy: were SKUPIX_HOME passed over, the data folder would be created under cfg, which the
  // last check would notice.
  ScopedEnv config("XDG_CONFIG_HOME", (home() / "cfg").string());
  // The trailing slash of the variable is dropped from the result.
  EXPECT_EQ(data_directory(true), "/srv/商品图"_gbk);
  EXPECT_EQ(default_save_directory(true), "/srv/商品图"_gbk);
  EXPECT_FALSE(fs::exists(home() / "cfg"));
}

TEST_F(DataDirsTest, InstalledDataFolderFollowsXdgConfigHomeAndIsCreated) {
#ifdef _WIN32
  GTEST_SKIP() << "XDG folders are Linux's; Windows keeps the data in %APPDATA%";
#endif
  struct Case {
    const char* what;
    std::optional<std::string> xdg_config_home;
    fs::path want;
  } cases[] = {
      {"unset", std::nullopt, home() / ".config/skupix"},
      {"empty", "", home() / ".config/skupix"},
      {"relative, ignored", "rel/cfg", home() / ".config/skupix"},
      {"absolute", (home() / u8"配置目录").string(), home() / u8"配置目录/skupix"},
      {"absolute with a trailing slash", (home() / "c").string() + "/", home() / "c/skupix"},
  };
  for (const Case& c : cases) {
    // Keeps unset (nullptr) apart from set but empty (""), though both must lead to the same
    // fallback.
    ScopedEnv config("XDG_CONFIG_HOME", c.xdg_config_home ? c.xdg_config_home->c_str() : nullptr);
    EXPECT_EQ(data_directory(true), gbk_of(c.want)) << c.what;
    // The first three cases share one folder: the first has to create it, and the next two must
    // accept that it exists.
    EXPECT_TRUE(fs::is_directory(c.want)) << c.what;
  }
}

TEST_F(DataDirsTest, InstalledSaveFolderFollowsXdgPicturesDirAndIsNotCreated) {
#ifdef _WIN32
  GTEST_SKIP() << "XDG folders are Linux's; Windows saves into the user's Pictures folder";
#endif
  struct Case {
    const char* what;
    std::optional<std::string> xdg_pictures_dir;
    // An absolute XDG_PICTURES_DIR is used as it is, less its trailing slash, while the fallback
    // adds skupix below Pictures. The data folder differs: it gets skupix added in both cases.
    fs::path want;
  } cases[] = {
      {"unset", std::nullopt, home() / "Pictures/skupix"},
      {"relative, ignored", "Bilder", home() / "Pictures/skupix"},
      {"absolute", (home() / u8"图片").string() + "/", home() / u8"图片"},
  };
  for (const Case& c : cases) {
    ScopedEnv pictures("XDG_PICTURES_DIR", c.xdg_pictures_dir ? c.xdg_pictures_dir->c_str() : nullptr);
    EXPECT_EQ(default_save_directory(true), gbk_of(c.want)) << c.what;
    // Asking for the save folder only names it; unlike data_directory, the call must leave the
    // disk unchanged.
    EXPECT_FALSE(fs::exists(c.want)) << c.what;
  }
}

}  // namespace
}  // namespace skupix
