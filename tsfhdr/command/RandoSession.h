// The randomizer's only way into the game files. Callers name a file, possibly nested in
// several containers, by a game-file path ("content/a.szs@YAZ0@SARC@b.msbt@MSBT"); the
// session turns it into a chain of cache entries, callers queue edits on them, and at the
// end repackAll reads every opened top-level file from the dump, unpacks it level by level,
// runs the edits and writes it beside its place in the output folder on the worker pool.
// The written files (and the dump files the copy lacks) are put in place together, all or
// nothing, by the commit of OutputCommit.h, and the record of the whole copy with them: a
// failed or killed run leaves the output folder as it was. The output folder is never the
// dump, inside it or around it.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command/CopyRecord.h"
#include "command/EditResult.h"
#include "command/FolderRelation.h"
#include "filetypes/filetype.h"
#include "command/OutputFolder.h"
#include "command/RunRecord.h"
#include "platform/folder_handle.h"

class RandoSession;
class ThreadPool;

// One queued edit: converts the object with dynamic_cast and says what it did (EditResult.h);
// a file of another class than the one it expects fails it.
using EditAction = std::function<EditResult(RandoSession*, FileType*)>;

enum struct EntryType : int32_t {
  BDT = 0,
  BFLIM = 1,
  BFLYT = 2,
  BFRES = 3,
  CHARTS = 4,
  DZX = 5,
  ELF = 6,
  EVENTS = 7,
  JPC = 8,
  MSBP = 9,
  MSBT = 10,
  RPX = 11,
  SARC = 12,
  YAZ0 = 13,
  STREAM = 14,
  DUMP_FILE = 15,
  CACHE_ROOT = 16,
};

// The tag text of a path element, if it is one ("DZR" and "DZS" share DZX's value).
const EntryType* entryTypeForTag(const std::string& element);

class RandoSession {
 public:
  class CacheEntry {
   public:
    CacheEntry(std::shared_ptr<CacheEntry> parent, const std::filesystem::path& element, EntryType type);

    void queueEdit(EditAction action);
    // An edit queued by another edit while the repack runs: false (nothing queued) once this
    // entry's own edits have begun, when it would never run.
    [[nodiscard]] bool queueFollowOn(EditAction action);
    void addDependent(std::shared_ptr<CacheEntry> dependent);
    // The top-level (dump file) entry above this one; empty (and logged) for a top-level
    // entry once the session's cache was emptied.
    std::shared_ptr<CacheEntry> getRoot();

    // The tree is owned downwards, from the session's root: a child only refers to its
    // parent, so a subtree that leaves the tree (a cleared cache, a failed container) is freed.
    std::weak_ptr<CacheEntry> parent;
    std::unordered_map<std::string, std::shared_ptr<CacheEntry>> children;
    std::vector<std::shared_ptr<CacheEntry>> dependents;
    std::filesystem::path element;
    EntryType type;
    std::unique_ptr<FileType> data;
    std::vector<EditAction> actions;
    std::atomic<int64_t> waitCount = 0;
    std::atomic<bool> done = false;
    // Claimed (set atomically) by the one call that repacks the entry, before it works on it: an
    // entry can be handed out twice (released by a worker while the main loop still queues the
    // top-level files). For a top-level entry: a worker has started repacking its file.
    std::atomic<bool> started = false;
    // For a top-level entry: the CRC-32 of the dump file's bytes as they were read.
    std::optional<uint32_t> dumpCrc;
    // Set when this entry, a prerequisite of it, or (for a top-level entry) a write-back
    // below it failed; such an entry is never written.
    std::atomic<bool> failed = false;
  };

  explicit RandoSession(ThreadPool* pool = nullptr);
  ~RandoSession();

  // Takes the output folder through every check of OutputFolder::open (outputDir then holds the
  // path the run writes through; the lock is held until the session ends or is initialized
  // again) and, among them, holds the logs folder when it is there; finishes or undoes a commit
  // an earlier run left, removes the logs of a run that was killed before its copy was written
  // and the temporary files such runs leave. False with the cause logged; a refused run removes
  // what it made.
  bool init(const std::filesystem::path& gameBaseDir, const std::filesystem::path& outputDir);
  // Before the logs of a run are written: holds the logs folder (held by init when it was there
  // already; else made in its parent through the parent's handle) and notes which of the logs,
  // each a file of that folder, do not exist yet. False with the cause logged.
  bool noteRunLogs(const std::vector<std::filesystem::path>& logs);
  // Puts a log in place all or nothing through the held logs folder. A log noted as new is first
  // named in the output folder's run record as the file written (by name, size, time and
  // identity), so that the next run removes it when this one is killed before its copy is in
  // place. 0 or an error number, the cause logged.
  int writeRunLog(const std::filesystem::path& log, std::string_view bytes);
  // What a removal in a folder beside the output may act on: nothing of the dump, by identity.
  ks::platform::FolderHandle::Allowed notOfTheDump() const;
  // A run that failed: the logs it made, which its run record names, tell of a world never made
  // and go, through the held logs folder and only while each is the file the record describes;
  // none goes once its copy is in place (a commit whose clean-up was refused, which the next run
  // finishes). Logs of the same name from before, and the error log, stay.
  void removeLogsOfAFailedRun();
  // The run ended in order: the logs it kept stay, and the output folder's lock is let go.
  void endRun();
  // The entry of a game path ("content/....pack@SARC@member@MSBT"), given as a path or as its
  // UTF-8 text: text is never read through a path's narrow conversion.
  CacheEntry& openEntry(const std::string& gamePath);
  CacheEntry& openEntry(const char* gamePath);
  CacheEntry& openEntry(const std::filesystem::path& gamePath);
  bool restoreFromDump(const std::filesystem::path& gamePath);
  bool copyToGameFile(const std::filesystem::path& source, const std::filesystem::path& gamePath,
                      const bool& flag);
  // False when not initialized or when any opened file could not be repacked; the output
  // folder is then unchanged.
  bool repackAll();

  // The name a file is written under before it is moved into place; one left by a killed
  // run is removed by the next copy of the dump.
  static std::filesystem::path partialName(const std::filesystem::path& target);
  // The output folder's record of the logs of a run in progress.
  static constexpr const char* kRunRecordName = ".sfhd_run";
  // The file whose lock a run holds while it works in the output folder.
  static constexpr const char* kLockName = OutputFolder::kLockName;
  // Tests only: while set, called after each file is staged beside its target, before the next.
  using StagedFileHook = void (*)(const std::filesystem::path& staged);
  static void setStagedFileHook(StagedFileHook hook);
  // Tests only: while set, called by repackAll after it looked at each top-level file (queued
  // it or not), with its name; it may hold the loop while workers release files.
  using RepackQueueHook = void (*)(const std::string& file);
  static void setRepackQueueHook(RepackQueueHook hook);

  // Set: the repack first completes the copy from the dump, except the files it writes
  // itself: against the copy's record (a file missing, not in it, of another size or time, or
  // not a plain copy of the dump's is copied again) or, without one, against the dump's bytes;
  // and takes out of the copy the files the record lists that the dump no longer has.
  bool copyDumpFirst = false;
  // The run the copy's record names: the launcher knows its copy by the token.
  CopyRun copyRun;
  std::vector<std::filesystem::path> dumpFiles;  // the dump's regular files, relative to it
  bool initialized = false;
  std::filesystem::path gameBaseDir;
  std::filesystem::path outputDir;
  // The folder the run's logs are written in (the working folder's "logs"): the run record names
  // files of it alone.
  std::filesystem::path logsFolder = "logs";
  std::shared_ptr<CacheEntry> root;

 private:
  bool extractEntry(std::shared_ptr<CacheEntry> entry, const std::string& name);
  bool writeBackEntry(std::shared_ptr<CacheEntry> entry);
  bool processEntry(std::filesystem::path path, std::shared_ptr<CacheEntry> entry);
  // The steps of processEntry, in their order. Each failing one has failed the entry.
  bool openForEdits(const std::filesystem::path& path, const std::shared_ptr<CacheEntry>& entry);
  bool editWithChildren(const std::shared_ptr<CacheEntry>& entry);
  bool runEdits(const std::shared_ptr<CacheEntry>& entry);
  void packIntoContainer(const std::shared_ptr<CacheEntry>& entry);
  // The entries that waited for this one: each whose wait is over is repacked or handed on.
  void releaseDependents(const std::filesystem::path& path, const std::shared_ptr<CacheEntry>& entry);
  void runTask(std::filesystem::path path, std::shared_ptr<CacheEntry> entry);
  void failEntry(const std::shared_ptr<CacheEntry>& entry, const std::string& reason);
  bool copyDumpToOutput();
  // Removes the logs the run record of the output folder names, each only while it is the file
  // the record describes; a damaged record removes nothing.
  void removeRunLogs();
  // The logs folder held once, where its path leads (a link the user made is followed), its
  // temporary files of killed runs removed through the handle (none of the dump's); refused when the held folder or
  // one above it is the dump or one of its folders, by identity. False with `failure` set (empty
  // when it is missing and not to be made).
  bool holdLogsFolder(bool create, std::string& failure);
  bool writeRunRecord();
  bool coversTheDump();
  // counted: the dump's files were listed by this repack.
  bool outputHoldsTheDump(bool counted);
  bool commitStaged();
  void discardStaged();
  void clearCache();

  ThreadPool* pool;
  std::atomic<bool> anyFailure = false;
  // Files written beside their targets, waiting for the end of the repack.
  struct StagedFile {
    std::filesystem::path temp, target;
    std::string relative;
    CopiedFile file;
  };
  bool stageCopy(const std::filesystem::path& source, const std::string& relative);
  // dumpCrc: the CRC-32 of the dump file's bytes, when known; copied: the bytes are those.
  bool stageFile(const std::filesystem::path& target, const std::string& bytes, const std::filesystem::path& source,
                 std::optional<uint32_t> dumpCrc, bool copied = false);
  // What the copy's record will say about the files this run leaves as they are; nothing
  // when no record is written.
  std::optional<CopyRecord> keptRecord;
  // Files of the copy the commit takes out (relative to the output folder, '/' separators).
  std::vector<std::string> removals;
  std::mutex stagedMutex;
  std::vector<StagedFile> staged;
  // The targets claimed by stageFile (relative names), so that none is written twice.
  std::set<std::string> stagedTargets;
  // The output folder as checked at the start: every later write, move, removal and flush goes
  // through it.
  OutputFolder output;
  // The logs folder, held once looked at; the names of the logs that did not exist before this
  // run, and those of them written, as the run record names them.
  ks::platform::FolderHandle logs;
  std::set<std::string> newLogs;
  std::vector<RunLog> writtenLogs;
  // The commit put this run's files in place: its logs are the copy's.
  bool copyInPlace = false;
};

// The program's one session.
RandoSession& globalSession();
