// Items, capacities, equipment, collections and heart containers: what one player of the world
// gets, everyone gets; nothing is ever lowered by a merge.
#include <fmt/format.h>

#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/sharing.h"

namespace ks::mp {
namespace {
constexpr u32 kHeartCapacity = 0x148D196C;
constexpr u32 kLife = 0x148D196E;
constexpr u32 kEquipped = 0x148D197A;
constexpr u32 kMoneyCapacity = 0x148D197E;
constexpr u32 kMagicCapacity = 0x148D197F;
constexpr u32 kMagicSecond = 0x148D1980;
constexpr u32 kObtained = 0x148D19BD;
constexpr u32 kArrowSecond = 0x148D19D5;
constexpr u32 kBombSecond = 0x148D19D6;
constexpr u32 kArrowCapacity = 0x148D19DB;
constexpr u32 kBombCapacity = 0x148D19DC;
constexpr u32 kEquipment = 0x148D1A20;
constexpr u32 kCollections = 0x148D1A29;
constexpr u8 kEmptyBottle = 0x50;

// The item each equipment bit equips, by equipment byte 0-2.
const std::vector<u8> kEquippedLists[3] = {{0x38, 0x39, 0x3A, 0x3E}, {0x3B, 0x3C}, {0x28}};

// Only a value above the current byte is written, so an older or smaller snapshot cannot lower a
// capacity: with 30 here, a received 60 sets 60 and a received 20 does nothing. A `second` of 0
// means there is no companion byte to write.
void raise_capacity(u32 address, u32 second, u8 value, const char* label) {
  if (guest::r8(address) >= value) return;
  guest::w8(address, value);
  if (second) guest::w8(second, value);
  peer_info("mp: shared {} ({})", label, value);
}
}  // namespace

// Ranks items so that apply_inventory can replace one with a better one. Unlisted ids rank 0, and
// equal ranks do not replace each other.
int item_upgrade_level(u8 item) {
  if (item == 0x26 || item == 0x35 || item == 0x77) return 1;
  return item == 0x36 ? 2 : 0;
}

// Index layout shared with apply_inventory and share_inventory: 0-20 items, 21-41 obtained bytes,
// 42-45 capacities, 46-50 equipment, 51-52 heart capacity with the high byte first, 53-55
// collections. Changing an index here means changing it in both.
InventorySnapshot read_inventory() {
  InventorySnapshot s{};
  for (int i = 0; i < 21; ++i) {
    const u8 item = guest::r8(kItemSlots + i);
    // A bottle with contents is reported as an empty one, so filling or using it neither travels
    // nor makes the snapshot differ from the last one sent.
    s[i] = is_bottle_slot(i) && item != 0xFF ? kEmptyBottle : item;
    s[21 + i] = is_bottle_slot(i) ? 0 : guest::r8(kObtained + i);
  }
  s[42] = guest::r8(kArrowCapacity);
  s[43] = guest::r8(kBombCapacity);
  s[44] = guest::r8(kMoneyCapacity);
  s[45] = guest::r8(kMagicCapacity);
  for (int p = 0; p < 5; ++p) s[46 + p] = guest::r8(kEquipment + p);
  s[51] = guest::r8(kHeartCapacity);
  s[52] = guest::r8(kHeartCapacity + 1);
  for (int c = 0; c < 3; ++c) s[53 + c] = guest::r8(kCollections + c);
  return s;
}

// Merges one received snapshot straight into guest memory. Values are only raised and bits only
// added, so applying the same snapshot twice changes nothing the second time.
void apply_inventory(const InventorySnapshot& r) {
  SharingState& st = sharing();
  for (int slot = 0; slot < 21; ++slot) {
    const u32 address = kItemSlots + slot;
    const u8 local = guest::r8(address);
    if (is_bottle_slot(slot)) {
      if (local == 0xFF && r[slot] != 0xFF) {
        guest::w8(address, kEmptyBottle);
        peer_info("mp: shared an empty bottle into slot {}", slot);
      }
      continue;
    }
    // An empty slot takes the received item; a filled one changes only for a higher rank, as when
    // 0x36 (2) replaces 0x35 (1). A slot marked in story_took accepts neither.
    if (r[slot] != 0xFF && !st.story_took[slot] &&
        (local == 0xFF || item_upgrade_level(r[slot]) > item_upgrade_level(local))) {
      guest::w8(address, r[slot]);
      peer_info("mp: shared item {:02X} into slot {}", r[slot], slot);
    }
    const u8 obtained = guest::r8(kObtained + slot);
    if ((r[21 + slot] | obtained) != obtained) guest::w8(kObtained + slot, obtained | r[21 + slot]);
  }
  raise_capacity(kArrowCapacity, kArrowSecond, r[42], "arrow capacity");
  raise_capacity(kBombCapacity, kBombSecond, r[43], "bomb capacity");
  raise_capacity(kMagicCapacity, kMagicSecond, r[45], "magic capacity");
  raise_capacity(kMoneyCapacity, 0, r[44], "money capacity");
  // Two bytes, high one first: 0x01 and 0x04 give 260 quarters. Raising the capacity also sets
  // life to the new full value.
  const u16 hearts = static_cast<u16>(r[51] << 8 | r[52]);
  if (guest::r16(kHeartCapacity) < hearts) {
    guest::w16(kHeartCapacity, hearts);
    guest::w16(kLife, hearts);
    peer_info("mp: shared hearts ({} quarters)", hearts);
  }
  static const char* const kCollectionLabels[3] = {"first collection", "second collection", "third collection"};
  for (int c = 0; c < 3; ++c) {
    const u8 bits = c == 2 ? static_cast<u8>(r[55] & ~st.taken_third) : r[53 + c];
    const u8 local = guest::r8(kCollections + c);
    if ((local | bits) == local) continue;
    guest::w8(kCollections + c, local | bits);
    peer_info("mp: shared {} ({:02X})", kCollectionLabels[c], local | bits);
  }
  for (int p = 0; p < 5; ++p) {
    const u8 local = guest::r8(kEquipment + p);
    // Bits the story took are masked out of the received byte: local 0x01, received 0x07 and taken
    // 0x04 give 0x03.
    const u8 value = static_cast<u8>(local | (r[46 + p] & ~st.taken_equipment[p]));
    if (value == local) continue;
    guest::w8(kEquipment + p, value);
    peer_info("mp: shared equipment {} ({:02X})", p, value);
    if (p > 2) continue;
    const auto& list = kEquippedLists[p];
    // Walks down from the top bit so the highest one held is equipped: 0x03 in byte 0 equips 0x39,
    // and 0x07 equips 0x3A. Bits beyond the list equip nothing.
    for (int bit = static_cast<int>(list.size()) - 1; bit >= 0; --bit)
      if (value & (1u << bit)) {
        guest::w8(kEquipped + p, list[bit]);
        break;
      }
  }
}

// One pass per capture, called with the state mutex held. Local losses and heart gains must be
// found before the merge, because afterwards they could not be told from what the room gave.
void share_inventory(bool player_exists) {
  SharingState& s = sharing();
  WorldInbox& inbox = world_inbox();
  const f64 now = now_seconds();
  // 1. The gate.
  const bool playable = in_playable_stage(), loaded = inventory_loaded();
  // Snapshots received while the gate is closed are dropped rather than kept for later.
  if (!player_exists || !in_room() || !playable || !loaded || !share_items_enabled()) {
    inbox.inventories.clear();
    // Only an unplayable stage or an unloaded inventory resets the tracking. Leaving the room
    // alone keeps the baseline and the taken marks.
    if (playable && loaded) return;
    s.heart_baseline_valid = false;
    s.previous_valid = false;
    s.heart_pickups.clear();
    s.story_took.fill(false);
    s.taken_equipment.fill(0);
    s.taken_third = 0;
    return;
  }
  // 2. Heart pickups wait for the take-back rule.
  const u16 cap = guest::r16(kHeartCapacity);
  // The baseline is the capacity at the end of the previous pass, so a rise since then happened
  // here: baseline 12 and capacity 16 queue a pickup of 4.
  if (s.heart_baseline_valid && s.heart_baseline < cap && share_story_enabled() && s.story_active)
    s.heart_pickups.push_back({static_cast<u16>(cap - s.heart_baseline), now});
  // After a reset the first pass just records the capacity, so the hearts of a freshly loaded save
  // do not count as a pickup.
  if (!s.heart_baseline_valid) {
    s.heart_baseline = cap;
    s.heart_baseline_valid = true;
  }
  InventorySnapshot cur = read_inventory();
  // 4. What the story took is not handed back.
  if (s.previous_valid) {
    for (int slot = 0; slot < 21; ++slot) {
      if (is_bottle_slot(slot)) continue;
      // Held after the last pass and empty now means it was lost here. The mark stays until the
      // slot is filled again.
      if (s.previous[slot] != 0xFF && cur[slot] == 0xFF && !s.story_took[slot]) {
        s.story_took[slot] = true;
        log::info("mp: the story took item {:02X} (slot {}) here; the room won't hand it back", s.previous[slot], slot);
      }
      if (cur[slot] != 0xFF) s.story_took[slot] = false;
    }
    for (int p = 0; p < 5; ++p) {
      const u8 prev = s.previous[46 + p], now_bits = cur[46 + p];
      const u8 lost = static_cast<u8>(prev & ~now_bits);
      if (lost) log::info("mp: the story took equipment {} ({:02X}) here; the room won't hand it back", p, lost);
      const bool gained = (now_bits & ~prev) != 0;
      // Lost bits add up until regained: 0x07 falling to 0x03 marks 0x04, and the mark survives
      // later passes without change. Gaining a bit in this byte clears its whole mask.
      s.taken_equipment[p] = gained ? 0 : static_cast<u8>((lost | s.taken_equipment[p]) & ~now_bits);
    }
    s.taken_third = static_cast<u8>(~cur[55] & (s.previous[55] | s.taken_third));
  }
  // 5. Received snapshots.
  for (const InventorySnapshot& r : inbox.inventories.items()) apply_inventory(r);
  inbox.inventories.clear();
  // 6.
  s.previous = read_inventory();
  s.previous_valid = true;
  // 7. Heart take-back.
  u32 waiting = 0;
  for (auto it = s.heart_pickups.begin(); it != s.heart_pickups.end();) {
    if (now - it->time < 3) {
      waiting += it->amount;
      ++it;
      continue;
    }
    // A pickup is judged once it is 3 s old. One made at 100 is taken back if the last local
    // change came before 94, and kept if it came at 94 or later.
    if (s.last_local_change < it->time - 6) {
      const u16 capacity = guest::r16(kHeartCapacity);
      // Keeps the unsigned subtraction from wrapping and the capacity above zero.
      if (it->amount < capacity) {
        const u16 lowered = static_cast<u16>(capacity - it->amount);
        guest::w16(kHeartCapacity, lowered);
        if (guest::r16(kLife) > lowered) guest::w16(kLife, lowered);
      }
      log::info("mp: took back {} quarter hearts the room already had (picked up a second time here)", it->amount);
    }
    it = s.heart_pickups.erase(it);
  }
  // 8.
  s.heart_baseline = guest::r16(kHeartCapacity);
  // 9. A pickup is not shared while it waits.
  cur = read_inventory();
  const u16 cur_cap = static_cast<u16>(cur[51] << 8 | cur[52]);
  // Only the outgoing copy is lowered, not guest memory: capacity 20 with 4 waiting is sent as 16.
  if (waiting && waiting < cur_cap) {
    const u16 lowered = static_cast<u16>(cur_cap - waiting);
    cur[51] = static_cast<u8>(lowered >> 8);
    cur[52] = static_cast<u8>(lowered);
  }
  // 10. Send on change and at least every 3 s.
  if (s.last_sent_valid && cur == s.last_sent && now - s.last_sent_time <= 3) return;
  pending_inventory() = {cur, true};
  s.last_sent = cur;
  s.last_sent_valid = true;
  s.last_sent_time = now;
}
}  // namespace ks::mp
