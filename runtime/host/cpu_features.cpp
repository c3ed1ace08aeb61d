/*
 * Decodes CPUID answers into one-byte flags and a brand string, and turns system time counters
 * into CpuTimes samples whose differences give a load. Detection runs during static initialisation
 * and can be repeated with another CPUID function, as it resets the object first.
 */
#include "host/cpu_features.h"

#include <algorithm>
#include <cstring>

HostCpuFeatures g_hostCpuFeatures = HostCpuFeatures{}.Detect();

namespace {
u8 bit(u32 value, int n) { return u8((value >> n) & 1); }
}  // namespace

HostCpuFeatures& HostCpuFeatures::Detect(const CpuidFunction& cpuid) {
  *this = HostCpuFeatures{};
  const auto leaf0 = cpuid(0, 0);
  char vendor[13] = {};
  // The vendor text comes in the order EBX, EDX, ECX. The thirteenth byte stays 0 and ends the
  // string for strcmp.
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  const u32 max_leaf = leaf0.eax;

  // Leaves above the reported maximum return another leaf's data on Intel, so they are
  // never read.
  u32 family_eax = 0;
  if (max_leaf >= 1) {
    const auto leaf1 = cpuid(1, 0);
    family_eax = leaf1.eax;
    ssse3 = bit(leaf1.ecx, 9);
    sse41 = bit(leaf1.ecx, 19);
    movbe = bit(leaf1.ecx, 22);
    aesni = bit(leaf1.ecx, 25);
    avx = bit(leaf1.ecx, 28);
  }
  if (max_leaf >= 7) {
    const auto leaf7 = cpuid(7, 0);
    avx2 = bit(leaf7.ebx, 5);
    bmi2 = bit(leaf7.ebx, 8);
  }

  // For base family 0xF the displayed family is the sum of both fields: 0xF + 0xA = 0x19. If leaf
  // 1 is not available, both are 0 and the AMD test fails.
  const u32 base_family = (family_eax >> 8) & 0xF;
  const u32 extended_family = (family_eax >> 20) & 0xFE;
  const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
  const bool amd_zen3_or_later = std::strcmp(vendor, "AuthenticAMD") == 0 && base_family == 0xF &&
                                 extended_family >= 0xA;
  bmi2Fast = u8(bmi2 && (intel || amd_zen3_or_later));

  // Only the leaves that matter are read: a bogus maximum must not mean billions of queries.
  const u32 max_extended = cpuid(0x80000000, 0).eax;
  // A processor with extended leaves reports a maximum that itself has the top bit set; otherwise
  // the lzcnt, brand and invariantTsc fields stay zero.
  if (max_extended & 0x80000000) {
    if (max_extended >= 0x80000001) lzcnt = bit(cpuid(0x80000001, 0).ecx, 5);
    for (u32 leaf = 0x80000002; leaf <= 0x80000004 && leaf <= max_extended; ++leaf) {
      const auto r = cpuid(leaf, 0);
      const u32 regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
      // Each leaf yields 16 characters, so leaf 0x80000003 lands at offset 16. The last 16 bytes
      // of brand are not written and stay zero.
      std::memcpy(brand + (leaf - 0x80000002) * 16, regs, 16);
    }
    if (max_extended >= 0x80000007) invariantTsc = bit(cpuid(0x80000007, 0).edx, 8);
  }
  return *this;
}

std::string HostCpuFeatures::BrandText() const {
  // strnlen bounds the scan to the array, so the text need not be terminated.
  return std::string(brand, strnlen(brand, sizeof brand));
}

std::string HostCpuFeatures::FeatureListText() const {
  const std::pair<u8, const char*> names[] = {
      {ssse3, "SSSE3"}, {sse41, "SSE4.1"}, {avx, "AVX"},       {avx2, "AVX2"},
      {lzcnt, "LZCNT"}, {movbe, "MOVBE"},  {bmi2, "BMI2"},     {aesni, "AES-NI"},
      {invariantTsc, "INVARIANT-TSC"},
  };
  std::string text;
  for (const auto& [present, name] : names) {
    if (!present) continue;
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

void CpuTimes::SampleProcess() {
  const auto t = ks::platform::sample_process_times();
  if (!t.ok) {
    *this = CpuTimes{};
    return;
  }
  // Should kernel + user exceed now, the unsigned idle wraps, but Total() wraps back to now and
  // differences still work.
  idle = t.now - (t.kernel + t.user);
  kernel = t.kernel;
  user = t.user;
}

// The vector is not resized: the caller sizes it, and entries past the smaller of count and its
// size are left as they were.
void CpuTimes::SampleProcessors(u32 count, std::vector<CpuTimes>& out) {
  const size_t n = std::min<size_t>(count, out.size());
  std::vector<ks::platform::ProcessorTimes> times;
  const bool ok = n > 0 && ks::platform::sample_processor_times(times);
  for (size_t i = 0; i < n; ++i) {
    // Processors the system did not list read as zero, like the zeroed Windows buffer.
    if (!ok || i >= times.size()) {
      out[i] = CpuTimes{};
      continue;
    }
    out[i].idle = times[i].idle;
    // The system's kernel figure contains idle time; without the subtraction idle would count as
    // busy.
    out[i].kernel = times[i].kernel_including_idle - times[i].idle;
    out[i].user = times[i].user;
  }
}

// The samples must be in time order, since the subtractions are unsigned. If busy grows by 30 and
// total by 120, the load is 0.25.
double CpuTimes::LoadBetween(const CpuTimes& earlier, const CpuTimes& later) {
  const u64 busy = later.Busy() - earlier.Busy();
  const u64 total = later.Total() - earlier.Total();
  return double(busy) / double(total);
}

u32 HardwareThreadCount() { return ks::platform::hardware_thread_count(); }

u64 ProcessWorkingSet() { return ks::platform::process_working_set(); }
