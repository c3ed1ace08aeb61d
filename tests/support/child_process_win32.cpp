// run_child's Windows half, and the helpers that act on a child by its process id.
#include <windows.h>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "support/child_process.h"
#include "support/child_process_system.h"

namespace ks::test {
namespace {
using platform::path_utf8;
}  // namespace

namespace detail {
std::map<std::string, std::string> base_environment(const std::optional<std::filesystem::path>& home) {
  std::map<std::string, std::string> env;
  // What any Windows program needs.
  for (const char* name : {"PATH", "SystemRoot", "SystemDrive", "windir", "TEMP", "TMP", "ComSpec", "PATHEXT"})
    if (auto v = platform::get_env(name)) env[name] = *v;
  if (home) {
    env["USERPROFILE"] = path_utf8(*home);
    env["APPDATA"] = path_utf8(*home / "AppData" / "Roaming");
    env["LOCALAPPDATA"] = path_utf8(*home / "AppData" / "Local");
  }
  return env;
}

// Ends the child at once with a made-up exit code: signal 15 gives 143. A child that can't be
// opened is left alone.
void send_signal(int pid, int signal) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
    TerminateProcess(h, 128 + DWORD(signal));
    CloseHandle(h);
  }
}

// The exit code alone can't tell a sent signal from a normal end, so the flag decides. After
// signal 15 the result has signal 15 and exit_code -1, as on Linux.
void set_status(ChildResult& r, int status, bool signalled, int signal_sent) {
  if (signalled)
    r.signal = signal_sent;
  else
    r.exit_code = status;
}

void before_time_out_end(int) {}

// Windows programs end their lines with CR LF.
void normalize_output(std::string& s) {
  std::string lf;
  lf.reserve(s.size());
  // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc", and a CR at the very end is
  // kept.
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf.push_back(s[i]);
  s = std::move(lf);
}
}  // namespace detail

bool child_has_ended(int pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  // A process that can't be opened counts as ended.
  if (!h) return true;
  // A zero time-out only asks, without waiting.
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

void kill_child(int pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
    // 137 is 128 + 9, the status a shell reports after SIGKILL.
    TerminateProcess(h, 137);
    CloseHandle(h);
  }
}

std::filesystem::path self_executable() { return platform::executable_path(); }

ChildOptions sample_run(const std::filesystem::path& dir, const std::filesystem::path& sample) {
  ChildOptions o;
  // UTF-8 text keeps folder names beyond ASCII whole.
  o.args = {"--game", path_utf8(sample / "dump")};
  o.cwd = dir;
  o.home = dir / "home";
  o.env = {{"KS_NO_MSGBOX", "1"}, {"KS_RANDO_GAME", path_utf8(sample / "copy")}};
  o.timeout_seconds = 120;
  return o;
}
}  // namespace ks::test
