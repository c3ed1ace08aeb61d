// What the host processor offers (read once from CPUID before main, so the GPU code can pick
// its vector paths) and CPU time samples for the statistics overlay.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"
#include "platform/cpu_info.h"

struct HostCpuFeatures {
  u8 ssse3;
  u8 sse41;
  u8 avx;
  u8 avx2;
  u8 lzcnt;
  u8 movbe;
  u8 bmi2;
  u8 bmi2Fast;  // BMI2 on Intel, or on AMD from family 0x19 (earlier AMD microcodes it)
  u8 aesni;
  u8 invariantTsc;
  char brand[64];  // NUL padded; leaves 0x80000002..4 fill the first 48 bytes

  using CpuidFunction = std::function<ks::platform::CpuidResult(u32 leaf, u32 subleaf)>;
  HostCpuFeatures& Detect(const CpuidFunction& cpuid = ks::platform::cpuid);
  std::string BrandText() const;
  // "SSSE3, SSE4.1, ..." for the present features; empty when none.
  std::string FeatureListText() const;
};
static_assert(sizeof(HostCpuFeatures) == 74);

extern HostCpuFeatures g_hostCpuFeatures;

// Times in 100 ns units. A process sample's idle is wall clock minus busy time, so its
// Total is the wall clock; a processor sample's kernel excludes idle.
struct CpuTimes {
  u64 idle = 0;
  u64 kernel = 0;
  u64 user = 0;

  void SampleProcess();
  // Fills the first `count` entries (at most out.size()); zeros when the system query fails.
  static void SampleProcessors(u32 count, std::vector<CpuTimes>& out);
  u64 Busy() const { return kernel + user; }
  u64 Total() const { return idle + kernel + user; }
  // Busy share between two samples; NaN for identical samples.
  static double LoadBetween(const CpuTimes& earlier, const CpuTimes& later);
};

u32 HardwareThreadCount();
// Bytes; 0 when unknown.
u64 ProcessWorkingSet();
