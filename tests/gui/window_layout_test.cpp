// SPDX-License-Identifier: MIT
// The window's layout, initial states, resizing and page switching, and the
// control-state binding called from another thread.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <atomic>
#include <memory>
#include <thread>

#include "gui_fixture.h"
#include "text/gbk.h"

using namespace skupix;
using namespace skupix::testing;

namespace {

// One expected row of the window's layout. The layout test looks both names up as UTF-8 object
// names under the main window, maps the control's top-left corner into the container and compares
// the whole rectangle. The container may be any ancestor of the control, not just its direct
// parent, because the mapping adds up the offsets in between.
struct Placement {
  const char* name;
  const char* container;  // the control its position counts from
  int left, top, width, height;
  // An empty string is a check as well: the control must then show no text. Kinds that caption_of
  // has no case for, such as tables and line edits, carry null.
  const char* caption;  // null: not checked
};

// Positions count from the container's top-left corner, for a tab control
// its tab row included.
const Placement kLayout[] = {
    {"标签8", "选择夹1", 16, 42, 600, 14, "下面输入网址： 每行一个网址中间不要留空,网址必须以http开头 "},
    {"编辑框_目标网址", "选择夹1", 10, 64, 622, 96, ""},
    {"按钮_开始下载", "选择夹1", 656, 59, 64, 32, "一键下载"},
    {"按钮_暂停线程", "选择夹1", 656, 106, 64, 31, "暂停下载"},
    {"按钮_继续下载", "选择夹1", 656, 107, 64, 31, "继续下载"},
    {"按钮_结束下载", "选择夹1", 656, 143, 64, 32, "结束下载"},
    {"标签_保存路径", "选择夹1", 8, 190, 64, 32, "保存位置："},
    {"编辑框_保存位置", "选择夹1", 80, 193, 512, 29, nullptr},
    {"按钮_选择位置", "选择夹1", 600, 190, 55, 32, "选择"},
    {"按钮_打开目录", "选择夹1", 667, 190, 53, 32, "打开"},
    {"选择夹2", "选择夹1", 2, 248, 730, 290, nullptr},
    {"标签_公告", "选择夹2", 9, 48, 708, 176, nullptr},
    {"编辑框_操作记录", "选择夹2", 10, 31, 710, 190, ""},
    {"进度条_下载", "选择夹2", 10, 226, 710, 18, nullptr},
    {"标签_进度", "选择夹2", 10, 248, 710, 20, nullptr},
    {"表格_下载结果", "选择夹2", 10, 31, 710, 200, nullptr},
    {"按钮_复制失败的网址", "选择夹2", 10, 237, 120, 28, "复制失败的网址"},
    {"标签_结果提示", "选择夹2", 144, 237, 400, 28, "双击一行打开该商品的文件夹"},
    {"分组框1", "选择夹1", 10, 40, 720, 216, ""},
    {"选择框_主图", "分组框1", 10, 16, 267, 24, "下载主图"},
    {"选择框_属性图", "分组框1", 9, 57, 267, 24, "下载属性图（分类图）"},
    {"选择框_描述图", "分组框1", 8, 95, 212, 24, "下载描述图"},
    {"选择框_文件夹名包含ID", "分组框1", 9, 138, 469, 24, "文件夹名里包含商品ID （开发中，看用户需求是否再添加）"},
    {"选择框_下载其他颜色的主图", "分组框1", 9, 176, 352, 24, "增强功能：同时下载，其他颜色分类的主图（测试中）"},
    {"调节框_重试次数", "分组框1", 590, 55, 64, 28, nullptr},
    {"选择框_跳过已有", "分组框1", 510, 95, 200, 24, "跳过已下载的图片"},
    {"选择框_商品信息", "分组框1", 510, 138, 200, 24, "保存商品信息"},
    {"分隔条1", "分组框1", 492, 15, 1, 168, nullptr},
    {"分组框2", "选择夹1", 10, 255, 720, 264, ""},
    {"标签1", "分组框2", 16, 31, 353, 24, "正则表文本<主图正则>xxx</主图正则>...(不懂就不要修改)："},
    {"编辑框_正则文本", "分组框2", 9, 63, 621, 104, nullptr},
    {"按钮_保存", "分组框2", 641, 73, 69, 64, "保存"},
    {"单选框_直接", "分组框2", 108, 224, 56, 24, "直接"},
    {"单选框_浏览器", "分组框2", 166, 224, 70, 24, "浏览器"},
    {"编辑框_浏览器路径", "分组框2", 326, 221, 230, 29, nullptr},
    {"按钮_登录商店", "分组框2", 641, 219, 69, 32, "登录商店"},
    {"超文本浏览框_论坛", "选择夹1", 2, 31, 730, 507, nullptr},  // fills its page
};

// Tries the widget kinds in turn and returns the text of the first that matches. Check boxes and
// radio buttons are covered by the QAbstractButton case. Any other kind gives a null string, which
// compares equal to an empty one, so a new kind with a caption worth checking needs its own case
// here.
QString caption_of(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

// Collects the captions in index order, so that comparing with one list checks the number of tabs,
// their order and the exact text, trailing spaces included.
QStringList tab_captions(QTabWidget* tabs) {
  QStringList captions;
  for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
  return captions;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each builds its own WindowFixture, so no
// window, setting or log text carries over and the tests do not depend on their order. The QVERIFY
// and QCOMPARE macros return from the enclosing function when they fail, so the first mismatch
// ends the test it stands in.
class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void every_control_has_its_place_and_caption() {
    WindowFixture f;
    MainWindow& w = f.open();
    for (const Placement& p : kLayout) {
      // The search is recursive and finds hidden widgets too, so controls on pages that are not in
      // front are checked without switching to them.
      auto* control = w.findChild<QWidget*>(QString::fromUtf8(p.name));
      QVERIFY2(control != nullptr, p.name);
      auto* container = w.findChild<QWidget*>(QString::fromUtf8(p.container));
      QVERIFY2(container != nullptr, p.container);
      const QRect expected(p.left, p.top, p.width, p.height);
      // mapTo needs the container to be an ancestor of the control. The Forum viewer fills its
      // page and is listed at 2,31, so that is the page's corner in the tab control; a control
      // listed at 16,42 on a page with this corner stands at 14,11 within it.
      const QRect actual(control->mapTo(container, QPoint(0, 0)), control->size());
      // Compares position and size in one go, with a message of its own, because a bare mismatch
      // of two rectangles would not tell which row of the table failed.
      QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: expected %2,%3 %4x%5, got %6,%7 %8x%9")
                                                  .arg(QString::fromUtf8(p.name))
                                                  .arg(expected.x())
                                                  .arg(expected.y())
                                                  .arg(expected.width())
                                                  .arg(expected.height())
                                                  .arg(actual.x())
                                                  .arg(actual.y())
                                                  .arg(actual.width())
                                                  .arg(actual.height())));
      if (p.caption != nullptr) QCOMPARE(caption_of(control), QString::fromUtf8(p.caption));
    }
  }

  void window_tabs_and_run_log_look_as_laid_out() {
    WindowFixture f;
    MainWindow& w = f.open();
    QCOMPARE(w.windowTitle(), QStringLiteral("skupix 商品图片批量下载 V1.0"));
    QCOMPARE(w.size(), QSize(744, 550));
    // Minimum and maximum both equal the size, which fixes the border for the user although the
    // maximise button stays.
    QCOMPARE(w.minimumSize(), QSize(744, 550));
    QCOMPARE(w.maximumSize(), QSize(744, 550));
    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    const QPoint centre = w.screen()->availableGeometry().center();
    const QPoint window_centre = w.frameGeometry().center();
    // The distance is the sum of the horizontal and vertical offsets: 3 and 5 pixels off still
    // pass, 4 and 5 do not.
    QVERIFY2((window_centre - centre).manhattanLength() <= 8,  // a frame added on show
             qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                            .arg(window_centre.x())
                            .arg(window_centre.y())
                            .arg(centre.x())
                            .arg(centre.y())));

    auto* tabs = f.widget<QTabWidget>(controls::选择夹1);
    QCOMPARE(tab_captions(tabs),
             (QStringList{QStringLiteral("首页  "), QStringLiteral("设置   "), QStringLiteral("论坛")}));
    QVERIFY(tabs->tabBar()->font().bold());
    QCOMPARE(tabs->tabBar()->font().pixelSize(), 16);
    QCOMPARE(tab_captions(f.widget<QTabWidget>(controls::选择夹2)),
             (QStringList{QStringLiteral("使用说明"), QStringLiteral("运行日志"), QStringLiteral("下载结果")}));
    // The margin of 10 turns 744x550 into 734x540; the resize test expects the same margin at
    // another size.
    QCOMPARE(tabs->size(), QSize(734, 540));  // window size - 10

    auto* log = f.widget<QPlainTextEdit>(controls::编辑框_操作记录);
    QCOMPARE(log->palette().color(QPalette::Text), QColor(128, 224, 0));
    QCOMPARE(log->palette().color(QPalette::Base), QColor(0, 0, 0));
    // The mask drops the vertical bits, so only the horizontal alignment is compared.
    QCOMPARE(log->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* patterns = f.widget<QPlainTextEdit>(controls::编辑框_正则文本);
    QCOMPARE(patterns->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(patterns->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.widget<QPlainTextEdit>(controls::编辑框_目标网址)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    for (auto name : {controls::编辑框_目标网址, controls::编辑框_正则文本}) {
      QVERIFY(!f.widget<QPlainTextEdit>(name)->isReadOnly());
    }
    QVERIFY(!f.widget<QLineEdit>(controls::编辑框_保存位置)->isReadOnly());
  }

  void starts_idle_on_the_first_pages() {
    WindowFixture f;
    f.open();
    QCOMPARE(f.buttons(), (std::vector<bool>{true, false, false, false}));
    QCOMPARE(f.widget<QTabWidget>(controls::选择夹1)->currentIndex(), 0);
    QCOMPARE(f.widget<QTabWidget>(controls::选择夹2)->currentIndex(), 0);
    QVERIFY(!f.widget<QCheckBox>(controls::选择框_下载其他颜色的主图)->isChecked());
    QVERIFY(f.log().isEmpty());
  }

  void forum_page_maximises_and_home_restores() {
    WindowFixture f;
    MainWindow& w = f.open();
    auto* tabs = f.widget<QTabWidget>(controls::选择夹1);
    tabs->setCurrentIndex(2);
    // The window system may apply a state change later, so the QTRY macros keep running the event
    // loop and check again until the condition holds or their time is up.
    QTRY_VERIFY(w.isMaximized());
    tabs->setCurrentIndex(0);
    QTRY_VERIFY(!w.isMaximized());
    // The size can settle after the state has changed, so it gets a wait of its own. The maximum
    // must be back too, or the border would no longer be fixed.
    QTRY_COMPARE(w.size(), QSize(744, 550));
    QCOMPARE(w.maximumSize(), QSize(744, 550));

    // Maximised by hand, the Forum page brings the window back to normal.
    w.setMinimumSize(0, 0);
    // The limits were put back to 744x550 on the return to Home, so they are lifted here to let
    // the window grow.
    w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    // Home is the current page at this point, so this is a real page change; setting the index
    // that is already current would signal nothing.
    tabs->setCurrentIndex(2);
    QTRY_VERIFY(!w.isMaximized());
  }

  void resize_follows_with_the_tab_control() {
    WindowFixture f;
    MainWindow& w = f.open();
    w.setMinimumSize(0, 0);  // the border is fixed for the user, not for code
    // With the minimum still at 744x550, this request would be held to that size.
    w.resize(600, 400);
    QTRY_COMPARE(w.size(), QSize(600, 400));
    QCOMPARE(f.widget(controls::选择夹1)->size(), QSize(590, 390));
  }

  // Every control lies wholly inside the page or frame that holds it, on
  // every page and inner page, also with the Forum page maximised: nothing
  // is cut off, no scroll bar is halved.
  void every_control_fits_inside_its_page() {
    WindowFixture f;
    MainWindow& w = f.open();
    auto* tabs = f.widget<QTabWidget>(controls::选择夹1);
    auto* inner = f.widget<QTabWidget>(controls::选择夹2);
    // A failed check returns from the lambda only. The test is marked as failed, and the pages
    // after it are still visited.
    auto check_visible = [&](const QString& where) {
      for (QWidget* c : w.findChildren<QWidget*>()) {
        // Controls on pages behind the current one are not visible, which is why the test has to
        // walk through the pages. Child windows are skipped because their geometry counts from the
        // screen, not from the parent. A widget without the kDecoration property reads as false
        // and is checked.
        if (!c->isVisible() || c->isWindow() || c->property(kDecoration).toBool()) continue;
        QWidget* parent = c->parentWidget();
        // The geometry counts from the parent's corner, as rect() does, and touching the edge is
        // allowed: in a parent 730 wide, a child at 10 with width 720 just fits, and with 721 it
        // fails.
        QVERIFY2(parent->rect().contains(c->geometry()),
                 qPrintable(QStringLiteral("%1: %2 (%3,%4 %5x%6) outside %7 (%8x%9)")
                                .arg(where, c->objectName())
                                .arg(c->x())
                                .arg(c->y())
                                .arg(c->width())
                                .arg(c->height())
                                .arg(parent->objectName())
                                .arg(parent->width())
                                .arg(parent->height())));
      }
    };
    for (int i = 0; i < inner->count(); ++i) {
      inner->setCurrentIndex(i);
      // Runs the event loop briefly so that pending show and layout events are handled before
      // anything is measured.
      QTest::qWait(20);
      check_visible(QStringLiteral("Home, inner page %1").arg(i));
    }
    tabs->setCurrentIndex(1);
    QTest::qWait(20);
    check_visible(QStringLiteral("Settings"));
    tabs->setCurrentIndex(2);
    QTRY_VERIFY(w.isMaximized());
    QWidget* viewer = f.widget(controls::超文本浏览框_论坛);
    // The viewer reaches the page's bottom edge, so its last line shows.
    QTRY_COMPARE(viewer->geometry(), viewer->parentWidget()->rect());
    check_visible(QStringLiteral("Forum, maximised"));
  }

  void pattern_box_shows_the_defaults_while_empty() {
    WindowFixture f;
    f.open();
    auto* box = f.widget<QPlainTextEdit>(controls::编辑框_正则文本);
    const QString shown = box->placeholderText();
    // Pins the start of the placeholder and the line break between two patterns; the next check
    // pins the last pattern the same way.
    QVERIFY2(shown.startsWith(QStringLiteral("<主图正则>src='(.*?)' data-url=</主图正则>\n<属性图正则>")),
             qPrintable(shown));
    QVERIFY(shown.contains(
        QStringLiteral("</属性图正则>\n<描述图正则>//img(.*?)\\.(jpg|bmp|gif|jpeg|bmp|png)</描述图正则>")));
    // A placeholder is not part of the box's text, so the defaults can be on view while the box
    // counts as empty.
    QVERIFY(box->toPlainText().isEmpty());
    // Saving the empty box writes an empty file, not the placeholder.
    f.click("按钮_保存");
    QCOMPARE(f.read_home_file("正则文本.txt"), std::string());
  }

  void forum_page_shows_the_shipped_help_or_the_configured_page() {
    {
      WindowFixture f;
      f.open();
      // Without a configuration file written first, the page comes from the program's resources.
      // The block around each case destroys its window before the next one opens.
      QCOMPARE(forum_url(f), QUrl(QStringLiteral("qrc:/skupix/help.html")));
      QFile help(QStringLiteral(":/skupix/help.html"));
      QVERIFY(help.open(QIODevice::ReadOnly));
      // The help must hold the tag with escaped brackets; written plainly, it would be taken as
      // markup and not be shown.
      QVERIFY(QString::fromUtf8(help.readAll()).contains(QStringLiteral("&lt;主图正则&gt;")));
    }
    {
      WindowFixture f;
      // Written before open(), so the setting is in place when the window is built.
      f.write_home_file("配置.ini", gbk("[站点]\r\n论坛地址=http://127.0.0.1:9/forum\r\n"));
      f.open();
      QCOMPARE(forum_url(f), QUrl(QStringLiteral("http://127.0.0.1:9/forum")));
    }
  }

  // A worker thread's reads wait for the UI thread, which serves them while
  // it runs its event loop; its writes are queued in order and do not wait.
  void calls_from_another_thread_are_served_by_the_ui_thread() {
    WindowFixture f;
    f.open();
    f.widget<QLineEdit>(controls::编辑框_保存位置)->setText(QStringLiteral("保存/这里"));
    // Set by the worker as its last step and polled by the UI thread, hence atomic.
    std::atomic<bool> done{false};
    Text read;
    Text read_back;
    std::thread worker([&] {
      read = f.window().control_state().get_text(controls::编辑框_保存位置);
      f.window().control_state().set_text(controls::编辑框_目标网址, gbk("甲\r\n乙"));
      f.window().control_state().log_append(gbk("\r\n第一行\r\n"));
      f.window().control_state().set_visible(controls::按钮_结束下载, true);
      f.window().control_state().set_page(controls::选择夹2, 1);
      // A read sees every write queued before it.
      read_back = f.window().control_state().get_text(controls::编辑框_目标网址);
      done = true;
    });
    // The wait has to run the event loop, since that is what serves the worker's reads. Joining
    // straight away would block the UI thread while the worker waits for it, and neither would go
    // on.
    QTRY_VERIFY(done.load());
    // After the join the worker is finished, so the two plain Text variables can be read here
    // without a lock.
    worker.join();
    QCOMPARE(to_qstring(read), QStringLiteral("保存/这里"));
    QCOMPARE(to_qstring(read_back), QStringLiteral("甲\r\n乙"));
    // The widget holds line breaks as a bare \n, while the binding hands them out as \r\n, as the
    // next check shows. Both directions of the conversion matter to callers.
    QCOMPARE(f.widget<QPlainTextEdit>(controls::编辑框_目标网址)->toPlainText(), QStringLiteral("甲\n乙"));
    QCOMPARE(to_qstring(f.window().control_state().get_text(controls::编辑框_目标网址)), QStringLiteral("甲\r\n乙"));
    QCOMPARE(f.log(), QStringLiteral("\n第一行\n"));
    QVERIFY(f.shown(controls::按钮_结束下载));
    QCOMPARE(f.widget<QTabWidget>(controls::选择夹2)->currentIndex(), 1);
  }

  // The run log takes no typing, pasting or deleting; what the user selects
  // stays selected while lines come in at the end, and can be copied.
  void run_log_is_read_only_and_keeps_the_selection() {
    WindowFixture f;
    f.open();
    // Brings the log's page to the front, as a widget on a hidden page cannot take the keyboard
    // focus.
    f.widget<QTabWidget>(controls::选择夹2)->setCurrentIndex(1);
    auto* log = f.widget<QPlainTextEdit>(controls::编辑框_操作记录);
    QVERIFY(log->isReadOnly());
    QVERIFY(log->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    f.window().control_state().log_append(gbk("一\r\n二\r\n"));
    QTextCursor cursor = log->textCursor();
    cursor.setPosition(0);
    // Moving from 0 to 1 with the anchor kept selects one character. The cursor is a copy, so the
    // selection only takes effect once it is set back on the log.
    cursor.setPosition(1, QTextCursor::KeepAnchor);  // the user selects "一"
    log->setTextCursor(cursor);
    log->setFocus();
    QTest::keyClicks(log, QStringLiteral("abc"));
    QTest::keyClick(log, Qt::Key_Delete);
    QTest::keyClick(log, Qt::Key_Backspace);
    QApplication::clipboard()->setText(QStringLiteral("粘贴"));
    QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
    // Appending nothing must add no line: the text expected below has 三 directly after the second
    // line break.
    f.window().control_state().log_append(gbk(""));
    f.window().control_state().log_append(gbk("三"));
    QCOMPARE(log->toPlainText(), QStringLiteral("一\n二\n三"));
    QCOMPARE(to_qstring(f.window().control_state().get_text(controls::编辑框_操作记录)),
             QStringLiteral("一\r\n二\r\n三"));
    QCOMPARE(log->textCursor().selectedText(), QStringLiteral("一"));
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    // The clipboard held 粘贴 until now, so finding 一 proves that the copy took place.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("一"));
    // Its menu offers only what leaves the text as it is.
    std::unique_ptr<QMenu> menu(log->createStandardContextMenu());
    QStringList actions;
    for (QAction* a : menu->actions()) {
      // An action's text may carry its shortcut after a tab; only the part before it is kept for
      // the failure message.
      if (!a->isSeparator() && a->isEnabled()) actions << a->text().section(QChar('\t'), 0, 0);
    }
    // Copy and Select All are what a read-only text offers. Copy is enabled only because 一 is
    // still selected, so the selection above is needed for the count of two.
    QVERIFY2(actions.size() == 2, qPrintable(actions.join(QChar('|'))));
  }

  // Enter and Return on a focused button press it, as Space does.
  void enter_presses_the_focused_button() {
    WindowFixture f;
    f.open();
    auto* start = f.widget<QAbstractButton>(controls::按钮_开始下载);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
      start->setFocus();
      // Key_Enter is the key on the number pad and is sent with the keypad modifier, as a real
      // press would be; Key_Return is the main one.
      QTest::keyClick(start, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
    // The address box is empty, so each press of the start button ends in one message, and three
    // keys give three. A key that did not press the button would leave the count short.
    QCOMPARE(f.prompter.informs.size(), std::size_t{3});
    QCOMPARE(f.prompter.informs[2].text, QStringLiteral("请输入网址"));
  }

 private:
  // Declared outside the slots section so that Qt Test does not run it as a test. Which of the two
  // definitions below is built depends on the type of the Forum viewer.
  static QUrl forum_url(WindowFixture& f);
};

#ifdef SKUPIX_HAVE_WEBENGINE
#include <QWebEngineView>
QUrl WindowLayoutTest::forum_url(WindowFixture& f) {
  return f.widget<QWebEngineView>(controls::超文本浏览框_论坛)->url();
}
#else
#include <QTextBrowser>
// A page the browser loaded itself is reported as its source. Otherwise the address is cut out of
// the link in the shown HTML.
QUrl WindowLayoutTest::forum_url(WindowFixture& f) {
  auto* browser = f.widget<QTextBrowser>(controls::超文本浏览框_论坛);
  if (!browser->source().isEmpty()) return browser->source();
  // A configured page shows as a link.
  const QString html = browser->toHtml();
  // The 6 is the length of the text searched for, so start is the first character of the address.
  // If the match is at 40, start is 46; with the closing quote at 70, the address is the 24
  // characters between.
  const qsizetype start = html.indexOf(QStringLiteral("href=\"")) + 6;
  return QUrl(html.mid(start, html.indexOf(QChar('"'), start) - start));
}
#endif

// The Q_OBJECT class is defined in a source file, so its generated meta-object code is included
// after it; without that the test slots would not link.
SKUPIX_GUI_TEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
