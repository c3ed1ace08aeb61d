// The Windows form of run_child: CreateProcessW with a UTF-16 environment block, pipes for
// the child's output read on two threads, and a job object so nothing the child starts
// outlives the test.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/win32_text.h"
#include "support/child_process.h"

namespace ks::test {
namespace {
using ks::platform::to_utf16;

std::string env_value(const char* name) {
  const std::wstring w = to_utf16(name);
  const DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(w.c_str(), v.data(), n);
  v.resize(got);
  return ks::platform::to_utf8(v);
}

bool has_env(const char* name) { return GetEnvironmentVariableW(to_utf16(name).c_str(), nullptr, 0) != 0; }

// Handle inheritance is process-wide: one child is set up at a time.
std::mutex g_spawn;

std::string u8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}
}  // namespace

ChildResult run_child(const std::filesystem::path& program, const ChildOptions& o) {
  std::map<std::string, std::string> env;
  // What any Windows program needs, then what the test asks for.
  for (const char* name : {"PATH", "SystemRoot", "SystemDrive", "windir", "TEMP", "TMP", "ComSpec", "PATHEXT"})
    if (has_env(name)) env[name] = env_value(name);
  for (const auto& name : o.inherit)
    if (has_env(name.c_str())) env[name] = env_value(name.c_str());
  if (o.home) {
    env["USERPROFILE"] = u8(*o.home);
    env["APPDATA"] = u8(*o.home / "AppData" / "Roaming");
    env["LOCALAPPDATA"] = u8(*o.home / "AppData" / "Local");
  }
  for (const auto& [k, v] : o.env) env[k] = v;
  // Sorted case-insensitively, as Windows expects of an environment block.
  std::map<std::wstring, std::wstring, decltype([](const std::wstring& a, const std::wstring& b) {
             return _wcsicmp(a.c_str(), b.c_str()) < 0;
           })> block_vars;
  for (const auto& [k, v] : env) block_vars[to_utf16(k)] = to_utf16(v);
  std::wstring block;
  for (const auto& [k, v] : block_vars) block += k + L"=" + v + L'\0';
  block += L'\0';

  std::vector<std::string> argv{u8(program)};
  for (const auto& a : o.args) argv.push_back(a);
  std::wstring cmd = ks::platform::command_line(argv);

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0) || !CreatePipe(&err_r, &err_w, &sa, 0))
    throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A process that asks to leave the job (the runtime's restart) may.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = o.cwd.empty() ? std::wstring() : o.cwd.wstring();
  BOOL ok = FALSE;
  DWORD error = 0;
  {
    std::lock_guard lock(g_spawn);
    // Under a loaded Wine a new process now and then ends inside Wine's own start-up, before
    // any of its code runs, and the call fails with an internal error: that start is made again.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
      ok = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(),
                          cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
      error = ok ? 0 : GetLastError();
      if (error != ERROR_INTERNAL_ERROR) break;
    }
  }
  CloseHandle(out_w);
  CloseHandle(err_w);
  CloseHandle(null_in);
  if (!ok) {
    CloseHandle(out_r);
    CloseHandle(err_r);
    CloseHandle(job);
    throw std::runtime_error("CreateProcessW failed for " + argv[0] + " (error " + std::to_string(error) + ")");
  }
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  ChildResult r;
  std::mutex m;
  bool signalled = false;
  std::vector<bool> watched(o.on_err.size(), false), watched_out(o.on_out.size(), false);
  auto reader = [&](HANDLE h, bool is_err) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(m);
      (is_err ? r.err : r.out).append(buf, n);
      if (!is_err) {
        for (size_t w = 0; w < o.on_out.size(); ++w)
          if (!watched_out[w] && r.out.find(o.on_out[w].first) != std::string::npos) {
            watched_out[w] = true;
            o.on_out[w].second(int(pi.dwProcessId));
          }
        continue;
      }
      if (!signalled && !o.signal_when_err_contains.empty() && r.err.find(o.signal_when_err_contains) != std::string::npos) {
        signalled = true;
        r.signal = o.signal_to_send;
        TerminateProcess(pi.hProcess, 128 + DWORD(o.signal_to_send));
      }
      for (size_t w = 0; w < o.on_err.size(); ++w)
        if (!watched[w] && r.err.find(o.on_err[w].first) != std::string::npos) {
          watched[w] = true;
          o.on_err[w].second(int(pi.dwProcessId));
        }
    }
  };
  std::thread out_thread(reader, out_r, false), err_thread(reader, err_r, true);
  const DWORD waited = WaitForSingleObject(pi.hProcess, DWORD(o.timeout_seconds) * 1000);
  if (waited != WAIT_OBJECT_0) {
    r.timed_out = true;
    TerminateJobObject(job, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  // Grandchildren that still hold the pipes end with the job.
  CloseHandle(job);
  out_thread.join();
  err_thread.join();
  CloseHandle(out_r);
  CloseHandle(err_r);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (!r.timed_out && r.signal == 0) r.exit_code = int(code);
  for (std::string* s : {&r.out, &r.err}) {
    std::string lf;
    for (size_t i = 0; i < s->size(); ++i)
      if (!((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n')) lf.push_back((*s)[i]);
    *s = std::move(lf);
  }
  return r;
}

bool child_has_ended(int pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  if (!h) return true;
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

void kill_child(int pid) {
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
    TerminateProcess(h, 137);
    CloseHandle(h);
  }
}

std::filesystem::path self_executable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n < buf.size()) return std::filesystem::path(buf.substr(0, n));
    buf.resize(buf.size() * 2);
  }
}

ChildOptions sample_run(const std::filesystem::path& dir, const std::filesystem::path& sample) {
  ChildOptions o;
  o.args = {"--game", u8(sample / "dump")};
  o.cwd = dir;
  o.home = dir / "home";
  o.env = {{"KS_NO_MSGBOX", "1"}, {"KS_RANDO_GAME", u8(sample / "copy")}};
  o.timeout_seconds = 120;
  return o;
}
}  // namespace ks::test
