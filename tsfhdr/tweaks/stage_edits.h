// Edits of stage and room files that add or rewrite entity records: chests in place of
// gifts and scenes, the required-boss gate, the hint sign and the barren-dungeon hint
// triggers, with the messages they show. Actor class names come from the game-data file
// (taken when the edit is made). Results: 1 done, 0 for a file of another class, a raw file
// that does not parse or write back, or a room without the records the edit needs (logged,
// the file left as it was).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/RandoSession.h"

// Whole entity records, fields big-endian, floats given by their bit patterns.
struct ActorFields {
  std::string name;
  uint32_t params = 0;
  uint32_t x = 0, y = 0, z = 0;
  uint16_t rotX = 0, rotY = 0, rotZ = 0, fourth = 0xFFFF;
};
std::string actorRecord(const ActorFields& f);  // 32 bytes (ACTR, TRES, PLYR)
std::string scaledRecord(const ActorFields& f, uint8_t sx, uint8_t sy, uint8_t sz, uint8_t pad = 0xFF);  // 36 (SCOB)

// Chests: the companion's gift (raw stage file, then the first dungeon's parsed stage
// file), the fountain reward, the sea spirit (with a raft) and the legendary sword (which
// also moves actors to the default layer and the spawn 0x0A). All but the parsed one take
// the raw file.
EditAction giftChestRawEdit();
EditAction giftChestEdit();
EditAction fountainChestEdit();
EditAction spiritChestEdit();
EditAction swordChestEdit();

// The gate of the final dungeon: the bosses' bits in the switch actor's parameter, and its
// message "00851" (empty text).
EditAction requiredBossGateEdit(uint16_t requiredBossMask);
EditAction requiredBossGateMessageEdit();

// The sign in place of the second explosive plant and its message "00847".
EditAction hintSignEdit();
EditAction hintSignMessageEdit();

// Hint triggers of a barren dungeon, one edit per room; dungeons by place from 0 (first,
// second, tower, stronghold, fifth, sixth). Rooms in the tweak's order.
struct BarrenTriggerRoom {
  uint8_t dungeon;
  uint8_t room;
};
const std::vector<BarrenTriggerRoom>& barrenTriggerRooms();
// None for a room that has no triggers.
std::optional<EditAction> barrenTriggerEdit(uint8_t dungeon, uint8_t room);

// Return spawns behind the boss doors (spawn 0x46); the row's stage decides bytes 10 and 28.
enum struct ReturnSpawnPlace : uint8_t { Dungeon, OceanStage, SixthDungeon };
struct ReturnSpawn {
  uint8_t room = 0;
  float x = 0, y = 0, z = 0;
  uint16_t yRotation = 0;
  ReturnSpawnPlace place = ReturnSpawnPlace::Dungeon;
};
EditAction returnSpawnEdit(const ReturnSpawn& row);
// Blanks the last scene trigger and stops every kidnapper (byte 9 := 0xFF); a room without
// the trigger is logged and left alone (0).
EditAction kidnappingRemovalEdit();
// Every invisible wall's last parameter byte := 0xFF.
EditAction invisibleWallEdit();

// A new game's room and spawn, into four code bytes of the main module (7 after a failed
// store, the earlier ones kept).
EditAction startingLocationEdit(uint8_t spawn, uint8_t room);
// On the starting island's room: the last ship spawn point (byte 14 zero) is handed on to
// the ocean stage's entry, which the tweak keeps waiting. None: logged, 0, nothing queued.
EditAction shipRoomEdit(RandoSession::CacheEntry* oceanStage);
// On the ocean stage: the first sailboat takes the spawn point's place and rotation, sunk
// below the sea.
EditAction shipFollowOnEdit(std::string shipRecord);
// On the raw room file: every leaf pickup becomes the generic pickup.
EditAction leafItemEdit();
// The revisited fortress: the spawn 0x10 loses its event and, unless boss entrances are
// shuffled (read when the edit runs), the exit to the antagonist's stage leads to the ocean.
EditAction fortressRevisitEdit(const bool* randomizeBossEntrances);

// The tower dungeon: two guardian doors' parameters and the appearing event listed in the
// stage; room 7's monument, warp, environment and attention switches; two switch operators.
EditAction towerStageEdit();
EditAction towerRoomSwitchEdit();
EditAction towerSwitchOperatorEdit();

// Stage fixes: a switch against each of six reverse doors (1-6), ocean room 44's two
// obstacles moved from layer 5 to the default layer, ocean room 26's tenth spawn rewritten,
// and the stone-door event cut short. Rooms or events with fewer records or actions than
// the edit addresses are logged and left as they were (0).
EditAction reverseDoorEdit(int which);
EditAction obstacleLayerEdit();
EditAction towerWarpSpawnEdit();
EditAction stoneDoorEventEdit();

// Stage actor fixes. Pendants: 0 second dungeon room 7, 1 sixth dungeon room 1, 2 sixth
// dungeon room 7. The second-quest shift moves five objects of ocean room 44 and island 44's
// chart record (0 without one, not logged) by 7000. Lists shorter than the entry addressed
// are logged and left as they were (0).
EditAction pendantEdit(int which);
EditAction fairyIslandSpawnEdit();
EditAction secondQuestObjectsEdit();
EditAction secondQuestChartEdit();
EditAction pondRockEdit();

// Every palette colour of the stage takes the hue (degrees), keeping saturation and value.
EditAction paletteHueEdit(double hue);

// Small fixes: reef cannons and ships freed from a boss condition; two bytes of the
// stronghold's collision file at an offset it names (refused, logged, 0 when that lies past
// the file's end); a camera-pan cutscene's triggers blanked and its spawns detached; two
// salvage points of one island given flags 8 and 9 (fewer than two: logged, 0, unchanged).
EditAction reefEdit();
EditAction doorCollisionEdit();
EditAction panCutsceneEdit(uint8_t eventNumber);
EditAction salvageFlagEdit();

// Added and retuned actors: a warp on layer 1 of the stronghold's room, skull pots that drop
// magic (A: first dungeon room 2, B: room 10), two grass patches, and one small pot replaced.
// Too few skull or small pots: logged, 0, unchanged.
EditAction strongholdWarpEdit();
EditAction magicJarEdit(bool roomTen);
EditAction grassEdit();
EditAction smallPotEdit();
