// Shared pieces of the writer tests: invented game names, actor entries as stage files hold
// them, and a world whose locations the tests fill.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logic/log_capture.hpp"
#include "logic/world.hpp"
#include "tweaks/game_names.h"
#include "tweaks/session_fixture.h"

namespace writers_test {
inline PatchingNames inventedNames() {
  PatchingNames n;
  n.seaStage = "Qzz";
  n.itemActorHigh = "ItmHiA";
  n.itemActorLow = "ItmLoB";
  n.salvageActors = {"Salv0", "Salv1", "Salv2", "Salv3", "Salv4", "Salv5"};
  n.furtherItemActor = "ItmFur";
  n.fieldItemActor = "FldItm";
  n.flyingFieldItemActor = "FldItmFl";
  for (size_t i = 0; i < n.zRotItemActors.size(); ++i) n.zRotItemActors[i] = "Pot" + std::to_string(i);
  n.xRotItemActors = {"CrateA", "CrateB"};
  n.pairedStages = {"PairOne", "PairTwo"};
  n.pairedStageTrigger = "TrgActXY";
  n.specialIslandInnerCave = "Odd Inner Cave";
  n.specialIsland = "Odd Island";
  n.specialIslandInterior = "Odd Interior";
  n.warpExitEvent = "warp_out";
  n.dungeonNames = {"Dungeon One", "Dungeon Two", "Tower", "Stronghold", "Dungeon Five", "Dungeon Six"};
  return n;
}

inline void putBe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
inline uint32_t be32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s.at(at + i));
  return v;
}
inline uint16_t be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s.at(at)) << 8 | static_cast<uint8_t>(s.at(at + 1)));
}

// A 32-byte actor entry: name, parameters, position 0, rotations x, y, z, a last word.
inline std::string actorEntry(const std::string& name, uint32_t params, uint16_t rotX = 0x1234,
                              uint16_t rotZ = 0x5678) {
  std::string e(32, '\0');
  e.replace(0, std::min<size_t>(name.size(), 8), name.substr(0, 8));
  putBe32(e, 8, params);
  e[24] = static_cast<char>(rotX >> 8);
  e[25] = static_cast<char>(rotX);
  e[26] = '\x0A';
  e[27] = '\x0B';
  e[28] = static_cast<char>(rotZ >> 8);
  e[29] = static_cast<char>(rotZ);
  e[30] = '\x0C';
  e[31] = '\x0D';
  return e;
}

// A chest, actor or scaled-actor modification of the file's entries at the offsets.
template <class T>
std::unique_ptr<T> stageMod(const std::string& path, std::vector<uint32_t> offsets) {
  auto mod = std::make_unique<T>();
  mod->filePath = path;
  mod->offsets = std::move(offsets);
  return mod;
}

// Adds a location with the given modification and placed item to the world's table.
inline Location& addLocation(World& world, const std::string& name, std::unique_ptr<LocationModification> mod,
                             uint8_t item) {
  auto location = std::make_unique<Location>();
  location->names["English"] = name;
  location->world = &world;
  location->modification = std::move(mod);
  location->currentItem = Item(static_cast<GameItem>(item), &world);
  Location& ref = *location;
  world.locationTable[name] = std::move(location);
  return ref;
}
// A fresh session and one empty world per test, with the invented names in place.
class WritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = patchingNames();
    setPatchingNames(inventedNames());
    worlds.resize(1);
    logic_test::clearLog();
  }
  void TearDown() override { setPatchingNames(saved); }

  World& world() { return worlds[0]; }
  void freshWorlds() {
    worlds.clear();
    worlds.resize(1);
  }
  std::vector<EditAction>& actionsOf(const std::filesystem::path& path) { return session.entry(path).actions; }

  PatchingNames saved;
  tweaks_test::FreshSession session;
  std::vector<World> worlds;
};
}  // namespace writers_test
