#include <windows.h>
// tlhelp32 after windows.h
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "platform/win32_text.h"

// Children run with UTF-16 command lines built from the argument vector (no shell), inside one
// job object that the system ends with the runtime, so none outlives it.
namespace ks::platform {
namespace {
// Inheritable handles are made and handed over one child at a time, so no child inherits
// another's pipe.
std::mutex g_spawn;

HANDLE children_job() {
  static HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (j) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return j;
  }();
  return job;
}

HANDLE open_null(bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, 0, nullptr);
}

// The program as given when it names a folder, else found on PATH (".exe" added when missing).
std::wstring find_program(const std::string& name) {
  const std::wstring w = to_utf16(name);
  if (w.find_first_of(L"\\/:") != std::wstring::npos) return w;
  std::wstring buf(MAX_PATH, L'\0');
  DWORD n = SearchPathW(nullptr, w.c_str(), L".exe", DWORD(buf.size()), buf.data(), nullptr);
  if (n > buf.size()) {
    buf.resize(n);
    n = SearchPathW(nullptr, w.c_str(), L".exe", DWORD(buf.size()), buf.data(), nullptr);
  }
  if (n == 0 || n > buf.size()) return {};
  buf.resize(n);
  return buf;
}

struct Streams {
  HANDLE in, out, err;
};

// What a start needs beside the program and its streams.
struct SpawnOptions {
  std::filesystem::path cwd;
  DWORD flags = 0;
  HANDLE job = nullptr;                // the job the child joins before it runs, if any
  const std::wstring* env = nullptr;   // a UTF-16 environment block; none: this process's
  int* retries = nullptr;              // counts the starts made again
  DWORD* error = nullptr;              // the system's error when it could not be started
};

// Starts the program with the three handles (inheritable, closed here afterwards).
std::optional<ChildHandle> spawn(const std::wstring& program, const std::vector<std::string>& argv, Streams s,
                                 const SpawnOptions& o) {
  std::optional<ChildHandle> out;
  DWORD error = ERROR_FILE_NOT_FOUND;
  if (!program.empty() && s.in != INVALID_HANDLE_VALUE && s.out != INVALID_HANDLE_VALUE &&
      s.err != INVALID_HANDLE_VALUE) {
    std::wstring cmd = command_line(argv);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = s.in;
    si.StartupInfo.hStdOutput = s.out;
    si.StartupInfo.hStdError = s.err;
    // The child inherits its three handles and nothing else: every file the C library opens
    // is inheritable, and a child holding one (a settings file read at that moment) would
    // keep it from being replaced for as long as it runs.
    HANDLE inherited[3] = {s.in, s.out, s.err};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr);
    if (listed) si.lpAttributeList = list;
    const DWORD flags = o.flags | CREATE_SUSPENDED | CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0) |
                        (o.env ? CREATE_UNICODE_ENVIRONMENT : 0);
    std::wstring env_block = o.env ? *o.env : std::wstring();
    PROCESS_INFORMATION pi{};
    BOOL started = FALSE;
    // Under a loaded Wine a new process now and then ends inside Wine's own start-up, before
    // any of its code runs, and the call fails with an internal error: that start is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      started = CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, TRUE, flags,
                               o.env ? env_block.data() : nullptr, o.cwd.empty() ? nullptr : o.cwd.c_str(),
                               &si.StartupInfo, &pi);
      error = started ? 0 : GetLastError();
      if (started || error != ERROR_INTERNAL_ERROR || attempt == 2) break;
      if (o.retries) ++*o.retries;
    }
    if (listed) DeleteProcThreadAttributeList(list);
    if (started) {
      if (o.job) AssignProcessToJobObject(o.job, pi.hProcess);
      ResumeThread(pi.hThread);
      CloseHandle(pi.hThread);
      ChildHandle h;
      h.pid = int(pi.dwProcessId);
      h.process = pi.hProcess;
      out = h;
    }
  }
  if (o.error) *o.error = error;
  for (HANDLE h : {s.in, s.out, s.err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return out;
}

HANDLE inheritable_copy(HANDLE h) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!h || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return open_null(true);
  return copy;
}

void release(ChildHandle& child) {
  if (child.process) CloseHandle(child.process);
  child = ChildHandle{};
}
}  // namespace

CapturedRun run_and_capture(const std::vector<std::string>& argv) {
  CapturedRun r;
  if (argv.empty()) return r;
  HANDLE read_end = nullptr, write_end = nullptr;
  std::optional<ChildHandle> child;
  {
    std::lock_guard lock(g_spawn);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return r;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    child = spawn(find_program(argv[0]), argv, {open_null(false), write_end, open_null(true)},
                  {.cwd = {}, .job = children_job()});
  }
  if (!child) {
    CloseHandle(read_end);
    return r;
  }
  r.started = true;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) r.out.append(buf, n);
  CloseHandle(read_end);
  int code = -1;
  wait_child(*child, -1, code);
  r.exit_code = code;
  return r;
}

std::optional<ChildHandle> start_logged_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                              const std::filesystem::path& log, const std::filesystem::path& cwd) {
  std::lock_guard lock(g_spawn);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return std::nullopt;
  HANDLE err = INVALID_HANDLE_VALUE;
  DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &err, 0, TRUE, DUPLICATE_SAME_ACCESS);
  std::vector<std::string> argv{path_utf8(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(program.wstring(), argv, {open_null(false), out, err},
               {.cwd = cwd, .flags = BELOW_NORMAL_PRIORITY_CLASS, .job = children_job()});
}

bool wait_child(ChildHandle& child, int timeout_ms, int& exit_code) {
  if (!child.process) return false;
  if (WaitForSingleObject(child.process, timeout_ms < 0 ? INFINITE : DWORD(timeout_ms)) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  exit_code = GetExitCodeProcess(child.process, &code) ? int(code) : -1;
  release(child);
  return true;
}

int wait_any_child(std::span<const ChildHandle> children, int timeout_ms) {
  std::vector<HANDLE> handles;
  std::vector<int> index;
  for (size_t i = 0; i < children.size() && handles.size() < MAXIMUM_WAIT_OBJECTS; ++i)
    if (children[i].process) {
      handles.push_back(children[i].process);
      index.push_back(int(i));
    }
  if (handles.empty()) return -1;
  const DWORD r = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE,
                                         timeout_ms < 0 ? INFINITE : DWORD(timeout_ms));
  if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) return index[r - WAIT_OBJECT_0];
  return -1;
}

void kill_child(ChildHandle& child) {
  if (!child.process) return;
  TerminateProcess(child.process, 1);
  WaitForSingleObject(child.process, INFINITE);
  release(child);
}

bool start_detached(const std::vector<std::string>& args, std::function<void(int exit_code)> ended) {
  if (args.empty()) return false;
  std::optional<ChildHandle> child;
  {
    std::lock_guard lock(g_spawn);
    child = spawn(find_program(args[0]), args, {open_null(false), open_null(true), open_null(true)},
                  {.cwd = {}, .flags = DETACHED_PROCESS});
  }
  if (!child) return false;
  if (!ended) {
    release(*child);
    return true;
  }
  // Nobody waits for it, so a thread of its own hands its status on.
  std::thread([c = *child, ended = std::move(ended)]() mutable {
    int code = -1;
    wait_child(c, -1, code);
    ended(code);
  }).detach();
  return true;
}

u64 process_start_time(int pid) {
  if (pid <= 0) return 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
  if (!process) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  u64 start = 0;
  // A process that has ended but whose handle someone keeps no longer runs.
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && GetProcessTimes(process, &created, &exited, &kernel, &user))
    start = (u64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  CloseHandle(process);
  return start;
}

bool end_process_group(int pid, u64 start_time, int timeout_ms) {
  if (pid <= 0 || process_start_time(pid) != start_time) return true;
  // Windows has no process groups: the group is the process and the processes it started
  // since (a later start rules out an unrelated process that reuses a parent's number).
  std::vector<DWORD> group{DWORD(pid)};
  if (HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0); snap != INVALID_HANDLE_VALUE) {
    std::vector<PROCESSENTRY32W> all;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) all.push_back(e);
    CloseHandle(snap);
    for (size_t i = 0; i < group.size(); ++i) {
      const u64 parent_start = process_start_time(int(group[i]));
      for (const auto& p : all)
        if (p.th32ParentProcessID == group[i] && p.th32ProcessID != group[i] &&
            process_start_time(int(p.th32ProcessID)) >= parent_start)
          group.push_back(p.th32ProcessID);
    }
  }
  std::vector<HANDLE> handles;
  for (DWORD id : group)
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
      TerminateProcess(h, 1);
      handles.push_back(h);
    }
  bool gone = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (HANDLE h : handles) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (WaitForSingleObject(h, DWORD(std::max<long long>(0, left.count()))) != WAIT_OBJECT_0) gone = false;
    CloseHandle(h);
  }
  return gone;
}

u64 available_physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

std::optional<PipedChild> start_piped_child(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::lock_guard lock(g_spawn);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return std::nullopt;
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  auto child = spawn(find_program(argv[0]), argv,
                     {read_end, inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE)),
                      inheritable_copy(GetStdHandle(STD_ERROR_HANDLE))},
                     {.cwd = {}, .job = children_job()});
  if (!child) {
    CloseHandle(write_end);
    return std::nullopt;
  }
  PipedChild p;
  p.child = *child;
  p.input = reinterpret_cast<std::intptr_t>(write_end);
  return p;
}

bool write_child_input(PipedChild& child, std::span<const u8> data) {
  if (child.input < 0) return false;
  const u8* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    DWORD n = 0;
    const DWORD chunk = left > (1u << 30) ? DWORD(1u << 30) : DWORD(left);
    // A child that closed its input or ended fails the write (ERROR_NO_DATA, ERROR_BROKEN_PIPE).
    if (!WriteFile(reinterpret_cast<HANDLE>(child.input), p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

int finish_piped_child(PipedChild& child) {
  if (child.input >= 0) CloseHandle(reinterpret_cast<HANDLE>(child.input));
  child.input = -1;
  int code = -1;
  if (!wait_child(child.child, -1, code)) return -1;
  return code;
}
}  // namespace ks::platform

#include <thread>

namespace ks::platform {
std::optional<CapturedChild> start_captured_child(const CapturedStart& start, std::string& error) {
  // Sorted case-insensitively, as Windows expects of an environment block.
  std::wstring block;
  if (start.env) {
    std::vector<std::pair<std::wstring, std::wstring>> vars;
    for (const auto& [name, value] : *start.env) vars.emplace_back(to_utf16(name), to_utf16(value));
    std::stable_sort(vars.begin(), vars.end(),
                     [](const auto& a, const auto& b) { return _wcsicmp(a.first.c_str(), b.first.c_str()) < 0; });
    for (const auto& [name, value] : vars) block += name + L"=" + value + L'\0';
    block += L'\0';
  }
  std::vector<std::string> argv{path_utf8(start.program)};
  argv.insert(argv.end(), start.args.begin(), start.args.end());

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A process that asks to leave the job (the runtime's restart) may.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  CapturedChild c;
  DWORD code = 0;
  std::optional<ChildHandle> child;
  HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
  {
    std::lock_guard lock(g_spawn);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!CreatePipe(&out_r, &out_w, &sa, 0)) {
      code = GetLastError();
    } else if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
      code = GetLastError();
      CloseHandle(out_r);
      CloseHandle(out_w);
      out_r = nullptr;
    } else {
      SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
      SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
      child = spawn(start.program.wstring(), argv, {open_null(false), out_w, err_w},
                    {.cwd = start.cwd, .job = job, .env = start.env ? &block : nullptr, .retries = &c.start_retries,
                     .error = &code});
    }
  }
  if (!child) {
    if (out_r) CloseHandle(out_r);
    if (err_r) CloseHandle(err_r);
    if (job) CloseHandle(job);
    const std::string text = system_error_message(int(code));
    error = "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
    return std::nullopt;
  }
  c.child = *child;
  c.out = out_r;
  c.err = err_r;
  c.job = job;
  return c;
}

CollectedChild collect_child(CapturedChild& c, int quiet_ms, const std::function<void(int, std::string_view)>& sink,
                             const std::function<void()>& on_time_out) {
  CollectedChild r;
  using Clock = std::chrono::steady_clock;
  // Anonymous pipes cannot be waited on with a time-out: a thread reads each.
  std::mutex m;
  Clock::time_point last_piece = Clock::now();  // under m
  auto reader = [&](HANDLE h, int stream) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(m);
      sink(stream, std::string_view(buf, n));
      last_piece = Clock::now();
    }
  };
  std::thread out_thread(reader, HANDLE(c.out), 1), err_thread(reader, HANDLE(c.err), 2);
  for (;;) {
    DWORD wait_ms = INFINITE;
    if (quiet_ms >= 0) {
      std::lock_guard lock(m);
      const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_piece).count();
      if (quiet >= quiet_ms) {
        r.timed_out = true;
        break;
      }
      wait_ms = DWORD(quiet_ms - quiet);
    }
    // Woken at the end of the quiet time counted so far, it counts again from the last piece.
    if (WaitForSingleObject(c.child.process, wait_ms) == WAIT_OBJECT_0) break;
  }
  if (r.timed_out) {
    r.timed_out = true;
    if (on_time_out) on_time_out();
    if (c.job) TerminateJobObject(HANDLE(c.job), 1);
    TerminateProcess(c.child.process, 1);
    WaitForSingleObject(c.child.process, INFINITE);
  }
  // What the child started and still holds the pipes ends with the job.
  if (c.job) CloseHandle(HANDLE(c.job));
  c.job = nullptr;
  out_thread.join();
  err_thread.join();
  CloseHandle(HANDLE(c.out));
  CloseHandle(HANDLE(c.err));
  c.out = c.err = nullptr;
  wait_child(c.child, -1, r.exit_code);
  return r;
}

}  // namespace ks::platform
