/*
 * Builds the edits that change the actors, spawns, exits, events and palettes of stages and rooms,
 * mostly by writing single bytes into fixed-layout records or by adding whole records. Builders
 * resolve the game's names and make the record bytes; the returned lambda finds its targets in the
 * parsed file by class name, spawn number or position. Pointers to records are used up before the
 * next add, or taken again after it, since an add may move the records. The results tell apart a
 * needed step that failed, an optional one that was skipped and a file that does not fit the edit.
 */
#include "tweaks/stage_edits.h"

#include <algorithm>
#include <cstring>

#include "filetypes/charts.h"
#include "filetypes/events.h"
#include "filetypes/msbt.h"
#include "seedgen/game_data.h"
#include "tweaks/game_names.h"
#include "tweaks/edit_support.h"
#include "utility/color.h"

namespace {
// Writes the highest byte first whatever the host's byte order: 0x12345678 becomes 12 34 56 78.
void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}

const StageEditNames& names() { return randomizerGameData().stageEditNames; }

// A raw stage or room file edited through its parser; a failed edit of its own puts the
// original bytes back, so a refused edit leaves the file exactly as it was.
EditAction rawDzxEdit(const char* name, std::function<EditResult(FileTypes::DZXFile&)> body) {
  return editOf<RawFile>(name, [body = std::move(body)](RawFile& raw) {
    const std::string before = raw.data.str();
    EditResult result = editRawAsDzx(raw, body);
    if (result.failed()) {
      // Replacing the text is not enough: the error state is cleared before the seeks, because a
      // seek on a failed stream does nothing, and both positions go back to the start for the next
      // reader.
      raw.data.str(before);
      raw.data.clear();
      raw.data.seekg(0);
      raw.data.seekp(0);
    }
    return result;
  });
}

std::string chestRecord(const std::string& chest, uint32_t params, uint32_t x, uint32_t y, uint32_t z, uint16_t a,
                        uint16_t b, uint16_t c) {
  return actorRecord({chest, params, x, y, z, a, b, c, 0xFFFF});
}
// Both gift edits use this one record, so the raw file and the parsed one get the same chest. The
// positions are the bits of floats: 0x46548000 is a height of 13600.
std::string giftChest(const std::string& chest) {
  return chestRecord(chest, 0xFF200880, 0xC4CA99EC, 0x46548000, 0x4383845A, 0x0009, 0xCC16, 0x0FFF);
}

// The error's name is turned into text, so REFUSE(MISSING_ENTITY) reports
// "TweakError::MISSING_ENTITY". The macro returns, so it ends the lambda it stands in.
#define REFUSE(error) return EDIT_FAILURE("TweakError::" #error)

// The name of an actor an edit looks for or adds, which the game-data file must give.
EditResult unnamed() { return editFailed("the game-data file gives no actor name for this edit"); }
}  // namespace

// Lays out 32 bytes: the name at 0, parameters at 8, x, y and z at 12, 16 and 20, and four 16-bit
// fields at 24, 26, 28 and 30. The byte offsets used in the edits below follow from this; byte 11,
// for example, is the lowest parameter byte, and byte 29 the low half of rotZ.
std::string actorRecord(const ActorFields& f) {
  std::string s = paddedName(f.name);
  put32(s, f.params);
  put32(s, f.x);
  put32(s, f.y);
  put32(s, f.z);
  put16(s, f.rotX);
  put16(s, f.rotY);
  put16(s, f.rotZ);
  put16(s, f.fourth);
  return s;
}

// Four more bytes after the actor layout make 36, so such a record cannot stand in for a 32-byte
// one.
std::string scaledRecord(const ActorFields& f, uint8_t sx, uint8_t sy, uint8_t sz, uint8_t pad) {
  std::string s = actorRecord(f);
  for (const uint8_t b : {sx, sy, sz, pad}) s.push_back(static_cast<char>(b));
  return s;
}

EditAction giftChestRawEdit() {
  return rawDzxEdit("gift chest (raw)", [chest = giftChest(names().chestActor)](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "TRES", chest) ? editDone() : notAdded();
  });
}

EditAction giftChestEdit() {
  return editOf<FileTypes::DZXFile>("gift chest", [chest = giftChest(names().chestActor)](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "TRES", chest) ? editDone() : notAdded();
  });
}

EditAction fountainChestEdit() {
  const std::string chest =
      chestRecord(names().chestActor, 0xFF200E00, 0xC82FCFC0, 0x4434C000, 0xC8434EC0, 0x0009, 0x1000, 0xA5FF);
  return rawDzxEdit("fountain chest", [chest](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "TRES", chest) ? editDone() : notAdded();
  });
}

EditAction spiritChestEdit() {
  const std::string raft = actorRecord({names().raftActor, 0, 0, 0, 0, 0x0000, 0x8000, 0x0000, 0xFFFF});
  const std::string chest =
      chestRecord(names().chestActor, 0xFF2FF305, 0x00000000, 0x43960000, 0xC3480000, 0x0000, 0x8000, 0x05FF);
  return rawDzxEdit("spirit chest", [raft, chest](FileTypes::DZXFile& dzx) {
    // The raft goes in first. If the chest then cannot be added, rawDzxEdit puts the old bytes
    // back, so the raft does not stay behind alone.
    return addRecord(dzx, "ACTR", raft) && addRecord(dzx, "TRES", chest) ? editDone() : notAdded();
  });
}

EditAction swordChestEdit() {
  const std::string chest =
      chestRecord(names().chestActor, 0xFF205004, 0xC2F6FD71, 0xC5494000, 0xC5F4E90A, 0x0000, 0x0000, 0x6AFF);
  return rawDzxEdit("sword chest", [chest](FileTypes::DZXFile& dzx) {
    // Fixed positions: a room with shorter lists is not the room this edit is for.
    if (dzx.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER).size() < 7 || dzx.entitiesByTypeAndLayer("ACTR", 5).size() < 5)
      REFUSE(MISSING_ENTITY);
    {
      // Both pointers come from one list taken before the first removal, so 5 and 6 are positions
      // in the unchanged list.
      const auto plain = dzx.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER);
      dzx.removeEntity(plain[5]);
      dzx.removeEntity(plain[6]);
    }
    // These are positions in the original layer 5 list, although a record is removed in each
    // round. They hold only as long as removeEntity leaves the place of a removed record in the
    // list; if it closed the gap, position 2 would mean the old 3, and a list of five would end
    // before 4.
    for (const size_t at : {0, 2, 3, 4}) {
      // The bytes are copied first, as the add may move the record they belong to.
      const std::string moved = dzx.entitiesByTypeAndLayer("ACTR", 5)[at]->data;
      if (!addRecord(dzx, "ACTR", moved)) return notAdded();
      // Lists are taken again after every add.
      dzx.removeEntity(dzx.entitiesByTypeAndLayer("ACTR", 5)[at]);
    }
    if (!addRecord(dzx, "TRES", chest)) return notAdded();
    // Needed: a spawn left where the chest now stands would put the player inside it.
    bool moved = false;
    for (DZXEntity* spawn : dzx.entitiesByType("PLYR")) {
      if (spawn->data.size() < 32 || static_cast<uint8_t>(spawn->data[29]) != 0x0A) continue;
      // Offsets 16 and 20 are y and z; x stays as it was. The new z is about -4241, some 3600
      // units from the chest at about -7837.
      putRecordU32(spawn->data, 16, 0xC538563D);
      putRecordU32(spawn->data, 20, 0xC584859A);
      moved = true;
    }
    return foundOrFailed(moved, "spawn 10 to move");
  });
}

EditAction requiredBossGateEdit(uint16_t requiredBossMask) {
  const StageEditNames& n = names();
  // The mask takes bits 8 to 23 between the fixed outer bytes: a mask of 0x0005 gives 0x03000525,
  // and 0xFFFF gives 0x03FFFF25 without touching the neighbours.
  const uint32_t boss = 0x03000025u | static_cast<uint32_t>(requiredBossMask) << 8;
  const std::string g1 = actorRecord({n.bossFlagSwitchActor, boss, 0x44E10000, 0x44FA0000, 0xC6960000, 0x00FF, 0, 0});
  const std::string g2 =
      actorRecord({n.allDefeatedSwitchActor, 0xFFFF26FF, 0xC4BB8000, 0x45753423, 0xC6A8C000, 0, 0, 0});
  // The records are linked by the numbers in their parameters: 0x25 stands in g1, g3, g4 and g6,
  // and 0xE5 in g5 and g6. Changing such a number in one record breaks the link to the others.
  const std::string g3 = actorRecord({n.switchOperatorActor, 0x02251900, 0x44E10000, 0x44FA0000, 0xC6960000, 0x00FF, 0, 0});
  const std::string g4 = scaledRecord({n.boxActor, 0x00030325, 0xBF4B6000, 0, 0xC713A5B8, 0, 0, 0}, 0x09, 0xFF, 0x07);
  // The first rotation field holds 0x0353, which is 851, the number of the message that
  // requiredBossGateMessageEdit adds.
  const std::string g5 = scaledRecord(
      {n.messageTagActor, 0xFFE5FF00, 0xBF4B6102, 0x45BD2130, 0xC712628D, 0x0353, 0x0000, 0xFFFF}, 0x50, 0xFF, 0x0A);
  const std::string g6 = actorRecord({n.switchOperatorActor, 0x0125E501, 0x44E10000, 0x44FA0000, 0xC6979000, 0x00FF, 0, 0});
  const std::string allDefeated = n.allDefeatedSwitchActor, trigger = n.triggerAreaSwitchActor;
  return editOf<FileTypes::DZXFile>("required-boss gate", [=](FileTypes::DZXFile& dzx) {
    // Tested before the first add, so a missing name leaves the file unchanged.
    if (allDefeated.empty() || trigger.empty()) return unnamed();
    if (!addRecord(dzx, "ACTR", g1)) return notAdded();
    // Needed: the gate opens on the bosses the logic requires only with both rewired.
    NeededSteps needed;
    bool replaced = false, retargeted = false;
    for (DZXEntity* actor : dzx.entitiesByType("ACTR")) {
      // Only the first six characters are compared, so an actor whose name differs after them
      // matches too.
      if (actor->data.size() >= 6 && actor->data.compare(0, 6, allDefeated, 0, 6) == 0) {
        if (!replaceRecord(*actor, g2)) return editFailed("the all-defeated switch's record is not 32 bytes long");
        replaced = true;
        break;
      }
    }
    for (DZXEntity* object : dzx.entitiesByType("SCOB")) {
      if (object->data.size() > 10 && classNameIs(object->data, trigger) &&
          static_cast<uint8_t>(object->data[10]) == 0x19) {
        // Moves the trigger area from 0x19 to 0x26, the number g2 has in the same byte. That
        // leaves 0x19 to the operator g3, whose parameters carry it.
        object->data[10] = 0x26;
        retargeted = true;
        break;
      }
    }
    // A miss does not stop the edit here: the remaining records are still added, and the result at
    // the end covers both checks.
    needed.check(replaced, "all-defeated switch");
    needed.check(retargeted, "trigger-area switch for switch 0x19");
    if (!(addRecord(dzx, "ACTR", g3) && addRecord(dzx, "SCOB", g4) && addRecord(dzx, "SCOB", g5) &&
          addRecord(dzx, "ACTR", g6)))
      return notAdded();
    return needed.result();
  });
}

EditAction requiredBossGateMessageEdit() {
  return editOf<FileTypes::MSBTFile>("required-boss gate message", [](FileTypes::MSBTFile& msbt) {
    Attributes a;
    a.attr0 = 0x00, a.attr1 = 0x01, a.attr2 = 0x01, a.attr3 = 0x03, a.attr4 = 0, a.attr5 = 0;
    a.attr6 = 0xFF, a.attr7 = 0x01, a.attr8 = 0, a.attr9 = 0, a.attr10 = 0, a.attr11 = 0, a.attr12 = 0, a.attr13 = 0;
    // The number is fixed by the message tag in requiredBossGateEdit, which holds 0x0353.
    msbt.addMessage("00851", a, 298, u"");
    return editDone();
  });
}

// Turns the second explosive plant of the room into a sign. The sign's parameter 0x034F is 847,
// the number of the message added by hintSignMessageEdit.
EditAction hintSignEdit() {
  const std::string plant = names().explosivePlantActor;
  const std::string sign =
      actorRecord({names().signActor, 0x0000034F, 0x443496EB, 0x4247FFFF, 0xC240B03A, 0x0000, 0x2000, 0x0000, 0xFFFF});
  return editOf<FileTypes::DZXFile>("hint sign", [plant, sign](FileTypes::DZXFile& dzx) {
    std::vector<DZXEntity*> plants;
    if (!plant.empty())
      for (DZXEntity* actor : dzx.entitiesByType("ACTR"))
        if (actor->data.size() == 32 && classNameIs(actor->data, plant)) plants.push_back(actor);
    if (plants.size() < 2 || !replaceRecord(*plants[1], sign)) REFUSE(MISSING_ENTITY);
    return editDone();
  });
}

EditAction hintSignMessageEdit() {
  return editOf<FileTypes::MSBTFile>("hint sign message", [](FileTypes::MSBTFile& msbt) {
    Attributes a;
    a.attr0 = 0x0F, a.attr1 = 0x02, a.attr2 = 0x01, a.attr3 = 0x02, a.attr4 = 0, a.attr5 = 0;
    a.attr6 = 0xFF, a.attr7 = 0x03, a.attr8 = 0, a.attr9 = 0, a.attr10 = 0, a.attr11 = 0, a.attr12 = 0, a.attr13 = 0;
    msbt.addMessage("00847", a, 299, std::u16string{0x000E, 0x0003, 0x000A, 0x0000, 0x0000});
    return editDone();
  });
}

namespace {
// One hint trigger: the dungeon and room it belongs to, and its position as the bits of three
// floats, ready for scaledRecord.
struct TriggerRow {
  uint8_t dungeon, room;
  uint32_t x, y, z;
};
// Rows of one room are adjacent and in the order they are added.
const std::vector<TriggerRow>& triggerRows() {
  static const std::vector<TriggerRow> rows = {
      {0, 0, 0xC47220C4, 0x43160000, 0x4608FF59},  {0, 10, 0x43CC8395, 0x45B9F000, 0x41A88A60},
      {1, 0, 0x4081E1C0, 0x45160000, 0x466F52EF},  {1, 9, 0xC3965DF1, 0x45E8C241, 0xC60D6D3D},
      {1, 16, 0x4606493E, 0x458A5BAA, 0xC4B84634}, {2, 0, 0x4548CB26, 0xC4CA239A, 0xC522DA18},
      {2, 0, 0x45494A6F, 0xC4C27368, 0xC502AA6C},  {2, 0, 0x45494A6F, 0xC4C27368, 0xC4C44335},
      {2, 0, 0x45320B7D, 0xC4C27751, 0xC49EE32F},  {2, 0, 0x45607B07, 0xC500326E, 0x4464C29A},
      {2, 0, 0xC54DB438, 0xC4BF710C, 0xC481D05C},  {2, 0, 0xC56287FE, 0xC4FCCB3B, 0x44380E3F},
      {2, 14, 0xC55AF798, 0x436B6BB2, 0xC5E565DF}, {2, 18, 0xC5165678, 0x461135A3, 0xC618CFD1},
      {4, 0, 0xC5DAC000, 0xC315FFFF, 0x45B22000},  {4, 7, 0x45C03D58, 0x44AF0000, 0x451710D7},
      {4, 15, 0xC5B4DDE4, 0xC50F933D, 0x46148F16}, {5, 15, 0xC56F0420, 0x44C2B54F, 0x46516BEB},
      {5, 2, 0x3F2EF580, 0xC5610000, 0xC4E20D42},  {5, 12, 0x465A4FEB, 0xC59E33E4, 0x4615EB03},
  };
  return rows;
}
}  // namespace

// Lists the rooms that need an edit, once each: the 20 rows give 14 rooms, since dungeon 2 has
// seven rows for room 0. Only the previous entry is compared, which is why rows of a room must be
// adjacent. A room listed twice would get its triggers twice, because barrenTriggerEdit collects
// all of a room's rows.
const std::vector<BarrenTriggerRoom>& barrenTriggerRooms() {
  static const std::vector<BarrenTriggerRoom> rooms = [] {
    std::vector<BarrenTriggerRoom> out;
    for (const TriggerRow& row : triggerRows())
      if (out.empty() || out.back().dungeon != row.dungeon || out.back().room != row.room)
        out.push_back({row.dungeon, row.room});
    return out;
  }();
  return rooms;
}

// Gives nothing for a room without rows, so the caller can tell "no edit" from an edit that does
// nothing.
std::optional<EditAction> barrenTriggerEdit(uint8_t dungeon, uint8_t room) {
  std::vector<std::string> records;
  for (const TriggerRow& row : triggerRows()) {
    if (row.dungeon != dungeon || row.room != room) continue;
    // The tower dungeon's seventh trigger of room 0 is wider.
    const uint8_t width = dungeon == 2 && room == 0 && records.size() == 6 ? 0x28 : 0x1E;
    records.push_back(
        scaledRecord({names().hintTagActor, 0xFFFFFF3F, row.x, row.y, row.z, 0x05E5, 0x0000, 0xFFFF}, width, 0x0A, 0x0A));
  }
  if (records.empty()) return std::nullopt;
  return editOf<FileTypes::DZXFile>("barren-dungeon hint trigger", [records](FileTypes::DZXFile& dzx) {
    for (const std::string& record : records)
      if (!addRecord(dzx, "SCOB", record)) return notAdded();
    return editDone();
  });
}

// Builds a 32-byte spawn with the same offsets as actorRecord. Byte 29 is 0x46, so the spawn is
// number 70, the field by which other edits here find theirs. The position is given in floats and
// written as their bits.
EditAction returnSpawnEdit(const ReturnSpawn& row) {
  auto bits = [](float f) {
    uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
  };
  std::string spawn = paddedName("Pell");
  spawn += std::string("\xFF\xFF", 2);
  spawn.push_back(row.place == ReturnSpawnPlace::Dungeon ? '\x60' : '\0');
  // Only six bits hold the room: 44 stays 44, but 64 would become 0, so the row's room must lie
  // between 0 and 63.
  spawn.push_back(static_cast<char>(row.room & 0x3F));
  put32(spawn, bits(row.x));
  put32(spawn, bits(row.y));
  put32(spawn, bits(row.z));
  put16(spawn, 0);
  put16(spawn, row.yRotation);
  // The ocean stage gets 0 in byte 28, and other places 0xFF. The spawn number and two bytes of
  // 0xFF follow and fill the record to 32 bytes.
  spawn.push_back(row.place == ReturnSpawnPlace::OceanStage ? '\0' : '\xFF');
  spawn += std::string("\x46\xFF\xFF", 3);
  return editOf<FileTypes::DZXFile>("return spawn", [spawn](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "PLYR", spawn) ? editDone() : notAdded();
  });
}

EditAction kidnappingRemovalEdit() {
  const std::string trigger = names().sceneTriggerActor, kidnapper = names().kidnapperActor;
  return editOf<FileTypes::DZXFile>("kidnapping removal", [trigger, kidnapper](FileTypes::DZXFile& dzx) {
    const auto actors = dzx.entitiesByType("ACTR");
    // Several triggers of this class may exist; the last one in the list is the one taken out.
    DZXEntity* last = nullptr;
    if (!trigger.empty())
      for (DZXEntity* actor : actors)
        if (classNameIs(actor->data, trigger)) last = actor;
    if (last == nullptr) REFUSE(MISSING_ENTITY);
    // Both names are settled before the removal, so a missing one does not leave the scene gone
    // with its kidnappers still waiting.
    if (kidnapper.empty()) return unnamed();
    dzx.removeEntity(last);
    // Needed: kidnappers still waiting for the scene's switch would carry the companion off.
    bool found = false;
    for (DZXEntity* actor : actors)
      if (actor->data.size() > 9 && classNameIs(actor->data, kidnapper)) actor->data[9] = '\xFF', found = true;
    return foundOrFailed(found, "kidnapper");
  });
}

// Sets the lowest parameter byte of all matching walls to 0xFF, not just of the first, as one wall
// left alone could still block the way.
EditAction invisibleWallEdit() {
  const std::string wall = names().invisibleWallActor;
  return editOf<FileTypes::DZXFile>("invisible walls", [wall](FileTypes::DZXFile& dzx) {
    if (wall.empty()) return unnamed();
    // Needed: the logic takes the way the walls block as open.
    bool found = false;
    for (DZXEntity* object : dzx.entitiesByType("SCOB"))
      if (object->data.size() > 11 && classNameIs(object->data, wall)) object->data[11] = '\xFF', found = true;
    return foundOrFailed(found, "invisible wall");
  });
}

// Writes room and spawn as single bytes, each at two places. The addresses are the last bytes of
// four-byte words, so the other three bytes of those words stay as they are.
EditAction startingLocationEdit(uint8_t spawn, uint8_t room) {
  const std::vector<ModuleStore> stores = {
      {0, 0x025B508F, room, 1, __LINE__},
      {0, 0x025B50CB, room, 1, __LINE__},
      {0, 0x025B5093, spawn, 1, __LINE__},
      {0, 0x025B50CF, spawn, 1, __LINE__},
  };
  return editOf<FileTypes::ELF>("starting location", [stores](FileTypes::ELF& elf) { return runStores(elf, stores); });
}

// Reads the ship's spawn from a sea room and hands it to a second edit on the ocean stage, which
// holds the boat itself. The record is only known once this edit runs, so the second one cannot be
// queued beforehand. The cache entry behind the pointer must still exist then, and a null pointer
// is refused.
EditAction shipRoomEdit(RandoSession::CacheEntry* oceanStage) {
  return editOf<FileTypes::DZXFile>("ship starting island", [oceanStage](FileTypes::DZXFile& dzx) {
    const DZXEntity* chosen = nullptr;
    // Of the records whose byte 14 is 0, the last one wins.
    for (const DZXEntity* ship : dzx.entitiesByType("SHIP"))
      if (ship->data.size() >= 16 && ship->data[14] == 0) chosen = ship;
    if (chosen == nullptr || oceanStage == nullptr) REFUSE(MISSING_ENTITY);
    if (!oceanStage->queueFollowOn(shipFollowOnEdit(chosen->data)))
      return editFailed("the ocean stage was repacked before its ship could be moved");
    return editDone();
  });
}

EditAction shipFollowOnEdit(std::string shipRecord) {
  const std::string boat = names().shipActor;
  return editOf<FileTypes::DZXFile>("ship position", [shipRecord = std::move(shipRecord), boat](FileTypes::DZXFile& dzx) {
    if (shipRecord.size() < 14) return editFailed("the ship's spawn record is shorter than 14 bytes");
    if (boat.empty()) return unnamed();
    for (DZXEntity* actor : dzx.entitiesByType("ACTR")) {
      // Four characters of the name decide, and the first match is the boat that moves.
      if (actor->data.size() < 32 || actor->data.compare(0, 4, boat, 0, 4) != 0) continue;
      // The spawn record starts with the position (12 bytes) followed by a 16-bit rotation, which
      // goes to offset 0x1A, the actor's rotY.
      actor->data.replace(0x0C, 12, shipRecord, 0, 12);
      actor->data.replace(0x1A, 2, shipRecord, 12, 2);
      // This must come after the copy, which has just filled the same four bytes: the spawn's
      // height is replaced by -500000, while x and z stay.
      putRecordU32(actor->data, 0x10, 0xC8F42400);
      return editDone();
    }
    // Needed: without its boat at the starting island the player cannot leave it.
    return editFailed("found no sailboat to move to the starting island");
  });
}

// Replaces all leaf pickups of the room by the item record. A replacement of another length is
// refused, and rawDzxEdit then restores the file.
EditAction leafItemEdit() {
  const std::string leaf = names().leafPickupActor;
  const std::string pickup =
      actorRecord({names().itemPickupActor, 0x01FF0234, 0xC4087D81, 0x459D59EC, 0xC3F58ED9, 0x0000, 0x0000, 0x00FF, 0xFFFF});
  return rawDzxEdit("leaf item model", [leaf, pickup](FileTypes::DZXFile& dzx) {
    if (leaf.empty()) return unnamed();
    // Optional: a room without the leaf keeps its actors.
    bool found = false;
    for (DZXEntity* actor : dzx.entitiesByType("ACTR")) {
      if (!classNameIs(actor->data, leaf)) continue;
      if (!replaceRecord(*actor, pickup)) return editFailed("the leaf's record is not 32 bytes long");
      found = true;
    }
    return foundOrSkipped(found, "leaf pickup");
  });
}

EditAction fortressRevisitEdit(const bool* randomizeBossEntrances) {
  const std::string antagonist = names().antagonistStage;
  std::string toOcean = paddedName(names().oceanStage);
  // The length is given because the literal begins with a NUL. With the name padded to eight
  // bytes, the exit is the 12 bytes that replaceRecord needs.
  toOcean += std::string("\x00\x01\x00\xFF", 4);
  return editOf<FileTypes::DZXFile>("fortress revisit", [randomizeBossEntrances, antagonist, toOcean](FileTypes::DZXFile& dzx) {
    // The scene's spawn is comfort (a cutscene) and may be missing; the exit is needed, as the
    // logic never leads there from this stage.
    OptionalSteps optional;
    bool spawned = false;
    for (DZXEntity* spawn : dzx.entitiesByType("PLYR")) {
      // Byte 29 is the spawn's number, here 0x10, so 16. Byte 8 names the scene it starts, and
      // 0xFF stands for none.
      if (spawn->data.size() < 32 || static_cast<uint8_t>(spawn->data[29]) != 0x10) continue;
      spawn->data[8] = '\xFF';
      spawned = true;
      break;
    }
    optional.check(spawned, "spawn 16 with a scene");
    // Read here, when the edit runs. With boss entrances randomized, the exit is left alone, and
    // only the spawn's result counts; a null pointer is taken as not randomized.
    if (randomizeBossEntrances != nullptr && *randomizeBossEntrances) return optional.result();
    if (antagonist.empty()) return unnamed();
    bool exited = false;
    for (DZXEntity* exit : dzx.entitiesByType("SCLS")) {
      if (!classNameIs(exit->data, antagonist)) continue;
      if (!replaceRecord(*exit, toOcean)) return editFailed("the exit's record is not 12 bytes long");
      exited = true;
      break;
    }
    if (!exited) return editFailed("found no exit to the antagonist's stage");
    return optional.result();
  });
}

EditAction towerStageEdit() {
  // The entry is 1 + 13 + 2 + 8 = 24 bytes, as long as the one in shipSceneEntryEdit.
  std::string entry = "\xFF" + paddedName(names().appearingEvent, 13) + std::string(2, '\0');
  entry += std::string("\xFF\xFF\x00\xFF\xFF\xFF\xFF\xFF", 8);
  return editOf<FileTypes::DZXFile>("tower stage", [entry](FileTypes::DZXFile& dzx) {
    const auto doors = dzx.entitiesByType("TGDR");
    // Needed: the logic takes the tower's guardians in any order, which these doors allow.
    NeededSteps needed;
    // These are positions counted from 0, so the doors are reported as 7 and 9. A list that is too
    // short is a miss for that door only, and the other is still changed.
    for (const size_t at : {6, 8}) {
      const bool there = at < doors.size() && doors[at]->data.size() > 11;
      if (there) doors[at]->data[11] = '\xFF';
      needed.check(there, "door " + std::to_string(at + 1));
    }
    // The add comes last because it may move the records that `doors` points to.
    return addRecord(dzx, "EVNT", entry) ? needed.result() : notAdded();
  });
}

EditAction towerRoomSwitchEdit() {
  const StageEditNames& n = names();
  const std::string monument = n.monumentActor, warp = n.towerWarpActor, environment = n.environmentTagActor,
                    attention = n.attentionTagActor;
  return editOf<FileTypes::DZXFile>("tower room switches", [=](FileTypes::DZXFile& dzx) {
    const auto actors = dzx.entitiesByType("ACTR");
    // Finds the first actor of a class that also passes the extra test. The length is tested
    // first, so the extra test and the writes below may use bytes up to 31.
    auto first = [&](const std::string& name, auto&& also) -> DZXEntity* {
      if (name.empty()) return nullptr;
      for (DZXEntity* a : actors)
        if (a->data.size() >= 32 && classNameIs(a->data, name) && also(a->data)) return a;
      return nullptr;
    };
    const auto any = [](const std::string&) { return true; };
    // Needed: the logic takes the tower's guardians in any order, for which each of the four
    // is rewired.
    NeededSteps needed;
    DZXEntity* a = first(monument, any);
    if (a) a->data[11] = 0x2B;
    needed.check(a != nullptr, "monument");
    a = first(warp, any);
    if (a) a->data[11] = 0x7F;
    needed.check(a != nullptr, "warp");
    a = first(environment, any);
    if (a) a->data[25] = 0x7F;
    needed.check(a != nullptr, "environment tag");
    // Two tests pick the right tag among several: the switch number 0x28, and the two lowest bits
    // of byte 10 equal to 1. A byte of 0x05 passes, 0x02 does not.
    a = first(attention, [](const std::string& d) {
      return static_cast<uint8_t>(d[11]) == 0x28 && (static_cast<uint8_t>(d[10]) & 3) == 1;
    });
    if (a) a->data[11] = 0x7F;
    needed.check(a != nullptr, "attention tag for switch 0x28");
    return needed.result();
  });
}

EditAction towerSwitchOperatorEdit() {
  const std::string op = names().switchOperatorActor;
  // Both records carry 0x28, the number that towerRoomSwitchEdit takes from the attention tag. The
  // right one also carries 0x7F, which that edit writes into the warp, the environment tag and the
  // attention tag.
  const std::string left = actorRecord({op, 0x03287E02, 0xC4480000, 0x447A0000, 0xC60CA000, 0x0008, 0, 0, 0xFFFF});
  const std::string right = actorRecord({op, 0x04287F00, 0x44480000, 0x447A0000, 0xC60CA000, 0x00FF, 0, 0, 0xFFFF});
  return editOf<FileTypes::DZXFile>("tower switch operators", [left, right](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "ACTR", left) && addRecord(dzx, "ACTR", right) ? editDone() : notAdded();
  });
}

// Doors are numbered from 1, so door 1 is row 0. An unknown number still gives an edit, which
// fails when it runs, so the error is reported against the file like others.
EditAction reverseDoorEdit(int which) {
  struct Row {
    uint32_t params, x, y, z;
    uint16_t rotY, rotZ;
    uint8_t sx, sy, sz;
  };
  static constexpr Row rows[] = {
      {0x0003FF05, 0x4524B000, 0x00000000, 0x43630000, 0xC000, 0xFFFF, 0x20, 0x10, 0x10},
      {0x0003FF06, 0xC57A2000, 0x44F3C000, 0xC506C000, 0xA000, 0xFFFF, 0x20, 0x10, 0x10},
      {0x0003FF45, 0x459F0590, 0xC4A28000, 0x459815F3, 0x0000, 0x0000, 0x1E, 0x14, 0x0A},
      {0x0003FF52, 0x45548000, 0xC4960000, 0x46160000, 0x0000, 0x0000, 0x1E, 0x14, 0x0A},
      {0x0003FF59, 0x44228000, 0xC48FC000, 0x45F0A000, 0x0000, 0x0000, 0x1E, 0x14, 0x0A},
      {0x0003FF1E, 0x4613DB2A, 0x44859F3A, 0xC0F30BAC, 0x0000, 0x0000, 0x1E, 0x0A, 0x0A},
  };
  const bool known = which >= 1 && which <= 6;
  std::string record;
  if (known) {
    const Row& r = rows[which - 1];
    record = scaledRecord({names().triggerAreaSwitchActor, r.params, r.x, r.y, r.z, 0x0000, r.rotY, r.rotZ, 0xFFFF}, r.sx,
                          r.sy, r.sz);
  }
  return editOf<FileTypes::DZXFile>("reverse door", [known, record](FileTypes::DZXFile& dzx) {
    if (!known) return editFailed("there is no reverse door of that number");
    return addRecord(dzx, "SCOB", record) ? editDone() : notAdded();
  });
}

EditAction obstacleLayerEdit() {
  return editOf<FileTypes::DZXFile>("obstacle layer", [](FileTypes::DZXFile& dzx) {
    const auto layer5 = dzx.entitiesByTypeAndLayer("ACTR", 5);
    if (layer5.size() < 2) REFUSE(MISSING_ENTITY);
    // Both records are copied before the removals and adds, since `layer5` must not be used once
    // an add may have moved the records. The effect is a move from layer 5 to the records without
    // a layer.
    const std::string first = layer5[0]->data, second = layer5[1]->data;
    dzx.removeEntity(layer5[0]);
    dzx.removeEntity(layer5[1]);
    return addRecord(dzx, "ACTR", first) && addRecord(dzx, "ACTR", second) ? editDone() : notAdded();
  });
}

// Overwrites the tenth spawn with number 1 (byte 29). The low six bits of byte 11 hold the room,
// as in returnSpawnEdit: 0x1A is room 26. The place is about x 99999, height 0 and z 1000.
EditAction towerWarpSpawnEdit() {
  std::string spawn = paddedName("Pell");
  spawn += std::string("\x32\xFF\x20\x1A", 4);
  put32(spawn, 0x47C34F5F);
  put32(spawn, 0x00000000);
  put32(spawn, 0x447A0000);
  spawn += std::string("\x00\x00\x00\x00\x01\x01\xFF\xFF", 8);
  return editOf<FileTypes::DZXFile>("tower warp spawn", [spawn](FileTypes::DZXFile& dzx) {
    const auto spawns = dzx.entitiesByType("PLYR");
    // The length test comes first, so position 9 is read only when it exists.
    if (spawns.size() < 10 || !replaceRecord(*spawns[9], spawn)) REFUSE(MISSING_ENTITY);
    return editDone();
  });
}

EditAction stoneDoorEventEdit() {
  const std::string name = names().stoneDoorEvent;
  return editOf<FileTypes::EventList>("stone door event", [name](FileTypes::EventList& list) {
    const auto found = list.eventsByName.find(name);
    if (name.empty() || found == list.eventsByName.end() || !found->second) REFUSE(MISSING_EVENT);
    Event& event = *found->second;
    const auto director = event.getActor("DIRECTOR");
    if (!director) REFUSE(MISSING_EVENT);
    const auto camera = event.getActor("CAMERA");
    if (!camera) REFUSE(MISSING_EVENT);
    const auto ship = event.getActor("Ship");
    if (!ship) REFUSE(MISSING_EVENT);
    // The actions kept must exist, so a short list changes nothing.
    if (director->actions.empty() || camera->actions.size() < 2 || ship->actions.size() < 2 || !director->actions[0] ||
        !camera->actions[1])
      REFUSE(MISSING_EVENT);
    // Cuts the scene down to its first actions: one for the director, two each for the camera and
    // the ship. The checks above guarantee that the lists only shrink here and that the two
    // actions read below exist.
    director->actions.resize(1);
    camera->actions.resize(2);
    ship->actions.resize(2);
    // The flags must name actions that are still in the event, so they are taken from the new last
    // ones after the cut. The third slot gets -1, as no third action is named.
    event.flagsB[0] = director->actions.back()->flagId;
    event.flagsB[1] = camera->actions.back()->flagId;
    event.flagsB[2] = -1;
    return editDone();
  });
}

EditAction pendantEdit(int which) {
  struct Row {
    size_t entry, byte;
    uint8_t value;
  };
  // The position counts only actors without a layer, and the byte counts from the start of the
  // record. Pendant 0 therefore needs at least 225 such actors, and its value goes into the second
  // parameter byte.
  static constexpr Row rows[] = {{224, 9, 0x16}, {16, 8, 0xFF}, {46, 8, 0xFF}};
  const bool known = which >= 0 && which <= 2;
  const Row row = known ? rows[which] : Row{0, 0, 0};
  return editOf<FileTypes::DZXFile>("pendant", [known, row](FileTypes::DZXFile& dzx) {
    if (!known) return editFailed("there is no pendant of that number");
    const auto actors = dzx.entitiesByTypeAndLayer("ACTR", DZX_NO_LAYER);
    if (actors.size() <= row.entry || actors[row.entry]->data.size() <= row.byte) REFUSE(MISSING_ENTITY);
    actors[row.entry]->data[row.byte] = static_cast<char>(row.value);
    return editDone();
  });
}

// Moves spawn 1 along x only: offset 12 becomes -320170, and the other coordinates stay.
EditAction fairyIslandSpawnEdit() {
  return editOf<FileTypes::DZXFile>("fairy island spawn", [](FileTypes::DZXFile& dzx) {
    for (DZXEntity* spawn : dzx.entitiesByType("PLYR")) {
      if (spawn->data.size() < 32 || spawn->data[29] != 1) continue;
      putRecordU32(spawn->data, 12, 0xC89C5540);
      return editDone();
    }
    // Needed: left where it is, the spawn can trap the player on the island.
    return editFailed("found no spawn 1 to move");
  });
}

EditAction secondQuestObjectsEdit() {
  return editOf<FileTypes::DZXFile>("second quest objects", [](FileTypes::DZXFile& dzx) {
    const auto objects = dzx.entitiesByTypeAndLayer("SCOB", DZX_NO_LAYER);
    static constexpr size_t moved[] = {21, 49, 50, 51, 55};
    // All five are tested before the first is moved, so the group moves as a whole or not at all.
    // Sixteen bytes are enough to hold x at offset 12, which makes the read below valid.
    for (const size_t at : moved)
      if (at >= objects.size() || objects[at]->data.size() < 16) REFUSE(MISSING_ENTITY);
    for (const size_t at : moved) {
      const float x = *recordFloat(objects[at]->data, 12) + 7000.0f;
      uint32_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      putRecordU32(objects[at]->data, 12, bits);
    }
    return editDone();
  });
}

EditAction secondQuestChartEdit() {
  return editOf<FileTypes::ChartList>("second quest chart", [](FileTypes::ChartList& list) {
    for (ChartEntry& chart : list.charts) {
      if (chart.islandNumber() != 44) continue;
      // The same 7000 that secondQuestObjectsEdit adds to the objects' x, so the two must change
      // together. The sum is cut to 16 bits, which lets it pass through zero: 0xF000 becomes
      // 0x0B58.
      chart.groups[3][2] = static_cast<uint16_t>(chart.groups[3][2] + 7000);
      return editDone();
    }
    REFUSE(MISSING_ENTITY);
  });
}

EditAction pondRockEdit() {
  const std::string rock = names().pondRockActor;
  const std::string replacement =
      actorRecord({names().replacementRockActor, 0xF27F083F, 0x42932826, 0xC2480000, 0x43CC75C2, 0x0000, 0x0000, 0x00FF, 0xFFFF});
  return editOf<FileTypes::DZXFile>("pond rock", [rock, replacement](FileTypes::DZXFile& dzx) {
    if (rock.empty()) return unnamed();
    for (DZXEntity* actor : dzx.entitiesByType("ACTR")) {
      // Six bytes of the record are compared with the whole name, so only a name of exactly six
      // characters can match.
      if (actor->data.substr(0, 6) != rock) continue;
      actor->data = replacement;
      return editDone();
    }
    // Needed: the logic takes the pond as open with any item placement.
    return editFailed("found no pond rock");
  });
}

// Gives the palettes one hue and keeps saturation and brightness, so dark colours stay dark and a
// grey one stays grey.
EditAction paletteHueEdit(double hue) {
  return editOf<FileTypes::DZXFile>("palette hue", [hue](FileTypes::DZXFile& dzx) {
    // Optional by design: a stage without a palette is left unchanged.
    bool found = false;
    for (DZXEntity* palette : dzx.entitiesByType("Pale")) {
      if (palette->data.size() < 12) continue;
      found = true;
      // Two colours of three bytes each start at 6 and 9, hence the 12 bytes asked for above.
      for (const size_t at : {6, 9}) {
        std::string& d = palette->data;
        Color::HSV hsv = Color::rgbToHsv(static_cast<uint8_t>(d[at]) / 255.0, static_cast<uint8_t>(d[at + 1]) / 255.0,
                                         static_cast<uint8_t>(d[at + 2]) / 255.0);
        hsv.h = hue;
        const Color::RGB rgb = Color::hsvToRgb(hsv);
        // Truncated toward zero, not rounded.
        const auto channel = [](double v) { return static_cast<char>(static_cast<uint8_t>(std::clamp(v * 255.0, 0.0, 255.0))); };
        d[at] = channel(rgb.r);
        d[at + 1] = channel(rgb.g);
        d[at + 2] = channel(rgb.b);
      }
    }
    return foundOrSkipped(found, "palette");
  });
}

// The two classes keep the number they wait for in different bytes, 10 for the cannon and 25 for
// the ship. Only 0x2A is changed, and only such a change counts as found, so actors waiting for
// other numbers neither change nor hide a miss.
EditAction reefEdit() {
  const std::string cannon = names().reefCannonActor, ship = names().enemyShipActor;
  return editOf<FileTypes::DZXFile>("reefs", [cannon, ship](FileTypes::DZXFile& dzx) {
    if (cannon.empty() || ship.empty()) return unnamed();
    // Needed: the logic takes the reef as free of the boss; each of its rooms holds some.
    bool found = false;
    for (DZXEntity* actor : dzx.entitiesByType("ACTR")) {
      std::string& d = actor->data;
      if (d.size() < 32) continue;
      if (classNameIs(d, cannon)) {
        if (static_cast<uint8_t>(d[10]) == 0x2A) d[10] = '\xFF', found = true;
      } else if (classNameIs(d, ship)) {
        if (static_cast<uint8_t>(d[25]) == 0x2A) d[25] = '\xFF', found = true;
      }
    }
    return foundOrFailed(found, "cannon or enemy ship waiting for the boss");
  });
}

EditAction doorCollisionEdit() {
  return editOf<RawFile>("door collision", [](RawFile& raw) {
    std::string bytes = raw.data.str();
    // The big number is an offset from a base stored in the file: a base of 0x40 gives 0xCE04, and
    // the file must then be at least 0xCE06 bytes long for the two bytes written.
    const auto base = recordU32(bytes, 12);
    // The offset comes from the file: a sum past its end (or wrapping) is refused.
    const uint64_t at = base ? static_cast<uint64_t>(*base) + 0xCDC4 : 0;
    if (!base || at > 0xFFFFFFFFull || at + 2 > bytes.size()) REFUSE(UNEXPECTED_VALUE);
    bytes[at] = '\x11';
    bytes[at + 1] = '\x00';
    raw.data.str(bytes);
    raw.data.clear();
    raw.data.seekg(0);
    raw.data.seekp(0);
    return editDone();
  });
}

// Removes the scene from both sides: triggers with this number are taken out, and spawns that name
// it in byte 8 get 0xFF instead, so the spawns themselves remain usable.
EditAction panCutsceneEdit(uint8_t eventNumber) {
  const std::string trigger = names().eventTriggerActor;
  return editOf<FileTypes::DZXFile>("pan cutscene", [trigger, eventNumber](FileTypes::DZXFile& dzx) {
    if (trigger.empty()) return unnamed();
    // Optional: the room may hold the scene's trigger, spawns that start it, or neither.
    bool found = false;
    for (DZXEntity* object : dzx.entitiesByType("SCOB"))
      if (object->data.size() > 8 && classNameIs(object->data, trigger) &&
          static_cast<uint8_t>(object->data[8]) == eventNumber)
        dzx.removeEntity(object), found = true;
    for (DZXEntity* spawn : dzx.entitiesByType("PLYR"))
      if (spawn->data.size() > 8 && static_cast<uint8_t>(spawn->data[8]) == eventNumber) spawn->data[8] = '\xFF', found = true;
    return foundOrSkipped(found, "trigger or spawn of scene " + std::to_string(eventNumber));
  });
}

EditAction salvageFlagEdit() {
  std::vector<std::string> salvage;
  for (const std::string& name : patchingNames().salvageActors)
    if (!name.empty()) salvage.push_back(paddedName(name));
  return editOf<FileTypes::DZXFile>("salvage flags", [salvage](FileTypes::DZXFile& dzx) {
    std::vector<DZXEntity*> kept;
    for (DZXEntity* object : dzx.entitiesByType("SCOB")) {
      const std::string& d = object->data;
      if (d.size() < 10) continue;
      if (std::find(salvage.begin(), salvage.end(), d.substr(0, 8)) == salvage.end()) continue;
      const uint8_t b8 = static_cast<uint8_t>(d[8]), b9 = static_cast<uint8_t>(d[9]);
      // The flag spans two bytes: its high half is the low half of byte 8, its low half the high
      // half of byte 9. With 0x20 and 0x1F the type is 2 and the flag 1; the cast drops the type's
      // bits.
      const uint8_t type = b8 >> 4, flag = static_cast<uint8_t>((b8 << 4) | (b9 >> 4));
      if (type >= 2 && type <= 4 && flag <= 1) kept.push_back(object);
    }
    if (kept.size() < 2) REFUSE(MISSING_ENTITY);
    // The flags kept are 0 or 1, so their high half is already 0 and changing the low half is
    // enough: the first object gets flag 8, the second flag 9. The mask keeps the rest of the
    // byte, so 0x1F becomes 0x8F.
    kept[0]->data[9] = static_cast<char>((kept[0]->data[9] & 0x0F) | 0x80);
    kept[1]->data[9] = static_cast<char>((kept[1]->data[9] & 0x0F) | 0x90);
    return editDone();
  });
}

EditAction strongholdWarpEdit() {
  const std::string warp = actorRecord({names().strongholdWarpActor, 0x00000011, 0xC8930FD9, 0, 0xC891F7FA, 0, 0, 0, 0xFFFF});
  return editOf<FileTypes::DZXFile>("stronghold warp", [warp](FileTypes::DZXFile& dzx) {
    // Added directly instead of through addRecord, because this warp belongs on layer 1. The new
    // record's bytes are then set as a whole.
    DZXEntity* added = dzx.addEntity("ACTR", 1);
    if (added == nullptr) return notAdded();
    added->data = warp;
    return editDone();
  });
}

EditAction magicJarEdit(bool roomTen) {
  using Change = std::pair<size_t, uint32_t>;
  // The first numbers are positions among the room's skull pots, not among all actors, so pots in
  // front of them must not be removed or reordered.
  std::vector<Change> changes = roomTen ? std::vector<Change>{{0, 0x757FFF0A}, {9, 0x757FFF0A}}
                                        : std::vector<Change>{{0, 0x757FFF10}, {2, 0x757FFF09}, {5, 0x757FFF0A}};
  // The smallest number of pots accepted. It lies above the highest position used (9 and 5), so
  // the writes below stay inside the list.
  const size_t required = roomTen ? 11 : 6;
  const std::string skull = names().skullPotActor;
  return editOf<FileTypes::DZXFile>("magic jars", [changes, required, skull](FileTypes::DZXFile& dzx) {
    std::vector<DZXEntity*> pots;
    if (!skull.empty())
      for (DZXEntity* actor : dzx.entitiesByType("ACTR"))
        if (actor->data.size() >= 32 && classNameIs(actor->data, skull)) pots.push_back(actor);
    if (pots.size() < required) REFUSE(MISSING_ENTITY);
    for (const auto& [at, params] : changes) putRecordU32(pots[at]->data, 8, params);
    return editDone();
  });
}

EditAction grassEdit() {
  const std::string grass = names().grassActor;
  const std::string first = actorRecord({grass, 0x00000E00, 0x484CC780, 0x44ED8000, 0xC845B7C0, 0, 0, 0, 0xFFFF});
  const std::string second = actorRecord({grass, 0x00000E00, 0x484C6D40, 0x44A28000, 0xC84D3840, 0, 0, 0, 0xFFFF});
  return editOf<FileTypes::DZXFile>("grass", [first, second](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "ACTR", first) && addRecord(dzx, "ACTR", second) ? editDone() : notAdded();
  });
}

EditAction smallPotEdit() {
  const std::string pot = names().smallPotActor;
  // The same class as the pot it replaces, so the object stays a pot but gets new parameters and a
  // new place.
  const std::string replacement = actorRecord({pot, 0x707FFF0A, 0xC56E2000, 0x43660005, 0xC5DFC000, 0, 0, 0x00FF, 0xFFFF});
  return editOf<FileTypes::DZXFile>("small pot", [pot, replacement](FileTypes::DZXFile& dzx) {
    std::vector<DZXEntity*> pots;
    if (!pot.empty())
      for (DZXEntity* actor : dzx.entitiesByType("ACTR"))
        if (actor->data.size() == 32 && classNameIs(actor->data, pot)) pots.push_back(actor);
    if (pots.size() < 2) REFUSE(MISSING_ENTITY);
    // Only records of 32 bytes were collected, so the lengths agree.
    replaceRecord(*pots[1], replacement);
    return editDone();
  });
}
