// Folders held open, and the files and folders below them reached only through those handles:
// no name is resolved through a link or across a mount, and a folder swapped for a link after
// its handle was opened leaves the handle on the folder that was there. Every name is one
// component of a path. On Linux the handles are descriptors opened with openat2 (or openat with
// O_NOFOLLOW and a device check where openat2 is missing); on Windows handles opened relative to
// their folder's handle as the entry itself (a reparse point is never followed), renamed through
// their handle with the target folder's handle as the root.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/types.h"
#include "platform/file_identity.h"
#include "platform/folder_walk.h"

namespace ks::platform {
// An entry as it is by itself: a link is a link, whatever it reaches.
struct HeldEntry {
  FileIdentity identity;
  bool link = false;
  bool folder = false;
  bool file = false;  // a regular file
  u64 size = 0;
  s64 time = 0;  // as modification_time gives it
  u32 names = 1;  // how many names (hard links) the object has
};

// A file a held folder made, kept open for writing at its end (the file stays where it was made
// whatever its name comes to reach).
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HeldFile&& other) noexcept : h_(other.h_) { other.h_ = -1; }
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      close();
      h_ = other.h_;
      other.h_ = -1;
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() { close(); }

  bool is_open() const { return h_ != -1; }
  // Every byte written after those before: 0 or the system's error number.
  int append(std::string_view bytes) const;
  void close();

 private:
  friend class FolderHandle;
  std::intptr_t h_ = -1;  // a descriptor, or a HANDLE on Windows
};

class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(FolderHandle&& other) noexcept : h_(other.h_) { other.h_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() { close(); }

  // The folder at `path`, a link at its end never followed (an error instead). 0 or the
  // system's error number.
  int open(const std::filesystem::path& path);
  // The folder `name` in this one, made first when missing and `create` is set (`made`, when
  // given, tells whether this call made it); a link or a mount there is refused
  // (kHeldLinkRefused), as is anything but a folder.
  int open_child(const std::filesystem::path& name, bool create, FolderHandle& out, bool* made = nullptr) const;
  bool is_open() const { return h_ != -1; }
  // The descriptor, or the HANDLE on Windows, for a file opened relative to this folder.
  std::intptr_t native() const { return h_; }
  void close();

  std::optional<HeldEntry> self() const;
  // Nothing when there is no such entry or it cannot be queried; `error`, when given, tells the
  // two apart (0 for no entry, else the system's error number).
  std::optional<HeldEntry> entry(const std::filesystem::path& name, int* error = nullptr) const;
  // The entries of this folder, sorted by name (a link to a folder counts as a link, not a folder).
  // An entry that cannot be queried is an error, not a file.
  std::vector<FolderEntry> entries(std::error_code& error) const;

  // A new file of that name (an existing entry of that name is an error, EEXIST or the
  // system's), its bytes written and flushed; `written` gets its entry. `shown` names it for the
  // file fault hook of file_replace.h.
  int write_new(const std::filesystem::path& name, std::span<const u8> data, HeldEntry* written,
                const std::filesystem::path& shown) const;
  // A file begun afresh under `name`: made new under a temporary name of its own (one
  // remove_stale_temporaries knows), `first` written, then moved onto `name`, so what was there
  // (a link, another name of a file, an older file) is replaced as a name and never written
  // through. Kept open in `out`. On failure nothing of it is left and `name` is as it was.
  int begin_file(const std::filesystem::path& name, std::string_view first, HeldFile& out) const;
  // The bytes of a regular file of this folder, never through a link; whole or an error
  // (kNotWhole of whole_file.h when the count is not the size the file showed).
  int read(const std::filesystem::path& name, std::string& out) const;
  // What a move or a removal may act on, asked with the identity of the object it reaches: on
  // Windows that of the handle the change goes through. Refused: kHeldEntryRefused, nothing
  // changed. Under Wine a Unix link opens as its target (Wine shows no such link): a handle that
  // is not the entry of that name in this folder is refused alike, whatever `allowed` says.
  using Allowed = std::function<bool(const FileIdentity&)>;
  // Moves the entry `name` to `to_name` in `to`, replacing a file there, and flushes the
  // folders. `shown` names the target for the fault hook.
  int rename(const std::filesystem::path& name, const FolderHandle& to, const std::filesystem::path& to_name,
             const std::filesystem::path& shown, const Allowed& allowed = {}) const;
  // Removes a file (0 when there is none), the folder flushed when `synced`.
  int remove(const std::filesystem::path& name, bool synced = false, const Allowed& allowed = {}) const;
  // Removes an empty folder.
  int remove_folder(const std::filesystem::path& name) const;
  int sync() const;

 private:
  std::intptr_t h_ = -1;  // a descriptor, or a HANDLE on Windows
};

// remove_stale_temporaries of file_replace.h for every file of a held folder with a temporary
// name of any target, through its handle and only where `allowed` admits the file: a link of
// such a name is left alone (a Unix link under Wine too, though it shows as the file it reaches).
// How many went.
int remove_stale_temporaries_in(const FolderHandle& folder, const FolderHandle::Allowed& allowed = {});

// open_child's answer for a link, a mount or anything but a folder at the name.
extern const int kHeldLinkRefused;
// rename's and remove's answer for an entry its Allowed refused.
extern const int kHeldEntryRefused;
}  // namespace ks::platform
