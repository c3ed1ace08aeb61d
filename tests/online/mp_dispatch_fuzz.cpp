// libFuzzer target: any bytes through the dispatcher, from a roster player of the same
// world, must neither crash it nor grow what it keeps past its caps.
#include <cstdlib>

#include "online/mp.h"
#include "online/world_inbox.h"

using namespace ks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    mp::own_index = 0;
    std::lock_guard lock(mp::state_mutex());
    for (s32 i = 1; i <= 3; ++i) mp::roster()[i].name = "Fuzz";
    return true;
  }();
  (void)ready;
  mp::handle_message(data, static_cast<s32>(size));
  std::lock_guard lock(mp::state_mutex());
  for (const auto& [i, p] : mp::roster()) {
    if (p.skin_palettes.size() > mp::kMaxSkinParts || p.rigid_parts.size() > mp::kMaxRigidParts ||
        p.states.size() > mp::kStateRing || p.world_text.size() > mp::kMaxWorldText || p.part_bytes > mp::kMaxPartBytes)
      std::abort();
    // The age index names every ring, each at the time of its newest sample.
    if (p.skin_age.size() != p.skin_palettes.size() || p.rigid_age.size() != p.rigid_parts.size()) std::abort();
    for (const auto& [time, key] : p.rigid_age) {
      const auto it = p.rigid_parts.find(key);
      if (it == p.rigid_parts.end() || time != (it->second.empty() ? mp::kNoSample : it->second.back().time))
        std::abort();
    }
    for (const auto& [time, key] : p.skin_age) {
      const auto it = p.skin_palettes.find(key);
      if (it == p.skin_palettes.end() || time != (it->second.empty() ? mp::kNoSample : it->second.back().time))
        std::abort();
    }
  }
  const mp::WorldInbox& w = mp::world_inbox();
  if (w.story_bits.size() > mp::kMaxIncoming || w.switch_records.size() > mp::kMaxIncoming ||
      w.enemy_health.size() > mp::kMaxIncoming || w.inventories.size() > mp::kMaxIncoming ||
      w.follow_tables.size() > mp::kMaxFollowTables || w.handled.size() > mp::kMaxIncoming ||
      mp::chat_history().size() > mp::kChatHistory)
    std::abort();
  for (const auto& [stage, t] : w.follow_tables)
    if (t.entries.size() > mp::kMaxFollowKeys) std::abort();
  return 0;
}
