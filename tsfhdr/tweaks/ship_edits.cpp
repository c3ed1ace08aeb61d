/*
 * Builds the edits behind the pirate ship at the town island and the short scene in its own stage.
 * The parts are tied together by numbers and names: the room edit places the character, the event
 * edit moves and speaks through an actor of the same name, its talk actions use the two messages
 * added here, and the stage entry carries the event's name. Changing one of these means changing
 * its partner. Names are read when an edit is built, the files only when it runs.
 */
#include "tweaks/ship_edits.h"

#include <cstring>

#include "filetypes/events.h"
#include "filetypes/msbt.h"
#include "seedgen/game_data.h"
#include "tweaks/edit_support.h"
#include "tweaks/stage_edits.h"

namespace {
const StageEditNames& names() { return randomizerGameData().stageEditNames; }

uint32_t bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

// The actors of one class on a layer (names compared up to the NUL).
std::vector<DZXEntity*> actorsOn(FileTypes::DZXFile& dzx, uint8_t layer, const std::string& name) {
  std::vector<DZXEntity*> out;
  // An absent name finds nothing.
  if (name.empty()) return out;
  // Records under 12 bytes are left out, so callers may write parameter bytes 10 and 11 without
  // testing the length again.
  for (DZXEntity* e : dzx.entitiesByTypeAndLayer("ACTR", layer))
    if (e->data.size() >= 12 && classNameIs(e->data, name)) out.push_back(e);
  return out;
}

// The nine actions are one for the camera, seven for the ship character and one for the player. A
// further actor or action in shipSceneEventEdit has to be counted here, or the check there lets a
// list through that is too short.
constexpr size_t kSceneFlags = 3 + 9;  // actors and actions the scene draws ids for
}  // namespace

EditAction pirateShipCopyEdit() {
  const std::string ship = names().pirateShipActor;
  return editOf<FileTypes::DZXFile>("pirate ship copy", [ship](FileTypes::DZXFile& dzx) {
    const std::vector<DZXEntity*> ships = actorsOn(dzx, 2, ship);
    if (ships.empty()) return EDIT_FAILURE("TweakError::MISSING_ENTITY");
    // A copy of the bytes, not a reference: the add may move the records it came from.
    std::string copy = ships.back()->data;
    copy[10] = '\0';
    return addRecord(dzx, "ACTR", copy) ? editDone() : notAdded();
  });
}

EditAction shipRoomSceneEdit() {
  const StageEditNames& n = names();
  const std::string removed = n.shipRemovedActor, door = n.shipDoorActor;
  const std::string op = n.switchOperatorActor;
  const std::vector<std::pair<const char*, std::string>> records = {
      {"ACTR", actorRecord({n.shipCharacterActor, 0x00000000, bits(600.0f), bits(-550.0f), bits(-200.0f), 0x0000,
                            0xC000, 0x0000, 0xFFFF})},
      {"SCOB", scaledRecord({n.shipTriggerAreaActor, 0x0000FFC3, bits(0.0f), bits(-550.0f), bits(-3900.0f), 0, 0, 0,
                             0xFFFF},
                            0x40, 0x24, 0x40, 0xFF)},
      {"ACTR", actorRecord({op, 0x01C0C213, 0, 0, bits(-4400.0f), 0x00FF, 0, 0, 0xFFFF})},
      {"ACTR", actorRecord({op, 0x02C2C110, 0, 0, bits(-3900.0f), 0x0002, 0, 0x0096, 0xFFFF})},
      {"ACTR", actorRecord({op, 0x02C0C412, 0, 0, bits(-3400.0f), 0x00FF, 0, 0, 0xFFFF})},
  };
  return editOf<FileTypes::DZXFile>("ship room scene", [removed, door, records](FileTypes::DZXFile& dzx) {
    // actorsOn returns a list of its own, so the loop does not walk the file's records while they
    // are being removed. It does count on a removal leaving the other pointers usable.
    for (const uint8_t layer : {2, 3})
      for (DZXEntity* e : actorsOn(dzx, layer, removed)) dzx.removeEntity(e);
    for (const auto& [tag, bytes] : records)
      if (!addRecord(dzx, tag, bytes)) return notAdded();
    // Taken again after the adds: the chunk's records may have moved.
    for (const uint8_t layer : {2, 3})
      for (DZXEntity* e : actorsOn(dzx, layer, door)) e->data[11] = static_cast<char>(0xC4);
    return editDone();
  });
}

EditAction shipSceneMessageEdit() {
  return editOf<FileTypes::MSBTFile>("ship scene messages", [](FileTypes::MSBTFile& msbt) {
    msbt.messages["03008"].attributes.attr8 = 0x6A;
    Attributes a;
    a.attr0 = 3, a.attr1 = 0, a.attr2 = 1, a.attr3 = 3, a.attr4 = 0, a.attr5 = 0;
    a.attr6 = 0xFF, a.attr7 = 0x01, a.attr8 = 0, a.attr9 = 0, a.attr10 = 0, a.attr11 = 0, a.attr12 = 0, a.attr13 = 0;
    // The event's two TALK_MSG actions refer to these as 849 and 850.
    msbt.addMessage("00849", a, 298, u"");
    msbt.addMessage("00850", a, 298, u"");
    return editDone();
  });
}

EditAction shipSceneEventEdit() {
  const std::string event = names().shipSceneEvent, character = names().shipCharacterActor;
  return editOf<FileTypes::EventList>("ship scene event", [event, character](FileTypes::EventList& list) {
    if (event.empty() || character.empty()) return EDIT_FAILURE("TweakError::MISSING_EVENT");
    // Checked first, so a list without room for the scene stays as it was.
    if (list.unusedFlagIds.size() < kSceneFlags) return tooFewFlagIds(__LINE__);
    Event* e = list.addEvent(event);
    const auto camera = e->addActor(list, "CAMERA");
    const auto ship = e->addActor(list, character);
    const auto player = e->addActor(list, "Pell");
    camera->opaque2 = 2;
    ship->opaque2 = 0;
    player->opaque2 = 0;
    using Ints = std::vector<int32_t>;
    // The camera looks at a point 70 units above the character's place (y -480 against -550 in
    // shipRoomSceneEdit) from 120 units away along z. Moving the character means moving both
    // points.
    camera->addAction(list, "FIXEDFRM",
                      {{"Eye", std::vector<vec3>{{600.0f, -460.0f, -320.0f}}},
                       {"Center", std::vector<vec3>{{600.0f, -480.0f, -200.0f}}},
                       {"Fovy", std::vector<float>{60.0f}},
                       {"Timer", Ints{30}}});
    // The order of these calls is the order of the character's part: face the player, change
    // animation, wait, then the two messages with an animation change after each.
    ship->addAction(list, "LOK_PLYER", {{"prm_0", Ints{8}}});
    ship->addAction(list, "ANM_CHG", {{"AnmNo", Ints{8}}});
    ship->addAction(list, "WAIT", {{"Timer", Ints{30}}});
    ship->addAction(list, "TALK_MSG", {{"msg_num", Ints{849}}});
    ship->addAction(list, "ANM_CHG", {{"AnmNo", Ints{4}}});
    ship->addAction(list, "TALK_MSG", {{"msg_num", Ints{850}}});
    const auto last = ship->addAction(list, "ANM_CHG", {{"AnmNo", Ints{5}}});
    player->addAction(list, "001wait", {});
    // The event's first flag slot takes the id of the character's final action, so an action added
    // later must become the new `last`. stoneDoorEventEdit fills the slots from final actions in
    // the same way.
    e->flagsB[0] = last->flagId;
    return editDone();
  });
}

EditAction shipSceneCodeEdit() {
  return editOf<FileTypes::ELF>("ship scene code", [](FileTypes::ELF& elf) {
    return runStores(elf, {{0, 0x101BFFC4, 5, 1, __LINE__}});
  });
}

EditAction shipSceneEntryEdit() {
  // The entry is 1 + 15 + 8 = 24 bytes. The literal's length is given because its third byte is a
  // NUL, where a plain conversion would stop after two bytes.
  std::string entry = "\xFF" + paddedName(names().shipSceneEvent, 15);
  entry += std::string("\xFF\xFF\x00\xFF\xFF\xFF\xFF\xFF", 8);
  return editOf<FileTypes::DZXFile>("ship scene entry", [entry](FileTypes::DZXFile& dzx) {
    return addRecord(dzx, "EVNT", entry) ? editDone() : notAdded();
  });
}
