// SPDX-License-Identifier: MIT
// The download buttons of the window against a local test server: start,
// pause, resume and stop, and closing the window during a run.
#include <httplib.h>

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
#include <filesystem>

#include "fs/files.h"
#include "gui_fixture.h"
#include "pipeline/worker_control.h"
#include "text/gbk.h"
#include "ui/download_control.h"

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

  // A good product, a 404 page and an address nobody answers: the table
  // tells them apart, the progress bar ends full, and the addresses that did
  // not complete can be pasted back.
  void results_table_after_a_run() {
    TestServer server;
    Route page;
    page.body = gbk("<title>好商品</title>\r\n<img src='//" + server.host() + "/image' data-url=\"x\">\r\n");
    server.add_route("/good.html", page);
    const std::string good = server.url("/good.html"), missing = server.url("/404"),
                      refused = "http://127.0.0.1:1/x.html";
    WindowFixture f;
    f.open();
    set_addresses(f, good + "\r\n\r\n" + missing + "\r\n" + refused);
    auto* table = f.widget<QTableWidget>("表格_下载结果");
    auto* bar = f.widget<QProgressBar>("进度条_下载");
    f.click(controls::按钮_开始下载);
    QCOMPARE(bar->value(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(kDone), 30000);
    QTRY_VERIFY(f.window().download_control().threads_returned());
    QTRY_COMPARE(bar->value(), bar->maximum());

    auto row = [table](int r) {
      QStringList cells;
      for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
      return cells;
    };
    QTRY_COMPARE(table->rowCount(), 3);  // the empty line has no row
    QCOMPARE(row(0), (QStringList{QStringLiteral("1"), QString::fromStdString(good), QStringLiteral("好商品"),
                                  QStringLiteral("1 / 0"), QStringLiteral("完成")}));
    QCOMPARE(row(1), (QStringList{QStringLiteral("3"), QString::fromStdString(missing), QString(),
                                  QStringLiteral("0 / 0"), QStringLiteral("失败")}));
    QCOMPARE(row(2), (QStringList{QStringLiteral("4"), QString::fromStdString(refused), QString(),
                                  QStringLiteral("0 / 0"), QStringLiteral("失败")}));
    // The status line turns from the time left to the time taken on the
    // view's next redraw after the run.
    auto* status_label = f.widget<QLabel>("标签_进度");
    QTRY_VERIFY2(status_label->text().contains(QStringLiteral("用时 0:0")), qPrintable(status_label->text()));
    const QString status = status_label->text();
    QVERIFY2(status.startsWith(QStringLiteral("商品 3/3    图片 1/1    ")), qPrintable(status));

    f.click("按钮_复制失败的网址");
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(missing + "\n" + refused));

    // A double click opens the product's folder.
    emit table->cellDoubleClicked(0, 2);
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

  // A stop leaves the undone lines stopped.
  void a_stopped_run_shows_its_lines_stopped() {
    StalledShop shop;
    WindowFixture f;
    f.open();
    set_addresses(f, shop.server.url("/slow.html") + "\r\n" + shop.server.url("/slow.html"));
    f.click(controls::按钮_开始下载);
    QTRY_VERIFY_WITH_TIMEOUT(shop.requests.load() > 0, 20000);
    auto* table = f.widget<QTableWidget>("表格_下载结果");
    QTRY_COMPARE(table->rowCount(), 2);
    QTRY_COMPARE(table->item(0, 4)->text(), QStringLiteral("进行中"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("等待"));
    f.click(controls::按钮_结束下载);
    QTRY_VERIFY_WITH_TIMEOUT(f.window().download_control().threads_returned(), 20000);
    QTRY_COMPARE(table->item(0, 4)->text(), QStringLiteral("已停止"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("已停止"));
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
};

SKUPIX_GUI_TEST_MAIN(WindowDownloadTest)
#include "window_download_test.moc"
