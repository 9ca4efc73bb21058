// SPDX-License-Identifier: MIT
// The settings file reader and writer.
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs/files.h"
#include "support/fifo.h"
#include "support/temporaries.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace skupix::literals;

// ---- Settings file -----------------------------------------------------------

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(tmp_.path().empty()); }
  // The file's GBK path and its native twin.
  Text file() const { return concat(utf8_to_gbk(tmp_.path()), "\\配置.ini"_gbk); }
  fs::path native() const { return native_path(file()); }
  void put(const std::string& bytes) const { std::ofstream(native(), std::ios::binary) << bytes; }
  std::string content() const {
    std::ifstream in(native(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()));
  }

 private:
  testing::TempDir tmp_;
};

// 丄 (81 41) and 乤 (81 61): the same lead byte, trail bytes "A" and "a".
const Text kUpperTrail = "\x81\x41";
const Text kLowerTrail = "\x81\x61";

TEST_F(IniFile, ReadFindsSectionsAndKeysAsThePlatformDoes) {
  put(concat("; 注释\r\n"_gbk, "[全局设置]\r\n"_gbk, "  保存位置 =  \"D:\\图片\\\"  \r\n"_gbk,
             "[Section]\r\n"
             "Key=first\r\n"
             "KEY=duplicate\r\n"
             "\t spaced key \t=  spaced value\t\r\n"
             "single='q'\r\n"
             "half=\"x\r\n"
             "mixed=\"x'\r\n"
             "inner=a \"b\" c\r\n"
             "equals=a=b\r\n"
             "empty=\r\n"
             "bare\r\n"
             "[ section ]\r\n"
             "Key=second section\r\n"
             "[",
             kLowerTrail, "]\n", "k=lower\n", "[", kUpperTrail, "]\n",
             "k=upper"));  // no line break after the last line
  struct Case {
    Text section, key, want;
  } cases[] = {
      {"全局设置"_gbk, "保存位置"_gbk, "D:\\图片\\"_gbk},
      {"section", "key", "first"},  // ASCII case ignored; the first section and key win
      {"SECTION", "spaced key", "spaced value"},
      {"Section", "single", "q"},
      {"Section", "half", "\"x"},
      {"Section", "mixed", "\"x'"},
      {"Section", "inner", "a \"b\" c"},
      {"Section", "equals", "a=b"},
      {"Section", "empty", ""},
      {"Section", "bare", ""},
      {"Section", "missing", ""},
      {"Nowhere", "Key", ""},
      // A trail byte that is a letter is part of its character and never folded.
      {kUpperTrail, "k", "upper"},
      {kLowerTrail, "k", "lower"},
      {"", "k", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini_read(file(), c.section, c.key), c.want) << "[" << c.section << "] " << c.key;
  }
  EXPECT_EQ(ini_read(concat(file(), ".missing"), "Section", "Key"), "");
}

TEST_F(IniFile, ReadReturnsAtMost10239BytesCutBetweenCharacters) {
  put("[s]\r\na=" + std::string(20000, 'x') + "\r\nb=" + std::string(10238, 'y') + "\xB0\xA1" + "\r\n");
  EXPECT_EQ(ini_read(file(), "s", "a"), std::string(10239, 'x'));
  // 10238 bytes and a two-byte character: the character does not fit whole.
  EXPECT_EQ(ini_read(file(), "s", "b"), std::string(10238, 'y'));

  const Text fits = std::string(10237, 'z') + "\xB0\xA1";
  ASSERT_TRUE(ini_write(file(), "s", "c", fits));
  EXPECT_EQ(ini_read(file(), "s", "c"), fits);
}

TEST_F(IniFile, WriteCreatesFileSectionAndKey) {
  ASSERT_TRUE(ini_write(file(), "下载模式"_gbk, "属性图"_gbk, "假"_gbk));
  EXPECT_EQ(content(), "[下载模式]\r\n属性图=假\r\n"_gbk);
  ASSERT_TRUE(ini_write(file(), "下载模式"_gbk, "描述图"_gbk, "真"_gbk));
  ASSERT_TRUE(ini_write(file(), "全局设置"_gbk, "保存位置"_gbk, "/home/u/图"_gbk));
  EXPECT_EQ(content(), "[下载模式]\r\n属性图=假\r\n描述图=真\r\n[全局设置]\r\n保存位置=/home/u/图\r\n"_gbk);
  EXPECT_EQ(ini_read(file(), "下载模式"_gbk, "属性图"_gbk), "假"_gbk);
  EXPECT_EQ(ini_read(file(), "全局设置"_gbk, "保存位置"_gbk), "/home/u/图"_gbk);
  EXPECT_EQ(entries(), 1u);  // the temporary file is gone
}

TEST_F(IniFile, WriteRemovesTemporariesAKilledWriteLeft) {
  const fs::path folder = native().parent_path();
  const std::vector<std::string> kept = testing::plant_temporaries(folder);
  ASSERT_TRUE(ini_write(file(), "s", "k", "v"));
  EXPECT_EQ(testing::temporaries_left(folder), kept);
}

TEST_F(IniFile, WriteChangesOneLineAndKeepsEveryOtherByte) {
  const std::string before =
      "; kept\r\n"
      "[A]\r\n"
      "  Mode = old ; not a comment\r\n"
      "other=1\r\n"
      "\r\n"
      "[B]\r\n"
      "x = \"quoted\"\r\n"
      "\xB0\xA1\r\n";
  put(before);
  ASSERT_TRUE(ini_write(file(), "a", "MODE", "new"));
  // The key keeps its spelling in the file.
  EXPECT_EQ(content(),
            "; kept\r\n"
            "[A]\r\n"
            "Mode=new\r\n"
            "other=1\r\n"
            "\r\n"
            "[B]\r\n"
            "x = \"quoted\"\r\n"
            "\xB0\xA1\r\n");

  // A new key goes after the section's last line, before the blank line.
  put(before);
  ASSERT_TRUE(ini_write(file(), "A", "added", "v"));
  EXPECT_EQ(content(),
            "; kept\r\n"
            "[A]\r\n"
            "  Mode = old ; not a comment\r\n"
            "other=1\r\n"
            "added=v\r\n"
            "\r\n"
            "[B]\r\n"
            "x = \"quoted\"\r\n"
            "\xB0\xA1\r\n");
  EXPECT_EQ(ini_read(file(), "A", "Mode"), "old ; not a comment");
}

TEST_F(IniFile, WriteFollowsTheFilesLineEndsAndAMissingFinalBreak) {
  put("[A]\nk=1");
  ASSERT_TRUE(ini_write(file(), "A", "j", "2"));
  EXPECT_EQ(content(), "[A]\nk=1\nj=2\n");

  put("[A]\r\nk=1");
  ASSERT_TRUE(ini_write(file(), "B", "j", "2"));
  EXPECT_EQ(content(), "[A]\r\nk=1\r\n[B]\r\nj=2\r\n");

  put("[A]");
  ASSERT_TRUE(ini_write(file(), "a", "k", "v"));
  EXPECT_EQ(content(), "[A]\r\nk=v\r\n");
}

// A lone CR ends a line for the reader and the writer alike; the bytes of
// every line the write does not touch stay as they were, CRs included.
TEST_F(IniFile, LoneCrEndsALine) {
  put("[A]\rk=1\r");
  EXPECT_EQ(ini_read(file(), "A", "k"), "1");
  ASSERT_TRUE(ini_write(file(), "A", "j", "2"));
  EXPECT_EQ(content(), "[A]\rk=1\rj=2\r\n");
  EXPECT_EQ(ini_read(file(), "A", "j"), "2");
  ASSERT_TRUE(ini_write(file(), "A", "k", "3"));
  EXPECT_EQ(content(), "[A]\rk=3\rj=2\r\n");
  EXPECT_EQ(ini_read(file(), "A", "k"), "3");

  // A section header behind a lone CR starts that section.
  put("[A]\r\nx=1\r[B]\r\nk=b\r\n");
  EXPECT_EQ(ini_read(file(), "A", "k"), "");
  EXPECT_EQ(ini_read(file(), "B", "k"), "b");
  ASSERT_TRUE(ini_write(file(), "B", "k", "c"));
  EXPECT_EQ(content(), "[A]\r\nx=1\r[B]\r\nk=c\r\n");

  // CR CR LF is a lone CR and then a CR LF: an empty line follows the key.
  put("[A]\r\nk=1\r\r\nz=9");
  ASSERT_TRUE(ini_write(file(), "A", "k", "2"));
  EXPECT_EQ(content(), "[A]\r\nk=2\r\r\nz=9");
  EXPECT_EQ(ini_read(file(), "A", "z"), "9");

  // A file ending in a lone CR needs no further break before a new section.
  put("[A]\rk=1\r");
  ASSERT_TRUE(ini_write(file(), "B", "k", "2"));
  EXPECT_EQ(content(), "[A]\rk=1\r[B]\r\nk=2\r\n");
  EXPECT_EQ(ini_read(file(), "B", "k"), "2");
}

TEST_F(IniFile, WriteRefusesLineBreaksAndUnwritableFiles) {
  put("[A]\r\nk=1\r\n");
  // A value holding a line break would add a key of its own.
  EXPECT_FALSE(ini_write(file(), "A", "k", "x\r\nevil=1"));
  EXPECT_FALSE(ini_write(file(), "A", "k\n", "x"));
  EXPECT_FALSE(ini_write(file(), "A\r", "k", "x"));
  EXPECT_FALSE(ini_write(file(), "", "k", "x"));
  EXPECT_FALSE(ini_write(file(), "A", "", "x"));
  EXPECT_EQ(content(), "[A]\r\nk=1\r\n");

  const Text elsewhere = concat(file(), ".d\\x.ini");  // folder missing
  EXPECT_FALSE(ini_write(elsewhere, "A", "k", "v"));
}

// A FIFO of that name (or any file that is not a regular file) reads as a
// missing file and is never replaced; neither call waits for a writer.
TEST_F(IniFile, FifoReadsAsMissingAndIsNotWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#endif
  ASSERT_TRUE(testing::make_fifo(native()));
  Text got = "unset";
  EXPECT_TRUE(testing::returns_within(native(), [&] { got = ini_read(file(), "A", "k"); }));
  EXPECT_EQ(got, "");
  bool written = true;
  EXPECT_TRUE(testing::returns_within(native(), [&] { written = ini_write(file(), "A", "k", "v"); }));
  EXPECT_FALSE(written);
  EXPECT_TRUE(fs::is_fifo(native()));
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace skupix
