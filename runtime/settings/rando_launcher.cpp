#include "settings/rando_launcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "platform/child_process.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "settings/rando_game.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace ks::rando {
namespace fs = std::filesystem;

namespace {
Status g_status;
bool g_playing = false;
fs::path g_work_override, g_install_override;

#ifdef _WIN32
constexpr const char* kProgram = "sfhd_rando.exe";
#else
constexpr const char* kProgram = "sfhd_rando";
#endif
constexpr const char* kFailedMarker = "An error has occured";

bool is_missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// The randomizer's records at the top of the copy: the commit's, there while files are moved
// in, and the whole copy's, the last file a commit that completed moves in.
constexpr const char* kCommitRecord = ".sfhd_commit";
constexpr const char* kCopyRecord = ".sfhd_copy_record";
// The worlds the last runs were started for, by run token, so that a copy an earlier run's
// commit left (and a later run's recovery finished) gets that run's options back.
constexpr const char* kRunWorlds = "run worlds.txt";
constexpr std::size_t kRunWorldsKept = 8;
// Held by the launcher that generates in the folder: a second one would rewrite the inputs and
// the console log the first one's run is judged by.
constexpr const char* kLauncherLock = "launcher.lock";

bool token_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes of the control character at the front of the text (C0, DEL, or C1: some terminals
// start an escape sequence at U+009B); 0 when it begins with none.
std::size_t control_length(std::string_view text) {
  const auto u = static_cast<unsigned char>(text[0]);
  if (u < 0x20 || u == 0x7F) return 1;
  if (u == 0xC2 && text.size() > 1 && (static_cast<unsigned char>(text[1]) & 0xE0) == 0x80) return 2;
  return 0;
}

// Where the text's first control character is; npos when it has none.
std::size_t find_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); i += std::max<std::size_t>(1, utf8_length(text.substr(i))))
    if (control_length(text.substr(i)) != 0) return i;
  return std::string_view::npos;
}

// '%' and two hexadecimal digits for a byte, as the randomizer's records write them.
std::optional<std::string> unescape_record_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return std::nullopt;
    for (std::size_t k = 1; k <= 2; ++k) {
      const char c = text[i + k];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + unsigned(digit);
    }
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

std::string escape_record_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '%')
      out += fmt::format("%{:02X}", u);
    else
      out += c;
  }
  return out;
}

// The run a copy's record names: only a whole record (version 4 on) of a copy whose commit is
// closed. Nothing for an open commit, an older record or one that cannot be read.
struct CopyRun {
  std::string token, seed;
};

std::optional<CopyRun> copy_run(const fs::path& copy) {
  std::error_code ec;
  if (fs::exists(copy / kCommitRecord, ec) || (ec && !is_missing(ec))) return std::nullopt;
  const std::string text = read_text_file(copy / kCopyRecord);
  constexpr std::string_view head = "sfhd_rando copy record 4\nrun ";
  if (!text.starts_with(head) || !text.ends_with("\nend\n")) return std::nullopt;
  const std::size_t token_end = text.find('\n', head.size());
  const std::string token = text.substr(head.size(), token_end - head.size());
  if (token.empty() || !std::all_of(token.begin(), token.end(), token_char)) return std::nullopt;
  const std::size_t seed_at = token_end + 1;
  if (text.compare(seed_at, 5, "seed ") != 0) return std::nullopt;
  const std::size_t seed_end = text.find('\n', seed_at);
  const auto seed = unescape_record_text(std::string_view(text).substr(seed_at + 5, seed_end - seed_at - 5));
  // A seed with a control character would break world.txt's lines: the record is damaged.
  if (!seed || find_control(*seed) != std::string::npos) return std::nullopt;
  return CopyRun{token, *seed};
}

std::string new_run_token() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", u32(random()));
  return token;
}

// The noted worlds, oldest first: one a line, the token, a blank and the escaped world text.
std::vector<std::pair<std::string, std::string>> run_worlds(const fs::path& work) {
  std::vector<std::pair<std::string, std::string>> worlds;
  const std::string text = read_text_file(work / kRunWorlds);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    const std::size_t gap = line.find(' ');
    if (gap == std::string_view::npos || gap == 0) continue;
    if (auto world = unescape_record_text(line.substr(gap + 1)))
      worlds.emplace_back(std::string(line.substr(0, gap)), std::move(*world));
  }
  return worlds;
}

// Which Error Log.txt the folder holds: the randomizer begins it afresh in place, so its time
// and size tell a rewrite.
struct FileMark {
  std::optional<platform::FileIdentity> identity;
  std::optional<s64> time;
  std::optional<std::uintmax_t> size;
  bool operator==(const FileMark&) const = default;
};

FileMark file_mark(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return {platform::file_identity(file), platform::modification_time(file),
          ec ? std::nullopt : std::optional<std::uintmax_t>(size)};
}

// Whether a line of the log names a run ("Run <token>"), and whether this one.
bool names_run(const std::string& log, const std::string& token) {
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string_view line = std::string_view(log).substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.rfind("Run ", 0) == 0 && (token.empty() || line.substr(4) == token)) return true;
  }
  return false;
}

// Whether this run wrote the error log: it names the run, or (a randomizer that names no run)
// it changed since the run began.
bool run_wrote_log(const std::string& log, const std::string& token, const FileMark& before, const FileMark& now) {
  if (names_run(log, token)) return true;
  return !names_run(log, {}) && now.identity && now != before;
}

std::string trim_line_ends(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Control characters and bytes that are no character shown escaped, so text from a file cannot
// reach a log or the screen as it is.
std::string escaped(std::string_view line) {
  std::string text;
  for (std::size_t i = 0; i < line.size();) {
    const std::string_view rest = line.substr(i);
    const std::size_t length = utf8_length(rest);
    std::size_t control = control_length(rest);
    if (length == 0) control = 1;
    if (control == 0) {
      text += rest.substr(0, length);
      i += length;
      continue;
    }
    for (std::size_t k = 0; k < control; ++k) text += fmt::format("\\x{:02X}", static_cast<unsigned char>(rest[k]));
    i += control;
  }
  return text;
}

// Each line of the text escaped, its line breaks kept (CR LF read as one).
std::string escaped_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    out += escaped(line);
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// The line after the randomizer's failure text: the first cause of the failure.
std::string failure_cause(const std::string& console) {
  const std::size_t at = console.find(kFailedMarker);
  if (at == std::string::npos) return {};
  const std::size_t start = console.find('\n', at);
  if (start == std::string::npos) return {};
  const std::size_t end = console.find('\n', start + 1);
  return escaped(
      trim_line_ends(console.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1)));
}

// The first line the run logged in the error log, without its elapsed-time stamp: the lines
// before it are the banner and the settings every run writes first. Control characters are
// shown escaped, so a damaged log cannot reach the screen as it is.
std::string first_error_line(const std::string& error_log) {
  std::size_t start = 0;
  while (start < error_log.size()) {
    std::size_t end = error_log.find('\n', start);
    if (end == std::string::npos) end = error_log.size();
    const std::string line = trim_line_ends(error_log.substr(start, end - start));
    start = end + 1;
    const std::size_t stamp = line.find("] ");
    if (line.empty() || line[0] != '[' || stamp == std::string::npos) continue;
    return escaped(line.substr(stamp + 2, 240));
  }
  return {};
}

// The log's last non-empty line, or nothing when it holds only line breaks.
std::string last_log_line(const std::string& text) {
  const std::string t = trim_line_ends(text);
  if (t.empty()) return {};
  const std::size_t lf = t.rfind('\n');
  return lf == std::string::npos ? t : t.substr(lf + 1);
}

void set_text(std::string text) {
  std::lock_guard lock(status_mutex());
  g_status.text = std::move(text);
}

void fail(std::string text) {
  log::error("randomizer: {}", text);
  set_status(false, false, std::move(text));
}

fs::path game_folder() {
  std::string game;
  {
    std::lock_guard lock(settings::mutex());
    game = settings::live().paths.game;
  }
  return game.empty() ? paths().game : platform::utf8_path(game);
}

// Whether the work copy of the data must be refreshed; an error other than not-found is
// returned as a message.
bool data_stale(const fs::path& work_world, const fs::path& installed_world, std::string& error) {
  std::error_code ec;
  const bool have = fs::exists(work_world, ec);
  if (ec && !is_missing(ec)) {
    error = ec.message();
    return false;
  }
  if (!have) return true;
  std::error_code wec, iec;
  const auto work_time = fs::last_write_time(work_world, wec);
  const auto installed_time = fs::last_write_time(installed_world, iec);
  if (iec) return false;
  if (wec) return true;
  return installed_time > work_time;
}

bool write_file(const fs::path& file, const std::string& text, std::string& failure) {
  const int rc = platform::replace_file_contents(
      file, std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
  if (rc == 0) return true;
  failure = fmt::format("{}: {}", platform::path_utf8(file), platform::system_error_message(rc));
  return false;
}

// Notes the world a run is started for, keeping the last few.
bool note_run_world(const fs::path& work, const std::string& token, const std::string& world, std::string& failure) {
  auto worlds = run_worlds(work);
  worlds.emplace_back(token, world);
  if (worlds.size() > kRunWorldsKept) worlds.erase(worlds.begin(), worlds.end() - kRunWorldsKept);
  std::string text;
  for (const auto& [t, w] : worlds) text += t + ' ' + escape_record_text(w) + '\n';
  return write_file(work / kRunWorlds, text, failure);
}

// The world of the copy whose record names `run`: the one its run was started for, else the
// recorded world when it names the same seed, else the seed alone.
std::string copy_world(const fs::path& work, const CopyRun& run) {
  for (const auto& [token, world] : run_worlds(work))
    if (token == run.token && parse_world(world).seed == run.seed) return world;
  std::string recorded = read_text_file(work / "world.txt");
  if (!recorded.empty() && parse_world(recorded).seed == run.seed) return recorded;
  return format_world({run.seed, {}});
}

// The run the copy of the folder names when Kestrel would play it (its module there).
std::optional<CopyRun> playable_copy_run(const fs::path& copy) {
  std::error_code ec;
  if (!fs::exists(copy / "code" / "ostra.rpx", ec)) return std::nullopt;
  return copy_run(copy);
}
}  // namespace

std::mutex& status_mutex() {
  static std::mutex m;
  return m;
}

Status status() {
  std::lock_guard lock(status_mutex());
  return g_status;
}

void set_status(bool running, bool succeeded, std::string text) {
  std::lock_guard lock(status_mutex());
  g_status.running = running;
  g_status.succeeded = succeeded;
  g_status.text = std::move(text);
}

fs::path exe_dir() { return platform::executable_path().parent_path(); }

fs::path install_dir() { return g_install_override.empty() ? exe_dir() / "randomizer" : g_install_override; }

void set_dirs_for_test(fs::path work, fs::path install) {
  g_work_override = std::move(work);
  g_install_override = std::move(install);
  set_work_dir_override(g_work_override);
}

std::string read_text_file(const fs::path& path) {
  std::string text;
  settings::read_whole_file(path, text);
  return text;
}

std::string format_world(const WorldSpec& world) {
  std::string out = "seed=" + world.seed + "\n";
  for (const auto& [k, v] : world.options) out += k + "=" + v + "\n";
  return out;
}

WorldSpec parse_world(std::string_view text) {
  WorldSpec w;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t eq = line.find('=');
    if (line.empty() || eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq)), value(line.substr(eq + 1));
    if (key == "seed")
      w.seed = std::move(value);
    else
      w.options[std::move(key)] = std::move(value);
  }
  return w;
}

namespace {
bool is_spoiler_log(const std::string& name) {
  constexpr std::string_view suffix = " Spoiler Log.txt";
  if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  return name.find("Non-Spoiler") == std::string::npos;
}
}  // namespace

// The logs folder through the platform's walk, which reaches folders past Windows' 260
// characters.
bool has_spoiler_log() {
  std::error_code ec;
  for (const platform::FolderEntry& e : platform::folder_entries(work_dir() / "logs", ec))
    if (is_spoiler_log(platform::path_utf8(e.name))) return true;
  return false;
}

fs::path latest_spoiler_log(std::string_view seed) {
  std::error_code ec;
  const fs::path logs = work_dir() / "logs";
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  for (const platform::FolderEntry& e : platform::folder_entries(logs, ec)) {
    if (!is_spoiler_log(platform::path_utf8(e.name))) continue;
    std::error_code tec;
    auto t = fs::last_write_time(logs / e.name, tec);
    if (tec) t = fs::file_time_type::min();  // an unreadable time is the oldest
    found.emplace_back(t, logs / e.name);
  }
  // Newest first; the first entry by name wins among equal times.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (seed.empty()) return found.empty() ? fs::path() : found.front().second;
  for (const auto& [time, log] : found) {
    const std::string logged = yaml_line_value(read_text_file(log), "seed");
    if (logged == seed || logged == yaml_scalar(seed)) return log;
  }
  return {};
}

namespace {
// The run a spoiler log names among the "# " lines of its head ("# Run <token>"); empty for a
// log of a randomizer that named none.
std::string log_run(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text.compare(start, 2, "# ") == 0) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 6) == "# Run ") return std::string(line.substr(6));
  }
  return {};
}
}  // namespace

fs::path copy_spoiler_log() {
  const std::optional<CopyRun> run = copy_run(work_dir() / "game");
  if (!run) return {};
  std::error_code ec;
  const fs::path logs = work_dir() / "logs";
  fs::path unnamed;
  std::optional<fs::file_time_type> unnamed_time;
  for (const platform::FolderEntry& e : platform::folder_entries(logs, ec)) {
    if (!is_spoiler_log(platform::path_utf8(e.name))) continue;
    const std::string text = read_text_file(logs / e.name);
    const std::string named = log_run(text);
    if (named == run->token) return logs / e.name;
    // A log that names another run is of a world that is not on disk.
    if (!named.empty()) continue;
    const std::string logged = yaml_line_value(text, "seed");
    if (logged != run->seed && logged != yaml_scalar(run->seed)) continue;
    std::error_code tec;
    auto t = fs::last_write_time(logs / e.name, tec);
    if (tec) t = fs::file_time_type::min();
    if (!unnamed_time || t > *unnamed_time) unnamed = logs / e.name, unnamed_time = t;
  }
  return unnamed;
}

std::string yaml_line_value(std::string_view text, std::string_view key) {
  const std::string head = std::string(key) + ": ";
  std::size_t at;
  if (text.substr(0, head.size()) == head) {
    at = 0;
  } else {
    const std::size_t lf = text.find("\n" + head);
    if (lf == std::string_view::npos) return {};
    at = lf + 1;
  }
  const std::size_t value = text.find(": ", at) + 2;
  const std::size_t end = text.find_first_of("\r\n", value);
  return std::string(text.substr(value, end == std::string_view::npos ? std::string_view::npos : end - value));
}

std::string latest_seed() {
  const fs::path log = latest_spoiler_log();
  if (log.empty()) return {};
  return yaml_line_value(read_text_file(log), "seed");
}

bool enabled() {
  std::lock_guard lock(settings::mutex());
  return settings::live().randomizer.enabled;
}

void load_world() {
  const fs::path copy = randomized_game_dir();
  g_playing = !copy.empty();
  // The copy says which run made it; world.txt may be older than the copy (a run whose commit
  // a later run's recovery finished) and the logs newer (a run that did not finish).
  const std::optional<CopyRun> run = playable_copy_run(g_playing ? copy : work_dir() / "game");
  std::string world = run ? copy_world(work_dir(), *run) : read_text_file(work_dir() / "world.txt");
  const std::string made = parse_world(world).seed;
  std::string seed;
  {
    std::lock_guard lock(status_mutex());
    g_status.seed = made.empty() ? latest_seed() : made;
    seed = g_status.seed;
  }
  if (auto path = platform::get_env("KS_RANDO_WORLD")) {
    set_world_text(read_text_file(platform::utf8_path(*path)));
  } else if (g_playing) {
    set_world_text(world.empty() ? format_world({seed, {}}) : std::move(world));
  } else {
    set_world_text({});
  }
  if (g_playing) log::info("randomizer: playing seed {} from {}", escaped(seed), platform::path_utf8(copy));
}

bool playing_randomized() { return g_playing; }

std::string seed_problem(std::string_view seed) {
  const std::size_t at = find_control(seed);
  if (at == std::string_view::npos) return {};
  return "the seed can't hold control characters (it has " +
         escaped(seed.substr(at, control_length(seed.substr(at)))) + ")";
}

void start_generation(const std::string& seed, const Options& options) {
  {
    std::lock_guard lock(status_mutex());
    if (g_status.running) return;
  }
  if (const std::string problem = seed_problem(seed); !problem.empty()) return fail("Generation failed: " + problem);
  {
    std::lock_guard lock(status_mutex());
    if (g_status.running) return;
    g_status.running = true;
    g_status.succeeded = false;
    g_status.text = "Starting...";
  }
  try {
    std::thread([seed, options] { run_generation(seed, options); }).detach();
  } catch (const std::system_error& e) {
    fail(std::string("Generation failed: ") + e.what());
  }
}

void run_generation(const std::string& seed, const Options& options) {
  const fs::path work = work_dir(), install = install_dir();
  std::error_code ec;
  fs::create_directories(work, ec);
  // Held until the run's verdict is written; a second launcher here changes nothing.
  platform::FileLock held;
  if (const int rc = held.try_lock(work / kLauncherLock, false); rc != 0) {
    if (rc == EWOULDBLOCK)
      return fail("Generation failed: another Kestrel is generating a seed in " + platform::path_utf8(work) +
                  "; this one changed nothing there");
    return fail("Generation failed: couldn't lock " + platform::path_utf8(work / kLauncherLock) + ": " +
                platform::system_error_message(rc));
  }

  std::string error;
  const bool stale = data_stale(work / "data" / "logic" / "world.yaml", install / "data" / "logic" / "world.yaml", error);
  if (!error.empty()) return fail("Generation failed: " + error);
  if (stale) {
    set_text("Preparing the randomizer...");
    fs::remove_all(work / "data", ec);
    ec.clear();
    const fs::path from = install / "data";
    if (!fs::is_directory(from, ec))
      return fail("Couldn't copy the randomizer's data: " +
                  (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
    fs::copy(from, work / "data", fs::copy_options::recursive, ec);
    if (ec) return fail("Couldn't copy the randomizer's data: " + ec.message());
  }

  const fs::path output = work / "game";
  std::string failure;
  if (!write_randomizer_inputs(game_folder(), output, seed, options, failure))
    return fail("Generation failed: " + failure);
  set_text("Generating the seed (this takes a minute)...");

  const fs::path log_file = work / "generator.log";
  {
    std::ofstream probe(log_file, std::ios::binary | std::ios::trunc);
    if (!probe) return fail("Generation failed: " + platform::path_utf8(log_file) + ": " + std::strerror(errno));
  }
  const fs::path program = install / kProgram;
  // The copy's record names the run that made it by this token, whatever the run's status.
  const std::string token = new_run_token();
  const std::string used_seed = seed.empty() ? std::string(kDefaultSeed) : seed;
  if (!note_run_world(work, token, format_world({used_seed, options}), failure))
    return fail("Generation failed: " + failure);
  const FileMark log_before = file_mark(work / "Error Log.txt");
  auto child = platform::start_logged_child(program, {"--run-token", token}, log_file, work);
  if (!child) return fail("Couldn't start the randomizer (" + platform::path_utf8(program) + ")");

  int exit_code = 0;
  for (;;) {
    const bool ended = platform::wait_child(*child, 500, exit_code);
    if (const std::string line = last_log_line(read_text_file(log_file)); !line.empty()) set_text(escaped(line));
    if (ended) break;
  }

  const std::string log_text = read_text_file(log_file);
  const bool have_module = fs::exists(output / "code" / "ostra.rpx", ec);
  if (ec && !is_missing(ec)) return fail("Generation failed: " + ec.message());
  // The copy Kestrel plays next, whichever run made it: world.txt, the seed shown and its log
  // follow it. Under Wine a killed run ends with status 0, and a run's recovery may finish or
  // undo an earlier run's commit: only the token tells this run's copy.
  const std::optional<CopyRun> copy = have_module ? copy_run(output) : std::nullopt;
  if (copy) {
    const std::string world = copy->token == token ? format_world({copy->seed, options}) : copy_world(work, *copy);
    if (read_text_file(work / "world.txt") != world) {
      if (!write_file(work / "world.txt", world, failure)) return fail("Generation failed: " + failure);
      if (copy->token != token)
        log::warn("randomizer: the copy in {} is seed {}, which an earlier run made", platform::path_utf8(output),
                  escaped(copy->seed));
    }
    std::lock_guard lock(status_mutex());
    g_status.seed = copy->seed;
  }
  const bool signalled = exit_code < 0;
  if (copy && copy->token == token && log_text.find(kFailedMarker) == std::string::npos) {
    log::info("randomizer: generated seed {}", escaped(copy->seed));
    set_status(false, true, "Seed ready. Restart Kestrel to play it.");
    return;
  }
  const std::string error_log = read_text_file(work / "Error Log.txt");
  // How the randomizer ended when it did not end on its own failure text, with the first line
  // it logged (a killed run has written no failure text; the log's head is its banner). A log
  // this run did not write (killed before it held its working folder) is an earlier run's.
  const std::string logged =
      run_wrote_log(error_log, token, log_before, file_mark(work / "Error Log.txt")) ? first_error_line(error_log) : "";
  const std::string see = " (see " + platform::path_utf8(log_file) + ")";
  std::string detail;
  if (signalled)
    detail = fmt::format("the randomizer was ended by signal {}", -exit_code) + (logged.empty() ? see : ": " + logged);
  else if (std::string cause = failure_cause(log_text); !cause.empty())
    detail = std::move(cause);
  else if (exit_code != 0)
    detail = fmt::format("the randomizer ended with status {}", exit_code) + (logged.empty() ? see : ": " + logged);
  else if (log_text.find(kFailedMarker) != std::string::npos)
    detail = logged.empty() ? "see " + platform::path_utf8(log_file) : logged;
  else
    detail = "the randomizer ended before it finished" + (logged.empty() ? see : ": " + logged);
  // The reason first, as the menu's tab shows it; then what the generator wrote, escaped.
  log::error("randomizer: generation failed: {}\n{}\n{}", detail, escaped_lines(log_text), escaped_lines(error_log));
  set_status(false, false, "Generation failed: " + detail);
}

bool installed() {
  std::error_code a, b;
  const fs::path dir = install_dir();
  return fs::exists(dir / kProgram, a) && !a && fs::exists(dir / "data" / "logic" / "world.yaml", b) && !b;
}

void open_spoiler_log() {
  const fs::path log = copy_spoiler_log();
  if (log.empty())
    return log::warn("randomizer: no spoiler log of the copy in {} among {}", platform::path_utf8(work_dir() / "game"),
                     platform::path_utf8(work_dir() / "logs"));
  platform::open_with_desktop(log);
}

void restart() {
  if (platform::start_new_instance()) {
    log::info("randomizer: restarting Kestrel");
    platform::immediate_exit(0);
  }
  log::error("randomizer: couldn't restart Kestrel");
}
}  // namespace ks::rando
