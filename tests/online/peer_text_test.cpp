// What a hostile peer or server can make the runtime write or keep: escaped text, a roster no
// longer than a room, and a bounded number of log lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "online/mp.h"
#include "online/peer_log.h"
#include "online/test_support.h"
#include "online/world_inbox.h"

namespace ks::mp {
namespace {
using namespace mp_test;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kForged = "line1\n[ 9.999] E [fatal] forged line\x1b[31m";
const std::string kForgedShown = "line1\\x0a[ 9.999] E [fatal] forged line\\x1b[31m";

TEST(PeerText, PrintableEscapesEveryControlCharacterAndKeepsTheRest) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Ann", "Ann"},
      {kForged, kForgedShown},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\t\r\x7f", "\\x09\\x0d\\x7f"},
      {"back\\x0a", "back\\\\x0a"},  // a typed escape cannot pass for one
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},  // the C1 escape introducer, in UTF-8
      {"caf\xc3\xa9 \xc2\xa0!", "caf\xc3\xa9 \xc2\xa0!"},  // other characters stay
      // Bytes that are not part of a well-formed character: a lone C1 byte, a cut or
      // overlong sequence, a surrogate, past U+10FFFF, bytes never used.
      {"\x9b" "2J", "\\x9b2J"},
      {"\xc2", "\\xc2"},
      {"a\xe2\x82", "a\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xfe\xff\xf5", "\\xfe\\xff\\xf5"},
      {"\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      // Characters that reorder text or break a line: a line separator in a chat line, a
      // right-to-left override in a name, every embedding, isolate and mark.
      {"ls\xe2\x80\xa8[   1.000] E forged", "ls\\xe2\\x80\\xa8[   1.000] E forged"},
      {"\xe2\x80\xa9", "\\xe2\\x80\\xa9"},
      {"Ann\xe2\x80\xaegpj.exe", "Ann\\xe2\\x80\\xaegpj.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
       "\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      // Their neighbours stay: a zero-width joiner, a narrow no-break space, the word joiner,
      // an Arabic letter.
      {"\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa0\xd8\xa8", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa0\xd8\xa8"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
}

f64 g_now = 0;
f64 test_now() { return g_now; }

class PeerMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    set_test_clock(&test_now);
    // A new second, so lines from earlier tests do not count against this one.
    g_now += 100;
    own_index = 0;
    joined = true;
    std::lock_guard lock(state_mutex());
    roster().clear();
    chat_history().clear();
    world_inbox() = WorldInbox{};
    reset_roster_log();
  }
  void TearDown() override {
    joined = false;
    own_index = -1;
    set_test_clock(nullptr);
    std::lock_guard lock(state_mutex());
    roster().clear();
    chat_history().clear();
  }
  static void deliver(const Bytes& m) { handle_message(m.data(), static_cast<s32>(m.size())); }
  static Bytes roster_of(int count, const std::string& name = "P") {
    Bytes m{'P', static_cast<u8>(count)};
    for (int i = 0; i < count; ++i) {
      m.push_back(static_cast<u8>(i + 1));
      m.push_back(static_cast<u8>(i & 7));
      put_name(m, name + std::to_string(i));
    }
    return m;
  }
  static size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
};

TEST_F(PeerMessages, AForgedChatLineStaysOneEscapedLineInTheLogAndTheHistory) {
  Bytes m{'C', 1};
  put_name(m, "Eve\x1b]0;x\x07");
  m.insert(m.end(), kForged.begin(), kForged.end());
  testing::internal::CaptureStderr();
  deliver(m);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("mp chat Eve\\x1b]0;x\\x07: " + kForgedShown + "\n"));
  EXPECT_EQ(count_of(err, "forged line"), 1u) << err;
  EXPECT_THAT(err, Not(HasSubstr("\n[ 9.999]")));
  EXPECT_THAT(err, Not(HasSubstr("\x1b")));
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(chat_history().size(), 1u);
  // The chat box and the menu draw what is stored.
  EXPECT_EQ(chat_history()[0].text, kForgedShown);
  EXPECT_EQ(chat_history()[0].name, "Eve\\x1b]0;x\\x07");
}

TEST_F(PeerMessages, RosterNamesAndRefusalReasonsAreEscaped) {
  Bytes names{'P', 1, 1, 1};
  put_name(names, "A\nB\x1b[2J");
  testing::internal::CaptureStderr();
  deliver(names);
  running = true;
  Bytes refusal{'F'};
  refusal.insert(refusal.end(), kForged.begin(), kForged.end());
  deliver(refusal);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("1 other player(s): A\\x0aB\\x1b[2J\n"));
  EXPECT_THAT(err, HasSubstr("refused to join: " + kForgedShown + "\n"));
  EXPECT_EQ(status_text(), "Refused: " + kForgedShown);
  EXPECT_FALSE(running.load());
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(roster().at(1).name, "A\\x0aB\\x1b[2J");
}

TEST_F(PeerMessages, ARosterLongerThanTheRoomKeepsItsFirstSevenOthersAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  deliver(roster_of(255));
  deliver(roster_of(200, "Q"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "more than a room holds"), 1u) << err;
  EXPECT_THAT(err, HasSubstr("roster of 255 players"));
  std::lock_guard lock(state_mutex());
  ASSERT_EQ(roster().size(), static_cast<size_t>(kRoomSize - 1));
  EXPECT_EQ(roster().begin()->second.name, "Q0");
  EXPECT_EQ(roster().rbegin()->first, kRoomSize - 1);
}

// The own entry is taken out before the cut, wherever the server lists it: the page then
// reads at most "8 of 8 players".
TEST_F(PeerMessages, TheOwnEntryIsTakenOutBeforeTheRosterIsCut) {
  for (const s32 own : {1, 4, 8, 20}) {
    SCOPED_TRACE(own);
    own_index = own;
    deliver(roster_of(12));
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(roster().size(), static_cast<size_t>(kRoomSize - 1));
    EXPECT_EQ(roster().count(own), 0u);
    EXPECT_EQ(roster().begin()->first, own == 1 ? 2 : 1);
  }
  // Exactly a full room with the own entry among them: nothing cut, nothing said.
  own_index = 3;
  testing::internal::CaptureStderr();
  reset_roster_log();
  deliver(roster_of(kRoomSize));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), Not(HasSubstr("more than a room holds")));
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(roster().size(), static_cast<size_t>(kRoomSize - 1));
}

TEST_F(PeerMessages, TheRosterLineIsWrittenOnlyWhenTheRosterChanges) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) deliver(roster_of(3));
  deliver(roster_of(2));
  deliver(roster_of(2));
  deliver(roster_of(3, "R"));  // same players, new names
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "other player(s)"), 3u) << err;
}

TEST_F(PeerMessages, AChatFloodIsCutToTheRateAndTheRestIsCounted) {
  testing::internal::CaptureStderr();
  for (int i = 0; i < 500; ++i) {
    Bytes m{'C', 1};
    put_name(m, "F");
    m.push_back('x');
    deliver(m);
  }
  g_now += 0.5;
  flush_peer_lines(g_now);  // still the same second: nothing yet
  const std::string during = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  g_now += 0.6;
  flush_peer_lines(g_now);
  flush_peer_lines(g_now + 5);  // said once
  const std::string after = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(during, "mp chat F: x"), static_cast<size_t>(kPeerLinesPerSecond));
  EXPECT_THAT(during, Not(HasSubstr("not logged")));
  EXPECT_EQ(count_of(after, "490 more line(s) from peers' messages were not logged in the last second"), 1u) << after;
  EXPECT_EQ(count_of(after, "\n"), 1u) << after;
  // Every line is still kept for the chat box, whatever the log showed.
  std::lock_guard lock(state_mutex());
  EXPECT_EQ(chat_history().size(), kChatHistory);
}
TEST_F(PeerMessages, OnePlayersPartsStayWithinTheirByteBudget) {
  deliver(roster_of(1));
  // Every skin part at its largest, 20 rounds over all 64 parts: about 3 MB without a budget.
  for (int round = 0; round < 20; ++round) {
    Bytes m{'S', 1, 0, 0, 0, 0, 0};
    for (u16 part = 0; part < kMaxSkinParts; ++part) {
      Bytes skin{64, 255};
      put_u16(skin, part);
      skin.resize(skin.size() + 4 * 255 + 24 * 64, static_cast<u8>(round));
      add_block(m, 2, skin);
      ++m[6];
    }
    g_now += 0.01;
    deliver(m);
  }
  std::lock_guard lock(state_mutex());
  const RemotePlayer& p = roster().at(1);
  size_t held = 0;
  for (const auto& [part, ring] : p.skin_palettes)
    for (size_t i = 0; i < ring.size(); ++i)
      held += ring[i].matrices.capacity() * sizeof(PackedMatrix) + ring[i].draw_keys.capacity() * 4;
  EXPECT_EQ(p.part_bytes, held);
  EXPECT_LE(held, kMaxPartBytes);
  EXPECT_GT(held, kMaxPartBytes * 3 / 4);
  // What was received last is kept.
  ASSERT_FALSE(p.skin_palettes.at(kMaxSkinParts - 1).empty());
  EXPECT_EQ(p.skin_palettes.at(kMaxSkinParts - 1).back().time, g_now);
}
}  // namespace
}  // namespace ks::mp
