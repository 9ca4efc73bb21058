// SPDX-License-Identifier: MIT
// Drives the window through one download of the built-in sample shop, for
// the README's screenshot: the addresses are pasted, the one-key button is
// clicked, and once the run has finished the program prints "ready" and
// waits to be ended. Usage: skupix_screenshot_demo SAVE_DIR [PAGE], where
// PAGE (0 Home, 1 Settings, 2 Forum) is brought to the front at the end.
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/control_state.h"
#include "app/download_control.h"
#include "cli/demo_shop.h"
#include "pipeline/site_settings.h"
#include "text/gbk.h"
#include "window/main_window.h"
#include "window/qt_text.h"
#include "window/qt_translations.h"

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

  Text box;
  for (const Text& address : shop.product_addresses()) box += box.empty() ? address : "\r\n" + address;
  window.control_state().set_text(controls::编辑框_目标网址, box);
  window.control_state().set_text(controls::编辑框_保存位置, save_dir);
  window.control_state().set_checked(controls::选择框_下载其他颜色的主图, true);
  window.show();

  QTimer::singleShot(500, &window, [&window] {
    window.findChild<QPushButton*>(control_object_name(controls::按钮_开始下载))->click();
  });
  auto* poll = new QTimer(&window);
  const int page = argc == 3 ? std::atoi(argv[2]) : 0;
  QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, page] {
    const QString log =
        window.findChild<QPlainTextEdit*>(control_object_name(controls::编辑框_操作记录))->toPlainText();
    if (!log.contains(QStringLiteral("商品下载完毕")) || !window.download_control().threads_returned()) return;
    poll->stop();
    window.control_state().set_page(controls::选择夹1, page);
    // Give the last lines a moment to be painted.
    QTimer::singleShot(1500, &window, [] {
      std::puts("ready");
      std::fflush(stdout);
    });
  });
  poll->start(100);
  return app.exec();
}
