#include "tweaks/game_names.h"

#include <mutex>

namespace {
struct State {
  std::mutex mutex;
  PatchingNames names;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

// Set on the main thread before the writers run; edits only read it afterwards.
const PatchingNames& patchingNames() { return state().names; }

void setPatchingNames(const PatchingNames& names) {
  std::lock_guard lock(state().mutex);
  state().names = names;
}
