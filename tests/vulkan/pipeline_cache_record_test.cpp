/*
 * Checks the byte layout, keys and file naming of pipeline cache records without a renderer. A
 * sample job is encoded, decoded and compared field by field, then good records are damaged one
 * place at a time to see the decoder refuse them.
 */
#include "vulkan/pipeline_cache_record.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/sha.h"

namespace {
// The geometry slot keeps its hashes even when marked absent, so only the flag differs between the
// two variants.
PipelineCacheJob sample_job(bool geometry) {
  PipelineCacheJob job{};
  job.shaders[0] = {0x1111222233334444ull, 0x5555, true};
  job.shaders[1] = {0x77, 0x88, geometry};
  job.shaders[2] = {0xAAAABBBBCCCCDDDDull, 0x9999, true};
  std::mt19937 rng(3);
  // The fixed seed makes runs repeatable; roughly four registers in five are zero, so the block
  // mixes zeros with arbitrary values.
  for (auto& v : job.registers) v = rng() % 5 == 0 ? rng() : 0;
  return job;
}

TEST(PipelineCache, RecordRoundTripsAndHasOneKeyPerState) {
  for (bool geometry : {false, true}) {
    const PipelineCacheJob job = sample_job(geometry);
    const std::vector<u8> record = PipelineCache_EncodeRecord(job);
    EXPECT_EQ(record[0], 1);
    // One presence bit per shader slot: 1 + 4 = 5 for vertex and pixel, plus 2 for geometry gives
    // 7.
    EXPECT_EQ(record[1], geometry ? 7 : 5);
    EXPECT_EQ(record[2], 0x11);  // the vertex base hash, big-endian
    EXPECT_EQ(PipelineCache_EncodeRecord(job), record);
    PipelineCacheJob back;
    std::string message;
    ASSERT_TRUE(PipelineCache_DecodeRecord(record.data(), u32(record.size()), back, message));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(back.shaders[i].present, job.shaders[i].present);
      if (job.shaders[i].present) {
        EXPECT_EQ(back.shaders[i].baseHash, job.shaders[i].baseHash);
        EXPECT_EQ(back.shaders[i].auxHash, job.shaders[i].auxHash);
      }
    }
    EXPECT_EQ(back.registers, job.registers);
    u64 k1 = 0, k2 = 0, again1 = 0, again2 = 0;
    PipelineCache_RecordKey(record, k1, k2);
    PipelineCache_RecordKey(PipelineCache_EncodeRecord(job), again1, again2);
    EXPECT_EQ(k1, again1);
    EXPECT_EQ(k2, again2);
    const auto digest = ks::platform::sha256(record);
    // The keys are the digest's first 16 bytes read big-endian, so byte 0 tops k1 and byte 15 ends
    // k2.
    EXPECT_EQ(k1 >> 56, digest[0]);
    EXPECT_EQ(k2 & 0xFF, digest[15]);
  }
}

TEST(PipelineCache, DamagedRecordsAreRefused) {
  const std::vector<u8> good = PipelineCache_EncodeRecord(sample_job(true));
  struct Case {
    const char* name;
    size_t at;
    int value;  // -1: cut the record there
    bool message;
  };
  // With all three shaders present, two header bytes and 48 bytes of hashes put the register
  // block's version at offset 50.
  const Case cases[] = {
      {"version 2", 0, 2, true},
      {"cut in the hashes", 20, -1, false},
      {"register block version", 2 + 48, 9, false},
      {"register block cut", good.size() - 1, -1, false},
  };
  for (const Case& c : cases) {
    std::vector<u8> b = good;
    if (c.value < 0) b.resize(c.at);
    else b[c.at] = u8(c.value);
    PipelineCacheJob job;
    std::string message;
    EXPECT_FALSE(PipelineCache_DecodeRecord(b.data(), u32(b.size()), job, message)) << c.name;
    // Only the record version failure may give this text; the other cases must fail without it.
    EXPECT_EQ(message == "Cached Vulkan pipeline corrupted or has unknown version", c.message) << c.name;
  }
}

TEST(PipelineCache, FileAndVersion) {
  EXPECT_EQ(PipelineCacheExtraVersion(0x000500004B535431ull), u32(0x4B535431u * 3u + 0x00050000u + 1u));
  EXPECT_EQ(PipelineCache_FilePath(0x000500004B535431ull).filename(), "000500004b535431_vkpipeline.bin");
}
}  // namespace
