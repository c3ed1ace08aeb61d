#include "settings/rando_game.h"

#include <limits>
#include <mutex>
#include <system_error>

#include "core/log.h"
#include "core/paths.h"
#include "platform/env.h"
#include "platform/file_identity.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"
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
  const auto game = newest_copy(work_dir());
  std::error_code ec;
  return {std::filesystem::exists(game / "code" / "ostra.rpx", ec) ? game : std::filesystem::path(), false};
}
}  // namespace

std::filesystem::path copy_folder(const std::filesystem::path& work, int which) {
  return work / (which == 0 ? "game" : "game2");
}

namespace {
// The run a copy's record names ("run <token>" on its second line); empty for none.
std::string record_token(const std::filesystem::path& copy) {
  std::string text;
  if (platform::read_whole_file(copy / kCopyRecord, text) != 0) return {};
  const std::size_t at = text.find("\nrun ");
  if (at == std::string::npos || text.rfind('\n', at - 1) != std::string::npos) return {};
  const std::size_t end = text.find('\n', at + 5);
  return end == std::string::npos ? std::string() : text.substr(at + 5, end - at - 5);
}

// Where the launcher's note of the runs it started (oldest first, a token at the head of each
// line) names the token: later runs are further on; -1 when it is not noted.
long run_order(const std::string& runs, const std::string& token) {
  long found = -1, line = 0;
  for (std::size_t start = 0; !token.empty() && start < runs.size(); ++line) {
    std::size_t end = runs.find('\n', start);
    if (end == std::string::npos) end = runs.size();
    if (runs.compare(start, token.size() + 1, token + " ") == 0) found = line;
    start = end + 1;
  }
  return found;
}
}  // namespace

std::filesystem::path newest_copy(const std::filesystem::path& work) {
  std::string runs;
  platform::read_whole_file(work / "run worlds.txt", runs);  // unread, the records' times order them
  std::filesystem::path newest, first_module;
  std::pair<long, s64> newest_key{};
  for (int which = 0; which < 2; ++which) {
    const std::filesystem::path copy = copy_folder(work, which);
    std::error_code ec;
    if (!std::filesystem::exists(copy / "code" / "ostra.rpx", ec)) continue;
    if (first_module.empty()) first_module = copy;
    if (!randomized_copy_problem(copy).empty()) continue;
    // The later run the launcher started, else the record written last (the last file a commit
    // moves in); a time that cannot be read is the oldest.
    const std::pair<long, s64> key{run_order(runs, record_token(copy)),
                                   platform::modification_time(copy / kCopyRecord).value_or(
                                       std::numeric_limits<s64>::min())};
    if (newest.empty() || key > newest_key) newest = copy, newest_key = key;
  }
  if (!newest.empty()) return newest;
  return first_module.empty() ? copy_folder(work, 0) : first_module;
}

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
