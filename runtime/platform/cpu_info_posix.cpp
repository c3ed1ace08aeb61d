/*
 * Answers the processor queries from the C++ library, sysfs, procfs and getrusage, and converts
 * times to the 100 ns units of Windows. The functions share no state and read their source afresh
 * on each call. The times are running totals, so a load figure takes the difference of two
 * samples.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "platform/cpu_info.h"

namespace ks::platform {
namespace {
// Seconds between 1601-01-01 (file time epoch) and 1970-01-01.
constexpr u64 kFileTimeEpochOffset = 11644473600ull;

u64 timeval_to_100ns(const timeval& tv) {
  return u64(tv.tv_sec) * 10'000'000ull + u64(tv.tv_usec) * 10ull;
}
}  // namespace

u32 hardware_thread_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

u32 query_physical_cores() {
  // Core ids can repeat between packages, so the pair is what counts: two packages with cores 0
  // and 1 give four entries, while two threads of one core fall together.
  std::set<std::pair<int, int>> cores;
  for (u32 cpu = 0; cpu < 4096; ++cpu) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream core(base + "core_id"), pkg(base + "physical_package_id");
    // With no topology to read, the first pass stops here and the empty set gives 0.
    if (!core) break;
    int c = -1, p = 0;
    core >> c;
    if (pkg) pkg >> p;
    cores.insert({p, c});
  }
  return u32(cores.size());
}

ProcessTimes sample_process_times() {
  ProcessTimes t{};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  t.now = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100) +
          kFileTimeEpochOffset * 10'000'000ull;
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return ProcessTimes{};
  t.kernel = timeval_to_100ns(ru.ru_stime);
  t.user = timeval_to_100ns(ru.ru_utime);
  t.ok = true;
  return t;
}

bool sample_processor_times(std::vector<ProcessorTimes>& out) {
  std::ifstream in("/proc/stat");
  if (!in) return false;
  const long hz = sysconf(_SC_CLK_TCK);
  // Length of one clock tick in 100 ns units: 100 ticks a second give 100,000, which is also the
  // fallback.
  const u64 scale = hz > 0 ? 10'000'000ull / u64(hz) : 100'000ull;
  std::string line;
  out.clear();
  while (std::getline(in, line)) {
    // Keeps "cpu0", "cpu1" and so on; the line of totals has a space after "cpu" and is skipped.
    if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream s(line);
    std::string name;
    u64 user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    s >> name >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
    ProcessorTimes p;
    p.idle = (idle + iowait) * scale;
    // The Windows query reports kernel time with idle time included.
    p.kernel_including_idle = (system + irq + softirq + idle + iowait) * scale;
    p.user = (user + nice) * scale;
    out.push_back(p);
  }
  return !out.empty();
}

u64 process_working_set() {
  std::ifstream in("/proc/self/statm");
  u64 size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * u64(sysconf(_SC_PAGESIZE));
}
}  // namespace ks::platform
