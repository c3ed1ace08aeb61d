/*
 * Checks how a Config becomes a permalink: an eight-byte prefix, the seed, a zero byte and a
 * stream of option bits, all written as base64. One test compares the result with hand-made bytes,
 * another encodes random settings and reads them back through decode, which keeps its own copy of
 * the field order. Others cover the base64 text itself and which options reach it. A field added,
 * removed or moved in the encoder must be mirrored in the golden bytes, in decode and in its bit
 * total. The fixture sets up the locations first, because each takes one bit.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "fixture.h"
#include "seedgen/config.h"
#include "seedgen/option_names.h"
#include "utility/error_log.h"

namespace {
// Every option 0, so a hand-made bit stream only needs the few bits that a test sets.
Config allOff() {
  Config c;
  // A default Config is not all zero (starting_hcs is 3 and six items are in starting_gear), so
  // the whole settings object is replaced.
  c.settings = fixture::allOff();
  return c;
}

// Turns base64 text back into bytes without calling the project's own base64 code. Each character
// adds six bits, and a byte is written once eight are waiting. In "Zg==", Z is 25 and g is 32, so
// buffer is 25 * 64 + 32 = 1632 with 12 bits waiting; 1632 >> 4 is 102, the letter f, and the last
// four bits are dropped. The text may hold only characters of the alphabet and closing '=' signs.
std::string decode64(const std::string& text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (const char ch : text) {
    if (ch == '=') break;
    // Bits already written stay above the waiting ones until they are shifted out of the 32-bit
    // buffer, so the 0xFF mask below is what keeps them out of the next byte.
    buffer = (buffer << 6) | static_cast<uint32_t>(alphabet.find(ch));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

class Permalink : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::prepare();  // three locations: Alpha, Beta, Gamma
    // The golden stream gives bits 235 to 237 to the locations, so any other count would shift
    // every later field. A failed ASSERT in SetUp keeps the test body from running.
    ASSERT_EQ(getAllLocationNames().size(), 3u);
  }
};

// Covers empty input, two, one and no padding signs, and the last two characters of the alphabet:
// 0xFB 0xFF splits into 62, 63 and 60, which are '+', '/' and '8'.
TEST_F(Permalink, Base64) {
  EXPECT_EQ(base64Encode(std::string("")), "");
  EXPECT_EQ(base64Encode(std::string("f")), "Zg==");
  EXPECT_EQ(base64Encode(std::string("fo")), "Zm8=");
  EXPECT_EQ(base64Encode(std::string("foo")), "Zm9v");
  EXPECT_EQ(base64Encode(std::vector<uint8_t>{0xFB, 0xFF}), "+/8=");
}

// The expected stream, bit by bit from the field table (LSB first, byte filled from bit 0):
//   bits 0-2    Progress Dungeons = 2 (Race Mode)           -> bit 1
//   bits 3-74   flags, keys, counts and the multiplier, all 0
//   bits 75-134 starting-gear presence; 0x2C is the first id -> bit 75
//   bits 135-176 fourteen 3-bit counts; 0xAD (first) three times -> bits 135, 136
//   bits 177-180 Starting HC = 9 in four bits (1001)          -> bits 177, 180
//   bits 181-234 nine 6-bit counts, all 0
//   bits 235-237 excluded locations Alpha, Beta, Gamma; Beta   -> bit 236
//   bits 238-282 the flags from "No Spoiler Log" on; Open First Dungeon is the 8th (bit 245),
//               Random Start Island the last (bit 282)
// 283 bits = 35 whole bytes and a pending byte, which is always appended: 36 bytes.
TEST_F(Permalink, GoldenBytes) {
  Config c = allOff();
  c.seed = "S";
  c.settings.progression_dungeons = ProgressionDungeons::RaceMode;
  // Gear is stored by table and not by list position. The three copies of 0xAD become the count 3,
  // binary 011, and an id without a table entry leaves no bit.
  c.settings.starting_gear = {static_cast<GameItem>(0x2C), static_cast<GameItem>(0xAD),
                              static_cast<GameItem>(0xAD), static_cast<GameItem>(0xAD),
                              static_cast<GameItem>(0x01)};  // 0x01 is in neither list
  c.settings.starting_hcs = 9;
  // A name that is not among the known locations has no bit either, so it disappears from the
  // permalink without an error.
  c.settings.excluded_locations = {"Beta", "Not A Location"};
  c.settings.open_first_dungeon = true;
  c.settings.randomize_starting_island = true;

  // Bit n sits in byte n / 8 with the value 1 << (n % 8). Bit 75 gives byte 9 and 1 << 3 = 0x08;
  // bits 177 and 180 share byte 22 as 0x02 + 0x10 = 0x12.
  std::string stream(36, '\0');
  stream[0] = 0x02;
  stream[9] = 0x08;
  stream[16] = static_cast<char>(0x80);
  stream[17] = 0x01;
  stream[22] = 0x12;
  stream[29] = 0x10;
  stream[30] = 0x20;
  stream[35] = 0x04;
  // The length 10 must be given, because a plain C string would end at the first zero byte. It
  // counts seven prefix characters, a zero, the seed "S" and a second zero.
  const std::string raw = std::string("cb7b1c9\0S\0", 10) + stream;
  EXPECT_EQ(c.encodePermalink(false), base64Encode(raw));
  // Three bytes fill four base64 characters, so the first eight characters depend on the first six
  // prefix bytes alone, whatever the seed and options are.
  EXPECT_EQ(c.encodePermalink(false).substr(0, 8), "Y2I3YjFj");
}

// The count of heart containers enters the stream as it stands, so 1 and 9 must differ. The damage
// multiplier loses its fraction on the way: 2.0 and 2.9 are both stored as 2 and give the same
// permalink.
TEST_F(Permalink, HeartContainersAreAllTold) {
  Config one = allOff(), nine = allOff();
  one.settings.starting_hcs = 1;
  nine.settings.starting_hcs = 9;
  EXPECT_NE(one.encodePermalink(), nine.encodePermalink());
  Config a = allOff(), b = allOff();
  a.settings.damage_multiplier = 2.0f;
  b.settings.damage_multiplier = 2.9f;
  EXPECT_EQ(a.encodePermalink(), b.encodePermalink());
}

// These fields, among them boss_c_required and the game folder, have no place in the bit stream,
// so players with different values still share a permalink.
TEST_F(Permalink, PreferencesDoNotChangeIt) {
  const Config base;
  Config changed = base;
  changed.settings.pig_color = PigColor::Black;
  changed.settings.quiet_fast_sail = true;
  changed.settings.game_version = GameVersion::SD;
  changed.settings.camera = CameraPreference::ReverseLeftRight;
  changed.settings.invert_sea_compass_x_axis = true;
  changed.settings.boss_c_required = true;
  changed.gameBaseDir = "/elsewhere";
  EXPECT_EQ(changed.encodePermalink(), base.encodePermalink());
  // One streamed option is changed last to show that the comparison can fail at all.
  changed.settings.progression_mail = true;
  EXPECT_NE(changed.encodePermalink(), base.encodePermalink());
}

// With the argument true, the plandomizer file's text is appended to the permalink as it is, after
// the base64 and not inside it. With false the file is not needed, so the same settings still
// encode when it is missing. With plandomizer off, both forms are equal.
TEST_F(Permalink, PlandomizerTextEntersOnlyTheInternalForm) {
  Config c;
  EXPECT_EQ(c.encodePermalink(true), c.encodePermalink(false));
  ks::test::TempDir dir;
  ks::test::write_text(dir / "plan.yaml", "plan: text\n");
  c.settings.plandomizer = true;
  c.settings.plandomizerFile = dir / "plan.yaml";
  EXPECT_EQ(c.encodePermalink(true), c.encodePermalink(false) + "plan: text\n");
  c.settings.plandomizerFile = dir / "missing.yaml";
  // The error log is shared by the whole program, so it is emptied first to make sure that the
  // message found below comes from this call.
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_EQ(c.encodePermalink(true), "");
  EXPECT_NE(ErrorLog::getInstance().getLastErrors().find("Could not find plandomizer file at " +
                                                         (dir / "missing.yaml").string()),
            std::string::npos);
  EXPECT_FALSE(c.encodePermalink(false).empty());
}

// Reads the bit stream back with the field table, independently of the encoder.
struct BitReader {
  // Keeps a reference and not a copy, so the string passed in must outlive the reader; a temporary
  // would leave it dangling.
  explicit BitReader(const std::string& bytes) : bytes(bytes) {}
  uint64_t read(int width) {
    uint64_t v = 0;
    // The first bit read becomes bit 0 of the value: a first byte of 0x02 read with width 3 gives
    // 0, 1, 0 and so the value 2. Reading past the end makes at() throw, so a stream that is too
    // short fails the test.
    for (int i = 0; i < width; ++i, ++at) v |= uint64_t((bytes.at(at / 8) >> (at % 8)) & 1) << i;
    return v;
  }
  const std::string& bytes;
  size_t at = 0;
};

// Rebuilds Settings from a permalink made with encodePermalink(false). The stream has no names or
// markers, so the order and width of these reads are the whole format, and one wrong width garbles
// everything after it. Fields outside the stream keep their defaults.
Settings decode(const std::string& permalink, std::string& seed) {
  const std::string raw = decode64(permalink);
  // The seed starts at byte 8, after the seven prefix characters and their zero, and runs to the
  // next zero byte. A seed therefore cannot contain a zero itself.
  const size_t seedEnd = raw.find('\0', 8);
  seed = raw.substr(8, seedEnd - 8);
  const std::string stream = raw.substr(seedEnd + 1);
  BitReader r(stream);
  Settings s;
  s.progression_dungeons = static_cast<ProgressionDungeons>(r.read(3));
  bool* progression[] = {&s.progression_fairies, &s.progression_puzzle_secret_caves, &s.progression_combat_secret_caves,
                         &s.progression_short_sidequests, &s.progression_long_sidequests, &s.progression_trading,
                         &s.progression_minigames, &s.progression_free_gifts, &s.progression_mail,
                         &s.progression_platforms_rafts, &s.progression_submarines, &s.progression_reef_chests,
                         &s.progression_sea_battles, &s.progression_goal_charts, &s.progression_treasure_charts,
                         &s.progression_expensive_purchases, &s.progression_misc, &s.progression_hidden_chests,
                         &s.progression_grid_minigame, &s.progression_labyrinth, &s.progression_island_puzzles,
                         &s.progression_dungeon_secrets, &s.progression_obscure, &s.remove_swords};
  for (bool* flag : progression) *flag = r.read(1);
  s.dungeon_small_keys = static_cast<DungeonItemPlacement>(r.read(8));
  s.dungeon_big_keys = static_cast<DungeonItemPlacement>(r.read(8));
  s.dungeon_maps_compasses = static_cast<DungeonItemPlacement>(r.read(8));
  s.num_required_dungeons = r.read(8);
  s.required_boss_items = r.read(1);
  s.randomize_charts = r.read(1);
  s.chest_type_matches_contents = r.read(1);
  s.damage_multiplier = static_cast<float>(r.read(8));
  for (bool* flag : {&s.instant_text_boxes, &s.reveal_full_sea_chart, &s.skip_rematch_bosses,
                     &s.add_shortcut_warps_between_dungeons, &s.remove_music})
    *flag = r.read(1);
  const uint8_t presence[] = {0x2C, 0x6E, 0x31, 0x2D, 0x9C, 0x6F, 0x34, 0x30, 0x6A, 0x70, 0x50, 0x6B, 0xDB, 0x25, 0x43,
                              0x2F, 0xAA, 0x29, 0x9A, 0x2A, 0x9B, 0x69, 0x99, 0x28, 0x33, 0x72, 0x24, 0x20, 0x21, 0x71,
                              0x41, 0x5B, 0x5A, 0x5D, 0x5F, 0x5E, 0x73, 0x75, 0x74, 0x85, 0x87, 0x86, 0x89, 0x8B, 0x8A,
                              0x81, 0x76, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
  const uint8_t counted[] = {0xAD, 0x27, 0xB2, 0x23, 0xAF, 0x3B, 0x38, 0x78, 0xAB, 0x40, 0x5C, 0x60, 0x84, 0x88};
  // A new Settings already holds default gear, which would otherwise be mixed with the items read
  // here. The list comes back in table order, first the presence ids and then the counted ones.
  s.starting_gear.clear();
  for (const uint8_t id : presence)
    if (r.read(1)) s.starting_gear.push_back(static_cast<GameItem>(id));
  for (const uint8_t id : counted)
    for (uint64_t n = r.read(3); n > 0; --n) s.starting_gear.push_back(static_cast<GameItem>(id));
  s.starting_hcs = r.read(4);
  for (uint16_t* count : {&s.starting_pohs, &s.starting_pendants, &s.starting_necklaces, &s.starting_seeds,
                          &s.starting_feathers, &s.starting_crests, &s.starting_red_jellies,
                          &s.starting_green_jellies, &s.starting_blue_jellies})
    *count = r.read(6);
  s.excluded_locations.clear();
  for (const auto& name : getAllLocationNames())
    if (r.read(1)) s.excluded_locations.insert(name);
  for (bool* flag : {&s.do_not_generate_spoiler_log, &s.start_with_random_item, &s.random_item_slide_item,
                     &s.classic_mode, &s.plandomizer, &s.fix_rng, &s.performance, &s.open_first_dungeon,
                     &s.progressive_magic_always_double, &s.scout_hints, &s.scout_goal_hints, &s.boat_hints,
                     &s.boat_sword_hints, &s.bow_hints})
    *flag = r.read(1);
  for (uint8_t* count : {&s.path_hints, &s.barren_hints, &s.item_hints, &s.location_hints}) *count = r.read(3);
  for (bool* flag : {&s.use_always_hints, &s.clearer_hints, &s.hint_importance, &s.randomize_dungeon_entrances,
                     &s.randomize_boss_entrances, &s.randomize_miniboss_entrances})
    *flag = r.read(1);
  s.randomize_cave_entrances = static_cast<ShuffleCaveEntrances>(r.read(3));
  for (bool* flag : {&s.randomize_door_entrances, &s.randomize_misc_entrances, &s.mix_dungeons, &s.mix_bosses,
                     &s.mix_minibosses, &s.mix_caves, &s.mix_doors, &s.mix_misc, &s.decouple_entrances,
                     &s.randomize_starting_island})
    *flag = r.read(1);
  // All fields but the locations take 280 bits, so three locations give 283.
  EXPECT_EQ(r.at, 280 + getAllLocationNames().size());
  // The encoder appends its pending byte even when it is empty, hence the + 1 without rounding:
  // 283 / 8 + 1 = 36, and 288 bits would give 37.
  EXPECT_EQ(stream.size(), r.at / 8 + 1);
  return s;
}

// Each round sets only fields that the stream carries, within their bit widths, and leaves the
// rest at the defaults that decode also starts from. Plandomizer may be on without a file, since
// the form encoded here does not read it.
TEST_F(Permalink, DecodesBackToTheSettings) {
  std::mt19937 random(20240607);
  // A fixed seed and a plain remainder give the same values on every run and platform, which the
  // standard distributions do not promise.
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  for (int round = 0; round < 40; ++round) {
    Config c;
    c.seed = "seed " + std::to_string(round);
    Settings& s = c.settings;
    s.progression_dungeons = static_cast<ProgressionDungeons>(pick(3));
    for (bool* flag : {&s.progression_mail, &s.progression_obscure, &s.remove_swords, &s.required_boss_items,
                       &s.randomize_charts, &s.remove_music, &s.fix_rng, &s.open_first_dungeon, &s.bow_hints,
                       &s.hint_importance, &s.mix_misc, &s.randomize_starting_island, &s.plandomizer})
      *flag = pick(2);
    s.dungeon_big_keys = static_cast<DungeonItemPlacement>(pick(5));
    s.num_required_dungeons = pick(7);
    // Whole numbers only, because a fraction would be cut off by the encoder and the round trip
    // would not match.
    s.damage_multiplier = static_cast<float>(pick(81));
    s.starting_hcs = 1 + pick(9);
    s.starting_pohs = pick(45);
    s.starting_blue_jellies = pick(16);
    s.path_hints = pick(8);
    s.location_hints = pick(8);
    s.randomize_cave_entrances = static_cast<ShuffleCaveEntrances>(pick(3));
    // Listed in the order in which decode rebuilds gear: 0x6E comes before 0xAA in the presence
    // table, and the counted 0x27 follows, at most four times where three bits could hold seven.
    s.starting_gear = {static_cast<GameItem>(0x6E), static_cast<GameItem>(0xAA)};
    for (int n = pick(5); n > 0; --n) s.starting_gear.push_back(static_cast<GameItem>(0x27));
    s.excluded_locations = {};
    if (pick(2)) s.excluded_locations.insert("Alpha");
    if (pick(2)) s.excluded_locations.insert("Gamma");

    std::string seed;
    const Settings back = decode(c.encodePermalink(false), seed);
    EXPECT_EQ(seed, c.seed);
    Settings expected = s;
    // The custom model is not part of the stream, so it is copied from the decoded side and cannot
    // decide the comparison.
    expected.custom_model = back.custom_model;
    EXPECT_EQ(back, expected) << round;
  }
}
}  // namespace
