// Writes seed inputs for the cache fuzz targets: a cache file with a few entries (one
// compressed) and valid register blocks, blobs and shader records.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "shaders/cache_records.h"
#include "shaders/file_cache.h"
#include "shaders/ps_input_table.h"
#include "shaders/selection.h"
#include "shaders/shader_cache.h"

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
  // Pixel records whose base hash is the one their program and registers give, so the load
  // goes on to translate them: one as earlier builds wrote it, one with its check word.
  std::vector<u32> registers(0x10000, 0);
  RegisterBlock::Scatter(registers.data(), values);
  LatteShader_UpdatePSInputs(registers.data());
  const u64 base = LatteShader_PixelBaseHash(LatteShader_HashProgram(program.data(), u32(program.size())),
                                             LatteShader_GetPSInputTable()->hash, 0);
  for (const u8 kind : {u8(0x21), u8(0x22)}) {
    CacheStreamWriter pixel;
    pixel.WriteU8(kind);
    pixel.WriteU64(base);
    pixel.WriteU64(0x2222);
    pixel.WriteU8(0);
    RegisterBlock::Write(values, pixel);
    WriteCompressedBlob(program.data(), u32(program.size()), pixel);
    if (kind == 0x22) pixel.WriteU64(LatteShaderCache_RecordChecksum(pixel.Data().data(), u32(pixel.Data().size())));
    write(root / "cache_records" / (kind == 0x22 ? "pixel_checked" : "pixel"), tagged(2, pixel.Data()));
  }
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
