#include "tweaks/event_edits.h"

#include "filetypes/events.h"
#include "seedgen/game_data.h"
#include "tweaks/edit_support.h"

namespace {
#define MISSING_EVENT_HERE()                           \
  do {                                                 \
    LOG_PATCH_FAILURE("TweakError::MISSING_EVENT");    \
    return kEditNotDone;                               \
  } while (false)

Event* eventNamed(FileTypes::EventList& list, const std::string& name) {
  const auto found = list.eventsByName.find(name);
  return found == list.eventsByName.end() ? nullptr : found->second.get();
}
}  // namespace

EditAction spiritEventEdit() {
  const std::string event = randomizerGameData().stageEditNames.spiritEvent;
  const std::string spirit = randomizerGameData().stageEditNames.spiritActor;
  return editOf<FileTypes::EventList>("spirit event", [event, spirit](FileTypes::EventList& list) {
    Event* e = event.empty() ? nullptr : eventNamed(list, event);
    if (e == nullptr) MISSING_EVENT_HERE();
    const auto first = e->getActor(spirit);
    if (!first) MISSING_EVENT_HERE();
    const auto player = e->getActor("Pell");
    if (!player) MISSING_EVENT_HERE();
    const auto camera = e->getActor("CAMERA");
    if (!camera) MISSING_EVENT_HERE();
    const std::pair<Actor*, size_t> kept[] = {{first.get(), 7}, {player.get(), 7}, {camera.get(), 5}};
    // Every list must reach its last kept action before anything is cut.
    for (const auto& [actor, count] : kept)
      if (actor->actions.size() < count || !actor->actions[count - 1]) MISSING_EVENT_HERE();
    for (size_t i = 0; i < 3; ++i) {
      Actor& actor = *kept[i].first;
      actor.actions.resize(kept[i].second);
      e->flagsB[i] = actor.actions.back()->flagId;
    }
    return kEditDone;
  });
}

EditAction auctionIntroEdit() {
  return editOf<FileTypes::EventList>("auction intro", [](FileTypes::EventList& list) {
    Event* e = eventNamed(list, "AUCTION_START");
    if (e == nullptr) MISSING_EVENT_HERE();
    const auto camera = e->getActor("CAMERA");
    if (!camera || camera->actions.size() < 5) MISSING_EVENT_HERE();
    camera->actions.erase(camera->actions.begin() + 3, camera->actions.begin() + 5);
    return kEditDone;
  });
}
