// SPDX-License-Identifier: MIT
#include "window-win32/win32_prompter.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fs/files.h"
#include "window-win32/win32_text.h"

namespace skupix::win32 {

namespace {

// One reference to a COM object, released with it.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(ComRef&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For functions that hand out a new reference.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

struct CoTaskMemFreer {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

ComRef<IShellItem> shell_item(const std::filesystem::path& path) {
  ComRef<IShellItem> item;
  if (!path.empty()) SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem, item.put_void());
  return item;
}

}  // namespace

void Win32Prompter::inform(const Text& message, const Text& caption) {
  // No icon, one OK button.
  MessageBoxW(owner_, to_wide(message).c_str(), to_wide(caption).c_str(), MB_OK);
}

bool Win32Prompter::confirm(const Text& message, const Text& caption) {
  return MessageBoxW(owner_, to_wide(message).c_str(), to_wide(caption).c_str(), MB_OKCANCEL | MB_DEFBUTTON1) == IDOK;
}

Text Win32Prompter::choose_folder(const Text& title, const Text& initial_folder) {
  return choose(title, initial_folder, true);
}

Text Win32Prompter::choose_file(const Text& title, const Text& initial) { return choose(title, initial, false); }

Text Win32Prompter::choose(const Text& title, const Text& initial, bool folders) {
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                              dialog.put_void()))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
  if (folders) options |= FOS_PICKFOLDERS;
  dialog->SetOptions(options);
  dialog->SetTitle(to_wide(title).c_str());
  // Opened at the folder, or at a file's folder with the file named.
  const std::filesystem::path start = initial.empty() ? std::filesystem::path() : native_path(initial);
  std::error_code error;
  if (!start.empty() && !folders && !std::filesystem::is_directory(start, error)) {
    if (ComRef<IShellItem> parent = shell_item(start.parent_path())) dialog->SetFolder(parent.get());
    dialog->SetFileName(start.filename().c_str());
  } else if (ComRef<IShellItem> folder = shell_item(start)) {
    dialog->SetFolder(folder.get());
  }
  if (FAILED(dialog->Show(owner_))) return {};  // cancelled too
  ComRef<IShellItem> result;
  if (FAILED(dialog->GetResult(result.put()))) return {};
  wchar_t* raw = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &raw))) return {};
  const CoTaskString path(raw);
  return from_wide(path.get());
}

bool Win32Prompter::open_folder(const Text& folder) {
  // The folder text goes to the shell unchanged.
  return shell_open(native_path(folder).wstring());
}

bool shell_open(const std::wstring& target) {
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace skupix::win32
