// One online-play client for the end-to-end tests: joins a room with the online library,
// sends a player state, waits for the other players' states, says a line, prints what
// arrived and leaves.
//   mp_client SERVER ROOM NAME X PLAYERS [LINE]
// PLAYERS is how many other players to wait for; every line said in the room is waited for
// when LINE is given (each client says one). Exit 0 when all arrived, 1 on a time-out.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/guest_memory.h"
#include "online/mp.h"
#include "online/test_support.h"

using namespace ks;

using ks::mp_test::eventually;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: mp_client SERVER ROOM NAME X PLAYERS [LINE]\n");
    return 2;
  }
  const std::string server = argv[1], room = argv[2], name = argv[3];
  const float x = std::stof(argv[4]);
  const size_t others = std::stoul(argv[5]);
  const std::string line = argc > 6 ? argv[6] : "";
  mem::reserve_guest_memory();
  mp::join(server, room, name);
  // Every way out leaves the room first: its threads end before the program does.
  const struct Leave {
    ~Leave() { mp::wait_until_left(); }
  } leave;
  if (!eventually([] { return mp::in_room() || !mp::running.load(); })) return 1;
  std::printf("status %s\n", mp::status_text().c_str());
  if (!mp::in_room()) return 1;
  {
    std::lock_guard lock(mp::state_mutex());
    mp::PlayerState s;
    std::memcpy(s.stage, "TestStg", 7);
    s.position[0] = x;
    mp::local_player_state() = mp::encode_player_state(s);
    mp::local_player_state_valid() = true;
  }
  const bool states = eventually([&] {
    std::lock_guard lock(mp::state_mutex());
    if (mp::roster().size() < others) return false;
    for (const auto& [i, p] : mp::roster())
      if (p.states.empty()) return false;
    return true;
  });
  if (!states) return 1;
  // The others may leave once they have every line, so the roster is printed first.
  {
    std::lock_guard lock(mp::state_mutex());
    for (const auto& [i, p] : mp::roster()) {
      const mp::PlayerState s = mp::decode_player_state(p.states.back().state);
      std::printf("player %d %s slot %d x %g stage %.8s\n", i, p.name.c_str(), p.colour_slot, s.position[0], s.stage);
    }
  }
  if (!line.empty()) {
    mp::send_chat(line);
    if (!eventually([&] { return mp::chat_lines(50).size() >= others + 1; })) return 1;
  }
  for (const auto& l : mp::chat_lines(50)) std::printf("chat %s slot %d: %s\n", l.name.c_str(), l.slot, l.text.c_str());
  std::fflush(stdout);
  mp::disconnect();
  std::printf("status %s\n", mp::status_text().c_str());
  return 0;
}
