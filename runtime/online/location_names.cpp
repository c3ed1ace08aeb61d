/*
 * Turns a stage name and room into a place name. The sea stage picks by room, with entry 0 for a
 * room out of range; other stages take the first matching prefix, so the order of stage_places
 * matters.
 */
#include "online/location_names.h"

#include <cstring>
#include <string_view>

#include "core/game_data.h"

namespace ks::mp {
std::string location_name(const char* stage, u8 room) {
  const std::string_view name(stage, strnlen(stage, 8));
  if (name.empty()) return "";
  const game_data::KestrelNames& names = game_data::names();
  if (!names.sea_stage.empty() && name == names.sea_stage) {
    if (names.sea_places.empty()) return "";
    return names.sea_places[room < names.sea_places.size() ? room : 0];
  }
  for (const auto& [prefix, place] : names.stage_places)
    if (name.substr(0, prefix.size()) == prefix && name.size() >= prefix.size()) return place;
  return "";
}
}  // namespace ks::mp
