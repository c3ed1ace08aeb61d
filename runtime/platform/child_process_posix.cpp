#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace ks::platform {
CapturedRun run_and_capture(const std::vector<std::string>& args) {
  CapturedRun r;
  if (args.empty()) return r;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return r;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, size_t(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
    // posix_spawnp reports a missing program as exit 127 of the child.
    r.started = r.exit_code != 127;
  }
  return r;
}
}  // namespace ks::platform

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/whole_file.h"

namespace ks::platform {
namespace {
int open_pidfd(int pid) {
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

int status_to_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return 1;
}

void release(ChildHandle& c) {
  if (c.pidfd >= 0) close(c.pidfd);
  c = ChildHandle{};
}

bool try_reap(ChildHandle& c, int& exit_code) {
  int status = 0;
  pid_t r = waitpid(c.pid, &status, WNOHANG);
  if (r == 0) return false;
  exit_code = r == c.pid ? status_to_code(status) : 1;
  release(c);
  return true;
}
}  // namespace

std::optional<ChildHandle> start_logged_child(const std::filesystem::path& program,
                                              const std::vector<std::string>& args,
                                              const std::filesystem::path& log,
                                              const std::filesystem::path& cwd) {
  int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log_fd < 0) return std::nullopt;
  std::vector<std::string> copy;
  copy.push_back(program.string());
  copy.insert(copy.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child tells an exec failure through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    ::close(log_fd);
    return std::nullopt;
  }
  const std::string dir = cwd.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here to exec: other threads may hold locks the copy inherited.
    // Its own process group, so ending it ends what it starts; and it ends with the runtime,
    // however the runtime ends.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    int e = 0;
    if (::dup2(log_fd, 1) < 0 || ::dup2(log_fd, 2) < 0) e = errno;
    const int null_fd = e ? -1 : ::open("/dev/null", O_RDONLY);
    if (!e && (null_fd < 0 || ::dup2(null_fd, 0) < 0)) e = errno;
    if (!e && !dir.empty() && ::chdir(dir.c_str()) != 0) e = errno;
    // Below-normal priority, as the build's children must not slow the user's machine.
    if (!e) ::setpriority(PRIO_PROCESS, 0, 10);
    if (!e) ::execve(argv[0], argv.data(), environ);
    if (!e) e = errno;
    [[maybe_unused]] ssize_t n = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  ::close(log_fd);
  if (pid < 0) {
    ::close(report[0]);
    return std::nullopt;
  }
  // Set from this side too, so the group exists before anyone signals it.
  ::setpgid(pid, pid);
  int child_error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  return ChildHandle{pid, open_pidfd(pid)};
}

namespace {
// A /proc stat file's fields from the third on (the state): the name in parentheses before
// them may hold blanks, the fields after it are plain. Empty when the file cannot be read.
std::istringstream stat_fields(const std::filesystem::path& stat_file) {
  // Whole: a read error (the process gone meanwhile) is not the file's end.
  std::string stat;
  read_whole_file(stat_file, stat);
  const size_t close = stat.rfind(')');
  return std::istringstream(close == std::string::npos ? std::string() : stat.substr(close + 2));
}
}  // namespace

u64 process_start_time(int pid) {
  // Start time is field 22.
  std::istringstream fields = stat_fields("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  return 0;
}

namespace {
// Whether a process that still runs (not a zombie) is in the group.
bool group_runs(int pgid) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream fields = stat_fields(it->path() / "stat");
    std::string state;
    long ppid = 0, pgrp = 0;
    if (fields >> state >> ppid >> pgrp && pgrp == pgid && state != "Z") return true;
  }
  return false;
}
}  // namespace

bool end_process_group(int pgid, u64 start_time, int timeout_ms) {
  if (pgid <= 0) return true;
  // The id names the recorded group while its leader runs with the recorded start time, and
  // also once the leader is gone: the system gives no new process an id a group still holds,
  // so what is left in the group (a compiler a driver started) is what the build started.
  // A leader with another start time is a new process that took the freed id.
  const u64 leader = process_start_time(pgid);
  if (leader != 0 && leader != start_time) return true;
  ::kill(-pgid, SIGKILL);
  if (leader != 0) ::kill(pgid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Not this process's children, so there is nothing to wait on but their entries in /proc (a
  // zombie has left its folder's files in place but no longer runs; its state is 'Z').
  while (group_runs(pgid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool wait_child(ChildHandle& c, int timeout_ms, int& exit_code) {
  if (c.pid < 0) return false;
  if (timeout_ms < 0) {
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code = status_to_code(status);
    release(c);
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (c.pidfd >= 0) {
    // A signal that interrupts the wait (a child's end, a sanitizer's) is no time-out.
    for (;;) {
      pollfd p{c.pidfd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const int n = poll(&p, 1, int(std::max<long long>(0, left.count())));
      if (n > 0) break;
      if (n == 0 || errno != EINTR) return false;
    }
    // The descriptor can tell of the end a moment before the system lets the parent reap it.
  }
  for (;;) {
    if (try_reap(c, exit_code)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int wait_any_child(std::span<const ChildHandle> children, int timeout_ms) {
  if (children.empty()) return -1;
  std::vector<pollfd> fds;
  bool all_fds = true;
  for (const auto& c : children) {
    fds.push_back({c.pidfd, POLLIN, 0});
    all_fds = all_fds && c.pidfd >= 0;
  }
  if (all_fds) {
    if (poll(fds.data(), nfds_t(fds.size()), timeout_ms) <= 0) return -1;
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents) return int(i);
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (size_t i = 0; i < children.size(); ++i) {
      siginfo_t info{};
      if (waitid(P_PID, id_t(children[i].pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        return int(i);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_child(ChildHandle& c) {
  if (c.pid < 0) return;
  // The group too: what the child started (a compiler's own helpers) ends with it.
  kill(-c.pid, SIGKILL);
  kill(c.pid, SIGKILL);
  int code = 0;
  wait_child(c, -1, code);
}

bool start_detached(const std::vector<std::string>& args, std::function<void(int exit_code)> ended) {
  if (args.empty()) return false;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  // Nobody waits for it, so a thread of its own reaps it.
  std::thread([pid, ended = std::move(ended)] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended) ended(status_to_code(status));
  }).detach();
  return true;
}

u64 available_physical_memory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  u64 value = 0;
  std::string unit;
  while (in >> key >> value >> unit) {
    if (key == "MemAvailable:") return value * 1024;
  }
  return 0;
}
}  // namespace ks::platform

#include <pthread.h>
#include <time.h>

namespace ks::platform {
std::optional<PipedChild> start_piped_child(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    return std::nullopt;
  }
  PipedChild c;
  c.child = ChildHandle{pid, open_pidfd(pid)};
  c.input = fds[1];
  return c;
}

bool write_child_input(PipedChild& c, std::span<const u8> data) {
  if (c.input < 0) return false;
  // A reader that has gone raises SIGPIPE, whose default ends the process: block it for this
  // thread and take a signal the write caused before unblocking.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  bool ok = true;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(c.input, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += size_t(n);
  }
  if (!ok && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

int finish_piped_child(PipedChild& c) {
  if (c.input >= 0) ::close(c.input);
  c.input = -1;
  int code = -1;
  if (c.child.pid >= 0) wait_child(c.child, -1, code);
  return code;
}
}  // namespace ks::platform

#include <cstring>

namespace ks::platform {
std::optional<CapturedChild> start_captured_child(const CapturedStart& start, std::string& error) {
  std::vector<std::string> arg_strings{start.program.string()};
  arg_strings.insert(arg_strings.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  if (start.env) {
    for (const auto& [name, value] : *start.env) env_strings.push_back(name + "=" + value);
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Descriptors the runtime opened without O_CLOEXEC stay its own.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (!start.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, start.cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), start.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    error = std::strerror(rc);
    ::close(out[0]);
    ::close(err[0]);
    return std::nullopt;
  }
  CapturedChild c;
  c.child = ChildHandle{pid, open_pidfd(pid)};
  c.out = out[0];
  c.err = err[0];
  return c;
}

CollectedChild collect_child(CapturedChild& c, int quiet_ms,
                             const std::function<void(int, std::string_view)>& sink,
                             const std::function<void()>& on_time_out) {
  CollectedChild r;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(quiet_ms);
  auto left_ms = [&] {
    return std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
  };
  pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
  int open_count = (c.out >= 0) + (c.err >= 0);
  char buf[4096];
  while (open_count > 0) {
    int wait_ms = -1;
    if (quiet_ms >= 0) {
      if (left_ms() <= 0) {
        r.timed_out = true;
        break;
      }
      wait_ms = int(left_ms());
    }
    if (poll(fds, 2, wait_ms) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        sink(i + 1, std::string_view(buf, size_t(n)));
        deadline = Clock::now() + std::chrono::milliseconds(quiet_ms);
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  c.out = c.err = -1;
  // Pipes closed by the child itself leave it to end by itself; what is left of the quiet time
  // holds, as nothing more can come.
  if (!r.timed_out) r.timed_out = !wait_child(c.child, quiet_ms >= 0 ? int(left_ms()) : -1, r.exit_code);
  if (r.timed_out) {
    if (on_time_out) on_time_out();
    ::kill(c.child.pid, SIGKILL);
    wait_child(c.child, -1, r.exit_code);
  }
  return r;
}

}  // namespace ks::platform
