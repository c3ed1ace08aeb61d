// The output folder of a run: the one piece that decides whether the run may write there, and
// the one way the run writes, moves, removes and flushes anything in it. open makes every check
// the dump's safety rests on, before anything is made and after; a check that cannot decide
// refuses the run. Then the folder's handle is held, each folder below it is opened once through
// its parent's handle, never through a link nor across a mount, and every change goes through
// those handles after the folders on its way are checked again to be where they were (for a
// clear message). A folder swapped for a link at any instant takes at most the link itself,
// never what it points to; a swap that is seen fails the run.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/FolderRelation.h"
#include "platform/file_lock.h"
#include "platform/folder_handle.h"

class OutputFolder {
 public:
  // The file whose lock a run holds while it works in the output folder.
  static constexpr const char* kLockName = ".sfhd_lock";
  // A change refused because a folder on its way is no longer the one the run checked.
  static constexpr int kRefused = -1;

  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder() { release(); }

  // Refuses an output folder that is the dump, lies inside it or holds it (however it is spelled
  // or reached), a dump that cannot be read where the copy needs it, creates the output folder,
  // refuses a link below it, takes its lock (a file of its own, one name) with a token of this
  // run in it, refuses the folder when the dump tree shows that token (a second mount of the
  // dump) or another run holds the lock through another path, and a folder below it on another
  // device or of the dump. False with the cause logged; a refused run removes what it made.
  bool open(const std::filesystem::path& dump, const std::filesystem::path& output);
  // Lets the lock go, its token taken out first.
  void release();
  bool isOpen() const { return root_.is_open(); }
  // The path the run writes through.
  const std::filesystem::path& path() const { return path_; }
  // A name of the folder ('/' separators) as a path, for the log.
  std::filesystem::path pathOf(std::string_view relative) const;

  // Reading, through the held handles (nothing when a folder on the way is missing).
  std::optional<ks::platform::HeldEntry> entry(std::string_view relative) const;
  int read(std::string_view relative, std::string& out) const;
  // The regular files below the folder (or below `relative`), '/'-separated, sorted; links and
  // what they reach are not read.
  std::vector<std::string> files(std::string_view relative, std::error_code& error) const;
  // Whether its folder lists the entry under this very spelling (on a file system that folds
  // names, another spelling reaches the same file).
  bool listed(std::string_view relative) const;

  // A look at an entry or a folder that fails with an error other than "nothing there" leaves
  // the run unable to tell what is there: from then on every change is refused with the line
  // that names it, and stillInPlace is false.
  // Changes: 0, the system's error number, or kRefused with `refused` the line that says why.
  // A new file (the folders on its way made, an entry of that name removed first), flushed.
  int writeNew(std::string_view relative, std::string_view bytes, ks::platform::HeldEntry* written,
               std::string& refused);
  // The file's bytes replaced all or nothing: a new file beside it, flushed, moved over it.
  int replace(std::string_view relative, std::string_view bytes, std::string& refused);
  int move(std::string_view from, std::string_view to, std::string& refused);
  int remove(std::string_view relative, bool synced, std::string& refused);

  // Every folder the run holds is still where it was checked; false with the line that names the
  // first that is not.
  bool stillInPlace(std::string& failure) const;

  // Tests only: while set, called right after the folders of a change were checked again and
  // before the change is made, with the name it changes.
  using CheckedHook = void (*)(std::string_view relative);
  static void setCheckedHook(CheckedHook hook);

 private:
  struct Held {
    ks::platform::FolderHandle handle;
    ks::platform::FileIdentity identity;
  };
  bool refuse(const std::string& line, const std::vector<std::filesystem::path>& made, const std::string& lockText);
  // The folder `relative` (empty: the output folder), opened once; null with `refused` set, or
  // with `refused` empty when it is missing and not to be made.
  const ks::platform::FolderHandle* folder(std::string_view relative, bool create, std::string& refused) const;
  const Held* heldFolder(std::string_view relative) const;
  // The folders from the output folder down to `relative`'s folder are where they were, and
  // `relative` itself is no link; then the hook.
  bool recheck(std::string_view relative, std::string& refused, bool callHook = true) const;
  bool admits(const std::filesystem::path& shown, const ks::platform::FileIdentity& id, std::string& failure) const;
  void noteUndecided(const std::string& line) const;
  // True with `refused` set once a look could not decide.
  bool undecided(std::string& refused) const;

  std::filesystem::path path_;
  ks::platform::FileIdentity identity_;
  ks::platform::FolderHandle root_;
  IdentitySet dumpFolders_;
  ks::platform::FileLock lock_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::unique_ptr<Held>, std::less<>> held_;
  // Its own lock: folder() notes while it holds mutex_.
  mutable std::mutex undecidedMutex_;
  mutable std::string undecided_;
};
