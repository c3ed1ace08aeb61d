// Uniform-block writes: blending, the copy path, camera capture, camera cuts and guest ranges.
#include <cmath>

#include "fps60_fixture.h"

namespace ks::fps60::test {
namespace {
constexpr u32 kLayout = kScratch + 0x10000, kDescriptor = kLayout + 0x10, kTable = kLayout + 0x20;
constexpr u32 kBlock = kScratch + 0x20000, kSource = kScratch + 0x30000, kTypes = 0x10169D50;
constexpr u32 kCaller = 0x02001000;

// Counts the writes that the hook handed to the game's own function. A count of 0 means that the
// hook stored the words itself.
struct SlotCalls {
  static inline int count = 0;
};

class HighFpsUniform : public Fps60Test {
 protected:
  void SetUp() override {
    Fps60Test::SetUp();
    SlotCalls::count = 0;
    slots.ubo_write = [](GuestContext* c, u8*) {
      ++SlotCalls::count;
      // The game's own store: source words little-endian at the field (stride 4, offset 0).
      const u32 n = 4 * c->gpr[8];
      // Some tests pass addresses partly outside guest memory, and the hook hands those writes
      // over. They count as calls but must not be carried out.
      if (!mem::is_guest_range(c->gpr[4], 4 * n) || !mem::is_guest_range(c->gpr[6], 4 * n)) return;
      for (u32 i = 0; i < n; ++i) write_le32(c->gpr[4] + 4 * i, read32(c->gpr[6] + 4 * i));
    };
    // The hook finds a field in steps: the first word of the layout gives the descriptor, whose
    // first word gives the table. The table has six bytes per field, with the type at byte 0 and
    // the offset at byte 4. A type takes three bytes from kTypes + 3 * type, with the components
    // first and the stride third.
    write32(kLayout, kDescriptor);
    write32(kDescriptor, kTable);
    // Types: 1 = four components, stride 4; 2 = five components (copied).
    *mem::host_ptr(kTypes + 3) = 4;
    *mem::host_ptr(kTypes + 5) = 4;
    *mem::host_ptr(kTypes + 6) = 5;
    *mem::host_ptr(kTypes + 8) = 8;
  }
  // Field `field` of type `type` at byte offset `offset` of the block.
  void define_field(u32 field, u8 type, u16 offset) {
    *mem::host_ptr(kTable + 6 * field) = type;
    write16(kTable + 6 * field + 4, offset);
  }
  // Calls the hook with the game's registers: r3 layout, r4 block, r5 field, r6 source, r8 count,
  // and the caller's address in lr, by which camera and projection writes are recognised. Source
  // words outside guest memory are skipped, so a test can pass a bad source address.
  void write(u32 caller, u32 field, u32 count, const std::vector<f32>& words, u32 source = kSource,
             u32 base = kBlock) {
    for (size_t i = 0; i < words.size(); ++i)
      if (mem::is_guest_range(source + 4 * static_cast<u32>(i), 4)) write32(source + 4 * static_cast<u32>(i), bits(words[i]));
    ctx.gpr[3] = kLayout;
    ctx.gpr[4] = base;
    ctx.gpr[5] = field;
    ctx.gpr[6] = source;
    ctx.gpr[7] = 0;
    ctx.gpr[8] = count;
    ctx.lr = caller;
    hook_ubo_write(&ctx, mem::guest_base);
  }
  f32 at(u32 address) const { return flt(read_le32(address)); }
};

TEST_F(HighFpsUniform, AParameterIsBlendedFromItsSecondTick) {
  define_field(0, 1, 0);
  // A plain parameter is blended only over a small step. 1.0 to 1.2 and 0.1 to 0.3 give the middle
  // value, while 1.0 to 2.0 counts as a jump and is drawn as 2.0 at once.
  struct Case {
    f32 a, b, drawn;
  } cases[] = {{1.0f, 1.2f, 1.1f}, {1.0f, 2.0f, 2.0f}, {0.1f, 0.3f, 0.2f}};
  u32 tick = 10;
  for (const Case& c : cases) {
    clear_histories();
    // Tick 10 begins on frame 19 and tick 11 on frame 21. Each case starts ten ticks later, so its
    // ticks never adjoin those of the case before.
    frame(tick * 2 - 1, tick, 0.5f, true);
    write(kCaller, 0, 1, {c.a, c.a, c.a, c.a});
    EXPECT_FLOAT_EQ(at(kBlock), c.a);
    frame(tick * 2 + 1, tick + 1, 0.5f, true);
    write(kCaller, 0, 1, {c.b, c.b, c.b, c.b});
    EXPECT_FLOAT_EQ(at(kBlock), c.drawn) << c.a << " " << c.b;
    tick += 10;
  }
  EXPECT_EQ(SlotCalls::count, 0);
}

TEST_F(HighFpsUniform, ATransformWordIsBlendedWithoutTheJumpTest) {
  define_field(0, 1, 0);
  frame(1, 1, 0.5f, true);
  // Three items of four components make a transform. The same step from 1.0 to 2.0 that counts as
  // a jump in a parameter is blended here, up to the last of the 12 words at byte 44.
  write(kCaller, 0, 3, std::vector<f32>(12, 1.0f));
  frame(3, 2, 0.5f, true);
  write(kCaller, 0, 3, std::vector<f32>(12, 2.0f));
  EXPECT_FLOAT_EQ(at(kBlock + 44), 1.5f);
  // Step 1.0: nothing blended, but recorded.
  frame(4, 2, 1.0f, false);
  write(kCaller, 0, 3, std::vector<f32>(12, 2.0f));
  EXPECT_FLOAT_EQ(at(kBlock + 44), 2.0f);
}

TEST_F(HighFpsUniform, FiveComponentFieldsAreCopied) {
  define_field(1, 2, 0);
  frame(3, 2, 0.5f, true);
  write(kCaller, 1, 1, {1, 2, 3, 4, 5});
  EXPECT_FLOAT_EQ(at(kBlock + 16), 5.0f);
  // A copied field leaves no record, so later ticks have nothing to blend it from.
  EXPECT_EQ(history_sizes().fields, 0u);
}

TEST_F(HighFpsUniform, PartsOutsideGuestMemoryAreLeftToTheGame) {
  define_field(0, 1, 0);
  frame(3, 2, 0.5f, true);
  write32(kLayout, 0x00000100);  // a descriptor below guest memory
  write(kCaller, 0, 1, {1, 2, 3, 4});
  EXPECT_EQ(SlotCalls::count, 1);
  write32(kLayout, kDescriptor);
  write(kCaller, 0, 1, {1, 2, 3, 4}, kSource, 0x0FFFFFF8);  // destination across the start of MEM2
  EXPECT_EQ(SlotCalls::count, 2);
  write(kCaller, 0, 1, {1, 2, 3, 4}, 0x4FFFFFF8);  // source past the end of MEM2
  EXPECT_EQ(SlotCalls::count, 3);
  // None of the three writes passed on to the game may leave a record, or a later write could
  // blend from words that the hook never checked.
  EXPECT_EQ(history_sizes().fields, 0u);
}

TEST_F(HighFpsUniform, TheThirtyLoopScalesAndCapturesTheProjection) {
  loop_mode.store(0);
  settings::render_settings().fov_factor.store(0.5f);
  define_field(0, 1, 0);
  const std::vector<f32> projection = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
  write(0x027FBA00, 0, 4, projection);
  // In this loop the game's function still does the store, yet the block ends up with the scaled
  // value 2 * 0.5 = 1.
  EXPECT_EQ(SlotCalls::count, 1);
  EXPECT_FLOAT_EQ(at(kBlock), 1.0f);
  f32 both[32];
  // The matrices are available only once both writers have been seen, and so far only the
  // projection has been written. The camera then fills words 0 to 15 and the projection words 16
  // to 31.
  EXPECT_FALSE(camera_matrices(both));
  write(0x02790120, 0, 4, std::vector<f32>(16, 3.0f));
  EXPECT_FLOAT_EQ(at(kBlock), 3.0f);  // no factor for the camera writer
  ASSERT_TRUE(camera_matrices(both));
  EXPECT_FLOAT_EQ(both[0], 3.0f);
  EXPECT_FLOAT_EQ(both[16], 2.0f);  // captured from the game's source words
  settings::render_settings().fov_factor.store(1.0f);
}

// A turn about the y axis with a shift along x, stored row by row. The shift is word 3, which the
// tests read back at byte 12 of the block.
std::vector<f32> camera(f64 degrees_about_y, f32 x) {
  const f32 c = static_cast<f32>(std::cos(degrees_about_y * M_PI / 180)),
            s = static_cast<f32>(std::sin(degrees_about_y * M_PI / 180));
  return {c, 0, s, x, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
}

TEST_F(HighFpsUniform, CameraCutsByDistanceAndTurn) {
  define_field(0, 1, 0);
  // The rows bracket both limits: the cut comes somewhere between 119 and 121 units of distance,
  // and between 59 and 61 degrees of turn. Either one is enough by itself.
  struct Case {
    f64 degrees;
    f32 x;
    bool cut;
  } cases[] = {{0, 119, false}, {0, 121, true}, {59, 0, false}, {61, 0, true}};
  u32 tick = 10;
  for (const Case& c : cases) {
    clear_histories();
    // Without this, the first camera of a case could be measured against the last camera of the
    // previous one.
    clear_uniform_state();
    frame(2 * tick - 1, tick, 0.5f, true);
    write(0x02790120, 0, 4, camera(0, 0));
    frame(2 * tick + 1, tick + 1, 0.5f, true);
    write(0x02790120, 0, 4, camera(c.degrees, c.x));
    EXPECT_EQ(cut_tick.load() == tick + 1, c.cut) << c.degrees << " " << c.x;
    if (c.cut) {
      EXPECT_FLOAT_EQ(at(kBlock + 12), c.x);  // drawn with the latest words
    } else if (c.x != 0) {
      // Without a cut the camera is blended like other transforms, so 119 is drawn at 59.5.
      EXPECT_NEAR(at(kBlock + 12), c.x / 2, 1e-4);
    }
    tick += 10;
  }
}

TEST_F(HighFpsUniform, ACutRewritesTheTransformsAlreadyBlendedInItsFrame) {
  // Fields lie 0x40 bytes apart, room for a full 16-word matrix, so no write touches its
  // neighbour. Field 0 is for the camera, fields 1 to 10 for the transforms.
  for (u32 f = 0; f < 11; ++f) define_field(f, 1, static_cast<u16>(0x40 * f));
  frame(1, 1, 0.5f, true);
  for (u32 f = 1; f <= 10; ++f) write(kCaller, f, 3, std::vector<f32>(12, 1.0f), kSource + 0x100 * f);
  write(0x02790120, 0, 4, camera(0, 0));
  frame(3, 2, 0.5f, true);
  for (u32 f = 1; f <= 10; ++f) write(kCaller, f, 3, std::vector<f32>(12, 3.0f), kSource + 0x100 * f);
  // The transforms come before the camera in this frame, so they are blended to the middle of 1
  // and 3 before the cut is known.
  EXPECT_FLOAT_EQ(at(kBlock + 0x40), 2.0f);
  write(0x02790120, 0, 4, camera(0, 500));
  // The camera write only notes the frame of the cut. The next write in that frame puts the latest
  // words, 3.0, back into all ten transforms and sets the note to 0, which means that none is
  // pending.
  EXPECT_EQ(pending_cut_frame.load(), 3u);
  write(kCaller, 1, 3, std::vector<f32>(12, 3.0f), kSource + 0x100);  // the next write of the frame
  for (u32 f = 1; f <= 10; ++f) EXPECT_FLOAT_EQ(at(kBlock + 0x40 * f), 3.0f) << f;
  EXPECT_EQ(pending_cut_frame.load(), 0u);
}

TEST_F(HighFpsUniform, AFieldOfNoComponentsWritesNothingWhateverItsCount) {
  *mem::host_ptr(kTypes + 9) = 0;  // type 3: no components
  define_field(2, 3, 0);
  frame(3, 2, 0.5f, true);
  // The size is the count times the components, here zero words. The hook must finish without
  // looping over the huge count, recording a field or calling the game's function.
  write(kCaller, 2, 0xFFFFFFFF, {});
  EXPECT_EQ(SlotCalls::count, 0);
  EXPECT_EQ(history_sizes().fields, 0u);
}

TEST_F(HighFpsUniform, SkipListParsing) {
  // Addresses are hexadecimal without a prefix. An empty item between commas still makes an entry,
  // 0, while an empty text makes none.
  EXPECT_EQ(parse_skip_callers("27FBA00,2790120"), (std::vector<u32>{0x027FBA00, 0x02790120}));
  EXPECT_EQ(parse_skip_callers("27FBA00"), (std::vector<u32>{0x027FBA00}));
  EXPECT_EQ(parse_skip_callers("1,,2"), (std::vector<u32>{1, 0, 2}));
  EXPECT_TRUE(parse_skip_callers("").empty());
}

TEST_F(HighFpsUniform, AFieldMovedToAnotherSourceIsNotBlendedWithoutItsSourceHistory) {
  define_field(0, 1, 0);
  frame(1, 1, 0.5f, true);
  write(kCaller, 0, 1, {1, 1, 1, 1}, kSource);
  frame(3, 2, 0.5f, true);
  // The block address is the same but the source has no record from tick 1. The step from 1.0 to
  // 1.2 is small enough to blend, so a result of 1.1 would show that the old source's words were
  // used.
  write(kCaller, 0, 1, {1.2f, 1.2f, 1.2f, 1.2f}, kSource + 0x400);
  EXPECT_FLOAT_EQ(at(kBlock), 1.2f);
  // Reading with exchange also clears the counter, so this count does not carry over into another
  // test.
  EXPECT_EQ(uniform_write_counts[5].exchange(0), 1u);  // parameters, other source
}

// The hook remembers where a field's and its source's records lay, only to fetch them early:
// once a rebuild has moved the source records, fields still find their own words.
TEST_F(HighFpsUniform, SourceRecordsMovedByARebuildStillServeTheirFields) {
  define_field(0, 1, 0);
  constexpr u32 kSources = 8;
  auto source = [](u32 k) { return kSource + 0x400 * k; };  // one source shard for all
  // The 0.05 per tick is small enough to pass the jump test, and the 0.01 per source tells
  // neighbours apart. For k = 3 the ticks give 1.08 and 1.13, so 1.105 is expected; a neighbour's
  // record would miss that by 0.005.
  auto value = [](u32 k, u32 tick) { return 1.0f + 0.01f * static_cast<f32>(k) + 0.05f * static_cast<f32>(tick); };
  frame(1, 1, 0.5f, true);
  for (u32 k = kSources; k-- > 0;) write(kCaller, 0, 1, std::vector<f32>(4, value(k, 1)), source(k), kBlock + 0x100 * k);
  {
    auto& shard = source_history[source_shard(source(0))];
    std::lock_guard lock(shard.mutex);
    // The slot count stays the same and the predicate keeps each record, so only the places of the
    // records can change. The inner block releases the mutex before the writes below use the shard
    // again.
    shard.table.rebuild(shard.table.slot_count, [](const SourceHistory&) { return true; });
  }
  // The same destination blends from its own record; on the next drawn frame a new one
  // blends from its source's words.
  frame(3, 2, 0.5f, true);
  for (u32 k = 0; k < kSources; ++k) {
    write(kCaller, 0, 1, std::vector<f32>(4, value(k, 2)), source(k), kBlock + 0x100 * k);
    EXPECT_FLOAT_EQ(at(kBlock + 0x100 * k), (value(k, 1) + value(k, 2)) / 2) << k;
  }
  frame(4, 2, 0.5f, false);
  for (u32 k = 0; k < kSources; ++k) {
    write(kCaller, 0, 1, std::vector<f32>(4, value(k, 2)), source(k), kBlock + 0x4000 + 0x100 * k);
    EXPECT_FLOAT_EQ(at(kBlock + 0x4000 + 0x100 * k), (value(k, 1) + value(k, 2)) / 2) << k;
  }
}
}  // namespace
}  // namespace ks::fps60::test
