#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/stack_dump.h"

#if defined(__SANITIZE_THREAD__)
#define KS_CHILD_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KS_CHILD_TSAN 1
#endif
#endif

extern char** environ;

namespace ks::test {
namespace {
// The child of a ThreadSanitizer build writes its reports into files here: it ends through
// _Exit, so its exit status does not tell that it reported.
class SanitizerReports {
 public:
  SanitizerReports() {
#if KS_CHILD_TSAN
    std::string dir = (std::filesystem::temp_directory_path() / "ks-child-tsan-XXXXXX").string();
    if (mkdtemp(dir.data())) dir_ = dir;
#endif
  }
  ~SanitizerReports() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Adds the report path to the options the child gets.
  void add_to(std::map<std::string, std::string>& env) const {
    if (dir_.empty()) return;
    std::string& options = env["TSAN_OPTIONS"];
    options += std::string(options.empty() ? "" : " ") + "log_path=" + (dir_ / "report").string();
  }
  // Whatever the child (or a process it started) reported.
  std::string collected() const {
    std::string all;
    std::error_code ec;
    if (dir_.empty()) return all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

 private:
  std::filesystem::path dir_;
};
}  // namespace

ChildResult run_child(const std::filesystem::path& program, const ChildOptions& o) {
  std::map<std::string, std::string> env;
  if (const char* p = std::getenv("PATH")) env["PATH"] = p;
  // The sanitizers' options reach the child, so its reports follow the test's settings.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env[name] = v;
  for (const auto& name : o.inherit)
    if (const char* v = std::getenv(name.c_str())) env[name] = v;
  if (o.home) {
    env["HOME"] = o.home->string();
    env["XDG_DATA_HOME"] = (*o.home / ".local/share").string();
    env["XDG_CACHE_HOME"] = (*o.home / ".cache").string();
    env["XDG_CONFIG_HOME"] = (*o.home / ".config").string();
  }
  for (const auto& [k, v] : o.env) env[k] = v;
  const SanitizerReports reports;
  reports.add_to(env);

  std::vector<std::string> env_strings, arg_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  arg_strings.push_back(program.string());
  for (const auto& a : o.args) arg_strings.push_back(a);
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  for (auto& s : arg_strings) argv.push_back(s.data());
  envp.push_back(nullptr);
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  ChildResult r;
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("posix_spawn failed for " + program.string());
  }

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buf[4096];
  bool signalled = false;
  std::vector<bool> watched(o.on_err.size(), false), watched_out(o.on_out.size(), false);
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      r.timed_out = true;
      ADD_FAILURE() << program.filename().string() << " outlasted its " << o.timeout_seconds
                    << " s; its stacks are on standard error";
      print_stacks(pid);
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, int(left)) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? r.out : r.err).append(buf, size_t(n));
        if (i == 1 && !signalled && !o.signal_when_err_contains.empty() &&
            r.err.find(o.signal_when_err_contains) != std::string::npos) {
          signalled = true;
          kill(pid, o.signal_to_send);
        }
        if (i == 0)
          for (size_t w = 0; w < o.on_out.size(); ++w)
            if (!watched_out[w] && r.out.find(o.on_out[w].first) != std::string::npos) {
              watched_out[w] = true;
              o.on_out[w].second(pid);
            }
        if (i == 1)
          for (size_t w = 0; w < o.on_err.size(); ++w)
            if (!watched[w] && r.err.find(o.on_err[w].first) != std::string::npos) {
              watched[w] = true;
              o.on_err[w].second(pid);
            }
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  if (const std::string report = reports.collected(); !report.empty()) {
    r.err += report;
    ADD_FAILURE() << program.filename().string() << " reported under the sanitizer:\n"
                  << report.substr(0, 8000);
  }
  return r;
}

bool child_has_ended(int pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child to run_child's waitpid, so its id cannot be reused meanwhile.
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void kill_child(int pid) { kill(pid, SIGKILL); }

std::filesystem::path self_executable() { return std::filesystem::read_symlink("/proc/self/exe"); }

ChildOptions sample_run(const std::filesystem::path& dir, const std::filesystem::path& sample) {
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  ChildOptions o;
  o.args = {"--game", (sample / "dump").string()};
  o.cwd = dir;
  o.home = dir / "home";
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  o.env = {{"KS_NO_MSGBOX", "1"},
           {"KS_RANDO_GAME", (sample / "copy").string()},
           {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
           {"XDG_RUNTIME_DIR", (dir / "runtime").string()}};
  o.timeout_seconds = 120;
  return o;
}
}  // namespace ks::test
