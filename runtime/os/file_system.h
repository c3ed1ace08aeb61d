// The coreinit file-system exports: synchronous opens, reads, writes, stats and listings of
// host files behind guest paths, identified to the game by handle numbers that are never
// reused. A file opened with a 'w' mode is written as "<name>.partial", flushed to disk and
// moved over the real file only when the game closes it, so a crash or kill at any moment
// leaves the old save or the new one, never a torn file. nn_save reuses these operations.
#pragma once
#include <filesystem>
#include <string>

#include "base/types.h"

namespace ks::hle {
// The console's status values.
inline constexpr s32 kFsOk = 0;
inline constexpr s32 kFsEnd = -2;        // FSReadDir: no more entries
inline constexpr s32 kFsNotFound = -6;
inline constexpr s32 kFsFatal = -1024;   // handle not open, bad buffer, failed seek or save

inline constexpr u32 kFsStatSize = 100;

// Opens guest_path with an fopen-style mode and writes the new handle number (big-endian)
// to handle_out. kFsOk or kFsNotFound.
s32 fs_open(const std::string& guest_path, const std::string& mode, u32 handle_out);
// Closes the file; a write handle's ".partial" file then replaces the real file. kFsFatal
// for a handle that is not open and for a save that could not be committed.
s32 fs_close(u32 handle);
s32 fs_open_dir(const std::string& guest_path, u32 handle_out);
// Fills a GuestFsStat for the mapped path. kFsOk or kFsNotFound.
s32 fs_stat_path(const std::string& guest_path, u32 stat_out);
void fill_stat(u32 stat_out, const std::filesystem::path& host, bool directory);

// Enters the 21 file-system exports of coreinit.
void register_fs_exports();
}  // namespace ks::hle
