/*
 * Pins the byte layout of the online messages by building them and reading single offsets back,
 * with numbers stored low byte first. Join, chat, leave and event messages depend on their
 * arguments alone. The state message is put together from the shared local state, the skin and
 * rigid records and the frame counter, so its tests fill those under the state mutex and keep the
 * lock while building. Its blocks are then walked with a running offset, each step relying on the
 * length checked just before.
 */
#include "online/protocol.h"

#include <gtest/gtest.h>

#include "online/mp.h"

namespace ks::mp {
namespace {
// Keeps the NULs in the 16 bytes, so the padding is compared as well as the text.
std::string field(const std::vector<u8>& m, size_t at) { return std::string(m.begin() + at, m.begin() + at + 16); }

// The 34 bytes are the letter, one byte of value 9 and two fields of 16. A room of 20 characters
// loses its last five, and a name of 16 its last one, to keep the closing NUL.
TEST(OnlineProtocol, JoinPutsFifteenBytesAndAlwaysEndsTheFieldWithNul) {
  const struct {
    std::string room, name, room_field, name_field;
  } cases[] = {
      {"ABC", "Pell", std::string("ABC") + std::string(13, '\0'), std::string("Pell") + std::string(12, '\0')},
      {std::string(15, 'R'), std::string(15, 'n'), std::string(15, 'R') + '\0', std::string(15, 'n') + '\0'},
      {std::string(20, 'R'), std::string(16, 'n'), std::string(15, 'R') + '\0', std::string(15, 'n') + '\0'},
  };
  for (const auto& c : cases) {
    const auto m = build_join(c.room, c.name);
    ASSERT_EQ(m.size(), 34u);
    EXPECT_EQ(m[0], 'J');
    EXPECT_EQ(m[1], 9);
    EXPECT_EQ(field(m, 2), c.room_field);
    EXPECT_EQ(field(m, 18), c.name_field);
  }
}

// The reader takes a full field without a NUL, one character more than a join writes, and ignores
// what follows a NUL, here the 'z'.
TEST(OnlineProtocol, NameFieldReadsUpToSixteenBytesOrTheFirstNul) {
  const u8 full[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  EXPECT_EQ(read_name_field(full), "abcdefghijklmnop");
  const u8 short_name[16] = {'x', 'y', 0, 'z'};
  EXPECT_EQ(read_name_field(short_name), "xy");
}

// Two header bytes come before the text. After 198 letters the three-byte character would end at
// 201, so the text stops at 198; after 197 it ends at exactly 200 and stays, and only the tail
// goes.
TEST(OnlineProtocol, ChatIsCutToTwoHundredBytesOnACharacterBoundary) {
  const std::string ascii(250, 'a');
  auto m = build_chat(3, ascii);
  ASSERT_EQ(m.size(), 202u);
  EXPECT_EQ(m[0], 'C');
  EXPECT_EQ(m[1], 3);
  // A three-byte character across byte 200 is left out whole.
  const std::string split = std::string(198, 'a') + "\xE2\x82\xAC" + "tail";
  m = build_chat(0, split);
  EXPECT_EQ(m.size(), 2u + 198u);
  const std::string fits = std::string(197, 'a') + "\xE2\x82\xAC" + "tail";
  m = build_chat(0, fits);
  EXPECT_EQ(m.size(), 2u + 200u);
}

TEST(OnlineProtocol, LeaveAndEventLayouts) {
  EXPECT_EQ(build_leave(5), (std::vector<u8>{'L', 5}));
  const auto e = build_event(2, 0x01020304, {static_cast<u8>(EventKind::StoryBits), 9, 8});
  EXPECT_EQ(e, (std::vector<u8>{'E', 2, 4, 3, 2, 1, 5, 9, 8}));
}

// Offsets are packed without alignment: the stage takes bytes 3 to 10, the position starts at 13
// and the last ship angle fills 45 and 46. An eight-character stage has no NUL, so it is read back
// by length.
TEST(OnlineProtocol, PlayerStateRoundTripsItsFortySevenBytes) {
  PlayerState s;
  s.block_id = 101;
  std::memcpy(s.stage, "Abcdefgh", 8);
  s.room = 7;
  s.flags = 1;
  s.position[0] = 1.5f;
  s.position[2] = -3.25f;
  s.angle_a = 0x1234;
  s.ship_angle[2] = 0xBEEF;
  const auto b = encode_player_state(s);
  EXPECT_EQ(b[0], 101);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 'A');
  EXPECT_EQ(b[11], 7);
  EXPECT_EQ(read_f32(&b[13]), 1.5f);
  EXPECT_EQ(read_u16(&b[25]), 0x1234);
  EXPECT_EQ(read_u16(&b[45]), 0xBEEF);
  const PlayerState back = decode_player_state(b);
  EXPECT_EQ(std::string(back.stage, 8), "Abcdefgh");
  EXPECT_EQ(back.position[2], -3.25f);
}

// The frame counter is fixed at 100, so a record's age is 100 minus its frame.
class OnlineStateMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(state_mutex());
    local_player_state_valid() = false;
    skin_records().clear();
    rigid_records().clear();
    game_frame = 100;
  }
  void TearDown() override { SetUp(); }
};

TEST_F(OnlineStateMessage, WithoutAValidStateTheMessageHasNoBlocks) {
  std::lock_guard lock(state_mutex());
  const auto m = build_state_message(2, 1);
  EXPECT_EQ(m, (std::vector<u8>{'S', 2, 1, 0, 0, 0, 0}));
}

TEST_F(OnlineStateMessage, BlocksCarryTheBaseIdsAndOnlyRecentRecords) {
  std::lock_guard lock(state_mutex());
  PlayerState s;
  s.block_id = 301;
  local_player_state() = encode_player_state(s);
  local_player_state_valid() = true;
  PackedMatrix one;
  one.v[0] = 16384;
  one.v[3] = -8;
  rigid_records()[0x20] = {97, {one}};   // 3 frames old: sent
  rigid_records()[0x10] = {96, {one}};   // 4 frames old: not sent
  SkinRecord palette;
  palette.written_frame = 100;
  palette.drawn_frame = 99;
  palette.matrices = {one, one};
  for (u32 k = 0; k < 20; ++k) palette.draw_keys[k] = 96 + (k % 2);  // ages 4 and 3
  skin_records()[5] = palette;
  // Written at frame 100 like the other but last drawn ten frames ago: the draw, not the write,
  // decides that it stays out.
  SkinRecord stale = palette;
  stale.drawn_frame = 90;
  skin_records()[6] = stale;

  const auto m = build_state_message(3, 9);
  ASSERT_GE(m.size(), 7u);
  EXPECT_EQ(m[6], 3);  // player state, rigid parts, one palette
  // Every block opens with five bytes: a two-byte id, a kind and a two-byte length. The ids follow
  // from the player's 301: 302 for the palette and 351 for the rigid parts.
  size_t o = 7;
  // PlayerState.
  EXPECT_EQ(read_u16(&m[o]), 301);
  EXPECT_EQ(m[o + 2], 1);
  EXPECT_EQ(read_u16(&m[o + 3]), 47);
  o += 5 + 47;
  // Rigid parts: one record of one matrix.
  EXPECT_EQ(read_u16(&m[o]), 351);
  EXPECT_EQ(m[o + 2], 3);
  // One count byte, a four-byte key with its matrix count, and twelve two-byte elements make 30;
  // element 3 therefore sits six bytes into the matrix.
  ASSERT_EQ(read_u16(&m[o + 3]), 1 + 5 + 24);
  EXPECT_EQ(m[o + 5], 1);
  EXPECT_EQ(read_u32(&m[o + 6]), 0x20u);
  EXPECT_EQ(m[o + 10], 1);
  EXPECT_EQ(static_cast<s16>(read_u16(&m[o + 11])), 16384);
  EXPECT_EQ(static_cast<s16>(read_u16(&m[o + 11 + 6])), -8);
  o += 5 + 30;
  // Palette: at most 16 keys, all within 4 frames of the write.
  EXPECT_EQ(read_u16(&m[o]), 302);
  EXPECT_EQ(m[o + 2], 2);
  const size_t L = read_u16(&m[o + 3]);
  EXPECT_EQ(m[o + 5], 2);
  EXPECT_EQ(m[o + 6], 16);
  EXPECT_EQ(read_u16(&m[o + 7]), 5);
  // 4 + 64 + 48 = 116: the two counts and the part number, sixteen of the twenty keys, and two
  // matrices.
  EXPECT_EQ(L, 4u + 16 * 4 + 2 * 24);
  EXPECT_EQ(o + 5 + L, m.size());
}
}  // namespace
}  // namespace ks::mp
