// A player for whole-program runs: joins a room with the online library, then keeps moving
// its player state and says "round N" after every 25 states' worth of moves, until killed
// or until the connection ends.
//   mp_peer SERVER ROOM NAME
// Prints "peer: in room" once joined; exit 1 when the join fails or the connection ends,
// after leaving the room.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/guest_memory.h"
#include "online/mp.h"
#include "online/test_support.h"

using namespace ks;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mp_peer SERVER ROOM NAME\n");
    return 2;
  }
  mem::reserve_guest_memory();
  mp::join(argv[1], argv[2], argv[3]);
  if (!mp_test::eventually([] { return mp::in_room() || !mp::running.load(); }) || !mp::in_room()) {
    std::printf("peer: no room (%s)\n", mp::status_text().c_str());
    mp::wait_until_left();
    return 1;
  }
  std::printf("peer: in room\n");
  std::fflush(stdout);
  for (int step = 1;; ++step) {
    if (!mp::running.load()) {
      std::printf("peer: the connection ended (%s)\n", mp::status_text().c_str());
      mp::wait_until_left();
      return 1;
    }
    {
      std::lock_guard lock(mp::state_mutex());
      mp::PlayerState s;
      std::memcpy(s.stage, "TestStg", 7);
      s.position[0] = float(step);
      mp::local_player_state() = mp::encode_player_state(s);
      mp::local_player_state_valid() = true;
    }
    if (step % 25 == 0) mp::send_chat("round " + std::to_string(step / 25));
    // Paces the moves near the connection's own state rate; nothing waits on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
