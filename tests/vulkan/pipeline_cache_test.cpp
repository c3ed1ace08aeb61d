// The on-disk caches on lavapipe with the real translator: a first start records the shaders
// the game selects, their SPIR-V and the draw pipelines built from them; a second start on
// the same folder loads the shaders without glslang and replays the pipelines.
#include "shaders/stage_programs.h"
#include "vulkan/pipeline_cache.h"

#include <gtest/gtest.h>
// GoogleTest brings windows.h on Windows, whose DeleteFile macro would rename the file cache's
// method in this file alone.
#ifdef DeleteFile
#undef DeleteFile
#endif

#include <cstring>
#include <functional>
#include <string>

#include "core/guest_memory.h"
#include "host/lib_support.h"
#include "latte/active_shaders.h"
// windows.h, which the Windows build of the tests includes first, defines CONTEXT_CONTROL.
#undef CONTEXT_CONTROL
#include "gx2/pm4.h"
#include "latte/buffer_cache.h"
#include "latte/command_processor.h"
#include "latte/draw_stats.h"
#include "latte/frame_counter.h"
#include "latte/gpu_registers.h"
#include "latte/fetch_programs.h"
#include "latte/render_targets.h"
#include "latte_asm/latte_asm.h"
#include "shaders/file_cache.h"
#include "shaders/ps_input_table.h"
#include "shaders/registry.h"
#include "shaders/selection.h"
#include "shaders/shader_cache.h"
#include "vulkan/cached_fbo.h"
#include "vulkan/pipeline_cache_record.h"
#include "vulkan/pipeline_info.h"
#include "vulkan/shader_vk.h"
#include "vulkan/spirv_cache.h"
#include "vulkan/textures.h"
#include "vulkan/vulkan_env.h"
#include "draw_fixture.h"

namespace {
using ks::test::export_vertex_program;
using ks::test::place_program;
namespace la = latte_asm;
namespace mem = ks::mem;

constexpr u32 kVs = 0x20200000, kPs = 0x20210000, kPs2 = 0x20211000, kPs3 = 0x20212000, kFs = 0x20250000;
constexpr u32 kSize = 64;

std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

u32& reg(u32 n) { return g_latte_registers.registers[n]; }

std::vector<u32> pixel_program(u32 gpr, bool leadingNop = false) {
  la::Program p;
  if (leadingNop) p.add(la::cf(la::NOP, 0, 1, 0, 0, false));
  p.add(la::cf_export(la::EXPORT_DONE, 0, 0, gpr, {0, 1, 2, 3}, 0, true));
  return p.words();
}

class PipelineCacheOnLavapipe : public ks::test::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (!env) return;
    // The renderer's driver-cache saver owns "shaderCache/driver"; these folders are ours.
    std::filesystem::remove_all(lib_bridge::cache_dir() / "shaderCache" / "transferable");
    std::filesystem::remove_all(lib_bridge::cache_dir() / "shaderCache" / "precompiled");
    std::filesystem::create_directories(lib_bridge::cache_dir() / "shaderCache" / "transferable");
    mem::reserve_guest_memory();
    LatteGpuRegisters_Clear();
    LatteGpuRegisters_SetInitialValues();
    g_finished_frames = 1000;
    LatteShader_InstallHooks();
    LatteShaderCache_Backend().stopRequested = nullptr;
    ks::test::set_one_input_registers();
    ks::test::place_empty_fetch_shader(kFs);
    place_program(0xA216, kVs, export_vertex_program());
    place_program(0xA210, kPs, pixel_program(1));
    // One 64 x 64 RGBA8 colour buffer, as the registers and as the bound target; the pixel
    // stage exports to it (CB_SHADER_MASK), so a replayed state is the one the draw binds.
    reg(0xA08F) = 0xF;
    reg(0xA010) = 0x300000;
    reg(0xA018) = 7 | (63u << 10);
    reg(0xA028) = 0x1A << 2;
    reg(0xA08E) = 0xF;
    reg(0xA091) = kSize | (kSize << 16);
    reg(0xA202) = 0xCC << 16;
    target = new LatteTextureVk(r, 1, 0x30000000, 0, 0x1A, kSize, kSize, 1, kSize, 1, 0, 4, false);
    target->AllocateOnHost();
    target->backendMemoryAllocated = 1;
    targetView = target->CreateView(1, 0x1A, 0, 1, 0, 1);
    LatteTextureView* color[8] = {targetView};
    LatteTargets_SetAttachments(color, nullptr, false);
    fbo = r->CreateCachedFBO(0x99);
    r->ActivateCachedFBO(fbo);
  }
  void BeforeTeardown() override {
    restart();
    LatteTargets_SetAttachments(nullptr, nullptr, false);
    r->ActivateCachedFBO(nullptr);
    LatteCachedFBO::Release(fbo);
    delete targetView;
    delete target;
    finish_all();
  }
  // Ends the run as the GPU thread's exit does, with every queued record on disk.
  void restart() {
    PipelineCache::Instance().WaitForWriter();
    FileCache_FlushAsync();
    LatteShaderCache_Close();
    LatteShader_SetActiveSelection(nullptr, nullptr, nullptr, nullptr);
    LatteShader_UnloadAll();
    LatteShader_ResetProgramHashCache();
  }
  // The game's draw: its shaders selected (translated on first sight) and its pipeline made.
  PipelineInfo* draw() {
    LatteShader_SelectForDraw();
    if (!LatteShader_GetActiveVertexShader() || !LatteShader_GetActivePixelShader()) return nullptr;
    PipelineInfo* info = r->FindPipelineInfo();
    return info ? info : r->CreatePipelineInfo(3);
  }
  LatteTextureVk* target = nullptr;
  LatteTextureView* targetView = nullptr;
  LatteCachedFBO* fbo = nullptr;
};

TEST_F(PipelineCacheOnLavapipe, ASecondStartLoadsShadersWithoutGlslangAndReplaysPipelines) {
  if (!env) return;
  PipelineCache& cache = PipelineCache::Instance();
  std::string first = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 0u); });
  EXPECT_NE(first.find("Shader cache loaded with 0 shaders"), std::string::npos) << first;
  EXPECT_EQ(cache.LoaderThreadCount(), 0u) << "the loader threads end with the load";

  const u32 writtenBefore = cache.WrittenRecordCount();
  PipelineInfo* info = draw();
  ASSERT_NE(info, nullptr);
  const u64 vsBase = LatteShader_GetActiveVertexShader()->baseHash;
  const u64 state = info->pipelineStateHash;
  EXPECT_TRUE(info->IsReady());
  // The same state met again, and a second pixel shader with its own pipeline.
  EXPECT_EQ(draw(), info);
  place_program(0xA210, kPs2, pixel_program(2));
  ASSERT_NE(draw(), nullptr);
  cache.WaitForWriter();
  EXPECT_EQ(cache.WrittenRecordCount(), writtenBefore + 2);
  EXPECT_TRUE(cache.HasPipeline(vsBase, state));
  restart();
  {
    auto spirv = FileCache::Open(SpirvCache_FilePath(0x000500004B535431ull), true, SpirvCache_GetVersion());
    ASSERT_TRUE(spirv);
    EXPECT_EQ(spirv->GetValidFileCount(), 3);
  }

  // Second start: three shaders, every one from the SPIR-V cache, both pipelines replayed.
  const s32 glslangBefore = g_glslangCompileCount.load();
  const u32 replayedBefore = cache.ReplayedCount();
  std::string second = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 3u); });
  EXPECT_NE(second.find("Shader cache loaded with 3 shaders"), std::string::npos) << second;
  EXPECT_EQ(second.find("not found"), std::string::npos) << second;
  EXPECT_EQ(second.find("corrupted"), std::string::npos) << second;
  EXPECT_EQ(g_glslangCompileCount.load(), glslangBefore) << "a shader of the cache went through glslang";
  EXPECT_EQ(cache.ReplayedCount(), replayedBefore + 2);
  // The replayed state is the live one: the draw finds it recorded and writes nothing.
  EXPECT_TRUE(cache.HasPipeline(vsBase, state));
  const u32 writtenAfterLoad = cache.WrittenRecordCount();
  place_program(0xA210, kPs, pixel_program(1));
  PipelineInfo* again = draw();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsReady());
  EXPECT_EQ(again->pipelineStateHash, state);
  cache.WaitForWriter();
  EXPECT_EQ(cache.WrittenRecordCount(), writtenAfterLoad);
  EXPECT_EQ(g_glslangCompileCount.load(), glslangBefore) << "the draw found its shaders loaded";

  // A shader compiled after the load goes through glslang, is counted and is stored.
  const s32 compiledBefore = g_compiledShaderCount.load();
  place_program(0xA210, kPs3, pixel_program(1, true));
  ASSERT_NE(draw(), nullptr);
  LatteShader_GetActivePixelShader()->rendererShader->WaitUntilReady();
  EXPECT_EQ(g_glslangCompileCount.load(), glslangBefore + 1);
  EXPECT_GE(g_compiledShaderCount.load(), compiledBefore + 1);
  EXPECT_EQ(env->validation_errors(), "");
}

// A pipeline record that names its shaders by keys of an earlier form: the load finds them
// by the record's registers, replays the pipeline, and the draw writes nothing new.
TEST_F(PipelineCacheOnLavapipe, ARecordOfEarlierShaderKeysReplays) {
  if (!env) return;
  PipelineCache& cache = PipelineCache::Instance();
  LatteShaderCache_Load();
  PipelineInfo* info = draw();
  ASSERT_NE(info, nullptr);
  const u64 vsBase = LatteShader_GetActiveVertexShader()->baseHash;
  const u64 state = info->pipelineStateHash;
  restart();
  {
    auto file = FileCache::Open(PipelineCache_FilePath(0x000500004B535431ull), true,
                                PipelineCacheExtraVersion(0x000500004B535431ull));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->GetValidFileCount(), 1);
    std::vector<u8> record;
    u64 k1 = 0, k2 = 0;
    for (s32 i = 0; i < file->GetFileCount() && record.empty(); ++i) file->GetFileByIndex(i, &k1, &k2, record);
    ASSERT_FALSE(record.empty());
    PipelineCacheJob job{};
    std::string message;
    ASSERT_TRUE(PipelineCache_DecodeRecord(record.data(), u32(record.size()), job, message)) << message;
    job.shaders[0].auxHash ^= 0x0123456789ABCDEFull;
    job.shaders[2].auxHash ^= 0x0FEDCBA987654321ull;
    ASSERT_TRUE(file->DeleteFile(k1, k2));
    const std::vector<u8> earlier = PipelineCache_EncodeRecord(job);
    PipelineCache_RecordKey(earlier, k1, k2);
    file->AddFile(k1, k2, earlier.data(), s32(earlier.size()));
  }
  const u32 replayedBefore = cache.ReplayedCount();
  const std::string log = logged([] { EXPECT_EQ(LatteShaderCache_Load(), 2u); });
  EXPECT_EQ(log.find("not found"), std::string::npos) << log;
  EXPECT_EQ(cache.ReplayedCount(), replayedBefore + 1);
  EXPECT_TRUE(cache.HasPipeline(vsBase, state));
  const u32 writtenAfterLoad = cache.WrittenRecordCount();
  ASSERT_NE(draw(), nullptr);
  cache.WaitForWriter();
  EXPECT_EQ(cache.WrittenRecordCount(), writtenAfterLoad);
  EXPECT_EQ(env->validation_errors(), "");
}

// Records that cannot be replayed are dropped, each counted as processed, and the load ends.
TEST_F(PipelineCacheOnLavapipe, DamagedAndOrphanRecordsAreDropped) {
  if (!env) return;
  PipelineCache& cache = PipelineCache::Instance();
  {
    auto file = FileCache::OpenOrCreate(PipelineCache_FilePath(0x000500004B535431ull), true,
                                        PipelineCacheExtraVersion(0x000500004B535431ull));
    ASSERT_TRUE(file);
    PipelineCacheJob job{};
    job.shaders[0] = {0x1111, 0x2222, true};
    job.shaders[2] = {0x3333, 0x4444, true};
    std::vector<u8> orphan = PipelineCache_EncodeRecord(job);  // its shaders are not loaded
    std::vector<u8> foreign = orphan;
    foreign[0] = 2;
    job.shaders[2].present = false;
    std::vector<u8> noPixel = PipelineCache_EncodeRecord(job);
    u64 k1, k2;
    for (const auto* record : {&orphan, &foreign, &noPixel}) {
      PipelineCache_RecordKey(*record, k1, k2);
      file->AddFile(k1, k2, record->data(), s32(record->size()));
    }
  }
  std::string log = logged([&] {
    EXPECT_EQ(cache.BeginLoading(0x000500004B535431ull), 3u);
    u32 processed = 0;
    while (cache.LoadStep(processed)) {
    }
    EXPECT_EQ(processed, 3u);
    cache.EndLoading();
  });
  EXPECT_NE(log.find("Vertex shader not found in cache"), std::string::npos) << log;
  EXPECT_NE(log.find("Cached Vulkan pipeline corrupted or has unknown version"), std::string::npos) << log;
  EXPECT_EQ(log.find("Pixel shader"), std::string::npos) << "a record without a pixel shader is skipped silently";
  EXPECT_EQ(cache.LoaderThreadCount(), 0u);
  cache.Close();
  EXPECT_EQ(env->validation_errors(), "");
}

// A file of another version is replaced by an empty one; limited parallel pipeline creation
// replays on one thread.
TEST_F(PipelineCacheOnLavapipe, AForeignFileIsReplacedAndLimitedDriversGetOneThread) {
  if (!env) return;
  PipelineCache& cache = PipelineCache::Instance();
  {
    auto file = FileCache::Create(PipelineCache_FilePath(0x000500004B535431ull), 12345);
    ASSERT_TRUE(file);
    const u8 bytes[4] = {1, 5, 0, 0};
    file->AddFile(1, 2, bytes, 4);
  }
  r->features.oldNvidiaDriver = true;
  EXPECT_EQ(cache.BeginLoading(0x000500004B535431ull), 0u);
  EXPECT_EQ(cache.LoaderThreadCount(), 1u);
  u32 processed = 7;
  EXPECT_FALSE(cache.LoadStep(processed));
  EXPECT_EQ(processed, 0u);
  cache.EndLoading();
  r->features.oldNvidiaDriver = false;
  cache.Close();
  auto reopened = FileCache::Open(PipelineCache_FilePath(0x000500004B535431ull), true,
                                  PipelineCacheExtraVersion(0x000500004B535431ull));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->GetValidFileCount(), 0);
}
}  // namespace

namespace {
// Two states known under one pair of hashes, as when their hashes meet: each is written once,
// and the first again is not.
TEST_F(PipelineCacheOnLavapipe, StatesUnderHashesThatMeetAreEachWritten) {
  if (!env) return;
  PipelineCache& cache = PipelineCache::Instance();
  EXPECT_EQ(cache.BeginLoading(0x000500004B535431ull), 0u);
  cache.EndLoading();
  const u32 before = cache.WrittenRecordCount();
  const std::pair<u32, u32> clipAndViewport[] = {{1u << 10, 0}, {0, 1u << 1}, {1u << 10, 0}};
  for (const auto& [clip, viewport] : clipAndViewport) {
    reg(0xA204) = clip;
    reg(0xA206) = viewport;
    cache.AddCurrentStateIfNew(0xABC, 0x7777);
  }
  cache.WaitForWriter();
  EXPECT_EQ(cache.WrittenRecordCount(), before + 2);
  EXPECT_TRUE(cache.HasPipeline(0xABC, 0x7777));
  restart();
  auto file = FileCache::Open(PipelineCache_FilePath(0x000500004B535431ull), true,
                              PipelineCacheExtraVersion(0x000500004B535431ull));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetValidFileCount(), 2);
}
}  // namespace

namespace {
// Jobs queued while the file closes are written before it goes or dropped; none arrives at a
// closed file.
TEST_F(PipelineCacheOnLavapipe, JobsAfterCloseAreDropped) {
  if (!env) return;
  PipelineCache& cache = PipelineCache::Instance();
  EXPECT_EQ(cache.BeginLoading(0x000500004B535431ull), 0u);
  cache.EndLoading();
  const u32 before = cache.WrittenRecordCount();
  for (u32 i = 0; i < 64; ++i) cache.AddCurrentStateIfNew(0xABC, 0x1000 + i);
  cache.Close();
  cache.WaitForWriter();
  const u32 written = cache.WrittenRecordCount();
  EXPECT_LE(written, before + 64);
  cache.AddCurrentState(0xABC, 0x5000);
  cache.WaitForWriter();
  EXPECT_EQ(cache.WrittenRecordCount(), written);
  FileCache_FlushAsync();
  auto file = FileCache::Open(PipelineCache_FilePath(0x000500004B535431ull), true,
                              PipelineCacheExtraVersion(0x000500004B535431ull));
  ASSERT_TRUE(file);
  // Every job gathered the same registers and no shaders: one record, however many were written.
  EXPECT_LE(file->GetValidFileCount(), 1);
}
}  // namespace

namespace {
// Only the game's own shaders use the SPIR-V cache: a graphic pack's replacement (same
// hashes, other text), a shader of the renderer's own, and any shader while a tracing tool
// wants debug information neither read nor write it.
TEST_F(PipelineCacheOnLavapipe, OnlyGameShadersUseTheSpirvCache) {
  if (!env) return;
  const char* kText = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(0.25); }\n";
  struct Case {
    const char* name;
    bool game, pack, tracing, cached;
  };
  const Case cases[] = {{"game shader", true, false, false, true},
                        {"graphic-pack shader", true, true, false, false},
                        {"renderer's own shader", false, false, false, false},
                        {"game shader under a tracing tool", true, false, true, false}};
  std::filesystem::create_directories(lib_bridge::cache_dir() / "shaderCache" / "precompiled");
  u64 hash = 0x5000;
  for (const Case& c : cases) {
    ++hash;
    // A text of its own for each case: the cache keys modules by their text.
    const std::string text = std::string(kText) + "// " + c.name + "\n";
    SpirvCache_Open(0x000500004B535431ull);
    r->features.tracingTool = c.tracing;
    auto compile = [&] {
      auto* s = static_cast<RendererShaderVk*>(r->CreateShader(1, hash, 7, text, c.game, c.pack));
      s->CompileImmediately();
      EXPECT_NE(s->shaderModule, VK_NULL_HANDLE) << c.name;
      delete s;
    };
    compile();  // an empty cache in its loading phase: compiled, and stored when cacheable
    const s32 before = g_glslangCompileCount.load();
    compile();
    EXPECT_EQ(g_glslangCompileCount.load() == before, c.cached) << c.name;
    r->features.tracingTool = false;
    SpirvCache_EndLoading();
    SpirvCache_Close();
    auto file = FileCache::Open(SpirvCache_FilePath(0x000500004B535431ull), true, SpirvCache_GetVersion());
    ASSERT_TRUE(file);
    std::vector<u8> bytes;
    u64 k1, k2;
    SpirvCache_MakeKey(1, text, k1, k2);
    EXPECT_EQ(file->GetFile(k1, k2, bytes), c.cached) << c.name;
  }
  // Outside the loading phase a cached shader is compiled again and counted.
  SpirvCache_Open(0x000500004B535431ull);
  SpirvCache_EndLoading();
  const s32 glslang = g_glslangCompileCount.load(), counted = g_compiledShaderCount.load();
  auto* s = static_cast<RendererShaderVk*>(
      r->CreateShader(1, 0x5001, 7, std::string(kText) + "// " + cases[0].name + "\n", true, false));
  s->CompileImmediately();
  delete s;
  EXPECT_EQ(g_glslangCompileCount.load(), glslang + 1);
  EXPECT_GE(g_compiledShaderCount.load(), counted + 1);
  SpirvCache_Close();
  EXPECT_EQ(env->validation_errors(), "");
}
}  // namespace

namespace {
u32 fbits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}
la::Alu mov(u32 gpr, u32 chan, la::Src s) { return la::op2(0x19, {gpr, chan}, s); }

// A loop over loop constant 3 of the stage, around the given clause words.
la::CfWord loop_start() {
  la::CfWord start = la::cf(la::LOOP_START_NO_AL);
  start.w1 = la::put(start.w1, la::cf_field::CF_CONST, 3);
  return start;
}

// Places one point: R1 starts at (-0.75, 0, 0, 1) and each round of its counted loop moves it
// 0.5 to the right; it is the position and parameter 0.
std::vector<u32> moving_point_program() {
  la::Program p;
  p.alu(la::ALU, {{{mov(1, 0, la::literal(0)), mov(1, 1, la::zero()), mov(1, 2, la::zero()), mov(1, 3, la::one())},
                   {fbits(-0.75f)}}});
  p.add(loop_start());
  p.alu(la::ALU, {{{la::op2(0, {1, 0}, la::gpr(1, 0), la::literal(0))}, {fbits(0.5f)}}});
  p.add(la::cf(la::LOOP_END));
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 1, {0, 1, 2, 3}, 0, true));
  return p.words();
}

// White wherever it is drawn.
std::vector<u32> white_pixel_program() {
  la::Program p;
  p.alu(la::ALU, {{{mov(1, 0, la::one()), mov(1, 1, la::one()), mov(1, 2, la::one()), mov(1, 3, la::one())}}});
  p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  return p.words();
}

// The draw path with the game's programs through the real translator: one program's
// translations for two register states each get a pipeline of their own.
class PipelineKeysOnLavapipe : public PipelineCacheOnLavapipe {
 protected:
  void SetUp() override {
    PipelineCacheOnLavapipe::SetUp();
    if (!env) return;
    LatteGpuBuffers_UnloadAll();
    ASSERT_TRUE(LatteGpuBuffers_Init(ks::test::draw::kCacheSize));
    ks::test::draw::DrawObjects::cover_target(r);
  }
  void BeforeTeardown() override {
    LatteGpuBuffers_UnloadAll();
    PipelineCacheOnLavapipe::BeforeTeardown();
  }
  std::vector<u32> read_back() { return ks::test::draw::read_back(r, static_cast<LatteTextureVk*>(target)); }
  // One point drawn on a black target with the game's selection; the pipeline it drew with.
  PipelineInfo* draw_point() {
    r->EndRenderPass();
    ks::test::draw::clear_to_black(r, static_cast<LatteTextureVk*>(target));
    LatteShader_SelectForDraw();
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
    r->ExecuteDraw(0, 0, 1, 1, 0, 0xFFFF, {1, 1, 0, 0, 0, 0, 0, 0});
    return r->currentPipelineInfo;
  }
  // The number of white pixels in the 8 x 8 square around the centre (x, y).
  static u32 white_around(const std::vector<u32>& pixels, u32 x, u32 y) {
    u32 n = 0;
    for (u32 j = y - 4; j < y + 4; ++j)
      for (u32 i = x - 4; i < x + 4; ++i) n += pixels[j * kSize + i] == 0xFFFFFFFFu;
    return n;
  }
};

// One vertex program with a counted loop drawn with counts 1 and 3: each count is a vertex
// shader and a pipeline of its own, and each draw puts its point where its count moves it
// (x = -0.25 and 0.75 in clip space), the other place left black.
TEST_F(PipelineKeysOnLavapipe, AVertexProgramsLoopCountsDrawWithPipelinesOfTheirOwn) {
  if (!env) return;
  place_program(0xA216, kVs, moving_point_program());
  place_program(0xA210, kPs, white_pixel_program());
  reg(0x2256) = 1;         // points
  reg(0xA280) = 64 << 16;  // 8 pixels wide
  struct Draw {
    u32 count, x;
  };
  const Draw draws[] = {{1, 24}, {3, 56}};
  const u32 elsewhere[] = {56, 24};
  PipelineInfo* infos[2] = {};
  LatteTranslatedShader* shaders[2] = {};
  for (u32 round = 0; round < 2; ++round)
    for (u32 k = 0; k < 2; ++k) {
      SCOPED_TRACE(testing::Message() << "count " << draws[k].count << ", round " << round);
      reg(0xF880 + 32 + 3) = draws[k].count;
      PipelineInfo* info = draw_point();
      ASSERT_NE(info, nullptr);
      EXPECT_TRUE(info->IsReady());
      LatteTranslatedShader* vs = LatteShader_GetActiveVertexShader();
      EXPECT_EQ(info->vertexShader, vs) << "the draw's pipeline was built with another state's vertex shader";
      if (round == 0) {
        infos[k] = info;
        shaders[k] = vs;
      } else {
        EXPECT_EQ(info, infos[k]) << "each state finds its pipeline again";
      }
      const std::vector<u32> pixels = read_back();
      EXPECT_EQ(white_around(pixels, draws[k].x, 32), 64u);
      EXPECT_EQ(white_around(pixels, elsewhere[k], 32), 0u);
    }
  EXPECT_NE(shaders[0], shaders[1]);
  EXPECT_EQ(shaders[0]->baseHash, shaders[1]->baseHash);
  EXPECT_NE(infos[0], infos[1]);
  EXPECT_EQ(env->validation_errors(), "");
}

// The translations of one program that differ in their aux hash alone get pipelines of their
// own in each stage: a vertex program's loop counts and stream-out strides, a geometry
// program's loop counts.
struct StageState {
  const char* name;
  u32 stage;  // 0 vertex, 2 geometry
  std::function<void()> place;
  u32 reg, first, second;
};

void PrintTo(const StageState& s, std::ostream* os) { *os << s.name; }

class PipelineKeyParts : public PipelineCacheOnLavapipe, public testing::WithParamInterface<StageState> {};

TEST_P(PipelineKeyParts, EachStateGetsThePipelineOfItsOwnShader) {
  if (!env) return;
  const StageState& st = GetParam();
  st.place();
  auto active = [&] {
    return st.stage == 0 ? LatteShader_GetActiveVertexShader() : LatteShader_GetActiveGeometryShader();
  };
  auto pipeline_of = [&](u32 value) {
    reg(st.reg) = value;
    PipelineInfo* info = draw();
    EXPECT_EQ(LatteShader_GetShaderErrorFlag(), 0);
    EXPECT_NE(info, nullptr);
    if (info) {
      EXPECT_EQ(st.stage == 0 ? info->vertexShader : info->geometryShader, active())
          << "the pipeline holds another state's shader";
      EXPECT_EQ(info->pixelShader, LatteShader_GetActivePixelShader());
    }
    return info;
  };
  PipelineInfo* first = pipeline_of(st.first);
  LatteTranslatedShader* firstShader = active();
  PipelineInfo* second = pipeline_of(st.second);
  ASSERT_TRUE(first && second && firstShader);
  EXPECT_NE(active(), firstShader);
  EXPECT_EQ(active()->baseHash, firstShader->baseHash);
  EXPECT_NE(second, first);
  EXPECT_EQ(pipeline_of(st.first), first);
  EXPECT_EQ(pipeline_of(st.second), second);
  EXPECT_EQ(env->validation_errors(), "");
}

void place_streamout_vertex() {
  la::Program p;
  p.add(la::cf_mem(la::MEM_STREAM0, 0, 1, 3, 0xF));
  p.add(la::cf_export(la::EXPORT, 1, 60, 1));
  p.add(la::cf_export(la::EXPORT_DONE, 2, 0, 1, {0, 1, 2, 3}, 0, true));
  place_program(0xA216, kVs, p.words());
  reg(0xA2AC) = 1;
}

void place_geometry(bool loop) {
  reg(0xA290) = 3;
  reg(0xA29B) = 2;
  reg(0xA22B) = 24;
  reg(0xA232) = 8;
  reg(0xA191) = 0;
  la::Program es;
  es.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 0, 3));
  es.add(la::cf_mem(la::MEM_RING, 8, 2, 0, 0xF, 0, 3, 0, true));
  place_program(0xA220, 0x20240000, es.words());
  // Two fetches from the ring: offset 0 into R1, 16 into R2.
  la::Vtx ring0, ring1;
  ring0.buffer = ring1.buffer = 159;
  ring0.dstGpr = 1;
  ring1.dstGpr = 2;
  ring1.offset = 16;
  const std::vector<std::array<u32, 4>> ring = {la::encode(ring0), la::encode(ring1)};
  la::Program gs;
  if (loop) gs.add(loop_start()), gs.add(la::cf(la::LOOP_END));
  gs.fetch(ring);
  gs.add(la::cf_mem(la::MEM_RING, 0, 1, 0, 0xF, 1, 3));
  gs.add(la::cf(la::EMIT_VERTEX));
  gs.add(la::cf(la::NOP, 0, 1, 0, 0, true));
  place_program(0xA21B, 0x20220000, gs.words());
  // The copy program: the ring's position and parameter 0.
  la::Program copy;
  copy.fetch(ring, la::VTX);
  copy.add(la::cf_export(la::EXPORT, 1, 60, 1));
  copy.add(la::cf_export(la::EXPORT_DONE, 2, 0, 2, {0, 1, 2, 3}, 0, true));
  place_program(0xA216, 0x20230000, copy.words());
}

const StageState kStageStates[] = {
    {"VertexLoopCounts", 0, [] { place_program(0xA216, kVs, moving_point_program()); }, 0xF880 + 32 + 3, 1, 3},
    {"VertexStreamOutStrides", 0, place_streamout_vertex, 0xA2B5, 4, 8},
    {"GeometryLoopCounts", 2, [] { place_geometry(true); }, 0xF880 + 64 + 3, 2, 5},
};
INSTANTIATE_TEST_SUITE_P(States, PipelineKeyParts, testing::ValuesIn(kStageStates),
                         [](const auto& info) { return info.param.name; });
}  // namespace

namespace {
la::AluGroup fill(u32 gpr, float x, float y, float z, float w) {
  auto channel = [](float v) { return v == 1.0f ? la::one() : la::zero(); };
  return {{mov(gpr, 0, channel(x)), mov(gpr, 1, channel(y)), mov(gpr, 2, channel(z)), mov(gpr, 3, channel(w))}};
}

constexpr u32 kWhite = 0xFFFFFFFFu, kBlue = 0xFFFF0000u;

// The position (0, 0, 0, 1); parameter 0 blue, parameter 1 white.
std::vector<u32> centre_point_program() {
  la::Program vs;
  vs.alu(la::ALU, {fill(1, 0, 0, 0, 1), fill(2, 0, 0, 1, 1), fill(3, 1, 1, 1, 1)});
  vs.add(la::cf_export(la::EXPORT, 1, 60, 1));
  vs.add(la::cf_export(la::EXPORT, 2, 0, 2));
  vs.add(la::cf_export(la::EXPORT_DONE, 2, 1, 3, {0, 1, 2, 3}, 0, true));
  return vs.words();
}

class ProgramsOnLavapipe : public PipelineKeysOnLavapipe {
 protected:
  // The pixels of `colour` in the 8 x 8 square around the target's centre.
  u32 centre_pixels(u32 colour) {
    const std::vector<u32> pixels = read_back();
    u32 n = 0;
    for (u32 j = 28; j < 36; ++j)
      for (u32 i = 28; i < 36; ++i) n += pixels[j * kSize + i] == colour;
    return n;
  }
  // A point at the centre, 8 pixels wide.
  void points() {
    reg(0x2256) = 1;
    reg(0xA280) = 64 << 16;
  }
};

// One vertex program ahead of a pixel program that shows its input 0, under two pixel-input
// tables whose hashes meet: [8, 5] (input 0 is semantic 8, blue) and [5 flat] (input 0 is
// semantic 5, white). Each table is a vertex shader of its own whose outputs sit where its
// table reads them, in both orders.
TEST_F(ProgramsOnLavapipe, InputTablesWhoseHashesMeetDrawWithVertexShadersOfTheirOwn) {
  if (!env) return;
  struct Table {
    const char* name;
    u32 count, inputs[2];
    u32 colour;
  };
  const Table tables[] = {{"[8, 5]", 2, {8, 5}, kBlue}, {"[5 flat]", 1, {5 | 1u << 10, 0}, kWhite}};
  for (const u32 firstIndex : {0u, 1u}) {
    restart();
    points();
    place_program(0xA216, kVs, centre_point_program());
    place_program(0xA210, kPs, pixel_program(0));
    reg(0xA185) = 8 | 5u << 8;  // parameter 0 is semantic 8, parameter 1 semantic 5
    LatteTranslatedShader* shaders[2] = {};
    for (const u32 k : {firstIndex, 1 - firstIndex}) {
      const Table& t = tables[k];
      SCOPED_TRACE(testing::Message() << t.name << (k == firstIndex ? " first" : " second"));
      reg(0xA1B3) = t.count;
      reg(0xA191) = t.inputs[0];
      reg(0xA192) = t.inputs[1];
      PipelineInfo* info = draw_point();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->vertexShader, LatteShader_GetActiveVertexShader());
      shaders[k] = LatteShader_GetActiveVertexShader();
      EXPECT_EQ(centre_pixels(t.colour), 64u) << "drawn with the other table's vertex shader";
    }
    ASSERT_TRUE(shaders[0] && shaders[1]);
    EXPECT_EQ(shaders[0]->baseHash, shaders[1]->baseHash) << "the tables' hashes meet";
    EXPECT_NE(shaders[0], shaders[1]);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

// Two pixel programs one word apart whose base hashes meet, drawn in the same state: A shows
// white, B blue. A start draws A; a second start draws B under a tracing tool, which compiles
// B without storing its SPIR-V; a third start that draws B draws it blue, from its own text.
TEST_F(ProgramsOnLavapipe, ProgramsWhoseBaseHashesMeetEachDrawTheirOwnColourOverStarts) {
  if (!env) return;
  la::Program p;
  // R1 white, and each register a one-bit change of the export's source can name blue.
  std::vector<la::AluGroup> groups = {fill(1, 1, 1, 1, 1)};
  for (u32 gpr : {3u, 5u, 9u, 17u, 33u, 65u}) groups.push_back(fill(gpr, 0, 0, 1, 1));
  p.alu(la::ALU, groups);
  p.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  // The export's first word lies 64 words before the end once two words follow the program,
  // where a change in a source bit can leave the sum as it was; the words after the end pick
  // a pair that meets.
  std::vector<u32> a, b;
  for (u32 marker = 1; marker < 512 && b.empty(); ++marker) {
    a = p.words();
    a.insert(a.end(), {marker, marker});
    b = ks::test::program_whose_sum_meets(a, 2, 16, 22);
  }
  ASSERT_FALSE(b.empty()) << "no pair whose sums meet";
  auto start = [&](const std::vector<u32>& program, u32 address) {
    restart();
    LatteShaderCache_Load();
    r->ActivateCachedFBO(fbo);
    ks::test::draw::DrawObjects::cover_target(r);
    points();
    place_program(0xA216, kVs, centre_point_program());
    place_program(0xA210, address, program);
    PipelineInfo* info = draw_point();
    EXPECT_NE(info, nullptr);
    EXPECT_TRUE(info && info->pixelShader == LatteShader_GetActivePixelShader());
    return LatteShader_GetActivePixelShader();
  };
  const LatteTranslatedShader* shaderA = start(a, kPs);
  ASSERT_NE(shaderA, nullptr);
  const u64 baseA = shaderA->baseHash;
  EXPECT_EQ(centre_pixels(kWhite), 64u);
  r->features.tracingTool = true;
  const LatteTranslatedShader* shaderB = start(b, kPs2);
  r->features.tracingTool = false;
  ASSERT_NE(shaderB, nullptr);
  EXPECT_EQ(shaderB->baseHash, baseA) << "the programs' base hashes meet";
  EXPECT_EQ(centre_pixels(kBlue), 64u) << "the traced start drew B with A's shader";
  start(b, kPs2);
  EXPECT_EQ(centre_pixels(kBlue), 64u) << "the new start drew B with A's module";
  EXPECT_EQ(env->validation_errors(), "");
}

// Two draw states whose draw-state hashes meet: a 256-byte vertex program at 0x10000500 with a
// blue pixel program at 0x17931500, and the same vertex program at 0x20200000 with a white
// pixel program at 0x20210000. Each draws with its own pixel shader, in both orders.
TEST_F(ProgramsOnLavapipe, DrawStatesWhoseHashesMeetDrawWithShadersOfTheirOwn) {
  if (!env) return;
  std::vector<u32> vertex = centre_point_program();
  ASSERT_LE(vertex.size(), 64u);
  vertex.resize(64, 0);
  la::Program blue;
  blue.alu(la::ALU, {fill(1, 0, 0, 1, 1)});
  blue.add(la::cf_export(la::EXPORT_DONE, 0, 0, 1, {0, 1, 2, 3}, 0, true));
  struct State {
    const char* name;
    u32 vs, ps;
    std::vector<u32> pixel;
    u32 colour;
  };
  const State states[] = {{"blue at 0x10000500", 0x10000500, 0x17931500, blue.words(), kBlue},
                          {"white at 0x20200000", kVs, kPs, white_pixel_program(), kWhite}};
  auto select = [&](const State& st) {
    place_program(0xA216, st.vs, vertex);
    place_program(0xA210, st.ps, st.pixel);
  };
  u64 keys[2];
  for (u32 k = 0; k < 2; ++k) {
    select(states[k]);
    LatteShader_UpdatePSInputs(g_latte_registers.registers.data());
    keys[k] = LatteShader_ComputeDrawStateHash(g_latte_registers.registers.data(), LatteShader_GetPSInputTable()->hash);
  }
  ASSERT_EQ(keys[0], keys[1]) << "the states' hashes meet";
  for (const u32 first : {0u, 1u}) {
    restart();
    points();
    for (const u32 k : {first, 1 - first}) {
      SCOPED_TRACE(testing::Message() << states[k].name << (k == first ? " first" : " second"));
      select(states[k]);
      PipelineInfo* info = draw_point();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->pixelShader, LatteShader_GetActivePixelShader());
      EXPECT_EQ(centre_pixels(states[k].colour), 64u) << "drawn with the other state's pixel shader";
    }
  }
  EXPECT_EQ(env->validation_errors(), "");
}

// Two 38-word fetch programs whose keys meet, reading one vertex's attribute at offset 0
// (-0.25, 0) and at offset 16 (0.75, 0), drawn one after the other as points: each draw puts its
// point where its own offset says and leaves the other place black. Fetch shaders live for the
// process, so each order is a case (a process) of its own.
class FetchProgramsOnLavapipe : public ProgramsOnLavapipe, public testing::WithParamInterface<bool> {};

TEST_P(FetchProgramsOnLavapipe, ProgramsWhoseKeysMeetDrawWithTheirOwnOffsets) {
  if (!env) return;
  constexpr u32 kVertexData = 0x20280000, kFetch = 0x20270000;
  const float vertex[8] = {-0.25f, 0, 0, 1, 0.75f, 0, 0, 1};
  for (u32 i = 0; i < 8; ++i) mem::store_be<u32>(mem::host_ptr(kVertexData + 4 * i), fbits(vertex[i]));
  reg(0xE8C0) = kVertexData;
  reg(0xE8C1) = 31;
  reg(0xE8C2) = 32u << 11;
  reg(0xA0E0) = 0;  // semantic 0 into R1, the position
  points();
  place_program(0xA210, kPs, white_pixel_program());
  const std::vector<u32> programs[2] = {ks::test::float4_fetch_program(0), ks::test::float4_fetch_program(16)};
  ASSERT_EQ(LatteVertexFetch_CalculateHash(programs[0].data(), u32(4 * programs[0].size())),
            LatteVertexFetch_CalculateHash(programs[1].data(), u32(4 * programs[1].size())))
      << "the programs' keys meet";
  const u32 xs[2] = {24, 56};
  const u32 first = GetParam() ? 1 : 0;
  for (const u32 k : {first, 1 - first}) {
    SCOPED_TRACE(testing::Message() << "offset " << 16 * k << (k == first ? " first" : " second"));
    place_program(0xA225, kFetch + 0x1000 * k, programs[k]);
    PipelineInfo* info = draw_point();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->fetchShader, LatteShader_GetActiveFetchShader());
    const std::vector<u32> pixels = read_back();
    EXPECT_EQ(white_around(pixels, xs[k], 32), 64u) << "the point is not where its offset puts it";
    EXPECT_EQ(white_around(pixels, xs[1 - k], 32), 0u) << "drawn with the other program's offset";
  }
  EXPECT_EQ(env->validation_errors(), "");
}
INSTANTIATE_TEST_SUITE_P(Orders, FetchProgramsOnLavapipe, testing::Bool(),
                         [](const auto& info) { return info.param ? "OffsetSixteenFirst" : "OffsetZeroFirst"; });
}  // namespace

namespace {
// Draws through the command processor, two in one command buffer with a register write
// between: whatever the write changes, the second draw shows it.
namespace op = LattePM4Opcodes;

// A command buffer's packets, stored big-endian in guest memory.
struct Pm4Builder {
  std::vector<u32> words;
  Pm4Builder& packet(u32 opcode, const std::vector<u32>& payload) {
    words.push_back(op::type3(opcode, static_cast<u32>(payload.size())));
    words.insert(words.end(), payload.begin(), payload.end());
    return *this;
  }
  u32 size() const { return static_cast<u32>(words.size()); }
  u32 store_be(u32 address) const {
    for (u32 i = 0; i < words.size(); ++i) mem::store_be<u32>(mem::host_ptr(address + 4 * i), words[i]);
    return address;
  }
};

constexpr u32 kSequenceBuffer = 0x20300000, kIndices = 0x20310000, kPositions = 0x20320000,
              kMoreIndices = 0x20330000, kSequenceFetch = 0x20340000, kOtherPositions = 0x20350000;

// Vertex positions, each a float4: a triangle in the left columns (x 3-16), the centre, a line
// in the left columns, and a rectangle's three corners over columns 40-55.
const float kVertices[][2] = {{-0.9f, -0.9f}, {-0.5f, -0.9f}, {-0.9f, -0.5f}, {0, 0},          {-0.9f, 0.7f},
                              {-0.3f, 0.7f},  {0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.5f, 0}};

// One float4 attribute, semantic 0 from vertex buffer `buffer` at offset 0.
std::vector<u32> float4_fetch_from(u32 buffer) {
  std::vector<u32> words = ks::test::float4_fetch_program(0);
  words[4] = 0x1 | (160 + buffer) << 8;
  return words;
}

class SequencesOnLavapipe : public ProgramsOnLavapipe {
 protected:
  void SetUp() override {
    ProgramsOnLavapipe::SetUp();
    if (!env) return;
    // The target as the sequence's start finds it (a byte address, tiled as the texture is).
    reg(0xA010) = 0x30000000;
    reg(0xA028) = 0x1A << 2 | 4u << 8;
    // The viewport and scissor over the target, as the sequence's start applies them.
    const float viewport[6] = {32, 32, -32, 32, 0.5f, 0.5f};
    for (u32 i = 0; i < 6; ++i) reg(0xA10F + i) = fbits(viewport[i]);
    reg(0xA090) = 0;
    reg(0xA091) = kSize | (kSize << 16);
    reg(0xA2A2) = 1;
    reg(0xA280) = 64 << 16;  // points 8 pixels wide
    store_positions(kPositions, 0);
    store_positions(kOtherPositions, 0.25f);
    use_buffer(0, kPositions);
    reg(0xA0E0) = 0;  // semantic 0 into R1, the position
    place_program(0xA225, kSequenceFetch, float4_fetch_from(0));
    place_program(0xA216, kVs, export_vertex_program());
    place_program(0xA210, kPs, white_pixel_program());
  }
  // The vertices at `address`, moved `dy` up.
  static void store_positions(u32 address, float dy) {
    u32 i = 0;
    for (const auto& v : kVertices)
      for (const float c : {v[0], v[1] + dy, 0.0f, 1.0f}) mem::store_be<u32>(mem::host_ptr(address + 4 * i++), fbits(c));
  }
  static void use_buffer(u32 buffer, u32 address) {
    reg(0xE8C0 + 7 * buffer) = address;
    reg(0xE8C1 + 7 * buffer) = sizeof(kVertices) * 2 - 1;
    reg(0xE8C2 + 7 * buffer) = 16u << 11;
  }
  // The draw of `indices` (32-bit) of the primitive type in force.
  static void draw_indexed(Pm4Builder& b, u32 address, const std::vector<u32>& indices) {
    for (u32 i = 0; i < indices.size(); ++i) mem::store_be<u32>(mem::host_ptr(address + 4 * i), indices[i]);
    b.packet(op::DRAW_INDEX_2, {~0u, address, 0, static_cast<u32>(indices.size()), 0});
  }
  // Runs the buffer on a black target; its pixels.
  std::vector<u32> run(const Pm4Builder& b) {
    r->EndRenderPass();
    ks::test::draw::clear_to_black(r, static_cast<LatteTextureVk*>(target));
    reg(0xA29F) = 9;
    const u64 fast = LatteDrawStats_Current().fastDrawCalls;
    LatteCommands_ProcessCommandBuffer(b.store_be(kSequenceBuffer), b.size());
    fastDraws = LatteDrawStats_Current().fastDrawCalls - fast;
    EXPECT_TRUE(LatteTargets_GetColorAttachment(0) == targetView || !LatteTargets_GetColorAttachment(0))
        << "the sequence drew into another target";
    return read_back();
  }
  // White pixels in columns [x0, x1) over the whole height.
  static u32 white_in_columns(const std::vector<u32>& pixels, u32 x0, u32 x1) {
    u32 n = 0;
    for (u32 y = 0; y < kSize; ++y)
      for (u32 x = x0; x < x1; ++x) n += pixels[y * kSize + x] == kWhite;
    return n;
  }
  u64 fastDraws = 0;  // draws of the last run that kept their sequence
};

// Two primitive types in one sequence: each draw shows its own, in both orders, and the
// validation layer stays silent.
struct PrimitivePair {
  const char* name;
  u32 first, second;
};
void PrintTo(const PrimitivePair& p, std::ostream* os) { *os << p.name; }

class PrimitiveTypesInASequence : public SequencesOnLavapipe, public testing::WithParamInterface<PrimitivePair> {
 protected:
  static const std::vector<u32>& indices_of(u32 type) {
    static const std::vector<u32> triangles = {0, 1, 2}, point = {3}, line = {4, 5}, rect = {6, 7, 8};
    return type == 1 ? point : type == 2 ? line : type == 0x11 ? rect : triangles;
  }
  // What a draw of the type shows in the columns it alone draws into.
  static void expect_drawn(const std::vector<u32>& pixels, u32 type) {
    if (type == 1) {
      EXPECT_EQ(white_around(pixels, 32, 32), 64u) << "the point is not 8 x 8";
      EXPECT_EQ(white_in_columns(pixels, 28, 36), 64u);
    } else if (type == 0x11) {
      EXPECT_EQ(white_in_columns(pixels, 40, 56), 256u) << "the rectangle is not 16 x 16";
    } else {
      EXPECT_GT(white_in_columns(pixels, 0, 24), 8u) << "the " << (type == 2 ? "line" : "triangle") << " is missing";
    }
  }
};

TEST_P(PrimitiveTypesInASequence, EachDrawShowsItsOwnPrimitive) {
  if (!env) return;
  const PrimitivePair& p = GetParam();
  reg(0x2256) = p.first;
  Pm4Builder b;
  draw_indexed(b, kIndices, indices_of(p.first));
  b.packet(op::SET_CONFIG_REG, {0x256, p.second});
  draw_indexed(b, kMoreIndices, indices_of(p.second));
  const std::vector<u32> pixels = run(b);
  EXPECT_EQ(fastDraws, 0u) << "the new primitive type did not end the sequence";
  {
    SCOPED_TRACE("first draw");
    expect_drawn(pixels, p.first);
  }
  {
    SCOPED_TRACE("second draw");
    expect_drawn(pixels, p.second);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

const PrimitivePair kPrimitivePairs[] = {
    {"TrianglesThenPoints", 4, 1}, {"PointsThenTriangles", 1, 4}, {"LinesThenPoints", 2, 1},
    {"PointsThenLines", 1, 2},     {"TrianglesThenRects", 4, 0x11}, {"RectsThenTriangles", 0x11, 4},
};
INSTANTIATE_TEST_SUITE_P(Orders, PrimitiveTypesInASequence, testing::ValuesIn(kPrimitivePairs),
                         [](const auto& info) { return info.param.name; });

// The registers of the list a draw shows, each written between two draws of one sequence in
// both orders: the second draw is drawn as its own value says.
TEST_F(SequencesOnLavapipe, ALoopConstantPastTheControlBlockMovesTheSecondPoint) {
  if (!env) return;
  place_program(0xA216, kVs, moving_point_program());
  reg(0x2256) = 1;
  // Counts 1 and 3 put the point at x = -0.25 and 0.75: columns 20-27 and 52-59.
  struct Order {
    u32 first, second, firstColumn, secondColumn;
  };
  for (const Order& o : {Order{1, 3, 20, 52}, Order{3, 1, 52, 20}}) {
    SCOPED_TRACE(testing::Message() << "count " << o.first << " then " << o.second);
    reg(0xF880 + 32 + 3) = o.first;
    Pm4Builder b;
    draw_indexed(b, kIndices, {3});
    b.packet(op::SET_CTL_CONST, {0xF880 + 32 + 3 - 0xF3FC, o.second});
    draw_indexed(b, kMoreIndices, {3});
    const std::vector<u32> pixels = run(b);
    EXPECT_EQ(white_in_columns(pixels, o.firstColumn, o.firstColumn + 8), 64u) << "the first draw";
    EXPECT_EQ(white_in_columns(pixels, o.secondColumn, o.secondColumn + 8), 64u)
        << "the second draw kept the first count's shader";
    EXPECT_EQ(fastDraws, 0u);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

TEST_F(SequencesOnLavapipe, AColourMaskPastTheConfigurationBlockMasksTheSecondDraw) {
  if (!env) return;
  reg(0x2256) = 1;
  // The centre point, then the point at x = 0.5 (columns 44-51).
  for (const u32 firstMask : {0xFu, 0u}) {
    SCOPED_TRACE(testing::Message() << "mask " << firstMask << " first");
    reg(0xA08E) = firstMask;
    Pm4Builder b;
    draw_indexed(b, kIndices, {3});
    b.packet(op::SET_CONFIG_REG, {0xA08E - 0x2000, 0xF - firstMask});
    draw_indexed(b, kMoreIndices, {9});
    const std::vector<u32> pixels = run(b);
    EXPECT_EQ(white_in_columns(pixels, 28, 36), firstMask ? 64u : 0u) << "the first draw";
    EXPECT_EQ(white_in_columns(pixels, 44, 52), firstMask ? 0u : 64u) << "the second draw kept the first mask";
    EXPECT_EQ(fastDraws, 0u);
  }
  EXPECT_EQ(env->validation_errors(), "");
}

// One constant packet from the pixel stage's last constant into the vertex stage's first, which
// places the point: the second draw puts it where the new vertex constant says.
TEST_F(SequencesOnLavapipe, AConstantPacketOverBothStagesMovesTheSecondPoint) {
  if (!env) return;
  la::Program vs;
  vs.alu(la::ALU, {{{mov(1, 0, la::cfile(0, 0)), mov(1, 1, la::cfile(0, 1)), mov(1, 2, la::cfile(0, 2)),
                     mov(1, 3, la::cfile(0, 3))}}});
  vs.add(la::cf_export(la::EXPORT, 1, 60, 1));
  vs.add(la::cf_export(la::EXPORT_DONE, 2, 0, 1, {0, 1, 2, 3}, 0, true));
  place_program(0xA216, kVs, vs.words());
  reg(0x2256) = 1;
  reg(0x2300) = 4;  // constants from registers
  // x = 0 puts the point in columns 28-35, x = 0.5 in columns 44-51.
  struct Order {
    float first, second;
    u32 firstColumn, secondColumn;
  };
  for (const Order& o : {Order{0, 0.5f, 28, 44}, Order{0.5f, 0, 44, 28}}) {
    SCOPED_TRACE(testing::Message() << "x " << o.first << " then " << o.second);
    const u32 position[4] = {fbits(o.first), 0, 0, fbits(1)};
    for (u32 i = 0; i < 4; ++i) reg(0xC400 + i) = position[i];
    reg(0xC3FC) = 0;
    Pm4Builder b;
    draw_indexed(b, kIndices, {3});
    b.packet(op::SET_ALU_CONST, {0x3FC, 1, 0, 0, 0, fbits(o.second), 0, 0, fbits(1)});
    draw_indexed(b, kMoreIndices, {3});
    const std::vector<u32> pixels = run(b);
    EXPECT_EQ(white_in_columns(pixels, o.firstColumn, o.firstColumn + 8), 64u) << "the first draw";
    EXPECT_EQ(white_in_columns(pixels, o.secondColumn, o.secondColumn + 8), 64u)
        << "the second draw kept the first draw's vertex constants";
    EXPECT_EQ(fastDraws, 1u) << "constants are read again, the sequence goes on";
  }
  EXPECT_EQ(env->validation_errors(), "");
}

// A packet setting vertex buffers 0 and 1, of which only buffer 1 changed: the second draw
// reads the new buffer 1 (its points a quarter higher: rows 20-27 or 36-43 flipped).
TEST_F(SequencesOnLavapipe, TheSecondBufferOfAResourcePacketIsReadByTheNextDraw) {
  if (!env) return;
  reg(0x2256) = 1;
  place_program(0xA225, kSequenceFetch + 0x100, float4_fetch_from(1));
  for (const bool movedFirst : {false, true}) {
    SCOPED_TRACE(movedFirst ? "moved buffer first" : "moved buffer second");
    use_buffer(0, kPositions);
    use_buffer(1, movedFirst ? kOtherPositions : kPositions);
    std::vector<u32> both = {0x8C0};
    for (u32 buffer = 0; buffer < 2; ++buffer) {
      const u32 address = buffer == 1 && !movedFirst ? kOtherPositions : kPositions;
      both.insert(both.end(), {address, sizeof(kVertices) * 2 - 1, 16u << 11, 0, 0, 0, 0xC0000000u});
    }
    Pm4Builder b;
    draw_indexed(b, kIndices, {3});
    b.packet(op::SET_RESOURCE, both);
    draw_indexed(b, kMoreIndices, {3});
    const std::vector<u32> pixels = run(b);
    EXPECT_EQ(white_around(pixels, 32, 32), 64u) << "the point of the unmoved buffer";
    const u32 moved = white_around(pixels, 32, 24) + white_around(pixels, 32, 40);
    EXPECT_EQ(moved, 64u) << "the second draw read the first draw's buffer 1";
    EXPECT_EQ(fastDraws, 1u) << "buffers are bound again, the sequence goes on";
  }
  EXPECT_EQ(env->validation_errors(), "");
}
}  // namespace
