// The transferable shader cache over the registry with the recording renderer: records
// written during play come back at the next load, damaged ones are deleted, foreign files
// are replaced.
#include "shaders/shader_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/active_shaders.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/recording_renderer.h"
#include "shaders/cache_records.h"
#include "shaders/file_cache.h"
#include "shaders/fixtures.h"
#include "shaders/registry.h"
#include "shaders/selection.h"
#include "shaders/stage_programs.h"
#include "support/temp_dir.h"

namespace {
using ks::test::export_vertex_program;
using ks::test::place_program;
using ks::test::ring_vertex_program;
namespace mem = ks::mem;
namespace la = latte_asm;
using P = la::Program;

constexpr u32 kVs = 0x20200000, kPs = 0x20210000, kGs = 0x20220000, kCopy = 0x20230000, kEs = 0x20240000,
              kFs = 0x20250000;
constexpr u64 kTitle = 0x000500004B535431ull;  // the test identity's USA title

std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

std::vector<u32> pixel_program(u32 gpr = 1) {
  P p;
  p.add(ks::test::export_color(gpr));
  return p.words();
}
std::vector<u32> geometry_program() {
  P p;
  p.fetch(ks::test::ring_fetches());
  p.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
  p.add(la::cf(la::EMIT_VERTEX));
  p.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  return p.words();
}

// Keeps the text each back-end shader was made from, so a test can tell which text a draw got.
struct TextRecordingRenderer : ks::test::RecordingRenderer {
  RendererShader* CreateShader(u32 type, u64 baseHash, u64 auxHash, const std::string& source, bool isGameShader,
                               bool isGfxPackShader) override {
    RendererShader* shader =
        RecordingRenderer::CreateShader(type, baseHash, auxHash, source, isGameShader, isGfxPackShader);
    texts[shader] = source;
    return shader;
  }
  std::map<const RendererShader*, std::string> texts;
};

// A stored record taken apart: the bytes up to its register block, the registers, and the
// bytes after them (the programs).
struct RecordParts {
  std::vector<u8> head;
  std::vector<u32> registers = std::vector<u32>(0x10000, 0);
  std::vector<u8> rest;

  RecordParts(const std::vector<u8>& record, u32 headSize) : head(record.begin(), record.begin() + headSize) {
    CacheStreamReader reader(record.data() + headSize, u32(record.size() - headSize));
    RegisterBlock::Values values;
    EXPECT_TRUE(RegisterBlock::Read(values, reader));
    RegisterBlock::Scatter(registers.data(), values);
    const u32 used = u32(record.size() - headSize) - reader.Remaining();
    rest.assign(record.begin() + headSize + used, record.end());
  }
  std::vector<u8> bytes() const {
    CacheStreamWriter w;
    w.WriteBytes(head.data(), head.size());
    RegisterBlock::Values values;
    RegisterBlock::Gather(registers.data(), values);
    RegisterBlock::Write(values, w);
    w.WriteBytes(rest.data(), rest.size());
    return w.Data();
  }
};

// A record as the builds before the check word wrote it: kind 1 in the low half, no check word.
std::vector<u8> as_earlier_build(std::vector<u8> record) {
  EXPECT_EQ(record[0] & 0xF, 2);
  record.resize(record.size() - 8);
  record[0] = u8((record[0] & 0xF0) | 1);
  return record;
}

class ShaderCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The cache folder is fixed at its first use: point it at a folder of this run.
    static ks::test::TempDir dir;
    setenv("KS_CACHE_DIR", dir.path().c_str(), 1);
    ASSERT_EQ(lib_bridge::cache_dir(), dir.path());
  }
  void SetUp() override {
    std::filesystem::remove_all(lib_bridge::cache_dir() / "shaderCache");
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    renderer.apiType = 1;
    g_renderer = &renderer;
    g_finished_frames = 1000;
    LatteShader_InstallHooks();
    ks::test::set_one_input_registers();
    reg(0xA08F) = 0xF;
    ks::test::place_empty_fetch_shader(kFs);
    place_program(0xA216, kVs, export_vertex_program());
    place_program(0xA210, kPs, pixel_program());
  }
  void TearDown() override {
    LatteShaderCache_Close();
    LatteShader_UnloadAll();
    LatteShader_ResetProgramHashCache();
    LatteShader_SetShaderErrorFlag(0);
    g_renderer = nullptr;
  }
  void geometry_on() {
    reg(0xA290) = 3;
    reg(0xA29B) = 2;
    reg(0xA22B) = 24;
    reg(0xA232) = 8;
    reg(0xA191) = 0;
    place_program(0xA220, kEs, ring_vertex_program());
    place_program(0xA21B, kGs, geometry_program());
    place_program(0xA216, kCopy, ks::test::copy_shader_words());
  }
  // Ends the run as the GPU thread's exit does, with every queued record on disk.
  void restart() {
    FileCache_FlushAsync();
    LatteShaderCache_Close();
    LatteShader_UnloadAll();
    LatteShader_ResetProgramHashCache();
    LatteShader_SetActiveSelection(nullptr, nullptr, nullptr, nullptr);
    renderer.shader_calls.clear();
    renderer.texts.clear();
  }
  std::filesystem::path file() const { return LatteShaderCache_FilePath(kTitle); }
  // The text the active shader of a stage (0 vertex, 1 pixel, 2 geometry) was made from.
  std::string active_text(u32 stage) {
    const LatteTranslatedShader* shader = stage == 0   ? LatteShader_GetActiveVertexShader()
                                          : stage == 1 ? LatteShader_GetActivePixelShader()
                                                       : LatteShader_GetActiveGeometryShader();
    if (!shader) return "(no shader)";
    if (shader->hasError || !shader->rendererShader) return "(an error shader)";
    auto it = renderer.texts.find(shader->rendererShader);
    return it == renderer.texts.end() ? "(unknown)" : it->second;
  }
  TextRecordingRenderer renderer;
};

TEST_F(ShaderCache, FilePathAndVersion) {
  EXPECT_EQ(LatteShaderCache_TitleId(), kTitle);
  EXPECT_EQ(file(), lib_bridge::cache_dir() / "shaderCache/transferable/000500004b535431_shaders.bin");
  EXPECT_EQ(LatteShaderCache_ExtraVersion(kTitle), u32(0x4B535431u * 3u + 0x00050000u + 0xE97AF1AEu));
  EXPECT_EQ(LatteShaderCache_MakeEntryKey(0xFFFFFFFFFFFFFFFFull, 2), 0x5FFFFFFFFFFFFFFFull);
}

TEST_F(ShaderCache, WritersDoNothingWhileClosed) {
  LatteShader_SelectForDraw();
  FileCache_FlushAsync();
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ShaderCache, ASecondStartLoadsTheFirstStartsShaders) {
  std::string first = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 0u); });
  EXPECT_NE(first.find("Shader cache loaded with 0 shaders"), std::string::npos) << first;
  ASSERT_TRUE(LatteShaderCache_IsOpen());
  EXPECT_TRUE(std::filesystem::exists(lib_bridge::cache_dir() / "shaderCache/precompiled"));
  LatteShader_SelectForDraw();
  LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
  LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
  const u64 vsBase = vs->baseHash, vsAux = vs->auxHash, psBase = ps->baseHash, psAux = ps->auxHash;
  geometry_on();
  LatteShader_SelectForDraw();
  LatteTranslatedShader* gs = LatteShader_GetActiveGeometryShader();
  ASSERT_NE(gs, nullptr);
  const u64 gsBase = gs->baseHash, gsAux = gs->auxHash;
  const size_t createdLive = renderer.shader_calls.size();
  ASSERT_EQ(createdLive, 5u);
  restart();

  std::string second = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 5u); });
  EXPECT_NE(second.find("Shader cache loaded with 5 shaders"), std::string::npos) << second;
  EXPECT_EQ(second.find("invalid"), std::string::npos) << second;
  EXPECT_EQ(renderer.shader_calls.size(), 5u);
  EXPECT_NE(LatteShader_FindVertexShader(vsBase, vsAux), nullptr);
  EXPECT_NE(LatteShader_FindPixelShader(psBase, psAux), nullptr);
  EXPECT_NE(LatteShader_FindGeometryShader(gsBase, gsAux), nullptr);
  // The game's draws now find them: nothing is translated again.
  LatteShader_SelectForDraw();
  EXPECT_EQ(renderer.shader_calls.size(), 5u);
  EXPECT_EQ(LatteShader_GetActiveGeometryShader(), LatteShader_FindGeometryShader(gsBase, gsAux));
}

// A record written under an earlier form of the key: the load keys it by its registers as a
// draw does, so the draw finds it and translates nothing.
TEST_F(ShaderCache, ARecordOfAnEarlierKeyServesItsDraws) {
  LatteShaderCache_Load();
  LatteShader_SelectForDraw();
  const u64 psBase = LatteShader_GetActivePixelShader()->baseHash;
  const u64 psAux = LatteShader_GetActivePixelShader()->auxHash;
  const u64 psKey = LatteShaderCache_RecordKey(psAux, LatteShader_GetActivePixelShader()->programIdentity);
  restart();
  {
    auto cache = FileCache::Open(file(), false, 0);
    ASSERT_TRUE(cache);
    const u64 entry = LatteShaderCache_MakeEntryKey(psBase, 2);
    std::vector<u8> record;
    ASSERT_TRUE(cache->GetFile(entry, psKey, record));
    ASSERT_GT(record.size(), 17u);
    const u64 earlier = psAux ^ 0x0123456789ABCDEFull;
    record = as_earlier_build(record);
    std::memcpy(record.data() + 9, &earlier, 8);  // the aux hash after the kind and base hash
    ASSERT_TRUE(cache->DeleteFile(entry, psKey));
    cache->AddFile(entry, earlier, record.data(), s32(record.size()));
  }
  const std::string log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 2u); });
  EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
  EXPECT_EQ(renderer.shader_calls.size(), 2u);
  EXPECT_NE(LatteShader_FindPixelShader(psBase, psAux), nullptr);
  LatteShader_SelectForDraw();
  EXPECT_EQ(renderer.shader_calls.size(), 2u) << "the draw found the loaded shader";
}

// A whole file as an earlier build wrote it (no check words, the aux hashes of that build):
// every record loads, and the draws of both states find theirs and translate nothing.
TEST_F(ShaderCache, AnIntactFileOfAnEarlierBuildServesEveryDraw) {
  LatteShaderCache_Load();
  auto draw_both = [&] {
    std::vector<std::string> texts;
    reg(0xA290) = 0;
    place_program(0xA216, kVs, export_vertex_program());
    reg(0xA191) = 5;
    LatteShader_SelectForDraw();
    for (u32 stage = 0; stage < 2; ++stage) texts.push_back(active_text(stage));
    geometry_on();
    LatteShader_SelectForDraw();
    for (u32 stage = 0; stage < 3; ++stage) texts.push_back(active_text(stage));
    return texts;
  };
  const std::vector<std::string> live = draw_both();
  ASSERT_EQ(renderer.shader_calls.size(), 5u);
  restart();
  {
    auto cache = FileCache::Open(file(), false, 0);
    ASSERT_TRUE(cache);
    std::vector<std::array<u64, 2>> keys;
    std::vector<std::vector<u8>> records;
    for (s32 i = 0; i < cache->GetFileCount(); ++i) {
      u64 k1 = 0, k2 = 0;
      std::vector<u8> bytes;
      if (cache->GetFileByIndex(i, &k1, &k2, bytes)) keys.push_back({k1, k2}), records.push_back(bytes);
    }
    ASSERT_EQ(records.size(), 5u);
    for (size_t i = 0; i < records.size(); ++i) {
      std::vector<u8> earlier = as_earlier_build(records[i]);
      const u64 aux = keys[i][1] ^ 0x5A5A5A5A5A5A5A5Aull;  // the aux hash of an earlier key form
      for (u32 b = 0; b < 8; ++b) earlier[9 + b] = u8(aux >> (56 - 8 * b));
      ASSERT_TRUE(cache->DeleteFile(keys[i][0], keys[i][1]));
      cache->AddFile(keys[i][0], aux, earlier.data(), s32(earlier.size()));
    }
  }
  const std::string log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 5u); });
  EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
  EXPECT_EQ(renderer.shader_calls.size(), 5u);
  EXPECT_EQ(draw_both(), live);
  EXPECT_EQ(renderer.shader_calls.size(), 5u) << "a draw translated again";
}

// Two programs whose base hashes meet, drawn in the same state, share their base and aux hash:
// each keeps a record of its own, and the next start serves each its own text.
TEST_F(ShaderCache, ProgramsWhoseBaseHashesMeetKeepARecordEach) {
  const std::vector<u32> first = pixel_program();
  const std::vector<u32> second = ks::test::program_whose_sum_meets(first, 0, 16, 22);
  ASSERT_FALSE(second.empty());
  LatteShaderCache_Load();
  std::string texts[2];
  const LatteTranslatedShader* shaders[2] = {};
  for (u32 k = 0; k < 2; ++k) {
    place_program(0xA210, kPs + 0x1000 * k, k == 0 ? first : second);
    LatteShader_SelectForDraw();
    shaders[k] = LatteShader_GetActivePixelShader();
    texts[k] = active_text(1);
  }
  ASSERT_TRUE(shaders[0] && shaders[1]);
  ASSERT_EQ(shaders[0]->baseHash, shaders[1]->baseHash);
  ASSERT_EQ(shaders[0]->auxHash, shaders[1]->auxHash);
  ASSERT_NE(texts[0], texts[1]);
  restart();
  EXPECT_EQ(LatteShaderCache_Load(), 3u) << "a vertex record and a pixel record for each program";
  const size_t created = renderer.shader_calls.size();
  for (u32 k = 0; k < 2; ++k) {
    place_program(0xA210, kPs + 0x1000 * k, k == 0 ? first : second);
    LatteShader_SelectForDraw();
    EXPECT_EQ(active_text(1), texts[k]) << "program " << k;
  }
  EXPECT_EQ(renderer.shader_calls.size(), created) << "each program's shader came from the cache";
}

TEST_F(ShaderCache, DamagedRecordsAreCountedAndDeleted) {
  LatteShaderCache_Load();
  LatteShader_SelectForDraw();
  const u64 psBase = LatteShader_GetActivePixelShader()->baseHash;
  const u64 psKey = LatteShaderCache_RecordKey(LatteShader_GetActivePixelShader()->auxHash,
                                               LatteShader_GetActivePixelShader()->programIdentity);
  restart();
  std::vector<u8> good;
  {
    auto cache = FileCache::Open(file(), false, 0);
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->GetFile(LatteShaderCache_MakeEntryKey(psBase, 2), psKey, good));
    std::vector<u8> wrongVersion = good, trailing = good, shortOne(good.begin(), good.begin() + 7),
                    cut(good.begin(), good.end() - 1);
    wrongVersion[0] = 0x03;  // a record form no build wrote
    trailing.push_back(0);
    std::vector<u8> unknownKind = good;
    unknownKind[0] = 0x31;
    u64 key = 100;
    for (const auto* bad : {&wrongVersion, &trailing, &shortOne, &cut, &unknownKind})
      cache->AddFile(key++, 1, bad->data(), s32(bad->size()));
  }
  std::string log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 7u); });
  for (int slot = 3; slot <= 7; ++slot)
    EXPECT_NE(log.find(fmt::format("Shader cache entry {} invalid, deleting...", slot)), std::string::npos) << log;
  EXPECT_NE(log.find("Shader cache loaded with 7 shaders"), std::string::npos) << log;
  restart();
  // Deleted: the next start counts only the two good records.
  log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 2u); });
  EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
}

TEST_F(ShaderCache, VersionTwoIsKeptAndForeignVersionsReplaced) {
  std::filesystem::create_directories(file().parent_path());
  {
    auto cache = FileCache::Create(file(), 2);
    std::vector<u8> junk(20, 0x77);
    cache->AddFile(1, 1, junk.data(), 20);
  }
  std::string log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 1u); });
  EXPECT_NE(log.find("Shader cache entry 1 invalid"), std::string::npos) << log;
  restart();
  {
    auto cache = FileCache::Open(file(), false, 0);
    EXPECT_EQ(cache->GetExtraVersion(), 2u);
  }
  FileCache::Create(file(), 12345);
  EXPECT_EQ(LatteShaderCache_Load(), 0u);
  restart();
  auto cache = FileCache::Open(file(), false, 0);
  EXPECT_EQ(cache->GetExtraVersion(), LatteShaderCache_ExtraVersion(kTitle));
}

TEST_F(ShaderCache, AnUnusableFolderEndsTheLoadWithItsMessage) {
  std::filesystem::create_directories(lib_bridge::cache_dir() / "shaderCache/transferable");
  std::filesystem::create_directories(file());  // a folder where the file should be
  std::string log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 0u); });
  EXPECT_NE(log.find("Unable to open or create shader cache file \"" + lib_bridge::to_utf8_slashes(file()) + "\""),
            std::string::npos)
      << log;
  EXPECT_FALSE(LatteShaderCache_IsOpen());
  LatteShader_SelectForDraw();  // the writers find no cache
}
// A pixel record edited under its stored hashes (its registers or its program changed, the
// hashes left as they were) is not the state those hashes name: the load drops it, and the
// live state's draw gets a translation of its own state. A record of an earlier build (no
// check word) is caught by its base hash, which its program and registers give again; a
// record of this build by its check word as well.
TEST_F(ShaderCache, ARecordEditedUnderItsStoredHashesIsNeverServed) {
  struct Edit {
    const char* what;
    std::function<void(RecordParts&)> apply;
  };
  const Edit edits[] = {
      {"a pixel-input register (semantic 5 to 12)", [](RecordParts& r) { r.registers[0xA191] = 12; }},
      {"the input count", [](RecordParts& r) { r.registers[0xA1B3] = 2; }},
      {"a program word (the exported register 1 to 2)",
       [](RecordParts& r) {
         CacheStreamReader reader(r.rest.data(), u32(r.rest.size()));
         std::vector<u8> program;
         ASSERT_TRUE(ReadCompressedBlob(reader, program));
         ASSERT_GE(program.size(), 8u);
         u32 w0;
         std::memcpy(&w0, program.data(), 4);
         ASSERT_EQ((w0 >> 15) & 0x7F, 1u);
         w0 += 1u << 15;  // the export's source register, bits 15 to 21 of its first word
         std::memcpy(program.data(), &w0, 4);
         CacheStreamWriter w;
         WriteCompressedBlob(program.data(), u32(program.size()), w);
         r.rest = w.Data();
       }},
  };
  for (const bool earlierBuild : {true, false})
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(edit.what) + (earlierBuild ? ", a record of an earlier build" : ", a record of this build"));
      std::filesystem::remove_all(lib_bridge::cache_dir() / "shaderCache");
      LatteShaderCache_Load();
      LatteShader_SelectForDraw();
      const LatteTranslatedShader* ps = LatteShader_GetActivePixelShader();
      const u64 psBase = ps->baseHash, psKey = LatteShaderCache_RecordKey(ps->auxHash, ps->programIdentity);
      const std::string liveText = active_text(1);
      restart();
      {
        auto cache = FileCache::Open(file(), false, 0);
        ASSERT_TRUE(cache);
        const u64 entry = LatteShaderCache_MakeEntryKey(psBase, 2);
        std::vector<u8> record;
        ASSERT_TRUE(cache->GetFile(entry, psKey, record));
        std::vector<u8> edited;
        if (earlierBuild) {
          RecordParts parts(as_earlier_build(record), 18);  // kind, base and aux hash, the geometry flag
          edit.apply(parts);
          edited = parts.bytes();
        } else {
          const u64 checkWord = LatteShaderCache_RecordChecksum(record.data(), u32(record.size() - 8));
          RecordParts parts(std::vector<u8>(record.begin(), record.end() - 8), 18);
          edit.apply(parts);
          edited = parts.bytes();
          for (int i = 7; i >= 0; --i) edited.push_back(u8(checkWord >> (8 * i)));
        }
        ASSERT_NE(edited, record);
        ASSERT_TRUE(cache->DeleteFile(entry, psKey));
        cache->AddFile(entry, psKey, edited.data(), s32(edited.size()));
      }
      const std::string log = logged([] { LatteShaderCache_Load(); });
      EXPECT_NE(log.find("invalid, deleting"), std::string::npos) << log;
      const size_t loaded = renderer.shader_calls.size();
      LatteShader_SelectForDraw();
      EXPECT_EQ(renderer.shader_calls.size(), loaded + 1) << "the draw was served the edited record";
      EXPECT_EQ(active_text(1), liveText);
      restart();
    }
}

// One bit of a cache file flipped, at places spread over the whole file: whatever the load
// keeps, every draw of the two states gets the text its own state translates to (or a fresh
// translation), never another state's and never an error shader. Records of this build carry
// a check word; those of an earlier build are checked by their hashes and program identity.
TEST_F(ShaderCache, ABitFlipAnywhereInTheFileNeverServesAnotherStatesText) {
  struct State {
    std::function<void()> set;
    std::string texts[3];
  };
  State states[2] = {{[this] {
                        reg(0xA290) = 0;
                        place_program(0xA216, kVs, export_vertex_program());
                        reg(0xA191) = 5;
                      }},
                     {[this] { geometry_on(); }}};
  auto draw_all = [&](const std::function<void(State&, u32)>& check) {
    for (State& st : states) {
      st.set();
      LatteShader_SelectForDraw();
      for (u32 stage = 0; stage < 3; ++stage) check(st, stage);
    }
  };
  for (const bool earlierBuild : {false, true}) {
    SCOPED_TRACE(earlierBuild ? "records of an earlier build" : "records of this build");
    std::filesystem::remove_all(lib_bridge::cache_dir() / "shaderCache");
    LatteShaderCache_Load();
    draw_all([&](State& st, u32 stage) { st.texts[stage] = active_text(stage); });
    ASSERT_EQ(states[0].texts[2], "(no shader)");
    for (const State& st : states)
      for (u32 stage = 0; stage < (&st == &states[0] ? 2u : 3u); ++stage) ASSERT_NE(st.texts[stage][0], '(');
    ASSERT_EQ(renderer.shader_calls.size(), 5u);
    restart();
    if (earlierBuild) {
      auto cache = FileCache::Open(file(), false, 0);
      ASSERT_TRUE(cache);
      struct Entry {
        u64 key1, key2;
        std::vector<u8> bytes;
      };
      std::vector<Entry> entries;
      for (s32 i = 0; i < cache->GetFileCount(); ++i) {
        Entry e{};
        if (cache->GetFileByIndex(i, &e.key1, &e.key2, e.bytes)) entries.push_back(std::move(e));
      }
      ASSERT_EQ(entries.size(), 5u);
      for (const Entry& e : entries) {
        ASSERT_TRUE(cache->DeleteFile(e.key1, e.key2));
        const std::vector<u8> earlier = as_earlier_build(e.bytes);
        cache->AddFile(e.key1, e.key2, earlier.data(), s32(earlier.size()));
      }
    }
    std::vector<u8> original;
    {
      std::ifstream in(file(), std::ios::binary);
      original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(original.size(), 64u);
    const u64 bits = original.size() * 8;
    constexpr u32 kFlips = 600;
    u32 kept = 0;
    for (u32 i = 0; i < kFlips; ++i) {
      const u64 bit = (i * (bits / kFlips) + i % 7) % bits;
      std::vector<u8> flipped = original;
      flipped[bit / 8] ^= u8(1u << (bit % 8));
      {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flipped.data()), std::streamsize(flipped.size()));
      }
      logged([] { LatteShaderCache_Load(); });
      const size_t loaded = renderer.shader_calls.size();
      draw_all([&](State& st, u32 stage) {
        EXPECT_EQ(active_text(stage), st.texts[stage]) << "bit " << bit << " of " << bits << ", stage " << stage;
      });
      if (renderer.shader_calls.size() == loaded) ++kept;
      restart();
      if (HasFailure()) return;
    }
    // Most flips fall where nothing is read or are caught; the loaded records serve.
    EXPECT_GT(kept, 0u);
  }
}
}  // namespace
