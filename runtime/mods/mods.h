// Mod folders: each sub-folder of the mods folder is a mod with an optional mod.ini, a
// content tree that overlays the game's files and a native plug-in. The list is scanned
// once per process; the settings' mod map decides which mods take part.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ks::mods {
struct Mod {
  std::string id;  // folder name; the key of the settings' mod map
  std::string name;
  std::string author;
  std::string version;
  std::string description;
  std::filesystem::path folder;
  bool has_content = false;
  bool has_plugin = false;
};

// KS_MODS_DIR, else <app data>/mods; evaluated on every call.
std::filesystem::path mods_dir();
// Sorted by id (byte order); scanned at the first call, never changed afterwards.
const std::vector<Mod>& all_mods();
std::vector<const Mod*> enabled_mods();
// Reconciles the running state with the settings' mod map.
void apply_settings();
// Start-up: applies the settings once and installs the content overlay.
void start();
// Per logic tick on the game thread: applies the settings, then runs the frame callbacks.
void on_tick();

// Tests: no scan yet, nothing applied, started or cached, as a fresh process; no other
// thread may be in the mods service.
void reset_for_test();
// mod.ini lines into the record's name, author, version and description.
void parse_mod_ini(std::string_view text, Mod& mod);

// ".szs", ".sarc", ".pack" or ".arc", in any letter case.
bool is_archive_name(std::string_view name);
// The host file to open for a content-relative path whose dump file is dump_path. Kept until
// the mods switched on change, except where an archive to rebuild could not be read.
std::filesystem::path resolve_content_path(std::string_view relative, const std::filesystem::path& dump_path);
// Where a rebuilt archive of that path is kept, below the mods folder's ".cache".
std::filesystem::path cache_file_path(std::string_view relative);
}  // namespace ks::mods
