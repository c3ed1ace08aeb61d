#include "settings/rando_game.h"

#include <mutex>
#include <system_error>

#include "core/paths.h"
#include "platform/env.h"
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

std::filesystem::path randomized_game_dir() {
  if (auto v = platform::get_env("KS_RANDO_GAME"); v && !v->empty()) return absolute_user_path(*v);
  bool enabled;
  {
    std::lock_guard lock(settings::mutex());
    enabled = settings::live().randomizer.enabled;
  }
  if (!enabled) return {};
  const auto game = work_dir() / "game";
  std::error_code ec;
  return std::filesystem::exists(game / "code" / "ostra.rpx", ec) ? game : std::filesystem::path();
}
}  // namespace ks::rando
