// World sharing on a scripted fake game in guest memory: the keeps-changing rule, the merge,
// story adoption and take-backs, switch bytes and rebuilds, items, the capture and the apply.
#include "online/sharing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/guest_context.h"
#include "core/game_data.h"
#include "core/guest_memory.h"
#include "online/mp.h"
#include "ui/settings.h"

namespace ks {
namespace {
using namespace mp;

// The clock the sharing code sees. It stands still unless a test adds to it, so the time limits
// below can be checked to the exact second.
f64 g_now = 1000;
f64 test_now() { return g_now; }

// The three regions lie inside the 0x30000 bytes that SetUp clears. From kActors to the end of
// them there is room for 0x10000 / 0x400 = 64 actors.
constexpr u32 kPlayer = 0x30000000;
constexpr u32 kNodes = 0x30010000;
constexpr u32 kActors = 0x30020000;

void put_f32(u32 a, f32 v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  guest::w32(a, bits);
}

// The game as the sharing sees it: a playable stage, a loaded save, a player actor and an actor
// list whose entries the tests add.
class Sharing : public ::testing::Test {
 protected:
  // Puts guest memory and the module's global state back to one known start, because both outlive
  // a single test. Own index 0 makes this player the host unless a test changes it.
  void SetUp() override {
    mem::reserve_guest_memory();
    set_test_clock(&test_now);
    g_now = 1000;
    std::memset(mem::host_ptr(0x10474000), 0, 0x1000);
    std::memset(mem::host_ptr(0x148D1900), 0, 0xC00);
    std::memset(mem::host_ptr(0x101F3000), 0, 0x1000);
    std::memset(mem::host_ptr(0x30000000), 0, 0x30000);
    std::memcpy(mem::host_ptr(kStageRecord), "Isle01\0\0", 8);
    for (u32 i = 0; i < 21; ++i) guest::w8(kItemSlots + i, 0xFF);
    guest::w8(kItemSlots, 0x20);
    guest::w32(kPlayerPointer, kPlayer);
    guest::w8(kStageGroup, 3);
    joined = true;
    running = true;
    own_index = 0;
    std::lock_guard lock(state_mutex());
    // The sharing state, the received messages, the roster and the pending inventory are shared
    // data, so they are reset under the mutex. Without this, counters and snapshots of an earlier
    // test would carry over.
    sharing() = SharingState{};
    reset_world_state();
    roster().clear();
    pending_inventory() = {};
    local_player_state_valid() = false;
  }
  void TearDown() override {
    joined = false;
    running = false;
    own_index = -1;
    // Takes the test clock out again, so code that runs after this fixture is not left on a frozen
    // time.
    set_test_clock(nullptr);
    std::lock_guard lock(state_mutex());
    roster().clear();
    reset_world_state();
  }
  // One actor in the list, with its kind, home and current position.
  u32 add_actor(u16 kind, f32 x, f32 y, f32 z) {
    // The n-th call uses the n-th node and actor slot and appends to the list: the first node
    // becomes the head, a later one is linked from the node before it. The second actor is thus at
    // 0x30020400, its node at 0x30010010, and node 0 points there.
    const u32 n = actors_++;
    const u32 node = kNodes + 16 * n, actor = kActors + 0x400 * n;
    guest::w32(node + 12, actor);
    guest::w32(node + 8, 0);
    if (n == 0) guest::w32(kActorListHead, node);
    else guest::w32(kNodes + 16 * (n - 1) + 8, node);
    guest::w16(actor + 14, kind);
    // Offset 748 is the home position and 788 the current one, each three floats in a row.
    for (u32 o : {748u, 788u}) {
      put_f32(actor + o, x);
      put_f32(actor + o + 4, y);
      put_f32(actor + o + 8, z);
    }
    return actor;
  }
  // Runs n passes of the story sharing. The mutex is held around each pass because share_story
  // works on the shared state, and released between passes.
  static void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      std::lock_guard lock(state_mutex());
      share_story(true);
    }
  }
  // Hands over the queued events and leaves the queue empty, so a later call returns only what was
  // queued since. It locks the mutex itself; tests that hold the lock for their whole body read
  // outgoing_events() directly.
  static std::vector<std::vector<u8>> take_events() {
    std::lock_guard lock(state_mutex());
    return std::exchange(outgoing_events(), {});
  }
  // Picks out the events of one kind, which is the first byte of an event.
  static std::vector<std::vector<u8>> events_of(EventKind kind, const std::vector<std::vector<u8>>& all) {
    std::vector<std::vector<u8>> out;
    for (const auto& e : all)
      if (e[0] == static_cast<u8>(kind)) out.push_back(e);
    return out;
  }
  u32 actors_ = 0;
};

TEST(SharingBits, TheNinthChangeInAWindowIsWithdrawnAndComesBackWhenQuiet) {
  BitTracker t;
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(t.note_change(0x01, 100 + i, "story byte 001"), 0x01) << i;
  // Bit 0 changes for the ninth time within its 20 s window and is withdrawn. Bit 1 changes in the
  // same call for the first time, so the result is 0x02 and not 0: the count is kept per bit.
  EXPECT_EQ(t.note_change(0x03, 109, "story byte 001"), 0x02) << "the withdrawing change itself is not shared";
  EXPECT_EQ(t.withdrawn, 0x01);
  // The quiet time runs from the last change, at 109: 228 is 119 s later and too early, 229 is 120
  // s later and gives the bit back.
  EXPECT_EQ(t.check_quiet(228, 1), 0) << "119 s quiet";
  EXPECT_EQ(t.check_quiet(229, 1), 0x01);
  EXPECT_EQ(t.withdrawn, 0);
  BitTracker w;  // a new window after 20 s starts the count again
  for (int i = 0; i < 8; ++i) w.note_change(0x80, 10 + i, "x");
  // The window opened at 10 and this change comes at 31, 21 s later. It would be the ninth change,
  // but it is the first of a new window and is shared.
  EXPECT_EQ(w.note_change(0x80, 31, "x"), 0x80);
}

// Pins the order of the merge. A bit that is both set and cleared ends up cleared (third case),
// and a withdrawn bit keeps its old value whether it was to be set (fourth case) or cleared (fifth
// case).
TEST(SharingBits, MergeTable) {
  const struct {
    u8 old, set, cleared, withdrawn, expected;
  } cases[] = {
      {0x00, 0x01, 0x00, 0x00, 0x01}, {0xFF, 0x00, 0x01, 0x00, 0xFE}, {0x00, 0x01, 0x01, 0x00, 0x00},
      {0x00, 0x01, 0x00, 0x01, 0x00}, {0x01, 0x00, 0x01, 0x01, 0x01}, {0x5A, 0x00, 0x00, 0x00, 0x5A},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_bits(c.old, c.set, c.cleared, c.withdrawn), c.expected) << int(c.old);
}

TEST_F(Sharing, NothingMovesUntilTheStageHasBeenStableFor30Ticks) {
  const u32 byte = story_byte_address(5, 3);
  // Leaves the stability counter at 29, one short of the snapshot.
  tick(30);  // the first tick in a stage counts 0
  guest::w8(byte, 0x10);
  tick(1);  // the counter reaches 30: the snapshot is taken with the change already in it
  EXPECT_TRUE(events_of(EventKind::StoryBits, take_events()).empty());
  guest::w8(byte, 0x30);
  g_now += 0.1;
  tick(1);
  const auto bits = events_of(EventKind::StoryBits, take_events());
  ASSERT_EQ(bits.size(), 1u);
  // The event is the kind 5, the byte index 5 with its low byte first, the bits set and the bits
  // cleared. The snapshot held 0x10 and the byte is now 0x30, so only 0x20 goes out; the 0x10
  // written before the snapshot is not news.
  EXPECT_EQ(bits[0], (std::vector<u8>{5, 5, 0, 0x20, 0x00}));
}

// Story indexes are one flat range over several guest areas. From 256 on, each group has 36 bytes:
// index 256 + 36 * 3 + 4 = 368 belongs to group 3, which is current, and resolves to a separate
// live area, while 332 in group 2 resolves to the stored table at 2 * 36 = 72 bytes in. Index 1061
// is past the end and gives 0.
TEST_F(Sharing, StoryAddressesFollowTheCurrentGroup) {
  EXPECT_EQ(story_byte_address(0, 3), 0x148D1F90u);
  EXPECT_EQ(story_byte_address(256 + 36 * 3 + 4, 3), 0x148D20E4u + 4);
  EXPECT_EQ(story_byte_address(256 + 36 * 2 + 4, 3), 0x148D1CECu + 72 + 4);
  EXPECT_EQ(story_byte_address(832, 3), 0x148D1F2Cu);
  EXPECT_EQ(story_byte_address(1060, 3), 0x148D1A30u + 128);
  EXPECT_EQ(story_byte_address(1061, 3), 0u);
}

// Player 1 is the host here, as the named player with the lowest index, and its story is put in
// the inbox as if it had arrived.
TEST_F(Sharing, ANonHostTakesOnTheHostsStoryAndReloadsTheArea) {
  own_index = 2;
  {
    std::lock_guard lock(state_mutex());
    roster()[1].name = "Host";
    FullStory story;
    story.sender = 1;
    story.epoch = 4;
    story.bytes[7] = 0x42;
    world_inbox().full_story = story;
  }
  // These three entry bytes must come back in the next-stage record below, which shows that the
  // reload returns to the place where the player came in.
  std::memcpy(mem::host_ptr(kStageEntry), "\x01\x02\x03", 3);
  guest::w8(kEventByte, 1);
  // Enough ticks for the stage to count as stable, so the event byte is the one thing left that
  // holds the adoption back.
  tick(31);
  EXPECT_EQ(guest::r8(story_byte_address(7, 3)), 0) << "the adoption waits for the event's end";
  guest::w8(kEventByte, 0);
  tick(1);
  EXPECT_EQ(guest::r8(story_byte_address(7, 3)), 0x42);
  EXPECT_TRUE(story_active());
  // The request names the current stage itself, followed by its entry bytes and 0xFF, so the game
  // loads the same area again with the new story.
  EXPECT_EQ(std::memcmp(mem::host_ptr(kNextStageRecord), "Isle01\0\0\x01\x02\x03\xFF", 12), 0);
  EXPECT_EQ(guest::r8(kNextStageRequest), 1);
  // A new epoch of the same host is taken on again.
  guest::w8(kNextStageRequest, 0);
  {
    std::lock_guard lock(state_mutex());
    FullStory story;
    story.sender = 1;
    story.epoch = 5;
    story.bytes[7] = 0x42;
    story.bytes[8] = 0x01;
    world_inbox().full_story = story;
  }
  // A full run of 31 ticks is enough even if the stability count starts over after the first
  // adoption.
  tick(31);
  EXPECT_EQ(guest::r8(story_byte_address(8, 3)), 0x01);
  EXPECT_EQ(sharing().adopted_epoch, 5);
}

TEST_F(Sharing, TheHostSendsItsWholeStoryAndReceivedBitsRequestRebuilds) {
  tick(31);
  // As host with index 0 this player sends its story once it has been stable: two leading bytes
  // and then the whole block of story bytes.
  const auto full = events_of(EventKind::FullStory, take_events());
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].size(), 2u + kStoryBytes);
  // Byte 1 of group 3, index 256 + 108 + 1 = 365. Bits that arrive for this byte ask for both
  // kinds of rebuild, since actors already in the room do not follow a changed byte by themselves.
  const s32 chest_byte = 256 + 36 * 3 + 1;
  {
    std::lock_guard lock(state_mutex());
    // Received story bits are packed in one word: the index in the low 16 bits and the bits to set
    // from bit 16 up. Here that is 0x0004016D.
    world_inbox().story_bits.push(static_cast<u32>(chest_byte) | 0x04u << 16);
  }
  tick(1);
  EXPECT_EQ(guest::r8(story_byte_address(chest_byte, 3)), 0x04);
  EXPECT_TRUE(sharing().rebuild_chests);
  EXPECT_TRUE(sharing().rebuild_switch_actors);
}

// A new key is held back for 3 s to see whether another story byte changes with it. In the first
// half nothing does, so the byte is written back to 0; in the second half byte 9 changes 1 s
// later, so the key stays and is sent.
TEST_F(Sharing, AKeyPickedUpAloneIsTakenBackOneWithAnotherChangeIsShared) {
  const s32 keys = 256 + 36 * 3 + 32;
  // Gets past the snapshot and throws away the host's full story, so the later checks see only
  // changes.
  tick(31);
  take_events();
  g_now += 10;
  guest::w8(story_byte_address(keys, 3), 1);
  tick(1);
  g_now += 3;
  tick(1);
  EXPECT_EQ(guest::r8(story_byte_address(keys, 3)), 0) << "taken back";

  g_now += 10;
  guest::w8(story_byte_address(keys, 3), 1);
  tick(1);
  g_now += 1;
  guest::w8(story_byte_address(9, 3), 0x08);  // a chest opened meanwhile
  tick(1);
  g_now += 2;
  // Empties the queue just before the tick that completes the 3 s, so the key must be sent by that
  // tick and not by an earlier one.
  take_events();
  tick(1);
  EXPECT_EQ(guest::r8(story_byte_address(keys, 3)), 1);
  bool sent = false;
  // After the kind byte, a story event is a row of 4-byte records: index low, index high, bits
  // set, bits cleared. The key may share its event with other bytes, so each record is looked at.
  for (const auto& e : events_of(EventKind::StoryBits, take_events()))
    for (size_t o = 1; o + 4 <= e.size(); o += 4)
      sent |= (e[o] | e[o + 1] << 8) == keys && e[o + 2] == 1;
  EXPECT_TRUE(sent);
}

// The lock is held for the whole test because share_switches is called directly. A record starts
// with its room number, here 2, and its switch bytes begin at offset 2, so record + 2 + 4 is
// switch byte 4.
TEST_F(Sharing, ARoomSharesItsSwitchBytesFromItsThirtyFirstTick) {
  const u32 record = 0x148D2114;
  guest::w8(record, 2);
  std::lock_guard lock(state_mutex());
  for (int i = 0; i < 29; ++i) share_switches(g_now += 0.01);
  guest::w8(record + 2 + 4, 0x01);
  share_switches(g_now += 0.01);  // the 30th tick still only copies
  EXPECT_TRUE(sharing().switch_pending.empty()) << "30 ticks to settle";
  guest::w8(record + 2 + 4, 0x03);
  share_switches(g_now += 0.01);
  ASSERT_EQ(sharing().switch_pending.count(switch_key(1, 2, 4)), 1u);
  const auto& events = outgoing_events();
  ASSERT_FALSE(events.empty());
  // The first 9 bytes, the kind and the 8-byte stage name, are skipped. The rest is 1 for a room
  // record, room 2, byte 4, bits set, bits cleared. Only 0x02 is set, because 0x01 was already in
  // the copy made at the 30th tick.
  EXPECT_EQ(std::vector<u8>(events.back().begin() + 9, events.back().end()), (std::vector<u8>{1, 2, 4, 0x02, 0x00}));
  // A received record for this stage is merged; one for another stage is dropped.
  std::array<u8, 13> mine{}, other{};
  std::memcpy(mine.data(), "Isle01\0\0", 8);
  std::memcpy(other.data(), "Isle02\0\0", 8);
  // A 0 at position 8 means the dungeon's own bytes rather than a room's, so byte 5 is checked at
  // 0x148D210C + 5. Both records ask for the same change and differ only in the stage name.
  mine[8] = other[8] = 0;
  mine[10] = other[10] = 5;
  mine[11] = other[11] = 0x80;
  world_inbox().switch_records.push(mine);
  world_inbox().switch_records.push(other);
  share_switches(g_now += 0.01);
  EXPECT_EQ(guest::r8(0x148D210C + 5), 0x80);
  EXPECT_TRUE(sharing().rebuild_switch_actors);
  // The record for the other stage is taken out of the inbox too, not kept for a later visit.
  EXPECT_EQ(world_inbox().switch_records.size(), 0u);
}

// One recorded call into the game. The stack frame has to be copied while the call runs, because
// the caller gives the stack space back afterwards.
struct Call {
  u32 address;
  std::vector<u32> args;
  std::vector<u8> frame;  // S - 0x60 .. S - 0x20 at the creation call
};
std::vector<Call> g_calls;
u32 g_created = 0;
// Stands in for the game's functions. It records the call, spoils two registers to prove that the
// caller restores them, and returns distinct values, so the test can see which result is passed on
// to which later call.
u32 fake_call(GuestContext* ctx, u32 address, std::span<const u32> args) {
  Call c{address, {args.begin(), args.end()}, {}};
  if (address == 0x025D5928) {
    // The caller has lowered the stack pointer by 0x60 at this point, so adding it back gives the
    // S that the test compares with.
    const u32 S = ctx->gpr[1] + 0x60;
    c.frame.assign(mem::host_ptr(S - 0x60), mem::host_ptr(S - 0x20));
  }
  g_calls.push_back(std::move(c));
  ctx->gpr[5] = 0xDEAD;  // guest code clobbers registers
  ctx->fpr[1].ps0 = 9.5;
  if (address == 0x025EE048) return 7;
  if (address == 0x02756170) return 0x99;
  if (address == 0x025D5928) return g_created;
  return 0;
}

TEST_F(Sharing, ARebuildWaitsUntilThePlayerIsAwayThenRecreatesThroughTheGamesCalls) {
  set_guest_call(&fake_call);
  g_calls.clear();
  put_f32(kPlayer + 788, 0);
  const u32 chest = add_actor(292, 200, 0, 0);
  guest::w32(chest + 176, 0xABCD);
  guest::w8(chest + 766, 3);
  guest::w8(chest + 733, 0x11);
  guest::w16(chest + 728, 0x5151);
  // The actor that the fake creation call returns. Its kind is 1, so it is not itself a chest to
  // be rebuilt.
  g_created = add_actor(1, 0, 0, 0);
  {
    std::lock_guard lock(state_mutex());
    request_rebuild(true, false, g_now);
    run_rebuild(g_now += 0.5);
    EXPECT_TRUE(sharing().recreations.empty()) << "200 units away";
    // Moves the player from 200 to 260 units away from the chest, which is far enough for the
    // rebuild to go ahead; the request is then used up.
    put_f32(kPlayer + 788, -60);
    run_rebuild(g_now += 0.1);
    EXPECT_EQ(sharing().recreations, std::vector<u32>{chest});
    EXPECT_FALSE(sharing().rebuild_chests);
  }
  GuestContext ctx{};
  // The stack pointer lies in cleared memory well above the two actors in use, so the frame
  // written below it does not overwrite them.
  ctx.gpr[1] = 0x30028000;
  ctx.gpr[5] = 0x55;
  ctx.fpr[1].ps0 = 1.25;
  apply_on_game_thread(&ctx);
  ASSERT_EQ(g_calls.size(), 5u);
  EXPECT_EQ(g_calls[0].address, 0x025DE1B8u);
  EXPECT_EQ(g_calls[0].args, std::vector<u32>{chest});
  EXPECT_EQ(g_calls[1].address, 0x025EE048u);
  EXPECT_EQ(g_calls[2].address, 0x02756170u);
  EXPECT_EQ(g_calls[2].args[1], 7u);
  const u32 S = 0x30028000;
  // The arguments are the old chest's kind, its word at 176, a pointer to its home, its room from
  // 766, two more stack pointers, its byte at 733 and 0. They must be read before the old actor is
  // given up.
  EXPECT_EQ(g_calls[3].args, (std::vector<u32>{292, 0xABCD, S - 0x40, 3, S - 0x34, S - 0x2C, 0x11, 0}));
  const auto& f = g_calls[3].frame;
  EXPECT_EQ(mem::load_be<u32>(f.data()), S) << "the back chain";
  // The copied frame starts at S - 0x60, so offset 0x20 is S - 0x40, the address passed as the
  // third argument. 0x43480000 is 200.0 as a big-endian float.
  EXPECT_EQ(mem::load_be<u32>(f.data() + 0x20), 0x43480000u) << "home x 200.0 at S - 0x40";
  EXPECT_EQ(g_calls[4].address, 0x02756170u);
  // The last call passes back what the third call returned, so the value changed around the
  // creation is put back afterwards.
  EXPECT_EQ(g_calls[4].args[1], 0x99u);
  // The halfword at 728 is not among the creation arguments; it is copied to the new actor after
  // the call.
  EXPECT_EQ(guest::r16(g_created + 728), 0x5151);
  EXPECT_EQ(ctx.gpr[1], S);
  EXPECT_EQ(ctx.gpr[5], 0x55u);
  EXPECT_EQ(ctx.fpr[1].ps0, 1.25);
  // An actor that has left the list is skipped.
  g_calls.clear();
  // An empty list makes the queued chest address stale. Both queues must be checked against the
  // list before use, or the game would be called with an actor that is gone.
  guest::w32(kActorListHead, 0);
  {
    std::lock_guard lock(state_mutex());
    sharing().recreations = {chest};
    sharing().removals = {chest};
  }
  apply_on_game_thread(&ctx);
  EXPECT_TRUE(g_calls.empty());
  // Removes the fake, since TearDown does not reset the guest call.
  set_guest_call(nullptr);
}

TEST_F(Sharing, ReceivedInventoriesOnlyEverRaise) {
  InventorySnapshot r{};
  r.fill(0xFF);
  // From index 21 on the snapshot holds counts and bit sets, where 0 asks for nothing; 0xFF there
  // would read as a huge value. In the item slots before it, 0xFF means empty.
  for (int i = 21; i < 56; ++i) r[i] = 0;
  const struct {
    int slot;
    u8 local, received, expected;
  } slots[] = {
      {1, 0xFF, 0x30, 0x30},                                       // empty gets the item
      {2, 0x26, 0x36, 0x36}, {3, 0x36, 0x26, 0x36},                // only a higher upgrade level
      {4, 0x31, 0x32, 0x31},                                       // two level-0 items stay
      {14, 0xFF, 0x50, 0x50}, {15, 0x61, 0x50, 0x61},  // bottles: only empty ones
  };
  for (const auto& s : slots) {
    guest::w8(kItemSlots + s.slot, s.local);
    r[s.slot] = s.received;
  }
  r[42] = 30;                  // arrows
  guest::w8(0x148D19DB, 40);
  // The life capacity is two bytes with the high one first: 0 * 256 + 24 = 24, above the local 12,
  // so it is taken over.
  r[51] = 0, r[52] = 24;       // 6 hearts
  guest::w16(0x148D196C, 12);
  // 0x05 has bits 0 and 2 set. Bit 2 is the highest, so its item, 0x3A, is the one equipped below.
  r[46] = 0x05;                // equipment byte 0: bits 0 and 2
  {
    std::lock_guard lock(state_mutex());
    apply_inventory(r);
  }
  for (const auto& s : slots) EXPECT_EQ(guest::r8(kItemSlots + s.slot), s.expected) << s.slot;
  EXPECT_EQ(guest::r8(0x148D19DB), 40) << "a capacity is never lowered";
  EXPECT_EQ(guest::r16(0x148D196C), 24);
  EXPECT_EQ(guest::r16(0x148D196E), 24) << "life fills to the new capacity";
  EXPECT_EQ(guest::r8(0x148D1A20), 0x05);
  EXPECT_EQ(guest::r8(0x148D197A), 0x3A) << "the highest set bit's item is equipped";
  // A bottle holding anything is sent as an empty bottle.
  guest::w8(kItemSlots + 16, 0x61);
  EXPECT_EQ(read_inventory()[16], 0x50);
}

// An item that was here and then left the slot must not come back from another player's older
// inventory. The first share_inventory call notes that slot 5 holds 0x40, which lets the second
// one tell a taken item from one never owned.
TEST_F(Sharing, WhatTheStoryTookIsNotHandedBack) {
  guest::w8(kItemSlots + 5, 0x40);
  {
    std::lock_guard lock(state_mutex());
    share_inventory(true);
  }
  guest::w8(kItemSlots + 5, 0xFF);
  // Read after the slot was emptied, so the received snapshot differs from the local inventory in
  // slot 5 alone.
  InventorySnapshot r = read_inventory();
  r[5] = 0x40;
  std::lock_guard lock(state_mutex());
  world_inbox().inventories.push(r);
  share_inventory(true);
  EXPECT_EQ(guest::r8(kItemSlots + 5), 0xFF);
  EXPECT_TRUE(pending_inventory().send);
}

// The state is read back through decode_player_state, so the test covers the encoding as well as
// the guest offsets. capture_local_state is called before the lock is taken.
TEST_F(Sharing, TheCaptureFillsThePlayerStateWithTheBlockId) {
  own_index = 3;
  put_f32(kPlayer + 788, 1.5f);
  guest::w8(kPlayer + 806, 4);
  guest::w16(kPlayer + 810, 0x1234);
  capture_local_state();
  std::lock_guard lock(state_mutex());
  ASSERT_TRUE(local_player_state_valid());
  const PlayerState st = decode_player_state(local_player_state());
  EXPECT_EQ(st.block_id, 301);
  EXPECT_EQ(st.room, 4);
  EXPECT_EQ(st.position[0], 1.5f);
  EXPECT_EQ(st.angle_b, 0x1234);
  EXPECT_EQ(st.flags, 0) << "no ship";
}

TEST_F(Sharing, WithoutAConnectionNothingIsCaptured) {
  running = false;
  capture_local_state();
  std::lock_guard lock(state_mutex());
  EXPECT_FALSE(local_player_state_valid());
}

// The sequence number is inserted after the kind byte, low byte first, so {8, 0xAA} goes out as
// {8, 1, 0, 0xAA}. The copies are identical, which lets a receiver recognise a repeat. Ten passes
// 0.31 s apart leave ample time for a fourth copy, and none may come.
TEST_F(Sharing, ARepeatedEventGoesOutThreeTimesWithOneSequence) {
  std::lock_guard lock(state_mutex());
  queue_repeated_event({8, 0xAA}, g_now);
  for (int i = 0; i < 10; ++i) serve_repeats(g_now += 0.31);
  const auto& events = outgoing_events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e, (std::vector<u8>{8, 1, 0, 0xAA}));
}

TEST_F(Sharing, ActorKeyIsFnv1aOverKindRoomAndRoundedHome) {
  const u32 actor = add_actor(0x0102, 10.5f, -2.5f, 3.4f);
  guest::w8(actor + 766, 7);
  const s32 values[5] = {0x0102, 7, 11, -3, 3};  // halves away from zero
  u32 h = 0x811C9DC5;
  // Each value is hashed as four bytes, lowest first, negative ones in two's complement: -3 goes
  // in as FD FF FF FF. Every client must do it the same way, or the same actor would get different
  // keys.
  for (s32 v : values)
    for (int i = 0; i < 4; ++i) h = (h ^ static_cast<u8>(static_cast<u32>(v) >> (8 * i))) * 16777619u;
  EXPECT_EQ(actor_key(actor), h);
}

// A stage counts as a boss stage if it is in the list or if its name fits a pattern. A listed name
// must match in full, so Lair2 does not pass for Lair.
TEST_F(Sharing, BossStagesByNameAndRule) {
  game_data::KestrelNames n;
  n.boss_stages.assign(16, "");
  n.boss_stages[0] = "Lair";
  game_data::set_names(n);
  const auto st = [](const char* t) {
    StageName s{};
    std::memcpy(s.data(), t, std::min<size_t>(8, std::strlen(t)));
    return s;
  };
  EXPECT_TRUE(is_boss_stage(st("Lair")));
  EXPECT_FALSE(is_boss_stage(st("Lair2")));
  EXPECT_TRUE(is_boss_stage(st("xBOSSy")));
  EXPECT_TRUE(is_boss_stage(st("AbB")));
  EXPECT_FALSE(is_boss_stage(st("Ab")));
  EXPECT_FALSE(is_boss_stage(st("Bos")));
  // The names are global and TearDown leaves them alone, so they are emptied here.
  game_data::set_names({});
}

TEST_F(Sharing, TheLowestReportedHealthCountsAndADefeatedEnemyGoes) {
  const u32 a = add_actor(50, 5000, 0, 0);
  guest::w32(a + 924, 4), guest::w8(a + 928, 1), guest::w8(a + 929, 10);
  const u32 b = add_actor(51, 6000, 0, 0);
  // Differs from the first enemy in byte 928, 12 instead of 1. That is why its health drops to 0
  // later without an entry in the removals.
  guest::w32(b + 924, 4), guest::w8(b + 928, 12), guest::w8(b + 929, 10);  // never removed
  std::lock_guard lock(state_mutex());
  // The first pass takes note of the actors and their health; later passes compare with it.
  share_enemy_health(g_now);
  const StageName stage = guest::stage();
  world_inbox().enemy_health.push({stage, actor_key(a), 6});
  world_inbox().enemy_health.push({stage, actor_key(a), 8});  // higher: ignored
  share_enemy_health(g_now += 0.1);
  EXPECT_EQ(static_cast<s8>(guest::r8(a + 929)), 6);
  // A health below 0 defeats the enemy as well, and is written to the actor as 0.
  world_inbox().enemy_health.push({stage, actor_key(a), -1});
  world_inbox().enemy_health.push({stage, actor_key(b), 0});
  share_enemy_health(g_now += 0.1);
  EXPECT_EQ(static_cast<s8>(guest::r8(a + 929)), 0);
  EXPECT_EQ(sharing().removals, std::vector<u32>{a});
  EXPECT_EQ(guest::r8(b + 929), 0) << "health lowered, not removed";
  // A drop here is sent.
  outgoing_events().clear();
  guest::w8(b + 929, 0);
  guest::w8(a + 929, 0);
  const u32 c = add_actor(52, 7000, 0, 0);
  guest::w32(c + 924, 4), guest::w8(c + 928, 1), guest::w8(c + 929, 9);
  share_enemy_health(g_now += 0.1);
  guest::w8(c + 929, 4);
  share_enemy_health(g_now += 0.01);
  ASSERT_FALSE(outgoing_events().empty());
  // A health event is 14 bytes: the kind 7, 8 for the stage, 4 for the actor key and the new
  // health at index 13.
  bool sent = false;
  for (const auto& e : outgoing_events())
    if (e[0] == 7 && e.size() == 14) sent = e[13] == 4;
  EXPECT_TRUE(sent);
}

TEST_F(Sharing, InABossFightADefeatedEnemyStays) {
  const u32 boss = add_actor(211, 9000, 0, 0);
  // The word at 924 is 0 here, where the ordinary enemies have 4. The reported 0 still lowers the
  // health, but the actor stays in the list so that the game can play out the defeat itself.
  guest::w32(boss + 924, 0), guest::w8(boss + 928, 1), guest::w8(boss + 929, 30);
  std::lock_guard lock(state_mutex());
  share_enemy_health(g_now);
  world_inbox().enemy_health.push({guest::stage(), actor_key(boss), 0});
  share_enemy_health(g_now += 0.1);
  EXPECT_EQ(guest::r8(boss + 929), 0);
  EXPECT_TRUE(sharing().removals.empty());
}

// Places another player in this test's stage with a state stamped at the given time. The caller
// must hold the state mutex.
void give_state(s32 index, f32 x, f32 z, f64 time) {
  RemotePlayer& p = roster()[index];
  PlayerState st;
  std::memcpy(st.stage, "Isle01", 6);
  st.position[0] = x;
  st.position[2] = z;
  p.states.push_slot() = {time, encode_player_state(st)};
}

// Player 4 stands right at the enemy while this player is 1000 units away, so player 4 drives it
// and this game only follows the reported position and angle.
TEST_F(Sharing, EnemiesFollowTheirDriverWithTheBlendOfTheirDistance) {
  own_index = 1;
  const u32 near_them = add_actor(60, 1000, 0, 0);
  guest::w32(near_them + 924, 4), guest::w8(near_them + 928, 1), guest::w8(near_them + 929, 5);
  std::lock_guard lock(state_mutex());
  give_state(4, 1000, 0, g_now);
  const StageName stage = guest::stage();
  share_enemy_health(g_now);
  EXPECT_EQ(sharing().assignments[actor_key(near_them)], 4);
  world_inbox().follow_table(stage, g_now).entries[actor_key(near_them)] = {1100, 0, 0, 0x0010, 0, g_now, 4, 0};
  guest::w16(near_them + 802, 0xFFF0);
  share_enemy_health(g_now += 0.05);
  EXPECT_FLOAT_EQ(guest::rf32(near_them + 788), 1035) << "0.35 of 100 units";
  // From 0xFFF0 to 0x0010 the short way is 32 steps up through 0. 0.35 * 32 = 11.2 is cut to 11,
  // which gives 0xFFFB; the long way round would turn the enemy backwards.
  EXPECT_EQ(guest::r16(near_them + 802), static_cast<u16>(0xFFF0 + 11)) << "through 0, truncated";
  world_inbox().follow_table(stage, g_now).entries[actor_key(near_them)] = {2000, 0, 0, 0, 0, g_now, 4, 0};
  share_enemy_health(g_now += 0.05);
  // The enemy is at 1035, so the target is 965 units off. Beyond 600 units blending is skipped and
  // the position is set at once.
  EXPECT_FLOAT_EQ(guest::rf32(near_them + 788), 2000) << "more than 600 units: one jump";
}

// One player drives the boss for the whole stage. Times within 0.5 s of each other count as equal,
// so small clock differences do not make the role jump between players.
TEST_F(Sharing, TheStageLeaderIsTheLongestThereTiesToTheLowerIndex) {
  own_index = 2;
  const u32 boss = add_actor(217, 0, 0, 0);
  guest::w32(boss + 924, 0), guest::w8(boss + 928, 1), guest::w8(boss + 929, 5);
  std::lock_guard lock(state_mutex());
  share_enemy_health(g_now);  // this player enters the stage at g_now
  g_now += 10;
  give_state(5, 10, 0, g_now);
  const StageName stage = guest::stage();
  world_inbox().follow_stage_times[5] = {stage, 10.4f, g_now};  // 0.4 s longer: no take-over
  share_enemy_health(g_now);
  EXPECT_EQ(sharing().assignments[actor_key(boss)], 2);
  give_state(1, 10, 0, g_now);
  // Player 1's 10.2 s against about 10 s here is a tie, and index 1 beats index 2.
  world_inbox().follow_stage_times[1] = {stage, 10.2f, g_now};  // a tie and a lower index
  share_enemy_health(g_now += 0.001);
  EXPECT_EQ(sharing().assignments[actor_key(boss)], 1);
  // 11.0 s is 0.8 s more than player 1 has, over the 0.5 s margin, so the higher index wins this
  // time.
  world_inbox().follow_stage_times[5] = {stage, 11.0f, g_now};  // more than 0.5 s longer
  share_enemy_health(g_now += 0.001);
  EXPECT_EQ(sharing().assignments[actor_key(boss)], 5);
}

// The sharing passes are called directly, so the story state and the beaten group that earlier
// ticks would have set are filled in by hand.
TEST_F(Sharing, ABeatenBossSendsOneWarpAndReceiversInTheGroupFollow) {
  std::lock_guard lock(state_mutex());
  sharing().story_active = true;
  sharing().beaten_group = 3;
  sharing().beaten_time = g_now;
  std::memcpy(mem::host_ptr(kNextStageRecord), "Exit01\0\0\x01\x02\x03\x00", 12);
  guest::w8(kNextStageRequest, 1);
  share_boss_warp(g_now, 3, true);
  // The request is still pending a second later, but it is the same warp and must not be sent
  // again.
  share_boss_warp(g_now += 1, 3, true);
  ASSERT_EQ(outgoing_events().size(), 1u);
  EXPECT_EQ(outgoing_events()[0].size(), 16u);
  EXPECT_EQ(outgoing_events()[0][3], 3);
  // Receiving: an event waits; then the warp is followed.
  guest::w8(kNextStageRequest, 0);
  std::memset(mem::host_ptr(kNextStageRecord), 0, 12);
  world_inbox().boss_warp = {3, {'W', 'a', 'r', 'p', 0, 0, 0, 0, 1, 2, 3, 0}, g_now};
  world_inbox().boss_warp_pending = true;
  // While an event runs the warp stays in the inbox, so it is delayed rather than lost.
  guest::w8(kEventByte, 1);
  share_boss_warp(g_now += 1, 3, true);
  EXPECT_TRUE(world_inbox().boss_warp_pending);
  guest::w8(kEventByte, 0);
  share_boss_warp(g_now += 1, 3, true);
  EXPECT_FALSE(world_inbox().boss_warp_pending);
  EXPECT_EQ(std::memcmp(mem::host_ptr(kNextStageRecord), "Warp", 4), 0);
  EXPECT_EQ(guest::r8(kNextStageRequest), 1);
  // Marks the stage change as one taken over from another player, so it can be told from one that
  // started here.
  EXPECT_TRUE(sharing().following);
}

TEST_F(Sharing, APlainStageChangeIsNotACutsceneTheEndingTakesEveryone) {
  game_data::KestrelNames n;
  n.ending_stage = "Finale";
  game_data::set_names(n);
  std::lock_guard lock(state_mutex());
  std::memcpy(mem::host_ptr(kNextStageRecord), "Other\0\0\0\x00\x00\x00\xFF", 12);
  guest::w8(kNextStageRequest, 1);
  share_cutscene(g_now, true);
  EXPECT_TRUE(outgoing_events().empty());
  guest::w8(kNextStageRequest, 0);
  // A pass with no request pending lets the next request be seen as a new one.
  share_cutscene(g_now, true);
  std::memcpy(mem::host_ptr(kNextStageRecord), "Finale\0\0\x00\x00\x00\xFF", 12);
  guest::w8(kNextStageRequest, 1);
  share_cutscene(g_now, true);
  ASSERT_EQ(outgoing_events().size(), 1u);
  // Byte 11 carries the room. 0x80 is -128 as a signed byte, the mark for a cutscene that is
  // followed from any stage; the received one below uses the same value.
  EXPECT_EQ(outgoing_events()[0][11], 0x80);
  // A received ending is followed from anywhere.
  guest::w8(kNextStageRequest, 0);
  share_cutscene(g_now, true);
  PendingCutscene c;
  // The sender is in stage Far and this player in Isle01, so without the room mark the two would
  // have nothing in common.
  std::memcpy(c.stage.data(), "Far", 3);
  c.room = -128;
  c.next = {'F', 'i', 'n', 'a', 'l', 'e', 0, 0, 0, 0, 0, 0xFF};
  c.time = g_now;
  c.sender_name = "Ann";
  world_inbox().cutscene = c;
  // Clears what the earlier passes may have left, so the received ending is judged on its own.
  sharing().following = false;
  share_cutscene(g_now += 0.1, true);
  EXPECT_EQ(guest::r8(kNextStageRequest), 1);
  EXPECT_FALSE(world_inbox().cutscene.has_value());
  game_data::set_names({});
}
}  // namespace
}  // namespace ks
