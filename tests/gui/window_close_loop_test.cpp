// SPDX-License-Identifier: MIT
// Closing the window at random moments of runs whose pages and images are
// slow, stalled or cut off: every close must return, stop the worker and
// leave nothing running behind the window. Bounded in time; prints how many
// closes it survived.
#include <httplib.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "gui_fixture.h"
#include "text/gbk.h"
#include "ui/download_control.h"

using namespace skupix;
using namespace skupix::testing;

namespace {

// A shop whose every answer takes its time: a page or image waits a random
// while, a few never answer until the server ends.
class SlowShop {
 public:
  explicit SlowShop(unsigned seed) : random_(seed) {
    server_.add_handler("/p", [this](const httplib::Request& req, httplib::Response& res) {
      stall(req);
      std::string page = "<title>" + gbk("慢商品") + req.get_param_value("n") + "</title>\n";
      for (int i = 0; i < 3; ++i) {
        page += "<img src='//" + server_.host() + "/img?n=" + std::to_string(i) + "' data-url='x'>\n";
      }
      page += "<img src='//" + server_.host() + "/stall-body' data-url='x'>\n";
      res.set_content(page, "text/html; charset=gbk");
    });
    server_.add_handler("/img", [this](const httplib::Request& req, httplib::Response& res) {
      stall(req);
      res.set_content(std::string(20000, 'i'), "image/jpeg");
    });
  }

  std::string addresses(int count) const {
    std::string box;
    for (int i = 0; i < count; ++i) box += (i ? "\r\n" : "") + server_.url("/p?n=" + std::to_string(i));
    return box;
  }

 private:
  void stall(const httplib::Request&) {
    int ms = 0;
    {
      std::lock_guard lock(mutex_);
      ms = std::uniform_int_distribution<int>(0, 9)(random_) == 0 ? 60000
                                                                  : std::uniform_int_distribution<int>(0, 150)(random_);
    }
    server_.wait_unless_stopping(ms);
  }

  std::mutex mutex_;
  std::mt19937 random_;
  TestServer server_;
};

}  // namespace

class WindowCloseLoopTest : public QObject {
  Q_OBJECT

 private slots:
  void closing_at_random_moments_of_slow_runs() {
    // SKUPIX_CLOSE_LOOP_SECONDS lengthens the loop for a soak run.
    const char* env = std::getenv("SKUPIX_CLOSE_LOOP_SECONDS");
    const double budget = env != nullptr ? std::atof(env) : 20.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(budget);
    std::mt19937 random(13);
    int closes = 0;
    while (std::chrono::steady_clock::now() < end) {
      SlowShop shop(static_cast<unsigned>(random()));
      WindowFixture f;
      MainWindow& w = f.open();
      w.control_state().set_text(controls::编辑框_目标网址, shop.addresses(4));
      w.control_state().set_checked(controls::选择框_下载其他颜色的主图, closes % 2 == 1);
      const int wait_ms = std::uniform_int_distribution<int>(0, 900)(random);
      const int how = std::uniform_int_distribution<int>(0, 6)(random);
      f.click(controls::按钮_开始下载);
      if (how == 0) {
        // A close queued behind the click, handled within the start.
        QCoreApplication::postEvent(&w, new QCloseEvent);
        QTest::qWait(wait_ms);
      } else {
        QTest::qWait(wait_ms);
        if (how == 1) f.click(controls::按钮_暂停线程);
        if (how == 2) {
          // A second run replaces the first, then the close comes.
          f.click(controls::按钮_结束下载);
          f.click(controls::按钮_开始下载);
          QTest::qWait(wait_ms / 3);
        }
        if (how == 4) {
          // The user closes again while the first close waits for the worker.
          QTimer::singleShot(std::uniform_int_distribution<int>(0, 60)(random), &w, [&w] { w.close(); });
        }
        if (how == 5) {
          // The user presses the one-key button while the close waits.
          QTimer::singleShot(std::uniform_int_distribution<int>(0, 60)(random), &w,
                             [&f] { f.widget<QAbstractButton>(controls::按钮_开始下载)->click(); });
        }
        if (how == 6) {
          // The application is told to quit while the close waits, as when
          // the desktop closes the window a second time and Qt finds its
          // last window gone. (In this binary only the close's own waiting
          // runs event loops that a quit ends.)
          QTimer::singleShot(std::uniform_int_distribution<int>(0, 60)(random), &w, [] { QCoreApplication::exit(0); });
        }
        QVERIFY(w.close());
        // A close returns only once the worker has left its body.
        QVERIFY2(w.download_control().threads_returned(), qPrintable(QStringLiteral("way %1").arg(how)));
      }
      QTRY_VERIFY_WITH_TIMEOUT(w.download_control().threads_returned(), 20000);
      ++closes;
    }
    std::printf("survived %d closes during runs in %.0f s\n", closes, budget);
    std::fflush(stdout);
    QVERIFY(closes > 0);
  }
};

SKUPIX_GUI_TEST_MAIN(WindowCloseLoopTest)
#include "window_close_loop_test.moc"
