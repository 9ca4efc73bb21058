// SPDX-License-Identifier: MIT
#include "window/main_window.h"

#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <mutex>
#include <vector>
#ifdef SKUPIX_HAVE_WEBENGINE
#include <QWebEngineView>
#endif

#include "app/control_state.h"
#include "app/download_control.h"
#include "app/events.h"
#include "app/settings.h"
#include "http/http_request.h"
#include "text/gbk.h"
#include "text/text.h"
#include "window/qt_prompter.h"
#include "window/qt_text.h"

namespace skupix {

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The help page shipped with the program, shown on the Forum page unless
// the settings name another page.
const char* const kHelpPage = "qrc:/skupix/help.html";

// Positions on a tab page count from the tab control's own top-left corner,
// tab row included, so that a page's controls keep their places whatever
// height the tab row takes. The tab control places its pages below the tab
// row; this filter, on the widget that holds the pages, moves every placed
// control back whenever that widget moves.
class PagePlacer final : public QObject {
 public:
  explicit PagePlacer(QTabWidget* tabs) : QObject(tabs), tabs_(tabs) {}

  void place(QWidget* control, int left, int top, int width, int height) {
    placed_.push_back({control, QPoint(left, top)});
    control->resize(width, height);
    apply(placed_.back());
    if (QWidget* holder = control->parentWidget()->parentWidget(); holder != nullptr && holder != watched_) {
      if (watched_ != nullptr) watched_->removeEventFilter(this);
      watched_ = holder;
      holder->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == watched_ && (event->type() == QEvent::Move || event->type() == QEvent::Show)) {
      for (const Placed& p : placed_) apply(p);
    }
    return false;
  }

 private:
  struct Placed {
    QWidget* control;
    QPoint position;  // relative to the tab control
  };
  void apply(const Placed& p) {
    const QPoint page_origin = p.control->parentWidget()->mapTo(tabs_, QPoint(0, 0));
    p.control->move(p.position - page_origin);
  }

  QTabWidget* tabs_;
  QWidget* watched_ = nullptr;
  std::vector<Placed> placed_;
};

template <class W>
W* named(W* widget, std::string_view control) {
  widget->setObjectName(control_object_name(control));
  return widget;
}

template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(u8(name));
  return widget;
}

QPlainTextEdit* multi_line_edit(QWidget* parent, bool horizontal_bar) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setHorizontalScrollBarPolicy(horizontal_bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setLineWrapMode(horizontal_bar ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  return edit;
}

const char* const kUsageNotice =
    "使用方法：\n"
    "1. 在上面的输入框里粘贴商品网址，每行一个，网址必须以http开头。\n"
    "2. 点“选择”挑一个保存位置（不选就保存在程序所在的文件夹），点“打开”可以查看下载好的图片。\n"
    "3. 点“一键下载”开始下载；每个商品一个文件夹，主图、属性图、描述图各放一个子文件夹。\n"
    "4. 下载过程中可以暂停、继续或结束，进度显示在“运行日志”里。\n"
    "5. 在“设置”里选择要下载的图片种类；正则文本不懂就不要修改，清空后使用默认正则。";

}  // namespace

MainWindow::MainWindow(Prompter* prompter)
    : own_prompter_(prompter == nullptr ? std::make_unique<QtPrompter>(this) : nullptr),
      prompter_(prompter != nullptr ? prompter : own_prompter_.get()),
      files_(ProgramFiles::beside_program()),
      state_(this) {
  setWindowTitle(u8("skupix 商品图片批量下载 V") + QStringLiteral(SKUPIX_VERSION));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);

  auto* tabs = named(new QTabWidget(this), controls::选择夹1);
  QFont tab_font = tabs->tabBar()->font();
  tab_font.setBold(true);
  tab_font.setPixelSize(16);
  tabs->tabBar()->setFont(tab_font);
  tabs->setGeometry(0, 0, 750, 600);
  auto* home = new QWidget;
  auto* settings = new QWidget;
  auto* forum = new QWidget;
  tabs->addTab(home, u8("首页  "));
  tabs->addTab(settings, u8("设置   "));
  tabs->addTab(forum, u8("论坛"));
  build_home_page(tabs, home);
  build_settings_page(tabs, settings);
  build_forum_page(tabs, forum);
  tabs->setCurrentIndex(0);

  show_idle_buttons(state_);

  resize(kWidth, kHeight);
  apply_size_limits();

  static std::once_flag http_ready;
  std::call_once(http_ready, http_global_init);
  // Only the UI thread has window events to handle; the worker's call does
  // nothing.
  set_pending_events_handler([] {
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
      QCoreApplication::processEvents();
    }
  });
  download_ =
      std::make_unique<DownloadControl>(state_, *prompter_, RunFolders{files_.folder, files_.default_save_folder});
  download_->set_site_settings(load_site_settings(files_.settings_file));
  // The run stops on a full or read-only disk; the message box comes on the
  // UI thread.
  download_->set_save_failed_listener([this](const Text& folder) {
    QMetaObject::invokeMethod(
        this, [this, folder] { prompter_->inform(concat(gbk("保存失败，磁盘已满或只读："), folder), gbk("警告！")); },
        Qt::QueuedConnection);
  });

  on_window_created(state_, files_);
  show_forum_page();
  wire_events();
  building_ = false;
  on_window_resized();
  centre_on_screen();
}

MainWindow::~MainWindow() {
  stop_worker_and_drain();
  download_.reset();
  set_pending_events_handler({});
}

void MainWindow::build_home_page(QTabWidget* tabs, QWidget* page) {
  auto* placer = new PagePlacer(tabs);

  auto* hint = named(new QLabel(u8("下面输入网址： 每行一个网址中间不要留空,网址必须以http开头 "), page), "标签8");
  placer->place(hint, 16, 42, 600, 14);
  placer->place(named(multi_line_edit(page, false), controls::编辑框_目标网址), 10, 64, 622, 96);

  placer->place(named(new QPushButton(u8("一键下载"), page), controls::按钮_开始下载), 656, 59, 64, 32);
  placer->place(named(new QPushButton(u8("暂停下载"), page), controls::按钮_暂停线程), 656, 106, 64, 31);
  placer->place(named(new QPushButton(u8("继续下载"), page), controls::按钮_继续下载), 656, 107, 64, 31);
  placer->place(named(new QPushButton(u8("结束下载"), page), controls::按钮_结束下载), 656, 143, 64, 32);

  placer->place(named(new QLabel(u8("保存位置："), page), "标签_保存路径"), 8, 190, 64, 32);
  placer->place(named(new QLineEdit(page), controls::编辑框_保存位置), 80, 193, 512, 29);
  placer->place(named(new QPushButton(u8("选择"), page), "按钮_选择位置"), 600, 190, 55, 32);
  placer->place(named(new QPushButton(u8("打开"), page), "按钮_打开目录"), 667, 190, 53, 32);

  auto* inner = named(new QTabWidget(page), controls::选择夹2);
  placer->place(inner, -1, 248, 749, 280);
  auto* usage = new QWidget;
  auto* log_page = new QWidget;
  inner->addTab(usage, u8("使用说明"));
  inner->addTab(log_page, u8("运行日志"));
  auto* inner_placer = new PagePlacer(inner);

  auto* notice = named(new QLabel(u8(kUsageNotice), usage), "标签_公告");
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  inner_placer->place(notice, 9, 48, 728, 176);

  auto* log = named(multi_line_edit(log_page, false), controls::编辑框_操作记录);
  QPalette colours = log->palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Text, QColor(128, 224, 0));
  log->setPalette(colours);
  QTextOption centred = log->document()->defaultTextOption();
  centred.setAlignment(Qt::AlignHCenter);
  log->document()->setDefaultTextOption(centred);
  inner_placer->place(log, 10, 31, 730, 209);
  inner->setCurrentIndex(0);
}

void MainWindow::build_settings_page(QTabWidget* tabs, QWidget* page) {
  auto* placer = new PagePlacer(tabs);

  auto* options = named(new QGroupBox(page), "分组框1");
  placer->place(options, 10, 40, 720, 216);
  struct Box {
    std::string_view name;
    const char* caption;
    int left, top, width;
  };
  const Box boxes[] = {
      {controls::选择框_主图, "下载主图", 10, 16, 267},
      {controls::选择框_属性图, "下载属性图（分类图）", 9, 57, 267},
      {controls::选择框_描述图, "下载描述图", 8, 95, 212},
      {controls::选择框_文件夹名包含ID, "文件夹名里包含商品ID （开发中，看用户需求是否再添加）", 9, 138, 469},
      {controls::选择框_下载其他颜色的主图, "增强功能：同时下载，其他颜色分类的主图（测试中）", 9, 176, 352},
  };
  for (const Box& b : boxes) {
    named(new QCheckBox(u8(b.caption), options), b.name)->setGeometry(b.left, b.top, b.width, 24);
  }
  // Transfers at once, right of the separator.
  named(new QLabel(u8("同时下载："), options), "标签_同时下载")->setGeometry(510, 16, 80, 24);
  auto* jobs = named(new QSpinBox(options), controls::调节框_同时下载);
  jobs->setRange(1, 16);
  jobs->setValue(kDefaultJobs);
  jobs->setGeometry(590, 14, 64, 28);
  auto* bar = named(new QFrame(options), "分隔条1");
  bar->setFrameShape(QFrame::VLine);
  bar->setFrameShadow(QFrame::Sunken);
  bar->setGeometry(492, 15, 1, 168);

  auto* patterns = named(new QGroupBox(page), "分组框2");
  placer->place(patterns, 10, 255, 720, 240);
  named(new QLabel(u8("正则表文本<主图正则>xxx</主图正则>...(不懂就不要修改)："), patterns), "标签1")
      ->setGeometry(16, 31, 353, 24);
  named(multi_line_edit(patterns, true), controls::编辑框_正则文本)->setGeometry(9, 63, 621, 104);
  named(new QPushButton(u8("保存"), patterns), "按钮_保存")->setGeometry(641, 73, 69, 64);
}

namespace {

#ifdef SKUPIX_HAVE_WEBENGINE
// The web engine refuses to start as root unless its sandbox is switched off
// by the one who runs the program; the window never switches it off itself
// and shows the plain viewer instead, so that it still starts.
bool web_engine_usable() {
  if (::geteuid() != 0) return true;
  if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) return true;
  return qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
}
#endif

}  // namespace

void MainWindow::build_forum_page(QTabWidget* tabs, QWidget* page) {
  auto* placer = new PagePlacer(tabs);
  QWidget* viewer = nullptr;
#ifdef SKUPIX_HAVE_WEBENGINE
  if (web_engine_usable()) viewer = new QWebEngineView(page);
#endif
  if (viewer == nullptr) {
    auto* browser = new QTextBrowser(page);
    browser->setOpenExternalLinks(true);
    viewer = browser;
  }
  placer->place(named(viewer, controls::超文本浏览框_论坛), -1, 32, 737, 468);
}

void MainWindow::show_forum_page() {
  const Text address = forum_address(files_.settings_file);
  const QUrl url = address.empty() ? QUrl(QString::fromLatin1(kHelpPage)) : QUrl(to_qstring(address));
  auto* viewer = findChild<QWidget*>(control_object_name(controls::超文本浏览框_论坛));
#ifdef SKUPIX_HAVE_WEBENGINE
  if (auto* web = qobject_cast<QWebEngineView*>(viewer)) {
    web->setUrl(url);
    return;
  }
#endif
  // Without a web engine the shipped help page still shows; any other page
  // is a link that opens in the desktop's browser.
  auto* browser = qobject_cast<QTextBrowser*>(viewer);
  if (browser == nullptr) return;
  if (address.empty()) {
    browser->setSource(url);
  } else {
    const QString link = url.toString().toHtmlEscaped();
    browser->setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(link));
  }
}

void MainWindow::wire_events() {
  auto* tabs = findChild<QTabWidget*>(control_object_name(controls::选择夹1));
  connect(tabs, &QTabWidget::currentChanged, this, [this] { on_page_changed(); });

  auto button = [this](const char* name) { return findChild<QPushButton*>(u8(name)); };
  DownloadControl* download = download_.get();
  connect(button("按钮_开始下载"), &QPushButton::clicked, this, [download] { download->on_start_clicked(); });
  connect(button("按钮_暂停线程"), &QPushButton::clicked, this, [download] { download->on_pause_clicked(); });
  connect(button("按钮_继续下载"), &QPushButton::clicked, this, [download] { download->on_resume_clicked(); });
  connect(button("按钮_结束下载"), &QPushButton::clicked, this, [download] { download->on_stop_clicked(); });
  connect(button("按钮_选择位置"), &QPushButton::clicked, this,
          [this] { on_choose_folder_clicked(state_, files_, *prompter_); });
  connect(button("按钮_打开目录"), &QPushButton::clicked, this,
          [this] { on_open_folder_clicked(state_, files_, *prompter_); });
  connect(button("按钮_保存"), &QPushButton::clicked, this,
          [this] { on_pattern_save_clicked(state_, files_, *prompter_); });

  // The option boxes store their state on the user's click only, not when
  // start-up loads them.
  struct Option {
    std::string_view check_box;
    const char* key;
  };
  const Option options[] = {
      {controls::选择框_主图, "主图"},
      {controls::选择框_属性图, "属性图"},
      {controls::选择框_描述图, "描述图"},
      {controls::选择框_文件夹名包含ID, "文件夹名包含ID"},
  };
  // Stored on the user's change only, not when start-up loads the value.
  auto* jobs = findChild<QSpinBox*>(control_object_name(controls::调节框_同时下载));
  connect(jobs, &QSpinBox::valueChanged, this, [this] {
    if (!building_) on_jobs_changed(state_, files_);
  });
  for (const Option& option : options) {
    auto* box = findChild<QCheckBox*>(control_object_name(option.check_box));
    connect(box, &QCheckBox::clicked, this,
            [this, name = option.check_box, key = gbk(option.key)] { on_option_clicked(state_, files_, name, key); });
  }
}

void MainWindow::centre_on_screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!building_) on_window_resized();
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) apply_size_limits();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing ends the process: a running worker is stopped first and its
  // pending calls are served, so nothing waits on a window that is gone.
  stop_worker_and_drain();
  event->accept();
}

void MainWindow::on_window_resized() {
  // The window's size is its content size: the desktop's frame is not the
  // program's to measure before the window is shown.
  state_.set_size(controls::选择夹1, {width() - 10, height() - 10});
  const Size tabs = state_.get_size(controls::选择夹1);
  state_.set_size(controls::超文本浏览框_论坛, {tabs.width - 10, tabs.height - 10});
}

void MainWindow::on_page_changed() {
  if (state_.get_page(controls::选择夹1) == 2 && !isMaximized()) {
    // Size limits are lifted first so that the window can grow.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setWindowState(Qt::WindowMaximized);
  } else {
    setWindowState(Qt::WindowNoState);
  }
}

void MainWindow::apply_size_limits() {
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else if (!(windowState() & Qt::WindowMinimized)) {
    // The border cannot be dragged: in the normal state the window has
    // exactly its layout's size.
    setFixedSize(kWidth, kHeight);
  }
}

void MainWindow::stop_worker_and_drain() {
  if (!download_ || download_->threads_returned()) return;
  if (download_->running()) download_->stop_now();
  // A worker may be waiting inside a control-state call for this thread, so
  // this thread keeps handling events instead of joining it.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
    if (download_->threads_returned()) loop.quit();
  });
  poll.start(10);
  if (!download_->threads_returned()) loop.exec();
}

}  // namespace skupix
