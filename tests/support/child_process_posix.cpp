// run_child's Linux half, and the helpers that act on a child by its process id.
#include <signal.h>
#include <sys/wait.h>

#include "support/child_process.h"
#include "support/child_process_system.h"
#include "support/stack_dump.h"
#include "platform/env.h"

namespace ks::test {
namespace detail {
std::map<std::string, std::string> base_environment(const std::optional<std::filesystem::path>& home) {
  std::map<std::string, std::string> env;
  if (auto p = platform::get_env("PATH")) env["PATH"] = *p;
  // Without a home, HOME and the XDG folders stay unset rather than pointing at the real user's.
  if (home) {
    env["HOME"] = home->string();
    env["XDG_DATA_HOME"] = (*home / ".local/share").string();
    env["XDG_CACHE_HOME"] = (*home / ".cache").string();
    env["XDG_CONFIG_HOME"] = (*home / ".config").string();
  }
  return env;
}

void send_signal(int pid, int signal) { ::kill(pid, signal); }

// A negative status is a negated signal number: -15 sets signal to 15 and leaves exit_code at -1.
void set_status(ChildResult& r, int status, bool, int) {
  if (status >= 0)
    r.exit_code = status;
  else
    r.signal = -status;
}

void before_time_out_end(int pid) { print_stacks(pid); }

void normalize_output(std::string&) {}
}  // namespace detail

bool child_has_ended(int pid) {
  // Zeroed because waitid with WNOHANG also returns 0 while the child still runs; si_pid then
  // stays 0 and does not match pid.
  siginfo_t info{};
  // WNOWAIT leaves the child to run_child's wait, so its id cannot be reused meanwhile.
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// SIGKILL cannot be caught, so the child gets no chance to flush or clean up.
void kill_child(int pid) { ::kill(pid, SIGKILL); }

std::filesystem::path self_executable() { return std::filesystem::read_symlink("/proc/self/exe"); }

ChildOptions sample_run(const std::filesystem::path& dir, const std::filesystem::path& sample) {
  std::filesystem::create_directories(dir / "runtime");
  // The XDG rules ask for a runtime folder that only its owner can access.
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  ChildOptions o;
  o.args = {"--game", (sample / "dump").string()};
  o.cwd = dir;
  o.home = dir / "home";
  // The base environment leaves these out, and the child needs them to reach the display.
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  o.env = {{"KS_NO_MSGBOX", "1"},
           {"KS_RANDO_GAME", (sample / "copy").string()},
           {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
           {"XDG_RUNTIME_DIR", (dir / "runtime").string()}};
  o.timeout_seconds = 120;
  return o;
}
}  // namespace ks::test
