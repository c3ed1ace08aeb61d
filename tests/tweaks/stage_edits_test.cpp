// Records that the stage edits add or rewrite, compared byte by byte after write-back and
// reload, with invented actor class names.
#include "tweaks/event_lists.h"
#include "tweaks/stage_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "filetypes/msbt.h"
#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "support/builders.h"
#include "tweaks/elf_fixture.h"
#include "tweaks/game_names.h"
#include "tweaks/session_fixture.h"
#include "support/file_bytes.h"
#include "support/edit_result.h"

namespace {
using fixtures::hex;
// Pads a name with NUL bytes to the eight-byte name field that opens a record. The name must be
// eight characters or shorter: for a longer one the unsigned subtraction wraps and the string
// constructor throws. "Qoc" becomes three letters and five NULs, while an eight-letter name such
// as "Qplantxy" leaves no terminator.
std::string name8(const std::string& n) { return n + std::string(8 - n.size(), '\0'); }
// Builds a record as the padded name plus one repeated fill byte, so a test can tell records of
// the same name apart by their fill and see which one was moved or changed. The size must be at
// least 8. The default 32 is used for actors, spawns and chests; SCOB and TGDR records here pass
// 36.
std::string record(const std::string& name, char fill, size_t size = 32) {
  return name8(name) + std::string(size - 8, fill);
}

// Uses EXPECT, not ASSERT, because gtest's fatal assertions need a function that returns void.
// After a failed load the test is marked as failed but carries on with whatever was read.
FileTypes::DZXFile parsed(const std::string& bytes) {
  FileTypes::DZXFile dzx;
  std::stringstream in(bytes);
  EXPECT_EQ(dzx.load(in), DZXError::NONE);
  return dzx;
}
// Written back and read again, so every record is checked as the file holds it.
FileTypes::DZXFile reloaded(FileTypes::DZXFile& dzx) {
  std::stringstream out;
  EXPECT_EQ(dzx.write(out), DZXError::NONE);
  return parsed(out.str());
}
// Copies the bytes of the matching records in chunk order, so a whole layer can be compared with
// one expected list. A layered chunk is asked for by its base tag: records stored under "TRE3"
// come back for "TRES" and layer 3, and DZX_NO_LAYER stands for the chunk with the plain tag.
std::vector<std::string> records(FileTypes::DZXFile& dzx, const std::string& tag, int layer) {
  std::vector<std::string> out;
  for (DZXEntity* e : dzx.entitiesByTypeAndLayer(tag, layer)) out.push_back(e->data);
  return out;
}

// Gives the edits invented actor names through the global game data, and puts the former data back
// afterwards. The expected records spell out the same names, so a changed name here has to be
// changed in the tests as well.
class StageEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before anything is replaced, because TearDown restores this copy. The game data is
    // global, so without the restore the invented names would leak into tests that run later in
    // the same process.
    saved = randomizerGameData();
    RandomizerGameData data = saved;
    // The names are bound to their fields by position alone. Inserting or dropping one shifts
    // every name after it to another edit, so the order has to follow the declaration of
    // stageEditNames.
    data.stageEditNames = {"Qchestx", "Qraft", "Qbflg", "Qallde", "Qtrigs", "Qops", "Qboxes", "Qmtags",
                           "Qsigns", "Qplantx", "Qhint", "Qwarpp", "Qtrigsw", "Qkidn", "Qwall", "Qwarppt",
                           "Qshp", "Qleaf", "Qitemx", "Qantag", "Qoc", "Qappearing_ev", "Qmonu", "Qtwarp", "Qenv",
                           "Qatt", "Qstonedr", "Qrockp", "Qrockr", "Qcan", "Qeship", "Qevtrig", "Qswarp", "Qgrass", "Qspots", "Qskullp"};
    setRandomizerGameData(data);
    // Several tests look at the last log line, which must come from their own edit and not from an
    // earlier test.
    logic_test::clearLog();
  }
  void TearDown() override { setRandomizerGameData(saved); }
  RandomizerGameData saved;
};

// Runs each chest edit on a room that has chest chunks and on one that has none. In the first the
// new chest must follow the old one; in the second the edit has to create the chunk, so the chest
// is the single record in it.
TEST_F(StageEdits, ChestsLandAtTheEndOfTheDefaultChunk) {
  struct Case {
    const char* what;
    EditAction edit;
    // Tells which class the edit accepts: true for a RawFile, where the edit parses and writes
    // back the bytes itself, false for a parsed DZXFile. The gift chest exists in both forms and
    // must give the same record from either.
    bool raw;
    std::string chest;  // bytes 8-31
    std::string raft;   // empty: none added
  };
  // The chest strings are 24 bytes long, which with the eight-byte name make a 32-byte record: 4
  // bytes, then 12, then four 2-byte groups.
  const std::vector<Case> cases = {
      {"gift (raw)", giftChestRawEdit(), true, "FF200880 C4CA99EC 46548000 4383845A 0009 CC16 0FFF FFFF", ""},
      {"gift", giftChestEdit(), false, "FF200880 C4CA99EC 46548000 4383845A 0009 CC16 0FFF FFFF", ""},
      {"fountain", fountainChestEdit(), true, "FF200E00 C82FCFC0 4434C000 C8434EC0 0009 1000 A5FF FFFF", ""},
      {"spirit", spiritChestEdit(), true, "FF2FF305 00000000 43960000 C3480000 0000 8000 05FF FFFF",
       "00000000 00000000 00000000 00000000 0000 8000 0000 FFFF"},
  };
  const std::string old = record("Qold", '\x11');
  for (const bool withChunk : {true, false}) {
    const std::string room = withChunk ? fixtures::dzx({{"TRES", {old}}, {"TRE3", {old}}, {"ACTR", {old}}})
                                       : fixtures::dzx({{"ACTR", {old}}});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (withChunk ? " with a chest chunk" : " without"));
      RawFile raw(room);
      FileTypes::DZXFile dzx = parsed(room);
      // The other form's class is refused untouched.
      if (c.raw) {
        // The refusal is tried before the real run, so an edit that fails to check the class shows
        // up here rather than as a puzzling record mismatch later.
        EXPECT_TRUE(edit_test::isFailed(c.edit(nullptr, &dzx)));
        ASSERT_TRUE(edit_test::isMade(c.edit(nullptr, &raw)));
        dzx = parsed(raw.data.str());
      } else {
        EXPECT_TRUE(edit_test::isFailed(c.edit(nullptr, &raw)));
        EXPECT_EQ(raw.data.str(), room);
        ASSERT_TRUE(edit_test::isMade(c.edit(nullptr, &dzx)));
      }
      FileTypes::DZXFile back = reloaded(dzx);
      const auto chests = records(back, "TRES", DZX_NO_LAYER);
      ASSERT_EQ(chests.size(), withChunk ? 2u : 1u);
      EXPECT_EQ(chests.back(), name8("Qchestx") + hex(c.chest));
      if (withChunk) {
        EXPECT_EQ(chests.front(), old);
        // The layer 3 chest chunk must keep just its old record, which shows that the new chest
        // went to the default layer and was not added to every chest chunk.
        EXPECT_EQ(records(back, "TRES", 3), std::vector<std::string>{old});
      }
      const auto actors = records(back, "ACTR", DZX_NO_LAYER);
      // One actor is the room's own. The spirit chest adds a second, the raft, and the other edits
      // must leave the actor list alone.
      ASSERT_EQ(actors.size(), c.raft.empty() ? 1u : 2u);
      if (!c.raft.empty()) EXPECT_EQ(actors.back(), name8("Qraft") + hex(c.raft));
    }
  }
}

// These edits receive bytes rather than a parsed file, so a parse failure surfaces inside the
// edit. It has to be reported as a failed edit, be logged, and leave the bytes exactly as they
// came.
TEST_F(StageEdits, RawChestEditsLeaveAFileThatDoesNotParse) {
  for (EditAction edit : {giftChestRawEdit(), fountainChestEdit(), spiritChestEdit(), swordChestEdit()}) {
    // Twenty bytes are fewer than the single 32-byte record needs, so the cut file cannot be
    // complete whatever its header says.
    const std::string damaged = fixtures::dzx({{"ACTR", {record("Qa", 'a')}}}).substr(0, 20);
    RawFile raw(damaged);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(edit(nullptr, &raw)));
    EXPECT_EQ(raw.data.str(), damaged);
    EXPECT_NE(logic_test::lastLogLine().find("Encountered error on line "), std::string::npos);
  }
}

// Builds rooms for the sword chest edit, which picks its actors by position and not by name. Every
// record therefore has its own number and fill: plain(3) is "Qd3" filled with 'd', moved(2) is
// "Qm2" filled with 'C'.
class SwordChest : public StageEdits {
 protected:
  static std::string plain(int i) { return record("Qd" + std::to_string(i), char('a' + i)); }
  static std::string moved(int i) { return record("Qm" + std::to_string(i), char('A' + i)); }
  // Byte 29 is what the edit selects spawns by. The fill letter keeps two spawns with the same
  // byte 29 distinguishable in the result.
  static std::string spawn(char id, char fill) {
    std::string r = record("Qspawn", fill);
    r[29] = id;
    return r;
  }
  static std::string room(int plainCount, int movedCount) {
    std::vector<std::string> first, second, layer5;
    // The first four actors go to the first chunk and the rest to the second, so plain(4) to
    // plain(7) can be reached only by an edit that carries its count on from one chunk to the
    // next.
    for (int i = 0; i < plainCount; ++i) (i < 4 ? first : second).push_back(plain(i));
    for (int i = 0; i < movedCount; ++i) layer5.push_back(moved(i));
    // The default layer in two chunks: positions count over both in chunk order.
    return fixtures::dzx({{"ACTR", first},
                          {"PLYR", {spawn(0x0A, 'p'), spawn(0x0B, 'q'), spawn(0x0A, 'r')}},
                          {"ACT5", layer5},
                          {"ACTR", second}});
  }
};

// Layer 5 entries 0, 2, 3 and 4 move to the default layer, and default entries 5 and 6 are
// blanked. Those positions refer to the room before the move: the four appended records push
// plain(5) and plain(6) to positions 9 and 10, where the zero records are expected.
TEST_F(SwordChest, MovesActorsBlanksTwoAndMovesTheSpawn) {
  RawFile raw(room(8, 6));
  ASSERT_TRUE(edit_test::isMade(swordChestEdit()(nullptr, &raw)));
  FileTypes::DZXFile dzx = parsed(raw.data.str());
  // Removed records are overwritten with zeros and not erased, so the records behind them keep
  // their positions: moved(5) is still the sixth entry of layer 5.
  const std::string zero(32, '\0');
  // The appended records join the first default-layer chunk, which ends at position 3.
  std::vector<std::string> got = records(dzx, "ACTR", DZX_NO_LAYER);
  std::vector<std::string> expected = {plain(0), plain(1), plain(2), plain(3), moved(0), moved(2),
                                       moved(3), moved(4), plain(4), zero,     zero,     plain(7)};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(records(dzx, "ACTR", 5), (std::vector<std::string>{zero, moved(1), zero, zero, zero, moved(5)}));
  EXPECT_EQ(records(dzx, "TRES", DZX_NO_LAYER),
            std::vector<std::string>{name8("Qchestx") + hex("FF205004 C2F6FD71 C5494000 C5F4E90A 0000 0000 6AFF FFFF")});
  const auto spawns = records(dzx, "PLYR", DZX_NO_LAYER);
  ASSERT_EQ(spawns.size(), 3u);
  // Both spawns with 0x0A in byte 29 are moved, unlike the edits further down that stop at the
  // first match. Bytes 16 to 23 are replaced and the rest keeps its fill; the 0x0B spawn between
  // them must stay as it was.
  for (size_t i : {0u, 2u}) {
    std::string want = spawn(0x0A, i == 0 ? 'p' : 'r');
    want.replace(16, 8, hex("C538563D C584859A"));
    EXPECT_EQ(spawns[i], want);
  }
  EXPECT_EQ(spawns[1], spawn(0x0B, 'q'));
}

// The highest positions used are default entry 6 and layer 5 entry 4, so seven and five records
// are the least that will do. The pairs miss by one default actor, by one layer 5 actor, and by
// everything. The bytes must be unchanged after each refusal, so nothing may be written back
// before both lists are checked.
TEST_F(SwordChest, ShortListsLeaveTheRoomAsItWas) {
  for (const auto& [plainCount, movedCount] : {std::pair{6, 5}, std::pair{7, 4}, std::pair{0, 0}}) {
    const std::string bytes = room(plainCount, movedCount);
    RawFile raw(bytes);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(swordChestEdit()(nullptr, &raw)));
    EXPECT_EQ(raw.data.str(), bytes);
    EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_ENTITY on line "), std::string::npos);
  }
  // Exactly seven and five records must pass, which pins the limit from the other side.
  RawFile exact(room(7, 5));
  EXPECT_TRUE(edit_test::isMade(swordChestEdit()(nullptr, &exact)));
}

// Covers the two ways the gate edit picks records. The trigger needs the whole name and 0x19 in
// byte 10, and the first such record is rewritten. The all-defeated actor is found although its
// name runs on past the configured "Qallde", so that name is matched by its beginning.
TEST_F(StageEdits, GateRecordsAndTheFirstMatches) {
  std::string trigger = record("Qtrigs", '\x02', 36), triggerOn = trigger, longer = trigger;
  triggerOn[10] = 0x19;
  // Position 6 is the first byte after "Qtrigs", so this record is named "Qtrigsz". It carries the
  // right byte 10 and must still be passed over because of its name.
  longer[6] = 'z';
  longer[10] = 0x19;
  const std::string allDefeated = record("Qalldeyy", '\x03');
  const std::vector<std::string> scob = {trigger, longer, triggerOn, triggerOn};
  const std::string room = fixtures::dzx(
      {{"ACTR", {record("Qx", 'x')}}, {"ACT2", {allDefeated, allDefeated}}, {"SCOB", scob}});
  const std::string g2 = name8("Qallde") + hex("FFFF26FF C4BB8000 45753423 C6A8C000 0000 0000 0000 FFFF");
  const std::string g3 = name8("Qops") + hex("02251900 44E10000 44FA0000 C6960000 00FF 0000 0000 FFFF");
  const std::string g4 = name8("Qboxes") + hex("00030325 BF4B6000 00000000 C713A5B8 0000 0000 0000 FFFF 09FF07FF");
  const std::string g5 = name8("Qmtags") + hex("FFE5FF00 BF4B6102 45BD2130 C712628D 0353 0000 FFFF FFFF 50FF0AFF");
  const std::string g6 = name8("Qops") + hex("0125E501 44E10000 44FA0000 C6979000 00FF 0000 0000 FFFF");
  // The boss mask lands big-endian in bytes 9 and 10, between a fixed 03 and a fixed 25: mask
  // 0x0024 gives 03 0024 25. Zero and 0xFFFF show that neither end of the range spills into the
  // neighbouring bytes.
  for (const auto& [mask, param] : {std::pair<uint16_t, const char*>{0, "03000025"}, {0x0024, "03002425"},
                                    {0xFFFF, "03FFFF25"}}) {
    SCOPED_TRACE(mask);
    FileTypes::DZXFile dzx = parsed(room);
    ASSERT_TRUE(edit_test::isMade(requiredBossGateEdit(mask)(nullptr, &dzx)));
    FileTypes::DZXFile back = reloaded(dzx);
    const std::string g1 = name8("Qbflg") + hex(std::string(param) + "44E10000 44FA0000 C6960000 00FF 0000 0000 FFFF");
    // g1, g3 and g6 are appended to the default actors in that order, while g2 takes the place of
    // the first all-defeated actor in layer 2. The second one stays, so the layer keeps its two
    // records.
    EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{record("Qx", 'x'), g1, g3, g6}));
    EXPECT_EQ(records(back, "ACTR", 2), (std::vector<std::string>{g2, allDefeated}));
    std::string changed = triggerOn;
    // Of the two identical matching triggers the first alone goes from 0x19 to 0x26. g4 and g5
    // follow at the end of the same chunk.
    changed[10] = 0x26;
    EXPECT_EQ(records(back, "SCOB", DZX_NO_LAYER), (std::vector<std::string>{trigger, longer, changed, triggerOn, g4, g5}));
  }
  // Nothing to rewrite: the new records still come.
  FileTypes::DZXFile bare = parsed(fixtures::dzx({{"ACTR", {record("Qx", 'x')}}}));
  // Without the switch and the trigger, which the gate needs: the edit fails (the file is not written).
  ASSERT_TRUE(edit_test::isFailed(requiredBossGateEdit(1)(nullptr, &bare)));
  // The failed edit has already changed the parsed file: three actors joined the one that was
  // there, and two SCOB records were added. A failed result therefore does not mean that the
  // object in memory is untouched.
  EXPECT_EQ(bare.entitiesByType("ACTR").size(), 4u);
  EXPECT_EQ(bare.entitiesByType("SCOB").size(), 2u);
  RawFile raw("x");
  EXPECT_TRUE(edit_test::isFailed(requiredBossGateEdit(1)(nullptr, &raw)));
}

// Adds one message to a file that holds one already, then checks label, style, text and attributes
// after a write and a reload. Looking the message up by its label also proves that the label table
// was written to match.
TEST_F(StageEdits, GateAndSignMessages) {
  struct Case {
    EditAction edit;
    const char* label;
    uint32_t style;
    std::u16string text;
    std::vector<int> attributes;
  };
  const std::vector<Case> cases = {
      {requiredBossGateMessageEdit(), "00851", 298, u"", {0x00, 0x01, 0x01, 0x03, 0, 0, 0xFF, 0x01, 0, 0, 0, 0, 0, 0}},
      {hintSignMessageEdit(), "00847", 299, std::u16string{0x000E, 3, 10, 0, 0},
       {0x0F, 0x02, 0x01, 0x02, 0, 0, 0xFF, 0x03, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FileTypes::MSBTFile msbt;
    std::stringstream in(fixtures::msbt({{"00001", 0, u"a"}}));
    ASSERT_EQ(msbt.load(in), LMSError::NONE);
    ASSERT_TRUE(edit_test::isMade(c.edit(nullptr, &msbt)));
    std::stringstream out;
    ASSERT_EQ(msbt.write(out), LMSError::NONE);
    FileTypes::MSBTFile back;
    ASSERT_EQ(back.load(out), LMSError::NONE);
    ASSERT_EQ(back.messages.size(), 2u);
    const MSBTMessage& m = back.messages.at(c.label);
    EXPECT_EQ(m.style, c.style);
    EXPECT_EQ(m.text.text, c.text);
    const Attributes& a = m.attributes;
    EXPECT_EQ((std::vector<int>{a.attr0, a.attr1, a.attr2, a.attr3, a.attr4, a.attr5, a.attr6, a.attr7, a.attr8,
                                a.attr9, a.attr10, a.attr11, static_cast<int>(a.attr12), static_cast<int>(a.attr13)}),
              c.attributes);
    FileTypes::DZXFile dzx;
    EXPECT_TRUE(edit_test::isFailed(c.edit(nullptr, &dzx)));
  }
}

// Plants are counted across layers in chunk order and by whole name. The default layer holds the
// first, so the second is plant2 in layer 4, which the sign replaces in place. "Qplantxy" is not
// counted, and the third plant stays.
TEST_F(StageEdits, SignTakesTheSecondPlantOfAnyLayer) {
  const std::string plant = record("Qplantx", 'p'), other = record("Qplantxy", 'o'), plant2 = record("Qplantx", 'q');
  const std::string sign = name8("Qsigns") + hex("0000034F 443496EB 4247FFFF C240B03A 0000 2000 0000 FFFF");
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", {other, plant}}, {"ACT4", {other, plant2, plant}}}));
  ASSERT_TRUE(edit_test::isMade(hintSignEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{other, plant}));
  EXPECT_EQ(records(back, "ACTR", 4), (std::vector<std::string>{other, sign, plant}));

  // With one plant and two longer names there is no second match. The edit must fail without
  // touching the first plant.
  FileTypes::DZXFile one = parsed(fixtures::dzx({{"ACTR", {other, plant, other}}}));
  EXPECT_TRUE(edit_test::isFailed(hintSignEdit()(nullptr, &one)));
  EXPECT_EQ(records(one, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{other, plant, other}));
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_ENTITY on line "), std::string::npos);
}

// Checks how many triggers a room gets and the bytes they share; the middle twelve bytes differ
// from trigger to trigger and are spot-checked. A room outside the list yields no edit at all,
// which is different from an edit that fails.
TEST_F(StageEdits, BarrenTriggersPerRoom) {
  EXPECT_EQ(barrenTriggerRooms().size(), 14u);
  struct Case {
    uint8_t dungeon, room;
    size_t count;
  };
  const Case cases[] = {{0, 0, 1}, {0, 10, 1}, {1, 16, 1}, {2, 0, 7}, {2, 18, 1}, {4, 15, 1}, {5, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dungeon) + "/" + std::to_string(c.room));
    auto edit = barrenTriggerEdit(c.dungeon, c.room);
    ASSERT_TRUE(edit);
    FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"SCOB", {record("Qs", 's', 36)}}}));
    ASSERT_TRUE(edit_test::isMade((*edit)(nullptr, &dzx)));
    FileTypes::DZXFile back = reloaded(dzx);
    const auto added = records(back, "SCOB", DZX_NO_LAYER);
    ASSERT_EQ(added.size(), c.count + 1);
    EXPECT_EQ(added[0], record("Qs", 's', 36));
    // Starts at 1 because entry 0 is the record the room already had. Bytes 24 to 35 are the same
    // for all added triggers but one: the seventh, found only in dungeon 2 room 0, has 28 in place
    // of 1E.
    for (size_t i = 1; i < added.size(); ++i) {
      EXPECT_EQ(added[i].substr(0, 12), name8("Qhint") + hex("FFFFFF3F"));
      EXPECT_EQ(added[i].substr(24), hex("05E5 0000 FFFF FFFF") + (i == 7 ? hex("280A0AFF") : hex("1E0A0AFF")));
    }
    // The second and third triggers of this room agree in bytes 12 to 19 and differ in bytes 20 to
    // 23. This catches a table row that was copied without changing its last value.
    if (c.dungeon == 2 && c.room == 0) {
      EXPECT_EQ(added[2].substr(12, 8), added[3].substr(12, 8));
      EXPECT_NE(added[2].substr(20, 4), added[3].substr(20, 4));
    }
    if (c.dungeon == 5 && c.room == 2) EXPECT_EQ(added[1].substr(12, 12), hex("3F2EF580 C5610000 C4E20D42"));
  }
  EXPECT_FALSE(barrenTriggerEdit(3, 0));
  EXPECT_FALSE(barrenTriggerEdit(0, 2));
}
}  // namespace

namespace {
// The place decides bytes 10 and 28 of the new spawn: a dungeon gets 60 and FF, the ocean stage 00
// and 00, the sixth dungeon 00 and FF. The coordinates are stored as big-endian floats, so
// -302800.0 becomes C893DA00 and 4544.0 becomes 458E0000.
TEST_F(StageEdits, ReturnSpawnsFollowTheirStage) {
  const struct {
    ReturnSpawnPlace place;
    const char* byte10;
    const char* byte28;
  } cases[] = {{ReturnSpawnPlace::Dungeon, "60", "FF"},
               {ReturnSpawnPlace::OceanStage, "00", "00"},
               {ReturnSpawnPlace::SixthDungeon, "00", "FF"}};
  for (const auto& c : cases) {
    FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"PLYR", {record("Qp", 'p')}}}));
    ASSERT_TRUE(edit_test::isMade(returnSpawnEdit({0x4A, -302800.0f, 4544.0f, -304400.0f, 0xD555, c.place})(nullptr, &dzx)));
    FileTypes::DZXFile back = reloaded(dzx);
    EXPECT_EQ(records(back, "PLYR", DZX_NO_LAYER),
              (std::vector<std::string>{record("Qp", 'p'),
                                        name8("Pell") + hex(std::string("FFFF") + c.byte10 + "0A C893DA00 458E0000 C894A200 0000 D555" +
                                                            c.byte28 + "46FFFF")}));
  }
}

// The second trigger, counted over the layers, is blanked, and byte 9 of every kidnapper becomes
// FF in whichever layer it stands. Here the second trigger is the one in layer 1; "Qkidnz" is a
// longer name and stays.
TEST_F(StageEdits, KidnappingTriggerAndKidnappers) {
  const std::string trigger = record("Qtrigsw", 't'), trigger2 = record("Qtrigsw", 'u'), kidnapper = record("Qkidn", 'k'),
                    longer = record("Qkidnz", 'k'), other = record("Qx", 'x');
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", {trigger, kidnapper}}, {"ACT1", {trigger2, longer, kidnapper}}}));
  ASSERT_TRUE(edit_test::isMade(kidnappingRemovalEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  std::string stopped = kidnapper;
  stopped[9] = '\xFF';
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{trigger, stopped}));
  EXPECT_EQ(records(back, "ACTR", 1), (std::vector<std::string>{std::string(32, '\0'), longer, stopped}));

  // The kidnapper is present but there is no trigger. It must come out unchanged, so the trigger
  // has to be looked up before any kidnapper is rewritten.
  FileTypes::DZXFile none = parsed(fixtures::dzx({{"ACTR", {other, kidnapper}}}));
  EXPECT_TRUE(edit_test::isFailed(kidnappingRemovalEdit()(nullptr, &none)));
  EXPECT_EQ(records(none, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{other, kidnapper}));
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_ENTITY on line "), std::string::npos);
}

// Sets byte 11 to FF on each wall with the exact name, in the default layer and in layer 3 alike.
// For the room without walls the written file is compared with the original bytes, which covers
// the header as well as the records.
TEST_F(StageEdits, InvisibleWallsOff) {
  const std::string wall = record("Qwall", 'w', 36), longer = record("Qwallz", 'w', 36);
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"SCOB", {wall, longer}}, {"SCO3", {wall}}}));
  ASSERT_TRUE(edit_test::isMade(invisibleWallEdit()(nullptr, &dzx)));
  std::string off = wall;
  off[11] = '\xFF';
  FileTypes::DZXFile back = reloaded(dzx);
  EXPECT_EQ(records(back, "SCOB", DZX_NO_LAYER), (std::vector<std::string>{off, longer}));
  EXPECT_EQ(records(back, "SCOB", 3), std::vector<std::string>{off});
  const std::string bare = fixtures::dzx({{"ACTR", {record("Qx", 'x')}}});
  FileTypes::DZXFile empty = parsed(bare);
  // A room without its walls is not the game's: the edit fails and changes nothing.
  ASSERT_TRUE(edit_test::isFailed(invisibleWallEdit()(nullptr, &empty)));
  std::stringstream out;
  ASSERT_EQ(empty.write(out), DZXError::NONE);
  EXPECT_EQ(out.str(), bare);
}
}  // namespace

namespace {
TEST_F(StageEdits, StartingLocationBytes) {
  // A code section over the four bytes.
  FileTypes::ELF elf = tweaks_test::smallModule();
  // Moves the section so that it covers the addresses the edit writes. Offset 0x8F in the section
  // then stands for address 0x025B508F, and the section data has to reach at least to offset 0xCF.
  elf.sections[2].shdr.sh_addr = 0x025B5000;
  std::string expected = elf.sections[2].data;
  ASSERT_TRUE(edit_test::isMade(startingLocationEdit(0x03, 0xC8)(nullptr, &elf)));
  // Each argument is written twice. The second one, 0xC8, goes to offsets 0x8F and 0xCB, and the
  // first, 0x03, to 0x93 and 0xCF. Comparing the whole section shows that no other byte moved.
  expected[0x8F] = expected[0xCB] = '\xC8';
  expected[0x93] = expected[0xCF] = '\x03';
  EXPECT_EQ(elf.sections[2].data, expected);
  // The same module with its section left at its own address has nothing at the target addresses,
  // so the write must be refused and logged.
  FileTypes::ELF small = tweaks_test::smallModule();
  EXPECT_TRUE(edit_test::isFailed(startingLocationEdit(0, 1)(nullptr, &small)));
  EXPECT_NE(logic_test::lastLogLine().find("Failed rpx operation on line "), std::string::npos);
}

// The edit works in two steps on two files. Run on the island's room, it reads the spawn point and
// queues an action on the ocean entry; run later on the ocean stage, that action moves the ship.
// The test plays both steps by hand.
TEST_F(StageEdits, ShipTakesTheLastSpawnPointOfTheIsland) {
  auto ship = [](char fill, char byte14) {
    std::string r(16, fill);
    r[12] = '\x12';
    r[13] = '\x34';
    // Byte 14 decides whether a spawn point counts. 'a' and 'b' have 0 there and 'c' has 1, so the
    // last one that qualifies is 'b', although 'c' comes after it.
    r[14] = byte14;
    return r;
  };
  tweaks_test::FreshSession session;
  auto& ocean = session.entry("content/Common/Pack/first_szs_permanent.pack@SARC@Qoc_Stage.szs");
  FileTypes::DZXFile room = parsed(fixtures::dzx({{"SHIP", {ship('a', 0), ship('b', 0), ship('c', 1)}}}));
  ASSERT_TRUE(edit_test::isMade(shipRoomEdit(&ocean)(nullptr, &room)));
  ASSERT_EQ(ocean.actions.size(), 1u);
  const std::string boat = record("Qshpxy", 'x'), other = record("Qx", 'o');
  FileTypes::DZXFile stage = parsed(fixtures::dzx({{"ACTR", {other, boat}}, {"ACT2", {boat}}}));
  ASSERT_TRUE(edit_test::isMade(ocean.actions[0](nullptr, &stage)));
  FileTypes::DZXFile back = reloaded(stage);
  std::string moved = boat;
  // Bytes 12 to 15 and 20 to 23 come from the spawn point, but the value between them is a fixed
  // C8F42400, which is -500000.0. Bytes 26 and 27 take the spawn point's bytes 12 and 13. The boat
  // in layer 2 is left alone.
  moved.replace(12, 12, "bbbb" + hex("C8F42400") + "bbbb");
  moved.replace(26, 2, "\x12\x34");
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{other, moved}));
  EXPECT_EQ(records(back, "ACTR", 2), std::vector<std::string>{boat});

  FileTypes::DZXFile none = parsed(fixtures::dzx({{"SHIP", {ship('c', 1)}}}));
  EXPECT_TRUE(edit_test::isFailed(shipRoomEdit(&ocean)(nullptr, &none)));
  // The count is still the one from the successful run above, so a room without a usable spawn
  // point queues nothing for the ocean stage.
  EXPECT_EQ(ocean.actions.size(), 1u);
  EXPECT_NE(logic_test::lastLogLine().find("MISSING_ENTITY"), std::string::npos);
}

TEST_F(StageEdits, LeafPickupsBecomeTheGenericPickup) {
  const std::string leaf = record("Qleaf", 'l'), longer = record("Qleafy", 'l');
  const std::string pickup = name8("Qitemx") + hex("01FF0234 C4087D81 459D59EC C3F58ED9 0000 0000 00FF FFFF");
  RawFile raw(fixtures::dzx({{"ACTR", {leaf, longer}}, {"ACT1", {leaf}}}));
  FileTypes::DZXFile parsedFile;
  EXPECT_TRUE(edit_test::isFailed(leafItemEdit()(nullptr, &parsedFile)));
  ASSERT_TRUE(edit_test::isMade(leafItemEdit()(nullptr, &raw)));
  // The result is compared with a freshly built file, so besides the replaced records the chunk
  // order, the header and the layout must come out the same. Every leaf is replaced, in layer 1
  // too; the longer name is not.
  EXPECT_EQ(raw.data.str(), fixtures::dzx({{"ACTR", {pickup, longer}}, {"ACT1", {pickup}}}));
}

// In both runs the first spawn with 0x10 in byte 29 gets FF in byte 8. The exit is redirected to
// the ocean only when the setting is false, and then only the first one named exactly "Qantag".
TEST_F(StageEdits, FortressSpawnAndExit) {
  std::string spawn = record("Qp", 'p'), otherSpawn = record("Qp", 'q');
  spawn[29] = '\x10';
  const std::string exitTo = name8("Qantag") + "\x01\x02\x03\x04", otherExit = name8("Qantagx") + "\x01\x02\x03\x04";
  const std::string room = fixtures::dzx({{"PLYR", {otherSpawn, spawn, spawn}}, {"SCLS", {otherExit, exitTo, exitTo}}});
  for (const bool shuffled : {false, true}) {
    // Starts as the opposite of the value under test. An edit that copied the setting when it was
    // made would give the wrong exit in both runs. Since the edit keeps the pointer, the variable
    // has to outlive it.
    bool setting = !shuffled;
    const EditAction edit = fortressRevisitEdit(&setting);
    setting = shuffled;  // read when the edit runs
    FileTypes::DZXFile dzx = parsed(room);
    ASSERT_TRUE(edit_test::isMade(edit(nullptr, &dzx)));
    FileTypes::DZXFile back = reloaded(dzx);
    std::string calm = spawn;
    calm[8] = '\xFF';
    EXPECT_EQ(records(back, "PLYR", DZX_NO_LAYER), (std::vector<std::string>{otherSpawn, calm, spawn}));
    const std::string ocean = name8("Qoc") + hex("000100FF");
    EXPECT_EQ(records(back, "SCLS", DZX_NO_LAYER),
              (std::vector<std::string>{otherExit, shuffled ? exitTo : ocean, exitTo}));
  }
}
}  // namespace

namespace {
// Doors are addressed by their position over both TGDR chunks: entries 6 and 8 are the second and
// fourth record of the second chunk. An event chunk lies between the two to show that other tags
// do not disturb the count.
TEST_F(StageEdits, TowerStageDoorsAndTheAppearingEvent) {
  std::vector<std::string> first, second;
  for (int i = 0; i < 5; ++i) first.push_back(record("Qd", char('a' + i), 36));
  for (int i = 5; i < 10; ++i) second.push_back(record("Qd", char('a' + i), 36));
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"TGDR", first}, {"EVNT", {std::string(24, 'e')}}, {"TGDR", second}}));
  ASSERT_TRUE(edit_test::isMade(towerStageEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  const auto doors = back.entitiesByType("TGDR");
  ASSERT_EQ(doors.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    std::string want = i < 5 ? first[i] : second[i - 5];
    if (i == 6 || i == 8) want[11] = '\xFF';
    EXPECT_EQ(doors[i]->data, want) << i;
  }
  EXPECT_EQ(records(back, "EVNT", DZX_NO_LAYER),
            (std::vector<std::string>{std::string(24, 'e'),
                                      "\xFF" + std::string("Qappearing_ev\0\0", 15) + hex("FFFF00FFFFFFFFFF")}));
}

// Each switch is set on the first actor that matches. For the attention tag both byte 10 (05) and
// byte 11 (28) must fit: entry 0 has 02 and is skipped, entry 1 is changed, and its twin at entry
// 2 stays. The environment tag keeps its switch in byte 25, the others in byte 11.
TEST_F(StageEdits, TowerRoomSwitches) {
  auto actor = [](const std::string& name, char b10, char b11) {
    std::string r = record(name, '\x11');
    r[10] = b10;
    r[11] = b11;
    return r;
  };
  const std::vector<std::string> room = {actor("Qatt", 0x02, 0x28), actor("Qatt", 0x05, 0x28), actor("Qatt", 0x05, 0x28),
                                         actor("Qmonu", 0, 0),     actor("Qmonu", 0, 0),     actor("Qtwarp", 0, 0),
                                         actor("Qenv", 0, 0),      actor("Qenvx", 0, 0)};
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", room}}));
  ASSERT_TRUE(edit_test::isMade(towerRoomSwitchEdit()(nullptr, &dzx)));
  std::vector<std::string> want = room;
  want[1][11] = 0x7F;
  want[3][11] = 0x2B;
  want[5][11] = 0x7F;
  want[6][25] = 0x7F;
  FileTypes::DZXFile back = reloaded(dzx);
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), want);
  // Without a matching attention tag (and the warp and the environment tag) the edit fails,
  // naming them; the file is not written.
  FileTypes::DZXFile partial = parsed(fixtures::dzx({{"ACTR", {room[0], room[3]}}}));
  const EditResult missing = towerRoomSwitchEdit()(nullptr, &partial);
  ASSERT_TRUE(edit_test::isFailed(missing));
  EXPECT_EQ(missing.reason(), "tower room switches: found no warp, environment tag, attention tag for switch 0x28");
  // The "Qmonu" actor was found and rewritten before the edit failed, so here too the parsed file
  // is changed in memory despite the failure.
  EXPECT_EQ(records(partial, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{room[0], want[3]}));

  FileTypes::DZXFile ops = parsed(fixtures::dzx({{"ACTR", {room[0]}}}));
  ASSERT_TRUE(edit_test::isMade(towerSwitchOperatorEdit()(nullptr, &ops)));
  FileTypes::DZXFile backOps = reloaded(ops);
  EXPECT_EQ(records(backOps, "ACTR", DZX_NO_LAYER),
            (std::vector<std::string>{room[0], name8("Qops") + hex("03287E02 C4480000 447A0000 C60CA000 0008 0000 0000 FFFF"),
                                      name8("Qops") + hex("04287F00 44480000 447A0000 C60CA000 00FF 0000 0000 FFFF")}));
  RawFile raw("x");
  for (EditAction edit : {towerStageEdit(), towerRoomSwitchEdit(), towerSwitchOperatorEdit()}) EXPECT_TRUE(edit_test::isFailed(edit(nullptr, &raw)));
}
}  // namespace

namespace {
// The number picks one row of a table, and the record is appended behind the existing one. Each
// string holds bytes 8 to 35, 28 bytes that with the name make the 36-byte record.
TEST_F(StageEdits, ReverseDoorSwitches) {
  const struct {
    int which;
    const char* bytes;  // 8-35
  } cases[] = {
      {1, "0003FF05 4524B000 00000000 43630000 0000 C000 FFFF FFFF 201010FF"},
      {3, "0003FF45 459F0590 C4A28000 459815F3 0000 0000 0000 FFFF 1E140AFF"},
      {6, "0003FF1E 4613DB2A 44859F3A C0F30BAC 0000 0000 0000 FFFF 1E0A0AFF"},
  };
  for (const auto& c : cases) {
    FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"SCOB", {record("Qs", 's', 36)}}}));
    ASSERT_TRUE(edit_test::isMade(reverseDoorEdit(c.which)(nullptr, &dzx)));
    FileTypes::DZXFile back = reloaded(dzx);
    EXPECT_EQ(records(back, "SCOB", DZX_NO_LAYER),
              (std::vector<std::string>{record("Qs", 's', 36), name8("Qtrigs") + hex(c.bytes)}))
        << c.which;
  }
  // The file is of the right class, so this refusal comes from the number 7 and not from the type
  // check.
  FileTypes::DZXFile dzx;
  EXPECT_TRUE(edit_test::isFailed(reverseDoorEdit(7)(nullptr, &dzx)));
}

// The first two layer 5 records are appended to the default layer and zeroed where they stood, so
// the third keeps its position. With a single record the edit must fail before it moves that one.
TEST_F(StageEdits, ObstaclesMoveToTheDefaultLayer) {
  const std::vector<std::string> layer5 = {record("Qo1", '1'), record("Qo2", '2'), record("Qo3", '3')};
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", {record("Qx", 'x')}}, {"ACT5", layer5}}));
  ASSERT_TRUE(edit_test::isMade(obstacleLayerEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  const std::string zero(32, '\0');
  EXPECT_EQ(records(back, "ACTR", 5), (std::vector<std::string>{zero, zero, layer5[2]}));
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), (std::vector<std::string>{record("Qx", 'x'), layer5[0], layer5[1]}));
  const std::string one = fixtures::dzx({{"ACT5", {layer5[0]}}});
  FileTypes::DZXFile short5 = parsed(one);
  EXPECT_TRUE(edit_test::isFailed(obstacleLayerEdit()(nullptr, &short5)));
  EXPECT_EQ(records(short5, "ACTR", 5), std::vector<std::string>{layer5[0]});
  EXPECT_NE(logic_test::lastLogLine().find("MISSING_ENTITY"), std::string::npos);
}

// The first chunk holds six spawns, so position 9 is the fourth record of the second chunk. Its
// neighbours at 8 and 10 are checked to catch a count that is off by one. Nine spawns end at
// position 8 and are refused.
TEST_F(StageEdits, TenthSpawnOverAllChunks) {
  std::vector<std::string> first, second;
  for (int i = 0; i < 6; ++i) first.push_back(record("Qp", char('a' + i)));
  for (int i = 6; i < 11; ++i) second.push_back(record("Qp", char('a' + i)));
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"PLYR", first}, {"SCLS", {std::string(12, 'e')}}, {"PLYR", second}}));
  ASSERT_TRUE(edit_test::isMade(towerWarpSpawnEdit()(nullptr, &dzx)));
  const auto spawns = dzx.entitiesByType("PLYR");
  EXPECT_EQ(spawns[9]->data, name8("Pell") + hex("32FF201A 47C34F5F 00000000 447A0000 00000000 0101FFFF"));
  EXPECT_EQ(spawns[8]->data, second[2]);
  EXPECT_EQ(spawns[10]->data, second[4]);
  FileTypes::DZXFile nine = parsed(fixtures::dzx({{"PLYR", std::vector<std::string>(9, first[0])}}));
  EXPECT_TRUE(edit_test::isFailed(towerWarpSpawnEdit()(nullptr, &nine)));
  EXPECT_EQ(nine.entitiesByType("PLYR")[8]->data, first[0]);
}

using tweaks_test::eventsOf;
using tweaks_test::written;

// The event is shortened by dropping actions from the end: the director keeps one, the camera and
// the ship two each, and an unrelated actor keeps all of its own. The event's end flags must then
// name the last remaining actions of director and camera, with -1 closing the list.
TEST_F(StageEdits, StoneDoorEventIsCutShort) {
  auto actor = [](const std::string& name, int32_t flag, int count) {
    fixtures::EventActor a{name, 0, {}};
    // Action flags count up from the actor's base, so no two actions in the event share one: the
    // director has 10 to 12, the camera 20 to 23. A wrong action picked for an end flag therefore
    // gives a different number.
    for (int i = 0; i < count; ++i) a.actions.push_back({"A" + std::to_string(i), flag + i, {}});
    return a;
  };
  FileTypes::EventList list =
      eventsOf({{"Qstonedr", {actor("DIRECTOR", 10, 3), actor("CAMERA", 20, 4), actor("Ship", 30, 3), actor("Other", 40, 2)}}});
  ASSERT_TRUE(edit_test::isMade(stoneDoorEventEdit()(nullptr, &list)));
  FileTypes::EventList back;
  std::stringstream in(written(list));
  ASSERT_EQ(back.load(in), EventlistError::NONE);
  const Event& event = *back.eventsByName.at("Qstonedr");
  // Read from the reloaded event and not taken from the fixture's numbers, so the check holds even
  // if flag ids are assigned anew on the way.
  const int32_t directorFlag = event.getActor("DIRECTOR")->actions[0]->flagId;
  const int32_t cameraFlag = event.getActor("CAMERA")->actions[1]->flagId;
  EXPECT_EQ(event.getActor("DIRECTOR")->actions.size(), 1u);
  EXPECT_EQ(event.getActor("CAMERA")->actions.size(), 2u);
  EXPECT_EQ(event.getActor("Ship")->actions.size(), 2u);
  EXPECT_EQ(event.getActor("Other")->actions.size(), 2u);
  EXPECT_EQ((std::vector<int32_t>{event.flagsB[0], event.flagsB[1], event.flagsB[2]}),
            (std::vector<int32_t>{directorFlag, cameraFlag, -1}));
  EXPECT_NE(directorFlag, cameraFlag);

  // Each case lacks one thing the edit depends on; the last has the camera but with one action,
  // where two must remain. The list has to be written out byte for byte as before, so all of it is
  // checked before anything is cut, and exactly one line is logged.
  const struct {
    const char* what;
    std::vector<fixtures::EventRecord> events;
  } misses[] = {
      {"no event", {{"Qother", {actor("DIRECTOR", 1, 1)}}}},
      {"no camera", {{"Qstonedr", {actor("DIRECTOR", 10, 3), actor("Ship", 30, 3)}}}},
      {"no ship", {{"Qstonedr", {actor("DIRECTOR", 10, 3), actor("CAMERA", 20, 3)}}}},
      {"short camera", {{"Qstonedr", {actor("DIRECTOR", 10, 3), actor("CAMERA", 20, 1), actor("Ship", 30, 3)}}}},
  };
  for (const auto& m : misses) {
    FileTypes::EventList missing = eventsOf(m.events);
    const std::string before = written(missing);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(stoneDoorEventEdit()(nullptr, &missing))) << m.what;
    EXPECT_EQ(written(missing), before) << m.what;
    EXPECT_EQ(logic_test::loggedLines().size(), 1u) << m.what;
    EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_EVENT on line "), std::string::npos);
  }
}
}  // namespace

namespace {
// Each pendant actor is addressed by its position in the default layer. The layer 1 record is put
// first in the file, so an edit that counted it would change the neighbour of the right entry.
TEST_F(StageEdits, PendantsAndTheFairyIslandSpawn) {
  const struct {
    int which;
    size_t entry, byte;
    char value;
  } cases[] = {{0, 224, 9, 0x16}, {1, 16, 8, '\xFF'}, {2, 46, 8, '\xFF'}};
  for (const auto& c : cases) {
    std::vector<std::string> actors;
    // The list ends exactly at the entry to be changed. The fill is the index itself, and with at
    // most 225 records no value repeats, so a change to the wrong entry shows in the comparison.
    for (size_t i = 0; i <= c.entry; ++i) actors.push_back(record("Qa", char(i)));
    FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACT1", {record("Ql", 'l')}}, {"ACTR", actors}}));
    ASSERT_TRUE(edit_test::isMade(pendantEdit(c.which)(nullptr, &dzx)));
    std::vector<std::string> want = actors;
    want[c.entry][c.byte] = c.value;
    EXPECT_EQ(records(dzx, "ACTR", DZX_NO_LAYER), want) << c.which;
    EXPECT_EQ(records(dzx, "ACTR", 1), std::vector<std::string>{record("Ql", 'l')});
    // Without its last record the list is one short of the wanted position, the closest miss there
    // is. The edit must fail and leave the rest unchanged.
    actors.pop_back();
    FileTypes::DZXFile shorter = parsed(fixtures::dzx({{"ACTR", actors}}));
    EXPECT_TRUE(edit_test::isFailed(pendantEdit(c.which)(nullptr, &shorter)));
    EXPECT_EQ(records(shorter, "ACTR", DZX_NO_LAYER), actors);
  }
  std::string one = record("Pell", 'p'), other = record("Pell", 'q');
  // The spawn is found by 1 in byte 29. Two carry it, and the first of them alone gets C89C5540,
  // which is -320170.0, in bytes 12 to 15.
  one[29] = 1;
  FileTypes::DZXFile room = parsed(fixtures::dzx({{"PLYR", {other, one, one}}}));
  ASSERT_TRUE(edit_test::isMade(fairyIslandSpawnEdit()(nullptr, &room)));
  std::string moved = one;
  moved.replace(12, 4, hex("C89C5540"));
  EXPECT_EQ(records(room, "PLYR", DZX_NO_LAYER), (std::vector<std::string>{other, moved, one}));
}

// Adds 7000 to the float in bytes 12 to 15 of five objects picked by position. Entry 21 starts at
// -6500.0 and ends at 500.0, which shows that the value is added and not set; the other four start
// at zero and end at 7000.0.
TEST_F(StageEdits, SecondQuestShift) {
  std::vector<std::string> objects;
  for (int i = 0; i < 56; ++i) {
    std::string r = record("Qo", char(i), 36);
    r.replace(12, 4, hex(i == 21 ? "C5CB2000" : "00000000"));  // -6500.0 for entry 21
    objects.push_back(r);
  }
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"SCO2", {objects[0]}}, {"SCOB", objects}}));
  ASSERT_TRUE(edit_test::isMade(secondQuestObjectsEdit()(nullptr, &dzx)));
  const auto after = records(dzx, "SCOB", DZX_NO_LAYER);
  for (int i = 0; i < 56; ++i) {
    std::string want = objects[i];
    if (i == 21) want.replace(12, 4, hex("43FA0000"));        // 500.0
    if (i == 49 || i == 50 || i == 51 || i == 55) want.replace(12, 4, hex("45DAC000"));  // 7000.0
    EXPECT_EQ(after[i], want) << i;
  }
  EXPECT_EQ(records(dzx, "SCOB", 2), std::vector<std::string>{objects[0]});
  // Leaves 55 objects, so position 55, the last one needed, is missing. The four earlier entries
  // must not have been shifted when the edit fails.
  objects.pop_back();
  FileTypes::DZXFile shorter = parsed(fixtures::dzx({{"SCOB", objects}}));
  EXPECT_TRUE(edit_test::isFailed(secondQuestObjectsEdit()(nullptr, &shorter)));
  EXPECT_EQ(records(shorter, "SCOB", DZX_NO_LAYER), objects);

  FileTypes::ChartList charts;
  charts.charts.resize(3);
  charts.charts[0].sectorX = 1;               // island 26
  charts.charts[1].sectorX = 5, charts.charts[1].sectorY = 2;  // island 44
  charts.charts[2] = charts.charts[1];
  // Chosen so that the shift overflows 16 bits: 60000 + 7000 = 67000, and 67000 - 65536 = 1464.
  // The second chart of the same island keeps its 5, so the first match alone is changed.
  charts.charts[1].groups[3][2] = 60000;
  charts.charts[2].groups[3][2] = 5;
  ASSERT_TRUE(edit_test::isMade(secondQuestChartEdit()(nullptr, &charts)));
  EXPECT_EQ(charts.charts[1].groups[3][2], 1464);
  EXPECT_EQ(charts.charts[2].groups[3][2], 5);
  EXPECT_EQ(charts.charts[0].groups[3][2], 0);
  // Leaves the chart of island 26 alone in the list, so the edit finds nothing for its island and
  // has to fail.
  charts.charts.erase(charts.charts.begin() + 1, charts.charts.end());
  logic_test::clearLog();
  EXPECT_TRUE(edit_test::isFailed(secondQuestChartEdit()(nullptr, &charts)));
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_ENTITY on line "), std::string::npos);
}

// The rock is recognised by the beginning of its name: "Qrockpzz" matches the configured "Qrockp",
// while the shorter "Qrock" does not. The first match is replaced as a whole, name included, and
// stays in layer 3.
TEST_F(StageEdits, PondRock) {
  const std::string rock = record("Qrockpzz", 'r'), other = record("Qrock", 'o');
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", {other}}, {"ACT3", {rock, rock}}}));
  ASSERT_TRUE(edit_test::isMade(pondRockEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  EXPECT_EQ(records(back, "ACTR", 3),
            (std::vector<std::string>{name8("Qrockr") + hex("F27F083F 42932826 C2480000 43CC75C2 0000 0000 00FF FFFF"), rock}));
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), std::vector<std::string>{other});
}

TEST_F(StageEdits, PaletteHues) {
  // A palette record is 108 bytes long, with two RGB triples in bytes 6 to 11. The filler 0x77
  // around them shows any write that strays outside the colours.
  auto palette = [](std::array<uint8_t, 6> colours) {
    std::string r(108, '\x77');
    for (size_t i = 0; i < 6; ++i) r[6 + i] = static_cast<char>(colours[i]);
    return r;
  };
  // The hue is replaced while saturation and value stay. At hue 300 pure blue (0, 0, 255) becomes
  // (255, 0, 255). Grey and black have no saturation and come out unchanged at any hue.
  const struct {
    double hue;
    std::array<uint8_t, 6> before, after;
  } cases[] = {
      {120.0, {255, 0, 0, 128, 128, 128}, {0, 255, 0, 128, 128, 128}},
      {300.0, {255, 0, 0, 0, 0, 255}, {255, 0, 255, 255, 0, 255}},
      {0.0, {255, 0, 0, 0, 255, 0}, {255, 0, 0, 255, 0, 0}},
      // Hue 60: red and green take the value.
      {60.0, {128, 0, 0, 0, 0, 0}, {128, 128, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"Pale", {palette(c.before), palette(c.before)}}}));
    ASSERT_TRUE(edit_test::isMade(paletteHueEdit(c.hue)(nullptr, &dzx)));
    for (DZXEntity* e : dzx.entitiesByType("Pale")) EXPECT_EQ(e->data, palette(c.after)) << c.hue;
  }
  const std::string bare = fixtures::dzx({{"ACTR", {record("Qx", 'x')}}});
  FileTypes::DZXFile none = parsed(bare);
  // A room without palettes is reported as skipped, neither made nor failed, and its records stay
  // as they were.
  ASSERT_TRUE(edit_test::isSkipped(paletteHueEdit(60.0)(nullptr, &none)));
  FileTypes::DZXFile back = reloaded(none);
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER), std::vector<std::string>{record("Qx", 'x')});
}
}  // namespace

namespace {
// The two actors keep the switch 0x2A in different bytes: the cannon in byte 10, the ship in byte
// 25. Entry 1 has 0x2A in byte 25 but 0x2B in byte 10 and, being a cannon, is left alone.
TEST_F(StageEdits, ReefCannonsAndShips) {
  auto actor = [](const std::string& name, char b10, char b25) {
    std::string r = record(name, '\x01');
    r[10] = b10;
    r[25] = b25;
    return r;
  };
  const std::vector<std::string> room = {actor("Qcan", 0x2A, 0x2A), actor("Qcan", 0x2B, 0x2A), actor("Qcanx", 0x2A, 0),
                                         actor("Qeship", 0x2A, 0x2A), actor("Qeship", 0, 0x2B), actor("Qx", 0x2A, 0x2A)};
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", room}}));
  ASSERT_TRUE(edit_test::isMade(reefEdit()(nullptr, &dzx)));
  std::vector<std::string> want = room;
  want[0][10] = '\xFF';
  want[3][25] = '\xFF';
  EXPECT_EQ(records(dzx, "ACTR", DZX_NO_LAYER), want);
}

// The big-endian word at byte 12 gives a base, and the two bytes at base + 0xCDC4 become 11 00.
// The file is made just long enough to hold them, and a base of 0x100 proves that the word is
// really read.
TEST_F(StageEdits, DoorCollisionAtTheOffsetTheFileNames) {
  for (const uint32_t base : {0u, 0x100u}) {
    std::string file(base + 0xCDC4 + 2, '\x55');
    file.replace(12, 4, hex(base == 0 ? "00000000" : "00000100"));
    RawFile raw(file);
    ASSERT_TRUE(edit_test::isMade(doorCollisionEdit()(nullptr, &raw)));
    std::string want = file;
    want[base + 0xCDC4] = '\x11';
    want[base + 0xCDC5] = '\x00';
    EXPECT_EQ(raw.data.str(), want);
  }
  // One byte short, a wrapping sum, a file without the word: refused, unchanged.
  for (const std::string& word : {std::string("00000001"), std::string("FFFF4000")}) {
    std::string file(0xCDC6, '\x55');
    file.replace(12, 4, hex(word));
    RawFile raw(file);
    logic_test::clearLog();
    EXPECT_TRUE(edit_test::isFailed(doorCollisionEdit()(nullptr, &raw))) << word;
    EXPECT_EQ(raw.data.str(), file);
    EXPECT_EQ(logic_test::loggedLines().size(), 1u);
  }
  // Three bytes cannot hold the word at byte 12, so the length has to be checked before the base
  // is read.
  RawFile tiny("abc");
  EXPECT_TRUE(edit_test::isFailed(doorCollisionEdit()(nullptr, &tiny)));
  EXPECT_EQ(tiny.data.str(), "abc");
}

// Byte 8 holds the event number in triggers and spawns alike. The matching trigger is blanked and
// the matching spawn gets FF in that byte. Event 5 is not asked for and stays in both lists, as
// does the longer name that carries 19.
TEST_F(StageEdits, PanCutscenesPerEventNumber) {
  auto object = [](const std::string& name, char event) {
    std::string r = record(name, '\x02', 36);
    r[8] = event;
    return r;
  };
  auto spawn = [](char event) {
    std::string r = record("Pell", '\x03');
    r[8] = event;
    return r;
  };
  const std::vector<std::string> objects = {object("Qevtrig", 19), object("Qevtrig", 22), object("Qevtrigx", 19),
                                            object("Qevtrig", 5)};
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"SCOB", objects}, {"PLYR", {spawn(19), spawn(22), spawn('\xFF'), spawn(5)}}}));
  for (const uint8_t event : {19, 22}) ASSERT_TRUE(edit_test::isMade(panCutsceneEdit(event)(nullptr, &dzx)));
  // Nothing of scene 23 (optional): the room is left as it is and the skip told.
  ASSERT_TRUE(edit_test::isSkipped(panCutsceneEdit(23)(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  const std::string zero(36, '\0');
  EXPECT_EQ(records(back, "SCOB", DZX_NO_LAYER), (std::vector<std::string>{zero, zero, objects[2], objects[3]}));
  EXPECT_EQ(records(back, "PLYR", DZX_NO_LAYER),
            (std::vector<std::string>{spawn('\xFF'), spawn('\xFF'), spawn('\xFF'), spawn(5)}));
}

TEST_F(StageEdits, SalvageFlags) {
  // These names are a second global that the fixture does not save, so the test keeps its own copy
  // and puts it back at the end.
  const PatchingNames savedNames = patchingNames();
  PatchingNames names = savedNames;
  names.salvageActors = {"Qsal1", "Qsal2", "Qsal3", "Qsal4", "Qsal5", "Qsal6"};
  setPatchingNames(names);
  auto point = [](const std::string& name, uint8_t b8, uint8_t b9) {
    std::string r = record(name, '\x04', 36);
    r[8] = static_cast<char>(b8);
    r[9] = static_cast<char>(b9);
    return r;
  };
  // A record changes only if its name and both bytes fit. 20 1D becomes 20 8D and 40 0E becomes 40
  // 9E: the upper half of byte 9 is replaced and the lower half kept. "Qsal2" shares the 20 but
  // has 2 in the upper half of byte 9, and "Qx" has a foreign name.
  const std::vector<std::string> objects = {point("Qsal1", 0x50, 0x0A), point("Qsal2", 0x20, 0x2B), point("Qx", 0x20, 0x0C),
                                            point("Qsal3", 0x20, 0x1D), point("Qsal6", 0x40, 0x0E), point("Qsal4", 0x30, 0x0F)};
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"SCOB", objects}}));
  ASSERT_TRUE(edit_test::isMade(salvageFlagEdit()(nullptr, &dzx)));
  std::vector<std::string> want = objects;
  want[3][9] = '\x8D';
  want[4][9] = '\x9E';
  EXPECT_EQ(records(dzx, "SCOB", DZX_NO_LAYER), want);
  // One of the two wanted records is present and the other missing. The edit must fail and leave
  // the first untouched, so both have to be found before either is written.
  FileTypes::DZXFile one = parsed(fixtures::dzx({{"SCOB", {objects[3], objects[0]}}}));
  EXPECT_TRUE(edit_test::isFailed(salvageFlagEdit()(nullptr, &one)));
  EXPECT_EQ(records(one, "SCOB", DZX_NO_LAYER), (std::vector<std::string>{objects[3], objects[0]}));
  setPatchingNames(savedNames);
}
}  // namespace

namespace {
// Runs two edits on the same file. The warp goes to layer 1, for which the room has no chunk yet,
// so one must be created; the two grass records are appended to the default actors.
TEST_F(StageEdits, StrongholdWarpAndGrass) {
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", {record("Qx", 'x')}}}));
  ASSERT_TRUE(edit_test::isMade(strongholdWarpEdit()(nullptr, &dzx)));
  ASSERT_TRUE(edit_test::isMade(grassEdit()(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  EXPECT_EQ(records(back, "ACTR", 1),
            std::vector<std::string>{name8("Qswarp") + hex("00000011 C8930FD9 00000000 C891F7FA 0000 0000 0000 FFFF")});
  EXPECT_EQ(records(back, "ACTR", DZX_NO_LAYER),
            (std::vector<std::string>{record("Qx", 'x'),
                                      name8("Qgrass") + hex("00000E00 484CC780 44ED8000 C845B7C0 0000 0000 0000 FFFF"),
                                      name8("Qgrass") + hex("00000E00 484C6D40 44A28000 C84D3840 0000 0000 0000 FFFF")}));
}

// Pots are addressed by position and the room must hold enough of them: six in the one case,
// eleven in the other, although the last pot changed there is at position 9. Too few pots means
// refusal with no pot altered.
TEST_F(StageEdits, MagicJarsNeedTheirSkullPots) {
  const struct {
    bool roomTen;
    size_t pots;
    std::vector<std::pair<size_t, const char*>> changed;  // empty: refused
  } cases[] = {
      {false, 6, {{0, "757FFF10"}, {2, "757FFF09"}, {5, "757FFF0A"}}},
      {false, 5, {}},
      {true, 11, {{0, "757FFF0A"}, {9, "757FFF0A"}}},
      {true, 10, {}},
  };
  for (const auto& c : cases) {
    // Pots over two layers in chunk order, with a longer name between them that does not count.
    std::vector<std::string> first, second;
    for (size_t i = 0; i < c.pots; ++i) (i < 3 ? first : second).push_back(record("Qskullp", char('a' + i)));
    first.push_back(record("Qskullpz", 'z'));
    FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACT2", first}, {"ACTR", second}}));
    logic_test::clearLog();
    // The code is 1 for an edit that was made and 0 for one that was refused.
    EXPECT_EQ(edit_test::editCode(magicJarEdit(c.roomTen)(nullptr, &dzx)), c.changed.empty() ? 0 : 1);
    std::vector<std::string> want;
    for (size_t i = 0; i < c.pots; ++i) {
      std::string r = record("Qskullp", char('a' + i));
      for (const auto& [at, params] : c.changed)
        if (at == i) r.replace(8, 4, hex(params));
      want.push_back(r);
    }
    std::vector<std::string> got;
    // Collects the pots over both layers in the order the edit counts them, leaving out the longer
    // name, so the positions line up with the wanted list.
    for (DZXEntity* e : dzx.entitiesByType("ACTR"))
      if (e->data.substr(0, 8) == name8("Qskullp")) got.push_back(e->data);
    EXPECT_EQ(got, want);
    EXPECT_EQ(logic_test::loggedLines().size(), c.changed.empty() ? 1u : 0u);
  }
}

// The second pot is counted by whole name, so "Qspotsx" between the two does not count and pot2 at
// position 2 is replaced as a whole. A room with a single pot is refused and keeps it.
TEST_F(StageEdits, SmallPotReplacesTheSecond) {
  const std::string pot = record("Qspots", 'p'), pot2 = record("Qspots", 'q');
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"ACTR", {pot, record("Qspotsx", 'x'), pot2, pot}}}));
  ASSERT_TRUE(edit_test::isMade(smallPotEdit()(nullptr, &dzx)));
  EXPECT_EQ(records(dzx, "ACTR", DZX_NO_LAYER),
            (std::vector<std::string>{pot, record("Qspotsx", 'x'),
                                      name8("Qspots") + hex("707FFF0A C56E2000 43660005 C5DFC000 0000 0000 00FF FFFF"), pot}));
  FileTypes::DZXFile one = parsed(fixtures::dzx({{"ACTR", {pot}}}));
  EXPECT_TRUE(edit_test::isFailed(smallPotEdit()(nullptr, &one)));
  EXPECT_EQ(records(one, "ACTR", DZX_NO_LAYER), std::vector<std::string>{pot});
}
}  // namespace
