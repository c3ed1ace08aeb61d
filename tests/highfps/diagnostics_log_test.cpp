// The log lines of the developer switches, which this program turns on for itself.
#include <gmock/gmock.h>

#include <cstdlib>

#include "core/betype.h"
#include "fps60_fixture.h"
#include "highfps/matrix_hooks.h"

namespace ks::fps60::test {
namespace {
// Before main, so every switch is present at its one-time read.
[[maybe_unused]] const bool g_switches = [] {
  // putenv keeps the pointer it is given instead of copying the text, so the strings must outlive
  // the call, as literals do. The skin range 100-100 admits a single frame, which the skin test
  // uses.
  for (const char* v : {"KS_60FPS_CUTLOG=1", "KS_60FPS_PERFRAMELOG=1", "KS_60FPS_LOGLR=1", "KS_60FPS_SKINLOG=100-100",
                        "KS_60FPS_MULTIWRITE=1", "KS_60FPS_UIREGLOG=1-1000"})
    putenv(const_cast<char*>(v));
  return true;
}();

using ::testing::HasSubstr;
using ::testing::Not;
// The layout points to the descriptor and the descriptor to the field table, all inside the
// scratch area. kTypes lies outside that area, so the zeroing before each test does not reach it.
constexpr u32 kLayout = kScratch + 0x10000, kDescriptor = kLayout + 0x10, kTable = kLayout + 0x20;
constexpr u32 kBlock = kScratch + 0x20000, kSource = kScratch + 0x30000, kTypes = 0x10169D50;

// Builds a uniform layout in fake guest memory, sends writes through hook_ubo_write and collects
// what reaches stderr. The base SetUp has to run first, because it zeroes the memory that holds
// the layout. Capture starts last, and log() ends it, so a test calls log() once, after its final
// hook call.
class HighFpsLogs : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    write32(kLayout, kDescriptor);
    write32(kDescriptor, kTable);
    *mem::host_ptr(kTypes + 3) = 4;
    *mem::host_ptr(kTypes + 5) = 4;
    // Fields 0 to 10 have 6-byte entries with the block offset at +4. Offsets are 0x40 bytes
    // apart, room for a 4x4 matrix, so neighbouring fields do not overlap.
    for (u32 f = 0; f < 11; ++f) {
      *mem::host_ptr(kTable + 6 * f) = 1;
      write16(kTable + 6 * f + 4, static_cast<u16>(0x40 * f));
    }
    ::testing::internal::CaptureStderr();
  }
  std::string log() { return ::testing::internal::GetCapturedStderr(); }
  // The count is in groups of four words: 3 for a 3x4 matrix, 4 for the camera, 1 for a single
  // vector. The caller goes into lr, from where it shows up in the log lines.
  void write(u32 caller, u32 field, u32 count, const std::vector<f32>& words, u32 source) {
    for (size_t i = 0; i < words.size(); ++i) write32(source + 4 * static_cast<u32>(i), bits(words[i]));
    ctx.gpr[3] = kLayout;
    ctx.gpr[4] = kBlock;
    ctx.gpr[5] = field;
    ctx.gpr[6] = source;
    ctx.gpr[7] = 0;
    ctx.gpr[8] = count;
    ctx.lr = caller;
    hook_ubo_write(&ctx, mem::guest_base);
  }
};

std::vector<f32> camera_at(f32 x) { return {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

TEST_F(HighFpsLogs, ACutIsLoggedWithTheCountOfRewrittenTransforms) {
  frame(1, 1, 0.5f, true);
  for (u32 f = 1; f <= 10; ++f) write(0x02001000, f, 3, std::vector<f32>(12, 1.0f), kSource + 0x100 * f);
  write(0x02790120, 0, 4, camera_at(0), kSource);
  // The ten transforms come before the camera here, so they are already written when its jump from
  // 0 to 121 reveals the cut. That is why they have to be written again.
  frame(3, 2, 0.5f, true);
  for (u32 f = 1; f <= 10; ++f) write(0x02001000, f, 3, std::vector<f32>(12, 3.0f), kSource + 0x100 * f);
  write(0x02790120, 0, 4, camera_at(121), kSource);
  // Field 1 arrives once more after the cut, and the reported count is still 10.
  write(0x02001000, 1, 3, std::vector<f32>(12, 3.0f), kSource + 0x100);
  const std::string out = log();
  EXPECT_THAT(out, HasSubstr("] 60fps: camera cut on frame 3\n"));
  EXPECT_THAT(out, HasSubstr("] 60fps: camera cut: 10 transforms written again unblended\n"));
  EXPECT_THAT(out, HasSubstr("] interpolated uniform caller 02001000 transform\n"));
}

TEST_F(HighFpsLogs, APerFrameFieldIsLoggedOnce) {
  frame(3, 2, 0.5f, true);
  write(0x02002000, 0, 1, {1, 1, 1, 1}, kSource + 0x2000);
  // The tick stays at 2 while the value changes on draw-only frames 4 to 7. The line shows the
  // first change, 4, and the later three add nothing.
  for (u32 frame_number = 4; frame_number < 8; ++frame_number) {
    frame(frame_number, 2, 0.75f, false);
    const f32 v = static_cast<f32>(frame_number);
    write(0x02002000, 0, 1, {v, v, v, v}, kSource + 0x2000);
  }
  const std::string out = log();
  const std::string line = "] per-frame field: caller 02002000 field 0 words 4 src 10332000: 4 4 4 4\n";
  EXPECT_THAT(out, HasSubstr(line));
  // find and rfind also agree when the text is absent, so this check relies on the one before it.
  EXPECT_EQ(out.find("per-frame field:"), out.rfind("per-frame field:"));  // once only
}

TEST_F(HighFpsLogs, SkinLogNamesTheFrameButNotTheWordsOfAShortPalette) {
  slots.skin_palette = [](GuestContext*, u8*) {};
  constexpr u32 skin = kScratch + 0x100;
  // 24 words are 96 bytes, which the log prints in hexadecimal as size 60.
  write32(skin + 28, 24 * 4);
  write32(skin + 60, kScratch + 0x2000);
  frame(100, 50, 0.5f, true);
  ctx.gpr[3] = skin;
  ctx.gpr[4] = 1;
  hook_skin_palette(&ctx, mem::guest_base);
  const std::string out = log();
  EXPECT_THAT(out, HasSubstr("] skin frame 100 logic step 0.500 obj 10300100 index 1 dest 10302000 size 60\n"));
  EXPECT_THAT(out, Not(HasSubstr("skin out")));
}

TEST_F(HighFpsLogs, ASecondShapeWriteInAFrameIsReported) {
  slots.shape_matrix = [](GuestContext*, u8*) {};
  constexpr u32 shape = kScratch + 0x200, records = kScratch + 0x400, buffers = kScratch + 0x800;
  write32(shape + 4, 2);
  *mem::host_ptr(shape + 9) = 1;
  write32(shape + 12, records);
  write32(records, buffers);
  ctx.gpr[3] = shape;
  ctx.lr = 0x02003000;
  frame(3, 2, 0.5f, true);
  hook_shape_matrix(&ctx, mem::guest_base);
  // The frame number has not moved since the first call, which makes this one the repeat that is
  // reported.
  hook_shape_matrix(&ctx, mem::guest_base);
  EXPECT_THAT(log(), HasSubstr("] shape written again in frame 3: obj 10300200 slot 0 buf 0 dest 10300800 same lr "
                               "02003000\n"));
}

TEST_F(HighFpsLogs, UiRegistersLogTheirCategory) {
  settings::render_settings().smooth_ui.store(true);
  u32 be[1], out[16];
  mem::store_be<u32>(&be[0], bits(100.0f));
  frame(1, 1, 0.5f, true);
  ui_register_filter(0x02871234, 0, 1, be, out);
  mem::store_be<u32>(&be[0], bits(110.0f));
  frame(3, 2, 0.5f, true);
  ui_register_filter(0x02871234, 0, 1, be, out);
  // The base SetUp does not reset this setting, so leaving it on would carry over into later tests
  // of the same process.
  settings::render_settings().smooth_ui.store(false);
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("] ui reg frame 1 lr 02871234 off 0 n1 #0 no-history -1: 0/100\n"));
  // The pair is the old value and the new one: 100 from frame 1 is now the history for 110.
  EXPECT_THAT(text, HasSubstr("] ui reg frame 3 lr 02871234 off 0 n1 #0 blended 0: 100/110\n"));
}
}  // namespace
}  // namespace ks::fps60::test
