/*
 * Shows the shell's folder dialog through COM and opens files with ShellExecuteW, turning its
 * failure numbers into text. choose_folder starts COM on the calling thread, runs the dialog until
 * the user closes it, and releases its objects before COM is shut down again.
 */
#include <windows.h>
// the shell's headers after windows.h
#include <shellapi.h>
#include <shobjidl.h>

#include "platform/desktop.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace ks::platform {
std::optional<std::filesystem::path> choose_folder(const std::string& title) {
  // A failure here does not end the call: the thread may already run COM in another mode, so
  // creating the dialog is still tried.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Keeps no value when a step below fails; only a cancel or a chosen path sets it.
  std::optional<std::filesystem::path> out;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Adds to the dialog's default options rather than replacing them. Only file-system items are
    // allowed, since the result has to be a path.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const std::wstring t = to_utf16(title);
    dialog->SetTitle(t.c_str());
    const HRESULT shown = dialog->Show(nullptr);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      out = std::filesystem::path();
    } else if (SUCCEEDED(shown)) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          out = std::filesystem::path(path);  // native text
          // GetDisplayName allocates the text for its caller to free; out holds its own copy by
          // now.
          CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dialog->Release();
  }
  // Each successful start, also on a thread where COM was already running, needs its own
  // CoUninitialize; a failed one must have none.
  if (SUCCEEDED(init)) CoUninitialize();
  return out;
}

// The shell's answer is the whole outcome: it tells its failures at once, so `failed` never runs.
std::string open_with_desktop(const std::filesystem::path& file, std::function<void(std::string why)>) {
  const auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r > 32) return {};
  // Up to 32 the result is the failure: the shell's own numbers, a few of them the system's.
  switch (r) {
    case 0:
      return "the system is out of memory";
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
      return "no program is set to open it";
    case SE_ERR_DLLNOTFOUND:
      return "a library the program needs is missing";
    case SE_ERR_SHARE:
      return "a sharing violation";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return "the program did not answer";
    default: {
      const std::string text = system_error_message(static_cast<int>(r));
      return text.empty() ? "error " + std::to_string(r) : text;
    }
  }
}
}  // namespace ks::platform
