// SPDX-License-Identifier: MIT
// httplib.h brings winsock2.h on Windows, before windows.h.
#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>
#include <turbojpeg.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_summary.h"
#include "cli/cli_options.h"
#include "cli/cli_process.h"
#include "cli/run_report.h"
#include "support/fifo.h"
#include "support/file_bytes.h"
#include "support/temporaries.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix {
namespace {

namespace fs = std::filesystem;
using skupix::testing::CliProcess;
using skupix::testing::Route;
using skupix::testing::TempDir;
using skupix::testing::TestServer;
using skupix::testing::wait_until;

using skupix::testing::slurp;
using skupix::testing::spit;

std::string crlf_to_lf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result run_cli(const std::vector<std::string>& args, const std::string& home, std::string_view input = {}) {
  CliProcess p(args, home, input);
  const int status = p.wait();
  return {status, p.out(), p.err()};
}

// ---- decoding image files ----------------------------------------------------

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // packed 8-bit RGB rows, top to bottom

  // False when every pixel has the same colour.
  bool varied() const {
    for (std::size_t at = 3; at + 3 <= rgb.size(); at += 3) {
      if (!std::equal(rgb.begin(), rgb.begin() + 3, rgb.begin() + static_cast<std::ptrdiff_t>(at))) return true;
    }
    return false;
  }
};

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// The pixels of a JPEG file; nothing when it does not decode cleanly (a
// warning, such as for truncated data, counts as a failure).
std::optional<Picture> decode_jpeg(const std::string& bytes) {
  const std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
  if (!tj) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());  // 32 bits on Windows; test images are small
  Picture p;
  int subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.get(), data, size, &p.width, &p.height, &subsampling, &colourspace) != 0) {
    return std::nullopt;
  }
  p.rgb.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 3);
  if (tjDecompress2(tj.get(), data, size, p.rgb.data(), p.width, 0, p.height, TJPF_RGB, TJFLAG_STOPONWARNING) != 0) {
    return std::nullopt;
  }
  return p;
}

// png_image with its reader state released on every path.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// The pixels of a PNG file as 8-bit RGB; nothing when it does not decode.
std::optional<Picture> decode_png(const std::string& bytes) {
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()) == 0) return std::nullopt;
  png.image.format = PNG_FORMAT_RGB;
  Picture p{static_cast<int>(png.image.width), static_cast<int>(png.image.height),
            std::vector<unsigned char>(PNG_IMAGE_SIZE(png.image))};
  if (png_image_finish_read(&png.image, nullptr, p.rgb.data(), 0, nullptr) == 0) return std::nullopt;
  return p;
}

const std::string kStart = "正努力获，耐心等待哈！\n\n启动了下载\n";
const std::string kDone = "\n商品下载完毕\n";

// ---- the address text -----------------------------------------------------

// The lines of -i are cut as the window's address box cuts its text: line
// ends of every kind, blanks around each line, blank lines, a final line
// break; UTF-8 lines become GBK; fed in pieces of any size, the same lines
// come out.
TEST(CliAddressLines, CutAsTheAddressBoxCutsThem) {
  const std::string word = gbk("商品");
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name, input;
    std::optional<TextArray> lines;
    bool as_box = true;  // the box gets the same bytes (no UTF-8, no BOM)
  };
  const Case cases[] = {
      {"LF", "a\nb\n", TextArray{"a", "b"}},
      {"CR LF", "a\r\nb", TextArray{"a", "b"}},
      {"a lone CR ends a line", "a\rb\r", TextArray{"a", "b"}},
      {"CR, then CR LF", "a\r\r\nb", TextArray{"a", "", "b"}},
      {"blank lines kept", "a\r\n\nb\n\n", TextArray{"a", "", "b", ""}},
      {"spaces and tabs around each line", " \ta  \n  b\t", TextArray{"a", "b"}},
      {"a line of blanks is empty", "a\n \t \nb", TextArray{"a", "", "b"}},
      {"blanks inside a line kept", "a b\tc", TextArray{"a b\tc"}},
      {"full-width blanks",
       "\xA1\xA1"
       "a\xA1\xA1",
       TextArray{"a"}},
      {"only blanks", "  \t", TextArray{}},
      {"only a line break", "\n", TextArray{""}},
      {"nothing", "", std::nullopt},
      {"only a BOM", bom, std::nullopt, false},
      {"the start of a BOM is text", "\xEF\xBB", TextArray{"\xEF\xBB"}},
      {"UTF-8 converted", "http://x/商品\n", TextArray{"http://x/" + word}, false},
      {"a UTF-8 full-width blank",
       "\xE3\x80\x80"
       "a",
       TextArray{"a"}, false},
      {"BOM dropped", bom + "a\nb", TextArray{"a", "b"}, false},
      {"GBK kept", "http://x/" + word, TextArray{"http://x/" + word}},
      {"each line judged by itself", "http://x/商品\nhttp://x/" + word,
       TextArray{"http://x/" + word, "http://x/" + word}, false},
      {"a line break after a lead byte", "a\x81\nb\x81\r\nc", TextArray{"a\x81", "b\x81", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(address_lines_from_bytes(c.input), c.lines);
    AddressLineReader bytewise;
    for (const char b : c.input) bytewise.feed(std::string_view(&b, 1));
    bytewise.finish();
    const TextArray got(bytewise.ready().begin(), bytewise.ready().end());
    EXPECT_EQ(got, c.lines.value_or(TextArray{}));
    EXPECT_EQ(bytewise.any_text(), c.lines.has_value());
    if (c.as_box) {
      EXPECT_EQ(address_box_lines(c.input), c.lines.value_or(TextArray{})) << "the box itself";
    }
  }
  // ADDRESS arguments each start a line of their own.
  const struct {
    std::vector<std::string> args;
    std::optional<TextArray> lines;
  } arguments[] = {
      {{"http://a", "", "http://b/商品"}, TextArray{"http://a", "", "http://b/" + word}},
      {{}, std::nullopt},
      {{""}, std::nullopt},
      {{"", ""}, TextArray{""}},
      {{" a", " "}, TextArray{"a"}},
      {{"  ", "b"}, TextArray{"", "b"}},
      {{"a\nb", "c\r"}, TextArray{"a", "b", "c"}},
      {{bom + "a", "商"}, TextArray{"a", gbk("商")}},
  };
  for (const auto& a : arguments) {
    SCOPED_TRACE(::testing::PrintToString(a.args));
    EXPECT_EQ(address_lines(a.args), a.lines);
  }
}

// A line without end is cut at its first mebibyte, so a text without line
// breaks cannot fill the memory.
TEST(CliAddressLines, ALineWithoutEndIsCut) {
  AddressLineReader reader;
  const std::string piece(4096, 'a');
  for (int i = 0; i < 1024; ++i) reader.feed(piece);
  reader.feed("b\nc");
  reader.finish();
  ASSERT_EQ(reader.ready().size(), 2u);
  EXPECT_EQ(reader.ready()[0].size(), AddressLineCutter::kMaxLine);
  EXPECT_EQ(reader.ready()[1], "c");
}

// Titles, addresses and paths from a run come out with their control
// characters written as "\xNN".
TEST(CliSummary, ControlCharactersAreWrittenOut) {
  RunSummary summary;
  summary.add({.type = ProgressEvent::Type::ProductQueued, .line = 1, .address = "http://a/\x1b[2J"});
  summary.add({.type = ProgressEvent::Type::ProductStarted, .line = 1, .address = "http://a/\x1b[2J"});
  ProgressEvent page{.type = ProgressEvent::Type::PageFetched, .line = 1, .address = "http://a/\x1b[2J"};
  page.status = 200;
  page.title = "\x1b]0;t\x07";
  summary.add(page);
  ProgressEvent record{.type = ProgressEvent::Type::RecordFailed, .line = 0, .address = {}};
  record.path = "/r\n.csv";
  summary.add(record);
  EXPECT_EQ(progress_line_text(summary.totals(), 200), "products 0/1  images 0/0  0.0 MB  0.0 MB/s  \\x1b]0;t\\x07");
  summary.add({.type = ProgressEvent::Type::ProductFinished, .line = 1, .address = "http://a/\x1b[2J"});
  summary.finish(false);
  const std::string text = summary_text(summary);
  EXPECT_NE(text.find("\n  line 1 http://a/\\x1b[2J: not found on the page\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  /r\\x0a.csv: file not written\n"), std::string::npos) << text;
}

// Past the first failures the summary counts the rest in one line.
TEST(CliSummary, FailuresPastTheFirstAreCounted) {
  RunSummary summary(false);
  const std::size_t lines = RunSummary::kKeptFailures + 3;
  for (std::size_t line = 1; line <= lines; ++line) {
    summary.add({.type = ProgressEvent::Type::ProductQueued, .line = line, .address = "http://a"});
    ProgressEvent page{.type = ProgressEvent::Type::PageFetched, .line = line, .address = "http://a"};
    page.error = HttpError::Refused;
    summary.add(page);
    summary.add({.type = ProgressEvent::Type::ProductFinished, .line = line, .address = "http://a"});
  }
  summary.finish(false);
  const std::string text = summary_text(summary);
  EXPECT_TRUE(text.ends_with("\n  line 10000 http://a: refused\n  and 3 more failures\n"))
      << text.substr(text.size() - 200);
}

// A file besides the images that could not be written gets a line of its
// own in the summary and fails the run (exit status 3).
TEST(CliSummary, UnwrittenFilesAreNamedAndFailTheRun) {
  RunSummary summary;
  ProgressEvent e{.type = ProgressEvent::Type::RecordFailed, .line = 0, .address = {}};
  e.path = gbk("/存/lswb.txt");
  summary.add(e);
  summary.finish(false);
  EXPECT_NE(summary_text(summary).find(gbk("\n  /存/lswb.txt: file not written\n")), std::string::npos)
      << summary_text(summary);
  EXPECT_FALSE(summary.all_succeeded());
}

TEST(CliOptionsParse, ValuesFlagsAndDemoFolder) {
  const CliParse p =
      parse_cli_options({"-o", "/tmp/s", "--patterns=/p.txt", "--variants", "--no-attribute", "--description",
                         "--page-host", "127.0.0.1:8443", "--log-encoding", "gbk", "http://a", "--", "-x"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.setting(Setting::SaveFolder), "/tmp/s");
  EXPECT_EQ(p.options.patterns_file, "/p.txt");
  EXPECT_TRUE(p.options.variants);
  EXPECT_EQ(p.options.setting(Setting::AttributeImages), gbk("假"));
  EXPECT_EQ(p.options.setting(Setting::DescriptionImages), gbk("真"));
  EXPECT_EQ(p.options.setting(Setting::PageHost), "127.0.0.1:8443");
  EXPECT_EQ(p.options.log_encoding, LogEncoding::Gbk);
  EXPECT_EQ(p.options.addresses, (std::vector<std::string>{"http://a", "-x"}));

  EXPECT_EQ(parse_cli_options({"--demo"}).options.demo_dir, "skupix-demo");
  EXPECT_EQ(parse_cli_options({"--demo", "out"}).options.demo_dir, "out");
  EXPECT_EQ(parse_cli_options({"--demo", "--no-attribute"}).options.demo_dir, "skupix-demo");
  EXPECT_EQ(parse_cli_options({"-i", "-"}).options.input_file, "-");
}

TEST(CliOptionsParse, JobsTakeOneToSixteenInEverySpelling) {
  const std::pair<std::vector<std::string>, int> good[] = {
      {{"-j", "1"}, 1}, {{"-j16"}, 16}, {{"--jobs", "8"}, 8}, {{"--jobs=3"}, 3}};
  for (const auto& [args, n] : good) {
    const CliParse p = parse_cli_options(args);
    EXPECT_EQ(p.error, "") << args[0];
    EXPECT_EQ(p.options.setting(Setting::Jobs), std::to_string(n)) << args[0];
  }
  EXPECT_EQ(parse_cli_options({}).options.setting(Setting::Jobs), std::nullopt);
  for (const char* bad : {"0", "17", "-1", "4x", "", " 4"}) {
    EXPECT_NE(parse_cli_options({"--jobs", bad}).error, "") << "[" << bad << "]";
  }
  EXPECT_NE(parse_cli_options({"-j"}).error, "");
}

TEST(CliOptionsParse, RealShopOptions) {
  const CliParse p = parse_cli_options({"--detail-description", "--cookies", "/c.txt", "--user-agent", "UA/1",
                                        "--connect-to", "item.jd.com:443:127.0.0.1:8443", "--connect-to=::[::1]:9"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.setting(Setting::DetailDescription), gbk("真"));
  EXPECT_EQ(p.options.setting(Setting::CookieFile), "/c.txt");
  EXPECT_EQ(p.options.setting(Setting::UserAgent), "UA/1");
  EXPECT_EQ(p.options.connect_to, (std::vector<std::string>{"item.jd.com:443:127.0.0.1:8443", "::[::1]:9"}));
  EXPECT_EQ(parse_cli_options({"--no-detail-description"}).options.setting(Setting::DetailDescription), gbk("假"));
  EXPECT_EQ(parse_cli_options({}).options.setting(Setting::DetailDescription), std::nullopt);
  for (const char* ok : {":::", "a:1:b:2", "[::1]:443:[::2]:8443", "a::b:"}) {
    EXPECT_EQ(parse_cli_options({"--connect-to", ok}).error, "") << ok;
  }
  for (const char* bad : {"", "a:1:b", "a:x:b:2", "a:1:b:2:3", "a b:1:c:2", "[::1:1:b:2", "a:1:b:123456"}) {
    EXPECT_NE(parse_cli_options({"--connect-to", bad}).error, "") << bad;
  }
  EXPECT_NE(parse_cli_options({"--user-agent", ""}).error, "");
  const CliParse more = parse_cli_options({"--video", "--no-https-images"});
  ASSERT_EQ(more.error, "");
  EXPECT_EQ(more.options.setting(Setting::MainVideo), gbk("真"));
  EXPECT_EQ(more.options.setting(Setting::HttpsImages), gbk("假"));
  EXPECT_EQ(parse_cli_options({"--https-images"}).options.setting(Setting::HttpsImages), gbk("真"));
}

TEST(CliOptionsParse, RetriesSkipMetadataAndReport) {
  const CliParse p = parse_cli_options({"--retries", "0", "--skip-existing", "--metadata", "--report", "r.csv"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.setting(Setting::Retries), "0");
  EXPECT_EQ(p.options.setting(Setting::SkipExisting), gbk("真"));
  EXPECT_EQ(p.options.setting(Setting::ProductMetadata), gbk("真"));
  EXPECT_EQ(p.options.report_file, "r.csv");
  EXPECT_EQ(parse_cli_options({"--retries=10"}).options.setting(Setting::Retries), "10");
  const CliOptions none = parse_cli_options({}).options;
  EXPECT_EQ(none.setting(Setting::Retries), std::nullopt);
  EXPECT_EQ(none.setting(Setting::SkipExisting), std::nullopt);
  EXPECT_EQ(none.setting(Setting::ProductMetadata), std::nullopt);
  // A flag without its "--no-" form has none.
  EXPECT_NE(parse_cli_options({"--no-skip-existing"}).error, "");
  EXPECT_NE(parse_cli_options({"--metadata=1"}).error, "");
  EXPECT_EQ(none.report_file, std::nullopt);
  for (const char* bad : {"11", "-1", "x", "", "3 "}) {
    EXPECT_NE(parse_cli_options({"--retries", bad}).error, "") << "[" << bad << "]";
  }
  EXPECT_NE(parse_cli_options({"--report"}).error, "");
  EXPECT_NE(parse_cli_options({"--report="}).error, "");
  EXPECT_NE(parse_cli_options({"--metadata=1"}).error, "");
  EXPECT_NE(parse_cli_options({"--skip-existing=yes"}).error, "");
}

TEST(CliOptionsParse, PageHostTakesAHostAndAnOptionalPort) {
  for (const char* ok : {"item.example.com", "127.0.0.1:8443", "[::1]:443", "[::1]", "localhost:1"}) {
    EXPECT_EQ(parse_cli_options({"--page-host", ok}).error, "") << ok;
  }
  for (const char* bad : {"", "a b", "h:", "h:x", "h:123456", "a:1:2", "http://h", "[::1"}) {
    EXPECT_NE(parse_cli_options({"--page-host", bad}).error, "") << bad;
  }
}

// ---- the built binary --------------------------------------------------------

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A product page (GBK) with one main image and a swatch for a second
    // colour; the variant's page lives on the HTTPS server.
    const std::string image = "//" + http_.host() + "/image";
    const std::string page = "<html><head><title>" + gbk("测试商品") + "</title>\n<link rel=\"canonical\" href=\"//" +
                             https_.host() +
                             "/555.html\"/>\n<script>mainSkuId:'555'</script></head><body>\n"
                             "<img src='" +
                             image +
                             "' data-url='x'>\n"
                             "<div class=\"item\" data-sku=\"556\" data-value=\"" +
                             gbk("红色") +
                             "\">\n    <b></b>\n"
                             "    <a href=\"#none\" clstag=\"shangpin|yanse\">\n"
                             "    <img data-img=\"1\" src=\"" +
                             image +
                             "\" width=\"40\">\n</a></div>\n"
                             "<p><img src=\"//img1.localhost:" +
                             std::to_string(http_.port()) + "/desc.png\"></p>\n</body></html>\n";
    http_.add_route("/p/555.html", Route{200, page, "text/html; charset=gbk", {}});
    http_.add_route("/desc.png", Route{200, "PNGDESC", "image/png", {}});
    https_.add_route("/556.html",
                     Route{200, "<title>v</title><img src='" + image + "' data-url='y'>", "text/html", {}});
    http_.add_handler("/held", [this](const httplib::Request&, httplib::Response& res) {
      while (!released_.load() && http_.wait_unless_stopping(10)) {
      }
      res.set_content("<title>held</title>", "text/html");
    });
  }
  void TearDown() override {
    released_ = true;
    // The servers cannot be stopped before their accept loops have begun;
    // one answered request each proves they have, also in tests that never
    // use them.
    httplib::Client("127.0.0.1", http_.port()).Get("/page");
    httplib::SSLClient tls("127.0.0.1", https_.port());
    tls.set_ca_cert_path(https_.ca_file().c_str());
    tls.Get("/page");
  }

  std::string product() const { return http_.url("/p/555.html"); }
  bool server_saw(const TestServer& server, const std::string& path) const {
    for (const auto& r : server.requests()) {
      if (r.path == path) return true;
    }
    return false;
  }

  TempDir home_;
  TempDir save_;
  TestServer http_;
  TestServer https_{TestServer::Scheme::Https};
  std::atomic<bool> released_{false};
};

TEST_F(CliTest, HelpAndVersion) {
  const Result help = run_cli({"--help"}, home_.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: skupix-cli"), std::string::npos);
  const Result version = run_cli({"--version"}, home_.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("skupix-cli ") + SKUPIX_VERSION + "\n");
}

TEST_F(CliTest, BadArgumentsExitTwoWithOneLineNamingThem) {
  const std::string file = home_.path() + "/list.txt";
  spit(file, "http://a\n");
  struct Case {
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-o"}, "-o"},
      {{"--log-encoding", "latin1"}, "latin1"},
      {{"--page-host", "a/b", "http://a"}, "a/b"},
      {{"--image-domain", ""}, "--image-domain"},
      {{"-p", "/no/such/patterns.txt", "http://a"}, "/no/such/patterns.txt"},
      {{"-i", "/no/such/list.txt"}, "/no/such/list.txt"},
      {{"--ca-file", "/no/such/ca.pem", "http://a"}, "/no/such/ca.pem"},
      {{"--cookies", "/no/such/cookies.txt", "http://a"}, "/no/such/cookies.txt"},
      {{"--connect-to", "a:1:b", "http://a"}, "a:1:b"},
      {{"--detail-description=yes"}, "--detail-description"},
      {{"-i", file, "http://a"}, "-i"},
      {{"--variants=yes"}, "--variants"},
      {{"--demo", "-o", "x"}, "--demo"},
      {{"--jobs", "17", "http://a"}, "17"},
      {{"-j0", "http://a"}, "-j"},
      {{"--demo", "--connect-to", "::127.0.0.1:1"}, "--demo"},
      // A save folder below an ordinary file cannot be made.
      {{"-o", file + "/below", "http://a"}, file + "/below: Not a directory"},
  };
  for (const Case& c : cases) {
    const Result r = run_cli(c.args, home_.path());
    EXPECT_EQ(r.status, 2) << c.named;
    EXPECT_EQ(r.out, "") << c.named;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A FIFO given as a file is refused as a missing file would be, at once,
// rather than waiting for a writer that never comes.
TEST_F(CliTest, FifoAsAnyFileIsABadArgument) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#endif
  const std::string fifo = home_.path() + "/list.fifo";
  ASSERT_TRUE(testing::make_fifo(fifo));
  const std::vector<std::string> cases[] = {
      {"-i", fifo},
      {"-p", fifo, "http://a"},
      {"--ca-file", fifo, "http://a"},
  };
  for (const auto& args : cases) {
    CliProcess p(args, home_.path());
    EXPECT_EQ(p.wait_for(10000), 2) << args[0];
    EXPECT_EQ(p.out(), "") << args[0];
    EXPECT_NE(p.err().find(fifo), std::string::npos) << p.err();
  }
}

// A report that cannot be written where --report names it stops the tool
// before the run begins; one whose last write fails is named in the
// summary and fails the run.
TEST_F(CliTest, ReportTargetIsCheckedBeforeTheRun) {
  std::vector<std::string> targets{save_.path() + "/no/such/folder/r.csv", save_.path()};
#ifndef _WIN32
  const std::string fifo = home_.path() + "/r.fifo";
  ASSERT_TRUE(testing::make_fifo(fifo));
  targets.push_back(fifo);
  targets.push_back("/dev/full");
#endif
  for (const std::string& target : targets) {
    for (const bool demo : {false, true}) {
      SCOPED_TRACE(target + (demo ? " (demo)" : ""));
      const std::vector<std::string> args =
          demo ? std::vector<std::string>{"--demo", save_.path() + "/demo", "--report", target}
               : std::vector<std::string>{"-o", save_.path(), "--report", target, product()};
      CliProcess p(args, home_.path());
      EXPECT_EQ(p.wait_for(10000), 2);
      EXPECT_EQ(p.out(), "");
      const std::string err = p.err();
      EXPECT_TRUE(err.starts_with("skupix-cli: cannot write the report file " + target + ": ")) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
  EXPECT_FALSE(server_saw(http_, "/p/555.html"));
  EXPECT_FALSE(fs::exists(save_.path() + "/demo"));

  // The folder goes while the run holds its first page.
  const std::string folder = save_.path() + "/reports";
  fs::create_directories(folder);
  CliProcess p({"-o", save_.path(), "--report", folder + "/r.csv", http_.url("/held")}, home_.path());
  ASSERT_TRUE(wait_until([&] { return server_saw(http_, "/held"); }, 10000));
  fs::remove_all(folder);
  released_ = true;
  EXPECT_EQ(p.wait_for(10000), 3);
  EXPECT_NE(p.err().find("\n  " + folder + "/r.csv: file not written: "), std::string::npos) << p.err();
}

TEST_F(CliTest, EmptyAddressTextIsRefusedButSpacesRun) {
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-i", "-"}}) {
    const Result r = run_cli(args, home_.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "请输入网址\n");
    EXPECT_EQ(r.out, "");
  }
  // The box is tested before any trimming: a box of spaces starts a run that
  // finds no line.
  const Result spaces = run_cli({"-i", "-"}, home_.path(), " \t ");
  EXPECT_EQ(spaces.status, 0);
  EXPECT_EQ(spaces.out, kStart + kDone);
  EXPECT_TRUE(
      spaces.err.starts_with("skupix-cli: 0 lines; products 0 done, 0 failed, 0 skipped; images 0 saved, 0 failed; 0 "
                             "bytes; "))
      << spaces.err;
}

// Addresses from a pipe are read as the run goes: the first product is
// fetched while the pipe is still open, a stop while the pipe brings
// nothing ends the run at once, and the summary counts the lines read.
TEST_F(CliTest, AddressesFromAPipeAreReadAsTheRunGoes) {
#ifdef _WIN32
  GTEST_SKIP() << "writes into the program's standard input as it runs";
#else
  const std::vector<std::string> args{"-i", "-", "-o", save_.path(), "--no-attribute", "--no-description"};
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "pipe closed");
    int pipe_fds[2];
    // Close-on-exec: the program must not hold the writing end itself.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const std::size_t seen = http_.requests().size();
    CliProcess p(args, home_.path(), {}, -1, -1, pipe_fds[0]);
    ::close(pipe_fds[0]);
    const std::string first = product() + "\n\n";
    ASSERT_EQ(::write(pipe_fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    EXPECT_TRUE(wait_until([&] { return http_.requests().size() > seen + 1; }, 10000)) << "the page and its image";
    if (stop) {
      kill(p.pid(), SIGINT);
      EXPECT_EQ(p.wait_for(10000), 130);
      ::close(pipe_fds[1]);
      EXPECT_TRUE(p.out().ends_with("执行了结束下载\n")) << p.out();
      // The stop may come before the product's end has been told: it is
      // done or stopped, never failed.
      EXPECT_TRUE(p.err().starts_with("skupix-cli: 2 lines; products 1 done, 0 failed, 1 skipped;") ||
                  p.err().starts_with("skupix-cli: 2 lines; products 0 done, 0 failed, 2 skipped;"))
          << p.err();
      continue;
    }
    const std::string more = " " + product() + "\t\r" + product();
    ASSERT_EQ(::write(pipe_fds[1], more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(pipe_fds[1]);
    EXPECT_EQ(p.wait_for(10000), 0) << p.err();
    EXPECT_TRUE(p.out().ends_with(kDone)) << p.out();
    EXPECT_TRUE(p.err().starts_with("skupix-cli: 4 lines; products 3 done, 0 failed, 1 skipped;")) << p.err();
  }
#endif
}

TEST_F(CliTest, RunsAProductWithItsVariantOverHttps) {
  const Result r = run_cli(
      {"-o", save_.path(), "--variants", "--page-host", https_.host(), "--ca-file", https_.ca_file(), product()},
      home_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kStart + "\n获取商品：" + product() + "\n\n耐心等待取决于网速通常要3-5秒\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with(kDone)) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_TRUE(server_saw(https_, "/556.html"));

  // PNG images take their own extension; bytes of no known type keep the
  // name's.
  const fs::path product_dir = fs::path(save_.path()) / fs::path(u8"测试商品");
  const std::string png = slurp(product_dir / fs::path(u8"主图/(1)主图.png"));
  EXPECT_TRUE(png.starts_with("\x89PNG")) << png.size();
  EXPECT_FALSE(fs::exists(product_dir / fs::path(u8"主图/(1)主图.jpg")));
  EXPECT_NE(r.out.find("\n主图下载（1/1)" + http_.url("/image") + "\n文件内容为PNG图片，已改存为：(1)主图.png\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(slurp(product_dir / fs::path(u8"描述图/(1)描述图.jpg")), "PNGDESC");
  EXPECT_TRUE(fs::exists(product_dir / fs::path(u8"属性图/(1)红色.png")));
  EXPECT_EQ(slurp(product_dir / fs::path(u8"红色_的主图及描述图/主图/(1)主图.png")), png);

  // The same run with the log as GBK bytes gives the same log, with CR LF.
  const Result g = run_cli({"-o", save_.path(), "--variants", "--page-host", https_.host(), "--ca-file",
                            https_.ca_file(), "--log-encoding", "gbk", product()},
                           home_.path());
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(crlf_to_lf(g.out), utf8_to_gbk(r.out));
  EXPECT_NE(g.out.find(gbk("\r\n商品下载完毕\r\n")), std::string::npos);
}

// A read-only save folder's disk stops the run at its first write: the log
// says so instead of the completion line, and the exit status is 3.
TEST_F(CliTest, ReadOnlyDiskExitsThree) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a read-only tmpfs mount, which Windows has not";
#else
  const fs::path disk = fs::path(save_.path()) / "ro";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs could be mounted (" << std::strerror(errno) << "); needs root";
  const Result r = run_cli({"-o", disk.string(), product()}, home_.path());
  ::umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.out.ends_with("\n保存失败，磁盘已满或只读：" + disk.string() + "\n")) << r.out;
  EXPECT_EQ(r.out.find("商品下载完毕"), std::string::npos);
#endif
}

TEST_F(CliTest, SettingsFileGivesDefaultsThatOptionsOverride) {
  const std::string saved = save_.path() + "/from-settings";
  spit(fs::path(home_.path()) / fs::path(u8"配置.ini"),
       gbk("[全局设置]\r\n保存位置=" + saved + "\r\n[下载模式]\r\n描述图=假\r\n[站点]\r\n商品页主机=" + https_.host() +
           "\r\n"));
  const std::string off = "设置里，描述图下载功能未启用";

  // Addresses from standard input: a BOM, LF line ends and an empty line.
  const Result r = run_cli({"-i", "-"}, home_.path(), "\xEF\xBB\xBF" + product() + "\n\n" + product() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n\n第2行为空或者网址不对\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(off), std::string::npos);
  EXPECT_TRUE(fs::exists(fs::path(saved) / fs::path(u8"测试商品/主图/(1)主图.png")));
  EXPECT_FALSE(server_saw(https_, "/556.html"));  // variants are off by default

  // Options win over the settings file; the [站点] host still names the
  // variant pages.
  const Result on = run_cli({"--description", "--no-attribute", "--variants", "--ca-file", https_.ca_file(), product()},
                            home_.path());
  EXPECT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out.find(off), std::string::npos);
  EXPECT_NE(on.out.find("设置里，属性图下载功能未启用"), std::string::npos);
  EXPECT_TRUE(server_saw(https_, "/556.html"));
}

// The summary on standard error and the exit status: 0 only when every
// product and image succeeded, 3 when the run finished with failures.
TEST_F(CliTest, SummaryAndExitStatusTellWhatFailed) {
  http_.add_route("/p/broken.html",
                  Route{200,
                        "<title>b</title><img src='//" + http_.host() + "/missing.jpg' data-url='x'><img src='//" +
                            http_.host() + "/image' data-url='x'>",
                        "text/html",
                        {}});
  const std::string missing_page = http_.url("/404"), refused = "http://127.0.0.1:1/x.html";
  const std::string partial = http_.url("/p/broken.html");
  struct Case {
    std::vector<std::string> addresses;
    int status;
    std::string totals;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {{product()}, 0, "1 line; products 1 done, 0 failed, 0 skipped; images 1 saved, 0 failed;", {}},
      {{product(), partial},
       3,
       "2 lines; products 1 done, 1 failed, 0 skipped; images 2 saved, 1 failed;",
       {"  line 2 image http://" + http_.host() + "/missing.jpg: HTTP 404"}},
      {{missing_page, refused},
       3,
       "2 lines; products 0 done, 2 failed, 0 skipped; images 0 saved, 0 failed;",
       {"  line 1 " + missing_page + ": HTTP 404", "  line 2 " + refused + ": refused"}},
  };
  for (const Case& c : cases) {
    // No retries: each failure is reported as it first came.
    std::vector<std::string> args{"-o", save_.path(), "--no-description", "--no-attribute", "--retries", "0"};
    args.insert(args.end(), c.addresses.begin(), c.addresses.end());
    const Result r = run_cli(args, home_.path());
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(kStart)) << r.out;
    EXPECT_TRUE(r.out.ends_with(kDone)) << r.out;
    std::istringstream lines(r.err);
    std::string first;
    std::getline(lines, first);
    EXPECT_TRUE(first.starts_with("skupix-cli: " + c.totals)) << first;
    EXPECT_TRUE(first.ends_with(" seconds")) << first;
    std::vector<std::string> failures;
    for (std::string line; std::getline(lines, line);) failures.push_back(line);
    EXPECT_EQ(failures, c.failures);
    // Standard error is a file here: no progress line.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.err.find("\x1b["), std::string::npos);
  }
}

#ifndef _WIN32
// A pseudo-terminal as standard error: its master side, read until the
// program has closed it.
struct Terminal {
  int master = -1;
  int slave = -1;
  explicit Terminal(unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  // After the child has started: everything it writes until it exits.
  std::string read_all() {
    close(slave);
    slave = -1;
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child has gone
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
};

#endif

TEST_F(CliTest, ProgressLineOnATerminalOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal as standard error, which Windows has not";
#else
  // Each page and image takes a moment, so that the line is drawn more than
  // once, also while the title is known.
  http_.add_handler("/p/slow.html", [this](const httplib::Request&, httplib::Response& res) {
    http_.wait_unless_stopping(300);
    res.set_content("<title>" + gbk("慢慢的商品标题，很长很长很长很长很长很长很长很长很长很长很长很长") +
                        "</title><img src='//" + http_.host() + "/slow-image' data-url='x'>",
                    "text/html; charset=gbk");
  });
  http_.add_handler("/slow-image", [this](const httplib::Request&, httplib::Response& res) {
    http_.wait_unless_stopping(300);
    res.set_content("image", "image/png");
  });
  // One transfer at a time, so that the line shows each stage in turn.
  const std::vector<std::string> args{"-j1", "-o", save_.path(), http_.url("/p/slow.html"), http_.url("/p/slow.html")};
  const Result plain = run_cli(args, home_.path());
  ASSERT_EQ(plain.status, 0) << plain.err;

  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "terminal");
    Terminal tty(60);
    ASSERT_GE(tty.master, 0);
    std::vector<std::string> with = args;
    if (quiet) with.insert(with.begin(), "--quiet");
    CliProcess p(with, home_.path(), {}, tty.slave);
    const std::string err = tty.read_all();
    EXPECT_EQ(p.wait(), 0);
    // Standard output keeps the run log unchanged.
    EXPECT_EQ(p.out(), plain.out);
    const std::string summary = err.substr(err.find("skupix-cli: 2 lines; products"));
    // The one product twice: its one image file counts once.
    EXPECT_TRUE(summary.starts_with("skupix-cli: 2 lines; products 2 done, 0 failed, 0 skipped; images 1 saved"))
        << err;
    if (quiet) {
      EXPECT_EQ(err.find("\x1b[K"), std::string::npos) << err;
      continue;
    }
    // Each drawing returns to the line's start, writes the line and clears
    // what is left of the old one; the line is gone before the summary.
    // The address stands in for the title until the page has arrived.
    EXPECT_NE(err.find("\rproducts 0/2  images 0/0  0.0 MB  0.0 MB/s  http://127.0.0."), std::string::npos) << err;
    EXPECT_NE(err.find("\rproducts 1/2  images 1/1  0.0 MB"), std::string::npos) << err;
    EXPECT_NE(err.find("0.0 MB/s  慢慢的商品标题"), std::string::npos) << err;
    EXPECT_NE(err.find("\r\x1b[Kskupix-cli: 2 lines; products 2 done"), std::string::npos) << err;
    // A line with the title fits the terminal's 60 columns, cut between
    // characters (the pseudo-terminal gives UTF-8 here, three bytes per
    // character of two columns).
    std::size_t widest = 0;
    for (std::size_t at = err.find("\rproducts"); at != std::string::npos; at = err.find("\rproducts", at + 1)) {
      const std::string line = err.substr(at + 1, err.find("\x1b[K", at) - at - 1);
      const std::string gbk_line = utf8_to_gbk(line);
      EXPECT_EQ(gbk_to_utf8(gbk_line), line);
      widest = std::max(widest, gbk_line.size());
    }
    EXPECT_GT(widest, 50u);
    EXPECT_LE(widest, 59u);
  }
#endif
}

// A pattern that gives up on a page keeps the images it found, and the
// summary, the report and the information file say it gave up: the
// product is not done, and one whose pattern found nothing before it gave
// up did not fail for want of images on the page.
TEST_F(CliTest, PatternThatGivesUpIsReportedAsSuch) {
  const std::string runaway = std::string(28, 'x');
  http_.add_route("/p/found.html", Route{200,
                                         "<title>found</title><img src='//" + http_.host() + "/image'> " + runaway +
                                             " <img src='//" + http_.host() + "/image'>",
                                         "text/html",
                                         {}});
  http_.add_route("/p/none.html", Route{200, "<title>none</title>" + runaway, "text/html", {}});
  const std::string patterns = home_.path() + "/patterns.txt";
  spit(patterns, gbk("<主图正则><img src='([^']*)'|(x+x+)+y</主图正则>"));
  const std::string report = save_.path() + "/run.csv";
  const Result r = run_cli({"-o", save_.path(), "-p", patterns, "--no-attribute", "--no-description", "--metadata",
                            "--report", report, http_.url("/p/found.html"), http_.url("/p/none.html")},
                           home_.path());
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(r.err.starts_with("skupix-cli: 2 lines; products 0 done, 2 failed, 0 skipped; images 2 saved, 0 failed;"))
      << r.err;
  EXPECT_NE(r.err.find("\n  line 1 main images of " + http_.url("/p/found.html") + ": pattern gave up\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n  line 2 main images of " + http_.url("/p/none.html") + ": pattern gave up\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("not found on the page"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(fs::path(save_.path()) / fs::path(u8"found/主图/(2)主图.png")));

  const std::string csv = slurp(report);
  EXPECT_NE(csv.find("\r\n1," + http_.url("/p/found.html") + ",found,main,,,,,failed: pattern gave up\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\r\n2," + http_.url("/p/none.html") + ",none,main,,,,,failed: pattern gave up\r\n"),
            std::string::npos)
      << csv;
  const std::string info = slurp(fs::path(save_.path()) / fs::path(u8"found/商品信息.json"));
  EXPECT_NE(info.find("\"kinds_failed\": [\n    {\n      \"kind\": \"main\",\n      \"reason\": \"pattern gave up\"\n"),
            std::string::npos)
      << info;
}

// Control characters a page puts into a title or an address reach a
// terminal written out, in the run log, the progress line and the summary;
// a log written to a file keeps the page's bytes.
TEST_F(CliTest, PageBytesReachATerminalEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "needs pseudo-terminals, which Windows has not";
#else
  const std::string odd_image = "//" + http_.host() + "/a\x1b[2J\x1b]52;c;eA==\x07.jpg";
  http_.add_route("/p/odd.html",
                  Route{200,
                        "<title>\x1b]0;pwned\x07" + gbk("商品") + "</title><img src='" + odd_image + "' data-url='x'>",
                        "text/html; charset=gbk",
                        {}});
  const std::vector<std::string> args{"-j1", "--retries", "0", "-o", save_.path(), http_.url("/p/odd.html")};
  const Result plain = run_cli(args, home_.path());
  ASSERT_EQ(plain.status, 3) << plain.err;
  ASSERT_NE(plain.out.find("\x1b[2J\x1b]52;c;eA==\x07"), std::string::npos) << "a file keeps the bytes";
  // Standard error is a file here, and gets the summary written out all the same.
  EXPECT_EQ(plain.err.find('\x1b'), std::string::npos) << plain.err;
  EXPECT_NE(plain.err.find("/a\\x1b[2J\\x1b]52;c;eA==\\x07.jpg: "), std::string::npos) << plain.err;

  for (const std::string encoding : {"utf-8", "gbk"}) {
    SCOPED_TRACE(encoding);
    Terminal out(80);
    Terminal err(80);
    ASSERT_GE(out.master, 0);
    ASSERT_GE(err.master, 0);
    std::vector<std::string> with = args;
    with.insert(with.begin(), {"--log-encoding", encoding});
    CliProcess p(with, home_.path(), {}, err.slave, out.slave);
    const std::string log = out.read_all();
    const std::string progress = err.read_all();
    EXPECT_EQ(p.wait(), 3);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_EQ(log.find('\x07'), std::string::npos) << log;
    EXPECT_NE(log.find("\\x1b[2J\\x1b]52;c;eA==\\x07.jpg"), std::string::npos) << log;
    // The line breaks stay (the terminal makes each LF a CR LF).
    EXPECT_NE(log.find("\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("\\x0d"), std::string::npos) << log;
    EXPECT_EQ(log.find("\\x0a"), std::string::npos) << log;
    // The progress line's own sequences are the only ones left.
    std::string rest = progress;
    for (std::size_t at; (at = rest.find("\x1b[K")) != std::string::npos;) rest.erase(at, 3);
    EXPECT_EQ(rest.find('\x1b'), std::string::npos) << progress;
    EXPECT_NE(progress.find("\\x1b[2J"), std::string::npos) << progress;
  }
#endif
}

// An image that is busy the first time: retried by default, kept by
// --skip-existing or the settings' 跳过已有, stored as answered with
// --retries 0; the information file and the report say what happened.
TEST_F(CliTest, RetriesSkipExistingMetadataAndReport) {
  std::atomic<int> served{0};
  http_.add_handler("/flaky", [&served](const httplib::Request&, httplib::Response& res) {
    if (served++ == 0) {
      res.status = 503;
      res.set_header("Retry-After", "0");
      res.set_content("busy", "text/plain");
      return;
    }
    res.set_content("FLAKY", "image/jpeg");
  });
  const std::string page = "<html><head><title>" + gbk("重试商品") + "</title></head><body>\n<img src='//" +
                           http_.host() + "/flaky' data-url='x'>\n</body></html>\n";
  http_.add_route("/p/777.html", Route{200, page, "text/html; charset=gbk", {}});
  const std::string address = http_.url("/p/777.html");
  const fs::path dir = fs::path(save_.path()) / fs::path(u8"重试商品");
  const std::string report = save_.path() + "/run.csv";

  Result r = run_cli({"-o", save_.path(), "--metadata", "--report", report, address}, home_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(served.load(), 2);
  EXPECT_EQ(slurp(dir / fs::path(u8"主图/(1)主图.jpg")), "FLAKY");
  const std::string info = slurp(dir / fs::path(u8"商品信息.json"));
  EXPECT_NE(info.find("\"title\": \"重试商品\""), std::string::npos) << info;
  EXPECT_NE(info.find("\"retries\": 1"), std::string::npos) << info;
  EXPECT_NE(slurp(report).find(",main,1,http://" + http_.host() + "/flaky,"), std::string::npos) << slurp(report);
  EXPECT_TRUE(slurp(report).ends_with(",5,saved\r\n")) << slurp(report);

  spit(fs::path(home_.path()) / fs::path(u8"配置.ini"), gbk("[全局设置]\r\n跳过已有=真\r\n"));
  r = run_cli({"-o", save_.path(), "--report", report, address}, home_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(served.load(), 2) << "the saved image is not asked for again";
  EXPECT_TRUE(slurp(report).ends_with(",5,skipped\r\n")) << slurp(report);

  served = 0;
  const std::string other = save_.path() + "/other";
  r = run_cli({"-o", other, "--retries", "0", address}, home_.path());
  EXPECT_EQ(r.status, 3) << "the busy answer is a failed image: " << r.err;
  EXPECT_EQ(served.load(), 1);
  EXPECT_EQ(slurp(fs::path(other) / fs::path(u8"重试商品/主图/(1)主图.jpg")), "busy");
  EXPECT_FALSE(fs::exists(fs::path(other) / fs::path(u8"重试商品/商品信息.json")));
}

// Ctrl-C, a closed terminal, Ctrl-\\ and termination each stop the run as
// the stop button does, also while an image is half written: no temporary
// file is left, the summary is written, and the exit status names the
// signal.
TEST_F(CliTest, SignalsStopTheRunAsTheStopButtonDoes) {
#ifdef _WIN32
  GTEST_SKIP() << "sends signals; Windows has none to send to another process";
#else
  // One transfer at a time, so that nothing after the held page is asked for.
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}}) {
    SCOPED_TRACE(strsignal(signal));
    const std::size_t seen = http_.requests().size();
    CliProcess p({"-j1", "-o", save_.path(), http_.url("/held"), product()}, home_.path());
    ASSERT_TRUE(wait_until([&] { return http_.requests().size() > seen; }, 10000));
    kill(p.pid(), signal);
    EXPECT_EQ(p.wait(), status);
    const std::string out = p.out();
    EXPECT_TRUE(out.ends_with("执行了结束下载\n")) << out;
    EXPECT_EQ(out.find("商品下载完毕"), std::string::npos);
    EXPECT_FALSE(server_saw(http_, "/p/555.html"));
    EXPECT_TRUE(p.err().starts_with("skupix-cli: 2 lines; products 0 done, 0 failed, 2 skipped;")) << p.err();
  }

  // An image that sends a few bytes, then holds the rest.
  std::atomic<bool> image_held{false};
  http_.add_handler("/held-image", [this, &image_held](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/jpeg", [this, &image_held](std::size_t, httplib::DataSink& sink) {
      sink.write("partial", 7);
      image_held = true;
      while (!released_.load() && http_.wait_unless_stopping(10)) {
      }
      sink.done();
      return true;
    });
  });
  http_.add_route(
      "/p/held.html",
      Route{200, "<title>held</title><img src='//" + http_.host() + "/held-image' data-url='x'>", "text/html", {}});
  const fs::path folder = fs::path(save_.path()) / "held" / fs::path(u8"主图");
  for (const auto& [signal, status] : {std::pair{SIGTERM, 143}, {SIGHUP, 129}}) {
    SCOPED_TRACE(strsignal(signal));
    image_held = false;
    CliProcess p({"-j1", "-o", save_.path(), http_.url("/p/held.html")}, home_.path());
    ASSERT_TRUE(wait_until([&] { return image_held.load() && !testing::temporaries_left(folder).empty(); }, 10000));
    kill(p.pid(), signal);
    EXPECT_EQ(p.wait(), status);
    EXPECT_EQ(testing::temporaries_left(folder), std::vector<std::string>{});
    EXPECT_TRUE(p.err().starts_with("skupix-cli: 1 line; products 0 done, 0 failed, 1 skipped;")) << p.err();
  }
#endif
}

TEST_F(CliTest, DemoDownloadsTheSampleShop) {
  const std::string dir = save_.path() + "/demo";
  const Result r = run_cli({"--demo", dir}, home_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kStart)) << r.out;
  EXPECT_NE(r.out.find(kDone), std::string::npos);

  std::size_t jpeg = 0, png = 0, empty = 0, variant_folders = 0, files = 0;
  std::uintmax_t total_bytes = 0;
  // Decoded files by kind and size; every file must decode cleanly and show
  // more than one colour.
  std::map<std::string, int> decoded;
  std::string a_jpeg, a_png;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory() && e.path().filename().string().ends_with("_的主图及描述图")) ++variant_folders;
    // Beside the images: each folder's record of its whole files.
    if (!e.is_regular_file() || e.path().filename() == ".skupix.saved") continue;
    const std::string bytes = slurp(e.path());
    ++files;
    total_bytes += bytes.size();
    if (bytes.empty()) ++empty;
    std::optional<Picture> picture;
    std::string kind;
    if (bytes.starts_with("\xFF\xD8\xFF") && bytes.ends_with("\xFF\xD9")) {
      ++jpeg;
      a_jpeg = bytes;
      picture = decode_jpeg(bytes);
      kind = "JPEG ";
    }
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
      ++png;
      a_png = bytes;
      picture = decode_png(bytes);
      kind = "PNG ";
    }
    ASSERT_TRUE(picture) << e.path();
    EXPECT_TRUE(picture->varied()) << e.path();
    ++decoded[kind + std::to_string(picture->width) + "x" + std::to_string(picture->height)];
  }
  EXPECT_EQ(empty, 0u);
  EXPECT_GE(jpeg, 10u);
  EXPECT_GE(png, 4u);
  EXPECT_EQ(variant_folders, 4u);  // 2 + 1 + 1 other colours
  // Main and description images, swatches, the first description image.
  const std::map<std::string, int> expected{{"JPEG 400x400", 22}, {"JPEG 120x120", 7}, {"PNG 240x160", 5}};
  EXPECT_EQ(decoded, expected);
  // The decoders notice a cut-off file, so the checks above mean something.
  EXPECT_FALSE(decode_jpeg(a_jpeg.substr(0, a_jpeg.size() / 2)));
  EXPECT_FALSE(decode_png(a_png.substr(0, a_png.size() / 2)));

  // The summary counts what was saved.
  const std::string summary =
      "skupix demo: 4 products, " + std::to_string(files) + " images, " + std::to_string(total_bytes) + " bytes, ";
  EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
}

TEST_F(CliTest, DemoImagesAreTheSameBytesEveryRun) {
  const std::string first = save_.path() + "/first", second = save_.path() + "/second";
  ASSERT_EQ(run_cli({"--demo", first}, home_.path()).status, 0);
  ASSERT_EQ(run_cli({"--demo", second}, home_.path()).status, 0);
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(first)) {
    if (!e.is_regular_file()) continue;
    files += e.path().filename() != ".skupix.saved";
    const fs::path twin = fs::path(second) / fs::relative(e.path(), first);
    EXPECT_TRUE(slurp(e.path()) == slurp(twin)) << twin;
  }
  EXPECT_EQ(files, 34u);
}

// ---- the shop's real host names, served from 127.0.0.1 ----------------------

// The saved 2018 page under item.jd.com and its description document under
// cd.jd.com, both from one loopback server that every host and port is
// redirected to.
class RealShopCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path pages(SKUPIX_REALPAGES_DIR);
    if (!fs::exists(pages / "README.md")) GTEST_SKIP() << "no saved real pages";
    shop_.add_route("/3888216.html",
                    Route{200, slurp(pages / "item-3888216-2018-gbk.html"), "text/html; charset=gbk", {}});
    shop_.add_route("/description/channel",
                    Route{200, slurp(pages / "desc-1334820759-2016-showdesc.txt"), "text/html; charset=utf-8", {}});
  }
  void TearDown() override {
    httplib::SSLClient tls("127.0.0.1", shop_.port());
    tls.set_ca_cert_path(shop_.ca_file().c_str());
    tls.Get("/page");
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a = {"-o",           save_.path(),
                                  "--ca-file",    shop_.ca_file(),
                                  "--connect-to", "::127.0.0.1:" + std::to_string(shop_.port())};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  // The description image lines of a run log.
  static std::vector<std::string> description_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("描述图下载（")) lines.push_back(line);
    }
    return lines;
  }

  TempDir home_;
  TempDir save_;
  TestServer shop_{TestServer::Scheme::Https, {"item.jd.com", "cd.jd.com", "*.360buyimg.com"}};
};

TEST_F(RealShopCliTest, BareSkuRunBothWaysOfTheDescriptionSetting) {
  const Result off = run_cli(args({"3888216"}), home_.path());
  // The shop's image hosts are not served here: every image fails, and the
  // run says so with its exit status.
  ASSERT_EQ(off.status, 3) << off.err;
  EXPECT_NE(off.out.find("获取商品：https://item.jd.com/3888216.html\n"), std::string::npos) << off.out;
  const std::vector<std::string> from_page = description_lines(off.out);
  EXPECT_GE(from_page.size(), 30u);
  for (const auto& r : shop_.requests()) EXPECT_FALSE(r.path.starts_with("/description/")) << r.path;

  shop_.clear_requests();
  const Result on = run_cli(args({"--detail-description", "3888216"}), home_.path());
  ASSERT_EQ(on.status, 3) << on.err;
  const std::vector<std::string> from_document = description_lines(on.out);
  ASSERT_EQ(from_document.size(), 14u) << on.out;
  EXPECT_EQ(from_document[0],
            "描述图下载（1/14)http://img11.360buyimg.com/cms/jfs/t1669/195/957514410/51008/9cd83d48/"
            "55e022e3N7306ff6f.jpg");
  // The same setting from the settings file.
  spit(fs::path(home_.path()) / fs::path(u8"配置.ini"), gbk("[全局设置]\r\n详情描述图=真\r\n"));
  const Result from_settings = run_cli(args({"3888216"}), home_.path());
  EXPECT_EQ(description_lines(from_settings.out), from_document);
  EXPECT_EQ(description_lines(run_cli(args({"--no-detail-description", "3888216"}), home_.path()).out), from_page);
}

TEST_F(RealShopCliTest, CookiesGoToTheirDomainOnlyAndNeverToTheLog) {
  const std::string file = home_.path() + "/cookies.txt";
  spit(file,
       "# Netscape HTTP Cookie File\n"
       ".jd.com\tTRUE\t/\tTRUE\t4102444800\tthor\tSECRET-VALUE-1\n"
       "#HttpOnly_.jd.com\tTRUE\t/\tFALSE\t0\tpin\tSECRET-VALUE-2\n"
       ".jd.com\tTRUE\t/\tFALSE\t1\told\tSECRET-VALUE-3\n");
  const Result r = run_cli(args({"--detail-description", "--cookies", file, "--user-agent", "skupix-test/2",
                                 "https://item.jd.com/3888216.html"}),
                           home_.path());
  ASSERT_EQ(r.status, 3) << r.err;  // the images are not served
  std::size_t shop_requests = 0;
  for (const auto& req : shop_.requests()) {
    const std::string host = req.header("Host");
    EXPECT_EQ(req.header("User-Agent"), "skupix-test/2");
    if (host == "item.jd.com" || host == "cd.jd.com") {
      ++shop_requests;
      EXPECT_NE(req.header("Cookie").find("thor=SECRET-VALUE-1"), std::string::npos) << host;
      EXPECT_NE(req.header("Cookie").find("pin=SECRET-VALUE-2"), std::string::npos) << host;
      EXPECT_EQ(req.header("Cookie").find("SECRET-VALUE-3"), std::string::npos) << host;
    } else {
      EXPECT_EQ(req.header("Cookie"), "") << host;
    }
  }
  EXPECT_EQ(shop_requests, 2u);
  EXPECT_EQ(r.out.find("SECRET"), std::string::npos);

  // A cookies file named by the settings that cannot be read stops the run
  // before any request, naming the path only.
  shop_.clear_requests();
  spit(fs::path(home_.path()) / fs::path(u8"配置.ini"), gbk("[站点]\r\nCookie文件=/no/such/cookies.txt\r\n"));
  const Result missing = run_cli(args({"3888216"}), home_.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("/no/such/cookies.txt"), std::string::npos) << missing.err;
  EXPECT_TRUE(shop_.requests().empty());
}

}  // namespace
}  // namespace skupix
