// Writes the shuffled charts into the game: the record of the chart now given to island n
// takes island n's sector and chart data, and the salvage points of sea room n take that
// chart's salvage slot. When the first world's settings shuffle charts, a sea room without a
// salvage point to take the slot fails its edit (the island's treasure would answer to another
// chart); otherwise such a room is skipped as optional.
#pragma once
#include <vector>

class World;

inline constexpr const char* kChartListPath =
    "content/Common/Misc/Misc.szs@YAZ0@SARC@Misc.bfres@BFRES@cmapdat.bin@CHARTS";

bool writeCharts(const std::vector<World>& worlds);
