// Writes seed inputs for the cache fuzz targets: a cache file with a few entries (one
// compressed) and valid register blocks, blobs and shader records.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shaders/cache_records.h"
#include "shaders/file_cache.h"

namespace {
void write(const std::filesystem::path& p, const std::vector<u8>& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
std::vector<u8> tagged(u8 tag, const std::vector<u8>& body) {
  std::vector<u8> b{tag};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root / "file_cache");
  std::filesystem::create_directories(root / "cache_records");
  std::filesystem::create_directories(root / "boot_tga");
  std::vector<u8> image(18 + 4 * 3 + 1, 0);
  image[2] = 2, image[12] = 2, image[14] = 2, image[16] = 24;
  write(root / "boot_tga" / "seed.tga", image);
  {
    auto cache = FileCache::Create(root / "file_cache" / "seed.bin", 7);
    std::vector<u8> a(300, 5), b(40, 9);
    cache->AddFile(1, 2, a.data(), s32(a.size()));
    cache->useCompression = false;
    cache->AddFile(3, 4, b.data(), s32(b.size()));
  }
  RegisterBlock::Values values{};
  for (u32 i = 0; i < values.size(); i += 7) values[i] = i * 31;
  CacheStreamWriter block;
  RegisterBlock::Write(values, block);
  write(root / "cache_records" / "block", tagged(0, block.Data()));
  std::vector<u8> program(256);
  for (size_t i = 0; i < program.size(); ++i) program[i] = u8(i * 13);
  CacheStreamWriter blob;
  WriteCompressedBlob(program.data(), u32(program.size()), blob);
  write(root / "cache_records" / "blob", tagged(1, blob.Data()));
  CacheStreamWriter pixel;
  pixel.WriteU8(0x21);
  pixel.WriteU64(0x1111);
  pixel.WriteU64(0x2222);
  pixel.WriteU8(0);
  RegisterBlock::Write(values, pixel);
  WriteCompressedBlob(program.data(), u32(program.size()), pixel);
  write(root / "cache_records" / "pixel", tagged(2, pixel.Data()));
  // A pipeline record: version 1, vertex and pixel shader present, their hashes, the block.
  std::filesystem::create_directories(root / "pipeline_records");
  CacheStreamWriter pipeline;
  pipeline.WriteU8(1);
  pipeline.WriteU8(5);
  for (u64 v : {0x11ull, 0x22ull, 0x33ull, 0x44ull}) pipeline.WriteU64(v);
  RegisterBlock::Write(values, pipeline);
  write(root / "pipeline_records" / "record", pipeline.Data());
  return 0;
}
