/*
 * Builds the game module from the player's game folder: translate the RPX to C++ sources, compile
 * them in parallel, link them and move the result into place. start_build_thread() runs build() on
 * its own thread, and the two sides meet in BuildProgress, through which stage, counts and errors
 * go out and a cancel request comes in. build() holds a lock on the module folder around
 * build_locked(), which does the steps in a work folder that is removed afterwards. Child
 * processes are written into the lock file as they start, so a later build can end what a killed
 * one left. The logs of translator and linker lie outside the work folder and outlive it.
 */
#include "shell/module_build.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "platform/file_lock.h"
#include "platform/file_replace.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "shell/game_module.h"
#include "shell/toolchain.h"

namespace ks::game_module {
namespace fs = std::filesystem;

// What differs between the systems: the target, the position-independent code a shared
// object needs, and the linker's way to make one.
const BuildSystem& linux_build() {
  // -nostdinc leaves the toolchain's own include folder as the source of headers.
  // -ffp-contract=off keeps the compiler from fusing a multiply and an add by itself although
  // -mfma allows the instruction, as that would change the rounding. --no-undefined turns a
  // missing symbol into a link error here instead of a load error later.
  static const BuildSystem s{
      kLinuxToolchainPython, kLinuxToolchainClang, kLinuxToolchainLinker,
      {"--target=x86_64-pc-linux-gnu", "-fPIC", "-std=c++20", "-O2", "-ffreestanding", "-nostdinc",
       "-fno-exceptions", "-fno-rtti", "-mno-stack-arg-probe", "-mfma", "-ffp-contract=off",
       "-fno-strict-aliasing", "-DKS_FREESTANDING=1", "-w"},
      {"-shared", "-nostdlib", "--no-undefined"},
      "-o "};
  return s;
}

const BuildSystem& windows_build() {
  // -export names the symbol that load() looks up, so the two must stay equal. The output flag is
  // joined to its path ("-out:"), whereas the Linux one ends in a space.
  static const BuildSystem s{
      kWindowsToolchainPython, kWindowsToolchainClang, kWindowsToolchainLinker,
      {"--target=x86_64-pc-windows-msvc", "-std=c++20", "-O2", "-ffreestanding", "-nostdinc",
       "-fno-exceptions", "-fno-rtti", "-mno-stack-arg-probe", "-mfma", "-ffp-contract=off",
       "-fno-strict-aliasing", "-DKS_FREESTANDING=1", "-w"},
      {"-dll", "-noentry", "-nodefaultlib", "-machine:x64", "-export:ks_game_module"},
      "-out:"};
  return s;
}

// Both descriptions compile on either system; just this choice depends on the platform.
const BuildSystem& host_build() {
#ifdef _WIN32
  return windows_build();
#else
  return linux_build();
#endif
}

std::vector<std::string> compile_arguments(const BuildSystem& system, const fs::path& toolchain, const fs::path& source,
                                           const fs::path& object) {
  std::vector<std::string> args = system.compile_flags;
  args.push_back("-I" + platform::path_utf8(toolchain / kToolchainInclude));
  args.insert(args.end(), {"-c", platform::path_utf8(source), "-o", platform::path_utf8(object)});
  return args;
}

// Text for the linker's response file: flags on the first line, then one quoted object per line. A
// file is used because the list of objects can outgrow what a command line may hold.
std::string link_response(const BuildSystem& system, const fs::path& output, const std::vector<fs::path>& objects) {
  std::string out;
  for (const auto& f : system.link_flags) out += f + " ";
  out += system.output_flag + quote(platform::path_utf8(output)) + "\n";
  for (const auto& o : objects) out += quote(platform::path_utf8(o)) + "\n";
  return out;
}

namespace {
f64 seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<f64>(std::chrono::steady_clock::now() - t0).count();
}

// Written into the work folder the build makes; a folder without it is never deleted.
constexpr const char* kWorkMarker = ".kestrel-module-build";

// Removes the work folder when it is missing, empty or ours; false when it holds files the
// build did not put there.
bool remove_work_folder(const fs::path& work) {
  std::error_code ec;
  if (!fs::exists(work, ec)) return true;
  // An empty folder without the marker is accepted too, since deleting it loses nothing.
  if (!fs::exists(work / kWorkMarker, ec) && !(fs::is_directory(work, ec) && fs::is_empty(work, ec)))
    return false;
  // The marker goes last: a file that cannot be removed yet (Windows keeps a file a just-ended
  // child had open for a moment) leaves it, so the next build still knows the folder is ours.
  std::vector<fs::path> entries;
  // The entries are collected first and deleted afterwards, so the iterator does not walk a folder
  // that is changing.
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != kWorkMarker) entries.push_back(it->path());
  bool all_gone = !ec;
  for (const auto& e : entries) {
    std::error_code remove_ec;
    fs::remove_all(e, remove_ec);
    if (remove_ec) all_gone = false;
  }
  if (all_gone) fs::remove_all(work, ec);
  // True even when some entries could not be removed: false is kept for a folder that is not ours.
  return true;
}

// The build's lock on the module folder. Its file lists the process groups of the children
// the build started ("group start-time" lines: each child leads a group of its own, whose id
// is its pid), so the build after a killed one ends what still runs in them (a compiler a
// driver or a wrapper started outlives the child) before it touches the work folder.
struct BuildLock {
  std::mutex mutex;
  platform::FileLock file;
  // The whole list as text, kept here so that each new child can be added and the full list
  // written again.
  std::string children;
};
BuildLock& build_lock() {
  // Never destroyed, because the detached build thread may still use it while static objects are
  // torn down at exit.
  static BuildLock* l = new BuildLock;
  return *l;
}

void record_child(int pid) {
  BuildLock& l = build_lock();
  std::lock_guard lock(l.mutex);
  // start_child() can also be called with no build under way; without the lock the file is not
  // ours to write.
  if (!l.file.held()) return;
  // The start time tells this process from a later one that was given the same pid.
  l.children += fmt::format("{} {}\n", pid, platform::process_start_time(pid));
  l.file.write(l.children);
}

// Waits while another runtime builds in the same folder, then ends what a killed build left.
bool take_build_lock(const fs::path& module_dir, BuildProgress* progress) {
  BuildLock& l = build_lock();
  bool told = false;
  for (;;) {
    int rc;
    {
      // Held for the attempt alone, not through the sleep below.
      std::lock_guard lock(l.mutex);
      rc = l.file.try_lock(module_dir / "build.lock");
    }
    if (rc == 0) break;
    // This one code means that another process holds the lock; any other error will not pass by
    // waiting.
    if (rc != EWOULDBLOCK) {
      progress->fail(fmt::format("Couldn't lock {}: {}", platform::path_utf8(module_dir / "build.lock"),
                                 platform::system_error_message(rc)));
      return false;
    }
    if (!told) log::info("another Kestrel is building the game module in {}; waiting for it", platform::path_utf8(module_dir));
    told = true;
    if (progress->cancel.load()) {
      progress->fail("Cancelled.");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::lock_guard lock(l.mutex);
  std::string left_text;
  // Without the whole list, what an earlier build left could still be at work.
  if (const int rc = l.file.read(left_text); rc != 0) {
    progress->fail(fmt::format("Couldn't read {}: {}", platform::path_utf8(module_dir / "build.lock"),
                               platform::system_error_message(rc)));
    l.file.unlock();
    return false;
  }
  std::istringstream left(left_text);
  int pid = 0;
  u64 start = 0;
  int ended = 0;
  // Reads pairs of pid and start time until the text ends or a pair does not parse.
  while (left >> pid >> start) {
    // The child itself may be gone (it ends with its runtime and was reaped), its group not.
    if (!platform::end_process_group(pid, start, 5000))
      log::warn("game module build: process group {} of an earlier build does not end", pid);
    ++ended;
  }
  if (ended) log::info("game module build: ended what {} process(es) of an earlier, stopped build left", ended);
  // The old groups have been dealt with, so the list starts empty for this build's own children.
  l.children.clear();
  l.file.write({});
  return true;
}

void release_build_lock() {
  BuildLock& l = build_lock();
  std::lock_guard lock(l.mutex);
  l.children.clear();
  // Emptied before unlocking: otherwise the next build would read this one's children and try to
  // end them.
  l.file.write({});
  l.file.unlock();
}
}  // namespace

void BuildProgress::fail(std::string text, const fs::path& log) {
  // The exact text marks a cancel, which is not logged as an error. Callers that report one must
  // use the same words.
  if (text != "Cancelled.") {
    log::error("building the game module failed: {}", text);
    if (!log.empty()) log::error("the build's log is {}", platform::path_utf8(log));
  }
  std::lock_guard lock(mutex);
  // The text is stored before the flag, so a reader who sees `failed` and takes the mutex finds
  // the reason.
  error = std::move(text);
  failed.store(true);
}

std::string quote(const std::string& text) { return "\"" + text + "\""; }

std::optional<platform::ChildHandle> start_child(const fs::path& program,
                                                 const std::vector<std::string>& args,
                                                 const fs::path& log) {
  auto child = platform::start_logged_child(program, args, log, program.parent_path());
  // Recorded right after the start, to keep short the time in which a killed build would leave a
  // child nobody knows of.
  if (child) record_child(child->pid);
  return child;
}

// Returns the child's exit code, or -1 both when it did not start and when it was cancelled.
// Callers look at progress->cancel first to tell the two apart.
int run_child(const fs::path& program, const std::vector<std::string>& args, const fs::path& log,
              BuildProgress* progress) {
  auto child = start_child(program, args, log);
  if (!child) return -1;
  for (;;) {
    int code = 0;
    // Waits in short slices so that a cancel request is noticed while the child still runs.
    if (platform::wait_child(*child, 100, code)) return code;
    if (progress->cancel.load()) {
      platform::kill_child(*child);
      return -1;
    }
  }
}

std::string log_tail(const fs::path& log) {
  std::string text;
  // A read error is not the log's end: its last lines would be taken for the build's.
  if (const int error = platform::read_whole_file(log, text); error != 0)
    return platform::is_missing_file(error) ? std::string()
                                            : fmt::format("({} cannot be read: {})\n", platform::path_utf8(log),
                                                          platform::read_error_text(error));
  std::istringstream in(text);
  std::deque<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Drops the carriage return of Windows line ends, which getline leaves in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // Keeps the last 12 lines: the 13th pushes out the first, so a long log does not pile up in
    // the deque.
    if (lines.size() > 12) lines.pop_front();
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Gives the end of the log when there is one, else a sentence about how the program ended.
// `log_kept` is false for compile logs, which lie in the work folder and go with it, so the
// message does not point to them.
std::string failure_account(const fs::path& program, int code, const fs::path& log, bool log_kept) {
  std::string tail = log_tail(log);
  if (!tail.empty()) return tail;
  // A piece that printed nothing would leave the reason empty: say which one ended how.
  const std::string where = log_kept ? fmt::format(" (its log is {})", platform::path_utf8(log)) : std::string();
  if (code == -1) return fmt::format("{} could not be started{}\n", platform::path_utf8(program), where);
  return fmt::format("{} ended with status {} and printed nothing{}\n", platform::path_utf8(program), code, where);
}

unsigned compile_job_limit_for(unsigned long long available_bytes, unsigned hardware_threads) {
  const unsigned long long gib = available_bytes >> 30;
  // One job per GiB of available memory with one GiB left over, then capped by the threads and by
  // 32. With 16 GiB and 12 threads, 15 becomes 12; with 2.5 GiB it is 1.
  unsigned long long n = gib < 3 ? 1 : gib - 1;
  n = std::min<unsigned long long>(n, hardware_threads);
  // hardware_concurrency() may return 0 when the count is unknown, which would make the limit 0
  // and start no compiler at all.
  if (n < 2) n = 1;
  return unsigned(std::min<unsigned long long>(n, 32));
}

unsigned compile_job_limit() {
  return compile_job_limit_for(platform::available_physical_memory(), std::thread::hardware_concurrency());
}

void start_build_thread(const fs::path& game_folder, BuildProgress* progress) {
  // The folder is copied into the thread, but `progress` is a bare pointer: it must outlive the
  // detached thread, whose last access is setting `done`.
  std::thread([folder = game_folder, progress] {
    log::guard_thread("game module build", [&] { build(folder, progress); });
    // Set after success and failure alike; `failed` tells which it was.
    progress->done.store(true);
  }).detach();
}

namespace {
void build_locked(const fs::path& game_folder, BuildProgress* progress);
}

void build(const fs::path& game_folder, BuildProgress* progress) {
  const fs::path M = default_dir();
  if (M.empty())
    return progress->fail("There is no folder for the game code: set HOME (or XDG_CACHE_HOME).");
  std::error_code ec;
  fs::create_directories(M, ec);
  // On failure the reason is already in `progress` and the lock is not held, so there is nothing
  // to release.
  if (!take_build_lock(M, progress)) return;
  // Each return inside comes back here, so the clean-up and the unlocking follow a failed or
  // cancelled build too.
  build_locked(game_folder, progress);
  // Under the lock, so a build that waits never finds its new work folder removed.
  remove_work_folder(M / "work");
  release_build_lock();
}

namespace {
void build_locked(const fs::path& game_folder, BuildProgress* progress) {
  const fs::path M = default_dir();
  const fs::path W = M / "work";
  const fs::path T = toolchain_dir();
  // Leftovers go first because the listing further down compiles each .cpp it finds in src,
  // including one from an earlier run.
  if (!remove_work_folder(W))
    return progress->fail(fmt::format("{} holds files Kestrel did not put there; move them away and try again.",
                                      platform::path_utf8(W)));
  std::error_code ec;
  fs::create_directories(W / "src", ec);
  fs::create_directories(W / "obj", ec);
  if (ec) return progress->fail(fmt::format("Couldn't create {}: {}", platform::path_utf8(W), ec.message()));
  // Written before any child starts, so that a build killed midway leaves a folder the next one
  // recognises as its own.
  std::ofstream(W / kWorkMarker).put('\n');

  log::info("building the game module in {} ({} compile jobs)", platform::path_utf8(M), compile_job_limit());
  const auto t0 = std::chrono::steady_clock::now();

  const BuildSystem& system = host_build();
  const fs::path python = T / system.python;
  // Python's -I is isolated mode: it ignores PYTHON* variables and the user's site-packages, so
  // the player's own Python set-up cannot change the translator.
  const int translated = run_child(
      python,
      {"-I", platform::path_utf8(T / kToolchainTranslator), platform::path_utf8(game_folder / "code" / "ostra.rpx"),
       "--out", platform::path_utf8(W / "src")},
      M / "translate.log", progress);
  progress->translate_seconds.store(seconds_since(t0));
  // Asked before the exit code, because a cancelled child also returns -1 and would be reported as
  // one that could not start.
  if (progress->cancel.load()) return progress->fail("Cancelled.");
  if (translated != 0)
    return progress->fail(
        "Translating the game's code failed:\n" + failure_account(python, translated, M / "translate.log", true),
        M / "translate.log");

  std::vector<std::pair<uintmax_t, fs::path>> parts;
  try {
    for (const auto& e : fs::directory_iterator(W / "src")) {
      if (e.path().extension() == ".cpp") parts.push_back({fs::file_size(e.path()), e.path()});
    }
  } catch (const fs::filesystem_error& e) {
    return progress->fail(std::string("Couldn't list the translated sources: ") + e.what());
  }
  // Largest first, so that a long compile does not start last and run alone while the other slots
  // stand idle. Size stands in for compile time.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Set before the stage changes, so the total is there when the compile stage begins.
  progress->parts_total.store(int(parts.size()));
  progress->set_stage(1);

  const fs::path clang = T / system.clang;
  // Taken once for the whole stage; available memory changes, so a fresh call could give another
  // number.
  const unsigned limit = compile_job_limit();

  // `next` is the first part not yet started and `running` holds those started and not yet
  // collected. The stage is over when both are used up.
  size_t next = 0;
  std::vector<CompileJob> running;
  std::string error;
  for (;;) {
    if (next >= parts.size() && running.empty()) break;
    // Stops starting new parts after the first failure; what still runs is killed after the loop.
    if (!error.empty() || progress->cancel.load()) break;
    while (running.size() < limit && next < parts.size()) {
      const fs::path& src = parts[next].second;
      const fs::path stem = W / "obj" / src.stem();
      fs::path object = stem, log_file = stem;
      // The suffix is appended, not replaced: a source part.1.cpp gives part.1.obj, where
      // replace_extension would cut it to part.obj and let part.2 overwrite it.
      object += ".obj";
      log_file += ".log";
      const std::vector<std::string> args = compile_arguments(system, T, src, object);
      ++next;
      auto child = start_child(clang, args, log_file);
      if (!child) {
        error = "couldn't start the compiler (" + platform::path_utf8(clang) + ")";
        break;
      }
      running.push_back({*child, src});
    }
    // The limit is at least 1, so this is reached with nothing running just when the first start
    // failed and `error` is set.
    if (running.empty()) break;
    std::vector<platform::ChildHandle> handles;
    // Built in the order of `running`, so the index that comes back fits both lists.
    for (const auto& j : running) handles.push_back(j.process);
    const int ended = platform::wait_any_child(handles, 200);
    // Nothing ended within the wait: go round again, which also checks for a cancel.
    if (ended < 0) continue;
    CompileJob job = running[size_t(ended)];
    running.erase(running.begin() + ended);
    // Starts as a failure, so that a wait which yields no code is not taken for a good compile.
    int code = 1;
    platform::wait_child(job.process, -1, code);
    if (code != 0) {
      fs::path log_path = W / "obj" / job.source.stem();
      log_path += ".log";
      error = fmt::format("Compiling {} failed:\n{}", platform::path_utf8(job.source.filename()),
                          failure_account(clang, code, log_path, false));
    }
    progress->parts_done.fetch_add(1);
  }
  // Empty after a normal end; after an error or a cancel these are the compilers still at work.
  for (auto& j : running) platform::kill_child(j.process);
  if (progress->cancel.load()) return progress->fail("Cancelled.");
  if (!error.empty()) return progress->fail(error);

  progress->set_stage(2);
  const fs::path rsp = W / "link.rsp";
  {
    std::vector<fs::path> objects;
    for (const auto& [size, src] : parts) {
      fs::path object = W / "obj" / src.stem();
      // Repeats the naming of the compile step, and both must change together or the linker is
      // given files that do not exist.
      objects.push_back(object += ".obj");
    }
    // The temporary stream is flushed and closed at the end of this statement, before the linker
    // opens the file.
    std::ofstream(rsp) << link_response(system, W / kModuleFileName, objects);
  }
  const fs::path linker = T / system.linker;
  const int linked = run_child(linker, {"@" + platform::path_utf8(rsp)}, M / "link.log", progress);
  if (progress->cancel.load()) return progress->fail("Cancelled.");
  if (linked != 0)
    return progress->fail("Linking the game code failed:\n" + failure_account(linker, linked, M / "link.log", true),
                          M / "link.log");

  // Linked in the work folder and moved over only now, so a build that fails earlier leaves the
  // previous module in place.
  if (int e = platform::replace_file(W / kModuleFileName, M / kModuleFileName))
    return progress->fail("Couldn't move the built game code into place: " + platform::system_error_message(e));
  log::info("game module built: translated in {:.0f}s, total {:.0f}s", progress->translate_seconds.load(),
            seconds_since(t0));
  // Reached by success alone; the failing paths return with the stage where they stopped.
  progress->set_stage(3);
}
}  // namespace
}  // namespace ks::game_module
