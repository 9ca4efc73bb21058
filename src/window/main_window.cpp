// SPDX-License-Identifier: MIT
#include "window/main_window.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>
#ifdef SKUPIX_HAVE_WEBENGINE
#include <QWebEngineView>
#endif

#include "app/settings.h"
#include "http/http_request.h"
#include "text/gbk.h"
#include "text/text.h"
#include "ui/control_handlers.h"
#include "ui/control_state.h"
#include "ui/download_control.h"
#include "ui/events.h"
#include "ui/settings_controls.h"
#include "ui/window_layout.h"
#include "window/qt_prompter.h"
#include "window/qt_text.h"
#include "window/run_view.h"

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

// A scroll area's frame drawn again on top of it. At a fractional scale (a
// desktop font DPI of 120 or 144 scales the window by 1.25 or 1.5) the
// area's viewport and scroll bars are rounded to whole pixels and can cover
// a line of the frame they lie against, or the area's own edge can cut it
// off; this sibling above the area, a pixel larger on every side, paints
// the frame last, in the area's place, and lets every mouse event through.
class FrameOnTop final : public QWidget {
 public:
  explicit FrameOnTop(QFrame* frame) : QWidget(frame->parentWidget()), frame_(frame) {
    setObjectName(frame->objectName() + QStringLiteral("_frame"));
    // Drawn over the area's frame: no control of its own.
    setProperty(kDecoration, true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    frame->installEventFilter(this);
    follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != frame_) return false;
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        if (!following_) follow();
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::EnabledChange:
      case QEvent::Enter:
      case QEvent::Leave:
        update();
        break;
      default:
        break;
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    // As the frame draws itself.
    QStyleOptionFrame option;
    option.initFrom(frame_);
    option.rect = frame_->geometry().translated(-pos());
    option.frameShape = frame_->frameShape();
    option.lineWidth = frame_->lineWidth();
    option.midLineWidth = frame_->midLineWidth();
    if (frame_->frameShadow() == QFrame::Sunken) option.state |= QStyle::State_Sunken;
    if (frame_->frameShadow() == QFrame::Raised) option.state |= QStyle::State_Raised;
    QPainter painter(this);
    frame_->style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, frame_);
  }

 private:
  void follow() {
    following_ = true;
    // A pixel of room around the frame: a line on the area's edge that
    // rounds outwards is not cut off by this widget's own edge.
    setGeometry(frame_->geometry().adjusted(-1, -1, 1, 1));
    setVisible(frame_->isVisibleTo(parentWidget()));
    // Just above the area, under whatever lies above it.
    stackUnder(frame_);
    frame_->stackUnder(this);
    following_ = false;
  }

  QFrame* frame_;
  bool following_ = false;
};

// Enter and Return on a focused button press it, as Space does; outside a
// dialog a button takes neither by itself.
class EnterClicks final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
      return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button == nullptr || !button->isEnabled() || key->isAutoRepeat()) return false;
    button->click();
    return true;
  }
};

// Keeps a control filling its page from its position to the page's
// bottom-right corner, whatever size the page takes.
class FillPage final : public QObject {
 public:
  explicit FillPage(QWidget* control) : QObject(control), control_(control) {
    control->parentWidget()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == control_->parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      const QSize page = control_->parentWidget()->size();
      control_->resize(std::max(0, page.width() - control_->x()), std::max(0, page.height() - control_->y()));
    }
    return false;
  }

 private:
  QWidget* control_;
};

QPlainTextEdit* multi_line_edit(QWidget* parent, bool horizontal_bar) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setHorizontalScrollBarPolicy(horizontal_bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit->setLineWrapMode(horizontal_bar ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  return edit;
}

QString default_patterns_text() { return to_widget_lines(default_pattern_configuration()); }

class QtWindowActions final : public WindowActions {
 public:
  QtWindowActions(ControlState& control_state, Prompter& window_prompter, const ProgramFiles& program_files,
                  DownloadControl& download_control, RunView*& run_view)
      : WindowActions(control_state, window_prompter, program_files, download_control), run_view_(run_view) {}
  void copy_failed_addresses() override {
    if (run_view_ != nullptr) run_view_->copy_failed_addresses();
  }

 private:
  RunView*& run_view_;
};

}  // namespace

MainWindow::MainWindow(Prompter* prompter)
    : own_prompter_(prompter == nullptr ? std::make_unique<QtPrompter>(this) : nullptr),
      prompter_(prompter != nullptr ? prompter : own_prompter_.get()),
      files_(ProgramFiles::beside_program()),
      state_(this),
      enter_clicks_(new EnterClicks(this)) {
  setWindowTitle(control_object_name(layout::kWindowTitle) + QStringLiteral(SKUPIX_VERSION));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  build_from_layout();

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
  download_ = std::make_unique<DownloadControl>(state_, *prompter_, files_);
  actions_ = std::make_unique<QtWindowActions>(state_, *prompter_, files_, *download_, run_view_);
  run_view_ = new RunView(
      findChild<QProgressBar*>(u8("进度条_下载")), findChild<QLabel*>(u8("标签_进度")),
      findChild<QTableWidget*>(u8("表格_下载结果")), download_->session(), *prompter_,
      [this] { state_.set_page(controls::选择夹2, 2); }, this);
  // The run stops on a full or read-only disk; the message box comes on the
  // UI thread.
  download_->set_save_failed_listener([this](const Text& folder) {
    QMetaObject::invokeMethod(
        this, [this, folder] { prompter_->inform(save_failed_message(folder), gbk("警告！")); }, Qt::QueuedConnection);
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
  // The view reads the download control on its timer.
  delete run_view_;
  run_view_ = nullptr;
  download_.reset();
  set_pending_events_handler({});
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

void MainWindow::build_from_layout() {
  std::map<std::string_view, QWidget*> built;
  std::map<std::string_view, PagePlacer*> placers;
  for (const layout::Control& c : layout::kControls) {
    if (c.style & layout::kNativeOnly) continue;
    QWidget* parent = this;
    QTabWidget* tabs = nullptr;
    if (!c.parent.empty()) {
      parent = built.at(c.parent);
      tabs = qobject_cast<QTabWidget*>(parent);
      if (tabs != nullptr) parent = tabs->widget(c.page);
    }
    QWidget* w = make_control(c, parent);
    built[c.name] = w;
    if (tabs != nullptr) {
      PagePlacer*& placer = placers[c.parent];
      if (placer == nullptr) placer = new PagePlacer(tabs);
      placer->place(w, c.left, c.top, c.width, c.height);
    } else {
      w->setGeometry(c.left, c.top, c.width, c.height);
    }
    if (c.style & layout::kFillsPage) new FillPage(w);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area != nullptr && area->frameShape() != QFrame::NoFrame) {
      new FrameOnTop(area);
    }
    if (auto* new_tabs = qobject_cast<QTabWidget*>(w)) {
      for (const layout::Page& page : layout::pages_of(c.name)) {
        new_tabs->addTab(new QWidget, control_object_name(page.caption));
      }
    }
  }
  for (auto& [name, w] : built) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w)) tabs->setCurrentIndex(0);
  }
  // Shown only while the box is empty; the box's text stays empty.
  qobject_cast<QPlainTextEdit*>(built.at(controls::编辑框_正则文本))->setPlaceholderText(default_patterns_text());
}

QWidget* MainWindow::make_control(const layout::Control& c, QWidget* parent) {
  const QString caption = control_object_name(c.caption);
  QWidget* w = nullptr;
  switch (c.kind) {
    case layout::Kind::Label: {
      auto* label = new QLabel(caption, parent);
      if (c.style & layout::kWordWrap) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      }
      w = label;
      break;
    }
    case layout::Kind::MultiLineEdit: {
      auto* edit = multi_line_edit(parent, (c.style & layout::kHorizontalScrollBar) != 0);
      if (c.style & layout::kLogColours) {
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Base, Qt::black);
        colours.setColor(QPalette::Text, QColor(layout::kLogText[0], layout::kLogText[1], layout::kLogText[2]));
        edit->setPalette(colours);
      }
      if (c.style & layout::kCentred) {
        QTextOption centred = edit->document()->defaultTextOption();
        centred.setAlignment(Qt::AlignHCenter);
        edit->document()->setDefaultTextOption(centred);
      }
      if (c.style & layout::kReadOnly) {
        edit->setReadOnly(true);
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      }
      w = edit;
      break;
    }
    case layout::Kind::LineEdit:
      w = new QLineEdit(parent);
      break;
    case layout::Kind::Button:
      w = new QPushButton(caption, parent);
      w->installEventFilter(enter_clicks_);
      break;
    case layout::Kind::CheckBox:
      w = new QCheckBox(caption, parent);
      break;
    case layout::Kind::RadioButton:
      w = new QRadioButton(caption, parent);
      break;
    case layout::Kind::SpinBox: {
      auto* spin = new QSpinBox(parent);
      const layout::SpinRange range = layout::spin_range(c.name);
      spin->setRange(range.minimum, range.maximum);
      spin->setValue(range.value);
      w = spin;
      break;
    }
    case layout::Kind::GroupBox:
      w = new QGroupBox(caption, parent);
      break;
    case layout::Kind::TabControl: {
      auto* tabs = new QTabWidget(parent);
      if (c.style & layout::kBoldTabFont) {
        QFont tab_font = tabs->tabBar()->font();
        tab_font.setBold(true);
        tab_font.setPixelSize(layout::kTabFontPixels);
        tabs->tabBar()->setFont(tab_font);
      }
      if (c.style & layout::kFrameless) tabs->setDocumentMode(true);
      w = tabs;
      break;
    }
    case layout::Kind::ProgressBar:
      w = new QProgressBar(parent);
      break;
    case layout::Kind::Table:
      w = new QTableWidget(parent);
      break;
    case layout::Kind::Viewer:
#ifdef SKUPIX_HAVE_WEBENGINE
      if (web_engine_usable()) w = new QWebEngineView(parent);
#endif
      if (w == nullptr) {
        auto* browser = new QTextBrowser(parent);
        browser->setOpenExternalLinks(true);
        w = browser;
      }
      break;
    case layout::Kind::Separator: {
      auto* bar = new QFrame(parent);
      bar->setFrameShape(QFrame::VLine);
      bar->setFrameShadow(QFrame::Sunken);
      w = bar;
      break;
    }
  }
  w->setObjectName(control_object_name(c.name));
  return w;
}

void MainWindow::show_forum_page() {
  const Text address = load_settings(files_).text(Setting::ForumAddress);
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

  // A run that passes the start's checks stores the save folder and gets a
  // fresh progress display.
  download_->set_start_listener([this](const RunOptions& options) {
    on_run_starting(state_, files_, *prompter_);
    return run_view_->start_run(options.save_folder.empty() ? options.folders.default_save : options.save_folder);
  });

  // Every control's handler from the one table. A setting is stored on the
  // user's change only, not when start-up loads the value.
  for (const ControlHandler& h : control_handlers()) {
    QWidget* w = findChild<QWidget*>(control_object_name(h.control));
    const auto handle = [this, control = h.control, event = h.event] {
      if (!building_) handle_control_event(*actions_, control, event);
    };
    switch (h.event) {
      case ControlEvent::Clicked:
        if (auto* button = qobject_cast<QAbstractButton*>(w)) connect(button, &QAbstractButton::clicked, this, handle);
        break;
      case ControlEvent::Changed:
        if (auto* spin = qobject_cast<QSpinBox*>(w)) connect(spin, &QSpinBox::valueChanged, this, handle);
        break;
      case ControlEvent::EditingFinished:
        if (auto* line = qobject_cast<QLineEdit*>(w)) connect(line, &QLineEdit::editingFinished, this, handle);
        break;
    }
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
  // The Forum viewer follows its page by itself.
  state_.set_size(controls::选择夹1, {width() - 10, height() - 10});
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
  // While the window waits for the worker it keeps handling events; no
  // button may start another run then, which nothing would stop.
  actions_->closing = true;
  setEnabled(false);
  if (download_->running()) download_->stop_now();
  // A worker may be waiting inside a control-state call for this thread, so
  // this thread keeps handling events instead of joining it. Not in an event
  // loop of its own: a quit of the application (a second close of the last
  // window asks for one) ends every event loop at once, and the close would
  // then return, and the program go on to exit, with the worker still
  // running. Handling events directly is not ended by a quit; the timer
  // wakes the wait to look again.
  QTimer tick;
  tick.start(10);
  while (!download_->threads_returned()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace skupix
