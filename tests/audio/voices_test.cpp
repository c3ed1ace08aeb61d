/*
 * Exercises the AX voice layer through its calls and then reads the records behind them. A voice
 * has two copies of its state: the parameter copy, params_of(v), which the setters write, and the
 * processing copy, proc_records()[v->index], which the mixer advances; AXVoice_SyncOne and
 * AXVoice_SyncAll move data between the two as syncFlags directs. The tests go from the free and
 * priority lists through the sync and the setters to multi-voices. The voice tables are global, so
 * a test that wants to see which flags a call raises first sets syncFlags to 0.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <thread>
#include <vector>

#include "audio/ax.h"
#include "audio/multi_voice.h"
#include "audio/voice_params.h"
#include "ax_fixture.h"

namespace {
using namespace snd_core;
using ::testing::HasSubstr;
using ks::test::vpb;

class Voices : public ::testing::Test {
 protected:
  // A fresh init puts the 96 voices back on the free list, so a test can predict its slots: the
  // first acquisition gives 95, the next 94.
  void SetUp() override { ks::test::init_ax(1, 1); }
};

TEST_F(Voices, AcquisitionHandsOutTheTopOfTheFreeList) {
  AXVPB* a = AXAcquireVoice(5, 0, 0);
  AXVPB* b = AXAcquireVoice(5, 0, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->index, 95u);
  EXPECT_EQ(b->index, 94u);
  EXPECT_EQ(a->priority, 5u);
  // The free list works as a stack: the voice freed last lies on top, so the next acquisition
  // returns it whatever priority is asked for.
  AXFreeVoice(a);
  EXPECT_EQ(a->priority, 5u);  // kept
  EXPECT_EQ(AXAcquireVoice(7, 0, 0), a);
}

// AXVoice_Init rebuilds the voice list under the voice-list lock: while another holder keeps
// the lock, the list it reads does not change under it.
TEST_F(Voices, InitWaitsForTheVoiceListLock) {
  // Priority 5 is the marker here. Init resets a voice to priority 1, so the field tells whether
  // Init has got as far as this voice.
  AXVPB* a = AXAcquireVoice(5, 0, 0);
  ASSERT_TRUE(a);
  std::atomic<bool> started{false}, done{false};
  voice_list_lock();
  std::thread t([&] {
    started = true;
    AXVoice_Init();
    done = true;
  });
  while (!started.load()) std::this_thread::yield();
  // Room enough for an Init that took no lock to run to its end.
  for (int i = 0; i < 2000 && !done.load(); ++i) std::this_thread::yield();
  // These checks are EXPECT and not ASSERT because an early return would destroy a joinable
  // std::thread, which ends the process, and would leave the list locked.
  EXPECT_FALSE(done.load());
  EXPECT_EQ(a->priority, 5u);
  // The unlock must come before the join: the thread is waiting for this lock, so joining first
  // would hang.
  voice_list_unlock();
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(a->priority, 1u) << "the voice was reset by Init once the lock was free";
}

// Stealing needs a strictly lower priority. With 96 voices held at 5, a request at 5 gets null and
// one at 6 takes voice 95, which was acquired first and so is the oldest.
TEST_F(Voices, StealingTakesTheOldestLowerPriorityVoice) {
  for (int i = 0; i < 96; ++i) ASSERT_NE(AXAcquireVoice(5, 0, 0x100 + i), nullptr);
  // The victim is marked as running, and after the theft its depopRequest reads 1.
  vpb(95)->playbackState = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(AXAcquireVoice(5, 0, 0), nullptr);  // no lower priority to take from
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Dropped"), std::string::npos);
  testing::internal::CaptureStderr();
  AXVPB* v = AXAcquireVoice(6, 0, 0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Dropped voice 95"));
  ASSERT_EQ(v, vpb(95));
  EXPECT_EQ(v->priority, 6u);
  EXPECT_EQ(v->depopRequest, 1u);
  EXPECT_EQ(AXVoiceList_Get(5).size(), 95u);
  EXPECT_EQ(AXVoiceList_Get(6).size(), 1u);
  // New voices join at the back of their priority list, so with 95 gone the second oldest, 94,
  // stands at the front and is the next to be taken.
  EXPECT_EQ(AXVoiceList_Get(5).front(), vpb(94));
}

// A second free must not put the voice on the list again. A duplicate entry would show twice: the
// list would grow by one, and two acquisitions in a row would return the same pointer.
TEST_F(Voices, FreeingTwiceChangesNothing) {
  AXVPB* a = AXAcquireVoice(5, 0, 0);
  AXFreeVoice(a);
  const size_t free = AXVoiceList_GetFree().size();
  testing::internal::CaptureStderr();
  AXFreeVoice(a);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("AXFreeVoice() called on free voice"));
  EXPECT_EQ(AXVoiceList_GetFree().size(), free);
  AXVPB* b = AXAcquireVoice(5, 0, 0);
  AXVPB* c = AXAcquireVoice(5, 0, 0);
  EXPECT_NE(b, c);  // never one voice twice
}

TEST_F(Voices, PointersThatAreNoVoiceAreRefused) {
  AXVPB* a = AXAcquireVoice(5, 0, 0);
  // The address lies inside the voice array but 4 bytes off a record's start. A range check alone
  // would accept it, and rounding down would wrongly free voice 95.
  auto* inside = reinterpret_cast<AXVPB*>(reinterpret_cast<u8*>(a) + 4);
  EXPECT_EQ(voice_slot(inside), -1);
  EXPECT_EQ(voice_slot(a), 95);
  AXFreeVoice(inside);  // logged once, ignored
  EXPECT_EQ(a->priority, 5u);
  EXPECT_EQ(AXVoiceList_Get(5).size(), 1u);
}

TEST_F(Voices, ResetSetsTheSyncFlagsAndMixerSelect) {
  AXVPB* a = AXAcquireVoice(5, 0, 0);
  EXPECT_EQ(a->syncFlags, 0x18A90024u);
  EXPECT_EQ(a->mixerSelect, 1u);
  // The voice and its parameter copy hold this value in separate fields, and both must start at 1.
  EXPECT_EQ(params_of(a)->mixerSelect, 1);
}

TEST_F(Voices, ProtectionRefusesInsideAFrame) {
  AXVPB* a = AXAcquireVoice(5, 0, 0);
  // Setting the flag by hand stands for a frame in progress. It is cleared before the null check,
  // so -1 is tested without the busy answer -2 in the way.
  g_axFrameBusy = true;
  EXPECT_EQ(AXUserBegin(), -2);
  EXPECT_EQ(AXUserEnd(), -2);
  EXPECT_EQ(AXVoiceBegin(a), -2);
  EXPECT_EQ(AXVoiceEnd(a), -2);
  g_axFrameBusy = false;
  EXPECT_EQ(AXVoiceBegin(nullptr), -1);
}

// --- Sync ---------------------------------------------------------------------------------
struct Range {
  // A run of bytes inside the 704-byte voice record, counted from its start.
  u32 offset, length;
};
struct SyncCase {
  u32 flags;
  std::vector<Range> forward;  // bytes of the processing copy that take the parameter copy's
};

// Fills the two copies with patterns that share no value, 0xA0 to 0xA6 and 0x10 to 0x14, so after
// the sync each byte of the processing copy shows where it came from. A group that is too long,
// too short or shifted by a few bytes fails at the exact offset.
TEST_F(Voices, SyncCopiesExactlyTheFlaggedGroups) {
  // These 18 bytes go forward whatever the flags say, even with flags 0.
  const std::vector<Range> always = {{0, 4}, {12, 2}, {662, 10}, {674, 2}};
  // Flags can overlap, and the result is not simply the union. 0x100 alone takes bytes 378 to 381
  // and 0x200 alone takes 380 and 381; with both set, 0x200 wins and 378 stays as it was. 0x100000
  // narrows 0x80000 in the same way, and 0x400000 narrows 0x200000.
  const SyncCase cases[] = {
      {0, {}},
      {0x1, {{8, 4}}},
      {0x2, {{16, 24}, {330, 32}}},
      {0x10, {{40, 96}, {136, 128}, {264, 64}}},
      {0x4, {{362, 2}}},
      {0x8, {{14, 2}}},
      {0x40, {{374, 4}}},
      {0x100, {{378, 4}}},
      {0x200, {{380, 2}}},
      {0x300, {{380, 2}}},
      {0x400, {{382, 18}}},
      {0x400 | 0x800 | 0x4000, {{382, 18}}},
      {0x800, {{382, 2}}},
      {0x1000, {{388, 4}}},
      {0x2000, {{392, 4}}},
      {0x4000, {{396, 4}}},
      {0x8000, {{400, 36}}},
      {0x10000, {{440, 14}}},
      {0x30000, {{440, 14}}},
      {0x20000, {{440, 4}}},
      {0x40000, {{454, 6}}},
      {0x80000, {{460, 8}}},
      {0x180000, {{464, 4}}},
      {0x100000, {{464, 4}}},
      {0x200000, {{468, 20}}},
      {0x600000, {{478, 10}}},
      {0x800000, {{328, 2}}},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    // The previous case has overwritten whole records with patterns, so each case starts from a
    // new init.
    ks::test::init_ax(1, 1);
    AXVPB* v = AXAcquireVoice(5, 0, 0);
    AXVPBInternal_t* P = params_of(v);
    AXVPBInternal_t* Q = &proc_records()[v->index];
    auto* p = reinterpret_cast<u8*>(P);
    auto* q = reinterpret_cast<u8*>(Q);
    for (u32 i = 0; i < 704; ++i) {
      p[i] = u8(0xA0 + i % 7);
      q[i] = u8(0x10 + i % 5);
    }
    // The sync turns this link into another address. Pattern bytes would be a meaningless link,
    // while 0 ends the chain.
    P->mixNext = 0;
    // Taken after the fill and before the sync: bytes outside the expected ranges must still equal
    // this.
    const std::vector<u8> before(q, q + 704);
    v->syncFlags = c.flags;
    AXVoice_SyncOne(v);
    std::vector<bool> takes(704, false);
    for (const auto& set : {always, c.forward})
      for (Range r : set)
        for (u32 i = r.offset; i < r.offset + r.length; ++i) takes[i] = true;
    for (u32 i = 0; i < 704; ++i) {
      if (i >= 684 && i < 688) continue;  // mixNext is translated, not copied
      ASSERT_EQ(q[i], takes[i] ? p[i] : before[i]) << "byte " << i;
    }
  }
}

// Without a flag, what the mixer advanced (volume, ADPCM history, source position) flows back to
// the parameter copy. The offsets are flagged, so they go the other way: copying 0x12345 back
// first would lose the new start position 0x500.
TEST_F(Voices, SyncCopiesTheMixerStateBackUnlessFlagged) {
  AXVPB* v = AXAcquireVoice(5, 0, 0);
  AXVPBInternal_t* P = params_of(v);
  AXVPBInternal_t* Q = &proc_records()[v->index];
  Q->playbackState = 1;
  split(Q->currentOffsetHi, Q->currentOffsetLo, 0x12345);
  Q->volume = 0x1234;
  Q->adpcmYn1 = 77;
  Q->srcPosFrac = 0x4444;
  v->syncFlags = sync::kState | sync::kOffsets;  // started and given offsets in one frame
  P->playbackState = 1;
  split(P->currentOffsetHi, P->currentOffsetLo, 0x500);
  AXVoice_SyncOne(v);
  EXPECT_EQ(join(P->currentOffsetHi, P->currentOffsetLo), 0x500u);  // not copied back
  EXPECT_EQ(join(Q->currentOffsetHi, Q->currentOffsetLo), 0x500u);  // copied forward
  EXPECT_EQ(P->volume, 0x1234);
  EXPECT_EQ(P->adpcmYn1, 77);
  EXPECT_EQ(P->srcPosFrac, 0x4444);
}

TEST_F(Voices, SyncAllChainsRunningVoicesFromLowestPriority) {
  AXVPB* high = AXAcquireVoice(20, 0, 0);
  AXVPB* low = AXAcquireVoice(3, 0, 0);
  AXVPB* stopped = AXAcquireVoice(10, 0, 0);
  // Acquisition leaves flags pending, and pending flags alone make a stopped voice take part, so
  // they are cleared to make it truly idle.
  for (AXVPB* v : {high, low, stopped}) v->syncFlags = 0;
  params_of(high)->playbackState = 1;
  params_of(low)->playbackState = 1;
  // The returned chain runs through the processing copies and links them by guest address:
  // priority 3, then 20, then 0 as the end. The stopped voice at priority 10 is left out and gets
  // syncState 2.
  AXVPBInternal_t* head = AXVoice_SyncAll();
  ASSERT_EQ(head, &proc_records()[low->index]);
  EXPECT_EQ(head->mixNext, ks::mem::guest_address_of(&proc_records()[high->index]));
  EXPECT_EQ(proc_records()[high->index].mixNext, 0u);
  EXPECT_EQ(params_of(stopped)->syncState, 2);
  EXPECT_EQ(params_of(stopped)->prevHi, 0);
  // A stopped voice with pending flags still takes part.
  stopped->syncFlags = sync::kVe;
  head = AXVoice_SyncAll();
  EXPECT_EQ(params_of(stopped)->syncState, 1);
  EXPECT_EQ(stopped->syncFlags, 0u);
  // Free voices read back as stopped.
  AXVPB* freed = AXAcquireVoice(4, 0, 0);
  freed->playbackState = 1;
  AXFreeVoice(freed);
  // Set again after the free, so that the 0 read below must come from the sync and not from
  // AXFreeVoice.
  freed->playbackState = 1;
  AXVoice_SyncAll();
  EXPECT_EQ(freed->playbackState, 0u);
}

// --- Voice parameters ---------------------------------------------------------------------
TEST_F(Voices, SrcRatioIsFixedPointClampedAndTouchesOnlyOnChange) {
  struct Case {
    f32 ratio;
    u16 whole, frac;
  };
  // The ratio is split into a whole part and a 16-bit fraction: 0.5 gives 0 and 0x8000, and 1.37
  // gives 1 and 24248. 10.0 is cut to 8; negative values and NaN become 0.
  const Case cases[] = {{1.0f, 1, 0}, {0.5f, 0, 0x8000}, {10.0f, 8, 0}, {-1.0f, 0, 0},
                        {std::numeric_limits<f32>::quiet_NaN(), 0, 0}, {1.37f, 1, u16(u32(1.37f * 65536) & 0xFFFF)}};
  for (const Case& c : cases) {
    AXVPB* v = AXAcquireVoice(5, 0, 0);
    // 2.0 differs from each case, so the first call below is a real change. The repeated call must
    // raise no flag, even for NaN, which a comparison of the floats themselves would see as
    // changed every time.
    AXSetVoiceSrcRatio(v, 2.0f);
    v->syncFlags = 0;
    AXSetVoiceSrcRatio(v, c.ratio);
    EXPECT_EQ(params_of(v)->srcRatioInt, c.whole) << c.ratio;
    EXPECT_EQ(params_of(v)->srcRatioFrac, c.frac) << c.ratio;
    EXPECT_EQ(v->syncFlags, u32(sync::kSrcRatio));
    v->syncFlags = 0;
    AXSetVoiceSrcRatio(v, c.ratio);
    EXPECT_EQ(v->syncFlags, 0u);
    AXFreeVoice(v);
  }
}

TEST_F(Voices, SrcTypeSelectsTheConverter) {
  AXVPB* v = AXAcquireVoice(5, 0, 0);
  // A value other than the default 0 shows that type 0 leaves coefSelect alone, while type 3 sets
  // it.
  params_of(v)->coefSelect = 2;
  AXSetVoiceSrcType(v, 0);
  EXPECT_EQ(params_of(v)->srcSelect, 2);
  EXPECT_EQ(params_of(v)->coefSelect, 2);
  AXSetVoiceSrcType(v, 3);
  EXPECT_EQ(params_of(v)->srcSelect, 0);
  EXPECT_EQ(params_of(v)->coefSelect, 1);
  v->syncFlags = 0;
  testing::internal::CaptureStderr();
  AXSetVoiceSrcType(v, 7);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("AXSetVoiceSrcType(): Unsupported src type 7"));
  EXPECT_EQ(params_of(v)->srcSelect, 0);
  // An unsupported type is logged and leaves srcSelect as it was, yet flag 1 is still raised.
  EXPECT_EQ(v->syncFlags, 1u);
}

TEST_F(Voices, OffsetsBecomeAbsolutePositionsAndReadBack) {
  AXVPB* v = AXAcquireVoice(5, 0, 0);
  AXVoiceOffsets o{};
  o.format = 0;
  o.loopFlag = 1;
  o.loopOffset = 0x10;
  o.endOffset = 0x100;
  o.currentOffset = 0x20;
  o.samples = 0x10000000;
  AXSetVoiceOffsets(v, o);
  const AXVPBInternal_t* p = params_of(v);
  // Format 0 counts in half bytes, so the base 0x10000000 doubles to 0x20000000 and offset 0x20 is
  // added. Reading back subtracts the base again.
  EXPECT_EQ(join(p->currentOffsetHi, p->currentOffsetLo), 0x20000020u);
  EXPECT_EQ(p->currentOffsetHi, 0x2000);
  EXPECT_EQ(p->addressRegion, 0);
  EXPECT_EQ(v->syncFlags & 0x400u, 0x400u);
  AXVoiceOffsets back{};
  AXGetVoiceOffsets(v, &back);
  EXPECT_EQ(back.currentOffset, 0x20u);
  EXPECT_EQ(back.loopOffset, 0x10u);
  EXPECT_EQ(back.endOffset, 0x100u);

  o.format = 10;
  AXSetVoiceOffsets(v, o);
  // Switching to format 10 also replaces the ADPCM settings with gain 0x800 and zero coefficients,
  // which is why flag 0x8000 comes with 0x400.
  EXPECT_EQ(p->adpcmGain, 0x800);
  EXPECT_EQ(p->adpcmCoefs[0], 0);
  EXPECT_EQ(v->syncFlags & 0x8400u, 0x8400u);
  AXGetVoiceOffsets(v, &back);
  EXPECT_EQ(back.currentOffset, 0x20u);

  const u16 format = p->format;
  o.format = 3;
  o.currentOffset = 0x99;
  AXSetVoiceOffsets(v, o);
  // With an unknown format the voice still stores the offsets it was given, but the parameter copy
  // keeps its last valid format.
  EXPECT_EQ(v->offsets.currentOffset, 0x99u);
  EXPECT_EQ(p->format, format);
}

TEST_F(Voices, DeviceMixDerivesTheBusMasks) {
  AXVPB* v = AXAcquireVoice(5, 0, 0);
  u8 mix[96] = {};
  ks::mem::store_be<u16>(mix, 0x8000);  // channel 0, main bus
  EXPECT_EQ(AXSetVoiceDeviceMix(v, 0, 0, mix), 0);
  EXPECT_EQ(params_of(v)->tvBusMasks[0], 1);
  ks::mem::store_be<u16>(mix + 16 + 2, 5);  // channel 1, main bus, a delta
  AXSetVoiceDeviceMix(v, 0, 0, mix);
  // The mask has two bits per channel. A volume alone gives 1; a delta gives 3 even though channel
  // 1's volume is 0, because the ramp will make it audible. Together: 1 | 12 = 13.
  EXPECT_EQ(params_of(v)->tvBusMasks[0], 1 | (3 << 2));
  EXPECT_EQ(AXSetVoiceDeviceMix(v, 0, 1, mix), -2);
  EXPECT_EQ(AXSetVoiceDeviceMix(v, 2, 0, mix), -1);
  EXPECT_EQ(AXSetVoiceDeviceMix(v, 0, 0, nullptr), -3);
  EXPECT_EQ(AXSetVoiceDeviceMix(nullptr, 0, 0, mix), -4);
}

TEST_F(Voices, LoopCountCountsPassesAndSurvivesAZeroSpan) {
  AXVPB* v = AXAcquireVoice(5, 0, 0);
  AXVPBInternal_t* p = params_of(v);
  p->srcSelect = 2;
  split(p->loopOffsetHi, p->loopOffsetLo, 1000);
  split(p->endOffsetHi, p->endOffsetLo, 2000);
  split(p->currentOffsetHi, p->currentOffsetLo, 1990);
  // This first call also stores position 1990 as the last one seen. The next call finds 1010,
  // which is lower, and counts one pass.
  EXPECT_EQ(AXGetVoiceLoopCount(v), 0u);
  split(p->currentOffsetHi, p->currentOffsetLo, 1010);  // went back past the loop start
  EXPECT_EQ(AXGetVoiceLoopCount(v), 1u);
  // A step longer than the loop: the span counts as one sample, never a division by zero.
  p->srcSelect = 1;
  p->srcRatioInt = 8;
  split(p->endOffsetHi, p->endOffsetLo, 1001);
  EXPECT_GE(AXGetVoiceLoopCount(v), 1u);
  EXPECT_EQ(AXGetVoiceLoopCount(nullptr), 0u);
}

// The frame's sync writes the current offset while a game thread counts loops: every
// position the count reads is one the frame wrote, never the halves of two.
TEST_F(Voices, LoopCountReadsWholeOffsetsWhileTheFrameSyncs) {
  AXVPB* v = AXAcquireVoice(5, 0, 0);
  AXVPBInternal_t* p = params_of(v);
  AXVPBInternal_t* q = &proc_records()[v->index];
  // With no flags pending, the sync copies the offset from the processing copy back to p, which is
  // the write that the count has to survive.
  v->syncFlags = 0;
  p->playbackState = q->playbackState = 1;
  p->srcSelect = 2;
  split(p->loopOffsetHi, p->loopOffsetLo, 0x10000);
  split(p->endOffsetHi, p->endOffsetLo, 0x30000);
  // A torn read would give 0x00010000 or 0x0002FFFF, and neither is in this list.
  constexpr u32 kPositions[2] = {0x0001FFFF, 0x00020000};  // both halves differ
  split(p->currentOffsetHi, p->currentOffsetLo, kPositions[0]);
  std::atomic<bool> done{false};
  std::thread frame([&] {
    for (u32 n = 0; !done.load(); ++n) {
      split(q->currentOffsetHi, q->currentOffsetLo, kPositions[n % 2]);  // the mixer's advance
      AXVoice_SyncAll();
    }
  });
  // Torn reads are counted and checked after the join, since leaving the test early would destroy
  // a running thread.
  u32 torn = 0;
  for (int i = 0; i < 20000; ++i) {
    AXGetVoiceLoopCount(v);
    const u32 seen = loop_counter(v->index).lastPosition;
    if (seen != kPositions[0] && seen != kPositions[1]) ++torn;
  }
  done = true;
  frame.join();
  EXPECT_EQ(torn, 0u);
}

TEST_F(Voices, CheckOffsetsComparesRegions) {
  AXVoiceOffsets o{};
  o.format = 10;
  // In 16-bit samples an end of 4 is byte 0x1FFFFFF8, still in region 0. An end of 16 is
  // 0x20000010, past the boundary at 0x20000000.
  o.samples = 0x1FFFFFF0;
  o.loopOffset = 0;
  o.endOffset = 4;
  o.currentOffset = 0;
  EXPECT_EQ(AXCheckVoiceOffsets(o), 1u);
  o.endOffset = 16;  // 2 x 16 bytes crosses into region 1
  EXPECT_EQ(AXCheckVoiceOffsets(o), 0u);
}

// --- Multi-voices -------------------------------------------------------------------------
TEST_F(Voices, MultiVoiceAcquisitionAndItsFailures) {
  u8 description[76] = {};
  betype<u32> out = 0;
  for (const u16 channels : {u16(0), u16(7)}) {
    ks::mem::store_be<u16>(description + 74, channels);
    EXPECT_EQ(AXAcquireMultiVoice(5, 0, 0, description, &out), -21);
  }
  // The refused calls must not keep a record, so the next success gets record 0.
  EXPECT_EQ(multi_voice_records()[0].inUse, 0u);
  ks::mem::store_be<u16>(description + 74, 3);
  ASSERT_EQ(AXAcquireMultiVoice(5, 0, 0, description, &out), 0);
  AXVPBMULTI* m = ks::mem::guest_ptr<AXVPBMULTI>(out);
  EXPECT_EQ(m, &multi_voice_records()[0]);
  EXPECT_EQ(m->voiceCount, 3u);
  EXPECT_EQ(AXVoiceList_Get(5).size(), 3u);
  AXSetVoiceState(ks::mem::guest_ptr<AXVPB>(m->voices[0]), 1);
  EXPECT_EQ(AXIsMultiVoiceRunning(m), 1u);
  AXFreeMultiVoice(m);
  EXPECT_EQ(AXVoiceList_Get(5).size(), 0u);
  EXPECT_EQ(AXIsMultiVoiceRunning(m), 0u);  // a freed multi-voice is not running
  for_each_member(m, [](AXVPB*, u32) { FAIL() << "a freed slot was visited"; });

  // Only four voices can be had at priority 5 once 92 are held at priority 9.
  for (int i = 0; i < 92; ++i) AXAcquireVoice(9, 0, 0);
  ks::mem::store_be<u16>(description + 74, 6);
  // Six voices are wanted and four are free; those at priority 9 cannot be stolen. The four
  // already taken must go back, hence four free and none at priority 5.
  EXPECT_EQ(AXAcquireMultiVoice(5, 0, 0, description, &out), -22);
  EXPECT_EQ(AXVoiceList_Get(5).size(), 0u);
  EXPECT_EQ(AXVoiceList_GetFree().size(), 4u);
}

TEST_F(Voices, MultiVoiceRecordsRunOut) {
  u8 description[76] = {};
  ks::mem::store_be<u16>(description + 74, 1);
  betype<u32> out = 0;
  // Marking records by hand uses up no voices. At the third call 94 voices are still free, so -20
  // can only mean that the records ran out.
  for (u32 i = 0; i < 94; ++i) multi_voice_records()[i].inUse = 1;
  EXPECT_EQ(AXAcquireMultiVoice(5, 0, 0, description, &out), 0);
  EXPECT_EQ(AXAcquireMultiVoice(5, 0, 0, description, &out), 0);
  EXPECT_EQ(AXAcquireMultiVoice(5, 0, 0, description, &out), -20);
}

TEST_F(Voices, ReformatBufferSizes) {
  struct Case {
    u32 format;
    s32 result;
    u32 size;
  };
  for (const Case c : {Case{0, 0, 32}, {10, 0, 13}, {25, 0, 26}, {5, -23, 0}}) {
    betype<u32> size = 0;
    EXPECT_EQ(AXGetMultiVoiceReformatBufferSize(c.format, 2, 13, &size), c.result) << c.format;
    EXPECT_EQ(size, c.size) << c.format;
  }
}
}  // namespace
