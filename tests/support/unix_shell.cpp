/*
 * Runs a script in /bin/sh with the given paths as its arguments and tells whether it ended with
 * status 0. On Windows the paths are turned into Unix ones and quoted into one command line, and
 * the status comes back through a marker file; elsewhere run_child passes the arguments on and
 * returns the exit code. The link helper is one such script.
 */
#include "support/unix_shell.h"

#include <fstream>


#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include "support/child_process.h"
#endif

#include "platform/utf8_path.h"

namespace fs = std::filesystem;

namespace ks::test {
#ifdef _WIN32
namespace {
// The Unix path of a Windows path, by Wine's own export; the parent's when the entry is missing.
std::string unix_path(const fs::path& path) {
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  // Looked up once. Without the export every path comes back empty, and unix_shell returns false
  // before it starts anything.
  static const auto to_unix =
      reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (to_unix == nullptr) return {};
  const fs::path full = fs::absolute(path);
  if (char* p = to_unix(full.c_str())) {
    std::string out = p;
    HeapFree(GetProcessHeap(), 0, p);
    return out;
  }
  const std::string parent = unix_path(full.parent_path());
  if (parent.empty() || full.parent_path() == full) return {};
  return parent + "/" + platform::path_utf8(full.filename());
}

// One argument as the command line's rules read it back.
std::wstring quoted(const std::string& utf8) {
  std::wstring arg;
  arg.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0)));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), arg.data(), int(arg.size()));
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and a quote (1 * 2 + 1), while a run before another character stays as it is.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // A run at the end meets the closing quote, so it is doubled to keep that quote a delimiter.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}
}  // namespace

bool unix_shell(const std::string& script, const std::vector<fs::path>& paths) {
  // Wine neither waits for a Unix program nor gives its status back: the script writes its status
  // into a file, moved in whole, and the test waits for that file.
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, temp) == 0) return false;
  const fs::path marker = fs::path(temp) / ("ks_unix_shell_" + std::to_string(GetCurrentProcessId()) + "_" +
                                            std::to_string(counter.fetch_add(1)));
  std::error_code ec;
  // A marker left under the same name would end the wait below at once, with an old status.
  fs::remove(marker, ec);
  const std::string unix_marker = unix_path(marker);
  if (unix_marker.empty()) return false;
  // The parentheses keep an exit in the script from skipping the echo. The marker is $0, so the
  // paths start at $1.
  std::wstring line = L"/bin/sh -c " + quoted("(" + script + "); echo $? > \"$0.part\"; mv \"$0.part\" \"$0\"") +
                     L" " + quoted(unix_marker);
  for (const fs::path& p : paths) {
    const std::string u = unix_path(p);
    if (u.empty()) return false;
    line += L" " + quoted(u);
  }
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"/bin/sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  while (!fs::exists(marker, ec)) Sleep(10);
  std::ifstream in(marker);
  int status = -1;
  in >> status;
  // Closed first, since Windows may refuse to delete an open file.
  in.close();
  fs::remove(marker, ec);
  return status == 0;
}
#else
bool unix_shell(const std::string& script, const std::vector<fs::path>& paths) {
  ChildOptions options;
  // "sh" fills $0, so here too the paths start at $1.
  options.args = {"-c", script, "sh"};
  for (const fs::path& p : paths) options.args.push_back(fs::absolute(p).string());
  return run_child("/bin/sh", options).exit_code == 0;
}
#endif

// Both paths reach ln absolute, so the link doesn't depend on its own folder to find the target.
bool unix_link(const fs::path& target, const fs::path& link) {
  return unix_shell("ln -s \"$1\" \"$2\"", {target, link});
}
}  // namespace ks::test
