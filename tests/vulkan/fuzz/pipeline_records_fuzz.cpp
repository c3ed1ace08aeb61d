// libFuzzer target over the Vulkan pipeline cache's records: damage must give false, never a
// crash; a record that decodes encodes to bytes that decode to the same record.
#include <cstdint>
#include <string>

#include "vulkan/pipeline_cache_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PipelineCacheJob job;
  std::string message;
  if (!PipelineCache_DecodeRecord(data, u32(size), job, message)) return 0;
  const std::vector<u8> encoded = PipelineCache_EncodeRecord(job);
  PipelineCacheJob again;
  if (!PipelineCache_DecodeRecord(encoded.data(), u32(encoded.size()), again, message)) __builtin_trap();
  if (PipelineCache_EncodeRecord(again) != encoded) __builtin_trap();
  return 0;
}
