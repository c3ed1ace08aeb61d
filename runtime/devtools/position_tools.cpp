// The position log, the teleports and the actor dump, on the game's main-loop thread.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>

#include "core/guest_memory.h"
#include "core/log.h"
#include "devtools/debug.h"
#include "devtools/memory_tools.h"
#include "devtools/playtest.h"
#include "platform/env.h"
#include "platform/file_handle.h"
#include "platform/utf8_path.h"

namespace ks::playtest {
namespace {
// Logic ticks since the driver last had control; the default time base for teleports.
u32 g_ticks = 0;
// Frame of the last tick that found a player. Entries are compared with the span since then, so
// frames skipped between two ticks are not missed.
u32 g_last_teleport_frame = 0;
u32 g_last_dump_frame = 0;

f32 load_f32(u32 address) { return mem::load_be<f32>(mem::host_ptr(address)); }
void store_f32(u32 address, f32 v) { mem::store_be<f32>(mem::host_ptr(address), v); }
// The player pointer is tested like the walk's addresses, so a stale value cannot reach
// outside guest memory.
u32 player_actor() {
  const u32 p = mem::load_be<u32>(mem::host_ptr(loc::player));
  // 0x330 bytes cover every field used here; the farthest is the 16-bit angle at 0x32A.
  return accepted_address(p) && mem::is_guest_range(p, 0x330) ? p : 0;
}
}  // namespace

bool accepted_address(u32 address) { return address >= 0x10000000 && address < 0x50000000 && address % 4 == 0; }

std::vector<Teleport> parse_teleports(const char* text) {
  std::vector<Teleport> out;
  const char* p = text;
  while (*p) {
    Teleport t;
    // The angle is optional: "600:1,2,3" fills four fields and keeps angle 0. An entry with fewer
    // is dropped and reading resumes after the next semicolon.
    if (std::sscanf(p, "%u:%f,%f,%f,%d", &t.tick, &t.x, &t.y, &t.z, &t.angle) >= 4) out.push_back(t);
    const char* semicolon = std::strchr(p, ';');
    if (!semicolon) break;
    p = semicolon + 1;
  }
  return out;
}

bool actor_dump_due(const char* text, u32 last, u32 now) {
  const char* p = text;
  for (;;) {
    const u32 v = debug::parse_u32(p, nullptr, 10);
    // Open below and closed above: with last 298 and now 301 an entry 300 is due, and on the next
    // call, with last 301, it no longer is. An entry of 0 is never due, as no unsigned value lies
    // below it.
    if (last < v && v <= now) return true;
    const char* comma = std::strchr(p, ',');
    if (!comma) return false;
    p = comma + 1;
  }
}

// Doesn't check player; the caller must pass an address whose fields up to 0x32C are guest memory,
// as player_actor ensures.
void apply_teleport(u32 player, const Teleport& t) {
  // The position is stored in two places; the one at 0x314 is what the position log reads back.
  for (u32 base : {0x314u, 0x300u}) {
    store_f32(player + base, t.x);
    store_f32(player + base + 4, t.y);
    store_f32(player + base + 8, t.z);
  }
  // Negative angles wrap to 16 bits: -16384 is stored as 0xC000, and the position log turns it
  // back by reading it as signed.
  mem::store_be<u16>(mem::host_ptr(player + 0x322), static_cast<u16>(t.angle));
  mem::store_be<u16>(mem::host_ptr(player + 0x32A), static_cast<u16>(t.angle));
  log::info("teleport: player to {:.0f} {:.0f} {:.0f} angle {}", t.x, t.y, t.z, t.angle);
}

void poslog_teleport_tick(bool driver_active) {
  static const bool poslog = platform::has_env("KS_POSLOG");
  static const auto teleport_text = platform::get_env("KS_TELEPORT");
  static const std::vector<Teleport> teleports = teleport_text ? parse_teleports(teleport_text->c_str())
                                                               : std::vector<Teleport>{};
  if (!poslog && !teleport_text) return;
  if (driver_active) {
    // Held at 0 during the drive, so tick 1 is the first tick after the driver finishes.
    g_ticks = 0;
    return;
  }
  // Counted before the player check, so ticks pass even while there is no player, and an entry for
  // such a tick is not made up later.
  const u32 t = ++g_ticks;
  const u32 player = player_actor();
  if (!player) return;
  if (poslog && t % 30 == 0)
    log::info("player tick {} pos {:.0f} {:.0f} {:.0f} angle {}", t, load_f32(player + 0x314), load_f32(player + 0x318),
              load_f32(player + 0x31C), static_cast<s16>(mem::load_be<u16>(mem::host_ptr(player + 0x32A))));
  static const bool by_frame = platform::has_env("KS_TELEPORT_FRAME");
  const u32 f = debug::frame_number();
  const u32 last = g_last_teleport_frame;
  // Not reached while the driver runs or the player is missing. In frame mode, entries whose frame
  // passed meanwhile are therefore applied at the next tick that gets here.
  g_last_teleport_frame = f;
  // Several entries can be due at once; they are applied in list order, so the last one decides
  // the position.
  for (const Teleport& e : teleports)
    if (by_frame ? (last < e.tick && e.tick <= f) : e.tick == t) apply_teleport(player, e);
}

void dump_actors(u32 frame, s32& count) {
  u32 node = mem::load_be<u32>(mem::host_ptr(loc::actor_list));
  if (!accepted_address(node)) return;
  // The bound ends the walk even if the list loops back on itself, as it may when its links are
  // damaged.
  for (int visited = 0; visited < 4096; ++visited) {
    // 16 bytes take in both links read below, at offsets 8 and 12.
    if (!mem::is_guest_range(node, 16)) return;
    const u32 actor = mem::load_be<u32>(mem::host_ptr(node + 12));
    const u32 next = mem::load_be<u32>(mem::host_ptr(node + 8));
    // A node without a plausible actor is passed over, and the walk goes on to the next one.
    if (accepted_address(actor) && mem::is_guest_range(actor, 0x300)) {
      const u16 proc = mem::load_be<u16>(mem::host_ptr(actor + 0x0E));
      log::info("actor {:08X} proc {:04X} home {:.0f} {:.0f} {:.0f} room {} param {:08X}", actor, proc,
                load_f32(actor + 0x2EC), load_f32(actor + 0x2F0), load_f32(actor + 0x2F4),
                static_cast<s8>(mem::host_ptr(actor + 0x2FE)[0]), mem::load_be<u32>(mem::host_ptr(actor + 0xB0)));
      const std::string name = fmt::format("actor_{}_{:04X}_{:08X}.bin", frame, proc, actor);
      if (std::FILE* f = platform::open_stream(platform::utf8_path(name), "wb")) {
        // Cut at the end of MEM2.
        const u32 size = std::min<u32>(1536, 0x50000000u - actor);
        // An actor at 0x4FFFFD00 has 0x300 bytes left before the end, so 768 are written instead
        // of 1536.
        std::fwrite(mem::host_ptr(actor), 1, size, f);
        std::fclose(f);
      }
      // Counts the actors logged, including those whose file could not be opened.
      ++count;
    }
    // A null link fails this test too, which is how a well-formed list ends.
    if (!accepted_address(next)) return;
    node = next;
  }
}

void actor_dump_tick() {
  static const auto text = platform::get_env("KS_ACTORS");
  if (!text) return;
  const u32 f = debug::frame_number();
  const u32 last = g_last_dump_frame;
  const bool due = actor_dump_due(text->c_str(), last, f);
  // Updated on every call, due or not, so each span starts where the previous one ended and an
  // entry triggers one dump.
  g_last_dump_frame = f;
  if (!due) return;
  s32 count = 0;
  dump_actors(f, count);
  log::info("actors: {} at frame {}", count, f);
}
}  // namespace ks::playtest
