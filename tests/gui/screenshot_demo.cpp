// SPDX-License-Identifier: MIT
// Drives the window through one download of the built-in sample shop, for
// the README's screenshots: the addresses are pasted, the one-key button is
// clicked, and once the run has finished the program prints "ready" and the
// window's id and waits to be ended. Usage: skupix_screenshot_demo SAVE_DIR
// [VIEW], where VIEW is the page brought to the front at the end (0 Home
// with the run log, 1 Settings, 2 Forum), "results" (Home with the results
// tab) or "running" (Home with the run log while the run is half done: the
// worker is held there for the picture).
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/demo_shop.h"
#include "frame_check.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"
#include "text/gbk.h"
#include "ui/control_state.h"
#include "ui/download_control.h"
#include "window/main_window.h"
#include "window/qt_text.h"
#include "window/qt_translations.h"
#include "window/run_view.h"

using namespace skupix;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fputs("usage: skupix_screenshot_demo SAVE_DIR [PAGE]\n", stderr);
    return 2;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  install_qt_translations(app);
  std::filesystem::create_directories(argv[1]);
  const Text save_dir = utf8_to_gbk(std::filesystem::absolute(argv[1]).string());

  MainWindow window;
  DemoShop shop;
  if (!shop.start()) {
    std::fputs("the sample shop could not start\n", stderr);
    return 1;
  }
  SiteSettings site;
  site.product_page_host = shop.product_page_host();
  site.image_host_domain = shop.image_host_domain();
  site.ca_file = utf8_to_gbk(shop.ca_file());
  window.download_control().set_site_settings(site);

  // The shop's products, and one it does not have: the results show a
  // failure with its reason.
  Text box;
  for (const Text& address : shop.product_addresses()) box += box.empty() ? address : "\r\n" + address;
  box += concat("\r\nhttp://", shop.image_host_domain(), "/item/100009.html");
  window.control_state().set_text(controls::编辑框_目标网址, box);
  window.control_state().set_text(controls::编辑框_保存位置, save_dir);
  window.control_state().set_checked(controls::选择框_下载其他颜色的主图, true);
  window.show();

  QTimer::singleShot(500, &window, [&window] {
    window.findChild<QPushButton*>(control_object_name(controls::按钮_开始下载))->click();
  });
  auto* poll = new QTimer(&window);
  const std::string view = argc == 3 ? argv[2] : "0";
  const bool running = view == "running";
  const int page = view == "results" || running ? 0 : std::atoi(view.c_str());
  auto ready = [&window] {
    // Give the last lines a moment to be painted.
    QTimer::singleShot(1500, &window, [&window] {
      // Nothing may be cut off, as the real style and fonts at the
      // desktop's scale lay the window out: every control lies inside the
      // widget that holds it and shows its frame whole, on the Home page
      // with each inner page and on the Settings page; then the view asked
      // for comes back.
      const int outer = window.control_state().get_page(controls::选择夹1);
      const int inner = window.control_state().get_page(controls::选择夹2);
      int clipped = 0;
      const auto check = [&window, &clipped](const char* where) {
        QCoreApplication::processEvents();
        for (const QString& cut : testing::cut_controls(window)) {
          std::fprintf(stderr, "clipped on %s: %s\n", where, qPrintable(cut));
          ++clipped;
        }
      };
      window.control_state().set_page(controls::选择夹1, 0);
      for (int shown = 0; shown < 3; ++shown) {
        window.control_state().set_page(controls::选择夹2, shown);
        check(shown == 0 ? "the usage page" : shown == 1 ? "the run log page" : "the results page");
      }
      window.control_state().set_page(controls::选择夹1, 1);
      check("the Settings page");
      window.control_state().set_page(controls::选择夹1, outer);
      window.control_state().set_page(controls::选择夹2, inner);
      if (clipped > 0) {
        QCoreApplication::exit(3);
        return;
      }
      QTimer::singleShot(300, &window, [&window] {
        std::printf("ready 0x%llx\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
      });
    });
  };
  QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, page, view, running, ready] {
    if (running) {
      // Half of the images: the worker is held at its next step.
      const RunTotals totals = window.run_view().summary().totals();
      if (totals.images_saved < 14) return;
      poll->stop();
      window.download_control().worker_control()->suspend();
      ready();
      return;
    }
    const QString log =
        window.findChild<QPlainTextEdit*>(control_object_name(controls::编辑框_操作记录))->toPlainText();
    // Done once the view has seen the end too: it brings the results to the
    // front then when anything failed.
    if (!log.contains(QStringLiteral("商品下载完毕")) || !window.download_control().threads_returned() ||
        !window.run_view().summary().totals().finished) {
      return;
    }
    poll->stop();
    window.control_state().set_page(controls::选择夹1, page);
    window.control_state().set_page(controls::选择夹2, view == "results" ? 2 : 1);
    ready();
  });
  poll->start(running ? 5 : 100);
  return app.exec();
}
