// One player of the world-sharing end-to-end test: a scripted fake game in its own guest
// memory, ticked like the game's task loop, in a room on the test relay.
//   share_client SERVER ROOM NAME maker|taker
// The taker says "ready" once its story is settled; the maker then changes a story bit, a
// switch byte and an item once its own story is settled too; the taker waits until all three
// show in its guest bytes and says "done"; both leave after that line.
// Exit 0 on success. No wait has a bound: before each it prints what it waits for, and the
// test ends a client that stops making progress.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/guest_context.h"
#include "core/guest_memory.h"
#include "online/mp.h"
#include "online/sharing.h"
#include "online/test_support.h"

using namespace ks;

namespace {
constexpr u32 kPlayer = 0x30000000;
constexpr u32 kDungeonByte2 = 0x148D210C + 2;

void fake_game() {
  std::memcpy(mem::host_ptr(mp::kStageRecord), "Isle01\0\0", 8);
  for (u32 i = 0; i < 21; ++i) mem::host_ptr(mp::kItemSlots)[i] = 0xFF;
  mem::host_ptr(mp::kItemSlots)[0] = 0x20;
  mem::store_be<u32>(mem::host_ptr(mp::kPlayerPointer), kPlayer);
  mem::host_ptr(mp::kStageGroup)[0] = 3;
}

// One pass of the game's task loop; the game itself would load the requested stage.
void game_tick(GuestContext& ctx) {
  mp::count_game_frame();
  mp::capture_local_state();
  mp::apply_on_game_thread(&ctx);
  mem::host_ptr(mp::kNextStageRequest)[0] = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool said(const std::string& text) {
  for (const auto& l : mp::chat_lines(50))
    if (l.text == text) return true;
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: share_client SERVER ROOM NAME maker|taker\n");
    return 2;
  }
  const bool maker = std::string(argv[4]) == "maker";
  mem::reserve_guest_memory();
  fake_game();
  GuestContext ctx{};
  ctx.gpr[1] = 0x30100000;
  mp::join(argv[1], argv[2], argv[3]);
  // Every way out leaves the room first: its threads end before the program does.
  const struct Leave {
    ~Leave() { mp::wait_until_left(); }
  } leave;
  const auto ticking_until = [&](const char* what, auto done) {
    std::printf("waiting for %s\n", what);
    std::fflush(stdout);
    while (!done()) game_tick(ctx);
  };
  ticking_until("the room", [] {
    std::lock_guard lock(mp::state_mutex());
    return mp::in_room() && !mp::roster().empty();
  });
  const auto settled = [] {
    std::lock_guard lock(mp::state_mutex());
    return mp::sharing().story_active && mp::sharing().stability >= 32;
  };
  if (maker) {
    // Switch changes are only resent for 2 s, so the taker must be sharing before they happen.
    ticking_until("a settled story and \"ready\"", [&] { return settled() && said("ready"); });
    mem::host_ptr(mp::story_byte_address(5, 3))[0] |= 0x20;
    mem::host_ptr(kDungeonByte2)[0] |= 0x04;
    mem::host_ptr(mp::kItemSlots + 1)[0] = 0x30;
    std::printf("changed\n");
    ticking_until("\"done\"", [] { return said("done"); });
  } else {
    ticking_until("a settled story", settled);
    mp::send_chat("ready");
    ticking_until("the story bit, the switch byte and the item", [] {
      return (mem::host_ptr(mp::story_byte_address(5, 3))[0] & 0x20) && (mem::host_ptr(kDungeonByte2)[0] & 0x04) &&
             mem::host_ptr(mp::kItemSlots + 1)[0] == 0x30;
    });
    std::printf("shared story switch item\n");
    mp::send_chat("done");
    ticking_until("\"done\" to come back", [] { return said("done"); });
  }
  std::fflush(stdout);
  mp::disconnect();
  return 0;
}
