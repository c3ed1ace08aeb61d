#include "vulkan/spirv_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "host/lib_support.h"
#include "shaders/file_cache.h"
#include "shaders/translator.h"
#include "support/temp_dir.h"

namespace {
constexpr u64 kTitle = 0x000500004B535431ull;

class SpirvCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static ks::test::TempDir dir;
    setenv("KS_CACHE_DIR", dir.path().string().c_str(), 1);
    std::filesystem::create_directories(dir.path() / "shaderCache/precompiled");
  }
  void TearDown() override {
    SpirvCache_EndLoading();
    SpirvCache_Close();
  }
};

TEST_F(SpirvCache, KeysVersionAndPath) {
  // The formula with M = 1 plus the translator's revision; never the version of the text the
  // translator wrote before its first revision.
  EXPECT_EQ(SpirvCache_GetVersion(), 0x820AA19Au + kLatteShaderTranslatorRevision);
  EXPECT_NE(SpirvCache_GetVersion(), 0x820AA19Au);
  u64 k1, k2;
  SpirvCache_MakeKey(1, 5, ~0ull, k1, k2);
  EXPECT_EQ(k1, 5u);
  EXPECT_EQ(k2, 0x008752DEull - 1);
  EXPECT_EQ(SpirvCache_FilePath(kTitle).filename(), "000500004b535431_spirv.bin");
}

TEST_F(SpirvCache, HitsOnlyInTheLoadingPhaseAndOnlyForSpirv) {
  const std::vector<u32> words = {0x07230203, 0x00010300, 7, 8};
  SpirvCache_Open(kTitle);
  ASSERT_TRUE(SpirvCache_IsLoadingPhase());
  SpirvCache_Store(0, 1, 2, words);
  SpirvCache_Store(2, 1, 2, {0xDEADBEEF, 1});  // not SPIR-V
  std::vector<u32> out;
  ASSERT_TRUE(SpirvCache_Lookup(0, 1, 2, out));
  EXPECT_EQ(out, words);
  EXPECT_FALSE(SpirvCache_Lookup(1, 1, 2, out)) << "another type's salt";
  EXPECT_FALSE(SpirvCache_Lookup(2, 1, 2, out));
  SpirvCache_EndLoading();
  EXPECT_FALSE(SpirvCache_Lookup(0, 1, 2, out));
  SpirvCache_Close();

  // Reopened, with entries the container holds but that are no SPIR-V words.
  {
    auto cache = FileCache::Open(SpirvCache_FilePath(kTitle), true, SpirvCache_GetVersion());
    ASSERT_TRUE(cache);
    u64 k1, k2;
    SpirvCache_MakeKey(0, 9, 9, k1, k2);
    const u8 odd[6] = {3, 2, 0x23, 7, 0, 0};
    cache->AddFile(k1, k2, odd, 6);
    SpirvCache_MakeKey(0, 10, 10, k1, k2);
    cache->AddFile(k1, k2, odd, 0);
  }
  SpirvCache_Open(kTitle);
  EXPECT_TRUE(SpirvCache_Lookup(0, 1, 2, out));
  EXPECT_FALSE(SpirvCache_Lookup(0, 9, 9, out));
  EXPECT_FALSE(SpirvCache_Lookup(0, 10, 10, out));
  EXPECT_TRUE(out.empty());
}
}  // namespace
