// sfhd_rando's run inside the test program, so that a kill test stops it at a known point
// instead of racing it: the test program runs itself as the child (its disabled case
// RandoChild.DISABLED_Run, linked in with this file), which runs the randomizer from its
// working folder, prints kPaused when the staged file it was given is written and about to be
// flushed, and waits there to be killed (or, given a release file, until that file exists).
#pragma once
#include <filesystem>

#include "support/child_process.h"

namespace rando_child {
inline constexpr const char* kPaused = "Paused before flushing the staged file";

// The options of such a child, paused at `staged` (working folder and HOME left to the caller);
// with `release`, the child goes on once that file exists.
ks::test::ChildOptions pausedAt(const std::filesystem::path& staged, const std::filesystem::path& release = {});
}  // namespace rando_child
