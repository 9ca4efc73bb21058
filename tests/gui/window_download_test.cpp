// SPDX-License-Identifier: MIT
// The download buttons of the window against a local test server: start,
// pause, resume and stop, and closing the window during a run.
#include <httplib.h>
#include <sys/mount.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fs/files.h"
#include "gui_fixture.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"
#include "text/gbk.h"
#include "ui/download_control.h"
#include "window/endings.h"

using namespace skupix;
using namespace skupix::testing;

namespace {

const std::vector<bool> kIdle{true, false, false, false};
const std::vector<bool> kRunning{false, true, false, true};
const std::vector<bool> kPaused{false, false, true, true};

const QString kDone = QStringLiteral("商品下载完毕");

// A product page whose request hangs until the test or the server ends it.
struct StalledShop {
  TestServer server;
  std::atomic<bool> release{false};
  std::atomic<int> requests{0};
  StalledShop() {
    server.add_handler("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      while (!release.load() && server.wait_unless_stopping(20)) {
      }
      res.set_content(gbk("<title>慢</title>"), "text/html");
    });
  }
  ~StalledShop() { release = true; }
};

void set_addresses(WindowFixture& f, const std::string& text) {
  f.window().control_state().set_text(controls::编辑框_目标网址, text);
}

// A product page (GBK) in the shop's layout: its main images and a swatch
// per colour variant (SKU, name), each swatch showing image.
std::string product_page(const std::string& title, const std::string& sku, const std::vector<std::string>& images,
                         const std::vector<std::pair<std::string, std::string>>& variants, const std::string& image) {
  std::string page =
      "<html><head><title>" + title + "</title>\n<script>mainSkuId:'" + sku + "'</script></head><body>\n";
  for (const std::string& i : images) page += "<img src='" + i + "' data-url='x'>\n";
  for (const auto& [variant, name] : variants) {
    page += "<div class=\"item\" data-sku=\"" + variant + "\" data-value=\"" + name +
            "\">\n<b></b>\n<a href=\"#none\" clstag=\"shangpin|yanse\">\n<img data-img=\"1\" src=\"" + image +
            "\" width=\"40\">\n</a></div>\n";
  }
  return gbk(page + "</body></html>\n");
}

// A shop on loopback: pages over HTTPS (so that colour variants, whose
// pages the run asks for on the product page host, are served too), images
// over HTTP. /100.html has a missing image and two colour variants, one of
// whose pages is missing; /missing.html answers 404 with a title of its
// own; /200.html is a good product.
struct FailingShop {
  TestServer pages{TestServer::Scheme::Https};
  TestServer images;
  FailingShop() {
    const std::string image = "//" + images.host() + "/image", missing = "//" + images.host() + "/missing.jpg";
    pages.add_route("/100.html",
                    Route{200,
                          product_page("测试商品", "100", {image, missing}, {{"101", "蓝"}, {"102", "红"}}, image),
                          "text/html; charset=gbk",
                          {}});
    pages.add_route("/101.html", Route{404, "<title>404</title>", "text/html", {}});
    pages.add_route("/102.html", Route{200, "<title>v</title><img src='" + image + "' data-url='y'>", "text/html", {}});
    pages.add_route("/missing.html", Route{404, "<title>404</title>not here", "text/html", {}});
    pages.add_route("/200.html",
                    Route{200, product_page("好商品", "200", {image}, {}, image), "text/html; charset=gbk", {}});
  }
  void serve(WindowFixture& f) const {
    SiteSettings site;
    site.product_page_host = pages.host();
    site.ca_file = utf8_to_gbk(pages.ca_file());
    f.window().download_control().set_site_settings(site);
  }
};

QStringList row_cells(QTableWidget* table, int r) {
  QStringList cells;
  for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
  return cells;
}

// The files a run is still writing, anywhere under root.
int temporaries_under(const std::string& root) {
  int n = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().filename().string().starts_with(".skupix-")) ++n;
  }
  return n;
}

}  // namespace

class WindowDownloadTest : public QObject {
  Q_OBJECT

 private slots:
  void start_with_an_empty_box_only_asks_for_addresses() {
    WindowFixture f;
    f.open();
    f.widget<QTabWidget>(controls::选择夹1)->setCurrentIndex(1);
    f.click(controls::按钮_开始下载);
    QCOMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text, QStringLiteral("请输入网址"));
    QCOMPARE(f.prompter.informs[0].caption, QStringLiteral("信息："));
    QCOMPARE(f.widget<QTabWidget>(controls::选择夹1)->currentIndex(), 0);
    QVERIFY(f.log().isEmpty());
    QCOMPARE(f.buttons(), kIdle);
    QVERIFY(!f.window().download_control().running());
  }

  void a_full_run_ends_with_the_completion_line_and_idle_buttons() {
    TestServer server;
    const std::string port = std::to_string(server.port());
    Route page;
    page.body = gbk("<title>测试商品</title>\r\nmainSkuId:'100'\r\n<img src='//127.0.0.1:" + port +
                    "/image' data-url=\"x\">\r\n");
    server.add_route("/100.html", page);
    WindowFixture f;
    f.open();
    set_addresses(f, server.url("/100.html"));
    f.click(controls::按钮_开始下载);
    QCOMPARE(f.widget<QTabWidget>(controls::选择夹2)->currentIndex(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(kDone), 30000);
    QTRY_COMPARE(f.buttons(), kIdle);
    const QString log = f.log();
    QVERIFY2(log.startsWith(QStringLiteral("正努力获，耐心等待哈！\n\n")), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral("启动了下载\n")));
    QVERIFY(log.contains(QStringLiteral("获取商品：") + QString::fromStdString(server.url("/100.html"))));
    QVERIFY(log.endsWith(QStringLiteral("\n商品下载完毕\n")));
    QTRY_VERIFY(f.window().download_control().threads_returned());
    // The main image went into the product's folder under the save folder.
    const auto product = std::filesystem::path(f.home()) / "测试商品";
    bool saved_png = false;
    if (std::filesystem::is_directory(product)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(product)) {
        if (entry.is_regular_file() && read_file(utf8_to_gbk(entry.path().string())).starts_with("\x89PNG"))
          saved_png = true;
      }
    }
    QVERIFY(saved_png);
  }

  // A product with a missing image and a colour variant whose page is
  // missing, a missing product page, an address nobody answers and a good
  // product: each row says what it saved and failed and why, the status
  // line ends with the run's summary, and the results come to the front.
  void results_table_after_a_run() {
    FailingShop shop;
    const std::string product = shop.pages.url("/100.html"), missing = shop.pages.url("/missing.html"),
                      refused = "http://127.0.0.1:1/x.html", good = shop.pages.url("/200.html");
    WindowFixture f;
    f.open();
    shop.serve(f);
    f.window().control_state().set_checked(controls::选择框_下载其他颜色的主图, true);
    set_addresses(f, product + "\r\n\r\n" + missing + "\r\n" + refused + "\r\n" + good);
    auto* table = f.widget<QTableWidget>("表格_下载结果");
    auto* bar = f.widget<QProgressBar>("进度条_下载");
    f.click(controls::按钮_开始下载);
    QCOMPARE(bar->value(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(kDone), 30000);
    QTRY_VERIFY(f.window().download_control().threads_returned());
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTRY_COMPARE(f.widget<QTabWidget>(controls::选择夹2)->currentIndex(), 2);

    QTRY_COMPARE(table->rowCount(), 4);  // the empty line has no row
    QCOMPARE(table->horizontalHeaderItem(5)->text(), QStringLiteral("原因"));
    // Main 1 of 2, both swatches and the red variant's image saved; the
    // missing image and the blue variant's page failed.
    QCOMPARE(row_cells(table, 0),
             (QStringList{QStringLiteral("1"), QString::fromStdString(product), QStringLiteral("测试商品"),
                          QStringLiteral("4 / 2"), QStringLiteral("部分失败"), QStringLiteral("HTTP 404")}));
    // An error page's title is no product's.
    QCOMPARE(row_cells(table, 1),
             (QStringList{QStringLiteral("3"), QString::fromStdString(missing), QString(), QStringLiteral("0 / 0"),
                          QStringLiteral("失败"), QStringLiteral("HTTP 404")}));
    QCOMPARE(row_cells(table, 2),
             (QStringList{QStringLiteral("4"), QString::fromStdString(refused), QString(), QStringLiteral("0 / 0"),
                          QStringLiteral("失败"), QStringLiteral("连接被拒绝")}));
    QCOMPARE(row_cells(table, 3),
             (QStringList{QStringLiteral("5"), QString::fromStdString(good), QStringLiteral("好商品"),
                          QStringLiteral("1 / 0"), QStringLiteral("完成"), QString()}));
    // The tooltips hold the whole address and title, and every failure.
    QCOMPARE(table->item(0, 1)->toolTip(), QString::fromStdString(product));
    QCOMPARE(table->item(0, 2)->toolTip(), QStringLiteral("测试商品"));
    const QString reasons = table->item(0, 5)->toolTip();
    QVERIFY2(reasons.contains(QStringLiteral("/missing.jpg：HTTP 404")), qPrintable(reasons));
    QVERIFY2(reasons.contains(QStringLiteral("网页 ") + QString::fromStdString(shop.pages.url("/101.html")) +
                              QStringLiteral("：HTTP 404")),
             qPrintable(reasons));
    QCOMPARE(reasons.count(QChar('\n')), 1);
    QVERIFY(table->item(3, 5)->toolTip().isEmpty());

    // The status line ends with what the command line's summary says.
    auto* status_label = f.widget<QLabel>("标签_进度");
    QTRY_VERIFY2(
        status_label->text().startsWith(QStringLiteral("下载完毕：商品 4/4（完成 1，部分失败 1，失败 2，跳过 1）   "
                                                       "图片 5/6（失败 1，已有 0）   ")),
        qPrintable(status_label->text()));
    QVERIFY2(status_label->text().contains(QStringLiteral("用时 0:0")), qPrintable(status_label->text()));
    // A colour variant's folder shows in the log with this system's separator.
    QVERIFY2(f.log().contains(QStringLiteral("获取标题：测试商品/红_的主图及描述图")), qPrintable(f.log()));

    f.click("按钮_复制失败的网址");
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(product + "\n" + missing + "\n" + refused));

    // A double click opens the product's folder.
    emit table->cellDoubleClicked(3, 2);
    QCOMPARE(f.prompter.opened.size(), std::size_t{1});
    // (Folder texts use the system's "\\" separator; the prompter makes them native.)
    QCOMPARE(to_qstring(f.prompter.opened[0]), QString::fromStdString(f.home()) + QStringLiteral("\\好商品\\"));

    // The next start begins afresh.
    set_addresses(f, refused);
    f.click(controls::按钮_开始下载);
    QCOMPARE(bar->value(), 0);
    QTRY_COMPARE(table->rowCount(), 1);
    QTRY_VERIFY(f.window().download_control().threads_returned());
  }

  // A save folder below an ordinary file cannot be made: the start stops
  // with a message naming the folder and why, before anything is fetched or
  // stored.
  void a_save_folder_that_cannot_be_made_stops_the_start() {
    WindowFixture f;
    f.write_home_file("file", "x");
    f.open();
    const std::string folder = f.home() + "/file/below";
    f.window().control_state().set_text(controls::编辑框_保存位置, utf8_to_gbk(folder));
    set_addresses(f, "http://127.0.0.1:1/x.html");
    const std::string settings = f.read_home_file("配置.ini");
    f.click(controls::按钮_开始下载);
    QCOMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text, QStringLiteral("无法创建保存位置：") + QString::fromStdString(folder) +
                                             QStringLiteral("\r\n路径中有一级是文件，不是文件夹"));
    QCOMPARE(f.prompter.informs[0].caption, QStringLiteral("错误："));
    QVERIFY(f.log().isEmpty());
    QCOMPARE(f.buttons(), kIdle);
    QVERIFY(!f.window().download_control().running());
    QCOMPARE(f.read_home_file("配置.ini"), settings);
  }

  // A stop leaves the undone lines stopped and the lines done before it
  // done; the bar and the status line show what was done, not the whole.
  void a_stopped_run_shows_what_was_done() {
    StalledShop shop;
    Route page;
    page.body = gbk("<title>好商品</title>\r\n<img src='//" + shop.server.host() + "/image' data-url=\"x\">\r\n");
    shop.server.add_route("/good.html", page);
    WindowFixture f;
    f.open();
    set_addresses(f, shop.server.url("/good.html") + "\r\n" + shop.server.url("/slow.html") + "\r\n" +
                         shop.server.url("/slow.html"));
    f.click(controls::按钮_开始下载);
    auto* table = f.widget<QTableWidget>("表格_下载结果");
    QTRY_COMPARE(table->rowCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 4)->text(), QStringLiteral("完成"), 20000);
    QTRY_COMPARE(table->item(1, 4)->text(), QStringLiteral("进行中"));
    QCOMPARE(table->item(2, 4)->text(), QStringLiteral("等待"));
    f.click(controls::按钮_结束下载);
    QTRY_VERIFY_WITH_TIMEOUT(f.window().download_control().threads_returned(), 20000);
    QTRY_COMPARE(table->item(1, 4)->text(), QStringLiteral("已停止"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("完成"));
    QCOMPARE(table->item(2, 4)->text(), QStringLiteral("已停止"));
    auto* bar = f.widget<QProgressBar>("进度条_下载");
    QCOMPARE(bar->value(), bar->maximum() / 3);
    const QString status = f.widget<QLabel>("标签_进度")->text();
    QVERIFY2(status.startsWith(QStringLiteral("已停止：商品 1/3（完成 1，部分失败 0，失败 0，跳过 2）   图片 1/1（")),
             qPrintable(status));
    // Nothing failed: the run log stays in front.
    QCOMPARE(f.widget<QTabWidget>(controls::选择夹2)->currentIndex(), 1);
  }

  // A disk that fills up stops the run: the product with part of its
  // images on disk is not done, the message names the folder as this system
  // writes it, and the bar stops short. The disk is a small tmpfs, which
  // needs root.
  void a_full_disk_leaves_the_product_undone() {
    TestServer server;
    Route big;
    big.body = std::string(40 * 1024, 'x');
    big.content_type = "image/jpeg";
    std::string page = "<title>大图商品</title>\r\n";
    for (int i = 1; i <= 4; ++i) {
      server.add_route("/m/" + std::to_string(i) + ".jpg", big);
      page += "<img src='//" + server.host() + "/m/" + std::to_string(i) + ".jpg' data-url=\"x\">\r\n";
    }
    server.add_route("/big.html", Route{200, gbk(page), "text/html; charset=gbk", {}});
    WindowFixture f;
    const std::string disk = f.home() + "/disk";
    std::filesystem::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) QSKIP("no tmpfs could be mounted; needs root");
    struct Unmount {
      std::string at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    f.open();
    f.window().control_state().set_text(controls::编辑框_保存位置, utf8_to_gbk(disk));
    set_addresses(f, server.url("/big.html"));
    f.click(controls::按钮_开始下载);
    QTRY_VERIFY_WITH_TIMEOUT(f.window().download_control().threads_returned(), 30000);
    QTRY_COMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text, QStringLiteral("保存失败，磁盘已满或只读：") + QString::fromStdString(disk));
    QCOMPARE(f.prompter.informs[0].caption, QStringLiteral("警告！"));
    auto* table = f.widget<QTableWidget>("表格_下载结果");
    QTRY_COMPARE(table->rowCount(), 1);
    QTRY_VERIFY(table->item(0, 4)->text() != QStringLiteral("进行中"));
    const QString state = table->item(0, 4)->text();
    QVERIFY2(state == QStringLiteral("已停止") || state == QStringLiteral("部分失败"), qPrintable(state));
    auto* bar = f.widget<QProgressBar>("进度条_下载");
    QVERIFY(bar->value() < bar->maximum());
    QVERIFY2(f.widget<QLabel>("标签_进度")->text().startsWith(QStringLiteral("已停止：商品 0/1")),
             qPrintable(f.widget<QLabel>("标签_进度")->text()));
    f.click("按钮_复制失败的网址");
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(server.url("/big.html")));
  }

  void a_box_of_spaces_runs_and_finishes_at_once() {
    WindowFixture f;
    f.open();
    set_addresses(f, "   ");
    f.click(controls::按钮_开始下载);
    QTRY_VERIFY(f.log().contains(kDone));
    QTRY_COMPARE(f.buttons(), kIdle);
    QVERIFY(!f.log().contains(QStringLiteral("获取商品")));
  }

  void pause_stop_cancel_resume_stop_in_the_order_of_the_states() {
    StalledShop shop;
    WindowFixture f;
    f.open();
    set_addresses(f, shop.server.url("/slow.html"));
    DownloadControl& download = f.window().download_control();

    f.click(controls::按钮_开始下载);
    QCOMPARE(f.buttons(), kRunning);
    QTRY_VERIFY_WITH_TIMEOUT(shop.requests.load() > 0, 20000);

    f.click(controls::按钮_暂停线程);
    QCOMPARE(f.buttons(), kPaused);
    QVERIFY(f.log().endsWith(QStringLiteral("执行了暂停下载功能\n")));
    QCOMPARE(download.worker_control()->suspend_count(), 1);

    // Cancel leaves a paused download paused.
    f.prompter.confirm_answer = false;
    f.click(controls::按钮_结束下载);
    QCOMPARE(f.prompter.confirms.size(), std::size_t{1});
    QCOMPARE(f.prompter.confirms[0].text, QStringLiteral("您真的要彻底结束下载么？"));
    QCOMPARE(f.prompter.confirms[0].caption, QStringLiteral("警告！"));
    QCOMPARE(f.buttons(), kPaused);
    QCOMPARE(download.worker_control()->suspend_count(), 1);
    QVERIFY(download.running());

    f.click(controls::按钮_继续下载);
    QCOMPARE(f.buttons(), kRunning);
    QVERIFY(f.log().endsWith(QStringLiteral("执行了继续下载功能\n")));
    QCOMPARE(download.worker_control()->suspend_count(), 0);

    // Cancel while running resumes the worker it held.
    f.click(controls::按钮_结束下载);
    QCOMPARE(f.buttons(), kRunning);
    QCOMPARE(download.worker_control()->suspend_count(), 0);

    f.prompter.confirm_answer = true;
    f.click(controls::按钮_结束下载);
    QCOMPARE(f.buttons(), kIdle);
    QVERIFY(f.log().endsWith(QStringLiteral("执行了结束下载\n")));
    // The stopped worker leaves its transfer and writes nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(download.threads_returned(), 20000);
    QVERIFY(!f.log().contains(kDone));
    QVERIFY(f.log().endsWith(QStringLiteral("执行了结束下载\n")));
    QCOMPARE(f.buttons(), kIdle);
  }

  void a_second_start_after_a_stop_runs_a_new_worker() {
    StalledShop shop;
    WindowFixture f;
    f.open();
    set_addresses(f, shop.server.url("/slow.html"));
    DownloadControl& download = f.window().download_control();
    f.click(controls::按钮_开始下载);
    const auto first = download.worker_control();
    f.click(controls::按钮_结束下载);
    f.click(controls::按钮_开始下载);
    QVERIFY(download.worker_control() != first);
    QVERIFY(first->stop_requested());
    QCOMPARE(f.buttons(), kRunning);
    shop.release = true;
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(kDone), 30000);
    QCOMPARE(f.log().count(kDone), 1);
    QTRY_VERIFY(download.threads_returned());
  }

  void closing_during_a_run_stops_the_worker_first() {
    StalledShop shop;
    WindowFixture f;
    MainWindow& w = f.open();
    set_addresses(f, shop.server.url("/slow.html"));
    f.click(controls::按钮_开始下载);
    QTRY_VERIFY_WITH_TIMEOUT(shop.requests.load() > 0, 20000);
    f.click(controls::按钮_暂停线程);
    QVERIFY(w.close());
    QVERIFY(w.download_control().threads_returned());
    QVERIFY(!f.log().contains(kDone));
  }

  // The start handler lets pending events through before its worker begins;
  // a close among them still ends the run and returns.
  void closing_while_the_start_handler_handles_events_returns() {
    StalledShop shop;
    WindowFixture f;
    MainWindow& w = f.open();
    set_addresses(f, shop.server.url("/slow.html"));
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { qFatal("closing the window does not return"); });
    watchdog.start(20000);
    QCoreApplication::postEvent(&w, new QCloseEvent);
    f.widget<QAbstractButton>(controls::按钮_开始下载)->click();
    watchdog.stop();
    QTRY_VERIFY(w.download_control().threads_returned());
    QCOMPARE(shop.requests.load(), 0);
    QVERIFY(!f.log().contains(kDone));
  }

  // SIGTERM, SIGHUP and SIGINT end the window as its close button does: the
  // run stops and leaves no temporary file behind.
  void a_signal_closes_the_window_as_the_close_button_does() {
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
      TestServer server;
      Route page;
      // Images whose bodies stop half-way: their files are being written.
      page.body =
          gbk("<title>慢图</title>\r\n<img src='//" + server.host() + "/stall-body' data-url=\"x\">\r\n<img src='//" +
              server.host() + "/stall-body?2' data-url=\"x\">\r\n");
      server.add_route("/p.html", page);
      WindowFixture f;
      MainWindow& w = f.open();
      auto* endings = new WindowEndings(w);
      set_addresses(f, server.url("/p.html"));
      f.click(controls::按钮_开始下载);
      // A scan racing a rename can come out short, so the first sight counts.
      bool written = false;
      QTRY_VERIFY2_WITH_TIMEOUT((written = written || temporaries_under(f.home()) > 0), qPrintable(f.log()), 60000);
      ::raise(number);
      QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 20000);
      QVERIFY(w.download_control().threads_returned());
      QCOMPARE(temporaries_under(f.home()), 0);
      QCOMPARE(endings->signal(), number);
      QVERIFY(!f.log().contains(kDone));
    }
  }
};

SKUPIX_GUI_TEST_MAIN(WindowDownloadTest)
#include "window_download_test.moc"
