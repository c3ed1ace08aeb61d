/*
 * Feeds hand-made CPUID leaves to HostCpuFeatures::Detect and checks the flags, brand text and
 * feature list that result, so those checks don't depend on the machine running them. FakeCpu
 * holds the leaves, and its detect() hands Detect a callback that looks them up. Of the CpuTimes
 * tests, LoadBetween works on fixed numbers, while the sampling tests read the real system and so
 * check only bounds and which entries were written.
 */
#include "host/cpu_features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace {
using ks::platform::CpuidResult;

// A processor made of the leaves a test gives it; other leaves read as zero.
struct FakeCpu {
  std::map<u32, CpuidResult> leaves;

  FakeCpu(const char* vendor, u32 max_leaf) {
    // CPUID spells the vendor in the order ebx, edx, ecx: "AuthenticAMD" is "Auth" in ebx, "enti"
    // in edx and "cAMD" in ecx. eax of leaf 0 is the highest basic leaf.
    CpuidResult r{max_leaf, 0, 0, 0};
    std::memcpy(&r.ebx, vendor, 4);
    std::memcpy(&r.edx, vendor + 4, 4);
    std::memcpy(&r.ecx, vendor + 8, 4);
    leaves[0] = r;
  }
  HostCpuFeatures detect() const {
    HostCpuFeatures f{};
    f.Detect([this](u32 leaf, u32 subleaf) {
      // The map is keyed by leaf alone, so a query for another subleaf has to fail here or it
      // would get subleaf 0's data unnoticed.
      EXPECT_EQ(subleaf, 0u);
      auto it = leaves.find(leaf);
      return it == leaves.end() ? CpuidResult{} : it->second;
    });
    return f;
  }
};

// With base family 0xF the real family is the sum of both fields: (0xF, 0xA) gives 0x00A00F00,
// which means 0xF + 0xA = 0x19.
u32 family_eax(u32 base_family, u32 extended_family) {
  return (extended_family << 20) | (base_family << 8);
}

constexpr u32 kBmi2 = 1u << 8;

TEST(CpuFeatures, FastBmi2ByVendorAndFamily) {
  struct Case {
    const char* name;
    const char* vendor;
    u32 eax;
    bool bmi2;
    bool fast;
  };
  // Bit 20 is the lowest bit of the extended family, so ignoring it pairs 0x8 with 0x9 (not fast)
  // and 0xA with 0xB (fast).
  const Case cases[] = {
      {"AMD family 0x17", "AuthenticAMD", family_eax(0xF, 0x8), true, false},
      {"AMD family 0x19", "AuthenticAMD", family_eax(0xF, 0xA), true, true},
      {"AMD family 0x1A", "AuthenticAMD", family_eax(0xF, 0xB), true, true},
      {"AMD family 0x18 (bit 20 ignored)", "AuthenticAMD", family_eax(0xF, 0x9), true, false},
      {"AMD family 0x19 without BMI2", "AuthenticAMD", family_eax(0xF, 0xA), false, false},
      {"AMD base family not 0xF", "AuthenticAMD", family_eax(0x6, 0xA), true, false},
      {"Intel", "GenuineIntel", family_eax(0x6, 0), true, true},
      {"Intel without BMI2", "GenuineIntel", family_eax(0x6, 0), false, false},
      {"other vendor", "HygonGenuine", family_eax(0xF, 0xA), true, false},
  };
  for (const auto& c : cases) {
    FakeCpu cpu(c.vendor, 7);
    cpu.leaves[1] = {c.eax, 0, 0, 0};
    cpu.leaves[7] = {0, c.bmi2 ? kBmi2 : 0, 0, 0};
    const auto f = cpu.detect();
    EXPECT_EQ(f.bmi2, c.bmi2 ? 1 : 0) << c.name;
    EXPECT_EQ(f.bmi2Fast, c.fast ? 1 : 0) << c.name;
  }
}

TEST(CpuFeatures, FeatureBitsFromTheirLeaves) {
  FakeCpu cpu("GenuineIntel", 7);
  cpu.leaves[1] = {0, 0, (1u << 9) | (1u << 19) | (1u << 22) | (1u << 25) | (1u << 28), 0};
  cpu.leaves[7] = {0, (1u << 5) | kBmi2, 0, 0};
  cpu.leaves[0x80000000] = {0x80000007, 0, 0, 0};
  cpu.leaves[0x80000001] = {0, 0, 1u << 5, 0};
  cpu.leaves[0x80000007] = {0, 0, 0, 1u << 8};
  const auto f = cpu.detect();
  EXPECT_EQ(f.FeatureListText(),
            "SSSE3, SSE4.1, AVX, AVX2, LZCNT, MOVBE, BMI2, AES-NI, INVARIANT-TSC");
  EXPECT_EQ(f.bmi2Fast, 1);
}

TEST(CpuFeatures, FeatureListText) {
  HostCpuFeatures f{};
  EXPECT_EQ(f.FeatureListText(), "");
  f.sse41 = 1;
  EXPECT_EQ(f.FeatureListText(), "SSE4.1");
  f.ssse3 = 1;
  EXPECT_EQ(f.FeatureListText(), "SSSE3, SSE4.1");
  f.bmi2Fast = 1;
  EXPECT_EQ(f.FeatureListText(), "SSSE3, SSE4.1") << "fast BMI2 has no name";
}

TEST(CpuFeatures, LeavesAboveTheReportedMaximumAreNotRead) {
  // Intel answers such leaves with another leaf's data; it must not turn on AVX2.
  FakeCpu cpu("GenuineIntel", 1);
  cpu.leaves[7] = {0, 0xFFFFFFFF, 0, 0};
  cpu.leaves[0x80000000] = {0x80000001, 0, 0, 0};
  // The extended leaves have a maximum of their own, in eax of leaf 0x80000000. Here it is
  // 0x80000001, so these bits must not reach invariantTsc.
  cpu.leaves[0x80000007] = {0, 0, 0, 0xFFFFFFFF};
  const auto f = cpu.detect();
  EXPECT_EQ(f.avx2, 0);
  EXPECT_EQ(f.bmi2, 0);
  EXPECT_EQ(f.invariantTsc, 0);
}

void set_brand(FakeCpu& cpu, const char* text48) {
  for (u32 i = 0; i < 3; ++i) {
    CpuidResult r;
    // The brand bytes run through eax, ebx, ecx, edx, so this copy relies on CpuidResult being
    // those four words in that order without padding.
    std::memcpy(&r, text48 + i * 16, 16);
    cpu.leaves[0x80000002 + i] = r;
  }
}

TEST(CpuFeatures, BrandLeaves) {
  char text[48] = {};
  std::memcpy(text, "  Fake Processor 9000 @ 4.20GHz, sixteen cores...", 48);
  struct Case {
    u32 max_extended;
    size_t brand_bytes;
  };
  // The brand leaves count one by one: a maximum of 0x80000003 admits two of the three, so 32
  // bytes, ending at "4.20GHz,". A value below 0x80000000 means there are no extended leaves, so
  // lzcnt stays 0 too.
  const Case cases[] = {{0x80000008, 48}, {0x80000004, 48}, {0x80000003, 32},
                        {0x80000001, 0},  {0x7FFFFFFF, 0},  {0, 0}};
  for (const auto& c : cases) {
    FakeCpu cpu("AuthenticAMD", 1);
    cpu.leaves[0x80000000] = {c.max_extended, 0, 0, 0};
    cpu.leaves[0x80000001] = {0, 0, 1u << 5, 0};
    set_brand(cpu, text);
    const auto f = cpu.detect();
    EXPECT_EQ(std::memcmp(f.brand, text, c.brand_bytes), 0) << std::hex << c.max_extended;
    for (size_t i = c.brand_bytes; i < sizeof f.brand; ++i)
      ASSERT_EQ(f.brand[i], 0) << std::hex << c.max_extended << " byte " << i;
    EXPECT_EQ(f.BrandText(), std::string(text, c.brand_bytes)) << std::hex << c.max_extended;
    EXPECT_EQ(f.lzcnt, (c.max_extended & 0x80000000) ? 1 : 0) << std::hex << c.max_extended;
  }
}

TEST(CpuFeatures, BrandTextEndsAtTheFirstNul) {
  HostCpuFeatures f{};
  std::memcpy(f.brand, "  Host CPU", 10);
  EXPECT_EQ(f.BrandText(), "  Host CPU");
}

TEST(CpuTimes, LoadBetween) {
  const CpuTimes a{100, 20, 30};
  // Equal samples have no time between them, so there is no load to give and the result is NaN.
  EXPECT_TRUE(std::isnan(CpuTimes::LoadBetween(a, a)));
  const CpuTimes b{150, 45, 55};  // 50 more busy of 100 more in total
  EXPECT_DOUBLE_EQ(CpuTimes::LoadBetween(a, b), 0.5);
  EXPECT_EQ(b.Busy(), 100u);
  EXPECT_EQ(b.Total(), 250u);
}

TEST(CpuTimes, ProcessSampleTotalIsTheWallClock) {
  CpuTimes t;
  t.SampleProcess();
  // A file time after the year 2020 (100 ns units since 1601).
  EXPECT_GT(t.Total(), 132'000'000'000'000'000ull);
  EXPECT_LT(t.Busy(), t.Total());
}

TEST(CpuTimes, ProcessorSamplesFillOnlyWhatIsAsked) {
  const u32 n = HardwareThreadCount();
  ASSERT_GE(n, 1u);
  // The sevens mark untouched entries. They add up to 21, so a Total above 21 shows that a sample
  // replaced them.
  std::vector<CpuTimes> samples(n + 2, CpuTimes{7, 7, 7});
  CpuTimes::SampleProcessors(0, samples);
  EXPECT_EQ(samples[0].idle, 7u) << "a count of 0 fills nothing";
  CpuTimes::SampleProcessors(n, samples);
  EXPECT_GT(samples[0].Total(), 21u);
  EXPECT_EQ(samples[n].idle, 7u);
  std::vector<CpuTimes> small(1);
  CpuTimes::SampleProcessors(n + 5, small);  // never past the vector's end
  EXPECT_GT(small[0].Total(), 0u);
}

TEST(CpuTimes, WorkingSetIsReported) { EXPECT_GT(ProcessWorkingSet(), 0u); }
}  // namespace
