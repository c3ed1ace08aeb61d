// Ratios of a measured side to its anchor on a busy machine: each side timed by the CPU time
// of the thread that runs it, the two run in turn within one process, several pairs, and the
// median with the range of the pair-by-pair ratios reported. Header only, for benchmarks.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace ks::bench {
// CPU seconds the calling thread has run.
inline double thread_cpu_seconds() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ticks = [](const FILETIME& f) { return (unsigned long long)f.dwHighDateTime << 32 | f.dwLowDateTime; };
  return double(ticks(kernel) + ticks(user)) * 1e-7;
#else
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
#endif
}

struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// The pairs of one comparison: each pair's measured and anchor cost (seconds per unit of
// work, or any cost where smaller is better), their ratio anchor / measured pair by pair.
struct Pairs {
  std::vector<double> measured, anchor;
  void add(double m, double a) {
    measured.push_back(m);
    anchor.push_back(a);
  }
  // anchor cost over measured cost: above 1 the measured side is the faster.
  Spread speed() const {
    std::vector<double> r;
    for (size_t i = 0; i < measured.size(); ++i) r.push_back(anchor[i] / measured[i]);
    return spread(r);
  }
  // measured cost over anchor cost: how many times the anchor's cost the measured side takes.
  Spread cost() const {
    std::vector<double> r;
    for (size_t i = 0; i < measured.size(); ++i) r.push_back(measured[i] / anchor[i]);
    return spread(r);
  }
};

// One line: what, the ratio's median [min, max] over n alternated pairs, and both sides'
// median costs with their unit.
inline std::string describe(const char* what, const char* ratio_name, const Spread& ratio, const Pairs& p,
                            const char* unit, double unit_scale) {
  const Spread m = spread(p.measured), a = spread(p.anchor);
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s median %.3f [%.3f, %.3f] over %zu alternated pairs; measured %.4g %s, anchor %.4g %s (CPU time, medians)",
                what, ratio_name, ratio.median, ratio.min, ratio.max, p.measured.size(), m.median * unit_scale, unit,
                a.median * unit_scale, unit);
  return line;
}
}  // namespace ks::bench
