#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/child_process.h"
#include "platform/env.h"
#include "support/child_process_system.h"

#if defined(__SANITIZE_THREAD__)
#define KS_CHILD_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KS_CHILD_TSAN 1
#endif
#endif

namespace ks::test {
namespace {
// The child of a ThreadSanitizer build writes its reports into files here: it ends through
// _Exit, so its exit status does not tell that it reported.
class SanitizerReports {
 public:
  SanitizerReports() {
#if KS_CHILD_TSAN
    std::error_code ec;
    const auto dir =
        std::filesystem::temp_directory_path() / ("ks-child-tsan-" + std::to_string(std::random_device()()));
    if (std::filesystem::create_directory(dir, ec)) dir_ = dir;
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

// A start the system failed inside its own start-up and made again: said on standard error and,
// when the test command asks (KS_START_RETRY_LOG), counted in its log for the run's summary.
// The log's line starts with the time and the test, so a start made again is matched to its case.
void report_start_retries(const std::filesystem::path& program, int retries) {
  for (int i = 0; i < retries; ++i) {
    const std::string line = "run_child: the system failed to start " + program.filename().string() +
                             " inside its own start-up (error 1359); started it again\n";
    std::fputs(line.c_str(), stderr);
    if (const auto log = platform::get_env("KS_START_RETRY_LOG"); log && !log->empty()) {
      const std::time_t now = std::time(nullptr);
      char when[32] = "";
      std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
      const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
      std::ofstream(std::filesystem::u8path(*log), std::ios::app | std::ios::binary)
          << when << " " << name << ": " << line;
    }
  }
}
}  // namespace

ChildResult run_child(const std::filesystem::path& program, const ChildOptions& o) {
  std::map<std::string, std::string> env = detail::base_environment(o.home);
  // The sanitizers' options reach the child, so its reports follow the test's settings, and so
  // does the log its own children's restarts go to.
  for (const char* name :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "KS_START_RETRY_LOG"})
    if (auto v = platform::get_env(name)) env[name] = *v;
  for (const auto& name : o.inherit)
    if (auto v = platform::get_env(name.c_str())) env[name] = *v;
  for (const auto& [k, v] : o.env) env[k] = v;
  const SanitizerReports reports;
  reports.add_to(env);

  platform::CapturedStart start;
  start.program = program;
  start.args = o.args;
  start.cwd = o.cwd;
  start.env.emplace(env.begin(), env.end());
  std::string error;
  auto child = platform::start_captured_child(start, error);
  if (!child) throw std::runtime_error("couldn't start " + program.string() + ": " + error);
  report_start_retries(program, child->start_retries);
  const int pid = child->child.pid;

  ChildResult r;
  bool signalled = false;
  std::vector<bool> watched(o.on_err.size(), false), watched_out(o.on_out.size(), false);
  auto sink = [&](int stream, std::string_view text) {
    if (stream == 1) {
      r.out.append(text);
      for (size_t w = 0; w < o.on_out.size(); ++w)
        if (!watched_out[w] && r.out.find(o.on_out[w].first) != std::string::npos) {
          watched_out[w] = true;
          o.on_out[w].second(pid);
        }
      return;
    }
    r.err.append(text);
    if (!signalled && !o.signal_when_err_contains.empty() &&
        r.err.find(o.signal_when_err_contains) != std::string::npos) {
      signalled = true;
      detail::send_signal(pid, o.signal_to_send);
    }
    for (size_t w = 0; w < o.on_err.size(); ++w)
      if (!watched[w] && r.err.find(o.on_err[w].first) != std::string::npos) {
        watched[w] = true;
        o.on_err[w].second(pid);
      }
  };
  auto on_time_out = [&] {
    ADD_FAILURE() << program.filename().string() << " wrote nothing for " << o.timeout_seconds
                  << " s (hung); its stacks are on standard error";
    detail::before_time_out_end(pid);
  };
  const platform::CollectedChild collected =
      platform::collect_child(*child, o.timeout_seconds * 1000, sink, on_time_out);
  r.timed_out = collected.timed_out;
  if (!r.timed_out) detail::set_status(r, collected.exit_code, signalled, o.signal_to_send);
  detail::normalize_output(r.out);
  detail::normalize_output(r.err);
  if (const std::string report = reports.collected(); !report.empty()) {
    r.err += report;
    ADD_FAILURE() << program.filename().string() << " reported under the sanitizer:\n" << report.substr(0, 8000);
  }
  return r;
}
}  // namespace ks::test
