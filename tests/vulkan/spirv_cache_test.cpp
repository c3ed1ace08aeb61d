#include "vulkan/spirv_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <set>
#include <string>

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
  // The formula with M = 1 plus the translator's revision and the text key's form; never the
  // version of the text the translator wrote before its first revision, nor that of the caches
  // keyed by base and aux hash, which hold other programs' modules under a shared key.
  EXPECT_EQ(SpirvCache_GetVersion(), 0x820AA19Au + kLatteShaderTranslatorRevision + 0x10000u);
  EXPECT_NE(SpirvCache_GetVersion(), 0x820AA19Au);
  EXPECT_NE(SpirvCache_GetVersion(), 0x820AA19Au + kLatteShaderTranslatorRevision);
  EXPECT_EQ(SpirvCache_FilePath(kTitle).filename(), "000500004b535431_spirv.bin");
}

// Texts that differ in one character, in their length, or only in their stage never share a
// key; the key of one text is stable.
TEST_F(SpirvCache, EachTextAndStageHasAKeyOfItsOwn) {
  const std::string base = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n";
  std::vector<std::pair<u32, std::string>> texts = {{0, base}, {1, base}, {2, base}, {0, base + " "}, {0, ""}};
  for (size_t i = 0; i < base.size(); ++i) {
    std::string edited = base;
    edited[i] ^= 1;
    texts.push_back({0, edited});
  }
  std::set<std::pair<u64, u64>> keys;
  for (const auto& [type, text] : texts) {
    u64 k1, k2, again1, again2;
    SpirvCache_MakeKey(type, text, k1, k2);
    SpirvCache_MakeKey(type, text, again1, again2);
    EXPECT_EQ(k1, again1);
    EXPECT_EQ(k2, again2);
    EXPECT_TRUE(keys.insert({k1, k2}).second) << type << " " << text;
  }
}

TEST_F(SpirvCache, HitsOnlyInTheLoadingPhaseAndOnlyForSpirvOfItsText) {
  const std::vector<u32> words = {0x07230203, 0x00010300, 7, 8};
  const std::string text = "text of the first module", other = "text of the second module";
  SpirvCache_Open(kTitle);
  ASSERT_TRUE(SpirvCache_IsLoadingPhase());
  SpirvCache_Store(0, text, words);
  SpirvCache_Store(2, text, {0xDEADBEEF, 1});  // not SPIR-V
  std::vector<u32> out;
  ASSERT_TRUE(SpirvCache_Lookup(0, text, out));
  EXPECT_EQ(out, words);
  EXPECT_FALSE(SpirvCache_Lookup(0, other, out)) << "another text";
  EXPECT_FALSE(SpirvCache_Lookup(1, text, out)) << "another stage";
  EXPECT_FALSE(SpirvCache_Lookup(2, text, out));
  SpirvCache_EndLoading();
  EXPECT_FALSE(SpirvCache_Lookup(0, text, out));
  SpirvCache_Close();

  // Reopened, with entries the container holds but that are no SPIR-V words of their text:
  // too short, empty, and modules stored for another text under this text's key: one of
  // another length, one of the same length.
  {
    auto cache = FileCache::Open(SpirvCache_FilePath(kTitle), true, SpirvCache_GetVersion());
    ASSERT_TRUE(cache);
    u64 k1, k2;
    SpirvCache_MakeKey(0, "odd", k1, k2);
    const u8 odd[6] = {3, 0, 0, 0, 0, 0};
    cache->AddFile(k1, k2, odd, 6);
    SpirvCache_MakeKey(0, "empty", k1, k2);
    cache->AddFile(k1, k2, odd, 0);
    auto entry = [&](const std::string& of) {
      std::vector<u8> bytes(8 + of.size() + 4 * words.size());
      bytes[0] = u8(of.size());
      std::memcpy(bytes.data() + 8, of.data(), of.size());
      std::memcpy(bytes.data() + 8 + of.size(), words.data(), 4 * words.size());
      return bytes;
    };
    const std::vector<u8> longer = entry(other), sameLength = entry("TEXT of the third module");
    SpirvCache_MakeKey(1, text, k1, k2);
    cache->AddFile(k1, k2, longer.data(), s32(longer.size()));
    SpirvCache_MakeKey(0, "text of the third module", k1, k2);
    cache->AddFile(k1, k2, sameLength.data(), s32(sameLength.size()));
  }
  SpirvCache_Open(kTitle);
  EXPECT_TRUE(SpirvCache_Lookup(0, text, out));
  EXPECT_FALSE(SpirvCache_Lookup(0, "odd", out));
  EXPECT_FALSE(SpirvCache_Lookup(0, "empty", out));
  EXPECT_FALSE(SpirvCache_Lookup(1, text, out));
  EXPECT_FALSE(SpirvCache_Lookup(0, "text of the third module", out));
  EXPECT_TRUE(out.empty());
}
}  // namespace
