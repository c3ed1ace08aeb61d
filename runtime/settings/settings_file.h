// settings.ini: one "key = value" line per setting. Read once at start-up (and by the
// menu's test settings), written after a change through a temporary file that replaces
// the old one, so a crash leaves either the old or the new file, never a torn one. A file
// that is a link is written through to its target, and keeps its mode. A save
// rewrites only the lines whose values changed and keeps the user's comments, the lines it
// cannot read and keys this version does not know.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace ks::settings {
// KS_SETTINGS_FILE when set, else "settings.ini" in ks::paths().app_data.
std::filesystem::path file_path();
void load();
// Replaces the live and as-loaded records with the defaults plus what the file holds,
// normalised. A missing file, or one that cannot be read, leaves the defaults. Holds mutex()
// throughout. Removes the temporary files of saves a killed run left beside the file.
void load_file(const std::filesystem::path& path);
// Writes the live record to file_path() when the file is missing or a value differs from the
// record as the file was loaded (the defaults when it could not be read) or last saved: only
// those values are written over what the file holds at the save. Every line the reader does
// not take (comments, section lines, lines without '=') stays in place; a byte-order mark and
// CR LF line ends are kept. A file that cannot be read is left as it is and a notification
// says so. The caller must not hold mutex(). Failures are logged, never returned: the live
// record keeps the user's changes.
void save();
// save() on the settings file's own thread, for callers that draw frames: returns at once. A
// change made while a save runs is written by one more whole save after it, however many
// calls came meanwhile.
void save_soon();
// Returns once every save asked of save_soon() so far has landed (or failed and been logged).
void wait_for_saves();
// For an orderly end of the process: waits up to timeout_ms for a save in progress to land,
// writes one save_soon() asked for that has not begun, and lets no other start. False when
// the wait ran out.
bool finish_saves_before_exit(int timeout_ms);
// The whole file, through a handle no child process inherits and that lets another process
// replace the file meanwhile. False when it cannot be opened or read whole; text is then empty.
bool read_whole_file(const std::filesystem::path& path, std::string& text);
// Without leading and trailing blanks, tabs and carriage returns.
std::string trim(std::string_view s);
}  // namespace ks::settings
