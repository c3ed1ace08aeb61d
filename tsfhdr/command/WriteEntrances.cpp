/*
 * Works out where each reconnected entrance of the first world now leads and queues file edits
 * that store it; a second pass over the area table does the same for warp exits. Destinations are
 * computed while queueing and captured by value, so an edit that runs later depends only on the
 * file it is handed. The place to patch comes from the entrance itself, while the stage, room and
 * spawn written there come from its replacement. A dungeon without a stage ends the queueing with
 * false, and nothing here withdraws the edits queued before that.
 */
#include "command/WriteEntrances.h"

#include <cstdint>
#include <string>

#include "command/RandoSession.h"
#include "filetypes/dzx.h"
#include "filetypes/events.h"
#include "logic/vocabulary.hpp"
#include "logic/world.hpp"
#include "platform/utf8_path.h"
#include "tweaks/edit_support.h"
#include "tweaks/game_names.h"
#include "tweaks/stage_paths.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/paths.h"
#include "utility/string.h"

namespace {
void logLine(const std::string& text) { ErrorLog::getInstance().log(text); }
EditResult wrongClass() { return editFailed("the file is not of the kind the entrance writer is for"); }

// An empty stage marks a destination that could not be resolved. Room and spawn share one type, so
// brace initialisers must keep the order stage, room, spawn; a swap would still compile.
struct Destination {
  std::string stage;
  uint8_t room = 0;
  uint8_t spawn = 0;
};

// An exit the shuffle left alone recorded no replacement: it still leads where it always did.
const Entrance* replacedOf(const Entrance* e) { return e->replacedEntrance() ? e->replacedEntrance() : e; }

Destination spawnOf(const Entrance* e) { return {e->getSpawnStageName(), e->getSpawnRoomNum(), e->getSpawnId()}; }

// The stage name cut or zero-padded to 8 bytes, then the spawn and the room.
void writeScls(DZXEntity& entry, const Destination& d) {
  if (entry.data.size() < 10) entry.data.resize(10, '\0');
  std::string name = d.stage;
  // Exactly eight characters must replace eight: an unpadded "sea" would shrink the entry by five
  // bytes and shift the spawn, the room and all that follows them.
  name.resize(8, '\0');
  entry.data.replace(0, 8, name);
  entry.data[8] = static_cast<char>(d.spawn);
  entry.data[9] = static_cast<char>(d.room);
}

// Changes the room file the exit stands in, not the one it leads to. The index is a position in
// the file's SCLS list; it can be checked only inside the edit, once the file has been parsed.
void queueSclsEdit(const std::string& stage, uint8_t room, uint8_t index, const Destination& d) {
  globalSession().openEntry(getRoomDzrPath(stage, room)).queueEdit([stage, index, d](RandoSession*, FileType* file) {
    auto* dzx = dynamic_cast<FileTypes::DZXFile*>(file);
    if (dzx == nullptr) return wrongClass();
    const auto list = dzx->entitiesByType("SCLS");
    if (index >= list.size()) {
      return loggedFailure("SCLS entry index " + std::to_string(index) + " outside of list in " + stage);
    }
    writeScls(*list[index], d);
    return editDone();
  });
}

// A dungeon's destination from the dungeon entrance info file; one the file leaves out has no
// stage, and the copy would lead to a stage without a name: `missing` then names the file and key.
Destination dungeonDestination(const std::string& name, const Dungeon& dungeon, bool savewarp, std::string& missing) {
  const Destination d = savewarp ? Destination{dungeon.savewarpStage, dungeon.savewarpRoom, dungeon.savewarpSpawn}
                                 : Destination{dungeon.warpExitStage, dungeon.warpExitRoom, dungeon.warpExitSpawn};
  // Keeps the first message if one is already set. The destination is returned even when its stage
  // is empty, so callers must test `missing` before they queue it.
  if (d.stage.empty() && missing.empty())
    missing = "The dungeon entrance info file " +
              Utility::Str::quotedPath(Utility::getDataPath() / "logic/dungeon_entrance_info.yaml") +
              " gives the dungeon " + Utility::Str::quoted(name) + " no stage under " +
              Utility::Str::quoted(savewarp ? std::string("Savewarp") : std::string(Vocabulary::warpExitKey));
  return d;
}

// Worked out when queued: nothing the edit would read changes before it runs.
Destination savewarpDestination(World& world, const Entrance* e, const Destination& queued, std::string& missing) {
  const Area* parent = e->getParentArea();
  // Without a reverse, an unshuffled entrance (no replacement either) would match by accident.
  if (parent == nullptr || e->reverseEntrance() == nullptr) return queued;
  // Looks for the entrance that now acts as e's reverse, that is, the way by which the player now
  // arrives at e's side of the door. The first match decides; the area it starts from then sets
  // the savewarp.
  for (const Entrance* b : parent->entrances) {
    if (b->replacedEntrance() != e->reverseEntrance()) continue;
    const Area* p = b->getParentArea();
    if (p != nullptr && !p->dungeon.empty() && world.dungeons.count(p->dungeon))
      return dungeonDestination(p->dungeon, world.dungeons.at(p->dungeon), true, missing);
    // For a one-way e the savewarp goes to the spawn of the reverse of the entrance used to get
    // in, not to where e itself leads.
    if (e->isOneWay() && b->reverseEntrance() != nullptr) return spawnOf(b->reverseEntrance());
    return queued;
  }
  return queued;
}

// The savewarp is the first SCLS entry of the stage file, so no index is passed; a stage without
// such an entry fails instead of gaining a new one.
void queueSavewarpEdit(const std::string& stage, const Destination& d) {
  globalSession().openEntry(getStageDzsPath(stage)).queueEdit([stage, d](RandoSession*, FileType* file) {
    auto* dzx = dynamic_cast<FileTypes::DZXFile*>(file);
    if (dzx == nullptr) return wrongClass();
    const auto list = dzx->entitiesByType("SCLS");
    if (list.empty()) {
      return loggedFailure(stage + " stage dzs missing savewarp exit!");
    }
    writeScls(*list[0], d);
    return editDone();
  });
}

// FIRST and SECOND are the stages at pairedStages[0] and pairedStages[1].
enum struct TriggerChange { NONE, FIRST_TO_SECOND, SECOND_TO_FIRST, REMOVE };

// Edits the room the entrance now leads to. The entrance's own spawn stage is compared with the
// new one: from pairedStages[0] to pairedStages[1] gives FIRST_TO_SECOND, the opposite gives
// SECOND_TO_FIRST. A replaced entrance that came from outside the pair, or stays on the same
// stage, keeps the default REMOVE.
void queueTriggerEdit(const Entrance* e, const Destination& d) {
  const PatchingNames& names = patchingNames();
  TriggerChange change = TriggerChange::REMOVE;
  if (replacedOf(e) == e)
    change = TriggerChange::NONE;
  else if (e->getSpawnStageName() == names.pairedStages[0] && d.stage == names.pairedStages[1])
    change = TriggerChange::FIRST_TO_SECOND;
  else if (e->getSpawnStageName() == names.pairedStages[1] && d.stage == names.pairedStages[0])
    change = TriggerChange::SECOND_TO_FIRST;
  const std::string trigger = names.pairedStageTrigger.substr(0, 6);
  globalSession().openEntry(getRoomDzrPath(d.stage, d.room)).queueEdit([change, trigger](RandoSession*, FileType* file) {
    auto* dzx = dynamic_cast<FileTypes::DZXFile*>(file);
    if (dzx == nullptr) return wrongClass();
    if (trigger.empty()) return editFailed("the game-data file gives no paired-stage trigger");
    for (DZXEntity* actor : dzx->entitiesByType("ACTR")) {
      if (actor->data.compare(0, 6, trigger) != 0) continue;
      // Bits 6-7 of the parameters are the top two bits of their last byte (entry byte 11).
      if (actor->data.size() < 12) return editFailed("the paired-stage trigger's record is shorter than 12 bytes");
      char& last = actor->data[11];
      // The mask keeps the low six bits and drops any sign extension of the char: 0xC5 becomes
      // 0x05, then 0x45 here or 0x85 in the other direction.
      if (change == TriggerChange::FIRST_TO_SECOND) last = static_cast<char>((last & 0x3F) | 0x40);
      if (change == TriggerChange::SECOND_TO_FIRST) last = static_cast<char>((last & 0x3F) | 0x80);
      // The return below ends the loop at once, so the removed actor's pointer is not used again
      // and only the first trigger found is changed.
      if (change == TriggerChange::REMOVE) dzx->removeEntity(actor);
      return editDone();
    }
    // Optional: most rooms an entrance leads to hold no paired-stage trigger.
    return change == TriggerChange::NONE ? editDone() : editSkipped("found no paired-stage trigger");
  });
}

Destination warpExitDestination(World& world, const Entrance* e, std::string& missing) {
  const Entrance* replaced = replacedOf(e);
  Destination d = spawnOf(replaced);
  // One-way exits, and those whose replacement has no reverse or does not connect to a known
  // dungeon, keep the plain spawn of the replacement.
  if (e->isOneWay() || replaced->reverseEntrance() == nullptr) return d;
  const Area* area = replaced->reverseEntrance()->getConnectedArea();
  if (area == nullptr || area->dungeon.empty() || !world.dungeons.count(area->dungeon)) return d;
  const Dungeon& dungeon = world.dungeons.at(area->dungeon);
  const bool stronghold = area->dungeon == patchingNames().stronghold();
  const Settings& settings = world.getSettings();
  // With these settings the warp follows the dungeon's starting entrance: the spawn of whatever
  // now replaces its reverse. The stronghold gets a fixed place instead, room 1 and spawn 0 of the
  // sea stage.
  if (settings.mix_dungeons || settings.randomize_misc_entrances) {
    if (stronghold) return {patchingNames().seaStage, 1, 0};
    if (dungeon.startingEntrance != nullptr && dungeon.startingEntrance->reverseEntrance() != nullptr)
      d = spawnOf(replacedOf(dungeon.startingEntrance->reverseEntrance()));
    return d;
  }
  if (stronghold) return dungeonDestination(area->dungeon, dungeon, false, missing);
  if (dungeon.startingEntrance == nullptr || dungeon.startingEntrance->reverseEntrance() == nullptr) return d;
  // Finds the dungeon whose door this one now sits behind. If dungeon A was put behind B's door,
  // A's exit is replaced by B's exit, the reverse of that originally led into B, and so B's warp
  // exit from the info file is used.
  const Entrance* back = replacedOf(dungeon.startingEntrance->reverseEntrance())->reverseEntrance();
  const Area* vanilla = back ? back->vanillaTargetArea() : nullptr;
  if (vanilla == nullptr || !world.dungeons.count(vanilla->dungeon)) return d;
  return dungeonDestination(vanilla->dungeon, world.dungeons.at(vanilla->dungeon), false, missing);
}

// The warp-exit event's director takes the destination in its third action's properties.
void queueWarpExitEdit(const std::string& stage, const Destination& d) {
  const std::string path = ks::platform::path_utf8(getEventListPath(stage));
  const std::string eventName = patchingNames().warpExitEvent;
  globalSession().openEntry(path).queueEdit([path, eventName, d](RandoSession*, FileType* file) {
    auto* list = dynamic_cast<FileTypes::EventList*>(file);
    if (list == nullptr) return wrongClass();
    const auto it = list->eventsByName.find(eventName);
    if (it == list->eventsByName.end()) {
      return loggedFailure("Could not find event " + eventName + " in " + path);
    }
    const auto director = it->second->getActor("DIRECTOR");
    // Guards the writes below: std::get throws when the variant holds another type, and element 0
    // needs a non-empty vector. The middle property is overwritten whole, so it only has to exist.
    const auto usable = [](const std::shared_ptr<Property>& p, bool integers) {
      if (!p) return false;
      if (!integers) return true;
      const auto* values = std::get_if<std::vector<int32_t>>(&p->value);
      return values != nullptr && !values->empty();
    };
    if (!director || director->actions.size() < 3 || !director->actions[2] ||
        director->actions[2]->properties.size() < 3 || !usable(director->actions[2]->properties[0], true) ||
        !usable(director->actions[2]->properties[1], false) || !usable(director->actions[2]->properties[2], true)) {
      return loggedFailure("Event " + eventName + " in " + path + " has no director action for its destination");
    }
    auto& properties = director->actions[2]->properties;
    // The order here is spawn, stage, room, unlike both Destination and the SCLS entry. Only the
    // first integer of each list changes.
    std::get<std::vector<int32_t>>(properties[0]->value)[0] = d.spawn;
    properties[1]->value = d.stage;
    std::get<std::vector<int32_t>>(properties[2]->value)[0] = d.room;
    return editDone();
  });
}
}  // namespace

bool writeEntrances(std::vector<World>& worlds) {
  consolePrint("Saving entrances...");
  if (worlds.empty()) return true;
  World& world = worlds[0];
  const PatchingNames& names = patchingNames();
  const std::string specialExit = names.specialIslandInnerCave + " -> " + names.specialIsland;

  for (Entrance* e : world.reconnectedEntrances(EntranceType::ALL)) {
    const Entrance* replaced = replacedOf(e);
    Destination d = spawnOf(replaced);
    // This exit takes the current destination of the interior's exit to the same island; if that
    // entrance is not found, the plain spawn stays.
    if (!names.specialIslandInnerCave.empty() && replaced->getDisplayName() == specialExit) {
      if (const Entrance* inner = world.getEntrance(names.specialIslandInterior, names.specialIsland))
        d = spawnOf(replacedOf(inner));
    }
    // The empty test keeps an unresolved stage from matching a paired name that is empty as well.
    const bool paired = !d.stage.empty() && (d.stage == names.pairedStages[0] || d.stage == names.pairedStages[1]);
    if (paired) queueTriggerEdit(e, d);
    // Index 255 means the entrance has no SCLS exit to patch.
    if (e->getSclsExitIndex() != 255) queueSclsEdit(e->getStageName(), e->getRoomNum(), e->getSclsExitIndex(), d);
    std::string missing;
    if (e->hasSavewarp()) {
      const Destination savewarp = savewarpDestination(world, e, d, missing);
      // Tested before queueing, so that a savewarp to a nameless stage never reaches the session.
      if (!missing.empty()) {
        ErrorLog::getInstance().logCause(missing);
        return false;
      }
      queueSavewarpEdit(e->getStageName(), savewarp);
    }
  }

  // Goes through all exits rather than the reconnected ones, so a warp exit has its event
  // rewritten even if it recorded no replacement.
  for (auto& [name, area] : world.areaTable) {
    for (Entrance& exit : area->exits) {
      if (!exit.hasWarpExit()) continue;
      std::string missing;
      const Destination warpExit = warpExitDestination(world, &exit, missing);
      if (!missing.empty()) {
        ErrorLog::getInstance().logCause(missing);
        return false;
      }
      queueWarpExitEdit(exit.getStageName(), warpExit);
    }
  }
  return true;
}

// Stops at the first file that fails, leaving the later ones unrestored. Paths are not gathered
// across entrances, so a file shared by several is restored once for each of them.
bool restoreEntrances(std::vector<World>& worlds) {
  if (worlds.empty()) return true;
  RandoSession& session = globalSession();
  for (Entrance* e : worlds[0].entrancesOfTypes(EntranceType::ALL)) {
    std::vector<std::filesystem::path> paths;
    // A value of 255 in either field means there is no room exit, hence no room file to restore.
    if (e->getRoomNum() != 255 && e->getSclsExitIndex() != 255)
      paths.push_back(getRoomFilePath(e->getStageName(), e->getRoomNum()));
    if (e->hasSavewarp() || e->hasWarpExit()) paths.push_back(getStageFilePath(e->getStageName()));
    for (const auto& path : paths) {
      if (!session.restoreFromDump(path)) {
        logLine("Failed to restore " + ks::platform::path_utf8(path) + "\n");
        return false;
      }
    }
  }
  return true;
}
