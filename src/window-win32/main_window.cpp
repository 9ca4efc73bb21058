// SPDX-License-Identifier: MIT
#include "window-win32/main_window.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "http/http_request.h"
#include "text/gbk.h"
#include "ui/control_handlers.h"
#include "ui/control_state.h"
#include "ui/download_control.h"
#include "ui/events.h"
#include "ui/help_text.h"
#include "ui/settings_controls.h"
#include "window-win32/control_ids.h"
#include "window-win32/help_page.h"
#include "window-win32/win32_run_view.h"
#include "window-win32/win32_text.h"

namespace skupix::win32 {

namespace {

// Handed to queue_ in create() as its wake message; handle() answers it with run_pending().
// Numbers from WM_APP up are free for a program's own messages.
constexpr UINT kRunQueueMessage = WM_APP + 1;
constexpr UINT_PTR kRedrawTimer = 1;
constexpr const wchar_t* kPageClassName = L"SkupixPage";
// The face for Chinese captions; Windows has it from Windows 8 on.
constexpr const wchar_t* kFontFace = L"Microsoft YaHei UI";
constexpr int kFontPixels = 12;
// Both the width of the arrows and the right margin of the edit they sit in, so that the digits do
// not run under them.
constexpr int kSpinArrowsWidth = 18;

// Messages a container passes up to the window: what its controls tell
// their parent.
bool passed_up(UINT message) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK page_proc(HWND page, UINT message, WPARAM w, LPARAM l) {
  // One hop to the top-level window, however deep the page is nested. It is sent, not posted,
  // because the answer matters: the WM_CTLCOLOR messages return the brush to paint with.
  if (passed_up(message)) return SendMessageW(GetAncestor(page, GA_ROOT), message, w, l);
  return DefWindowProcW(page, message, w, l);
}

// Tab controls and group boxes hold controls too.
LRESULT CALLBACK container_proc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  // The container's own procedure does not see the messages passed up; everything else, such as
  // painting and the tab clicks, goes on to it.
  if (passed_up(message)) return SendMessageW(GetAncestor(window, GA_ROOT), message, w, l);
  return DefSubclassProc(window, message, w, l);
}

// Enter and Return on a focused button press it, as Space does; outside a
// dialog a button takes neither by itself.
LRESULT CALLBACK button_proc(HWND button, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  if (message == WM_KEYDOWN && w == VK_RETURN) {
    // Bit 30 of lParam says that the key was down before this message. The message is consumed in
    // either case.
    if ((l & (1 << 30)) == 0) SendMessageW(button, BM_CLICK, 0, 0);  // not for a held key's repeats
    return 0;
  }
  // TranslateMessage makes a character message of the same key press; WM_KEYDOWN has done the work
  // already, so it ends here.
  if (message == WM_CHAR && w == L'\r') return 0;
  return DefSubclassProc(button, message, w, l);
}

// While the box is empty it shows, greyed, the text at data (a
// std::wstring); the box's text stays empty.
LRESULT CALLBACK placeholder_proc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) {
  if (message == WM_PAINT && GetWindowTextLengthW(edit) == 0) {
    // The edit paints first and the grey text goes on top of it; in the other order the edit's own
    // painting would wipe the text out.
    const LRESULT result = DefSubclassProc(edit, message, w, l);
    if (HDC dc = GetDC(edit)) {
      RECT r{};
      SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
      // The font set with WM_SETFONT, so that the grey text looks like typed text. The old font
      // goes back into the DC before it is released.
      const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      SetBkMode(dc, TRANSPARENT);
      // Points at MainWindow's pattern_placeholder_, which therefore has to outlive the edit and
      // must not move while this subclass is installed.
      const auto* text = reinterpret_cast<const std::wstring*>(data);
      DrawTextW(dc, text->c_str(), static_cast<int>(text->size()), &r, DT_NOPREFIX | DT_EXPANDTABS);
      SelectObject(dc, old);
      ReleaseDC(edit, dc);
    }
    return result;
  }
  if (message == WM_SETTEXT) {
    // A multi-line box tells no change for a text set from outside.
    const LRESULT result = DefSubclassProc(edit, message, w, l);
    // Repaints the whole box with its background erased, or parts of the grey text would stay
    // beside the new text. Typing is covered by the EN_CHANGE branch of on_command().
    InvalidateRect(edit, nullptr, TRUE);
    return result;
  }
  return DefSubclassProc(edit, message, w, l);
}

bool register_classes(HINSTANCE instance, WNDPROC window_proc) {
  // The classes are registered at the first call; later calls return that first result, a failure
  // included, and ignore their arguments.
  static const bool registered = [&] {
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = page_proc;
    page.hInstance = instance;
    page.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    page.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    page.lpszClassName = kPageClassName;
    WNDCLASSEXW main{};
    main.cbSize = sizeof main;
    main.lpfnWndProc = window_proc;
    main.hInstance = instance;
    main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    main.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    main.lpszClassName = MainWindow::kClassName;
    return RegisterClassExW(&page) != 0 && RegisterClassExW(&main) != 0;
  }();
  return registered;
}

Font make_font(int pixels, bool bold) {
  LOGFONTW font{};
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // A negative height asks for the height of the characters without the internal leading. It
  // scales with the screen: 12 pixels give -12 at 96 dpi and -18 at 144 dpi.
  font.lfHeight = -MulDiv(pixels, dpi, 96);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  // At most LF_FACESIZE - 1 characters are copied into the zeroed structure, so the name keeps its
  // terminating zero.
  wcsncpy(font.lfFaceName, kFontFace, LF_FACESIZE - 1);
  return Font(CreateFontIndirectW(&font));
}

bool is_web_address(const Text& address) {
  std::string lower(address.substr(0, 8));
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// The folder of skupix.exe itself, whatever SKUPIX_HOME says.
std::filesystem::path executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A path that does not fit fills the buffer and returns its full size; a smaller count means
    // that the whole path arrived. Otherwise the buffer doubles, from 260 to 520 and so on, and
    // the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::size_t index_of(std::string_view control) {
  const int index = layout::control_index(control);
  // An unknown name gives one past the last index, which callers can test against the table's
  // size, unlike the -1 that would wrap to a huge unsigned number.
  return index < 0 ? layout::kControlCount : static_cast<std::size_t>(index);
}

}  // namespace

// The window's own steps of the control handlers.
class Win32WindowActions final : public WindowActions {
 public:
  Win32WindowActions(MainWindow& window, ControlState& control_state, Prompter& window_prompter,
                     const ProgramFiles& program_files, DownloadControl& download_control, Win32RunView& run_view)
      : WindowActions(control_state, window_prompter, program_files, download_control),
        window_(window),
        run_view_(run_view) {}
  void copy_failed_addresses() override { run_view_.copy_failed_addresses(window_.window()); }
  void open_forum() override { window_.open_forum(); }

 private:
  // References, not owners: the window and the run view have to outlive this object, which is why
  // ~MainWindow resets actions_ before run_view_.
  MainWindow& window_;
  Win32RunView& run_view_;
};

MainWindow::MainWindow(HINSTANCE instance)
    : instance_(instance),
      files_(ProgramFiles::beside_program()),
      state_(queue_, *this),
      font_(make_font(kFontPixels, false)),
      tab_font_(make_font(layout::kTabFontPixels, true)),
      log_background_(CreateSolidBrush(RGB(0, 0, 0))) {}

MainWindow::~MainWindow() {
  // First of all the worker has to end, as it may still use everything released below. Then the
  // users go before what they use: the actions refer to the run view and the download control, and
  // the run view was made with the download control's session.
  stop_worker_and_drain();
  actions_.reset();
  run_view_.reset();
  download_.reset();
  // The handler captures this, so it may not stay installed after the object is gone.
  set_pending_events_handler({});
  // After a normal close WM_NCDESTROY has set window_ to null. Otherwise DestroyWindow sends its
  // messages back into handle(); with download_ and actions_ null by now, the drain returns at
  // once and commands are ignored.
  if (window_ != nullptr) DestroyWindow(window_);
}

bool MainWindow::create(int show_command) {
  if (!register_classes(instance_, window_proc)) return false;
  // Loading this library registers MSFTEDIT_CLASS. It has to happen before build_from_layout(), or
  // the viewer control could not be created, and the library must stay loaded as long as that
  // control lives.
  rich_edit_.reset(LoadLibraryW(L"Msftedit.dll"));
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  // The layout's size is the window's content; the border cannot be
  // dragged, so in the normal state the window keeps it.
  RECT frame{0, 0, layout::kWindowWidth, layout::kWindowHeight};
  // The frame grows outwards from the content, so left and top become negative; the outer size is
  // therefore right - left and bottom - top.
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const std::wstring title = wide_caption(layout::kWindowTitle) + wide_caption(SKUPIX_VERSION);
  // The last argument carries this object to window_proc, which sets window_ during WM_NCCREATE.
  // Messages sent while the window is being created find it set, and the test below reads window_
  // instead of the return value.
  CreateWindowExW(0, kClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                  frame.bottom - frame.top, nullptr, nullptr, instance_, this);
  if (window_ == nullptr) return false;
  // state_ was made with this queue, so the queue gets its window before show_idle_buttons() uses
  // state_ for the first time.
  queue_.attach(window_, kRunQueueMessage);
  prompter_.set_owner(window_);
  build_from_layout();
  show_idle_buttons(state_);

  static std::once_flag http_ready;
  // Once per process, even if a second MainWindow is created, and before the download control
  // exists.
  std::call_once(http_ready, http_global_init);
  // Only the UI thread has window messages to handle.
  set_pending_events_handler([this] {
    if (queue_.on_ui_thread()) pump_messages();
  });
  // The order counts: the run view needs the session of the download control, and the actions need
  // both. Until actions_ is set, on_command() drops what the controls report.
  download_ = std::make_unique<DownloadControl>(state_, prompter_, files_);
  run_view_ = std::make_unique<Win32RunView>(control_window("进度条_下载"), control_window("标签_进度"),
                                             control_window(controls::表格_下载结果), download_->session(), prompter_,
                                             [this] { state_.set_page(controls::选择夹2, 2); });
  actions_ = std::make_unique<Win32WindowActions>(*this, state_, prompter_, files_, *download_, *run_view_);
  // The run stops on a full or read-only disk; the message box comes on the
  // UI thread.
  download_->set_save_failed_listener([this](const Text& folder) {
    // The folder is copied into the posted call, because the reference may no longer be valid when
    // the UI thread gets to it.
    queue_.post_later([this, folder] { prompter_.inform(save_failed_message(folder), gbk("警告！")); });
  });
  // A run that passes the start's checks stores the save folder and gets a
  // fresh progress display.
  download_->set_start_listener([this](const RunOptions& options) {
    on_run_starting(state_, files_, prompter_);
    // With no folder chosen the run saves to the default one, and the run view has to be given the
    // folder that is really used.
    return run_view_->start_run(options.save_folder.empty() ? options.folders.default_save : options.save_folder);
  });

  // Runs while building_ is still set: filling the edits raises EN_CHANGE, and each loaded value
  // would otherwise be written straight back to the settings file.
  on_window_created(state_, files_);
  show_forum_page();
  // From here on changes are stored, size messages are laid out and page changes may resize the
  // window. Sizes that arrived earlier were skipped, hence the explicit on_window_resized() next.
  building_ = false;
  on_window_resized();
  centre_on_screen();
  SetTimer(window_, kRedrawTimer, kRunRedrawMs, nullptr);
  ShowWindow(window_, show_command);
  UpdateWindow(window_);
  return true;
}

HWND MainWindow::control_window(std::string_view control) const {
  const std::size_t index = index_of(control);
  return index < controls_.size() ? controls_[index] : nullptr;
}

HWND MainWindow::spin_arrows(std::string_view control) const {
  const std::size_t index = index_of(control);
  return index < spin_arrows_.size() ? spin_arrows_[index] : nullptr;
}

void MainWindow::build_from_layout() {
  // Relies on the table's order, checked at compile time in ui/window_layout.cpp: a parent comes
  // before its children, so controls_ and tab_pages_ are filled in for it when a child looks them
  // up.
  for (std::size_t i = 0; i < layout::kControlCount; ++i) {
    const layout::Control& c = layout::kControls[i];
    HWND parent = window_;
    int left = c.left;
    int top = c.top;
    if (!c.parent.empty()) {
      const std::size_t container = index_of(c.parent);
      parent = controls_[container];
      const TabPages& tab = tab_pages_[container];
      // A group box has no pages, so its children stay directly in it with their positions
      // unchanged. Controls of the tab row also stay children of the tab control, as a page would
      // cut them off.
      if (!tab.pages.empty() && !(c.style & layout::kInTabRow)) {
        parent = tab.pages[static_cast<std::size_t>(c.page)];
        // The table counts from the tab control's corner, the child window from its page's. With a
        // page origin of (2, 31) a button laid out at (656, 59) is placed at (654, 28).
        left -= tab.origin.x;
        top -= tab.origin.y;
      }
    }
    controls_[i] = make_control(i, parent, left, top);
    // At once, because the next entries of the table may already belong to these pages.
    if (c.kind == layout::Kind::TabControl) make_pages(i);
    // Shown with its page only.
    if ((c.style & layout::kInTabRow) && c.page != 0) ShowWindow(controls_[i], SW_HIDE);
  }
  // A second pass, since place_pages() also sizes the controls that fill a page, and those come
  // later in the table than their tab control.
  for (std::size_t i = 0; i < layout::kControlCount; ++i) {
    if (!tab_pages_[i].pages.empty()) place_pages(i);
  }
  // Shown only while the box is empty; the box's text stays empty.
  pattern_placeholder_ = to_edit_lines(default_pattern_configuration());
  // The string is set before its address is handed over, so the first paint finds it complete.
  SetWindowSubclass(control_window(controls::编辑框_正则文本), placeholder_proc, 0,
                    reinterpret_cast<DWORD_PTR>(&pattern_placeholder_));
}

HWND MainWindow::make_control(std::size_t index, HWND parent, int left, int top) {
  const layout::Control& c = layout::kControls[index];
  const std::wstring caption = wide_caption(c.caption);
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD ex_style = 0;
  const wchar_t* window_class = WC_STATICW;
  switch (c.kind) {
    case layout::Kind::Label:
      // SS_NOPREFIX shows an "&" as itself instead of underlining the next letter. SS_CENTERIMAGE
      // centres a single line vertically; a wrapping label goes without it and starts at the top.
      style |= SS_NOPREFIX | ((c.style & layout::kWordWrap) ? SS_LEFT : SS_LEFTNOWORDWRAP | SS_CENTERIMAGE);
      break;
    case layout::Kind::MultiLineEdit:
      window_class = WC_EDITW;
      ex_style = WS_EX_CLIENTEDGE;
      style |= WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL;
      // Without ES_AUTOHSCROLL a multi-line edit wraps its lines at the right edge, so this flag
      // is what turns wrapping off, not the scroll bar.
      if (c.style & layout::kHorizontalScrollBar) style |= ES_AUTOHSCROLL | WS_HSCROLL;
      if (c.style & layout::kCentred) style |= ES_CENTER;
      if (c.style & layout::kReadOnly) style |= ES_READONLY;
      break;
    case layout::Kind::LineEdit:
      window_class = WC_EDITW;
      ex_style = WS_EX_CLIENTEDGE;
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      break;
    case layout::Kind::Button:
      window_class = WC_BUTTONW;
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case layout::Kind::CheckBox:
      window_class = WC_BUTTONW;
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case layout::Kind::RadioButton:
      // The radio buttons of a container exclude each other; the arrow keys
      // move between them.
      window_class = WC_BUTTONW;
      style |= WS_TABSTOP | BS_AUTORADIOBUTTON;
      break;
    case layout::Kind::SpinBox:
      window_class = WC_EDITW;
      ex_style = WS_EX_CLIENTEDGE;
      // The arrows are made below as a child of this edit; WS_CLIPCHILDREN keeps the edit from
      // painting over them.
      style |= WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL | WS_CLIPCHILDREN;
      break;
    case layout::Kind::GroupBox:
      window_class = WC_BUTTONW;
      style |= BS_GROUPBOX | WS_CLIPCHILDREN;
      break;
    case layout::Kind::TabControl:
      window_class = WC_TABCONTROLW;
      style |= WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
      break;
    case layout::Kind::ProgressBar:
      window_class = PROGRESS_CLASSW;
      break;
    case layout::Kind::Table:
      window_class = WC_LISTVIEWW;
      ex_style = WS_EX_CLIENTEDGE;
      style |= WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS;
      break;
    case layout::Kind::Viewer:
      window_class = MSFTEDIT_CLASS;
      ex_style = WS_EX_CLIENTEDGE;
      style |= WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL;
      break;
    case layout::Kind::Separator:
      // A grey line exactly as wide as laid out.
      style |= SS_GRAYRECT;
      break;
  }
  // The reverse of control_of_id(): the table index plus 1000, so that 按钮_开始下载 at index 3 has the
  // ID 1003. For a child window the menu argument of CreateWindowExW carries this ID, hence the
  // cast.
  const auto id = static_cast<INT_PTR>(kFirstControlId + static_cast<int>(index));
  HWND w = CreateWindowExW(ex_style, window_class, caption.c_str(), style, left, top, c.width, c.height, parent,
                           reinterpret_cast<HMENU>(id), instance_, nullptr);
  if (w == nullptr) return nullptr;
  HFONT font = (c.style & layout::kBoldTabFont) ? tab_font_.get() : font_.get();
  SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  switch (c.kind) {
    case layout::Kind::MultiLineEdit:
    case layout::Kind::LineEdit:
      SendMessageW(w, EM_SETLIMITTEXT, 0, 0);  // as much as memory holds
      break;
    case layout::Kind::Viewer:
      // A rich edit takes 0 as its default limit of 64K characters, not as unlimited, so the limit
      // is spelled out here.
      SendMessageW(w, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
      break;
    case layout::Kind::GroupBox:
    case layout::Kind::TabControl:
      SetWindowSubclass(w, container_proc, 0, 0);
      break;
    case layout::Kind::Button:
      SetWindowSubclass(w, button_proc, 0, 0);
      break;
    case layout::Kind::SpinBox: {
      // The arrows sit inside the box's right edge, so that the box has the
      // layout's size.
      RECT inside{};
      GetClientRect(w, &inside);
      HWND arrows = CreateWindowExW(
          0, UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
          inside.right - kSpinArrowsWidth, 0, kSpinArrowsWidth, inside.bottom, w, nullptr, instance_, nullptr);
      // Keeps the digits clear of the arrows, which cover the right 18 pixels of the edit.
      SendMessageW(w, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, kSpinArrowsWidth));
      const layout::SpinRange range = layout::spin_range(c.name);
      // Buddy, range, position, in this order: the position is cut to the range in force and
      // written into the buddy as text, so setting it earlier could show a wrong number or none.
      SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(w), 0);
      SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(range.minimum), range.maximum);
      SendMessageW(arrows, UDM_SETPOS32, 0, range.value);
      spin_arrows_[index] = arrows;
      break;
    }
    default:
      break;
  }
  return w;
}

void MainWindow::make_pages(std::size_t tab) {
  HWND tabs = controls_[tab];
  const std::string_view name = layout::kControls[tab].name;
  int item = 0;
  for (const layout::Page& page : layout::pages_of(name)) {
    // Not const, as pszText takes a pointer to writable characters.
    std::wstring caption = wide_caption(page.caption);
    TCITEMW tab_item{};
    tab_item.mask = TCIF_TEXT;
    tab_item.pszText = caption.data();
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(item++), reinterpret_cast<LPARAM>(&tab_item));
  }
  // The pages start below the tab row, or higher where a control of theirs
  // does.
  RECT display{};
  GetClientRect(tabs, &display);
  // Turns the control's whole area into the area below its tabs. The tabs must have been inserted
  // by now, since the height of their row counts.
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  POINT origin{display.left, display.top};
  for (const layout::Control& c : layout::kControls) {
    // Controls of the tab row are left out: 按钮_打开论坛 has a top of 2 and would pull the pages up
    // over the tabs.
    if (c.parent != name || (c.style & layout::kInTabRow)) continue;
    origin.x = std::min<LONG>(origin.x, c.left);
    origin.y = std::min<LONG>(origin.y, c.top);
  }
  TabPages& pages = tab_pages_[tab];
  pages.origin = origin;
  for (int i = 0; i < item; ++i) {
    // Made without a size, which place_pages() sets once all controls exist. Only the first page
    // is visible, in step with the tab that is selected at the start.
    pages.pages.push_back(CreateWindowExW(WS_EX_CONTROLPARENT, kPageClassName, nullptr,
                                          WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (i == 0 ? WS_VISIBLE : 0),
                                          origin.x, origin.y, 0, 0, tabs, nullptr, instance_, nullptr));
  }
}

void MainWindow::place_pages(std::size_t tab) {
  const TabPages& pages = tab_pages_[tab];
  RECT inside{};
  GetClientRect(controls_[tab], &inside);
  // As far from the right and bottom edges as from the left one.
  const int width = std::max<int>(0, inside.right - 2 * pages.origin.x);
  // With an origin of (2, 31) and a tab control of 734 by 540, the pages get 734 - 4 = 730 by 540
  // - 31 - 2 = 507. The lower bound of 0 covers a window too small for its tab row.
  const int height = std::max<int>(0, inside.bottom - pages.origin.y - pages.origin.x);
  for (HWND page : pages.pages) {
    SetWindowPos(page, nullptr, pages.origin.x, pages.origin.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const std::string_view name = layout::kControls[tab].name;
  for (std::size_t i = 0; i < layout::kControlCount; ++i) {
    const layout::Control& c = layout::kControls[i];
    if (c.parent != name || !(c.style & layout::kFillsPage)) continue;
    const int left = c.left - pages.origin.x;
    const int top = c.top - pages.origin.y;
    // Only the size changes; the position stays as build_from_layout() set it. A control laid out
    // at the page's origin gets the whole page, one further in gets what remains to the right and
    // below.
    SetWindowPos(controls_[i], nullptr, 0, 0, std::max(0, width - left), std::max(0, height - top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void MainWindow::show_page(std::size_t tab, int page) {
  const TabPages& pages = tab_pages_[tab];
  for (std::size_t i = 0; i < pages.pages.size(); ++i) {
    // Switches the windows only; the caller has the tab selected already. SW_SHOWNA shows the page
    // without activating it.
    ShowWindow(pages.pages[i], static_cast<int>(i) == page ? SW_SHOWNA : SW_HIDE);
  }
  const std::string_view name = layout::kControls[tab].name;
  for (std::size_t i = 0; i < layout::kControlCount; ++i) {
    const layout::Control& c = layout::kControls[i];
    // These are children of the tab control and not of a page, so hiding the page would leave them
    // on screen.
    if (c.parent == name && (c.style & layout::kInTabRow))
      ShowWindow(controls_[i], c.page == page ? SW_SHOWNA : SW_HIDE);
  }
}

void MainWindow::select_page(std::string_view tab_control, int index) {
  const std::size_t tab = index_of(tab_control);
  if (tab >= layout::kControlCount || controls_[tab] == nullptr) return;
  HWND tabs = controls_[tab];
  const auto count = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  // An index outside the tabs is ignored, and so is the page already shown, so that repeated calls
  // neither flicker nor resize the window.
  if (index < 0 || index >= count || SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == index) return;
  // Selecting a tab by message raises no TCN_SELCHANGE, so the steps that on_notify() takes for a
  // user's click follow here by hand.
  SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  show_page(tab, index);
  if (tab_control == controls::选择夹1 && !building_) on_page_changed();
}

void MainWindow::control_resized(std::string_view control) {
  const std::size_t index = index_of(control);
  // A control without pages needs nothing more than its new size.
  if (index < layout::kControlCount && !tab_pages_[index].pages.empty()) place_pages(index);
}

LRESULT CALLBACK MainWindow::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // Stored before any other message reaches handle(), which works on window_.
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE, and after WM_NCDESTROY the pointer is cleared again;
  // both get the default treatment.
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  return self->handle(message, w, l);
}

LRESULT MainWindow::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      on_command(LOWORD(w), HIWORD(w));
      return 0;
    case WM_NOTIFY:
      on_notify(*reinterpret_cast<const NMHDR*>(l));
      return 0;
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(l) == control_window(controls::编辑框_操作记录)) {
        auto* dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, RGB(layout::kLogText[0], layout::kLogText[1], layout::kLogText[2]));
        SetBkColor(dc, RGB(0, 0, 0));
        // The brush stays owned by log_background_ and is handed out again at every repaint, so it
        // must live as long as the log does.
        return reinterpret_cast<LRESULT>(log_background_.get());
      }
      break;
    case WM_CTLCOLORSTATIC:
      // A read-only edit, as the run log is, asks as a static control does.
      if (reinterpret_cast<HWND>(l) == control_window(controls::编辑框_操作记录)) {
        auto* dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, RGB(layout::kLogText[0], layout::kLogText[1], layout::kLogText[2]));
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(log_background_.get());
      }
      [[fallthrough]];
    case WM_CTLCOLORBTN: {
      auto* dc = reinterpret_cast<HDC>(w);
      // Labels, check boxes and the like get the colours of the page behind them. The brush
      // belongs to the system and must not be deleted.
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SIZE:
      // A minimized window reports an empty client area, and laying out for it would shrink the
      // tab control to nothing.
      if (w != SIZE_MINIMIZED && !building_) on_window_resized();
      return 0;
    case WM_TIMER:
      if (w == kRedrawTimer) {
        queue_.run_pending();  // also when a wake message was lost
        if (run_view_) run_view_->refresh();
      }
      return 0;
    case kRunQueueMessage:
      queue_.run_pending();
      return 0;
    case WM_CLOSE:
      // Closing ends the process: a running worker is stopped first and its
      // pending calls are served, so nothing waits on a window that is gone.
      if (draining_) return 0;
      stop_worker_and_drain();
      // Comes after the drain, while the window could still serve the worker. The WM_DESTROY that
      // follows calls the drain again, which returns at once because the threads have ended.
      DestroyWindow(window_);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends and the process with it once this returns: the run
      // stops as on a close, its temporary files removed.
      if (w != FALSE) stop_worker_and_drain();
      return 0;
    case WM_DESTROY:
      // Destroyed without a close: the run stops all the same.
      stop_worker_and_drain();
      KillTimer(window_, kRedrawTimer);
      // Closed only after the drain, since a worker may be waiting for a queued call until then.
      queue_.close();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // Clears the pointer, so that a message arriving later does not reach an object that may be
      // gone; the null window_ tells ~MainWindow that there is nothing left to destroy.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void MainWindow::on_command(int id, int code) {
  const layout::Control* c = control_of_id(id);
  // actions_ is null while create() builds the controls and again during destruction, and controls
  // report changes at both times.
  if (c == nullptr || actions_ == nullptr) return;
  const std::string_view name = c->name;
  if (code == EN_CHANGE) {
    // An edit repaints only what a key press changed, but the grey text covers the whole box: it
    // must vanish with the first character and return when the last one is deleted.
    if (name == controls::编辑框_正则文本) InvalidateRect(control_window(name), nullptr, TRUE);
    // A setting is stored on the user's change only, not when start-up
    // loads the value.
    if (!building_) handle_control_event(*actions_, name, ControlEvent::Changed);
  } else if (code == EN_KILLFOCUS) {
    // Sent as the focus leaves an edit, whether or not its text was changed.
    handle_control_event(*actions_, name, ControlEvent::EditingFinished);
  } else if (code == BN_CLICKED) {
    handle_control_event(*actions_, name, ControlEvent::Clicked);
  }
}

void MainWindow::on_notify(const NMHDR& header) {
  if (header.code == TTN_GETDISPINFOW && run_view_ && run_view_->is_list(header.idFrom)) {
    // The tooltip asks for its text as it shows.
    auto& tip = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    // Windows reads the text after this function has returned, so the pointer has to refer to
    // storage that the run view keeps.
    tip.lpszText = const_cast<wchar_t*>(run_view_->tip_at_mouse());
    return;
  }
  const layout::Control* c = control_of_id(static_cast<int>(header.idFrom));
  if (c == nullptr) return;
  if (header.code == TCN_SELCHANGE && c->kind == layout::Kind::TabControl) {
    const std::size_t tab = index_of(c->name);
    // By the time of this notification the tab control has the new tab selected, so asking it
    // gives the page to show.
    show_page(tab, static_cast<int>(SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0)));
    if (c->name == controls::选择夹1) on_page_changed();
  } else if (header.code == NM_DBLCLK && c->name == controls::表格_下载结果 && run_view_) {
    run_view_->open_row(reinterpret_cast<const NMITEMACTIVATE&>(header).iItem);
  }
}

void MainWindow::on_page_changed() {
  // Page 2 of the outer tab control is the forum. ShowWindow sends a WM_SIZE, through which
  // on_window_resized() fits the controls to the new size.
  if (state_.get_page(controls::选择夹1) == 2 && !IsZoomed(window_)) {
    ShowWindow(window_, SW_MAXIMIZE);
  } else if (IsZoomed(window_)) {
    ShowWindow(window_, SW_RESTORE);
  }
}

void MainWindow::on_window_resized() {
  RECT inside{};
  GetClientRect(window_, &inside);
  // The outer tab control follows the window, 10 pixels short of its right and bottom edges: a
  // content of 744 by 550 gives 734 by 540. The size in the layout table holds only until the
  // first call.
  state_.set_size(controls::选择夹1, {inside.right - 10, inside.bottom - 10});
}

void MainWindow::show_forum_page() {
  // The help page as text; a configured forum opens in the browser.
  const Text address = load_settings(files_).text(Setting::ForumAddress);
  Text text = gbk(help_html_to_text(kHelpHtml));
  // Stays empty unless there is something to open, and an empty target disables the button at the
  // end.
  forum_target_.clear();
  if (!address.empty()) {
    text = concat(gbk("论坛地址："), address, "\r\n\r\n", text);
    // An address that is not http or https is shown in the text but does not become a target, so
    // it is not passed to shell_open().
    if (is_web_address(address)) forum_target_ = to_wide(address);
  } else {
    const std::filesystem::path help = executable_folder() / L"help.html";
    std::error_code error;
    // The overload with an error code does not throw; a file that is missing or cannot be examined
    // just leaves the button disabled.
    if (std::filesystem::is_regular_file(help, error)) forum_target_ = help.wstring();
  }
  SetWindowTextW(control_window(controls::超文本浏览框_论坛), to_edit_lines(text).c_str());
  EnableWindow(control_window(controls::按钮_打开论坛), forum_target_.empty() ? FALSE : TRUE);
}

void MainWindow::open_forum() {
  // A browser that does not start shows nothing, as a link that opens
  // nothing would.
  if (!forum_target_.empty()) (void)shell_open(forum_target_);
}

void MainWindow::centre_on_screen() {
  RECT work{};
  RECT frame{};
  // If either rectangle is unknown, the window stays where Windows put it.
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window_, &frame)) return;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // Centred in the work area, which leaves out the taskbar and need not start at 0. In one from 0
  // to 1920 a frame 760 wide goes to 580.
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // For the message loop that waits for it.
      PostQuitMessage(static_cast<int>(message.wParam));
      // Has to leave the loop: the quit just posted again would be the next message found, without
      // end.
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  queue_.run_pending();
}

void MainWindow::stop_worker_and_drain() {
  // Nothing to do before the download control exists or once its threads are back. The test of
  // draining_ stops a nested call, as the loop below may dispatch a WM_ENDSESSION or WM_DESTROY
  // that leads here again.
  if (!download_ || download_->threads_returned() || draining_) return;
  // While the window waits for the worker it keeps handling messages; no
  // button may start another run then, which nothing would stop.
  actions_->closing = true;
  draining_ = true;
  // A disabled window takes no mouse or keyboard input, while its paint, timer and queue messages
  // are still handled.
  if (window_ != nullptr) EnableWindow(window_, FALSE);
  if (download_->running()) download_->stop_now();
  // A worker may be waiting inside a control-state call for this thread, so
  // this thread keeps serving the queue instead of joining it; a quit that
  // comes meanwhile is kept for the message loop.
  bool quit = false;
  int quit_code = 0;
  while (!download_->threads_returned()) {
    // Wakes for any message, also for one that was already waiting, and after 10 ms at the latest,
    // because the end of the threads is polled and sends no message of its own.
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quit_code = static_cast<int>(message.wParam);
        // Remembered instead of posted again at once, which would make PeekMessageW return it over
        // and over.
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    queue_.run_pending();
  }
  draining_ = false;
  // Posted only now that the threads are back, so that the loop in WinMain ends with the original
  // exit code.
  if (quit) PostQuitMessage(quit_code);
}

}  // namespace skupix::win32
