/*
 * Feeds hand-built byte messages to handle_message and checks what each leaves in the shared
 * online state: the roster with its per-player rings, the chat history and the world inbox. Small
 * builders assemble the header and payload of a message, deliver hands it over, and the test then
 * takes state_mutex() to look at the result. No connection is involved, so joined, own_index and
 * the world text are set by hand. A roster is delivered first wherever states or events are meant
 * to be kept, since events from a sender outside it are dropped. All of this state is global, so
 * the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include "core/game_data.h"
#include "online/mp.h"
#include "online/test_support.h"
#include "online/world_inbox.h"
#include "settings/rando_game.h"

namespace ks::mp {
namespace {
using namespace mp_test;

// An entry is 18 bytes: index, colour slot and a 16-byte name field. A count of -1 writes the true
// number of entries; another value lets the header disagree with what follows.
Bytes roster_message(std::vector<std::pair<u8, std::string>> players, int count = -1) {
  Bytes m{'P', static_cast<u8>(count < 0 ? players.size() : count)};
  for (auto& [index, name] : players) {
    m.push_back(index);
    m.push_back(static_cast<u8>(index & 7));
    put_name(m, name);
  }
  return m;
}
// Leaves the block count in byte 6 alone, so a test can state a count that differs from the blocks
// it appends.
void block(Bytes& m, u8 type, const Bytes& payload) { add_block(m, type, payload); }
Bytes state_message(u8 sender, u8 count) { return {'S', sender, 0, 0, 0, 0, count}; }
// The header takes 7 bytes with the kind last, so total_length must be at least 7. Bytes added by
// resize are zero, and tests then overwrite or append the payload from byte 7 on.
Bytes event(u8 sender, EventKind kind, size_t total_length = 7) {
  Bytes m{'E', sender, 0, 0, 0, 0, static_cast<u8>(kind)};
  m.resize(total_length);
  return m;
}
// Call this without holding state_mutex(), because handle_message takes it itself. That is why
// tests close a scope around their lock before delivering again.
void deliver(const Bytes& m) { handle_message(m.data(), static_cast<s32>(m.size())); }

class OnlineDispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    rando::set_world_text("");
    own_index = 0;
    joined = true;
    // Held only to the end of SetUp, so the test body can deliver straight away.
    std::lock_guard lock(state_mutex());
    roster().clear();
    chat_history().clear();
    world_inbox() = WorldInbox{};
  }
  void TearDown() override {
    joined = false;
    own_index = -1;
    std::lock_guard lock(state_mutex());
    roster().clear();
    chat_history().clear();
    world_inbox() = WorldInbox{};
  }
  // Uses at(), which throws for an absent player, so a check cannot create the roster entry it is
  // looking for. The caller holds state_mutex() for as long as it uses the reference.
  RemotePlayer& player(s32 i) { return roster().at(i); }
};

TEST_F(OnlineDispatcher, RosterReadsOnlyWholeEntriesAndSkipsItself) {
  auto m = roster_message({{0, "Self"}, {1, "Ann"}, {2, "Bo"}}, 3);
  // Three entries make 2 + 3 * 18 = 56 bytes. At 55 the third has only 17 of its 18, so it is
  // dropped although the count still says 3. Entry 0 is whole but equals own_index, which leaves
  // Ann alone.
  m.resize(m.size() - 1);  // the third entry is cut
  deliver(m);
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(roster().size(), 1u);
  EXPECT_EQ(player(1).name, "Ann");
}

TEST_F(OnlineDispatcher, RosterOfLengthOneEmptiesItAndSixteenByteNamesStayWhole) {
  // Sixteen characters fill the name field and leave no room for a terminator, so the reader has
  // to stop at the field's end.
  deliver(roster_message({{1, std::string(16, 'q')}}));
  {
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(player(1).name, std::string(16, 'q'));
  }
  // The type byte alone, without even a count, is taken as a roster of nobody.
  deliver(Bytes{'P'});
  std::lock_guard lock(state_mutex());
  EXPECT_TRUE(roster().empty());
}

TEST_F(OnlineDispatcher, ASecondRosterKeepsWhatWasReceived) {
  deliver(roster_message({{1, "Ann"}}));
  auto s = state_message(1, 1);
  block(s, 1, Bytes(47, 3));
  deliver(s);
  Bytes world = event(1, EventKind::WorldText);
  world.push_back('w');
  deliver(world);
  // Ann is listed again, so her existing entry must be updated in place. Rebuilding the roster
  // from the message would lose her state ring and world text.
  deliver(roster_message({{1, "Ann"}, {2, "Bo"}}));
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(player(1).states.size(), 1u);
  EXPECT_EQ(player(1).world_text, "w");
}

TEST_F(OnlineDispatcher, StateBlocksAreReadWhileTheyFit) {
  deliver(roster_message({{1, "Ann"}}));
  // Count says 3, two whole blocks; the first has the wrong length and is skipped.
  auto m = state_message(1, 3);
  block(m, 1, Bytes(46, 1));
  block(m, 1, Bytes(47, 2));
  // A lone byte where a third block would begin: the count promises another, but there is too
  // little left to read one.
  m.push_back(9);
  deliver(m);
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(player(1).states.size(), 1u);
  EXPECT_EQ(player(1).states.back().state[0], 2);
}

TEST_F(OnlineDispatcher, TheSixtyFifthStatePushesOutTheOldest) {
  deliver(roster_message({{1, "Ann"}}));
  // The ring holds 64 states. Values 0 to 64 are sent, so 0 is pushed out; index 0 is then the
  // oldest kept, 1, and back() is the newest, 64.
  for (int i = 0; i < 65; ++i) {
    auto m = state_message(1, 1);
    block(m, 1, Bytes(47, static_cast<u8>(i)));
    deliver(m);
  }
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(player(1).states.size(), 64u);
  EXPECT_EQ(player(1).states[0].state[0], 1);
  EXPECT_EQ(player(1).states.back().state[0], 64);
}

TEST_F(OnlineDispatcher, RigidRecordWithNineMatricesStopsItsBlock) {
  deliver(roster_message({{1, "Ann"}}));
  Bytes payload{3};
  put_u32(payload, 0xA);
  payload.push_back(1);
  payload.resize(payload.size() + 24, 0);
  put_u32(payload, 0xB);
  // All 9 * 24 bytes of this record are present, so it is refused for its matrix count and not for
  // missing data. Record 0xA, read before it, stays.
  payload.push_back(9);
  payload.resize(payload.size() + 9 * 24, 0);
  auto m = state_message(1, 1);
  block(m, 3, payload);
  deliver(m);
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(player(1).rigid_parts.size(), 1u);
  EXPECT_TRUE(player(1).rigid_parts.count(0xA));
}

TEST_F(OnlineDispatcher, SkinPaletteBlocksOutsideTheirLimitsAreSkipped) {
  deliver(roster_message({{1, "Ann"}}));
  // In order: no matrices, one matrix too many, a payload one byte short, a small valid block, and
  // the largest valid one with 64 matrices and 16 draw keys.
  const struct {
    u8 n, e;
    int shortfall;
    bool kept;
  } cases[] = {{0, 0, 0, false}, {65, 0, 0, false}, {2, 1, 1, false}, {2, 1, 0, true}, {64, 16, 0, true}};
  // Each case gets its own part number, so a palette kept by one case cannot satisfy the check of
  // another.
  u16 part = 0;
  for (const auto& c : cases) {
    Bytes payload{c.n, c.e};
    put_u16(payload, ++part);
    for (int k = 0; k < c.e; ++k) put_u32(payload, 0x100 + k);
    payload.resize(payload.size() + 24 * c.n - c.shortfall, 0x11);
    auto m = state_message(1, 1);
    block(m, 2, payload);
    deliver(m);
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(player(1).skin_palettes.count(part) == 1, c.kept) << int(c.n) << " " << int(c.e);
    if (c.kept) {
      const SkinSample& s = player(1).skin_palettes.at(part).back();
      EXPECT_EQ(s.matrices.size(), c.n);
      ASSERT_EQ(s.draw_keys.size(), c.e);
      if (c.e) {
        EXPECT_EQ(s.draw_keys[0], 0x100u);
      }
    }
  }
}

TEST_F(OnlineDispatcher, AFloodOfNewPartKeysStaysWithinTheCaps) {
  deliver(roster_message({{1, "Ann"}}));
  for (u32 round = 0; round < 40; ++round) {
    Bytes payload{255};
    for (u32 r = 0; r < 255; ++r) {
      // Keys never repeat: r stays below 255 while rounds are 1000 apart. Forty rounds offer 40 *
      // 255 = 10,200 rigid keys and 40 * 20 = 800 skin parts.
      put_u32(payload, round * 1000 + r);
      payload.push_back(1);
      payload.resize(payload.size() + 24, 0);
    }
    auto m = state_message(1, 1);
    block(m, 3, payload);
    for (u16 p = 0; p < 20; ++p) {
      Bytes skin{1, 0};
      put_u16(skin, static_cast<u16>(round * 20 + p));
      skin.resize(skin.size() + 24, 0);
      block(m, 2, skin);
      // The header starts at 1 for the rigid block, so it reaches 21 once the 20 skin blocks are
      // in.
      ++m[6];
    }
    deliver(m);
  }
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(player(1).rigid_parts.size(), kMaxRigidParts);
  EXPECT_EQ(player(1).skin_palettes.size(), kMaxSkinParts);
  // The newest keys are the ones kept.
  EXPECT_TRUE(player(1).rigid_parts.count(39 * 1000 + 254));
  EXPECT_TRUE(player(1).skin_palettes.count(39 * 20 + 19));
}

// The ring given to a new key is the one received longest ago, not the lowest key: a key
// refreshed later keeps its samples. A message is applied in steps, each holding the state
// mutex briefly.
f64 g_clock = 0;
TEST_F(OnlineDispatcher, ANewKeyTakesTheRingReceivedLongestAgo) {
  // Every reading moves the time on by 1, so later messages carry later times and the order of age
  // is certain.
  set_test_clock([] { return g_clock += 1; });
  deliver(roster_message({{1, "Ann"}}));
  const auto rigid_message = [](std::vector<u32> keys) {
    auto m = state_message(1, 1);
    Bytes payload{static_cast<u8>(keys.size())};
    for (u32 k : keys) {
      put_u32(payload, k);
      payload.push_back(1);
      payload.resize(payload.size() + 24, 0);
    }
    block(m, 3, payload);
    return m;
  };
  // The record count is one byte, so the rings are filled over several messages. Steps of 128 end
  // exactly at the cap only while kMaxRigidParts is a multiple of 128.
  for (u32 first = 0; first < kMaxRigidParts; first += 128) {
    std::vector<u32> keys;
    for (u32 k = first; k < first + 128; ++k) keys.push_back(k);
    deliver(rigid_message(keys));
  }
  deliver(rigid_message({0, 1}));  // refreshed: now the newest
  take_max_state_hold();
  // With 0 and 1 refreshed, the oldest rings are 2, 3 and 4, and the three new keys take exactly
  // those. Key 5 would be next, so finding it below shows that no more than three were given up.
  deliver(rigid_message({9000, 9001, 9002}));
  EXPECT_LT(take_max_state_hold(), 0.5);
  std::lock_guard lock(state_mutex());
  const RemotePlayer& p = player(1);
  EXPECT_EQ(p.rigid_parts.size(), kMaxRigidParts);
  for (u32 kept : {0u, 1u, 9000u, 9001u, 9002u, 5u, 128u, 511u}) EXPECT_TRUE(p.rigid_parts.count(kept)) << kept;
  for (u32 gone : {2u, 3u, 4u}) EXPECT_FALSE(p.rigid_parts.count(gone)) << gone;
  // The age index must lose an entry whenever a ring is taken over, or it would outgrow the rings.
  EXPECT_EQ(p.rigid_age.size(), p.rigid_parts.size());
  // TearDown does not restore the clock, so the test has to reach this line. An ASSERT added above
  // could return early and leave the fake clock to later tests.
  set_test_clock(nullptr);
}

TEST_F(OnlineDispatcher, ChatSlotsFollowTheRoster) {
  deliver(roster_message({{1, "Ann"}}));
  // A line is kept even when its sender is not in the roster; only its slot becomes -1. That
  // covers this player's own index 0 as well as the unknown 5.
  const struct {
    u8 sender;
    s32 slot;
  } cases[] = {{1, 1}, {0, -1}, {5, -1}};
  for (const auto& c : cases) {
    Bytes m{'C', c.sender};
    put_name(m, "N");
    m.push_back('h');
    deliver(m);
  }
  Bytes empty{'C', 1};
  put_name(empty, "Ann");
  deliver(empty);  // exactly 18 bytes: an empty line
  // Three bytes cannot hold the sender and the whole name field, so this message is dropped and
  // the history ends at four lines.
  Bytes short_one{'C', 1, 'x'};
  deliver(short_one);
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(chat_history().size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(chat_history()[i].slot, cases[i].slot);
  EXPECT_EQ(chat_history()[3].text, "");
}

TEST_F(OnlineDispatcher, TheFiftyFirstLineDropsTheOldestAndChatLinesGivesTheNewest) {
  for (int i = 0; i < 51; ++i) {
    Bytes m{'C', 1};
    put_name(m, "N");
    const std::string t = std::to_string(i);
    m.insert(m.end(), t.begin(), t.end());
    deliver(m);
  }
  // Read before the lock below is taken: a draw-side reader that finds the mutex held returns its
  // last copy instead of the current lines. The six come oldest first, "45" to "50".
  const auto lines = chat_lines(6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines.front().text, "45");
  EXPECT_EQ(lines.back().text, "50");
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(chat_history().size(), 50u);
  EXPECT_EQ(chat_history().front().text, "1");
}

TEST_F(OnlineDispatcher, EventsNeedASenderOfTheSameWorld) {
  deliver(roster_message({{1, "Ann"}, {2, "Bo"}}));
  rando::set_world_text("seed");
  Bytes world = event(1, EventKind::WorldText);
  world.insert(world.end(), {'s', 'e', 'e', 'd'});
  // Ann's world text has to arrive before her switch event, because the event is judged by the
  // text known for its sender at that moment.
  deliver(world);
  Bytes sw = event(1, EventKind::SwitchBits, 15);
  sw.insert(sw.end(), {1, 2, 3, 4, 5, 6, 7});  // one whole record and two bytes
  deliver(sw);
  Bytes other = sw;
  other[1] = 2;  // Bo plays the game without randomization
  deliver(other);
  // Index 6 is in no roster, so there is no world to compare and the event is dropped.
  Bytes stranger = sw;
  stranger[1] = 6;
  deliver(stranger);
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(world_inbox().switch_records.size(), 1u);
  // A stored record keeps the five sent bytes 1 to 5 at indices 8 to 12. The leftover 6 and 7 do
  // not make a second record.
  EXPECT_EQ(world_inbox().switch_records.items()[0][8], 1);
  EXPECT_EQ(world_inbox().switch_records.items()[0][12], 5);
}

TEST_F(OnlineDispatcher, FullStoryNeedsExactlyItsLengthAndTheHost) {
  deliver(roster_message({{1, "Ann"}, {2, "Bo"}}));
  // With the fixture's index 0 this player would be the host itself, and no story could come from
  // player 1.
  own_index = 3;  // host is the lowest of 1, 2 and 3: player 1
  for (size_t len : {1068u, 1070u}) deliver(event(1, EventKind::FullStory, len));
  // The right length from player 2, who is not the host, so only the sender can cause the refusal.
  deliver(event(2, EventKind::FullStory, 1069));
  {
    std::lock_guard lock(state_mutex());
    EXPECT_FALSE(world_inbox().full_story);
  }
  auto m = event(1, EventKind::FullStory, 1069);
  // Byte 7 is the epoch and the story starts at byte 8, which leaves 1069 - 8 = 1061 bytes for it.
  m[7] = 4;
  m[8] = 0xAB;
  deliver(m);
  std::lock_guard lock(state_mutex());
  ASSERT_TRUE(world_inbox().full_story);
  EXPECT_EQ(world_inbox().full_story->epoch, 4);
  EXPECT_EQ(world_inbox().full_story->bytes[0], 0xAB);
}

TEST_F(OnlineDispatcher, ABossWarpIsAppliedOncePerSenderAndSequence) {
  deliver(roster_message({{1, "Ann"}, {2, "Bo"}}));
  // All four messages carry the same sequence in bytes 7 and 8. The first from each sender raises
  // the pending flag; the two repeats from player 1 must not raise it again.
  for (u8 sender : {1, 1, 1, 2}) {
    auto m = event(sender, EventKind::BossWarp, 22);
    m[7] = 0x34;
    m[8] = 0x12;
    // The stage group is a signed byte, so 0xFE reads as -2.
    m[9] = 0xFE;
    deliver(m);
    std::lock_guard lock(state_mutex());
    if (world_inbox().boss_warp_pending) {
      EXPECT_EQ(world_inbox().boss_warp.stage_group, -2);
      world_inbox().boss_warp_pending = false;
      // Overwrites the received value with a mark, 101 or 102, so that a later write to the warp
      // would show in the final check.
      world_inbox().boss_warp.stage_group = 100 + sender;
    }
  }
  auto wrong_length = event(1, EventKind::BossWarp, 21);
  // A sequence not yet used, so the message can be refused only for its length and not as a
  // repeat.
  wrong_length[7] = 0x99;
  deliver(wrong_length);
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(world_inbox().handled.size(), 2u);
  EXPECT_EQ(world_inbox().boss_warp.stage_group, 102);
  EXPECT_FALSE(world_inbox().boss_warp_pending);
}

TEST_F(OnlineDispatcher, FollowTablesAreKeptPerStage) {
  deliver(roster_message({{1, "Ann"}, {2, "Bo"}}));
  auto follow = [](u8 sender, const char* stage, u32 key) {
    Bytes m = event(sender, EventKind::EnemyFollow, 7);
    // Stage names travel as 8 raw bytes without a terminator, and the same 8 bytes are the key of
    // the table.
    m.insert(m.end(), stage, stage + 8);
    put_u32(m, 0);
    put_u32(m, key);
    m.resize(m.size() + 16, 0);
    return m;
  };
  deliver(follow(1, "StageAAA", 10));
  deliver(follow(2, "StageBBB", 20));
  // A second key for a stage already known joins the existing table, giving two entries there
  // while the number of tables stays at two.
  deliver(follow(1, "StageAAA", 11));
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(world_inbox().follow_tables.size(), 2u);
  StageName a;
  std::memcpy(a.data(), "StageAAA", 8);
  EXPECT_EQ(world_inbox().follow_tables.at(a).entries.size(), 2u);
  EXPECT_EQ(world_inbox().follow_stage_times.size(), 2u);
}

TEST_F(OnlineDispatcher, WelcomeSetsIndexAndRefusalStopsTheConnection) {
  joined = false;
  // Without the colour slot the welcome is incomplete and must not mark the player as joined. In
  // the longer one the extra byte 99 is ignored, and the status shows index 4 as player 5.
  deliver(Bytes{'W', 4});
  EXPECT_FALSE(joined.load());
  deliver(Bytes{'W', 4, 6, 99});
  EXPECT_TRUE(joined.load());
  EXPECT_EQ(own_index.load(), 4);
  EXPECT_EQ(own_colour_slot.load(), 6);
  EXPECT_EQ(status_text(), "In room " + room_code() + " as player 5");
  // Set by hand because no connection runs here; the refusal must clear it and show the text after
  // the type byte.
  running = true;
  deliver(Bytes{'F', 'f', 'u', 'l', 'l'});
  EXPECT_FALSE(running.load());
  EXPECT_EQ(status_text(), "Refused: full");
}

TEST_F(OnlineDispatcher, PlayersListsThisPlayerThenTheRoster) {
  game_data::KestrelNames names;
  names.stage_places = {{"Lab", "the Laboratory"}};
  game_data::set_names(names);
  rando::set_world_text("seed");
  deliver(roster_message({{1, "Ann"}, {2, "Bo"}}));
  auto m = state_message(1, 1);
  PlayerState s;
  std::memcpy(s.stage, "Lab0", 4);
  // Goes through the real encoder, so the block has the length the dispatcher accepts and the
  // stage sits where the reader looks for it.
  const PlayerStateBytes b = encode_player_state(s);
  block(m, 1, Bytes(b.begin(), b.end()));
  deliver(m);
  Bytes world = event(2, EventKind::WorldText);
  world.insert(world.end(), {'s', 'e', 'e', 'd'});
  deliver(world);
  const auto rows = players();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].is_self);
  EXPECT_TRUE(rows[0].same_world);
  EXPECT_EQ(rows[1].name, "Ann");
  EXPECT_EQ(rows[1].location, "the Laboratory");
  // Ann has sent no world text, so she does not count as sharing the world "seed", unlike Bo.
  EXPECT_FALSE(rows[1].same_world);
  EXPECT_EQ(rows[2].location, "");  // no state from Bo yet
  EXPECT_TRUE(rows[2].same_world);
  EXPECT_EQ(player_count(), 3);
  joined = false;
  EXPECT_TRUE(players().empty());
  // The name tables are global and the fixture does not reset them.
  game_data::set_names({});
}

TEST_F(OnlineDispatcher, UnknownTypesAndEmptyMessagesChangeNothing) {
  deliver(Bytes{'Z', 1, 2, 3});
  handle_message(nullptr, 0);
  const u8 one = 'S';
  handle_message(&one, 1);
  // The length is signed, so a negative one must be rejected before it is used as a size, where it
  // would become huge.
  handle_message(&one, -5);
  std::lock_guard lock(state_mutex());
  EXPECT_TRUE(roster().empty());
}
}  // namespace
}  // namespace ks::mp
