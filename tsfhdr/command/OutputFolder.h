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
#include <functional>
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
  // or reached) and a dump that cannot be read where the copy needs it; then holds the output
  // folder (made through its parent's handle when missing) and makes every later check on what
  // it holds: a held folder that is one of the dump's, a link below it, a folder there on another
  // device or of the dump, a file there that is one of the dump's (whatever the system says about
  // links); takes its lock through the held handle (a file of its own, one name, none of the
  // dump's) with a token of this run in it, and refuses the folder when the dump tree shows that
  // token (a second mount of the dump), another run holds the lock through another path or the
  // path no longer shows the held folder. False with the cause logged; a refused run removes
  // what it made, through the handles it made it by.
  // `beside`, when given, is called once the folder is held and checked, before what open made
  // becomes the run's: a line it returns refuses the run as open's own checks do.
  using BesideCheck = std::function<std::string()>;
  bool open(const std::filesystem::path& dump, const std::filesystem::path& output, const BesideCheck& beside = {});
  // Whether the folder of this identity is the dump or one of its folders (open's walk of the
  // dump, every link there followed).
  bool dumpFolder(const ks::platform::FileIdentity& id) const { return dumpFolders_.count(id) != 0; }
  // Whether the run may move, remove or write over the object of this identity: none of the dump's.
  bool ofTheDump(const ks::platform::FileIdentity& id) const;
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
  // Tests only: while set, called by open right after the lock file is made through the held
  // handle ("locked") and right before ("locking"), with the output folder's path.
  using LockHook = void (*)(std::string_view step, const std::filesystem::path& output);
  static void setLockHook(LockHook hook);

 private:
  struct Held {
    ks::platform::FolderHandle handle;
    ks::platform::FileIdentity identity;
  };
  // A folder open made, with the handle of the folder it was made in.
  struct Made {
    ks::platform::FolderHandle parent;
    std::filesystem::path name;
    ks::platform::FileIdentity identity;
  };
  // The steps of open, in order; each false with the cause logged (and what was made removed).
  bool checkPaths(const std::filesystem::path& dump, const std::filesystem::path& output);
  bool walkDump(const std::filesystem::path& dump);
  bool holdFolder();
  bool checkHeldEntries(const ks::platform::FolderHandle& folder, const std::string& relative);
  bool takeLock();
  bool checkOtherHolder();
  bool writeToken();
  bool checkStillHeld();
  std::string treeFailure(const std::filesystem::path& dump, const FolderTree& tree, bool walked,
                          const std::error_code& ec) const;
  // Logs the line, lets the lock go and removes what open made; false.
  bool refuse(const std::string& line);
  // The check each move and removal makes on the handle it goes through; `refused` tells it refused.
  ks::platform::FolderHandle::Allowed dumpGuard(bool& refused) const;
  // The line that names an entry of the output that is a file or folder of the dump.
  static std::string dumpFileLine(const std::filesystem::path& shown, bool atOpen);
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
  IdentitySet dumpFiles_;
  ks::platform::FileLock lock_;
  // While open works: what it made, the lock file's text before, the files of the output by
  // identity (the lock file must be none of them) and whether it wrote the lock file.
  std::filesystem::path dump_, given_;
  std::vector<Made> made_;
  std::string lockBefore_;
  bool lockWritten_ = false;
  IdentitySet outputFiles_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::unique_ptr<Held>, std::less<>> held_;
  // Its own lock: folder() notes while it holds mutex_.
  mutable std::mutex undecidedMutex_;
  mutable std::string undecided_;
};
