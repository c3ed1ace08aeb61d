// Edits of layouts: the chart's markers for the islands of the required dungeons, with a
// count beside a marker that stands for more than one dungeon. A layout of another shape
// is left as it was (logged, 0).
#pragma once
#include <cstdint>
#include <vector>

#include "command/RandoSession.h"

// One island number (1-49) per required dungeon, repeated for each dungeon entered there.
// Islands are walked in ascending order; the chart has eight markers, so a ninth distinct
// island and beyond get none (logged once).
EditAction dungeonMarkerEdit(std::vector<uint8_t> requiredIslands);
