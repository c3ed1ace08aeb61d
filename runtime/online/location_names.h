// Readable place names for a stage name and room, from the user's game-data file.
#pragma once
#include <string>

#include "base/types.h"

namespace ks::mp {
// stage: 8 bytes, NUL-padded, not terminated when 8 long. Empty when no name is known.
std::string location_name(const char* stage, u8 room);
}  // namespace ks::mp
