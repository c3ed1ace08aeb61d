// The chart list (cmapdat.bin): one 38-byte record per sea chart naming the sea sector, and
// so the island, that the chart belongs to.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "filetypes/filetype.h"

enum struct [[nodiscard]] ChartError {
  NONE = 0,
  COULD_NOT_OPEN,
  INVALID_NUMBER,
  REACHED_EOF,
};
const char* chartErrorName(ChartError err);

// The chart item that leads to an island in the unshuffled game (255 for none). The logic
// library owns that table; until it is installed every chart reads as 255.
using IslandChartLookup = uint8_t (*)(uint8_t island);
void setIslandChartLookup(IslandChartLookup lookup);

struct ChartEntry {
  ChartError read(std::istream& in);
  void write(std::ostream& out) const;
  uint8_t islandNumber() const;
  uint8_t itemIfNumbered() const;

  uint8_t itemId = 255;
  uint8_t islandByte = 0;
  uint8_t salvageSlot = 0;
  uint8_t number = 0;
  uint8_t kind = 0;
  int8_t sectorX = 0;
  int8_t sectorY = 0;
  uint16_t groups[4][4]{};
};

namespace FileTypes {
class ChartList final : public FileType {
 public:
  ChartError load(std::istream& in);
  ChartError write(std::ostream& out);
  void initEmpty() override {}

  uint32_t recordCount = 0;
  std::vector<ChartEntry> charts;
};
}  // namespace FileTypes
