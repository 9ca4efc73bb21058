// SPDX-License-Identifier: MIT
// window_smoke.exe: checks a running skupix.exe from outside, as a user's
// tools see it. Finds the window, then every control of the layout table by
// its ID: each must exist with the table's position, size and caption, the
// tab controls with their pages. Clicks through the pages: the Settings page
// shows its controls, the Forum page maximises the window, the Home page
// restores it to its fixed size. Ends on the Home page.
//   window_smoke.exe           the checks; exit status 1 on a mismatch
//   window_smoke.exe --close   closes the window and waits until it is gone
//   window_smoke.exe --page N  shows page N (0 Home, 1 Settings, 2 Forum), for a screenshot
//   window_smoke.exe --run EXE starts the sample shop on 127.0.0.1 and EXE
//                              with the shop in its settings (in SKUPIX_HOME),
//                              downloads the shop through the window, checks
//                              the log, progress, results and files, and
//                              closes it during a second run
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "cli/demo_shop.h"
#include "fs/files.h"
#include "text/gbk.h"
#include "ui/run_display.h"
#include "ui/window_layout.h"
#include "window-win32/control_ids.h"
#include "window-win32/main_window.h"
#include "window-win32/win32_text.h"

using namespace skupix;
using namespace skupix::win32;

namespace {

int failures = 0;

void fail(const std::string& what) {
  std::printf("window_smoke: %s\n", what.c_str());
  std::fflush(stdout);
  ++failures;
}

std::string name_of(const layout::Control& c) { return std::string(c.name); }

HWND wait_for_window(int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (HWND w = FindWindowW(MainWindow::kClassName, nullptr); w != nullptr && IsWindowVisible(w)) return w;
    Sleep(100);
  }
  return nullptr;
}

// Every descendant with an ID, by ID; the first one found wins.
std::map<int, HWND> children_by_id(HWND top) {
  std::map<int, HWND> found;
  EnumChildWindows(
      top,
      [](HWND child, LPARAM out) -> BOOL {
        reinterpret_cast<std::map<int, HWND>*>(out)->emplace(GetDlgCtrlID(child), child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Lets the window handle what it was sent.
void settle(HWND top) {
  for (int i = 0; i < 10; ++i) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(top, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored);
    Sleep(20);
  }
}

// The window's top-left corner, frame included, in the container's content.
POINT origin_in(HWND window, HWND container) {
  RECT r{};
  GetWindowRect(window, &r);
  POINT p{r.left, r.top};
  ScreenToClient(container, &p);
  return p;
}

SIZE size_of(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.right - r.left, r.bottom - r.top};
}

SIZE client_size(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.right, r.bottom};
}

bool has_caption(layout::Kind kind) {
  return kind == layout::Kind::Label || kind == layout::Kind::Button || kind == layout::Kind::CheckBox ||
         kind == layout::Kind::RadioButton || kind == layout::Kind::GroupBox;
}

std::string utf8(const std::wstring& s) {
  // For the report only.
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void check_layout(HWND top, const std::map<int, HWND>& by_id) {
  const std::wstring title = wide_caption(layout::kWindowTitle) + wide_caption(SKUPIX_VERSION);
  if (window_text(top) != title) fail("window title is \"" + utf8(window_text(top)) + "\"");
  const SIZE client = client_size(top);
  if (client.cx != layout::kWindowWidth || client.cy != layout::kWindowHeight) {
    fail("window content is " + std::to_string(client.cx) + "x" + std::to_string(client.cy));
  }
  if (GetWindowLongPtrW(top, GWL_STYLE) & WS_THICKFRAME) fail("the window's border can be dragged");
  if (!(GetWindowLongPtrW(top, GWL_STYLE) & WS_MAXIMIZEBOX)) fail("the window has no maximise button");

  for (const layout::Control& c : layout::kControls) {
    const auto it = by_id.find(control_id(c.name));
    if (it == by_id.end()) {
      fail(name_of(c) + ": no control with ID " + std::to_string(control_id(c.name)));
      continue;
    }
    HWND w = it->second;
    HWND container = top;
    if (!c.parent.empty()) {
      const auto parent = by_id.find(control_id(c.parent));
      if (parent == by_id.end()) continue;  // reported above
      container = parent->second;
    }
    const POINT at = origin_in(w, container);
    const SIZE size = size_of(w);
    SIZE expected{c.width, c.height};
    // The outer tab control takes the window's content size less 10.
    if (c.name == "选择夹1") expected = {client.cx - 10, client.cy - 10};
    const bool size_ok =
        (c.style & layout::kFillsPage) ? size.cx > 0 && size.cy > 0 : size.cx == expected.cx && size.cy == expected.cy;
    if (at.x != c.left || at.y != c.top || !size_ok) {
      fail(name_of(c) + ": at " + std::to_string(at.x) + "," + std::to_string(at.y) + " " + std::to_string(size.cx) +
           "x" + std::to_string(size.cy) + ", expected " + std::to_string(c.left) + "," + std::to_string(c.top) + " " +
           std::to_string(expected.cx) + "x" + std::to_string(expected.cy));
    }
    // An empty label is the program's to fill.
    const bool fixed_caption = c.kind == layout::Kind::GroupBox || (has_caption(c.kind) && !c.caption.empty());
    if (fixed_caption && window_text(w) != wide_caption(c.caption)) {
      fail(name_of(c) + ": caption \"" + utf8(window_text(w)) + "\"");
    }
    if (c.kind == layout::Kind::TabControl) {
      const auto pages = layout::pages_of(c.name);
      const auto count = static_cast<std::size_t>(SendMessageW(w, TCM_GETITEMCOUNT, 0, 0));
      if (count != pages.size()) fail(name_of(c) + ": " + std::to_string(count) + " pages");
    }
    if ((c.style & layout::kReadOnly) && !(GetWindowLongPtrW(w, GWL_STYLE) & ES_READONLY)) {
      fail(name_of(c) + ": can be edited");
    }
    if (c.kind == layout::Kind::Table) {
      // A column per cell of a row, the failure's reason among them.
      HWND header = reinterpret_cast<HWND>(SendMessageW(w, LVM_GETHEADER, 0, 0));
      const auto columns = static_cast<std::size_t>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
      if (columns != kResultColumnCount) fail(name_of(c) + ": " + std::to_string(columns) + " columns");
    }
  }
}

HWND control(const std::map<int, HWND>& by_id, std::string_view name) {
  const auto it = by_id.find(control_id(name));
  return it == by_id.end() ? nullptr : it->second;
}

// The message box the window shows, once it is there.
HWND wait_for_message_box(HWND top) {
  for (int i = 0; i < 50; ++i) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
      if (GetWindow(box, GW_OWNER) == top && IsWindowVisible(box)) return box;
    }
    Sleep(100);
  }
  return nullptr;
}

// Enter on the focused start button presses it: with no address, the box
// asks for one.
void check_enter_presses_a_button(HWND top, const std::map<int, HWND>& by_id) {
  HWND start = control(by_id, "按钮_开始下载");
  if (start == nullptr) return;
  PostMessageW(start, WM_KEYDOWN, VK_RETURN, 1);
  HWND box = wait_for_message_box(top);
  if (box == nullptr) {
    fail("Enter on the start button shows no message");
    return;
  }
  bool asked = false;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM found) -> BOOL {
        if (window_text(child) == wide_caption("请输入网址")) *reinterpret_cast<bool*>(found) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&asked));
  if (!asked) fail("Enter on the start button shows another message");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 50 && IsWindow(box); ++i) Sleep(100);
  settle(top);
}

// Clicks along the tab row until the tab control shows that page.
bool click_tab(HWND top, HWND tabs, int page) {
  for (int x = 4; x < 400; x += 8) {
    const LPARAM at = MAKELPARAM(x, 12);
    PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(tabs, WM_LBUTTONUP, 0, at);
    settle(top);
    if (SendMessageW(tabs, TCM_GETCURSEL, 0, 0) == page) return true;
  }
  return false;
}

bool shown(const std::map<int, HWND>& by_id, std::string_view name) {
  HWND w = control(by_id, name);
  return w != nullptr && IsWindowVisible(w);
}

void check_pages(HWND top, const std::map<int, HWND>& by_id) {
  // Idle: only 一键下载 of the download buttons.
  if (!shown(by_id, "按钮_开始下载") || shown(by_id, "按钮_暂停线程") || shown(by_id, "按钮_继续下载") ||
      shown(by_id, "按钮_结束下载")) {
    fail("the download buttons are not in their idle row");
  }
  if (!shown(by_id, "编辑框_目标网址") || shown(by_id, "分组框1") || shown(by_id, "超文本浏览框_论坛")) {
    fail("the window does not start on the Home page");
  }
  HWND outer = control(by_id, "选择夹1");
  HWND inner = control(by_id, "选择夹2");
  if (outer == nullptr || inner == nullptr) return;

  if (!click_tab(top, inner, 1)) fail("no click shows the run log page");
  if (!shown(by_id, "编辑框_操作记录") || !shown(by_id, "进度条_下载") || shown(by_id, "标签_公告")) {
    fail("the run log page does not show its controls");
  }
  if (!click_tab(top, inner, 0)) fail("no click shows the usage page again");

  if (!click_tab(top, outer, 1)) fail("no click shows the Settings page");
  if (!shown(by_id, "分组框1") || !shown(by_id, "选择框_主图") || shown(by_id, "编辑框_目标网址")) {
    fail("the Settings page does not show its controls");
  }
  if (IsZoomed(top)) fail("the Settings page maximised the window");

  if (!click_tab(top, outer, 2)) fail("no click shows the Forum page");
  settle(top);
  if (!IsZoomed(top)) fail("the Forum page did not maximise the window");
  HWND viewer = control(by_id, "超文本浏览框_论坛");
  if (!shown(by_id, "超文本浏览框_论坛") || !shown(by_id, "按钮_打开论坛")) fail("the Forum page is not shown");
  // Sent, not read from the window's caption: the viewer keeps its own text.
  DWORD_PTR length = 0;
  if (viewer != nullptr &&
      (!SendMessageTimeoutW(viewer, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 2000, &length) || length < 500)) {
    fail("the Forum page shows no help text (" + std::to_string(length) + " characters)");
  }
  if (HWND forum = control(by_id, "按钮_打开论坛"); forum != nullptr && !IsWindowEnabled(forum)) {
    fail("the forum button is disabled though help.html is beside the program");
  }
  // The viewer fills its page, which fills the maximised window.
  if (viewer != nullptr) {
    const SIZE page = client_size(GetParent(viewer));
    const SIZE size = size_of(viewer);
    RECT r{};
    GetWindowRect(viewer, &r);
    POINT corner{r.right, r.bottom};
    ScreenToClient(GetParent(viewer), &corner);
    if (corner.x != page.cx || corner.y != page.cy || size.cx <= layout::kWindowWidth) {
      fail("the Forum viewer does not fill its maximised page");
    }
  }

  if (!click_tab(top, outer, 0)) fail("no click shows the Home page again");
  settle(top);
  if (IsZoomed(top)) fail("the Home page did not restore the window");
  const SIZE client = client_size(top);
  if (client.cx != layout::kWindowWidth || client.cy != layout::kWindowHeight) {
    fail("restored, the window content is " + std::to_string(client.cx) + "x" + std::to_string(client.cy));
  }
  if (!shown(by_id, "编辑框_目标网址") || shown(by_id, "按钮_打开论坛")) fail("the Home page is not shown again");
}

// A window's text, asked of the control itself: edit boxes keep their own.
std::wstring sent_text(HWND w) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 2000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, 2000,
                           &got)) {
    return {};
  }
  text.resize(got);
  return text;
}

struct HandleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

int run_the_shop(const wchar_t* exe) {
  const wchar_t* home_env = _wgetenv(L"SKUPIX_HOME");
  if (home_env == nullptr) {
    fail("--run needs SKUPIX_HOME");
    return 1;
  }
  const Text home = from_wide(home_env);
  DemoShop shop;
  if (!shop.start()) {
    fail("the sample shop could not start");
    return 1;
  }
  const Text settings = concat(gbk("[站点]\r\n商品页主机="), shop.product_page_host(), gbk("\r\n图片域名="),
                               shop.image_host_domain(), gbk("\r\n证书文件="), utf8_to_gbk(shop.ca_file()), "\r\n");
  if (!write_file(concat(home, gbk("\\配置.ini")), settings)) fail("the settings file could not be written");

  std::wstring command = L"\"" + std::wstring(exe) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The program runs in a job that ends it when this check ends, however it
  // ends; it starts suspended so that nothing of it runs outside the job.
  const Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    fail("no job object for skupix.exe");
    return 1;
  }
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                      &started)) {
    fail("skupix.exe could not start");
    return 1;
  }
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    fail("skupix.exe could not join its job object");
    TerminateProcess(process.get(), 1);
    return 1;
  }
  ResumeThread(thread.get());
  HWND top = wait_for_window(60);
  if (top == nullptr) {
    fail("no skupix window within 60 s");
    TerminateProcess(process.get(), 1);
    return 1;
  }
  settle(top);
  const std::map<int, HWND> by_id = children_by_id(top);
  HWND addresses = control(by_id, "编辑框_目标网址");
  HWND start = control(by_id, "按钮_开始下载");
  HWND log = control(by_id, "编辑框_操作记录");
  HWND bar = control(by_id, "进度条_下载");
  HWND results = control(by_id, "表格_下载结果");
  HWND status = control(by_id, "标签_进度");
  if (!addresses || !start || !log || !bar || !results || !status) {
    fail("the run's controls are missing");
    return 1;
  }
  std::wstring box;
  for (const Text& address : shop.product_addresses()) box += (box.empty() ? L"" : L"\r\n") + to_wide(address);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(addresses, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(box.c_str()), SMTO_NORMAL, 2000, &ignored);
  PostMessageW(start, BM_CLICK, 0, 0);

  // The run ends with its last log line and the start button back.
  const std::wstring done = wide_caption("商品下载完毕");
  bool finished = false;
  for (int i = 0; i < 1200 && !finished; ++i) {
    Sleep(100);
    finished = IsWindowVisible(start) && sent_text(log).find(done) != std::wstring::npos;
  }
  if (!finished) fail("the run did not end within 120 s");
  settle(top);
  Sleep(300);  // the run view's next redraw
  settle(top);
  const std::size_t products = shop.product_addresses().size();
  const auto rows = static_cast<std::size_t>(SendMessageW(results, LVM_GETITEMCOUNT, 0, 0));
  if (rows != products) fail(std::to_string(rows) + " result rows for " + std::to_string(products) + " products");
  const auto progress = SendMessageW(bar, PBM_GETPOS, 0, 0);
  if (progress != 1000) fail("the progress bar stands at " + std::to_string(progress));
  const std::string n = std::to_string(products);
  const std::wstring settled =
      wide_caption("下载完毕：商品 " + n + "/" + n + "（完成 " + n + "，部分失败 0，失败 0，跳过 0）");
  if (window_text(status).rfind(settled, 0) != 0) fail("the status line reads \"" + utf8(window_text(status)) + "\"");
  std::size_t images = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(native_path(home), error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::wstring ext = it->path().extension().wstring();
    if (ext == L".jpg" || ext == L".png") ++images;
  }
  if (images == 0) fail("the run saved no image");
  std::printf("window_smoke: the window's run saved %zu images of %zu products\n", images, products);

  // A close while a second run goes stops it and ends the program.
  PostMessageW(start, BM_CLICK, 0, 0);
  for (int i = 0; i < 50 && IsWindowVisible(start); ++i) Sleep(10);
  const bool running = !IsWindowVisible(start);
  PostMessageW(top, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
    fail("skupix.exe still runs 20 s after a close");
    TerminateProcess(process.get(), 1);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  if (code != 0) fail("skupix.exe ended with " + std::to_string(code));
  std::printf("window_smoke: closed %s\n", running ? "during a run" : "after the second run had ended");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--run") {
    // The program's path as given, in UTF-16.
    int count = 0;
    LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring exe = wide_args != nullptr && count > 2 ? wide_args[2] : L"";
    LocalFree(wide_args);
    return run_the_shop(exe.c_str());
  }
  const bool close = argc > 1 && std::string_view(argv[1]) == "--close";
  HWND top = wait_for_window(60);
  if (top == nullptr) {
    fail("no skupix window within 60 s");
    return 1;
  }
  if (close) {
    PostMessageW(top, WM_CLOSE, 0, 0);
    for (int i = 0; i < 100 && IsWindow(top); ++i) Sleep(100);
    if (IsWindow(top)) fail("the window is still open 10 s after a close");
    return failures == 0 ? 0 : 1;
  }
  settle(top);
  const std::map<int, HWND> by_id = children_by_id(top);
  if (argc > 2 && std::string_view(argv[1]) == "--page") {
    HWND tabs = control(by_id, "选择夹1");
    if (tabs == nullptr || !click_tab(top, tabs, std::atoi(argv[2]))) fail("no click shows that page");
    settle(top);
    return failures == 0 ? 0 : 1;
  }
  check_layout(top, by_id);
  check_pages(top, by_id);
  check_enter_presses_a_button(top, by_id);
  // The layout again after the round trip through the maximised Forum page.
  check_layout(top, by_id);
  std::printf("window_smoke: %zu controls checked, %d mismatches\n", layout::kControlCount, failures);
  return failures == 0 ? 0 : 1;
}
