// SPDX-License-Identifier: MIT
// Paths, whole-file reads and writes, folder operations and site settings.
#include "fs/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fs/atomic_file.h"
#include "fs/directories.h"
#include "support/fifo.h"
#include "support/file_bytes.h"
#include "support/scoped_env.h"
#include "support/temporaries.h"
#include "support/test_server.h"
#include "support/utf8_path.h"
#include "text/gbk.h"

namespace skupix {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace skupix::literals;

// 乗 is 81 5C in GBK: its trail byte is the byte of "\".
const Text kTrail5C = "\x81\x5C";
const std::string kTrail5CUtf8 = "乗";

using skupix::testing::ScopedEnv;

using skupix::testing::slurp;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A sandbox folder with its path both as a native path and as a GBK text.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  fs::path root() const { return fs::path(tmp_.path()); }
  Text gbk_root() const { return utf8_to_gbk(tmp_.path()); }
  Text at(std::string_view gbk_name) const { return concat(gbk_root(), "\\", gbk_name); }

 private:
  testing::TempDir tmp_;
};

TEST(NativePath, DecodesGbkAndTurnsBackslashesIntoSeparators) {
#ifdef _WIN32
  GTEST_SKIP() << "\"\\\" is the separator of Windows paths, which keep it";
#endif
  struct Case {
    Text gbk;
    std::string want;
  } cases[] = {
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"/home/u\\x\\", "/home/u/x/"},
      {"\\配置.ini"_gbk, "/配置.ini"},
      // The trail byte 5C belongs to its character; only the real "\" separates.
      {concat("d\\", kTrail5C, "\\e"), "d/" + kTrail5CUtf8 + "/e"},
      {concat(kTrail5C, kTrail5C), kTrail5CUtf8 + kTrail5CUtf8},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(native_path(c.gbk).string(), c.want) << "input: " << c.gbk;
}

TEST(ProgramDirectory, FollowsSkupixHomeElseTheExecutable) {
  {
    ScopedEnv home("SKUPIX_HOME", "/srv/商品图//");
    EXPECT_EQ(program_directory(), "/srv/商品图"_gbk);  // GBK, no trailing separator
  }
#ifndef _WIN32  // the executable's folder is read from /proc/self/exe, which Windows has not
  {
    ScopedEnv home("SKUPIX_HOME", "");
    EXPECT_EQ(program_directory(), utf8_to_gbk(fs::read_symlink("/proc/self/exe").parent_path().string()));
  }
  ScopedEnv home("SKUPIX_HOME", nullptr);
  EXPECT_EQ(program_directory(), utf8_to_gbk(fs::read_symlink("/proc/self/exe").parent_path().string()));
#endif
}

TEST_F(FilesTest, WriteThenReadKeepsEveryByte) {
  const Text path = at(concat("图"_gbk, kTrail5C, ".bin"));
  const Bytes bytes = "a\0b\r\n\xFF"s;
  ASSERT_TRUE(write_file(path, bytes));
  EXPECT_EQ(slurp(root() / testing::utf8_path("图" + kTrail5CUtf8 + ".bin")), bytes);
  EXPECT_EQ(read_file(path), bytes);

  // A shorter content replaces a longer one completely; no bytes make an empty file.
  ASSERT_TRUE(write_file(path, "xy"));
  EXPECT_EQ(read_file(path), "xy");
  ASSERT_TRUE(write_file(path, ""));
  EXPECT_TRUE(fs::exists(native_path(path)));
  EXPECT_EQ(fs::file_size(native_path(path)), 0u);

  // The temporary file used while writing is gone.
  EXPECT_EQ(entries(root()).size(), 1u);
}

TEST_F(FilesTest, WriteFailsWithoutTouchingWhatIsThere) {
  fs::create_directory(root() / "dir");
  const struct {
    const char* name;
    int error;
  } cases[] = {{"missing\\x.txt", ENOENT}, {"dir", EISDIR}, {"dir\\", EINVAL}};
  for (const auto& c : cases) {
    int error = 0;
    EXPECT_FALSE(write_file(at(c.name), "x", error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name << ": " << std::strerror(error);
  }
  EXPECT_TRUE(fs::is_directory(root() / "dir"));
  EXPECT_EQ(entries(root()), std::vector<std::string>{"dir"});
}

// The steps of an atomic file: what is abandoned or dropped never reaches
// the final name, and a file that failed once cannot be committed.
TEST_F(FilesTest, AtomicFileSteps) {
  const Text path = at("a.bin");
  ASSERT_TRUE(write_file(path, "old"));
  {
    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("first try"));
    ASSERT_TRUE(file.truncate());
    EXPECT_EQ(file.size(), 0u);
    ASSERT_TRUE(file.write("new"));
    EXPECT_EQ(read_file(path), "old") << "nothing shows before the commit";
    file.abandon();
    EXPECT_FALSE(file.commit()) << "an abandoned file has nothing to commit";
  }
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(entries(root()), std::vector<std::string>{"a.bin"});
  {
    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(file.size(), 3u);
  }
  EXPECT_EQ(read_file(path), "new");
  {
    AtomicFile file(at("dir-of-that-name"));
    fs::create_directory(root() / "dir-of-that-name");
    EXPECT_FALSE(file.open());
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(file.error(), EISDIR);
    EXPECT_FALSE(file.write("x"));
    EXPECT_FALSE(file.commit());
  }
  EXPECT_EQ(entries(root()), (std::vector<std::string>{"a.bin", "dir-of-that-name"}));
}

TEST_F(FilesTest, ReplacedFileKeepsItsPermissions) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX permission bits";
#else
  const Text path = at("p.txt");
  ASSERT_TRUE(write_file(path, "1"));
  ::chmod(native_path(path).c_str(), 0640);
  ASSERT_TRUE(write_file(path, "2"));
  struct stat info {};
  ASSERT_EQ(::stat(native_path(path).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
#endif
}

TEST_F(FilesTest, ReadOnlyFileAndFolderAreNotWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no chmod-made read-only files and folders";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const Text file = at("ro.txt");
  ASSERT_TRUE(write_file(file, "old"));
  ::chmod(native_path(file).c_str(), 0444);
  EXPECT_FALSE(write_file(file, "new"));
  EXPECT_EQ(read_file(file), "old");

  fs::create_directory(root() / "ro");
  ::chmod((root() / "ro").c_str(), 0555);
  EXPECT_FALSE(write_file(at("ro\\x.txt"), "x"));
  ::chmod((root() / "ro").c_str(), 0755);
#endif
}

TEST_F(FilesTest, ReadFileOfWhatIsNoFileIsEmpty) {
  fs::create_directory(root() / "dir");
  EXPECT_EQ(read_file(at("missing.txt")), "");
  EXPECT_EQ(read_file(at("dir")), "");
  EXPECT_EQ(read_file(""), "");
}

// A FIFO waits for a writer and a device may never end: both read as
// missing, at once, and a read of a regular file through a link still works.
TEST_F(FilesTest, ReadFileOfAFifoOrADeviceReturnsAtOnceAndEmpty) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs or /dev devices in its file system";
#endif
  ASSERT_TRUE(testing::make_fifo(root() / u8"配置.ini"));
  Bytes got = "unset";
  EXPECT_TRUE(testing::returns_within(root() / u8"配置.ini", [&] { got = read_file(at("配置.ini"_gbk)); }));
  EXPECT_EQ(got, "");
  Bytes content = "unset";
  EXPECT_TRUE(testing::returns_within(root() / u8"配置.ini",
                                      [&] { EXPECT_FALSE(read_regular_file(root() / u8"配置.ini", content)); }));
  EXPECT_EQ(content, "");

  EXPECT_EQ(read_file("/dev/zero"), "");
  EXPECT_FALSE(read_regular_file("/dev/zero", content));

  testing::spit(root() / "real.txt", "bytes");
  fs::create_symlink(root() / "real.txt", root() / "link.txt");
  EXPECT_EQ(read_file(at("link.txt")), "bytes");
  EXPECT_TRUE(read_regular_file(root() / "link.txt", content));
  EXPECT_EQ(content, "bytes");
}

TEST_F(FilesTest, IsDirectory) {
  fs::create_directory(root() / "d");
  std::ofstream(root() / "f") << "x";
  struct Case {
    Text path;
    bool want;
  } cases[] = {
      {gbk_root(), true}, {at("d"), true}, {at("d\\"), true}, {at("f"), false}, {at("nothing"), false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_directory(c.path), c.want) << "path: " << c.path;
}

TEST_F(FilesTest, EnsureDirectoryCreatesEveryLevelAndEndsTheCallersText) {
  Text path = at("a\\b\\c");
  EXPECT_TRUE(ensure_directory(path));
  EXPECT_EQ(path, at("a\\b\\c\\"));
  EXPECT_TRUE(fs::is_directory(root() / "a/b/c"));  // the last level too

  // An existing folder: true, and a text that already ends in "\" stays as it is.
  std::ofstream(root() / "a/b/c/keep.jpg") << "x";
  EXPECT_TRUE(ensure_directory(path));
  EXPECT_EQ(path, at("a\\b\\c\\"));
  EXPECT_TRUE(fs::exists(root() / "a/b/c/keep.jpg"));

  // A name ending in a character whose trail byte is 5C still gets its "\".
  Text trail = at(concat("x", kTrail5C));
  EXPECT_TRUE(ensure_directory(trail));
  EXPECT_EQ(trail, at(concat("x", kTrail5C, "\\")));
  EXPECT_TRUE(fs::is_directory(root() / testing::utf8_path("x" + kTrail5CUtf8)));

  // A file in the way.
  std::ofstream(root() / "file") << "x";
  Text blocked = at("file\\sub");
  EXPECT_FALSE(ensure_directory(blocked));
}

// What make_directory found, as the pipeline tells a fresh folder from one
// an earlier run left.
TEST_F(FilesTest, MakeDirectoryTellsWhetherItWasThere) {
  std::ofstream(root() / "file") << "x";
  const struct {
    const char* path;
    MadeDirectory made;
  } cases[] = {
      {"new", MadeDirectory::Created},  {"new", MadeDirectory::Existed}, {"a\\b\\c", MadeDirectory::Created},
      {"a\\b", MadeDirectory::Existed}, {"file", MadeDirectory::Failed}, {"file\\sub", MadeDirectory::Failed},
  };
  for (const auto& c : cases) {
    Text path = at(c.path);
    int error = 0;
    EXPECT_EQ(make_directory(path, error), c.made) << c.path;
    EXPECT_EQ(path, at(concat(c.path, "\\"))) << c.path;
    EXPECT_EQ(error != 0, c.made == MadeDirectory::Failed) << c.path;
  }
  EXPECT_TRUE(fs::is_directory(root() / "a/b/c"));
}

#ifndef _WIN32
// The parent process's start in /proc, as the temporaries of a process
// that still runs carry it.
std::string parent_stamp() {
  std::ifstream in("/proc/" + std::to_string(::getppid()) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  char name[64];
  std::snprintf(name, sizeof name, "%x-%llx", static_cast<unsigned>(::getppid()), std::stoull(field));
  return name;
}
#endif

// A temporary file is stale when the process its name names has ended (or
// its id now belongs to a process that started later): however new its file
// time, as a kill and an immediate resume leave it. The temporaries of
// running processes stay, this one's too.
TEST_F(FilesTest, StaleTemporariesAreKnownByTheirWriter) {
  std::vector<std::string> kept = testing::plant_temporaries(root());
#ifndef _WIN32
  const std::string running = ".skupix-" + parent_stamp() + "-12345678.tmp";
  std::ofstream(root() / running) << "partial";
  kept.push_back(running);
#endif
  // A folder of such a name is no temporary file.
  fs::create_directory(root() / ".skupix-ba9876543210.tmp");
  kept.push_back(".skupix-ba9876543210.tmp");
  std::sort(kept.begin(), kept.end());
  remove_stale_temporaries(gbk_root());
  EXPECT_EQ(testing::temporaries_left(root()), kept);
}

TEST_F(FilesTest, RemoveDirectoryDeletesThatFolderAndNothingElse) {
#ifdef _WIN32
  GTEST_SKIP() << "mingw's standard library makes no symbolic links";
#endif
  // A title holding the text of an environment variable between percent signs.
  fs::create_directories(root() / u8"a%HOME%b/主图/deep");
  std::ofstream(root() / u8"a%HOME%b/主图/deep/1.jpg") << "x";
  fs::create_directories(root() / "HOME");
  fs::create_directories(root() / "outside");
  std::ofstream(root() / "outside/precious.jpg") << "x";
  // A link inside the folder is removed as a link; its target stays.
  fs::create_directory_symlink(root() / "outside", root() / "a%HOME%b/link");

  Text path = at("a%HOME%b");
  remove_directory(path);
  EXPECT_EQ(path, at("a%HOME%b\\"));
  EXPECT_FALSE(is_directory(path));  // gone once the call returns
  EXPECT_TRUE(fs::is_directory(root() / "HOME"));
  EXPECT_TRUE(fs::exists(root() / "outside/precious.jpg"));
}

TEST_F(FilesTest, RemoveDirectoryOfALinkRemovesOnlyTheLink) {
#ifdef _WIN32
  GTEST_SKIP() << "mingw's standard library makes no symbolic links";
#endif
  fs::create_directories(root() / "target");
  std::ofstream(root() / "target/keep.jpg") << "x";
  fs::create_directory_symlink(root() / "target", root() / "link");
  Text path = at("link\\");
  remove_directory(path);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "link")));
  EXPECT_TRUE(fs::exists(root() / "target/keep.jpg"));
}

TEST_F(FilesTest, RemoveDirectoryOfAMissingPathDoesNothing) {
  std::ofstream(root() / "file") << "x";
  for (const Text name : {"missing", "file"}) {
    Text path = at(name);
    const Text before = path;
    remove_directory(path);
    EXPECT_EQ(path, before) << "the text changes only for an existing folder";
  }
  EXPECT_TRUE(fs::exists(root() / "file"));
}

}  // namespace
}  // namespace skupix
