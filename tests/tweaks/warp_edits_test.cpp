// Warp spawns, warp pots and the particle copy into the destination scenes.
#include "tweaks/warp_edits.h"

#include <gtest/gtest.h>

#include <sstream>

#include "filetypes/dzx.h"
#include "logic/log_capture.hpp"
#include "seedgen/game_data.h"
#include "support/builders.h"
#include "support/format_builders.h"
#include "tweaks/session_fixture.h"
#include "support/file_bytes.h"
#include "support/edit_result.h"

namespace {
using fixtures::hex;
// The load is checked with EXPECT because ASSERT needs a function that returns void. A failed
// parse is therefore reported, and the caller still gets a file object.
FileTypes::DZXFile parsed(const std::string& bytes) {
  FileTypes::DZXFile dzx;
  std::stringstream in(bytes);
  EXPECT_EQ(dzx.load(in), DZXError::NONE);
  return dzx;
}
// Writing and parsing again makes the tests look at what ends up in the bytes, not just at the
// entities in memory.
FileTypes::DZXFile reloaded(FileTypes::DZXFile& dzx) {
  std::stringstream out;
  EXPECT_EQ(dzx.write(out), DZXError::NONE);
  return parsed(out.str());
}
// A record is 32 bytes: an eight-byte name and 24 filler bytes, with the spawn id at byte 29. The
// explicit length 8 is needed because the name literal contains zero bytes, at which a plain
// conversion would stop.
std::string spawnRecord(uint8_t id) {
  std::string r = std::string("Qp\0\0\0\0\0\0", 8) + std::string(24, '\x11');
  r[29] = static_cast<char>(id);
  return r;
}

class WarpEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game data is global, so the whole of it is saved here and put back in TearDown. Tests in
    // this fixture can then rely on the three invented actor names without changing what other
    // tests see.
    saved = randomizerGameData();
    RandomizerGameData data = saved;
    data.stageEditNames.warpPotStem = "Qwarpp";
    data.stageEditNames.warpPointActor = "Qwarppt";
    data.stageEditNames.triggerAreaSwitchActor = "Qtrigs";
    setRandomizerGameData(data);
    logic_test::clearLog();
  }
  void TearDown() override { setRandomizerGameData(saved); }
  RandomizerGameData saved;
};

TEST_F(WarpEdits, SpawnRecordAndItsUniqueness) {
  // The expected record holds the row's position as big-endian floats, 2185.0 being 45089000, then
  // the rotation B929 and the new spawn id 45 at byte 29. Room 0x47 is expected as 07 in the last
  // parameter byte, so 0x40 is dropped.
  const CrossDungeonWarp row{"Qst", 0x47, 2185.0f, 3956.43f, -6669.0f, 0xB929, 2};
  const std::string want =
      std::string("Pell\0\0\0\0", 8) + hex("FF FF 70 07 45089000 457746E1 C5D06800 0000 B929 FF45FFFF");
  // The existing spawn has id 0x46, right beside the new 0x45, so it must not count as a clash.
  FileTypes::DZXFile dzx = parsed(fixtures::dzx({{"PLYR", {spawnRecord(0x46)}}}));
  ASSERT_TRUE(edit_test::isMade(warpSpawnEdit(row)(nullptr, &dzx)));
  FileTypes::DZXFile back = reloaded(dzx);
  const auto spawns = back.entitiesByType("PLYR");
  ASSERT_EQ(spawns.size(), 2u);
  EXPECT_EQ(spawns[1]->data, want);
  EXPECT_EQ(logic_test::loggedLines().size(), 0u);

  // A spawn 0x45 already there: the record is added all the same, and the edit says so.
  FileTypes::DZXFile twice = parsed(fixtures::dzx({{"PLYR", {spawnRecord(0x45)}}}));
  EXPECT_TRUE(edit_test::isFailed(warpSpawnEdit(row)(nullptr, &twice)));
  EXPECT_EQ(twice.entitiesByType("PLYR").size(), 2u);
  EXPECT_NE(logic_test::lastLogLine().find("Encountered TweakError::MISSING_ENTITY on line "), std::string::npos);
}

TEST_F(WarpEdits, PotNamesTheThreeNewExits) {
  // The second name has ten characters and is expected back cut to the eight that the exit record
  // holds. The second group differs from the first just in its group value, 5 instead of 2.
  const std::array<CrossDungeonWarp, 3> group1{{{"Qone", 2, 1.0f, 2.0f, 3.0f, 0xA000, 2},
                                                {"Qtwolonger", 1, 986.0f, 0.0f, 9588.0f, 0xB929, 2},
                                                {"Qthree", 6, 0, 0, 0, 0xC000, 2}}};
  std::array<CrossDungeonWarp, 3> group2 = group1;
  for (auto& r : group2) r.groupValue = 5;
  const std::string exit(12, '\x22');
  // The parameter's first three bytes are the indices of the new exits, last one first; the low
  // byte is the group value times 16 plus position + 2. With five exits present, group 5 and
  // position 2, the new indices are 5, 6 and 7 and the low byte is 0x54, giving 07060554.
  const struct {
    const std::array<CrossDungeonWarp, 3>* group;
    uint32_t position;
    size_t before;  // exits already in the room
    std::string parameter;
    std::string tail;  // bytes 12-31
  } cases[] = {
      {&group1, 0, 0, "02010022", "3F800000 40000000 40400000 FFFF A000 FFFFFFFF"},
      {&group2, 2, 5, "07060554", "00000000 00000000 00000000 FFFF C000 FFFFFFFF"},
      {&group2, 1, 3, "05040353", "44768000 00000000 4615D000 FFFF B929 FFFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // With no exits before, the room has no exit list at all and the edit has to create one. The
    // other cases start without an actor list instead.
    FileTypes::DZXFile dzx = parsed(c.before ? fixtures::dzx({{"SCLS", std::vector<std::string>(c.before, exit)}})
                                             : fixtures::dzx({{"ACTR", {spawnRecord(0)}}}));
    ASSERT_TRUE(edit_test::isMade(warpPotEdit(*c.group, c.position)(nullptr, &dzx)));
    FileTypes::DZXFile back = reloaded(dzx);
    const auto exits = back.entitiesByType("SCLS");
    ASSERT_EQ(exits.size(), c.before + 3);
    // All three exits are added whatever the pot's own position, and they point at spawn 0x45, the
    // id that warpSpawnEdit gives its record.
    EXPECT_EQ(exits[exits.size() - 3]->data, std::string("Qone\0\0\0\0", 8) + hex("45 02 04 FF"));
    EXPECT_EQ(exits[exits.size() - 2]->data, std::string("Qtwolong", 8) + hex("45 01 04 FF"));
    EXPECT_EQ(exits[exits.size() - 1]->data, std::string("Qthree\0\0", 8) + hex("45 06 04 FF"));
    const auto actors = back.entitiesByType("ACTR");
    ASSERT_FALSE(actors.empty());
    // The stem's six characters, the digit for position + 1 and a zero byte fill the eight-byte
    // name.
    EXPECT_EQ(actors.back()->data,
              "Qwarpp" + std::to_string(c.position + 1) + std::string(1, '\0') + hex(c.parameter) + hex(c.tail));
  }
}

class ParticleCopy : public WarpEdits {
 protected:
  // The five particles (0x8165 shares a texture with 0x8161) and one more.
  static FileTypes::JPC source() {
    std::vector<fixtures::jpc::Particle> particles;
    // Each number list holds indices into the container's texture names below, so {0, 1} means
    // Qtex_a and Qtex_shared.
    for (const auto& [id, textures] : std::vector<std::pair<uint16_t, std::vector<uint16_t>>>{
             {0x8161, {0, 1}}, {0x8162, {2}}, {0x8165, {1}}, {0x8166, {}}, {0x8112, {3}}, {0x0001, {0}}})
      particles.push_back({id, 0, 0, false, false, false, textures});
    return jpcOf(fixtures::jpc::container(particles, {"Qtex_a", "Qtex_shared", "Qtex_b", "Qtex_c"}));
  }
  static FileTypes::JPC jpcOf(const std::string& bytes) {
    FileTypes::JPC jpc;
    std::stringstream in(bytes);
    EXPECT_EQ(jpc.load(in), JPCError::NONE);
    return jpc;
  }
  // Texture names are stored as map keys padded with zero bytes to 20. The name must not be longer
  // than that, since the subtraction would wrap round.
  static std::string name20(const std::string& n) { return n + std::string(20 - n.size(), '\0'); }
};

TEST_F(ParticleCopy, EachParticleAndTextureOncePerDestination) {
  tweaks_test::FreshSession session;
  auto& first = session.entry("content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@Pscene050.jpc@JPC");
  auto& second = session.entry("content/Common/Particle/Particle.szs@YAZ0@SARC@Particle.bfres@BFRES@Pscene043.jpc@JPC");
  FileTypes::JPC scene = source();
  scene.particleById(0x8166)->tdb1.reset();  // no texture chunk: no names
  const auto texturesBefore = scene.textures;
  // Running the edit on the source changes nothing in it; it queues actions on the two
  // destinations, which the test then runs by hand.
  ASSERT_TRUE(edit_test::isMade(particleCopyEdit(&first, &second)(nullptr, &scene)));
  EXPECT_EQ(scene.particles.size(), 6u);
  EXPECT_EQ(scene.textures, texturesBefore);
  // Particle, its names, next particle: 5 particles and 5 names on each destination.
  ASSERT_EQ(first.actions.size(), 10u);
  ASSERT_EQ(second.actions.size(), 10u);
  for (auto* entry : {&first, &second}) {
    // The destination starts with one particle and Qtex_b, so five new particles make six, and
    // three new names make four textures. A name that is already present still counts as made.
    FileTypes::JPC destination = jpcOf(fixtures::jpc::container({{0x0002, 0, 0, false, false, false, {0}}}, {"Qtex_b"}));
    std::vector<int> results;
    for (auto& action : entry->actions) results.push_back(edit_test::editCode(action(nullptr, &destination)));
    EXPECT_EQ(results, std::vector<int>(10, 1));
    EXPECT_EQ(destination.particles.size(), 6u);
    for (const uint16_t id : kWarpParticles) EXPECT_NE(destination.particleById(id), nullptr) << id;
    EXPECT_EQ(destination.textures.size(), 4u);
    for (const char* n : {"Qtex_a", "Qtex_shared", "Qtex_b", "Qtex_c"}) EXPECT_EQ(destination.textures.count(name20(n)), 1u) << n;
    // Once more: every particle is now a duplicate, every name already there.
    logic_test::clearLog();
    results.clear();
    for (auto& action : entry->actions) results.push_back(edit_test::editCode(action(nullptr, &destination)));
    // The zeros are the five refused particles and the ones their names, in queue order: 0x8161
    // with two names, 0x8162 with one, 0x8165 with one, 0x8166 with none and 0x8112 with one.
    EXPECT_EQ(results, (std::vector<int>{0, 1, 1, 0, 1, 0, 1, 0, 0, 1}));
    EXPECT_NE(logic_test::lastLogLine().find("Encountered JPCError on line "), std::string::npos);
    EXPECT_EQ(destination.textures.size(), 4u);
  }
}

TEST_F(ParticleCopy, ASourceWithoutAParticleQueuesNothing) {
  tweaks_test::FreshSession session;
  auto& first = session.entry("a.pack@SARC@b.jpc@JPC");
  auto& second = session.entry("a.pack@SARC@c.jpc@JPC");
  // Two of the wanted particles are present and the rest are missing. Nothing may be queued even
  // for those two, so the source has to be checked in full before the first action goes out.
  FileTypes::JPC scene = jpcOf(fixtures::jpc::container(
      {{0x8161, 0, 0, false, false, false, {0}}, {0x8162, 0, 0, false, false, false, {0}}}, {"Qtex_a"}));
  EXPECT_TRUE(edit_test::isFailed(particleCopyEdit(&first, &second)(nullptr, &scene)));
  EXPECT_TRUE(first.actions.empty());
  EXPECT_TRUE(second.actions.empty());
  EXPECT_NE(logic_test::lastLogLine().find("MISSING_ENTITY"), std::string::npos);
  FileTypes::DZXFile dzx;
  EXPECT_TRUE(edit_test::isFailed(particleCopyEdit(&first, &second)(nullptr, &dzx)));
}
TEST_F(WarpEdits, ShortcutRecords) {
  // These records are 36 bytes, the name and 28 more. The names come from the fixture's game data:
  // Qtrigs for the area switch and Qwarppt for the warp point.
  const std::string a = std::string("Qtrigs\0\0", 8) + hex("0003FF7F 484024ED 454499B1 48417B63 000000000000FFFF961428FF");
  const std::string b = std::string("Qwarppt\0", 8) + hex("10FF067F 48541686 420BFFF8 483ED3ED 000000000000FFFF0A0A0AFF");
  const std::string c = std::string("Qwarppt\0", 8) + hex("10FF037E 483FC7C6 4289CAC4 C844BDDA 000000000000FFFF0A0A0AFF");
  const std::string d = std::string("Qtrigs\0\0", 8) + hex("0003FF7F C3957D53 4495949C C592145A 000000000000FFFF0A0A0AFF");
  const std::string old(36, '\x33');
  auto objects = [](FileTypes::DZXFile& dzx) {
    std::vector<std::string> out;
    for (DZXEntity* e : dzx.entitiesByType("SCOB")) out.push_back(e->data);
    return out;
  };
  FileTypes::DZXFile room41 = parsed(fixtures::dzx({{"SCOB", {old}}}));
  ASSERT_TRUE(edit_test::isMade(shortcutWarpPointEdit()(nullptr, &room41)));
  FileTypes::DZXFile back41 = reloaded(room41);
  EXPECT_EQ(objects(back41), (std::vector<std::string>{old, a, b}));
  // This file has no SCOB list, so the edit must create it; room 41 above has one, whose old
  // record must stay in front.
  FileTypes::DZXFile volcano = parsed(fixtures::dzx({{"ACTR", {spawnRecord(0)}}}));
  ASSERT_TRUE(edit_test::isMade(volcanoSwitchEdit()(nullptr, &volcano)));
  FileTypes::DZXFile backVolcano = reloaded(volcano);
  EXPECT_EQ(objects(backVolcano), std::vector<std::string>{d});
  // One stage name is too long and one too short for the eight-byte field, so cutting and zero
  // padding are both covered. The two numbers follow the name in argument order.
  for (const auto& [name, stored] : {std::pair<std::string, std::string>{"Qlongstagename", "Qlongsta"},
                                     {"Qs", std::string("Qs\0\0\0\0\0\0", 8)}}) {
    FileTypes::DZXFile room13 = parsed(fixtures::dzx({{"SCLS", {std::string(12, '\x44')}}}));
    ASSERT_TRUE(edit_test::isMade(shortcutExitEdit(name, 0x81, 0x0C)(nullptr, &room13)));
    FileTypes::DZXFile back = reloaded(room13);
    const auto exits = back.entitiesByType("SCLS");
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(exits[1]->data, stored + hex("81 0C 00 00"));
    EXPECT_EQ(objects(back), std::vector<std::string>{c});
  }
  RawFile raw("x");
  EXPECT_TRUE(edit_test::isFailed(volcanoSwitchEdit()(nullptr, &raw)));
}

TEST_F(ParticleCopy, ShortcutParticleToOneScene) {
  tweaks_test::FreshSession session;
  auto& destination = session.entry("a.pack@SARC@d.jpc@JPC");
  // The particle lists its textures as 1, 0, which makes three actions: the particle and two
  // names. The target below already has Qtex_a at index 0 and must keep that index.
  FileTypes::JPC scene = jpcOf(fixtures::jpc::container({{0x8225, 0, 0, false, false, false, {1, 0}}}, {"Qtex_a", "Qtex_b"}));
  ASSERT_TRUE(edit_test::isMade(shortcutParticleEdit(&destination)(nullptr, &scene)));
  ASSERT_EQ(destination.actions.size(), 3u);
  FileTypes::JPC target = jpcOf(fixtures::jpc::container({{0x0002, 0, 0, false, false, false, {0}}}, {"Qtex_a"}));
  std::vector<int> results;
  for (auto& action : destination.actions) results.push_back(edit_test::editCode(action(nullptr, &target)));
  EXPECT_EQ(results, (std::vector<int>{1, 1, 1}));
  ASSERT_NE(target.particleById(0x8225), nullptr);
  EXPECT_EQ(target.textures.size(), 2u);
  EXPECT_EQ(target.textures.at(name20("Qtex_a")), 0u);  // kept, not added again
  EXPECT_EQ(target.textures.count(name20("Qtex_b")), 1u);
  // With another particle id in the source the edit fails and adds nothing, so the destination
  // still holds the three earlier actions.
  FileTypes::JPC without = jpcOf(fixtures::jpc::container({{0x8226, 0, 0, false, false, false, {0}}}, {"Qtex_a"}));
  EXPECT_TRUE(edit_test::isFailed(shortcutParticleEdit(&destination)(nullptr, &without)));
  EXPECT_EQ(destination.actions.size(), 3u);
}
}  // namespace
