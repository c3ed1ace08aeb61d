#include "settings/settings_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <span>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "platform/env.h"
#include "platform/file_replace.h"
#include "platform/input_names.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/utf8_path.h"
#include "platform/whole_file.h"
#include "settings/menu_state.h"
#include "settings/settings.h"

namespace ks::settings {
namespace {
namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

struct FileState {
  // Serialises whole saves, the copy of the live record included, so two threads never
  // write the temporary file at once and the save that copied last is the one that lands.
  // Taken before the settings mutex. Timed, so the guest's exit waits for a save only so long.
  std::timed_mutex save_mutex;
  // The record as it was loaded from `path` (the defaults when the file could not be read) or
  // last saved there, as the writer would write it: a save writes over the file only what
  // differs from it, so a save without a change leaves the file alone, and one after a load
  // that read nothing does not put the defaults over the user's values. Under save_mutex (a
  // load takes it too).
  std::filesystem::path path;
  Entries written;
  // The background saver: a save asked for while another runs is one more save, of whatever
  // the live record holds when it starts. `pending` is cleared only by the thread that holds
  // save_mutex and is about to write, so an exit that takes the mutex sees every save not yet
  // begun.
  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  bool pending = false;
  bool saving = false;
  bool saver_started = false;
};

FileState& file_state() {
  static FileState* s = new FileState;
  return *s;
}

using FieldRef = std::variant<bool*, s32*, f32*, u32*, std::string*>;
struct Field {
  const char* key;
  FieldRef (*get)(Settings&);
};

// The member path is the file key, so the key cannot drift from the field.
#define KS_FIELD(group, name) \
  Field { #group "." #name, [](Settings& s) -> FieldRef { return &s.group.name; } }

// In the order the file is written.
const Field kFields[] = {
    KS_FIELD(graphics, fxaa),
    KS_FIELD(graphics, wait_for_shaders),
    KS_FIELD(video, smooth_ui),
    KS_FIELD(graphics, sharpening),
    KS_FIELD(graphics, anisotropy),
    KS_FIELD(graphics, texture_filter),
    KS_FIELD(graphics, upscale_filter),
    KS_FIELD(graphics, downscale_filter),
    KS_FIELD(video, fullscreen),
    KS_FIELD(video, aspect),
    KS_FIELD(video, vsync),
    KS_FIELD(video, frame_rate),
    KS_FIELD(video, fps),
    KS_FIELD(video, brightness),
    KS_FIELD(video, contrast),
    KS_FIELD(video, saturation),
    KS_FIELD(video, gamma),
    KS_FIELD(video, overlay_position),
    KS_FIELD(video, overlay_fps),
    KS_FIELD(video, overlay_drawcalls),
    KS_FIELD(video, overlay_cpu),
    KS_FIELD(video, overlay_ram),
    KS_FIELD(video, overlay_vram),
    KS_FIELD(video, gamepad_overlay),
    KS_FIELD(input, deadzone),
    KS_FIELD(input, invert_camera_x),
    KS_FIELD(input, invert_camera_y),
    KS_FIELD(audio, volume),
    KS_FIELD(audio, mute_in_background),
    KS_FIELD(game, field_of_view),
    KS_FIELD(game, pause_in_background),
    KS_FIELD(game, discord_presence),
    KS_FIELD(game, screenshot_key),
    KS_FIELD(menu, scale),
    KS_FIELD(menu, styled),
    KS_FIELD(paths, game),
    KS_FIELD(randomizer, enabled),
    KS_FIELD(randomizer, seed),
    KS_FIELD(randomizer, seed_text),
    KS_FIELD(multiplayer, server),
    KS_FIELD(multiplayer, room),
    KS_FIELD(multiplayer, name),
    KS_FIELD(multiplayer, auto_connect),
    KS_FIELD(multiplayer, show_names),
    KS_FIELD(multiplayer, share_items),
    KS_FIELD(multiplayer, share_story),
    KS_FIELD(multiplayer, share_enemies),
    KS_FIELD(multiplayer, share_cutscenes),
    KS_FIELD(multiplayer, chat_seconds),
};
#undef KS_FIELD

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool ends_with_bracket(std::string_view s) { return !s.empty() && s.back() == ']'; }

// atoi, except that numbers beyond the 32-bit range saturate instead of being undefined.
s32 parse_i32(const std::string& v) {
  long n = std::strtol(v.c_str(), nullptr, 10);
  return s32(std::clamp<long>(n, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

u32 parse_u32(const std::string& v) {
  unsigned long n = std::strtoul(v.c_str(), nullptr, 10);
  return u32(std::min<unsigned long>(n, std::numeric_limits<u32>::max()));
}

// atof; "nan" counts as no number, so normalisation can bring every value into range.
f32 parse_f32(const std::string& v) {
  double d = std::strtod(v.c_str(), nullptr);
  if (std::isnan(d)) return 0.0f;
  if (d > FLT_MAX) return std::numeric_limits<f32>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<f32>::infinity();
  return f32(d);
}

bool parse_bool(const std::string& v) { return v == "1" || v == "true"; }

u32 key_from_text(const std::string& v) { return v == "none" ? 0 : platform::scancode_from_name(v); }

std::string key_to_text(u32 scancode) {
  std::string name = scancode ? platform::scancode_name(scancode) : std::string();
  return name.empty() ? "none" : name;
}

// A line break inside a name or value would start a line of its own when read back (a
// folder or mod name could plant any setting that way), so it is written as a blank.
std::string one_line(std::string_view s) {
  std::string out(s);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return out;
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

std::string value_text(const FieldRef& ref) {
  struct Visitor {
    std::string operator()(bool* b) const { return bool_text(*b); }
    std::string operator()(s32* n) const { return fmt::format("{}", *n); }
    std::string operator()(f32* f) const { return fmt::format("{:.3f}", *f); }
    std::string operator()(u32* n) const { return fmt::format("{}", *n); }
    std::string operator()(std::string* s) const { return one_line(*s); }
  };
  return std::visit(Visitor{}, ref);
}

void parse_into(const FieldRef& ref, const std::string& v) {
  struct Visitor {
    const std::string& v;
    void operator()(bool* b) const { *b = parse_bool(v); }
    void operator()(s32* n) const { *n = parse_i32(v); }
    void operator()(f32* f) const { *f = parse_f32(v); }
    void operator()(u32* n) const { *n = parse_u32(v); }
    void operator()(std::string* s) const { *s = v; }
  };
  std::visit(Visitor{v}, ref);
}

// How long the notification of a save that could not be made stays on screen.
constexpr s32 kNotSavedMs = 10000;

constexpr const char* kHeader = "# Kestrel settings (written by the settings menu, F1)\n";

// The reader trims the blanks around a value, so a value with a blank at either end (a seed
// typed so) is written in double quotes, which the reader takes off; a value that is itself
// such a quoted text is quoted once more. Every other value is written as it is.
bool needs_quotes(std::string_view v) {
  constexpr std::string_view kBlanks = " \t\r";
  if (v.empty()) return false;
  if (kBlanks.find(v.front()) != std::string_view::npos || kBlanks.find(v.back()) != std::string_view::npos)
    return true;
  return v.size() >= 2 && v.front() == '"' && v.back() == '"' && needs_quotes(v.substr(1, v.size() - 2));
}

std::string file_value(std::string v) { return needs_quotes(v) ? '"' + v + '"' : v; }

std::string value_read(std::string v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"' && needs_quotes(std::string_view(v).substr(1, v.size() - 2)))
    return v.substr(1, v.size() - 2);
  return v;
}

// Every line the writer writes, key and value, in the file's order.
Entries entries(Settings& s) {
  Entries out;
  auto line = [&out](std::string_view key, std::string_view value) {
    out.emplace_back(one_line(key), file_value(one_line(value)));
  };
  for (const Field& f : kFields) line(f.key, value_text(f.get(s)));
  for (int i = 0; i < input::kActionCount; ++i) {
    line(fmt::format("key.{}", input::action_names[i]), key_to_text(s.bindings[i].key));
    line(fmt::format("pad.{}", input::action_names[i]), input::pad_code_to_text(s.bindings[i].pad));
  }
  for (const auto& [key, value] : s.packs) line(key, value);
  for (const auto& [name, on] : s.cheats) line(fmt::format("cheat[{}]", name), bool_text(on));
  for (const auto& [id, on] : s.mods) line(fmt::format("mod[{}]", id), bool_text(on));
  for (const auto& [name, value] : s.rando_options) line(fmt::format("rando[{}]", name), value);
  return out;
}

std::string to_text(const Entries& e) {
  std::string out = kHeader;
  for (const auto& [key, value] : e) out += fmt::format("{} = {}\n", key, value);
  return out;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A line of the file as the reader sees it.
struct FileLine {
  std::string text;  // as it was, without its line break
  std::string key;   // empty for comments, blank lines, section lines and lines without '='
};

// The file's lines, and what the writer keeps of its form: a byte-order mark (Notepad writes
// one) and CR LF line ends.
struct FileText {
  std::vector<FileLine> lines;
  bool byte_order_mark = false;
  std::string line_end = "\n";
};

FileText split_lines(std::string_view text) {
  FileText out;
  if (starts_with(text, kByteOrderMark)) {
    out.byte_order_mark = true;
    text.remove_prefix(kByteOrderMark.size());
  }
  if (const size_t lf = text.find('\n'); lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r')
    out.line_end = "\r\n";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    FileLine l{std::string(text.substr(at, end - at)), {}};
    at = end + 1;
    const size_t eq = l.text.find('=');
    if (!l.text.empty() && l.text[0] != '#' && l.text[0] != ';' && eq != std::string::npos)
      l.key = trim(std::string_view(l.text).substr(0, eq));
    out.lines.push_back(std::move(l));
  }
  return out;
}

bool is_family_key(std::string_view key) {
  return starts_with(key, "pack[") || (starts_with(key, "cheat[") && ends_with_bracket(key)) ||
         (starts_with(key, "mod[") && ends_with_bracket(key)) || (starts_with(key, "rando[") && ends_with_bracket(key));
}

// The file as it is on disk with only what changed since `before` rewritten: comments, blank
// lines, section lines, lines the reader cannot read and keys this version does not know stay
// where they are; a changed value replaces its line; a key the file lacks goes at the end; a
// family entry that is gone loses its line. Written lines take the file's own line end.
std::string merged_text(const FileText& file, const Entries& now, const Entries* before) {
  std::map<std::string, std::string, std::less<>> values(now.begin(), now.end()), old;
  if (before) old.insert(before->begin(), before->end());
  std::set<std::string, std::less<>> present;
  const std::string& eol = file.line_end;
  std::string out(file.byte_order_mark ? kByteOrderMark : "");
  const auto keep = [&](const std::string& text) {
    out += text;
    out += !text.empty() && text.back() == '\r' ? "\n" : eol;
  };
  for (const FileLine& l : file.lines) {
    if (l.key.empty()) {
      keep(l.text);
      continue;
    }
    const auto it = values.find(l.key);
    if (it == values.end()) {
      // Unknown keys stay; a family entry the record no longer has was removed by the user.
      if (!(is_family_key(l.key) && old.count(l.key))) keep(l.text);
      continue;
    }
    present.insert(l.key);
    const auto was = old.find(l.key);
    if (was != old.end() && was->second == it->second) keep(l.text);
    else out += fmt::format("{} = {}{}", it->first, it->second, eol);
  }
  for (const auto& [key, value] : now)
    if (!present.count(key)) out += fmt::format("{} = {}{}", key, value, eol);
  return out;
}

void read_values(const fs::path& path, std::map<std::string, std::string>& values, bool& opened) {
  std::string text;
  const int rc = platform::read_whole_file(path, text);
  opened = rc == 0;
  if (rc != 0 && !platform::is_missing_file(rc))
    log::warn("settings: could not read {}: {}", platform::path_utf8(path), platform::read_error_text(rc));
  std::istringstream in(text);
  std::string line;
  for (bool first = true; opened && std::getline(in, line); first = false) {
    if (first && starts_with(line, kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    // Only the very first character marks a comment; "  # x = 1" is the key "# x".
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[trim(std::string_view(line).substr(0, eq))] = value_read(trim(std::string_view(line).substr(eq + 1)));
  }
}

void sort_families(const std::map<std::string, std::string>& values, Settings& s) {
  for (const auto& [key, value] : values) {
    if (starts_with(key, "pack[")) {
      s.packs[key] = value;
    } else if (key.size() >= 6 && starts_with(key, "cheat[") && ends_with_bracket(key)) {
      s.cheats[key.substr(6, key.size() - 7)] = value == "true";
    } else if (starts_with(key, "mod[") && ends_with_bracket(key)) {
      s.mods[key.substr(4, key.size() - 5)] = value == "true";
    } else if (starts_with(key, "rando[") && ends_with_bracket(key)) {
      s.rando_options[key.substr(6, key.size() - 7)] = value;
    }
  }
}
}  // namespace

// The whole file through a handle no child process inherits and that lets another process
// replace the file meanwhile. On Windows a C library stream is inherited: a child started
// during the read would hold the file open for its whole run, and no save could replace it.
bool read_whole_file(const fs::path& path, std::string& text) { return platform::read_whole_file(path, text) == 0; }

std::string trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r";
  size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kBlanks);
  return std::string(s.substr(first, last - first + 1));
}

fs::path file_path() {
  // An empty value names no file; it counts as unset.
  if (auto v = platform::get_env("KS_SETTINGS_FILE"); v && !v->empty()) return absolute_user_path(platform::utf8_path(*v));
  return paths().app_data / "settings.ini";
}

void load() {
  // The guest's exit ends the process at once; a save in progress lands first.
  platform::set_before_exit([] { finish_saves_before_exit(5000); });
  load_file(file_path());
}

void load_file(const fs::path& path) {
  FileState& f = file_state();
  std::lock_guard order(f.save_mutex);
  // Saves go beside the file a link names, so their leftovers are there.
  fs::path real;
  if (platform::resolve_links(path, real) != 0) real = path;
  if (const int removed = platform::remove_stale_temporaries(real))
    log::info("settings: removed {} temporary file(s) that a stopped run left beside {}", removed, platform::path_utf8(real));
  std::lock_guard lock(mutex());
  Settings& s = live();
  s = make_defaults();

  std::map<std::string, std::string> values;
  bool opened = false;
  read_values(path, values, opened);

  for (const Field& f : kFields) {
    if (auto it = values.find(f.key); it != values.end()) parse_into(f.get(s), it->second);
  }
  sort_families(values, s);
  for (int i = 0; i < input::kActionCount; ++i) {
    const std::string name = input::action_names[i];
    if (auto it = values.find("key." + name); it != values.end()) {
      s.bindings[i].key = key_from_text(it->second);
    }
    if (auto it = values.find("pad." + name); it != values.end()) {
      s.bindings[i].pad = input::pad_code_from_text(it->second);
    }
  }
  normalize(s);
  startup() = s;
  f.path = path;
  f.written = entries(s);
  log::info("settings: {} ({})", platform::path_utf8(path), opened ? "loaded" : "defaults");
}

namespace {
// The save itself; the caller holds save_mutex.
void save_locked(FileState& f) {
  Settings copy;
  {
    std::lock_guard lock(mutex());
    copy = live();
  }
  const fs::path path = file_path();
  const Entries now = entries(copy);
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  const bool same_file = f.path == path;
  if (exists && same_file && f.written == now) return;

  std::string text;
  if (exists) {
    std::string old_text;
    // Merged into lines cut short, the user's own lines would be lost.
    const int rc = platform::read_whole_file(path, old_text);
    if (rc != 0 && !platform::is_missing_file(rc)) {
      const std::string why = platform::read_error_text(rc);
      log::warn("settings: could not read {}: {}; it is left as it is", platform::path_utf8(path), why);
      // The change stays in the live record; the next save tries again.
      Overlay_PushNotification(fmt::format("Settings not saved: the settings file can't be read ({})", why),
                               kNotSavedMs);
      return;
    }
    text = rc != 0 ? to_text(now) : merged_text(split_lines(old_text), now, same_file ? &f.written : nullptr);
  } else {
    text = to_text(now);
  }

  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  const auto bytes = std::span(reinterpret_cast<const u8*>(text.data()), text.size());
  fs::path refused;
  if (int rc = platform::replace_user_file(path, bytes, &refused); rc != 0) {
    std::string message = platform::system_error_message(rc);
    if (message.empty()) message = fmt::format("error {}", rc);
    // Through a link, or for want of a folder, the one that refused is named too.
    if (refused.empty() || refused == path)
      log::warn("settings: could not write {}: {}", platform::path_utf8(path), message);
    else
      log::warn("settings: could not write {}: {}: {}", platform::path_utf8(path), platform::path_utf8(refused), message);
    return;
  }
  f.path = path;
  f.written = now;
}

// Takes the save asked for, if any; the caller holds save_mutex.
bool take_pending(FileState& f) {
  std::lock_guard lock(f.queue_mutex);
  const bool was = f.pending;
  f.pending = false;
  f.saving = was;
  return was;
}

void saver_loop() {
  FileState& f = file_state();
  for (;;) {
    {
      std::unique_lock lock(f.queue_mutex);
      f.queue_changed.wait(lock, [&] { return f.pending; });
    }
    std::lock_guard order(f.save_mutex);
    if (take_pending(f)) save_locked(f);
    {
      std::lock_guard lock(f.queue_mutex);
      f.saving = false;
    }
    f.queue_changed.notify_all();
  }
}
}  // namespace

void save() {
  FileState& f = file_state();
  std::lock_guard order(f.save_mutex);
  save_locked(f);
}

void save_soon() {
  FileState& f = file_state();
  {
    std::lock_guard lock(f.queue_mutex);
    f.pending = true;
    if (!f.saver_started) {
      f.saver_started = true;
      // Lives as long as the process; it holds no state of its own between saves.
      std::thread([] { log::guard_thread("settings saver", saver_loop); }).detach();
    }
  }
  f.queue_changed.notify_all();
}

void wait_for_saves() {
  FileState& f = file_state();
  std::unique_lock lock(f.queue_mutex);
  f.queue_changed.wait(lock, [&] { return !f.pending && !f.saving; });
}

bool finish_saves_before_exit(int timeout_ms) {
  FileState& f = file_state();
  // Never released: the process ends right after, and no later save may start a file.
  if (!f.save_mutex.try_lock_for(std::chrono::milliseconds(timeout_ms))) return false;
  // A save asked for but not begun is written here, on the exiting thread.
  if (take_pending(f)) save_locked(f);
  return true;
}
}  // namespace ks::settings
