#include "settings/rando_launcher.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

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
#include "platform/whole_file.h"
#include "settings/menu_state.h"
#include "settings/rando_game.h"
#include "settings/settings.h"

namespace ks::rando {
namespace fs = std::filesystem;

namespace {
Status g_status;
bool g_playing = false;
// The copy this run plays and its seed, set once at start-up.
fs::path g_played;
std::string g_playing_seed;
fs::path g_work_override, g_install_override;

#ifdef _WIN32
constexpr const char* kProgram = "sfhd_rando.exe";
#else
constexpr const char* kProgram = "sfhd_rando";
#endif
constexpr const char* kFailedMarker = "An error has occured";
// How long the notice of a spoiler log that could not be opened stays on screen.
constexpr s32 kOpenFailureShownMs = 10000;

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
// The spoiler log of the copy on disk, kept by the launcher: the randomizer names its logs by
// seed and settings, so a later run of the same world rewrites the copy's log in place.
constexpr const char* kKeptSpoilerLog = "copy spoiler log.txt";
// The data copy is made beside its place and moved in whole; the old one moves aside first, so
// the name "data" never holds a part of either.
constexpr const char* kDataStaged = "data.partial";
constexpr const char* kDataOld = "data.old";
// Inside the copy, written last before it moves in: each file copied and its size. A folder
// without it (one an earlier Kestrel stopped part way) or whose files differ is made again.
constexpr const char* kDataRecord = ".kestrel_data_copy";

using platform::path_utf8;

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

// The whole file; a missing one is empty text, or, with `must_exist`, a failure too.
bool read_file(const fs::path& path, std::string& text, std::string& failure, bool must_exist = false) {
  const int rc = platform::read_whole_file(path, text);
  if (rc == 0 || (!must_exist && platform::is_missing_file(rc))) return true;
  failure = "couldn't read " + path_utf8(path) + ": " + platform::read_error_text(rc);
  return false;
}

// The run a copy's record names: only a whole record (version 4 on) of a copy whose commit is
// closed. Nothing for an open commit, no record, an older or a damaged one; nothing, with
// `failure`, when the records cannot be looked at or read.
struct CopyRun {
  std::string token, seed;
};

// Whether the commit record says its files are all in place ("done" after its head): the next
// run of the randomizer finishes that commit, so the copy is then the run's its record names.
bool commit_done(const fs::path& copy, std::string& failure) {
  std::string text;
  if (!read_file(copy / kCommitRecord, text, failure)) return false;
  const std::size_t head_end = text.find('\n');
  return text.starts_with("sfhd_rando commit record ") && head_end != std::string::npos &&
         text.compare(head_end + 1, 5, "done\n") == 0;
}

// With `done_commit`, also the run of a copy whose commit is done but not yet closed (stopped
// while the randomizer cleaned up after it).
std::optional<CopyRun> copy_run(const fs::path& copy, std::string& failure, bool done_commit = false) {
  std::error_code ec;
  if (fs::exists(copy / kCommitRecord, ec) && (!done_commit || !commit_done(copy, failure))) return std::nullopt;
  if (ec && !is_missing(ec)) {
    failure = "couldn't look for " + path_utf8(copy / kCommitRecord) + ": " + ec.message();
    return std::nullopt;
  }
  std::string text;
  if (!read_file(copy / kCopyRecord, text, failure)) return std::nullopt;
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
// False, with `failure`, when the file is there but cannot be read.
bool run_worlds(const fs::path& work, std::vector<std::pair<std::string, std::string>>& worlds, std::string& failure) {
  std::string text;
  if (!read_file(work / kRunWorlds, text, failure)) return false;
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
  return true;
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

// The line at `start` without its line break (CR LF read as one); `start` moves past it.
std::string_view take_line(std::string_view text, std::size_t& start) {
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(start, end - start);
  start = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Whether a line of the log names a run ("Run <token>"), and whether this one.
bool names_run(const std::string& log, const std::string& token) {
  for (std::size_t start = 0; start < log.size();) {
    const std::string_view line = take_line(log, start);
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

// A line the randomizer logs of what it tidied or left out, never why a run failed: a log of a
// killed run removed, an earlier run's commit finished or undone, an optional edit skipped.
bool is_note(std::string_view line) {
  constexpr std::string_view kNoLog = ", the log of a seed the copy does not hold";
  return line.starts_with("Skipped an optional edit of ") ||
         (line.starts_with("Removed ") && line.ends_with(kNoLog)) ||
         (line.starts_with("Could not remove ") && line.find(std::string(kNoLog) + ": ") != std::string_view::npos) ||
         line.starts_with("An earlier run was stopped after its files were in place; its commit was finished") ||
         line.starts_with("An earlier run was stopped while it put its files in place; its commit was undone");
}

// The first line after the randomizer's failure text that is no note: the first cause of the
// failure. Without a cause of its own the randomizer prints its last few lines logged there.
std::string failure_cause(const std::string& console) {
  constexpr int kLinesPrinted = 5;
  const std::size_t at = console.find(kFailedMarker);
  if (at == std::string::npos) return {};
  std::size_t start = console.find('\n', at);
  if (start == std::string::npos) return {};
  ++start;
  for (int i = 0; i < kLinesPrinted && start < console.size(); ++i) {
    const std::string line(take_line(console, start));
    if (!is_note(line)) return escaped(line);
  }
  return {};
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
    if (line.empty() || line[0] != '[' || stamp == std::string::npos || is_note(line.substr(stamp + 2))) continue;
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

// The dump this run checked and uses (the command line, KS_GAME_DIR, the settings or the setup
// window), never the copy played from it; without one, the settings' folder.
fs::path game_folder() {
  if (!paths().dump.empty()) return paths().dump;
  std::string game;
  {
    std::lock_guard lock(settings::mutex());
    game = settings::live().paths.game;
  }
  return platform::utf8_path(game);
}

// Where a run writes its copy: never the folder this run plays, which the game reads to its
// end; the next start plays the newer copy.
fs::path output_folder(const fs::path& work) {
  const fs::path first = copy_folder(work, 0);
  if (g_played.empty()) return first;
  // A folder whose identity cannot be told is known by its path.
  const auto played = platform::file_identity(g_played);
  const bool plays_first = played ? played == platform::file_identity(first)
                                  : g_played.lexically_normal() == first.lexically_normal();
  return plays_first ? copy_folder(work, 1) : first;
}

// Whether the copy holds every file its record names at the size it names; an unreadable or
// damaged record is no record.
bool data_whole(const fs::path& data) {
  std::string record, failure;
  if (!read_file(data / kDataRecord, record, failure, true)) return false;
  std::size_t start = 0, listed = 0;
  while (start < record.size()) {
    const std::size_t end = record.find('\n', start);
    if (end == std::string::npos) return false;
    const std::string_view line(record.data() + start, end - start);
    start = end + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == line.size()) return false;
    std::uintmax_t size = 0;
    for (char c : line.substr(0, space)) {
      if (c < '0' || c > '9') return false;
      size = size * 10 + std::uintmax_t(c - '0');
    }
    std::error_code ec;
    const fs::path file = data / platform::utf8_path(line.substr(space + 1));
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != size || ec) return false;
    ++listed;
  }
  return listed > 0;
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
  failure = fmt::format("{}: {}", path_utf8(file), platform::system_error_message(rc));
  return false;
}

// Notes the world a run is started for, keeping the last few; a file that cannot be read is
// never written over, so the worlds it holds stay.
bool note_run_world(const fs::path& work, const std::string& token, const std::string& world, std::string& failure) {
  std::vector<std::pair<std::string, std::string>> worlds;
  if (!run_worlds(work, worlds, failure)) return false;
  worlds.emplace_back(token, world);
  if (worlds.size() > kRunWorldsKept) worlds.erase(worlds.begin(), worlds.end() - kRunWorldsKept);
  std::string text;
  for (const auto& [t, w] : worlds) text += t + ' ' + escape_record_text(w) + '\n';
  return write_file(work / kRunWorlds, text, failure);
}

// The world of the copy whose record names `run`: the one its run was started for, else the
// recorded world when it names the same seed, else the seed alone. False, with `failure`, when
// a file that tells it cannot be read.
bool copy_world(const fs::path& work, const CopyRun& run, std::string& world, std::string& failure) {
  std::vector<std::pair<std::string, std::string>> worlds;
  if (!run_worlds(work, worlds, failure)) return false;
  for (const auto& [token, noted] : worlds)
    if (token == run.token && parse_world(noted).seed == run.seed) return world = noted, true;
  std::string recorded;
  if (!read_file(work / "world.txt", recorded, failure)) return false;
  world = !recorded.empty() && parse_world(recorded).seed == run.seed ? recorded : format_world({run.seed, {}});
  return true;
}

// The run the copy of the folder names when Kestrel would play it (its module there).
std::optional<CopyRun> playable_copy_run(const fs::path& copy, std::string& failure) {
  std::error_code ec;
  if (!fs::exists(copy / "code" / "ostra.rpx", ec)) return std::nullopt;
  return copy_run(copy, failure);
}

bool is_spoiler_log(const std::string& name) {
  constexpr std::string_view suffix = " Spoiler Log.txt";
  if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  return name.find("Non-Spoiler") == std::string::npos;
}

// The run a spoiler log's head names ("# Run <token>"): the randomizer heads it with "# " lines
// and an empty one (its opening date ends with a line break of its own) before the settings.
// Empty for a log that names none.
std::string log_run(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const std::string_view line = take_line(text, start);
    if (line.empty()) continue;
    if (!line.starts_with("# ")) break;
    if (line.starts_with("# Run ")) return std::string(line.substr(6));
  }
  return {};
}

// The randomizer's spoiler log whose head names the run, with its text; none when no log does.
// None, with `failure`, when no log read names it but the folder or a log could not be read:
// that one may be the run's.
struct RunLog {
  fs::path path;
  std::string text;
};

std::optional<RunLog> run_spoiler_log(const fs::path& logs, const std::string& token, std::string& failure) {
  std::error_code ec;
  const std::vector<platform::FolderEntry> entries = platform::folder_entries(logs, ec);
  std::string unread;
  if (ec && !is_missing(ec)) unread = "couldn't list " + path_utf8(logs) + ": " + ec.message();
  for (const platform::FolderEntry& e : entries) {
    if (e.folder || !is_spoiler_log(path_utf8(e.name))) continue;
    RunLog log{logs / e.name, {}};
    std::string why;
    if (!read_file(log.path, log.text, why)) {
      if (unread.empty()) unread = std::move(why);
      continue;
    }
    if (log_run(log.text) == token) return log;
  }
  failure = std::move(unread);
  return std::nullopt;
}

// Keeps the spoiler log of the copy's run as the launcher's own file, before a later run could
// write that log's name again. The kept log goes only when the copy was made without one (the
// spoiler log turned off): a log of the run that is not found (a rerun of the same world wrote
// its name again before it could be kept) leaves the kept one as it is. Empty, or why it could
// not.
std::string keep_copy_log(const fs::path& work, const CopyRun& run) {
  const fs::path kept = work / kKeptSpoilerLog;
  std::string text, failure;
  if (!read_file(kept, text, failure)) return failure;
  if (log_run(text) == run.token) return {};
  const std::optional<RunLog> log = run_spoiler_log(work / "logs", run.token, failure);
  // Unread, the run's log may be there: the kept one stays.
  if (!failure.empty()) return failure;
  if (log) return write_file(kept, log->text, failure) ? std::string() : failure;
  // A world that cannot be told leaves the kept log too.
  std::string world, unread;
  if (text.empty() || !copy_world(work, run, world, unread) ||
      parse_world(world).options["do_not_generate_spoiler_log"] != "true")
    return {};
  const int rc = platform::remove_file_synced(kept);
  return rc == 0 ? std::string() : "couldn't remove " + path_utf8(kept) + ": " + platform::system_error_message(rc);
}

// Copies one file whole: read to its end and written and flushed under its new name.
bool copy_data_file(const fs::path& from, const fs::path& to, std::string& failure) {
  std::string bytes;
  if (!read_file(from, bytes, failure, true)) return false;
  int rc = platform::create_folders(to.parent_path());
  if (rc == 0)
    rc = platform::write_file_synced(to, std::span(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
  if (rc == 0) return true;
  failure = path_utf8(to) + ": " + platform::system_error_message(rc);
  return false;
}

// The installed data folder copied into the work folder's "data" whole: made beside it and
// moved in once every file is there, so a copy stopped part way (a full disk, Kestrel closed)
// is never taken for the data, and the next generation makes it again. Empty, or the failure.
std::string copy_data(const fs::path& from, const fs::path& work) {
  const std::string failed = "Couldn't copy the randomizer's data: ";
  const fs::path data = work / "data", staged = work / kDataStaged, old = work / kDataOld;
  std::error_code ec;
  // A stopped copy's, or the old copy of one stopped after it moved aside.
  for (const fs::path& left : {staged, old})
    if (fs::remove_all(left, ec); ec) return failed + "couldn't remove " + path_utf8(left) + ": " + ec.message();
  if (!fs::is_directory(from, ec))
    return failed + (ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message());
  const std::vector<fs::path> files = platform::regular_files_below(from, ec);
  if (ec) return failed + path_utf8(from) + ": " + ec.message();
  std::string failure;
  int rc = platform::create_folders(staged);
  if (rc != 0) failure = path_utf8(staged) + ": " + platform::system_error_message(rc);
  for (std::size_t i = 0; rc == 0 && i < files.size(); ++i)
    if (!copy_data_file(from / files[i], staged / files[i], failure)) rc = -1;
  if (rc == 0) {
    std::string record;
    for (const fs::path& file : files) {
      std::error_code size_error;
      const std::uintmax_t size = fs::file_size(staged / file, size_error);
      if (size_error) {
        failure = path_utf8(staged / file) + ": " + size_error.message();
        rc = -1;
        break;
      }
      record += fmt::format("{} {}\n", size, path_utf8(file));
    }
    if (rc == 0) {
      rc = platform::write_file_synced(staged / kDataRecord,
                                       std::span(reinterpret_cast<const u8*>(record.data()), record.size()));
      if (rc != 0) failure = path_utf8(staged / kDataRecord) + ": " + platform::system_error_message(rc);
    }
  }
  if (rc != 0) {
    fs::remove_all(staged, ec);
    return failed + failure;
  }
  if (fs::exists(data, ec)) fs::rename(data, old, ec);
  if (ec) return failed + "couldn't move " + path_utf8(data) + " aside: " + ec.message();
  fs::rename(staged, data, ec);
  if (ec) return failed + "couldn't move " + path_utf8(staged) + " to " + path_utf8(data) + ": " + ec.message();
  fs::remove_all(old, ec);  // what is left of it goes with the next copy
  return {};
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
  g_played.clear();
  g_playing = false;
  g_playing_seed.clear();
  g_work_override = std::move(work);
  g_install_override = std::move(install);
  set_work_dir_override(g_work_override);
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

// The logs folder through the platform's walk, which reaches folders past Windows' 260
// characters.
bool has_spoiler_log() {
  std::error_code ec;
  for (const platform::FolderEntry& e : platform::folder_entries(work_dir() / "logs", ec))
    if (is_spoiler_log(path_utf8(e.name))) return true;
  return false;
}

fs::path latest_spoiler_log(std::string_view seed) {
  std::error_code ec;
  const fs::path logs = work_dir() / "logs";
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  for (const platform::FolderEntry& e : platform::folder_entries(logs, ec)) {
    if (!is_spoiler_log(path_utf8(e.name))) continue;
    std::error_code tec;
    auto t = fs::last_write_time(logs / e.name, tec);
    if (tec) t = fs::file_time_type::min();  // an unreadable time is the oldest
    found.emplace_back(t, logs / e.name);
  }
  // Newest first; the first entry by name wins among equal times.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (seed.empty()) return found.empty() ? fs::path() : found.front().second;
  for (const auto& [time, log] : found) {
    std::string text, failure;
    if (!read_file(log, text, failure)) {
      log::warn("randomizer: {}", escaped(failure));
      continue;
    }
    if (log_seed(text) == seed) return log;
  }
  return {};
}

fs::path copy_spoiler_log(std::string* why) {
  const auto none = [&](std::string text) {
    if (why) *why = std::move(text);
    return fs::path();
  };
  const fs::path work = work_dir();
  std::string failure;
  const std::optional<CopyRun> run = copy_run(newest_copy(work), failure);
  if (!failure.empty()) return none(failure);
  if (!run) return none("no finished run's record names it");
  // The randomizer's own while a later run has not written its name again, else the one kept.
  std::string unread;
  if (const std::optional<RunLog> log = run_spoiler_log(work / "logs", run->token, unread)) return log->path;
  std::string kept;
  if (!read_file(work / kKeptSpoilerLog, kept, failure)) return none(failure);
  if (log_run(kept) == run->token) return work / kKeptSpoilerLog;
  if (!unread.empty()) return none(unread);
  std::string world;
  if (copy_world(work, *run, world, failure) && parse_world(world).options["do_not_generate_spoiler_log"] == "true")
    return none("seed " + escaped(run->seed) + " was generated with do_not_generate_spoiler_log, so it has none");
  return none("no spoiler log in " + path_utf8(work / "logs") + " names the run that made it");
}

fs::path spoiler_log_path(std::string* why) {
  // What the answer was found from; each check looks at the files' marks alone.
  struct Seen {
    fs::path work;
    FileMark record, commit, other_record, other_commit, kept, worlds, world, logs;
    bool operator==(const Seen&) const = default;
  };
  static std::mutex mutex;
  static std::optional<Seen> seen;
  static fs::path found;
  static std::string reason;
  const fs::path work = work_dir(), game = copy_folder(work, 0), other = copy_folder(work, 1);
  Seen now{work,
           file_mark(game / kCopyRecord),
           file_mark(game / kCommitRecord),
           file_mark(other / kCopyRecord),
           file_mark(other / kCommitRecord),
           file_mark(work / kKeptSpoilerLog),
           file_mark(work / kRunWorlds),
           file_mark(work / "world.txt"),
           file_mark(work / "logs")};
  std::lock_guard lock(mutex);
  if (seen != now) {
    reason.clear();
    found = copy_spoiler_log(&reason);
    seen = std::move(now);
  }
  if (why) *why = reason;
  return found;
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

std::string log_seed(std::string_view text) {
  const std::string written = yaml_line_value(text, "seed");
  if (written.empty()) return {};
  // The randomizer writes the seed as a YAML scalar (quoted where the plain form would read
  // otherwise): its value is what the scalar reads as.
  try {
    const YAML::Node node = YAML::Load(written);
    // A plain "null" or "~" reads as no value: the writer put the seed's own text there.
    if (node.IsNull()) return written;
    return node.IsScalar() ? node.as<std::string>() : std::string();
  } catch (const YAML::Exception&) {
    return {};
  }
}

std::string latest_seed() {
  const fs::path log = latest_spoiler_log();
  std::string text, failure;
  if (!log.empty() && !read_file(log, text, failure)) log::warn("randomizer: {}", escaped(failure));
  return log_seed(text);
}

bool enabled() {
  std::lock_guard lock(settings::mutex());
  return settings::live().randomizer.enabled;
}

void load_world() {
  const fs::path work = work_dir(), copy = randomized_game_dir();
  g_playing = !copy.empty();
  // The copy says which run made it; world.txt may be older than the copy (a run whose commit
  // a later run's recovery finished) and the logs newer (a run that did not finish).
  std::string failure, world;
  const fs::path shown = g_playing ? copy : newest_copy(work);
  const std::optional<CopyRun> run = playable_copy_run(shown, failure);
  // A copy played whose record names no run (one KS_RANDO_GAME names, an earlier randomizer's)
  // may be any run's: world.txt and the logs tell of the launcher's last run, not of it.
  const bool untold = g_playing && !run && failure.empty();
  const bool known = failure.empty() && (run ? copy_world(work, *run, world, failure)
                                             : untold || read_file(work / "world.txt", world, failure));
  // A file that cannot be read leaves the world unknown, never a seed without its options.
  // A seed is named only while a copy is on disk: a run that failed made none, though
  // world.txt or a log may name one.
  std::error_code ec;
  const bool on_disk = !untold && (run || fs::exists(shown / "code" / "ostra.rpx", ec));
  const std::string made = run ? run->seed : on_disk ? parse_world(world).seed : std::string();
  std::string seed;
  {
    std::lock_guard lock(status_mutex());
    // A log's seed is text from outside, shown escaped.
    g_status.seed = made.empty() && known && on_disk ? escaped(latest_seed()) : made;
    seed = g_status.seed;
    if (!known)
      g_status.text = (g_playing ? "Couldn't tell the world played: " : "Couldn't tell the last seed made: ") + failure;
  }
  if (!known) log::error("randomizer: {}", escaped(failure));
  g_played = copy;
  g_playing_seed = g_playing ? seed : std::string();
  if (auto path = platform::get_env("KS_RANDO_WORLD")) {
    std::string text;
    if (!read_file(platform::utf8_path(*path), text, failure)) log::error("randomizer: {}", escaped(failure));
    set_world_text(std::move(text));
  } else if (g_playing && known) {
    set_world_text(world.empty() ? format_world({seed, {}}) : std::move(world));
  } else {
    set_world_text({});
  }
  if (g_playing && seed.empty())
    log::info("randomizer: playing the copy in {}, whose seed cannot be told", path_utf8(copy));
  else if (g_playing)
    log::info("randomizer: playing seed {} from {}", escaped(seed), path_utf8(copy));
}

bool playing_randomized() { return g_playing; }

std::string playing_seed() { return g_playing_seed; }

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

namespace {
// The steps of a generation, in order; each gives the status text of the failure that ends the
// run, or nothing when the run goes on.

// Holds the work folder's "launcher.lock" until the run's verdict is written: a second launcher
// here changes nothing.
std::string hold_work_folder(const fs::path& work, platform::FileLock& held) {
  std::error_code ec;
  fs::create_directories(work, ec);
  const int rc = held.try_lock(work / kLauncherLock, false);
  if (rc == 0) return {};
  if (rc == EWOULDBLOCK)
    return "Generation failed: another Kestrel is generating a seed in " + path_utf8(work) +
           "; this one changed nothing there";
  return "Generation failed: couldn't lock " + path_utf8(work / kLauncherLock) + ": " +
         platform::system_error_message(rc);
}

// The work folder's copy of the installed data, made again when it is missing or older.
std::string prepare_data(const fs::path& work, const fs::path& install) {
  std::string error;
  const bool stale =
      data_stale(work / "data" / "logic" / "world.yaml", install / "data" / "logic" / "world.yaml", error) ||
      !data_whole(work / "data");
  if (!error.empty()) return "Generation failed: " + error;
  if (!stale) {
    // What a copy stopped after it moved in left beside it.
    std::error_code ignored;
    for (const char* left : {kDataStaged, kDataOld}) fs::remove_all(work / platform::utf8_path(left), ignored);
    return {};
  }
  set_text("Preparing the randomizer...");
  return copy_data(install / "data", work);
}

// The spoiler log of the copy on disk, kept before the randomizer runs: a run of the same world
// writes its log under the same name, whatever its end.
std::string keep_spoiler_log(const fs::path& work) {
  std::string failure;
  // A commit that is done in the folder this run writes is the copy's once this run's recovery
  // finishes it, and this run may write its log's name again; else the copy the next start plays.
  const fs::path output = output_folder(work);
  const bool done = commit_done(output, failure);
  std::optional<CopyRun> copy;
  if (failure.empty()) copy = copy_run(done ? output : newest_copy(work), failure, done);
  // A record that cannot be read names no log to keep; the randomizer makes that copy again.
  if (!failure.empty()) log::warn("randomizer: {}", escaped(failure));
  if (!copy) return {};
  failure = keep_copy_log(work, *copy);
  return failure.empty() ? std::string() : "Generation failed: couldn't keep the spoiler log of the copy: " + failure;
}

// What the verdict on a run of the randomizer reads.
struct RandomizerRun {
  std::string token;
  fs::path console;  // generator.log
  FileMark error_log_before;
  int exit_code = 0;
};

// Writes the inputs, notes the run's world and starts the randomizer with a token of its own.
std::optional<platform::ChildHandle> start_randomizer(const fs::path& work, const fs::path& install,
                                                      const std::string& seed, const Options& options,
                                                      RandomizerRun& run, std::string& failed) {
  std::string failure;
  if (!write_randomizer_inputs(game_folder(), output_folder(work), seed, options, failure)) {
    failed = "Generation failed: " + failure;
    return std::nullopt;
  }
  set_text("Generating the seed (this takes a minute)...");
  run.console = work / "generator.log";
  {
    std::ofstream probe(run.console, std::ios::binary | std::ios::trunc);
    if (!probe) {
      failed = "Generation failed: " + path_utf8(run.console) + ": " + std::strerror(errno);
      return std::nullopt;
    }
  }
  const fs::path program = install / kProgram;
  // The copy's record names the run that made it by this token, whatever the run's status.
  run.token = new_run_token();
  const std::string used_seed = seed.empty() ? std::string(kDefaultSeed) : seed;
  if (!note_run_world(work, run.token, format_world({used_seed, options}), failure)) {
    failed = "Generation failed: " + failure;
    return std::nullopt;
  }
  run.error_log_before = file_mark(work / "Error Log.txt");
  auto child = platform::start_logged_child(program, {"--run-token", run.token}, run.console, work);
  if (!child) failed = "Couldn't start the randomizer (" + path_utf8(program) + ")";
  return child;
}

// Follows the randomizer until it ends, its console's last line as the status text; its status.
int wait_randomizer(platform::ChildHandle& child, const fs::path& console) {
  int exit_code = 0;
  for (;;) {
    const bool ended = platform::wait_child(child, 500, exit_code);
    // A read that fails shows nothing new; the verdict reads the console again.
    std::string text, failure;
    if (read_file(console, text, failure))
      if (const std::string line = last_log_line(text); !line.empty()) set_text(escaped(line));
    if (ended) return exit_code;
  }
}

// The copy Kestrel plays next, whichever run made it: world.txt, the seed shown and the kept
// spoiler log follow it. Under Wine a killed run ends with status 0, and a run's recovery may
// finish or undo an earlier run's commit: only the token tells this run's copy.
std::string follow_copy(const fs::path& work, const std::string& token, const Options& options,
                        std::optional<CopyRun>& copy) {
  const fs::path output = newest_copy(work);
  std::error_code ec;
  const bool have_module = fs::exists(output / "code" / "ostra.rpx", ec);
  if (ec && !is_missing(ec)) return "Generation failed: " + ec.message();
  std::string failure;
  if (have_module) copy = copy_run(output, failure);
  if (!failure.empty()) return "Generation failed: " + failure;
  if (!copy) return {};
  std::string world;
  if (copy->token == token)
    world = format_world({copy->seed, options});
  else if (!copy_world(work, *copy, world, failure))
    return "Generation failed: " + failure;
  // A world.txt that cannot be read is written again.
  std::string recorded, unread;
  if (!read_file(work / "world.txt", recorded, unread) || recorded != world) {
    if (!write_file(work / "world.txt", world, failure)) return "Generation failed: " + failure;
    if (copy->token != token)
      log::warn("randomizer: the copy in {} is seed {}, which an earlier run made", path_utf8(output),
                escaped(copy->seed));
  }
  {
    std::lock_guard lock(status_mutex());
    g_status.seed = copy->seed;
  }
  // The next generation keeps it before its run, or refuses.
  if (failure = keep_copy_log(work, *copy); !failure.empty())
    log::warn("randomizer: couldn't keep the spoiler log of the copy: {}", escaped(failure));
  return {};
}

// Made when the copy is this run's and the randomizer printed no failure text; otherwise the
// failure's first cause where one can be told.
void judge(const fs::path& work, const RandomizerRun& run, const std::optional<CopyRun>& copy) {
  std::string console, failure;
  if (!read_file(run.console, console, failure, true)) return fail("Generation failed: " + failure);
  if (copy && copy->token == run.token && console.find(kFailedMarker) == std::string::npos) {
    log::info("randomizer: generated seed {}", escaped(copy->seed));
    set_status(false, true, "Seed ready. Restart Kestrel to play it.");
    return;
  }
  const fs::path error_log_file = work / "Error Log.txt";
  std::string error_log;
  const bool error_log_read = read_file(error_log_file, error_log, failure);
  // How the randomizer ended when it did not end on its own failure text, with the first line
  // it logged (a killed run has written no failure text; the log's head is its banner). A log
  // this run did not write (killed before it held its working folder) is an earlier run's.
  const std::string logged = !error_log_read ? escaped(failure)
                             : run_wrote_log(error_log, run.token, run.error_log_before, file_mark(error_log_file))
                                 ? first_error_line(error_log)
                                 : "";
  const std::string see = " (see " + path_utf8(run.console) + ")";
  const int exit_code = run.exit_code;
  std::string detail;
  if (exit_code < 0)
    detail = fmt::format("the randomizer was ended by signal {}", -exit_code) + (logged.empty() ? see : ": " + logged);
  else if (std::string cause = failure_cause(console); !cause.empty())
    detail = std::move(cause);
  else if (exit_code != 0)
    detail = fmt::format("the randomizer ended with status {}", exit_code) + (logged.empty() ? see : ": " + logged);
  else if (console.find(kFailedMarker) != std::string::npos)
    detail = logged.empty() ? "see " + path_utf8(run.console) : logged;
  else
    detail = "the randomizer ended before it finished" + (logged.empty() ? see : ": " + logged);
  // The reason first, as the menu's tab shows it; then what the generator wrote, escaped.
  log::error("randomizer: generation failed: {}\n{}\n{}", detail, escaped_lines(console), escaped_lines(error_log));
  set_status(false, false, "Generation failed: " + detail);
}
}  // namespace

void run_generation(const std::string& seed, const Options& options) {
  const fs::path work = work_dir(), install = install_dir();
  platform::FileLock held;
  if (std::string failure = hold_work_folder(work, held); !failure.empty()) return fail(failure);
  if (std::string failure = prepare_data(work, install); !failure.empty()) return fail(failure);
  if (std::string failure = keep_spoiler_log(work); !failure.empty()) return fail(failure);
  RandomizerRun run;
  std::string failure;
  std::optional<platform::ChildHandle> child = start_randomizer(work, install, seed, options, run, failure);
  if (!child) return fail(failure);
  run.exit_code = wait_randomizer(*child, run.console);
  std::optional<CopyRun> copy;
  if (failure = follow_copy(work, run.token, options, copy); !failure.empty()) return fail(failure);
  judge(work, run, copy);
}

bool installed() {
  std::error_code a, b;
  const fs::path dir = install_dir();
  return fs::exists(dir / kProgram, a) && !a && fs::exists(dir / "data" / "logic" / "world.yaml", b) && !b;
}

void open_spoiler_log() {
  std::string why;
  const fs::path log = copy_spoiler_log(&why);
  if (log.empty())
    return log::warn("randomizer: no spoiler log of the copy in {}: {}", path_utf8(newest_copy(work_dir())), why);
  // Said where the user clicked, with the path, so the log can be opened by hand; also when the
  // opener started and failed later, from the thread that saw it end.
  auto say = [log](const std::string& failure) {
    const std::string text = "Couldn't open the spoiler log " + escaped(path_utf8(log)) + ": " + escaped(failure);
    log::error("randomizer: {}", text);
    Overlay_PushNotification(text, kOpenFailureShownMs);
  };
  if (why = platform::open_with_desktop(log, say); !why.empty()) say(why);
}

void start_requested_generation() {
  auto seed = platform::get_env("KS_RANDO_GENERATE");
  if (!seed) return;
  // Asked for this start only: a restart passes the environment on.
  platform::unset_env("KS_RANDO_GENERATE");
  start_generation(*seed, {});
}

void restart() {
  if (platform::start_new_instance()) {
    log::info("randomizer: restarting Kestrel");
    platform::immediate_exit(0);
  }
  log::error("randomizer: couldn't restart Kestrel");
}
}  // namespace ks::rando
