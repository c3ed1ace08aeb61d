// Enemies shared between players in one stage: the lowest health anyone reports counts, an
// enemy the room defeated goes, and each enemy is driven by one player's game.
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/game_data.h"
#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/sharing.h"
#include "platform/env.h"
#include "settings/rando_game.h"

namespace ks::mp {
namespace {
bool debug_enabled() {
  // Looked up once per process; any value counts, even an empty one.
  static const bool on = platform::get_env("KS_MP_DEBUG").has_value();
  return on;
}

std::string stage_text(const StageName& stage) {
  // A name of full eight characters has no terminating zero, so the length is bounded.
  return std::string(reinterpret_cast<const char*>(stage.data()), strnlen(reinterpret_cast<const char*>(stage.data()), 8));
}

void put_u32(std::vector<u8>& e, u32 v) {
  // Low byte first: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<u8>(v >> (8 * i)));
}
void put_f32(std::vector<u8>& e, f32 f) {
  u32 v;
  std::memcpy(&v, &f, 4);
  put_u32(e, v);
}
void put_u16(std::vector<u8>& e, u16 v) {
  e.push_back(static_cast<u8>(v));
  e.push_back(static_cast<u8>(v >> 8));
}
}  // namespace

// An FNV-1a hash by which players' games name the same enemy, since guest addresses mean nothing
// to another game. Every game must mix the same fields in the same order, or keys in events match
// nothing. The three floats are rounded, so 1200.4 and 1199.8 both count as 1200.
u32 actor_key(u32 actor) {
  u32 h = 0x811C9DC5;
  const auto mix = [&h](u32 v) {
    for (int i = 0; i < 4; ++i) {
      h ^= static_cast<u8>(v >> (8 * i));
      h *= 16777619u;
    }
  };
  mix(guest::r16(actor + 14));
  mix(guest::r8(actor + 766));
  for (u32 o : {748u, 752u, 756u}) mix(static_cast<u32>(static_cast<s32>(std::lround(guest::rf32(actor + o)))));
  return h;
}

bool is_boss_stage(const StageName& stage) {
  const std::string name = stage_text(stage);
  // A stage name holds at most eight characters, so longer names from the game data are cut before
  // the comparison.
  for (const std::string& boss : game_data::names().boss_stages)
    if (!boss.empty() && name == boss.substr(0, 8)) return true;
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.size() >= 4 && lower.find("boss") != std::string::npos) return true;
  // Names of three or more characters ending in a capital B count too; this uses the name as it
  // is, not the lowercased copy.
  return name.size() >= 3 && name.back() == 'B';
}

EnemySet collect_enemies() {
  EnemySet out;
  for (const u32 actor : actor_list()) {
    const u16 kind = guest::r16(actor + 14);
    const u32 flags = guest::r32(actor + 924);
    // Noted before the filter below, so a boss marks the fight even when it is not collected
    // itself.
    if (is_boss_enemy_kind(kind)) out.boss_present = true;
    // The all-ones value is tested first because it also has bit 4 set and would otherwise pass as
    // an enemy.
    if (flags == 0xFFFFFFFF || !(is_boss_enemy_kind(kind) || (flags & 4)) || kind == 168 || guest::r8(actor + 928) == 0)
      continue;
    const u32 key = actor_key(actor);
    // Two actors with one key cannot be told apart by a message, so the key is marked and both
    // sharing passes skip it.
    if (!out.enemies.emplace(key, actor).second) out.duplicates.insert(key);
  }
  return out;
}

void share_enemy_health(f64 now) {
  SharingState& s = sharing();
  WorldInbox& inbox = world_inbox();
  const StageName stage = guest::stage();
  // 1.
  if (!s.enemy_stage || *s.enemy_stage != stage) {
    // Addresses and health from the old stage mean nothing here, so all of it goes. The entry time
    // also decides who leads the stage.
    s.enemy_stage = stage;
    s.stage_entry_time = now;
    s.known.clear();
    s.health_pending.clear();
    s.room_health.clear();
    s.removed.clear();
  }
  // 2. Received health of this stage's enemies this game has seen.
  for (const EnemyHealthRecord& r : inbox.enemy_health.items()) {
    if (r.stage != stage) continue;
    const auto k = s.known.find(r.actor_key);
    // `known` dates from the previous pass, so records that arrive before an enemy was first seen
    // are dropped with the inbox.
    if (k == s.known.end()) continue;
    auto [it, fresh] = s.room_health.try_emplace(r.actor_key, SharingState::KnownEnemy{k->second.address, r.health});
    // The same key at another address is a newly loaded enemy, so the old lowest value must not
    // carry over to it.
    if (fresh || it->second.address != k->second.address) it->second = {k->second.address, r.health};
    else it->second.health = std::min(it->second.health, r.health);
  }
  inbox.enemy_health.clear();
  // 3.
  const EnemySet set = collect_enemies();
  const bool boss_fight = is_boss_stage(stage) || set.boss_present;
  bool changed = false;
  // 4.
  for (const auto& [key, actor] : set.enemies) {
    if (set.duplicates.count(key)) continue;
    s8 H = static_cast<s8>(guest::r8(actor + 929));
    // Lower than at the last pass means this game did the damage: from 20 to 15, 15 is reported. A
    // rise is not.
    if (const auto k = s.known.find(key); k != s.known.end() && k->second.address == actor && H < k->second.health) {
      s.health_pending[key] = {H, now};
      changed = true;
    }
    if (const auto rh = s.room_health.find(key); rh != s.room_health.end()) {
      if (rh->second.address == actor) {
        const s8 f = std::max<s8>(rh->second.health, 0);
        // The room can only lower health. With 12 here, a reported 7 is written and 15 ignored; a
        // negative report is written as 0.
        if (f < H) {
          const u16 kind = guest::r16(actor + 14);
          const char* suffix = "";
          if (rh->second.health <= 0 && !boss_fight && guest::r8(actor + 928) <= 9 && !s.removed.count(actor) &&
              !is_unshared_enemy_kind(kind) && !event_running()) {
            // Queued once per address and stage, and not in boss fights or during events, where
            // only the health is lowered.
            s.removals.push_back(actor);
            s.removed.insert(actor);
            suffix = ", removed";
          }
          guest::w8(actor + 929, static_cast<u8>(f));
          peer_info("mp: enemy {:04X} health {} -> {} from the room{}", kind, H, f, suffix);
          // Stored as known below, so the next pass does not take the room's damage for its own
          // and send it back.
          H = f;
        }
      } else {
        s.room_health.erase(rh);
      }
    }
    s.known[key] = {actor, H};
  }
  // 5.
  std::erase_if(s.known, [&](const auto& e) { return !set.enemies.count(e.first); });
  // 6.
  share_enemy_follow(now, stage, set, boss_fight);
  // 7.
  if (changed || now - s.last_health_send >= 0.5) {
    // A new drop goes out at once, then again about every half second until it is more than two
    // seconds old.
    s.last_health_send = now;
    std::vector<u8> event{static_cast<u8>(EventKind::EnemyHealth)};
    event.insert(event.end(), stage.begin(), stage.end());
    for (auto it = s.health_pending.begin(); it != s.health_pending.end();) {
      if (now - it->second.time > 2) {
        it = s.health_pending.erase(it);
        continue;
      }
      put_u32(event, it->first);
      event.push_back(static_cast<u8>(it->second.health));
      ++it;
    }
    // Nine bytes are the kind and the stage name alone, with no enemy to report.
    if (event.size() > 9) outgoing_events().push_back(std::move(event));
  }
}

void share_enemy_follow(f64 now, const StageName& stage, const EnemySet& set, bool boss_fight) {
  SharingState& s = sharing();
  const u32 player = guest::r32(kPlayerPointer);
  if (!guest::valid_pointer(player, kActorExtent)) return;
  struct Here {
    s32 index;
    f32 x, z;
  };
  // This player is always the first entry; the leader search below starts at the second because of
  // it.
  std::vector<Here> here{{own_index.load(), guest::rf32(player + 788), guest::rf32(player + 796)}};
  for (const auto& [index, p] : roster()) {
    if (p.world_text != rando::world_text() || p.states.empty()) continue;
    const StateSample& latest = p.states.back();
    if (now - latest.time >= 3) continue;
    const PlayerState st = decode_player_state(latest.state);
    if (std::memcmp(st.stage, stage.data(), 8) != 0) continue;
    here.push_back({index, st.position[0], st.position[2]});
  }
  if (here.size() < 2) {
    // Alone in the stage nobody needs to follow, and the choice is made anew when someone arrives.
    s.assignments.clear();
    return;
  }
  // The stage leader: the longest in the stage, ties within 0.5 s to the lower index.
  WorldInbox& inbox = world_inbox();
  s32 leader = own_index.load();
  f64 lead = now - s.stage_entry_time;
  for (size_t i = 1; i < here.size(); ++i) {
    const auto t = inbox.follow_stage_times.find(here[i].index);
    if (t == inbox.follow_stage_times.end() || t->second.stage != stage || now - t->second.time > 2) continue;
    // The reported time is carried forward by its age: 40 s received 0.8 s ago counts as 40.8.
    const f64 est = t->second.seconds + (now - t->second.time);
    if (est > lead + 0.5 || (std::fabs(est - lead) <= 0.5 && here[i].index < leader)) {
      leader = here[i].index;
      lead = est;
    }
  }
  std::vector<u8> event{static_cast<u8>(EventKind::EnemyFollow)};
  event.insert(event.end(), stage.begin(), stage.end());
  put_f32(event, static_cast<f32>(now - s.stage_entry_time));
  // At most ten position events a second.
  const bool sending = now - s.last_follow_send >= 0.1;
  const auto table = inbox.follow_tables.find(stage);
  for (const auto& [key, actor] : set.enemies) {
    const u16 kind = guest::r16(actor + 14);
    if (set.duplicates.count(key) || is_unshared_enemy_kind(kind)) continue;
    const bool boss = is_boss_enemy_kind(kind);
    if (!boss && boss_fight) continue;
    const f32 t = guest::rf32(actor + 788), u = guest::rf32(actor + 796);
    const auto distance = [&](const Here& h) { return std::sqrt((h.x - t) * (h.x - t) + (h.z - u) * (h.z - u)); };
    const Here* nearest = &here[0];
    for (const Here& h : here)
      if (distance(h) < distance(*nearest) || (distance(h) == distance(*nearest) && h.index < nearest->index)) nearest = &h;
    auto [a, fresh] = s.assignments.try_emplace(key, nearest->index);
    if (!fresh) {
      const Here* assigned = nullptr;
      for (const Here& h : here)
        if (h.index == a->second) assigned = &h;
      // The enemy changes hands only when its player has gone or is clearly farther away: with the
      // nearest at 400, beyond 800. This keeps it from flipping between two players at similar
      // distances.
      if (!assigned || distance(*assigned) > 1.25f * distance(*nearest) + 300) a->second = nearest->index;
    }
    if (boss) a->second = leader;
    if (a->second != own_index.load()) {
      if (table == inbox.follow_tables.end()) continue;
      const auto target = table->second.entries.find(key);
      // Without a position from the last half second the enemy is left to this game.
      if (target == table->second.entries.end() || now - target->second.time > 0.5) continue;
      const FollowEntry& f = target->second;
      const f32 x = guest::rf32(actor + 788), y = guest::rf32(actor + 792), z = guest::rf32(actor + 796);
      const f32 dx = f.x - x, dy = f.y - y, dz = f.z - z;
      const f32 M = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (boss && M > 1500) continue;
      // Each pass closes 35% of the gap, so 100 units become 65; an ordinary enemy more than 600
      // away jumps there at once.
      const f32 b = !boss && M > 600 ? 1.0f : 0.35f;
      const auto set_f32 = [](u32 address, f32 v) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        guest::w32(address, bits);
      };
      set_f32(actor + 788, x + b * dx);
      set_f32(actor + 792, y + b * dy);
      set_f32(actor + 796, z + b * dz);
      for (const auto& [offset, goal] : {std::pair<u32, u16>{802, f.angle_a}, std::pair<u32, u16>{810, f.angle_b}}) {
        const u16 current = guest::r16(actor + offset);
        // The signed 16-bit difference turns the short way round: from 0xFF00 to 0x0100 is +512,
        // not -65024.
        const s16 diff = static_cast<s16>(static_cast<u16>(goal - current));
        guest::w16(actor + offset, static_cast<u16>(current + static_cast<s32>(b * diff)));
      }
      if (debug_enabled() && now - s.last_follow_debug > 1) {
        s.last_follow_debug = now;
        peer_info("mp: enemy {:04X} follows player {}: {:.0f} apart", kind, f.sender, M);
      }
    } else if (sending && event.size() <= 1180) {
      put_u32(event, key);
      put_f32(event, guest::rf32(actor + 788));
      put_f32(event, guest::rf32(actor + 792));
      put_f32(event, guest::rf32(actor + 796));
      put_u16(event, guest::r16(actor + 802));
      put_u16(event, guest::r16(actor + 810));
    }
  }
  if (sending) {
    // Sent even without enemies, because other games read the stage time in it to find the leader.
    outgoing_events().push_back(std::move(event));
    s.last_follow_send = now;
  }
}
}  // namespace ks::mp
