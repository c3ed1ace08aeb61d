// Every message from the relay goes through handle_message: length checks, the roster and
// what was received from each player, chat lines and the world-sharing lists.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <limits>
#include <cstring>

#include "core/log.h"
#include "online/mp.h"
#include "online/peer_log.h"
#include "online/world_inbox.h"
#include "settings/rando_game.h"

namespace ks::mp {
namespace {
StageName stage_at(const u8* p) {
  StageName s;
  std::memcpy(s.data(), p, 8);
  return s;
}

// The wire's little-endian s16 are the host's own.
static_assert(std::endian::native == std::endian::little);
// Copies n matrices of 24 bytes each, so 64 of them take 1536 bytes. The caller must have checked
// that they lie within the message.
void read_matrices(std::vector<PackedMatrix>& out, const u8* p, size_t n) {
  out.resize(n);
  std::memcpy(out.data(), p, 24 * n);
}

// Capacity is counted, not size: a slot used again for fewer matrices still holds the memory of
// the larger sample.
size_t sample_bytes(const RigidSample& s) { return s.matrices.capacity() * sizeof(PackedMatrix); }
size_t sample_bytes(const SkinSample& s) {
  return s.matrices.capacity() * sizeof(PackedMatrix) + s.draw_keys.capacity() * sizeof(u32);
}
template <typename RingT>
size_t ring_bytes(const RingT& ring) {
  size_t n = 0;
  for (size_t i = 0; i < ring.size(); ++i) n += sample_bytes(ring[i]);
  return n;
}
// Picks the age index that belongs to a map: u16 keys are skin part ids, the others rigid part
// keys. The map argument is there only so that the types can be deduced.
template <typename Key, typename RingT>
std::set<std::pair<f64, Key>>& age_index(RemotePlayer& player, std::map<Key, RingT>&) {
  if constexpr (std::is_same_v<Key, u16>) return player.skin_age;
  else return player.rigid_age;
}
// The time under which a ring is filed in its age index, kNoSample when it is empty. Entries are
// found by exact time and key, so this has to be read before the ring changes; afterwards the old
// entry could no longer be found.
f64 newest_time(const auto& ring) { return ring.empty() ? kNoSample : ring.back().time; }

// Moves a ring's entry in the age index from `before` to its time now, without allocating.
template <typename Key>
void restamp(std::set<std::pair<f64, Key>>& index, f64 before, Key key, f64 now, Key new_key) {
  if (auto node = index.extract({before, key})) {
    node.value() = {now, new_key};
    index.insert(std::move(node));
  } else {
    index.insert({now, new_key});
  }
}

// Drops a ring's samples but keeps its map entry. Time and bytes are taken before clear(), which
// would wipe both, and the subtraction is capped so the unsigned total stops at zero instead of
// wrapping.
template <typename Key, typename RingT>
void empty_ring(RemotePlayer& player, std::map<Key, RingT>& rings, typename std::map<Key, RingT>::iterator it) {
  const f64 before = newest_time(it->second);
  player.part_bytes -= std::min(player.part_bytes, ring_bytes(it->second));
  it->second.clear();
  restamp(age_index(player, rings), before, it->first, kNoSample, it->first);
}

// The ring for a key; past the cap the ring received longest ago is given the new key.
// Senders walk their parts in ascending order, so the entry after the last one found is
// usually the next one asked for.
template <typename Key, typename RingT>
typename std::map<Key, RingT>::iterator ring_for(RemotePlayer& player, std::map<Key, RingT>& rings, Key key,
                                                 size_t cap, typename std::map<Key, RingT>::iterator& hint) {
  // Hands back the hinted entry and moves the hint to the next one. With keys 3, 5 and 9 in the
  // map and asked for in that order, 5 and 9 are found without a search.
  if (hint != rings.end() && hint->first == key) return hint++;
  if (auto it = rings.find(key); it != rings.end()) {
    hint = std::next(it);
    return it;
  }
  // The map is about to change, perhaps by taking out the very entry the hint points to; end()
  // stays valid and makes the caller search afresh.
  hint = rings.end();
  auto& index = age_index(player, rings);
  // The index sorts by time and then key, so its first entry is the ring to give up. Empty rings,
  // filed under kNoSample, are meant to come before those with samples.
  if (rings.size() >= cap && !index.empty()) {
    const Key oldest_key = index.begin()->second;
    auto oldest = rings.find(oldest_key);
    if (oldest != rings.end()) {
      empty_ring(player, rings, oldest);
      // The index entry is renamed while it can still be found under the old key; only then does
      // the map node get its new key. Both steps move existing nodes, so a full map takes a new
      // part without allocating one.
      restamp(index, kNoSample, oldest_key, kNoSample, key);
      auto node = rings.extract(oldest);
      node.key() = key;
      return rings.insert(std::move(node)).position;
    }
  }
  auto it = rings.try_emplace(key).first;
  // Filed as empty until put_sample stamps it with a time. Each ring has one index entry, and
  // restamp keeps it that way.
  index.insert({kNoSample, key});
  return it;
}

// The oldest ring of one kind with a sample in it, never `keep`.
template <typename Key>
const std::pair<f64, Key>* oldest_filled(const std::set<std::pair<f64, Key>>& index, const Key* keep) {
  // Starting after kNoSample with the largest key skips every empty ring, whatever its key. With
  // entries (kNoSample, 7) and (12.5, 3), the search begins at 12.5.
  for (auto it = index.upper_bound({kNoSample, std::numeric_limits<Key>::max()}); it != index.end(); ++it)
    if (!keep || *keep != it->second) return &*it;
  return nullptr;
}

// Empties the rings received longest ago, never the one just written (`keep_skin` or
// `keep_rigid`), until the player is within kMaxPartBytes again. Rings are emptied, not
// erased, so iterators into the maps stay valid.
void keep_within_budget(RemotePlayer& player, const u16* keep_skin, const u32* keep_rigid) {
  while (player.part_bytes > kMaxPartBytes) {
    const auto* skin = oldest_filled(player.skin_age, keep_skin);
    const auto* rigid = oldest_filled(player.rigid_age, keep_rigid);
    // The older of the two candidates is emptied; on equal times the skin ring goes.
    if (rigid && (!skin || rigid->first < skin->first)) {
      auto it = player.rigid_parts.find(rigid->second);
      // An index entry without a ring would free nothing, so the loop ends here instead of
      // spinning.
      if (it == player.rigid_parts.end()) return;
      empty_ring(player, player.rigid_parts, it);
    } else if (skin) {
      auto it = player.skin_palettes.find(skin->second);
      if (it == player.skin_palettes.end()) return;
      empty_ring(player, player.skin_palettes, it);
    } else {
      // Only the kept ring, if any, still has samples: the player stays over the limit rather than
      // lose what just arrived.
      return;
    }
  }
}

// Writes a new newest sample into the ring and counts what it changed in the player's bytes.
template <typename Key, typename RingT, typename Fill>
void put_sample(RemotePlayer& player, std::map<Key, RingT>& rings, typename std::map<Key, RingT>::iterator it,
                f64 t, Fill fill) {
  // Read before push_slot, which makes the new slot the newest sample and hides the time the index
  // still holds.
  const f64 before_time = newest_time(it->second);
  auto& s = it->second.push_slot();
  // The slot may bring memory from an earlier sample. Its bytes are taken off the total and the
  // filled slot's put on: 240 before and 480 after raise the total by 240.
  const size_t before = sample_bytes(s);
  fill(s);
  s.time = t;
  restamp(age_index(player, rings), before_time, it->first, t, it->first);
  player.part_bytes = player.part_bytes - std::min(player.part_bytes, before) + sample_bytes(s);
  if (player.part_bytes > kMaxPartBytes) {
    // The ring just written is named as the one to keep, so making room cannot empty it.
    const Key key = it->first;
    if constexpr (std::is_same_v<Key, u16>) keep_within_budget(player, &key, nullptr);
    else keep_within_budget(player, nullptr, &key);
  }
}

// What the roster line last said, so it is written only when the roster changes; under
// state_mutex().
struct RosterLog {
  std::string last;
  // Limits the warning about an oversized roster to once until reset_roster_log().
  bool told_oversized = false;
};
RosterLog& roster_log() {
  static RosterLog r;
  return r;
}

void handle_welcome(const u8* m, s32 length) {
  // Byte 1 is this player's index and byte 2 the colour slot, so three bytes are needed.
  if (length < 3) return;
  const std::string room = room_code(), name = player_name();
  // A welcome for a connection that was left or joined anew changes nothing.
  const auto lock = lock_status_if_current();
  if (!lock.owns_lock()) return;
  // Only the first welcome of a connection is logged and shown; a repeated one just refreshes the
  // index and slot. Index 0 is shown as player 1.
  if (!joined.load()) {
    log::info("mp: joined room {} as player {} ({})", room, m[1] + 1, name);
    set_status_locked(fmt::format("In room {} as player {}", room, m[1] + 1));
  }
  own_index = m[1];
  own_colour_slot = m[2];
  note_welcomed(m[1]);
  // Set last, so a thread that sees `joined` also finds the index and colour slot in place.
  joined = true;
}

void handle_refused(const u8* m, s32 length) {
  // handle_message lets no empty message through, so length - 1 is at least zero; a refusal
  // without text gives an empty reason.
  const std::string reason = printable(cut_utf8(std::string_view(reinterpret_cast<const char*>(m + 1), length - 1), kMaxChatBytes));
  peer_error("mp: the server refused to join: {}", reason);
  // Out of the room at once: the page shows why, and no chat line waits for a thread that ends.
  end_connection("Refused: " + reason);
}

void handle_roster(const u8* m, s32 length) {
  std::lock_guard lock(state_mutex());
  // Checked under the state mutex, which a join takes to clear the roster after it begins a
  // new connection: what an older one still reads never reaches the new room.
  if (!connection_current()) return;
  // A message of the type byte alone is an empty roster; there is no count byte to read then.
  const int count = length == 1 ? 0 : m[1];
  RosterLog& log_state = roster_log();
  std::map<s32, RemotePlayer> next;
  std::vector<std::string> names;
  auto& current = roster();
  // A room holds kRoomSize players with this one; the own entry, wherever the server puts
  // it, is taken out before the cut.
  int listed = 0;
  // An entry takes 18 bytes: index, colour slot and a 16-byte name field. The list ends at the
  // first one that does not fit: 40 bytes hold two entries, which end at 38, whatever the count
  // says.
  for (int i = 0; i < count && 2 + 18 * (i + 1) <= length; ++i) {
    const u8* e = m + 2 + 18 * i;
    const s32 index = e[0];
    if (index == own_index.load()) continue;
    // Counted before the cut, so that the warning below sees how many the server really listed.
    ++listed;
    // Everything kept per player would multiply by up to 255 players.
    if (next.size() >= static_cast<size_t>(kRoomSize - 1) && !next.count(index)) continue;
    RemotePlayer player;
    // A known player's record is moved over with its samples, so a new roster does not interrupt
    // their motion. An index listed twice takes its record back out of `next` instead of starting
    // empty.
    if (auto node = current.extract(index)) player = std::move(node.mapped());
    else if (auto again = next.extract(index)) player = std::move(again.mapped());
    player.colour_slot = e[1];
    player.name = printable(read_name_field(e + 2));
    names.push_back(player.name);
    next[index] = std::move(player);
  }
  if (listed > kRoomSize - 1) {
    if (!log_state.told_oversized)
      log::warn("mp: the server sent a roster of {} players, more than a room holds; only the first {} others are kept",
                count, kRoomSize - 1);
    log_state.told_oversized = true;
  }
  // Players still in the old map were not listed or fell to the cut; they are dropped with
  // everything received from them.
  current = std::move(next);
  std::string joined_names;
  for (size_t i = 0; i < names.size(); ++i) joined_names += (i ? ", " : "") + names[i];
  std::string line = fmt::format("mp: room {}: {} other player(s){}{}", room_code(), current.size(),
                                 names.empty() ? "" : ": ", joined_names);
  if (line == log_state.last) return;
  peer_info("{}", line);
  log_state.last = std::move(line);
}

// One piece of a StateMessage, read before the state mutex is taken; its bytes stay in the
// message.
struct StatePiece {
  StateBlockType type;
  u32 key;  // rigid part key or skin part id
  // Points at the raw state for PlayerState, otherwise at matrix_count matrices of 24 bytes. Valid
  // only as long as the message buffer is.
  const u8* matrices;
  // key_count u32 values, null except for SkinPalette.
  const u8* draw_keys;
  u8 matrix_count;
  u8 key_count;
};

// Cuts a message into checked pieces without copying, so the lock need not be held for it. Byte 6
// is the number of blocks; each has a 5-byte header, with the type in byte 2 and the body length
// in bytes 3 and 4. The caller must have made sure of 7 bytes. A block that is cut short ends the
// walk, and the pieces before it still count.
void parse_state(const u8* m, size_t length, std::vector<StatePiece>& out) {
  out.clear();
  const int blocks = m[6];
  size_t offset = 7;
  for (int b = 0; b < blocks; ++b) {
    if (offset + 5 > length) break;
    const u8 type = m[offset + 2];
    const size_t L = read_u16(m + offset + 3);
    if (offset + 5 + L > length) break;
    const u8* p = m + offset + 5;
    // Moved on before the type is looked at, so an unknown or malformed block is stepped over by
    // its length.
    offset += 5 + L;
    if (type == static_cast<u8>(StateBlockType::PlayerState) && L == kPlayerStateSize) {
      out.push_back({StateBlockType::PlayerState, 0, p, nullptr, 0, 0});
    } else if (type == static_cast<u8>(StateBlockType::RigidParts) && L >= 1) {
      const int parts = p[0];
      size_t q = 1;
      for (int r = 0; r < parts && q + 5 <= L; ++r) {
        const u32 key = read_u32(p + q);
        const size_t n = p[q + 4];
        // A part has 1 to 8 matrices; one with two takes 5 + 48 = 53 bytes. A bad part ends the
        // block, because the start of the next one cannot be known, but the parts before it are
        // kept.
        if (n == 0 || n > 8 || q + 5 + 24 * n > L) break;
        out.push_back({StateBlockType::RigidParts, key, p + q + 5, nullptr, static_cast<u8>(n), 0});
        q += 5 + 24 * n;
      }
    } else if (type == static_cast<u8>(StateBlockType::SkinPalette) && L >= 4) {
      const size_t n = p[0], e = p[1];
      // The body is the matrix count, the draw key count, a two-byte id, the draw keys and then
      // the matrices. Two matrices and three draw keys need 48 + 12 + 4 = 64 bytes; a longer body
      // is accepted.
      if (n < 1 || n > 64 || L < 24 * n + 4 * e + 4) continue;
      out.push_back({StateBlockType::SkinPalette, read_u16(p + 2), p + 4 + 4 * e, p + 4, static_cast<u8>(n),
                     static_cast<u8>(e)});
    }
  }
}

// Longest time one step of handle_state worked under the state mutex since take_max_state_hold()
// last asked.
std::atomic<s64> g_max_hold_ns{0};
s64 steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void note_hold(s64 since) {
  const s64 held = steady_ns() - since;
  s64 seen = g_max_hold_ns.load(std::memory_order_relaxed);
  // A failed exchange loads the current value into `seen`, so the loop ends as soon as a longer
  // time is stored by anyone.
  while (held > seen && !g_max_hold_ns.compare_exchange_weak(seen, held, std::memory_order_relaxed)) {
  }
}

void handle_state(const u8* m, s32 length) {
  if (length < 7) return;
  // One thread dispatches; the pieces are kept between messages so a steady stream
  // allocates nothing.
  static thread_local std::vector<StatePiece> pieces;
  parse_state(m, static_cast<size_t>(length), pieces);
  const s32 sender = m[1];
  // One time for the whole message, so all its parts line up even when they are stored in several
  // steps.
  const f64 t = now_seconds();
  // The mutex is released after every kPartsPerStep pieces so that other threads get in between.
  // The connection is therefore checked and the player looked up again in each step: the roster
  // may have changed, and older references may be gone.
  for (size_t first = 0; first < pieces.size(); first += kPartsPerStep) {
    give_draw_a_turn();
    std::lock_guard lock(state_mutex());
    if (!connection_current()) return;
    // Taken once the lock is held, so time spent waiting for it is not counted.
    const s64 since = steady_ns();
    auto it = roster().find(sender);
    if (it == roster().end()) return;
    RemotePlayer& player = it->second;
    auto rigid_hint = player.rigid_parts.end();
    auto skin_hint = player.skin_palettes.end();
    const size_t last = std::min(pieces.size(), first + kPartsPerStep);
    for (size_t i = first; i < last; ++i) {
      const StatePiece& piece = pieces[i];
      if (piece.type == StateBlockType::PlayerState) {
        StateSample& s = player.states.push_slot();
        s.time = t;
        std::memcpy(s.state.data(), piece.matrices, kPlayerStateSize);
      } else if (piece.type == StateBlockType::RigidParts) {
        // The first key not below the wanted one, which is the wanted ring if it exists. For a new
        // part ring_for does its own search and adds it.
        if (rigid_hint == player.rigid_parts.end()) rigid_hint = player.rigid_parts.lower_bound(piece.key);
        auto ring = ring_for(player, player.rigid_parts, piece.key, kMaxRigidParts, rigid_hint);
        put_sample(player, player.rigid_parts, ring, t,
                   [&](RigidSample& s) { read_matrices(s.matrices, piece.matrices, piece.matrix_count); });
      } else {
        if (skin_hint == player.skin_palettes.end())
          skin_hint = player.skin_palettes.lower_bound(static_cast<u16>(piece.key));
        auto ring = ring_for(player, player.skin_palettes, static_cast<u16>(piece.key), kMaxSkinParts, skin_hint);
        put_sample(player, player.skin_palettes, ring, t, [&](SkinSample& s) {
          read_matrices(s.matrices, piece.matrices, piece.matrix_count);
          s.draw_keys.resize(piece.key_count);
          for (size_t k = 0; k < piece.key_count; ++k) s.draw_keys[k] = read_u32(piece.draw_keys + 4 * k);
        });
      }
    }
    note_hold(since);
  }
}

void handle_chat(const u8* m, s32 length) {
  // The text starts after the type, the sender's index and the 16-byte name field, and may be
  // empty.
  if (length < 18) return;
  const std::string name = printable(read_name_field(m + 2));
  const std::string text = printable(cut_utf8(std::string_view(reinterpret_cast<const char*>(m + 18), length - 18), kMaxChatBytes));
  peer_info("mp chat {}: {}", name, text);
  std::lock_guard lock(state_mutex());
  if (!connection_current()) return;
  // Stays -1 for this player's own lines and for senders not on the roster.
  s32 slot = -1;
  if (m[1] != own_index.load()) {
    if (auto it = roster().find(m[1]); it != roster().end()) slot = it->second.colour_slot;
  }
  auto& history = chat_history();
  history.push_back({name, text, now_seconds(), slot});
  while (history.size() > kChatHistory) history.erase(history.begin());
}

void handle_event(const u8* m, s32 length) {
  if (length < 7) return;
  const s32 sender = m[1];
  if (sender == own_index.load()) return;
  std::lock_guard lock(state_mutex());
  if (!connection_current()) return;
  auto it = roster().find(sender);
  RemotePlayer* player = it == roster().end() ? nullptr : &it->second;
  // False for a sender not on the roster. All kinds but WorldText and FullStory need it, so
  // progress from a different world never mixes with this one, and player is not null once it has
  // been checked.
  const bool same_world = player && player->world_text == rando::world_text();
  WorldInbox& inbox = world_inbox();
  const size_t len = length;
  switch (static_cast<EventKind>(m[6])) {
    case EventKind::WorldText: {
      if (!player) return;
      // This text is what same_world compares, so a player's other events count only after it
      // matches this game's.
      const std::string text(cut_utf8(std::string_view(reinterpret_cast<const char*>(m + 7), len - 7), kMaxWorldText));
      if (text != player->world_text)
        peer_info("mp: {} plays {}", player->name, text.empty() ? "the original game" : "a randomizer seed");
      player->world_text = text;
      return;
    }
    case EventKind::Inventory: {
      if (len < 63 || !same_world) return;
      InventorySnapshot snap;
      std::memcpy(snap.data(), m + 7, snap.size());
      inbox.inventories.push(snap);
      return;
    }
    case EventKind::FullStory: {
      // Taken from the story host alone and only at its exact size. The newest story replaces one
      // not yet used.
      if (len != 7 + 1 + kFullStoryBytes || sender != story_host()) return;
      FullStory story;
      story.sender = sender;
      story.epoch = m[7];
      std::memcpy(story.bytes.data(), m + 8, kFullStoryBytes);
      inbox.full_story = story;
      return;
    }
    case EventKind::StoryBits:
      if (!same_world) return;
      // A tail shorter than four bytes is ignored: ten bytes of data give two values.
      for (size_t o = 7; o + 4 <= len; o += 4) inbox.story_bits.push(read_u32(m + o));
      return;
    case EventKind::SwitchBits:
      if (len < 15 || !same_world) return;
      // The eight bytes at the start apply to all records of the message; they are copied in front
      // of each five-byte record so that it can be used by itself.
      for (size_t o = 15; o + 5 <= len; o += 5) {
        std::array<u8, 13> record;
        std::memcpy(record.data(), m + 7, 8);
        std::memcpy(record.data() + 8, m + o, 5);
        inbox.switch_records.push(record);
      }
      return;
    case EventKind::EnemyHealth:
      if (len < 15 || !same_world) return;
      for (size_t o = 15; o + 5 <= len; o += 5)
        inbox.enemy_health.push({stage_at(m + 7), read_u32(m + o), static_cast<s8>(m[o + 4])});
      return;
    case EventKind::EnemyFollow: {
      if (len < 19 || !same_world) return;
      const f64 now = now_seconds();
      const StageName stage = stage_at(m + 7);
      // How long the sender has been in the stage, kept even if no enemy follows;
      // share_enemy_follow picks the stage leader from it.
      inbox.follow_stage_times[sender] = {stage, read_f32(m + 15), now};
      FollowTable& table = inbox.follow_table(stage, now);
      for (size_t o = 19; o + 20 <= len; o += 20) {
        const u32 key = read_u32(m + o);
        auto entry = table.entries.find(key);
        if (entry == table.entries.end()) {
          // Skips this enemy instead of ending the loop, since later ones may already be in the
          // table and can still be updated.
          if (table.entries.size() >= kMaxFollowKeys) continue;
          entry = table.entries.emplace(key, FollowEntry{}).first;
        }
        entry->second = {read_f32(m + o + 4), read_f32(m + o + 8), read_f32(m + o + 12),
                         read_u16(m + o + 16), read_u16(m + o + 18), now, sender, 0};
      }
      return;
    }
    case EventKind::Cutscene: {
      // note_handled comes last, so a message refused for its size or world does not use up its
      // sequence number.
      if (len != 38 || !same_world || !inbox.note_handled(sender, read_u16(m + 7))) return;
      PendingCutscene c;
      c.stage = stage_at(m + 9);
      c.room = static_cast<s8>(m[17]);
      c.x = read_f32(m + 18);
      c.z = read_f32(m + 22);
      std::memcpy(c.next.data(), m + 26, 12);
      c.time = now_seconds();
      c.sender_name = player->name;
      inbox.cutscene = std::move(c);
      return;
    }
    case EventKind::BossWarp: {
      if (len != 22 || !same_world || !inbox.note_handled(sender, read_u16(m + 7))) return;
      inbox.boss_warp.stage_group = static_cast<s8>(m[9]);
      std::memcpy(inbox.boss_warp.next.data(), m + 10, 12);
      inbox.boss_warp.time = now_seconds();
      inbox.boss_warp_pending = true;
      peer_info("mp: {} warped out of the dungeon after its boss", player->name);
      return;
    }
  }
}
}  // namespace

void reset_roster_log() { roster_log() = RosterLog{}; }

// Reads and resets in one exchange, so a hold noted meanwhile is not lost. Nanoseconds become
// seconds.
f64 take_max_state_hold() { return static_cast<f64>(g_max_hold_ns.exchange(0)) / 1e9; }

// True the first time a sender's sequence number is seen. The set answers the question and the
// queue remembers the order, so only the last kMaxIncoming pairs are kept; one that has dropped
// out counts as new again.
bool WorldInbox::note_handled(s32 sender, u16 sequence) {
  if (!handled.insert({sender, sequence}).second) return false;
  handled_order.push_back({sender, sequence});
  if (handled_order.size() > kMaxIncoming) {
    handled.erase(handled_order.front());
    handled_order.pop_front();
  }
  return true;
}

// Finds or creates a stage's table and marks it as used now. When there is no room, the table left
// alone the longest is erased, so a reference from an earlier call for another stage may no longer
// be valid.
FollowTable& WorldInbox::follow_table(const StageName& stage, f64 now) {
  auto it = follow_tables.find(stage);
  if (it == follow_tables.end()) {
    if (follow_tables.size() >= kMaxFollowTables) {
      auto oldest = std::min_element(follow_tables.begin(), follow_tables.end(),
                                     [](const auto& a, const auto& b) { return a.second.updated < b.second.updated; });
      follow_tables.erase(oldest);
    }
    it = follow_tables.emplace(stage, FollowTable{}).first;
  }
  it->second.updated = now;
  return it->second;
}

void handle_message(const u8* bytes, s32 length) {
  // The handlers rely on this check: they may read byte 0 and need test only for the bytes after
  // it.
  if (length <= 0 || !bytes || !connection_current()) return;
  switch (static_cast<MessageType>(bytes[0])) {
    case MessageType::Welcome: return handle_welcome(bytes, length);
    case MessageType::Refused: return handle_refused(bytes, length);
    case MessageType::Roster: return handle_roster(bytes, length);
    case MessageType::State: return handle_state(bytes, length);
    case MessageType::Chat: return handle_chat(bytes, length);
    case MessageType::Event: return handle_event(bytes, length);
    default: return;
  }
}
}  // namespace ks::mp
