// Replacing a file's contents so that a crash at any moment leaves the old or the new
// contents, never a torn file: the new bytes are flushed to disk, renamed over the target
// and the folder entry is flushed too.
#pragma once
#include <filesystem>
#include <span>

#include "base/types.h"

namespace ks::platform {
enum class FileOp { create, write, sync, rename, copy };

// Moves `source` onto `target`, replacing it. Copies when the two are on different file
// systems. Returns 0 or the system error number; on failure the target is unchanged.
int replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes `data` to `temp` (created or truncated), flushes it and closes it. Returns 0 or the
// error number; a failed write removes nothing, the caller deletes `temp`.
int write_file_synced(const std::filesystem::path& temp, std::span<const u8> data);

// The name of a temporary file beside `target`, unique to this process and call:
// "<target>.tmp.<process>.<count>", which remove_stale_temporaries knows.
std::filesystem::path temporary_name(const std::filesystem::path& target);

// Writes `data` to a temporary file of its own beside `target` (its name unique to this
// process and call, so saves from several processes or threads never share one), flushes it
// and replaces `target` with it. Returns 0 or the error number; on failure the target is
// unchanged and the temporary file removed.
int replace_file_contents(const std::filesystem::path& target, std::span<const u8> data);

// The file `path` finally names: each symbolic link on the way is followed to its target (a
// relative target read against the link's folder). `path` itself when it is no link; a link
// to nothing yet gives the name it points at. Returns 0 or the error number (ELOOP, or the
// system's own, for a chain of links that never ends); on failure `out` names the link that
// failed, for a chain that never ends the one that leads back (on Windows `path` itself).
int resolve_links(const std::filesystem::path& path, std::filesystem::path& out);

// As replace_file_contents, for a file the user keeps: a link is written through to its target
// (the link stays a link), and the new file keeps the old one's permission bits (on Windows its
// hidden, system and archive attributes). A new file gets the usual mode. A read-only file (no
// write bit in its mode, or one the system lets this user not write; on Windows its read-only
// mark) is refused and left as it is, as the rename would pass over its mode. On failure
// `refused`, when given, names the file or folder that refused: the file at the end of the
// links, the folder it is made in (read-only, or the first missing one on the way), or the
// link of a chain that never ends.
int replace_user_file(const std::filesystem::path& target, std::span<const u8> data,
                      std::filesystem::path* refused = nullptr);

// Moves `source` to `target` only when no `target` exists, atomically, so parallel writers
// never overwrite one another. Returns 0, EEXIST when the name is taken, or the error number.
int move_file_no_replace(const std::filesystem::path& source, const std::filesystem::path& target);

// Removes the file and flushes its folder, so that the removal survives a power cut. Returns 0
// (also when there was no such file) or the error number.
int remove_file_synced(const std::filesystem::path& path);

// Removes the temporary files replace_file_contents left beside `target` in runs that were
// killed mid-save (their process is gone); another running process's are kept. Returns how
// many were removed.
int remove_stale_temporaries(const std::filesystem::path& target);

// Tests only: while set, called before each step; a non-zero result makes that step fail
// with that error number.
using FileFaultHook = int (*)(FileOp op, const std::filesystem::path& path);
void set_file_fault_hook(FileFaultHook hook);
}  // namespace ks::platform
