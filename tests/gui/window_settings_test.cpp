// SPDX-License-Identifier: MIT
// Loading and storing the settings and the pattern file through the window,
// and the save-folder buttons.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>

#include "gui_fixture.h"
#include "text/gbk.h"
#include "ui/download_control.h"
#include "window/qt_prompter.h"
#include "window/qt_translations.h"

using namespace skupix;
using namespace skupix::testing;

namespace {

const std::string_view kStoredBoxes[] = {controls::选择框_主图, controls::选择框_属性图, controls::选择框_描述图,
                                         controls::选择框_文件夹名包含ID};

std::vector<bool> stored_boxes(WindowFixture& f) {
  std::vector<bool> checked;
  for (auto name : kStoredBoxes) checked.push_back(f.widget<QCheckBox>(name)->isChecked());
  return checked;
}

QString save_box(WindowFixture& f) { return f.widget<QLineEdit>(controls::编辑框_保存位置)->text(); }

}  // namespace

class WindowSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void missing_files_give_the_program_directory_and_checked_boxes() {
    WindowFixture f;
    f.open();
    QCOMPARE(save_box(f), QString::fromStdString(f.home()));
    QCOMPARE(stored_boxes(f), (std::vector<bool>{true, true, true, true}));
    QVERIFY(!f.widget<QCheckBox>(controls::选择框_下载其他颜色的主图)->isChecked());
    QVERIFY(f.widget<QPlainTextEdit>(controls::编辑框_正则文本)->toPlainText().isEmpty());
  }

  void jobs_box_loads_and_stores_at_once() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("[全局设置]\r\n同时下载=6\r\n"));
    f.open();
    auto* jobs = f.widget<QSpinBox>(controls::调节框_同时下载);
    QCOMPARE(jobs->value(), 6);
    QCOMPARE(jobs->minimum(), 1);
    QCOMPARE(jobs->maximum(), 16);
    jobs->setValue(9);
    QVERIFY(f.read_home_file("配置.ini").find(gbk("同时下载=9")) != std::string::npos);
  }

  void retries_and_run_options_load_and_store_at_once() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("[全局设置]\r\n重试次数=0\r\n商品信息=真\r\n"));
    f.open();
    auto* retries = f.widget<QSpinBox>(controls::调节框_重试次数);
    QCOMPARE(retries->value(), 0);
    QCOMPARE(retries->minimum(), 0);
    QCOMPARE(retries->maximum(), 10);
    QVERIFY(!f.widget<QCheckBox>(controls::选择框_跳过已有)->isChecked());
    QVERIFY(f.widget<QCheckBox>(controls::选择框_商品信息)->isChecked());
    retries->setValue(5);
    f.widget<QCheckBox>(controls::选择框_跳过已有)->click();
    f.widget<QCheckBox>(controls::选择框_商品信息)->click();
    const std::string ini = f.read_home_file("配置.ini");
    QVERIFY(ini.find(gbk("重试次数=5")) != std::string::npos);
    QVERIFY(ini.find(gbk("跳过已有=真")) != std::string::npos);
    QVERIFY(ini.find(gbk("商品信息=假")) != std::string::npos);
  }

  void only_jia_unchecks_a_box() {
    struct Case {
      const char* file;
      std::vector<bool> expected;
    };
    const Case cases[] = {
        {"[下载模式]\r\n属性图=假\r\n", {true, false, true, true}},
        {"[下载模式]\r\n主图=false\r\n属性图=0\r\n描述图=\r\n文件夹名包含ID=假\r\n", {true, true, true, false}},
        {"[下载模式]\r\n主图=假\r\n属性图=假\r\n描述图=假\r\n文件夹名包含ID=假\r\n", {false, false, false, false}},
    };
    for (const Case& c : cases) {
      WindowFixture f;
      f.write_home_file("配置.ini", gbk(c.file));
      f.open();
      QVERIFY2(stored_boxes(f) == c.expected, c.file);
    }
  }

  void stored_save_folder_and_pattern_text_are_loaded() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("[全局设置]\r\n保存位置=/图片/店铺\r\n"));
    // The pattern box takes the file's bytes up to the first zero byte.
    const Text patterns = gbk("<主图正则>src='(.*?)'</主图正则>\r\n<描述图正则>x</描述图正则>");
    f.write_home_file("正则文本.txt", patterns + std::string("\0tail", 5));
    f.open();
    QCOMPARE(save_box(f), QStringLiteral("/图片/店铺"));
    QCOMPARE(f.window().control_state().get_text(controls::编辑框_正则文本), patterns);
  }

  void option_clicks_store_the_state_at_once() {
    WindowFixture f;
    f.open();
    auto* box = f.widget<QCheckBox>(controls::选择框_属性图);
    box->click();
    QCOMPARE(f.setting("下载模式", "属性图"), gbk("假"));
    box->click();
    QCOMPARE(f.setting("下载模式", "属性图"), gbk("真"));
    f.widget<QCheckBox>(controls::选择框_文件夹名包含ID)->click();
    QCOMPARE(f.setting("下载模式", "文件夹名包含ID"), gbk("假"));
    // The colour-variant box is not stored.
    f.widget<QCheckBox>(controls::选择框_下载其他颜色的主图)->click();
    QVERIFY(f.setting("下载模式", "下载其他颜色的主图").empty());
    QCOMPARE(f.setting("下载模式", "主图"), Text());
  }

  void pattern_save_writes_the_box_byte_for_byte() {
    WindowFixture f;
    f.open();
    const Text patterns = gbk("<主图正则>src='(.*?)' data-url=</主图正则>\r\n  <属性图正则> 空格 </属性图正则>\r\n");
    f.window().control_state().set_text(controls::编辑框_正则文本, patterns);
    f.click("按钮_保存");
    QCOMPARE(f.read_home_file("正则文本.txt"), std::string(patterns));
    QCOMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text, QStringLiteral("保存成功"));
    QCOMPARE(f.prompter.informs[0].caption, QStringLiteral("信息："));
  }

  void failed_pattern_save_shows_nothing() {
    WindowFixture f;
    // A folder where the file should be: the write fails, also for root.
    std::filesystem::create_directory(f.home_file("正则文本.txt"));
    f.open();
    f.window().control_state().set_text(controls::编辑框_正则文本, gbk("<主图正则>a</主图正则>"));
    f.click("按钮_保存");
    QVERIFY(f.prompter.informs.empty());
    QCOMPARE(f.window().control_state().get_text(controls::编辑框_正则文本), gbk("<主图正则>a</主图正则>"));
  }

  void chosen_folder_goes_to_the_box_and_the_settings() {
    WindowFixture f;
    f.open();
    const std::string chosen = f.home() + "/相册";
    f.prompter.folder_answer = utf8_to_gbk(chosen);
    f.click("按钮_选择位置");
    QCOMPARE(f.prompter.folder_title, QStringLiteral("选择相册的存放位置"));
    QCOMPARE(f.prompter.folder_initial, f.home_text());  // the current save folder exists
    QCOMPARE(save_box(f), QString::fromStdString(chosen));
    QCOMPARE(f.setting("全局设置", "保存位置"), utf8_to_gbk(chosen));
  }

  // Cancel (or Escape) in the folder dialog changes neither the box nor the
  // settings file.
  void cancelled_folder_dialog_leaves_the_save_folder() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("[全局设置]\r\n保存位置=/没有/这个/文件夹\r\n"));
    f.open();
    f.prompter.folder_answer.clear();
    f.click("按钮_选择位置");
    // A save folder that does not exist opens the dialog at the home folder.
    QCOMPARE(to_qstring(f.prompter.folder_initial), QDir::homePath());
    QCOMPARE(save_box(f), QStringLiteral("/没有/这个/文件夹"));
    QCOMPARE(f.read_home_file("配置.ini"), gbk("[全局设置]\r\n保存位置=/没有/这个/文件夹\r\n"));
  }

  // The description source and the cookies file are stored at once and
  // reach the next run's site settings.
  void detail_description_and_cookie_file_are_stored_at_once() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("[站点]\r\nCookie文件=/旧/cookies.txt\r\n"));
    f.open();
    auto* box = f.widget<QCheckBox>(controls::选择框_详情描述图);
    auto* line = f.widget<QLineEdit>(controls::编辑框_Cookie文件);
    QVERIFY(!box->isChecked());
    QCOMPARE(line->text(), QStringLiteral("/旧/cookies.txt"));
    QVERIFY(!f.window().download_control().run_options().site.detail_description);
    box->click();
    QCOMPARE(f.setting("全局设置", "详情描述图"), gbk("真"));
    QVERIFY(f.window().download_control().run_options().site.detail_description);
    box->click();
    QCOMPARE(f.setting("全局设置", "详情描述图"), gbk("假"));
    QVERIFY(!f.window().download_control().run_options().site.detail_description);

    const std::string chosen = f.home() + "/cookies.txt";
    f.prompter.file_answer = utf8_to_gbk(chosen);
    f.click("按钮_选择Cookie文件");
    QCOMPARE(f.prompter.file_initial, gbk("/旧/cookies.txt"));
    QCOMPARE(line->text(), QString::fromStdString(chosen));
    QCOMPARE(f.setting("站点", "Cookie文件"), utf8_to_gbk(chosen));
    QCOMPARE(f.window().download_control().run_options().site.cookie_file, utf8_to_gbk(chosen));
    // A cancelled dialog keeps the line.
    f.prompter.file_answer.clear();
    f.click("按钮_选择Cookie文件");
    QCOMPARE(line->text(), QString::fromStdString(chosen));

    WindowFixture again;
    again.write_home_file("配置.ini", gbk("[全局设置]\r\n详情描述图=真\r\n"));
    again.open();
    QVERIFY(again.widget<QCheckBox>(controls::选择框_详情描述图)->isChecked());
  }

  // A cookies file that cannot be read is named in a message and no run
  // starts.
  void unreadable_cookie_file_starts_no_run() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("[站点]\r\nCookie文件=/没有/cookies.txt\r\n"));
    f.open();
    f.window().control_state().set_text(controls::编辑框_目标网址, "http://127.0.0.1:1/x.html");
    f.click("按钮_开始下载");
    QCOMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text, QStringLiteral("无法读取 Cookie 文件：/没有/cookies.txt"));
    QVERIFY(f.log().isEmpty());
    QVERIFY(!f.window().download_control().running());
  }

  void open_shows_the_box_or_the_program_directory() {
    WindowFixture f;
    f.open();
    auto* box = f.widget<QLineEdit>(controls::编辑框_保存位置);
    box->clear();
    f.click("按钮_打开目录");
    box->setText(QStringLiteral("   "));
    f.click("按钮_打开目录");
    QCOMPARE(f.prompter.opened, (std::vector<Text>{f.home_text(), Text("   ")}));
    QVERIFY(f.prompter.informs.empty());

    // A desktop that cannot open folders: a message names the folder.
    f.prompter.open_answer = false;
    box->setText(QStringLiteral("/存图"));
    f.click("按钮_打开目录");
    QCOMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text, QStringLiteral("无法打开文件夹：/存图"));
    QCOMPARE(f.prompter.informs[0].caption, QStringLiteral("信息："));
  }

  // The folder typed into the box counts once a run starts, as a chosen one
  // does; an empty address box starts nothing and stores nothing.
  void typed_save_folder_is_stored_when_a_run_starts() {
    WindowFixture f;
    f.open();
    const std::string typed = f.home() + "/打的";
    f.widget<QLineEdit>(controls::编辑框_保存位置)->setText(QString::fromStdString(typed));
    f.click(controls::按钮_开始下载);
    QCOMPARE(f.setting("全局设置", "保存位置"), Text());
    f.window().control_state().set_text(controls::编辑框_目标网址, "http://127.0.0.1:1/x.html");
    f.click(controls::按钮_开始下载);
    QCOMPARE(f.setting("全局设置", "保存位置"), utf8_to_gbk(typed));
    QTRY_VERIFY_WITH_TIMEOUT(f.window().download_control().threads_returned(), 20000);
    // The next start shows it.
    WindowFixture again;
    std::filesystem::copy_file(f.home_file("配置.ini"), again.home_file("配置.ini"));
    again.open();
    QCOMPARE(save_box(again), QString::fromStdString(typed));
  }

  // The same clicks write the same file, byte for byte: each key where its
  // first write put it, in its section, and a failed write is told.
  void clicks_write_the_settings_file_byte_for_byte() {
    WindowFixture f;
    f.write_home_file("配置.ini", gbk("; 用户的注释\r\n[下载模式]\r\n主图=假\r\n"));
    f.open();
    f.widget<QCheckBox>(controls::选择框_主图)->click();
    f.widget<QCheckBox>(controls::选择框_描述图)->click();
    f.widget<QSpinBox>(controls::调节框_同时下载)->setValue(7);
    f.widget<QCheckBox>(controls::选择框_跳过已有)->click();
    f.widget<QCheckBox>(controls::选择框_详情描述图)->click();
    f.prompter.file_answer = gbk("/饼/cookies.txt");
    f.click("按钮_选择Cookie文件");
    f.widget<QSpinBox>(controls::调节框_重试次数)->setValue(0);
    f.prompter.folder_answer = gbk("/图/存");
    f.click("按钮_选择位置");
    f.widget<QCheckBox>(controls::选择框_属性图)->click();
    QCOMPARE(
        f.read_home_file("配置.ini"),
        gbk("; 用户的注释\r\n[下载模式]\r\n主图=真\r\n描述图=假\r\n属性图=假\r\n[全局设置]\r\n同时下载=7\r\n"
            "跳过已有=真\r\n详情描述图=真\r\n重试次数=0\r\n保存位置=/图/存\r\n[站点]\r\nCookie文件=/饼/cookies.txt\r\n"));
    QVERIFY(f.prompter.informs.empty());

    // The file cannot be replaced any more: the box keeps its state and a
    // message names the file.
    std::filesystem::remove(f.home_file("配置.ini"));
    std::filesystem::create_directory(f.home_file("配置.ini"));
    f.widget<QCheckBox>(controls::选择框_商品信息)->click();
    QVERIFY(f.widget<QCheckBox>(controls::选择框_商品信息)->isChecked());
    QCOMPARE(f.prompter.informs.size(), std::size_t{1});
    QCOMPARE(f.prompter.informs[0].text,
             QStringLiteral("无法写入设置文件：") + QString::fromStdString(f.home()) + QStringLiteral("/配置.ini"));
    QCOMPARE(f.prompter.informs[0].caption, QStringLiteral("错误："));
  }

  // Qt's own texts, such as the buttons of the message boxes and the folder
  // dialog's, are Chinese.
  // A message box shows its whole text, a long path too, with the path's
  // own separators; the text can be selected and copied. OK is the default,
  // Escape cancels.
  void message_boxes_show_their_whole_text_for_copying() {
    QWidget parent;
    parent.show();
    QtPrompter prompter(&parent);
    QString folder = QStringLiteral("/tmp");
    for (int i = 0; i < 12; ++i) folder += QStringLiteral("/很长的文件夹名字save%1").arg(i);
    const QString message = QStringLiteral("无法打开文件夹：") + folder + QStringLiteral("/【");
    bool looked = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      QCOMPARE(box->windowTitle(), QStringLiteral("信息："));
      auto* text = box->findChild<QTextEdit*>();
      QVERIFY(text != nullptr);
      QCOMPARE(text->toPlainText(), message);
      QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
      // Nothing of the text is cut: it wraps within the box, which fits on
      // the screen.
      QVERIFY(text->document()->size().width() <= text->viewport()->width() + 1);
      QVERIFY(text->document()->size().height() <= text->viewport()->height() + 1);
      QVERIFY(text->document()->size().height() > 2 * QFontMetrics(text->font()).height());
      QVERIFY(box->width() <= box->screen()->availableGeometry().width());
      text->selectAll();
      text->copy();
      QCOMPARE(QApplication::clipboard()->text(), message);
      looked = true;
      QTest::keyClick(box, Qt::Key_Return);
    });
    prompter.inform(from_qstring(message), gbk("信息："));
    QVERIFY(looked);

    // A short message still leaves the title room; Escape answers Cancel,
    // Enter answers OK.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
      QTimer::singleShot(0, [&] {
        auto* box = QApplication::activeModalWidget();
        QVERIFY(box != nullptr);
        QVERIFY(box->width() >= 240);
        QCOMPARE(box->findChildren<QPushButton*>().size(), 2);
        QTest::keyClick(box, key);
      });
      QCOMPARE(prompter.confirm(gbk("您真的要彻底结束下载么？"), gbk("警告！")), key == Qt::Key_Return);
    }
  }

  void qt_dialogs_speak_chinese() {
    QVERIFY(install_qt_translations(*QCoreApplication::instance()));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("m"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
  }
};

SKUPIX_GUI_TEST_MAIN(WindowSettingsTest)
#include "window_settings_test.moc"
