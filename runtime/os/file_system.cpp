/*
 * Serves the game's file calls with host streams and folder listings, kept in two tables under one
 * mutex. Handlers take paths, handles and buffers from guest registers, and every guest path goes
 * through map_guest_path before the host is touched. The number handed out by fs_open or
 * fs_open_dir finds its entry in later calls until the matching close removes it. A 'w' mode sends
 * the stream to a partial file, which fs_close syncs, closes and moves into place, in that order.
 */
#include "os/file_system.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/guest_memory.h"
#include "core/log.h"
#include "os/guest_paths.h"
#include "os/handler_args.h"
#include "os/internal/guest_words.h"
#include "os/internal/registration.h"
#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"

namespace ks::hle {
namespace fs = std::filesystem;

namespace {
// The table entry owns the stream, and fs_close takes the entry out before closing it. An empty
// final_path tells fs_close that there is nothing to move.
struct FsFileHandle {
  u32 handle = 0;
  std::FILE* stream = nullptr;
  std::string guest_path;
  fs::path final_path;  // set for 'w' modes: the file that the close replaces
};

struct FsDirEntry {
  fs::path path;
  bool directory = false;
};

// A listing taken when the folder is opened: files added or removed later do not change it. next
// is the index of the entry the next read returns.
struct FsDirHandle {
  u32 handle = 0;
  std::vector<FsDirEntry> entries;
  size_t next = 0;
};

// Files and folders draw numbers from the same counter, so a folder's handle passed to a file call
// finds nothing instead of some unrelated file.
struct FsState {
  std::mutex fs_mutex;  // both tables and the counter; never held while a path is mapped
  u32 next_fs_handle = 1;
  absl::flat_hash_map<u32, FsFileHandle> files;
  absl::flat_hash_map<u32, FsDirHandle> dirs;
};
FsState g_fs;

constexpr u32 kDirEntryNameOffset = 100;
constexpr u32 kDirEntryNameSize = 128;
constexpr u32 kCmdBlockSize = 2688;

// Appends to the full name and keeps the extension: "a.dat" becomes "a.dat.partial". Both fs_open
// and fs_close derive the path here, so the close finds the file the open created.
fs::path partial_path(const fs::path& final_path) {
  fs::path p = final_path;
  p += ".partial";
  return p;
}

// Null for a handle that is not open. The lock ends with the lookup, so a long transfer does not
// hold up calls on other handles.
std::FILE* stream_of(u32 handle) {
  std::lock_guard lock(g_fs.fs_mutex);
  auto it = g_fs.files.find(handle);
  return it == g_fs.files.end() ? nullptr : it->second.stream;
}

// The guest range [buffer, buffer + size * count) cut to committed memory.
u32 transfer_length(u32 buffer, u32 size, u32 count) {
  // Multiplied in 64 bits because the guest's product can overflow: 0x10000 elements of 0x10000
  // bytes would wrap to 0 in 32 bits, but here are capped at 0xFFFFFFFF and then cut to readable
  // memory.
  const u64 total = u64(size) * count;
  return mem::readable_length(buffer, static_cast<u32>(std::min<u64>(total, 0xFFFFFFFFu)));
}

// The guest path of an entry of the listed folder, for the same checks a lookup makes.
std::string child_guest_path(const std::string& folder, const fs::path& name) {
  // Dropping trailing separators makes "/vol/save" and "/vol/save/" give the same child path.
  std::string base = folder;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  return base + '/' + platform::path_utf8(name);
}

std::vector<FsDirEntry> list_folder(const std::string& guest_path, const fs::path& host) {
  std::vector<FsDirEntry> entries;
  std::error_code ec;
  // The platform's walk, which reaches folders past Windows' 260 characters.
  for (const platform::FolderEntry& e : platform::folder_entries(host, ec)) {
    const fs::path path = host / e.name;
    if (hidden_from_guest(path)) continue;
    // A link whose name the guest could not open is not shown either.
    if (e.link && map_guest_path(child_guest_path(guest_path, e.name)).empty()) continue;
    entries.push_back({path, e.folder});
  }
  return entries;
}

// Runs under the lock because it advances the shared position. The entries hold host paths
// already, so nothing is mapped here. The guest entry is a stat block at offset 0 and the name at
// 100.
s32 read_dir(u32 handle, u32 entry_out) {
  std::lock_guard lock(g_fs.fs_mutex);
  auto it = g_fs.dirs.find(handle);
  if (it == g_fs.dirs.end()) return kFsFatal;
  FsDirHandle& d = it->second;
  if (d.next >= d.entries.size()) return kFsEnd;
  const FsDirEntry& e = d.entries[d.next++];
  if (!guest_span_ok(entry_out, kDirEntryNameOffset + kDirEntryNameSize)) return kFsFatal;
  fill_stat(entry_out, e.path, e.directory);
  const std::string name = platform::path_utf8(e.path.filename());
  u8* out = mem::host_ptr(entry_out + kDirEntryNameOffset);
  std::memset(out, 0, kDirEntryNameSize);
  // At most 127 bytes are copied, so the zero fill above always leaves a terminator; a 200-byte
  // name is cut short.
  std::memcpy(out, name.data(), std::min<size_t>(name.size(), kDirEntryNameSize - 1));
  return kFsOk;
}

void FSInit(GuestContext*, u8*) {}
void FSShutdown(GuestContext*, u8*) {}
void FSAddClient(GuestContext* c, u8*) { set_return(c, 0); }
void FSDelClient(GuestContext* c, u8*) { set_return(c, 0); }
void FSInitCmdBlock(GuestContext* c, u8*) { clear_guest(c->gpr[3], kCmdBlockSize); }
void FSSetCmdPriority(GuestContext* c, u8*) { set_return(c, 0); }
void FSGetLastError(GuestContext* c, u8*) { set_return(c, 0); }
void FSGetLastErrorCodeForViewer(GuestContext* c, u8*) { set_return(c, 0); }
void FSGetVolumeState(GuestContext* c, u8*) { set_return(c, 1); }
void FSSetStateChangeNotification(GuestContext*, u8*) {}

void FSGetCwd(GuestContext* c, u8*) {
  static constexpr char kCwd[] = "/vol/content";
  const u32 buffer = c->gpr[5], size = c->gpr[6];
  // The size includes the terminating zero: 13 bytes are needed, and a 12-byte buffer is refused
  // rather than given a cut path.
  if (size < sizeof kCwd || !guest_span_ok(buffer, sizeof kCwd)) {
    set_return(c, static_cast<u32>(kFsFatal));
    return;
  }
  std::memcpy(mem::host_ptr(buffer), kCwd, sizeof kCwd);
  set_return(c, 0);
}

void FSOpenFile(GuestContext* c, u8*) {
  set_return(c, static_cast<u32>(fs_open(read_guest_string(c->gpr[5]), read_guest_string(c->gpr[6]), c->gpr[7])));
}

void FSCloseFile(GuestContext* c, u8*) { set_return(c, static_cast<u32>(fs_close(c->gpr[5]))); }

// FSReadFile and FSWriteFile: whole elements moved in one block transfer; writes are flushed.
template <bool Write>
void FSTransferFile(GuestContext* c, u8*) {
  const u32 buffer = c->gpr[5], size = c->gpr[6], count = c->gpr[7];
  std::FILE* s = stream_of(c->gpr[8]);
  if (!s) return set_return(c, static_cast<u32>(kFsFatal));
  // Also keeps the division at the end from dividing by zero.
  if (size == 0) return set_return(c, 0);
  u8* data = mem::host_ptr(buffer);
  const u32 length = transfer_length(buffer, size, count);
  size_t done;
  if constexpr (Write) {
    done = std::fwrite(data, 1, length, s);
    std::fflush(s);
  } else {
    // Comes before the read because fread stores into guest memory through the host pointer, not
    // through guest stores.
    mem::open_for_system_write(buffer, length);
    std::clearerr(s);  // an earlier call's error is not this read's
    done = std::fread(data, 1, length, s);
    // A read error is no end of file: the game gets the failure, not a short count.
    if (std::ferror(s)) {
      std::clearerr(s);
      log::error("FS: read of handle {} failed", c->gpr[8]);
      return set_return(c, static_cast<u32>(kFsFatal));
    }
  }
  // The result counts whole elements, not bytes: 10 bytes read with an element size of 4 return 2.
  set_return(c, static_cast<u32>(done / size));
}

void FSSetPosFile(GuestContext* c, u8*) {
  std::FILE* s = stream_of(c->gpr[5]);
  const bool ok = s && platform::stream_seek(s, c->gpr[6]);
  set_return(c, static_cast<u32>(ok ? kFsOk : kFsFatal));
}

// Copies the path out under the lock and releases it before fs_stat_path maps the path, as the
// rule on fs_mutex demands.
void FSGetStatFile(GuestContext* c, u8*) {
  std::string guest_path;
  {
    std::lock_guard lock(g_fs.fs_mutex);
    auto it = g_fs.files.find(c->gpr[5]);
    if (it == g_fs.files.end()) return set_return(c, static_cast<u32>(kFsFatal));
    guest_path = it->second.guest_path;
  }
  // Mapped afresh: a file being written reports the real file its close will replace.
  set_return(c, static_cast<u32>(fs_stat_path(guest_path, c->gpr[6])));
}

void FSGetStat(GuestContext* c, u8*) {
  const std::string guest_path = read_guest_string(c->gpr[5]);
  const s32 status = fs_stat_path(guest_path, c->gpr[6]);
  log::info_tagged("fs", "stat {} -> {}", guest_path, status);
  set_return(c, static_cast<u32>(status));
}

void FSOpenDir(GuestContext* c, u8*) {
  set_return(c, static_cast<u32>(fs_open_dir(read_guest_string(c->gpr[5]), c->gpr[6])));
}

void FSReadDir(GuestContext* c, u8*) { set_return(c, static_cast<u32>(read_dir(c->gpr[5], c->gpr[6]))); }

// Erasing an unknown number does nothing, so closing a folder twice still returns 0.
void FSCloseDir(GuestContext* c, u8*) {
  std::lock_guard lock(g_fs.fs_mutex);
  g_fs.dirs.erase(c->gpr[5]);
  set_return(c, 0);
}
}  // namespace

s32 fs_open(const std::string& guest_path, const std::string& mode, u32 handle_out) {
  const fs::path host = map_guest_path(guest_path);
  if (host.empty()) {
    log::warn("FS: unmapped path {}", guest_path);
    return kFsNotFound;
  }
  std::string host_mode = mode;
  // Without 'b', Windows would translate line endings and alter binary data. "r+" becomes "r+b",
  // while "rb" stays as it is.
  if (host_mode.find('b') == std::string::npos) host_mode += 'b';
  if (host_mode.front() != 'r') {
    std::error_code ec;  // a folder that cannot be made shows as a failed open below
    fs::create_directories(host.parent_path(), ec);
  }
  fs::path final_path;
  fs::path open_path = host;
  // Only 'w' modes go through a partial file, as they start from an empty one. Append and "r+"
  // modes work on the existing contents and open the real file directly.
  if (host_mode.front() == 'w') {
    final_path = host;
    open_path = partial_path(host);
  }
  std::FILE* stream = platform::open_stream(open_path, host_mode.c_str());
  if (!stream) {
    log::info_tagged("fs", "open {} ({}) -> not found", guest_path, mode);
    return kFsNotFound;
  }
  // Taken only now, after mapping and opening, so slow disk work does not block other file calls.
  std::lock_guard lock(g_fs.fs_mutex);
  const u32 handle = g_fs.next_fs_handle++;
  g_fs.files.emplace(handle, FsFileHandle{handle, stream, guest_path, std::move(final_path)});
  store_guest_u32(handle_out, handle);
  log::info_tagged("fs", "open {} ({}) -> {}", guest_path, mode, handle);
  return kFsOk;
}

// The entry is moved out of the table under the lock, so a second close of the same number gets
// kFsFatal and the disk work below runs unlocked.
s32 fs_close(u32 handle) {
  FsFileHandle h;
  {
    std::lock_guard lock(g_fs.fs_mutex);
    auto it = g_fs.files.find(handle);
    if (it == g_fs.files.end()) return kFsFatal;
    h = std::move(it->second);
    g_fs.files.erase(it);
  }
  if (h.final_path.empty()) {
    std::fclose(h.stream);
    return kFsOk;
  }
  // A write that failed earlier leaves a torn ".partial" file: it must not become the save.
  const bool written = std::ferror(h.stream) == 0 && platform::sync_stream(h.stream);
  // Closes the stream even when the sync failed, so it does not leak. It must precede the move,
  // since Windows normally refuses to rename a file that is still open. A failed close counts as a
  // failed save.
  const bool closed = std::fclose(h.stream) == 0;
  if (!written || !closed) {
    log::error("FS: could not save {} (error {})", h.guest_path, 0);
    return kFsFatal;
  }
  // Zero means success; any other value is the error to log.
  if (int e = platform::replace_file(partial_path(h.final_path), h.final_path)) {
    log::error("FS: could not save {} (error {})", h.guest_path, e);
    return kFsFatal;
  }
  return kFsOk;
}

s32 fs_open_dir(const std::string& guest_path, u32 handle_out) {
  const fs::path host = map_guest_path(guest_path);
  if (host.empty()) return kFsNotFound;
  std::error_code ec;
  if (!fs::is_directory(host, ec)) return kFsNotFound;
  FsDirHandle d;
  // Built before the lock is taken, because list_folder maps the guest paths of links.
  d.entries = list_folder(guest_path, host);
  std::lock_guard lock(g_fs.fs_mutex);
  d.handle = g_fs.next_fs_handle++;
  store_guest_u32(handle_out, d.handle);
  g_fs.dirs.emplace(d.handle, std::move(d));
  return kFsOk;
}

s32 fs_stat_path(const std::string& guest_path, u32 stat_out) {
  const fs::path host = map_guest_path(guest_path);
  if (host.empty()) return kFsNotFound;
  std::error_code ec;
  const fs::file_status st = fs::status(host, ec);
  // A path whose status cannot be read is reported as not found, the same as a missing one.
  if (ec || !fs::exists(st)) return kFsNotFound;
  fill_stat(stat_out, host, fs::is_directory(st));
  return kFsOk;
}

// Takes a host path, so read_dir can call it while holding the lock. An address without room for
// the whole block is left untouched.
void fill_stat(u32 stat_out, const fs::path& host, bool directory) {
  if (!guest_span_ok(stat_out, kFsStatSize)) return;
  u8* p = mem::host_ptr(stat_out);
  std::memset(p, 0, kFsStatSize);
  mem::store_be<u32>(p + 0, directory ? 0x80000000u : 0x01000000u);
  mem::store_be<u32>(p + 4, 0x666);
  // A folder's size words stay zero from the fill above.
  if (directory) return;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(host, ec);
  // The guest fields hold 32 bits, so only the low half of the size is kept; when the size cannot
  // be read, both words get 0xFFFFFFFF.
  const u32 low = ec ? 0xFFFFFFFFu : static_cast<u32>(size);
  mem::store_be<u32>(p + 16, low);
  mem::store_be<u32>(p + 20, low);
}

void register_fs_exports() {
  static constexpr Export kExports[] = {
      {"FSInit", &FSInit},
      {"FSShutdown", &FSShutdown},
      {"FSAddClient", &FSAddClient},
      {"FSDelClient", &FSDelClient},
      {"FSInitCmdBlock", &FSInitCmdBlock},
      {"FSSetCmdPriority", &FSSetCmdPriority},
      {"FSGetLastError", &FSGetLastError},
      {"FSGetLastErrorCodeForViewer", &FSGetLastErrorCodeForViewer},
      {"FSGetVolumeState", &FSGetVolumeState},
      {"FSSetStateChangeNotification", &FSSetStateChangeNotification},
      {"FSGetCwd", &FSGetCwd},
      {"FSOpenFile", &FSOpenFile},
      {"FSCloseFile", &FSCloseFile},
      {"FSReadFile", &FSTransferFile<false>},
      {"FSWriteFile", &FSTransferFile<true>},
      {"FSSetPosFile", &FSSetPosFile},
      {"FSGetStatFile", &FSGetStatFile},
      {"FSGetStat", &FSGetStat},
      {"FSOpenDir", &FSOpenDir},
      {"FSReadDir", &FSReadDir},
      {"FSCloseDir", &FSCloseDir},
  };
  // Entered under "coreinit", the library the game imports these names from.
  register_exports("coreinit", kExports);
}
}  // namespace ks::hle
