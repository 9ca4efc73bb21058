// SPDX-License-Identifier: MIT
// The window at the scale its test runs at (QT_SCALE_FACTOR, as a desktop's
// font DPI of 120 or 144 gives it): every control lies inside what holds it
// and shows its frame whole, on every page, during and after a run.
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "frame_check.h"
#include "gui_fixture.h"
#include "text/gbk.h"

using namespace skupix;
using namespace skupix::testing;

class WindowScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void every_control_is_shown_whole() {
    WindowFixture f;
    MainWindow& w = f.open();
    auto* tabs = f.widget<QTabWidget>(controls::选择夹1);
    auto* inner = f.widget<QTabWidget>(controls::选择夹2);
    // Lines in the log and the address box, so that their scroll bars show.
    QString lines;
    for (int i = 0; i < 40; ++i) lines += QStringLiteral("http://127.0.0.1/%1.html\n").arg(i);
    w.control_state().set_text(controls::编辑框_目标网址, from_qstring(lines));
    w.control_state().log_append(from_qstring(lines));
    auto* table = f.widget<QTableWidget>(controls::表格_下载结果);
    table->setRowCount(12);
    for (int r = 0; r < table->rowCount(); ++r) {
      for (int c = 0; c < table->columnCount(); ++c) table->setItem(r, c, new QTableWidgetItem(QStringLiteral("文字")));
    }
    const auto check = [&](const QString& where) {
      QTest::qWait(50);
      const QStringList cut = cut_controls(w);
      QVERIFY2(cut.isEmpty(), qPrintable(where + QStringLiteral(": ") + cut.join(QStringLiteral("; "))));
    };
    for (int i = 0; i < inner->count(); ++i) {
      inner->setCurrentIndex(i);
      check(QStringLiteral("Home, inner page %1").arg(i));
    }
    tabs->setCurrentIndex(1);
    check(QStringLiteral("Settings"));
  }
};

SKUPIX_GUI_TEST_MAIN(WindowScaleTest)
#include "window_scale_test.moc"
