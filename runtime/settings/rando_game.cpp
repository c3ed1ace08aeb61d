#include "settings/rando_game.h"

#include <mutex>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "settings/settings.h"

namespace ks::rando {
namespace {
std::string g_world_text;
}

const std::string& world_text() { return g_world_text; }
void set_world_text(std::string text) { g_world_text = std::move(text); }

namespace {
std::filesystem::path g_work_override;
}

void set_work_dir_override(std::filesystem::path dir) { g_work_override = std::move(dir); }

std::filesystem::path work_dir() {
  return g_work_override.empty() ? paths().app_data / "randomizer" : g_work_override;
}

namespace {
// The randomizer's files at the top of a copy it writes.
constexpr const char* kCommitRecord = ".sfhd_commit";
constexpr const char* kCopyRecord = ".sfhd_copy_record";

struct Candidate {
  std::filesystem::path copy;
  bool named = false;
};

// The copy the settings and KS_RANDO_GAME ask for, before it is checked.
Candidate candidate() {
  if (auto v = platform::get_env("KS_RANDO_GAME"); v && !v->empty())
    return {absolute_user_path(platform::utf8_path(*v)), true};
  bool enabled;
  {
    std::lock_guard lock(settings::mutex());
    enabled = settings::live().randomizer.enabled;
  }
  if (!enabled) return {};
  const auto game = work_dir() / "game";
  std::error_code ec;
  return {std::filesystem::exists(game / "code" / "ostra.rpx", ec) ? game : std::filesystem::path(), false};
}
}  // namespace

std::string randomized_copy_problem(const std::filesystem::path& copy, bool named) {
  std::error_code ec;
  if (std::filesystem::exists(copy / kCommitRecord, ec))
    return "The randomized copy in " + platform::path_utf8(copy) +
           " was left half written by a randomizer run that was stopped; generate a seed again to finish or "
           "undo it. Playing the game without randomization.";
  if (!named && !std::filesystem::is_regular_file(copy / kCopyRecord, ec))
    return "The randomized copy in " + platform::path_utf8(copy) +
           " has no copy record (an unfinished run, or one made by an earlier randomizer); generate a seed again. "
           "Playing the game without randomization.";
  return {};
}

std::string randomized_copy_notice() {
  const Candidate c = candidate();
  return c.copy.empty() ? std::string() : randomized_copy_problem(c.copy, c.named);
}

std::filesystem::path randomized_game_dir() {
  const Candidate c = candidate();
  if (c.copy.empty()) return {};
  if (const std::string problem = randomized_copy_problem(c.copy, c.named); !problem.empty()) {
    static std::once_flag said;
    std::call_once(said, [&] { log::warn("randomizer: {}", problem); });
    return {};
  }
  return c.copy;
}
}  // namespace ks::rando
