/*
 * Converts between a pipeline job and its stored bytes, and derives the file's path, version and
 * record keys. Encoder and decoder must keep the same field order; a changed layout needs another
 * version byte.
 */
#include "vulkan/pipeline_cache_record.h"

#include <fmt/format.h>

#include "host/lib_support.h"
#include "platform/sha.h"

// Unsigned 32-bit arithmetic that may wrap: title 0x0000000100000002 gives 2 * 3 + 1 + 1 = 8.
u32 PipelineCacheExtraVersion(u64 titleId) { return u32(titleId) * 3u + u32(titleId >> 32) + 1u; }

std::filesystem::path PipelineCache_FilePath(u64 titleId) {
  return lib_bridge::cache_dir() / "shaderCache" / "transferable" / fmt::format("{:016x}_vkpipeline.bin", titleId);
}

std::vector<u8> PipelineCache_EncodeRecord(const PipelineCacheJob& job) {
  CacheStreamWriter w;
  w.Reserve(4096);
  w.WriteU8(1);
  u8 flags = 0;
  for (int i = 0; i < 3; ++i)
    if (job.shaders[i].present) flags |= u8(1 << i);
  w.WriteU8(flags);
  for (const auto& shader : job.shaders) {
    if (!shader.present) continue;
    w.WriteU64(shader.baseHash);
    w.WriteU64(shader.auxHash);
  }
  RegisterBlock::Write(job.registers, w);
  return w.Data();
}

bool PipelineCache_DecodeRecord(const u8* data, u32 size, PipelineCacheJob& job, std::string& message) {
  message.clear();
  job = PipelineCacheJob{};
  CacheStreamReader r(data, size);
  if (r.ReadU8() != 1) {
    message = "Cached Vulkan pipeline corrupted or has unknown version";
    return false;
  }
  const u8 flags = r.ReadU8();
  for (int i = 0; i < 3; ++i) {
    if (!(flags & (1 << i))) continue;
    job.shaders[i].present = true;
    job.shaders[i].baseHash = r.ReadU64();
    job.shaders[i].auxHash = r.ReadU64();
  }
  // A truncated record fails here with an empty message, so it is dropped silently.
  if (r.HasError() || !RegisterBlock::Read(job.registers, r)) return false;
  return true;
}

void PipelineCache_RecordKey(const std::vector<u8>& record, u64& key1, u64& key2) {
  const auto digest = ks::platform::sha256(record);
  key1 = key2 = 0;
  for (int i = 0; i < 8; ++i) {
    // Digest bytes 01 02 ... 08 become 0x0102030405060708.
    key1 = (key1 << 8) | digest[size_t(i)];
    key2 = (key2 << 8) | digest[size_t(i + 8)];
  }
}
