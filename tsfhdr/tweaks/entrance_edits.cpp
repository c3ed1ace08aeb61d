/*
 * Builds edits that carry an exit's destination from a room file into an event list, and edits
 * that patch spawn and exit bytes in place. The exit copy runs first and queues the event edit
 * with its own copy of the record, so the room's data need not outlive it. Each edit checks the
 * entities or properties it needs before its first write.
 */
#include "tweaks/entrance_edits.h"

#include "filetypes/events.h"
#include "tweaks/edit_support.h"

namespace {
// Returns from the enclosing function, so it belongs only in bodies that return an EditResult; the
// logged line is that of its use.
#define MISSING(kind) return EDIT_FAILURE("TweakError::" #kind)

// The pointer leads into the property's own value and holds only until that value is reassigned.
// Absent, differently typed and empty values all give null, so callers may write element 0.
std::vector<int32_t>* firstIntegers(const std::shared_ptr<Property>& property) {
  if (!property) return nullptr;
  auto* list = std::get_if<std::vector<int32_t>>(&property->value);
  return list && !list->empty() ? list : nullptr;
}
}  // namespace

EditAction exitCopyEdit(RandoSession::CacheEntry* eventList) {
  return editOf<FileTypes::DZXFile>("exit copy", [eventList](FileTypes::DZXFile& dzx) {
    const auto exits = dzx.entitiesByType("SCLS");
    if (exits.size() < 8 || exits[7]->data.size() < 12 || eventList == nullptr) MISSING(MISSING_ENTITY);
    if (!eventList->queueFollowOn(fallEventEdit(exits[7]->data)))
      return editFailed("the event list was repacked before its fall event could take the exit");
    return editDone();
  });
}

EditAction fallEventEdit(std::string exitRecord) {
  return editOf<FileTypes::EventList>("fall event", [exitRecord = std::move(exitRecord)](FileTypes::EventList& list) {
    if (exitRecord.size() < 12) MISSING(MISSING_ENTITY);
    const auto event = list.eventsByName.find("fall");
    if (event == list.eventsByName.end() || !event->second) MISSING(MISSING_EVENT);
    const auto director = event->second->getActor("DIRECTOR");
    // The second action holds the stage change.
    if (!director || director->actions.size() < 2 || !director->actions[1]) MISSING(MISSING_EVENT);
    const Action& action = *director->actions[1];
    const auto stage = action.getProperty("Stage");
    std::vector<int32_t>* spawn = firstIntegers(action.getProperty("StartCode"));
    std::vector<int32_t>* room = firstIntegers(action.getProperty("RoomNo"));
    // Everything is checked first, so a miss changes nothing.
    if (!stage || !spawn || !room) MISSING(MISSING_EVENT);
    // All eight name bytes are taken, zero padding included. The two codes after them are signed:
    // byte 0xFF becomes -1, not 255.
    stage->value = exitRecord.substr(0, 8);
    (*spawn)[0] = static_cast<int8_t>(exitRecord[8]);
    (*room)[0] = static_cast<int8_t>(exitRecord[9]);
    return editDone();
  });
}

EditAction spawnFlagEdit(int which) {
  struct Row {
    size_t spawn;
    int exit;  // -1: none
    uint8_t exitByte;
  };
  static constexpr Row rows[] = {{1, -1, 0}, {23, -1, 0}, {1, 2, 9}, {2, 2, 0}};
  // Edit 3, for example, flags the spawn at index 1 and sets byte 10 of the exit at index 2 to 9.
  // An unknown number gets a filler row that is never applied, because the edit fails first.
  const Row row = which >= 1 && which <= 4 ? rows[which - 1] : Row{0, -1, 0};
  const bool known = which >= 1 && which <= 4;
  return editOf<FileTypes::DZXFile>("spawn flag", [row, known](FileTypes::DZXFile& dzx) {
    if (!known) return editFailed("there is no spawn flag edit of that number");
    const auto spawns = dzx.entitiesByType("PLYR");
    if (spawns.size() <= row.spawn || spawns[row.spawn]->data.size() < 32) MISSING(MISSING_ENTITY);
    if (row.exit >= 0) {
      const auto exits = dzx.entitiesByType("SCLS");
      if (exits.size() <= static_cast<size_t>(row.exit) || exits[row.exit]->data.size() < 12) MISSING(MISSING_ENTITY);
    }
    // Sets the lowest bit only and keeps the other seven.
    spawns[row.spawn]->data[25] = static_cast<char>(static_cast<uint8_t>(spawns[row.spawn]->data[25]) | 0x01);
    if (row.exit >= 0) dzx.entitiesByType("SCLS")[row.exit]->data[10] = static_cast<char>(row.exitByte);
    return editDone();
  });
}
