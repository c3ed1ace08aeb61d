// The records of the Vulkan pipeline cache: the identities of a draw's three shaders and the
// registers its pipeline depends on, keyed by the digest of their bytes, in
// "shaderCache/transferable/<title>_vkpipeline.bin".
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"
#include "shaders/cache_records.h"

struct PipelineCacheJob {
  struct Shader {
    u64 baseHash;
    u64 auxHash;
    bool present;
  };
  Shader shaders[3];  // vertex, geometry, pixel
  RegisterBlock::Values registers;
};

u32 PipelineCacheExtraVersion(u64 titleId);
std::filesystem::path PipelineCache_FilePath(u64 titleId);

// Version 1, the flags of the present shaders, their hash pairs, the register block.
std::vector<u8> PipelineCache_EncodeRecord(const PipelineCacheJob& job);
// False with the message to log (empty when the record is dropped silently) for a damaged or
// foreign record.
bool PipelineCache_DecodeRecord(const u8* data, u32 size, PipelineCacheJob& job, std::string& message);
// The first 16 bytes of the record's SHA-256 digest as two big-endian u64.
void PipelineCache_RecordKey(const std::vector<u8>& record, u64& key1, u64& key2);
