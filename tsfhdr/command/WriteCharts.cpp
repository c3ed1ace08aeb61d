#include "command/WriteCharts.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "command/RandoSession.h"
#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "logic/game_item.hpp"
#include "logic/world.hpp"
#include "tweaks/edit_support.h"
#include "tweaks/game_names.h"
#include "tweaks/stage_paths.h"
#include "utility/console.h"

namespace {

using NameSet = std::unordered_set<std::string>;

bool ownChartKind(uint8_t kind) {
  return kind == 0 || kind == 1 || kind == 2 || kind == 5 || kind == 6 || kind == 8;
}

EditResult salvageEdit(uint8_t slot, const NameSet& names, bool needed, FileType* file) {
  auto* dzx = dynamic_cast<FileTypes::DZXFile*>(file);
  if (dzx == nullptr) return editFailed("the file is not of the kind the chart's salvage edit is for");
  bool found = false;
  for (DZXEntity* entity : dzx->entitiesByType("SCOB")) {
    std::string name = entity->data.substr(0, 8);
    name.resize(8, '\0');
    if (!names.count(name) || entity->data.size() < 12) continue;
    const auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(entity->data[8 + i])); };
    if (byte(0) > 15) continue;
    uint32_t params = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    params = (params & 0xF00FFFFF) | (uint32_t(slot) << 20);
    for (int i = 0; i < 4; ++i) entity->data[8 + i] = static_cast<char>(params >> (24 - 8 * i));
    found = true;
  }
  // With charts shuffled the island's sunken treasure answers to its new chart only through
  // this slot: a room without a salvage point would leave it answering to another chart.
  const std::string what = "salvage point to take the chart's slot";
  return needed ? foundOrFailed(found, what) : foundOrSkipped(found, what);
}

// What the 49 chart edits of one run share: the records as the first edit found them.
struct ChartRun {
  std::optional<std::vector<ChartEntry>> snapshot;
  NameSet salvageNames;
  bool salvageNeeded = false;
};

EditResult chartEdit(ChartRun& shared, uint8_t island, std::optional<uint8_t> chart, RandoSession::CacheEntry* room,
                     FileType* file) {
  auto* list = dynamic_cast<FileTypes::ChartList*>(file);
  if (list == nullptr) return editFailed("the file is not of the kind the chart writer is for");
  if (!shared.snapshot) shared.snapshot = list->charts;
  const ChartEntry* own = nullptr;
  for (const ChartEntry& entry : *shared.snapshot) {
    if (ownChartKind(entry.kind) && entry.islandNumber() == island) {
      own = &entry;
      break;
    }
  }
  if (own == nullptr || !chart) {
    return loggedFailure("Island " + std::to_string(island) + " has no chart of its own; its chart is left as it is");
  }
  ChartEntry* target = nullptr;
  for (ChartEntry& entry : list->charts) {
    if (entry.itemIfNumbered() == *chart) {
      target = &entry;
      break;
    }
  }
  if (target == nullptr) {
    return loggedFailure("No chart record carries item " + std::to_string(*chart) + " for island " + std::to_string(island));
  }
  target->islandByte = own->islandByte;
  target->sectorX = own->sectorX;
  target->sectorY = own->sectorY;
  std::copy(&own->groups[0][0], &own->groups[0][0] + 16, &target->groups[0][0]);
  // The chart list's entry may be gone when the room is repacked: the edit keeps its own copy.
  if (!room->queueFollowOn([slot = target->salvageSlot, names = shared.salvageNames,
                            needed = shared.salvageNeeded](RandoSession*, FileType* roomFile) {
        return salvageEdit(slot, names, needed, roomFile);
      }))
    return editFailed("the room of island " + std::to_string(island) + " was repacked before its salvage edit was queued");
  return editDone();
}
}  // namespace

bool writeCharts(const std::vector<World>& worlds) {
  consolePrint("Saving randomized charts...");
  if (worlds.empty()) return true;
  // The chart list tells each record's item by its island, which the logic's table knows:
  // without it no record would carry a chart and none could be moved.
  setIslandChartLookup([](uint8_t island) { return static_cast<uint8_t>(islandChart(island)); });
  RandoSession& session = globalSession();
  RandoSession::CacheEntry& charts = session.openEntry(kChartListPath);
  auto shared = std::make_shared<ChartRun>();
  shared->salvageNeeded = worlds[0].getSettings().randomize_charts;
  for (const std::string& name : patchingNames().salvageActors) {
    if (name.empty()) continue;
    std::string padded = name;
    if (padded.size() < 8) padded.resize(8, '\0');
    shared->salvageNames.insert(padded);
  }
  const std::string& sea = patchingNames().seaStage;
  for (uint8_t island = 1; island <= 49; ++island) {
    RandoSession::CacheEntry& room = session.openEntry(getRoomDzrPath(sea, island));
    std::optional<uint8_t> chart;
    if (const auto it = worlds[0].chartForIsland.find(island); it != worlds[0].chartForIsland.end())
      chart = static_cast<uint8_t>(it->second);
    charts.queueEdit([shared, island, chart, room = &room](RandoSession*, FileType* file) {
      return chartEdit(*shared, island, chart, room, file);
    });
    charts.addDependent(room.getRoot());
  }
  return true;
}
