#include "command/RandoSession.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "command/FolderRelation.h"
#include "command/OutputCommit.h"
#include "command/RunRecord.h"
#include "command/ThreadPool.h"
#include "filetypes/bdt.h"
#include "filetypes/bflim.h"
#include "filetypes/bflyt.h"
#include "filetypes/bfres.h"
#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "filetypes/elf.h"
#include "filetypes/events.h"
#include "filetypes/jpc.h"
#include "filetypes/msbp.h"
#include "filetypes/msbt.h"
#include "filetypes/sarc.h"
#include "filetypes/wiiurpx.h"
#include "filetypes/yaz0.h"
#include "platform/utf8_path.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"
#include "platform/file_identity.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"

namespace fs = std::filesystem;
using Entry = RandoSession::CacheEntry;
using ks::platform::generic_path_utf8;
using ks::platform::path_utf8;
using ks::platform::utf8_path;

namespace {
void errorLog(const std::string& text) { ErrorLog::getInstance().log(text, true); }
// A line that says why a file failed: the console shows the run's first one.
void cause(const std::string& text) { ErrorLog::getInstance().logCause(text); }
void console(const std::string& text) { consolePrint(text); }
#define NOT_INITIALIZED_LINE() \
  ("Session is not initialized (encountered on line " + std::to_string(__LINE__) + ")")

const std::map<std::string, EntryType>& tagTable() {
  static const std::map<std::string, EntryType> table = {
      {"BDT", EntryType::BDT},     {"BFLIM", EntryType::BFLIM},   {"BFLYT", EntryType::BFLYT},
      {"BFRES", EntryType::BFRES}, {"CHARTS", EntryType::CHARTS}, {"DZX", EntryType::DZX},
      {"DZR", EntryType::DZX},     {"DZS", EntryType::DZX},       {"ELF", EntryType::ELF},
      {"EVENTS", EntryType::EVENTS}, {"JPC", EntryType::JPC},     {"MSBP", EntryType::MSBP},
      {"MSBT", EntryType::MSBT},   {"RPX", EntryType::RPX},       {"SARC", EntryType::SARC},
      {"YAZ0", EntryType::YAZ0},   {"STREAM", EntryType::STREAM},
  };
  return table;
}

std::string keySuffix(const std::string& element) {
  if (element == "RPX") return ".elf";
  if (element == "YAZ0") return ".dec";
  if (element == "SARC") return ".unpack/";
  if (element == "BFRES") return ".res/";
  return element;
}

// The parent's raw byte stream, when the parent holds a RawFile.
std::stringstream* rawStreamOf(const std::shared_ptr<Entry>& entry) {
  if (!entry) return nullptr;
  auto* raw = dynamic_cast<RawFile*>(entry->data.get());
  return raw ? &raw->data : nullptr;
}

void emptyStream(std::stringstream& s) {
  s.str(std::string());
  s.clear();
  s.seekg(0);
  s.seekp(0);
}

Entry* topLevelOf(Entry* e) {
  while (e && e->type != EntryType::DUMP_FILE) e = e->parent.lock().get();
  return e;
}

// The entry's game-file path ("content/a.szs@YAZ0@SARC@b.msbt"), for the log.
std::string gamePathOf(const Entry* e) {
  std::string path;
  for (; e != nullptr && e->type != EntryType::CACHE_ROOT; e = e->parent.lock().get())
    path = path.empty() ? generic_path_utf8(e->element) : generic_path_utf8(e->element) + "@" + path;
  return path;
}

// How the session creates, loads and writes each parsed format.
struct FormatOps {
  std::unique_ptr<FileType> (*create)() = nullptr;
  bool (*load)(FileType&, std::istream&) = nullptr;
  bool (*write)(FileType&, std::ostream&) = nullptr;  // null: read-only format
};

template <class T>
FormatOps formatOps() {
  FormatOps ops;
  ops.create = [] { return std::unique_ptr<FileType>(new T()); };
  ops.load = [](FileType& f, std::istream& in) { return int(static_cast<T&>(f).load(in)) == 0; };
  if constexpr (requires(T& t, std::ostream& out) { t.write(out); })
    ops.write = [](FileType& f, std::ostream& out) { return int(static_cast<T&>(f).write(out)) == 0; };
  return ops;
}

const FormatOps* formatFor(EntryType type) {
  static const std::map<EntryType, FormatOps> table = {
      {EntryType::BDT, formatOps<FileTypes::BDTFile>()},
      {EntryType::BFLIM, formatOps<FileTypes::FLIMFile>()},
      {EntryType::BFLYT, formatOps<FileTypes::FLYTFile>()},
      {EntryType::BFRES, formatOps<FileTypes::resFile>()},
      {EntryType::JPC, formatOps<FileTypes::JPC>()},
      {EntryType::CHARTS, formatOps<FileTypes::ChartList>()},
      {EntryType::DZX, formatOps<FileTypes::DZXFile>()},
      {EntryType::ELF, formatOps<FileTypes::ELF>()},
      {EntryType::EVENTS, formatOps<FileTypes::EventList>()},
      {EntryType::SARC, formatOps<FileTypes::SARCFile>()},
      {EntryType::MSBT, formatOps<FileTypes::MSBTFile>()},
      {EntryType::MSBP, formatOps<FileTypes::MSBPFile>()},
  };
  const auto it = table.find(type);
  return it == table.end() ? nullptr : &it->second;
}

bool isFormat(EntryType type) {
  return (int(type) >= 0 && int(type) <= 10) || type == EntryType::SARC;
}
}  // namespace

const EntryType* entryTypeForTag(const std::string& element) {
  const auto& table = tagTable();
  const auto it = table.find(element);
  return it == table.end() ? nullptr : &it->second;
}

Entry::CacheEntry(std::shared_ptr<CacheEntry> parent_, const fs::path& element_, EntryType type_)
    : parent(std::move(parent_)), element(element_), type(type_) {}

void Entry::queueEdit(EditAction action) { actions.push_back(std::move(action)); }

bool Entry::queueFollowOn(EditAction action) {
  if (started) return false;
  actions.push_back(std::move(action));
  return true;
}

void Entry::addDependent(std::shared_ptr<CacheEntry> dependent) {
  dependent->waitCount.fetch_add(1);
  dependents.push_back(std::move(dependent));
}

std::shared_ptr<Entry> Entry::getRoot() {
  if (type == EntryType::DUMP_FILE) {
    if (const auto up = parent.lock()) {
      const auto it = up->children.find(path_utf8(element));
      if (it != up->children.end()) return it->second;
    }
    errorLog("File cache did not contain element \"" + path_utf8(element) +
             "\"! This is usually because getRoot() was called after clearing the file cache.");
    return {};
  }
  std::shared_ptr<Entry> e = parent.lock();
  while (e && e->type != EntryType::DUMP_FILE) e = e->parent.lock();
  return e;
}

RandoSession::RandoSession(ThreadPool* pool_)
    : root(std::make_shared<CacheEntry>(nullptr, fs::path(), EntryType::CACHE_ROOT)), pool(pool_) {}

namespace {
// Dependents and queued edits may hold other entries, which may hold this one: they are
// dropped through the whole tree, from the leaves up.
void releaseTree(RandoSession::CacheEntry& entry) {
  for (auto& [name, child] : entry.children) releaseTree(*child);
  entry.children.clear();
  entry.dependents.clear();
  entry.actions.clear();  // queued edits may hold entries of their own
}
}  // namespace

RandoSession::~RandoSession() {
  if (root) releaseTree(*root);
  // A session that ends without endRun (a test's) leaves no token for the next run to ask after:
  // the output folder's destructor lets the lock go.
}

namespace {
// A name of the copy ('/'-separated) below a folder, with the system's separator: the long
// form of Windows paths takes no '/'.
fs::path below(const fs::path& folder, std::string_view relative) {
  fs::path name = utf8_path(relative);
  return folder / name.make_preferred();
}

std::atomic<RandoSession::StagedFileHook> g_stagedHook{nullptr};
std::atomic<RandoSession::RepackQueueHook> g_queueHook{nullptr};

// Removes a file of the output folder through the handles the run holds, only while the folders
// on its way are the ones it checked.
void removeChecked(OutputFolder& output, const std::string& relative) {
  std::string refused;
  output.remove(relative, false, refused);
}

// What a killed run leaves: files written or moved aside beside their targets, and the
// temporary files of the records' synced replaces.
bool leftover(const std::string& name) {
  for (const char* suffix : {".sfhd_partial", ".sfhd_old"})
    if (name.ends_with(suffix)) return true;
  for (const char* record : {kCommitRecordName, RandoSession::kRunRecordName, kCopyRecordName})
    if (name.rfind(std::string(record) + ".tmp.", 0) == 0) return true;
  return false;
}

// A dump file under a name the run gives its own files while it works: its copy would meet the
// staged or moved-aside file of its neighbour, and each start would take it for a killed run's.
// Matched in any case, as a file system that folds names would.
std::optional<fs::path> dumpFileOfTheRunsNames(const fs::path& dump) {
  for (const char* folder : {"code", "content", "meta"}) {
    // A folder that cannot be walked is refused by the checks of the output folder.
    std::error_code ec;
    for (const fs::path& file : filesFollowingLinks(dump / folder, ec)) {
      std::string name = path_utf8(file.filename());
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (leftover(name)) return utf8_path(folder) / file;
    }
  }
  return std::nullopt;
}
}  // namespace

bool RandoSession::init(const fs::path& gameBaseDir_, const fs::path& outputDir_) {
  gameBaseDir = plainForm(gameBaseDir_);
  outputDir = outputDir_;
  initialized = false;
  output.release();
  logs.close();
  newLogs.clear();
  writtenLogs.clear();
  copyInPlace = false;
  if (gameBaseDir.empty()) {
    errorLog("No input path specified!");
    return false;
  }
  if (outputDir.empty()) {
    errorLog("No output path specified!");
    return false;
  }
  // Refused before anything is made: no run could ever complete a copy of it.
  if (const auto clash = dumpFileOfTheRunsNames(gameBaseDir)) {
    cause("The game dump holds " + quotedPath(gameBaseDir / *clash) +
          ", a name of the kind the randomizer gives its own files while it writes them, so no copy can hold "
          "it: remove or rename it in the dump");
    return false;
  }
  // Every check of the output folder against the dump, and its lock.
  // The logs folder with them, when it is there: one of the dump's is refused before anything is made.
  if (!output.open(gameBaseDir, outputDir_, [this] {
        std::string failure;
        holdLogsFolder(false, failure);
        return failure;
      }))
    return false;
  outputDir = output.path();
  std::string message;
  const Recovery recovery = recoverCommit(output, message);
  if (recovery == Recovery::FAILED) {
    cause(message);
    output.release();
    return false;
  }
  if (recovery != Recovery::NONE) console(message), errorLog(message);
  // The logs of a run that was killed before its copy was in place tell of a seed the folder
  // does not hold.
  if (recovery != Recovery::FINISHED) removeRunLogs();
  removeChecked(output, kRunRecordName);
  // What a killed run left; the lock says no other run is at work here.
  std::error_code ec;
  for (const std::string& file : output.files("", ec))
    if (leftover(file.substr(file.rfind('/') + 1))) removeChecked(output, file);
  clearCache();
  initialized = true;
  return true;
}

bool RandoSession::holdLogsFolder(bool create, std::string& failure) {
  failure.clear();
  if (logs.is_open()) return true;
  const std::string shown = quotedPath(logsFolder);
  const auto cannot = [&](const std::string& why) {
    logs.close();
    failure = "Could not hold the logs folder " + shown + ": " + why;
    return false;
  };
  const auto ofTheDump = [&](const char* how) {
    logs.close();
    failure = "The logs folder " + shown + how + quotedPath(gameBaseDir) +
              " (reached through a link or a mount, maybe one the system does not show); the dump is never written, "
              "so make the logs folder one of its own, outside the dump";
    return false;
  };
  std::error_code ec;
  const bool missing = fs::symlink_status(logsFolder, ec).type() == fs::file_type::not_found;
  if (missing && !create) return false;
  // A link the user made is followed, as the output's parents are: the folder is held where the
  // path leads (a missing one is made in its parent, through the parent's handle).
  const fs::path parent = logsFolder.has_parent_path() ? logsFolder.parent_path() : fs::path(".");
  const fs::path reached = missing ? parent : logsFolder;
  const auto resolved = ks::platform::final_path(reached);
  if (!resolved) return cannot(quotedPath(reached) + " reaches no folder, or cannot be read");
  const fs::path held = missing ? plainForm(*resolved) / logsFolder.filename() : plainForm(*resolved);
  const auto inside = [&] {
    for (fs::path above = held.parent_path(); !above.empty(); above = above.parent_path()) {
      if (const auto id = ks::platform::file_identity(above); id && output.dumpFolder(*id)) return true;
      if (!above.has_relative_path()) break;  // the root
    }
    return false;
  };
  // Nothing is made in the dump: the folders above a missing one are checked before it is made.
  if (missing && inside()) return ofTheDump(" lies inside the game dump ");
  int error = 0;
  if (missing) {
    ks::platform::FolderHandle folder;
    error = folder.open(*resolved);
    const auto self = error == 0 ? folder.self() : std::nullopt;
    if (error == 0 && (!self || self->identity != ks::platform::file_identity(reached)))
      return cannot(quotedPath(reached) + " was replaced while the run held it");
    if (error == 0) error = folder.open_child(logsFolder.filename(), true, logs);
  } else {
    error = logs.open(*resolved);
  }
  if (error != 0)
    return cannot(error == ks::platform::kHeldLinkRefused ? std::string("it is no folder")
                                                          : Utility::systemErrorText(error));
  const auto self = logs.self();
  if (!self || self->link || !self->folder) return cannot("it is no folder");
  if (self->identity != ks::platform::file_identity(logsFolder))
    return cannot("it was replaced while the run held it");
  // By identity, so that a link the system does not show (a Unix link under Wine) and a mount of
  // a dump folder over it are caught alike.
  if (output.dumpFolder(self->identity)) return ofTheDump(" is a folder of the game dump ");
  if (inside()) return ofTheDump(" lies inside the game dump ");
  // What a killed run's log writes left there.
  ks::platform::remove_stale_temporaries_in(logs, notOfTheDump());
  return true;
}

ks::platform::FolderHandle::Allowed RandoSession::notOfTheDump() const {
  return [this](const ks::platform::FileIdentity& id) { return !output.ofTheDump(id); };
}

void RandoSession::removeRunLogs() {
  std::string text;
  const std::string record = quotedPath(outputDir / kRunRecordName);
  if (const int error = output.read(kRunRecordName, text); error != 0) {
    if (error != ENOENT && output.entry(kRunRecordName))
      errorLog("Could not read the run record " + record + ": " + Utility::systemErrorText(error) +
               "; no log it names was removed");
    return;
  }
  const std::optional<RunRecord> parsed = parseRunRecord(text);
  if (!parsed) {
    errorLog("The run record " + record + " is damaged, so no log it names was removed");
    return;
  }
  std::string failure;
  if (!holdLogsFolder(false, failure)) {
    if (!failure.empty()) errorLog(failure + "; no log the run record " + record + " names was removed");
    return;
  }
  const auto folder = logs.self();
  if (!folder) {
    errorLog("Could not check the logs folder " + quotedPath(logsFolder) + "; no log the run record " + record +
             " names was removed");
    return;
  }
  // Only a file of the held folder by itself, never a link, and only while it is the file named.
  const auto removeLog = [&](const std::string& name, const std::optional<ks::platform::HeldEntry>& described) {
    const std::string shown = quotedPath(logsFolder / utf8_path(name));
    int error = 0;
    const auto e = logs.entry(utf8_path(name), &error);
    if (!e || e->link || !e->file) return;
    if (described && (e->size != described->size || e->time != described->time || e->identity != described->identity))
      return;
    if (const int removed = logs.remove(utf8_path(name), true); removed != 0)
      errorLog("Could not remove " + shown + ", the log of a seed the copy does not hold: " +
               Utility::systemErrorText(removed));
    else
      errorLog("Removed " + shown + ", the log of a seed the copy does not hold");
  };
  if (parsed->earlier) {
    // An earlier version named its logs by absolute path: those directly in this logs folder are
    // taken, any other name stays.
    for (const std::string& path : parsed->paths) {
      const fs::path log = utf8_path(path);
      const std::string name = path_utf8(log.filename());
      if (!log.is_absolute() || !isLogName(name)) continue;
      if (ks::platform::file_identity(log.parent_path()) != folder->identity) continue;
      removeLog(name, std::nullopt);
    }
    return;
  }
  if (parsed->folder != folder->identity) {
    errorLog("The run record " + record + " names the logs of another folder than the logs folder " +
             quotedPath(logsFolder) + ", so none was removed");
    return;
  }
  for (const RunLog& log : parsed->logs) removeLog(log.name, log.entry);
}

bool RandoSession::noteRunLogs(const std::vector<fs::path>& logList) {
  if (!initialized) return false;
  newLogs.clear();
  writtenLogs.clear();
  std::string failure;
  if (!holdLogsFolder(true, failure)) {
    cause(failure.empty() ? "Could not make the logs folder " + quotedPath(logsFolder) : failure);
    return false;
  }
  const auto folder = logs.self();
  for (const fs::path& log : logList) {
    const std::string name = path_utf8(log.filename());
    const fs::path parent = log.parent_path().empty() ? fs::path(".") : log.parent_path();
    if (!folder || !isLogName(name) || ks::platform::file_identity(parent) != folder->identity) {
      cause("The log " + quotedPath(log) + " is no file of the logs folder " + quotedPath(logsFolder));
      return false;
    }
    int error = 0;
    const auto e = logs.entry(log.filename(), &error);
    if (error != 0) {
      cause("Could not look at " + quotedPath(log) + ": " + Utility::systemErrorText(error));
      return false;
    }
    if (!e) newLogs.insert(name);  // a log of this seed from before stays
  }
  return true;
}

bool RandoSession::writeRunRecord() {
  const auto folder = logs.self();
  if (!folder) {
    cause("Could not check the logs folder " + quotedPath(logsFolder));
    return false;
  }
  std::string refused;
  if (const int error = output.replace(kRunRecordName, formatRunRecord(folder->identity, writtenLogs), refused);
      error != 0) {
    cause(error == OutputFolder::kRefused ? refused
                                          : "Could not write " + path_utf8(outputDir / kRunRecordName) +
                                                ": " + Utility::systemErrorText(error));
    return false;
  }
  return true;
}

int RandoSession::writeRunLog(const fs::path& log, std::string_view bytes) {
  const std::string name = path_utf8(log.filename());
  const fs::path shown = logsFolder / log.filename();
  const auto folder = logs.is_open() ? logs.self() : std::nullopt;
  const fs::path parent = log.parent_path().empty() ? fs::path(".") : log.parent_path();
  if (!initialized || !folder || !isLogName(name) || ks::platform::file_identity(parent) != folder->identity) {
    cause("Could not write the log " + quotedPath(log) + ": it is no file of the logs folder the run holds");
    return EINVAL;
  }
  // Written whole under a temporary name first (one a later start removes once this process is
  // gone), then named in the run record as the file it is, then moved into place.
  const fs::path temp = ks::platform::temporary_name(log.filename());
  ks::platform::HeldEntry written;
  const auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (const int error = logs.write_new(temp, data, &written, logsFolder / temp); error != 0) {
    logs.remove(temp);
    cause("Could not write " + quotedPath(shown) + ": " + Utility::systemErrorText(error));
    return error;
  }
  if (newLogs.count(name) != 0) {
    std::erase_if(writtenLogs, [&](const RunLog& noted) { return noted.name == name; });
    writtenLogs.push_back({name, written});
    if (!writeRunRecord()) {
      logs.remove(temp);
      return EIO;
    }
  }
  if (const int error = logs.rename(temp, logs, log.filename(), shown); error != 0) {
    logs.remove(temp);
    cause("Could not put " + quotedPath(shown) + " in place: " + Utility::systemErrorText(error));
    return error;
  }
  return 0;
}

void RandoSession::removeLogsOfAFailedRun() {
  if (!initialized || copyInPlace) return;
  removeRunLogs();
}

void RandoSession::endRun() {
  if (!initialized) return;
  removeChecked(output, kRunRecordName);
  logs.close();
  newLogs.clear();
  writtenLogs.clear();
  // A later run finds no holder to ask after.
  output.release();
}

Entry& RandoSession::openEntry(const fs::path& gamePath) { return openEntry(path_utf8(gamePath)); }

Entry& RandoSession::openEntry(const char* gamePath) { return openEntry(std::string(gamePath)); }

Entry& RandoSession::openEntry(const std::string& gamePath) {
  const std::vector<std::string> elements = Utility::Str::split(gamePath, '@');
  std::shared_ptr<Entry> current = root;
  std::string key;
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::string& element = elements[i];
    if (element.empty()) continue;
    key = key.empty() && current == root ? element : key + keySuffix(element);
    auto it = current->children.find(key);
    if (it != current->children.end()) {
      current = it->second;
      continue;
    }
    EntryType type = i == 0 ? EntryType::DUMP_FILE : EntryType::STREAM;
    if (const EntryType* tag = entryTypeForTag(element)) type = *tag;
    auto child = std::make_shared<Entry>(current, utf8_path(element), type);
    current->children.emplace(key, child);
    current = std::move(child);
  }
  return *current;
}

bool RandoSession::restoreFromDump(const fs::path& gamePath) {
  if (!initialized) {
    errorLog(NOT_INITIALIZED_LINE());
    return false;
  }
  openEntry(gamePath);
  return true;
}

bool RandoSession::copyToGameFile(const fs::path& source, const fs::path& gamePath, const bool& /*resourceFile*/) {
  if (!initialized) {
    errorLog(NOT_INITIALIZED_LINE());
    return false;
  }
  // The copy would keep the dump's file in its place: a source that cannot be read fails the run.
  openEntry(gamePath).queueEdit([source](RandoSession*, FileType* file) {
    auto* raw = dynamic_cast<RawFile*>(file);
    if (raw == nullptr) return editFailed("the file is not of the kind a copy over it is for");
    std::string bytes;
    if (const int error = Utility::readWholeFile(source, bytes); error != 0)
      return editFailed("Could not read " + quotedPath(source) + ": " + Utility::readErrorText(error));
    raw->data.str(bytes);
    raw->data.clear();
    raw->data.seekg(0);
    raw->data.seekp(0);
    return editDone();
  });
  return true;
}

void RandoSession::clearCache() {
  releaseTree(*root);
  root->data.reset();
  root->actions.clear();
  root->waitCount = 0;
}

bool RandoSession::extractEntry(std::shared_ptr<Entry> entry, const std::string& name) {
  const std::shared_ptr<Entry> parent = entry->parent.lock();
  std::stringstream* parentStream = rawStreamOf(parent);
  switch (entry->type) {
    case EntryType::RPX:
    case EntryType::YAZ0: {
      if (parentStream == nullptr) return false;
      auto raw = std::make_unique<RawFile>();
      const bool isRpx = entry->type == EntryType::RPX;
      parentStream->seekg(0);
      if (isRpx) {
        if (const RPXError err = decompressRPX(*parentStream, raw->data); err != RPXError::NONE) {
          cause("Could not unpack the RPX " + name + " (" + rpxErrorName(err) + ")");
          return false;
        }
      } else if (const YAZ0Error err = yaz0Decode(*parentStream, raw->data); err != YAZ0Error::NONE) {
        cause("Could not decompress the Yaz0 data " + name + " (" + yaz0ErrorName(err) + ")");
        return false;
      }
      raw->data.seekg(0);
      raw->data.seekp(0);
      entry->data = std::move(raw);
      emptyStream(*parentStream);
      return true;
    }
    case EntryType::STREAM: {
      if (!parent) return false;
      if (parent->type == EntryType::SARC) {
        auto* sarc = dynamic_cast<FileTypes::SARCFile*>(parent->data.get());
        const std::string* bytes = sarc ? sarc->getFile(path_utf8(entry->element)) : nullptr;
        if (bytes == nullptr) {
          cause("Could not find " + path_utf8(entry->element) + " in the SARC " + gamePathOf(parent.get()));
          return false;
        }
        entry->data = std::make_unique<RawFile>(*bytes);
        return true;
      }
      if (parent->type == EntryType::BFRES) {
        auto* res = dynamic_cast<FileTypes::resFile*>(parent->data.get());
        std::string bytes;
        if (res == nullptr || !res->embeddedFileData(path_utf8(entry->element), bytes)) {
          cause("Could not find " + path_utf8(entry->element) + " in the BFRES " + gamePathOf(parent.get()));
          return false;
        }
        entry->data = std::make_unique<RawFile>(bytes);
        return true;
      }
      return false;
    }
    case EntryType::DUMP_FILE: {
      auto raw = std::make_unique<RawFile>();
      // Whole or not at all: a short read would be written to the copy, its CRC recorded.
      std::string bytes;
      if (const int error = Utility::readWholeFile(below(gameBaseDir, path_utf8(entry->element)), bytes);
          error != 0) {
        cause("Could not read " + name + " from the dump: " + Utility::readErrorText(error));
        return false;
      }
      raw->data.str(std::move(bytes));
      raw->data.clear();
      raw->data.seekg(0);
      raw->data.seekp(0);
      // Whether the file written is a plain copy of this one.
      entry->dumpCrc = crcOf(raw->data.view());
      entry->data = std::move(raw);
      return true;
    }
    default:
      break;
  }
  if (!isFormat(entry->type) || parentStream == nullptr) return false;
  const FormatOps* ops = formatFor(entry->type);
  if (ops == nullptr) {
    cause("Cannot open " + name + ": this file type cannot be read yet");
    return false;
  }
  auto object = ops->create();
  parentStream->clear();
  parentStream->seekg(0);
  // A file that does not parse is not handed to the edits half-loaded, and the file that
  // holds it is not written.
  if (!ops->load(*object, *parentStream)) {
    cause("Could not parse " + path_utf8(entry->element) + " of " + gamePathOf(parent.get()));
    parentStream->clear();
    return false;
  }
  // The game always has charts: a list without one (a zeroed file, say) is damaged, and a copy
  // made from it would have none.
  if (const auto* charts = dynamic_cast<const FileTypes::ChartList*>(object.get()); charts && charts->charts.empty()) {
    cause("The chart list " + gamePathOf(entry.get()) + " holds no charts: the dump's game data is damaged");
    parentStream->clear();
    return false;
  }
  entry->data = std::move(object);
  // A read-only format cannot refill its container, so the container keeps its bytes.
  if (ops->write != nullptr) emptyStream(*parentStream);
  return true;
}

bool RandoSession::writeBackEntry(std::shared_ptr<Entry> entry) {
  const std::shared_ptr<Entry> parent = entry->parent.lock();
  std::stringstream* parentStream = rawStreamOf(parent);
  auto* own = dynamic_cast<RawFile*>(entry->data.get());
  switch (entry->type) {
    case EntryType::RPX: {
      if (parentStream == nullptr || own == nullptr) return false;
      own->data.clear();
      own->data.seekg(0);
      emptyStream(*parentStream);
      if (const RPXError err = compressRPX(own->data, *parentStream); err != RPXError::NONE) {
        cause("Could not pack the RPX " + gamePathOf(entry.get()) + " (" + rpxErrorName(err) + ")");
        return false;
      }
      return true;
    }
    case EntryType::YAZ0: {
      if (parentStream == nullptr || own == nullptr) return false;
      emptyStream(*parentStream);
      if (const YAZ0Error err = yaz0Encode(own->data, *parentStream); err != YAZ0Error::NONE) {
        cause("Could not compress " + gamePathOf(entry.get()) + " (" + yaz0ErrorName(err) + ")");
        return false;
      }
      return true;
    }
    case EntryType::STREAM: {
      if (!parent || own == nullptr) return false;
      if (parent->type == EntryType::SARC) {
        auto* sarc = dynamic_cast<FileTypes::SARCFile*>(parent->data.get());
        if (sarc == nullptr) {
          cause("Could not get parent SARC of " + gamePathOf(entry.get()));
          return false;
        }
        sarc->files[path_utf8(entry->element)] = own->data.str();
      }
      if (parent->type == EntryType::BFRES) {
        auto* res = dynamic_cast<FileTypes::resFile*>(parent->data.get());
        if (res == nullptr || res->replaceEmbeddedFile(path_utf8(entry->element), own->data) != FRESError::NONE) {
          cause("Could not put " + gamePathOf(entry.get()) + " back into its BFRES");
          return false;
        }
      }
      return true;
    }
    case EntryType::DUMP_FILE: {
      if (own == nullptr) return false;
      if (entry->failed) {
        errorLog("Not writing " + path_utf8(entry->element) + ": a file inside it could not be read, edited or packed");
        return false;
      }
      const std::string relative = path_utf8(entry->element);
      return stageFile(below(outputDir, relative), own->data.str(), below(gameBaseDir, relative), entry->dumpCrc);
    }
    default:
      break;
  }
  if (!isFormat(entry->type) || parentStream == nullptr || !entry->data) return false;
  const FormatOps* ops = formatFor(entry->type);
  if (ops == nullptr) return false;
  if (ops->write == nullptr) return true;  // read-only: the container kept its bytes
  emptyStream(*parentStream);
  if (!ops->write(*entry->data, *parentStream)) {
    cause("Could not write " + gamePathOf(entry.get()) + " back into " + gamePathOf(parent.get()));
    return false;
  }
  return true;
}

void RandoSession::failEntry(const std::shared_ptr<Entry>& entry, const std::string& reason) {
  anyFailure = true;
  entry->failed = true;
  // Whatever fails inside a file keeps the whole file from being written.
  if (Entry* top = topLevelOf(entry.get())) top->failed = true;
  cause(reason);
  // Entries waiting for this one are never processed; say so instead of dropping them.
  std::vector<std::shared_ptr<Entry>> dependents;
  dependents.swap(entry->dependents);
  for (const auto& d : dependents) {
    if (d->failed.exchange(true)) continue;
    failEntry(d, "Skipping " + path_utf8(d->element) + ": it waits for " + path_utf8(entry->element) +
                     ", which could not be repacked");
  }
}

bool RandoSession::processEntry(fs::path path, std::shared_ptr<Entry> entry) {
  if (entry->failed) return false;
  // Claimed by another call already (its container came to it first, or it was handed out
  // twice): its edits run once and its file is staged once.
  if (entry->started.exchange(true)) return true;
  if (!openForEdits(path, entry)) return false;
  // A file whose edit failed goes no further: it is never written.
  if (!editWithChildren(entry)) return false;
  packIntoContainer(entry);
  entry->done = true;
  releaseDependents(path, entry);
  entry->children.clear();
  return true;
}

bool RandoSession::openForEdits(const fs::path& path, const std::shared_ptr<Entry>& entry) {
  if (const auto parent = entry->parent.lock(); parent && parent->parent.expired())
    console("Working on " + path_utf8(path));
  if (!extractEntry(entry, gamePathOf(entry.get()))) {
    failEntry(entry, "Could not extract " + gamePathOf(entry.get()));
    return false;
  }
  return true;
}

bool RandoSession::runEdits(const std::shared_ptr<Entry>& entry) {
  // Every edit's result is looked at: one that could not be made fails the file, and with it
  // the run (each such edit is named, the first as the run's cause); one optional by design that
  // was skipped is told on the console and in the error log.
  bool failedHere = false;
  for (EditAction& action : entry->actions) {
    const EditResult result = action(this, entry->data.get());
    if (result.failed()) {
      failedHere = true;
      failEntry(entry, "Could not edit " + gamePathOf(entry.get()) + ": " + result.reason());
    } else if (result.skipped()) {
      const std::string line = "Skipped an optional edit of " + gamePathOf(entry.get()) + ": " + result.reason();
      console(line);
      errorLog(line);
    }
  }
  return !failedHere;
}

bool RandoSession::editWithChildren(const std::shared_ptr<Entry>& entry) {
  if (entry->children.empty()) return runEdits(entry);
  // Raw edits of a file go first, so that a parsed view below sees the edited bytes; edits
  // of a parsed container run once its inner files are back in it.
  const bool isRaw = dynamic_cast<RawFile*>(entry->data.get()) != nullptr;
  if (isRaw && !runEdits(entry)) return false;
  for (auto& [key, child] : entry->children) {
    if (child->waitCount.load() == 0 && !child->done.load()) processEntry(utf8_path(key), child);
  }
  return isRaw || runEdits(entry);
}

void RandoSession::packIntoContainer(const std::shared_ptr<Entry>& entry) {
  const bool failedBefore = entry->failed;
  if (writeBackEntry(entry)) return;
  anyFailure = true;
  if (Entry* top = topLevelOf(entry.get()); top != nullptr && top != entry.get()) top->failed = true;
  // A file that failed below (a read, an edit) was named then; it is not packed for that cause.
  if (!failedBefore) cause("Could not pack " + gamePathOf(entry.get()));
}

void RandoSession::releaseDependents(const fs::path& path, const std::shared_ptr<Entry>& entry) {
  for (const auto& d : entry->dependents) {
    if (d->waitCount.fetch_sub(1) - 1 != 0 || d->failed) continue;
    // A released entry is repacked into its container: once that container was written
    // back, its edits would land in a copy nothing reads, so the whole file fails instead.
    const std::shared_ptr<Entry> container = d->parent.lock();
    if (d->type != EntryType::DUMP_FILE && (!container || container->done)) {
      if (Entry* top = topLevelOf(d.get())) top->failed = true;
      failEntry(d, "Could not repack " + path_utf8(d->element) + ": " +
                       (container ? path_utf8(container->element) : std::string("its container")) +
                       " was written back before the entry it waits for was repacked");
      continue;
    }
    if (Entry* top = topLevelOf(d.get()); top != topLevelOf(entry.get())) {
      // A whole file that waited gets its own task.
      if (d->type == EntryType::DUMP_FILE) {
        pool->pushTask([this, p = d->element, d] { runTask(p, d); });
        continue;
      }
      // Inside another file: that file's task repacks it when it comes to it. Once that task
      // has begun it may have passed the entry already, so the file fails rather than drop it.
      if (top != nullptr && top->started) {
        top->failed = true;
        failEntry(d, "Could not repack " + path_utf8(d->element) + ": " + path_utf8(top->element) +
                         " was already being repacked when the entry it waits for was repacked");
      }
      continue;
    }
    // A container not opened yet repacks the entry itself when it comes to it.
    if (container && container->data) processEntry(path / d->element, d);
  }
}

void RandoSession::runTask(fs::path path, std::shared_ptr<Entry> entry) {
  // An exception fails the file: nothing below it is written, and every entry of it that
  // was not finished fails along with the entries waiting for it.
  std::string reason;
  try {
    processEntry(std::move(path), entry);
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown exception";
  }
  std::function<void(const std::shared_ptr<Entry>&)> failUnfinished = [&](const std::shared_ptr<Entry>& e) {
    for (auto& [key, child] : e->children)
      if (!child->done) failUnfinished(child);
    if (!e->done) failEntry(e, "Could not repack " + path_utf8(e->element) + ": " + reason);
  };
  failUnfinished(entry);
}

fs::path RandoSession::partialName(const fs::path& target) { return stagedName(target); }

void RandoSession::setStagedFileHook(StagedFileHook hook) { g_stagedHook.store(hook); }

void RandoSession::setRepackQueueHook(RepackQueueHook hook) { g_queueHook.store(hook); }

bool RandoSession::stageFile(const fs::path& target, const std::string& bytes, const fs::path& source,
                             std::optional<uint32_t> dumpCrc, bool copied) {
  const fs::path temp = partialName(target);
  StagedFile file{temp, target, generic_path_utf8(target.lexically_relative(outputDir)), {}};
  // Each target is written once: a second writer would share its staged file, and the commit
  // would move the new file aside over the old one's.
  {
    std::lock_guard lock(stagedMutex);
    if (!stagedTargets.insert(file.relative).second) {
      cause("Could not write " + path_utf8(target) + ": the run wrote that file twice");
      return false;
    }
  }
  // Made new through the folders the run holds, after they are checked again.
  std::string refused;
  ks::platform::HeldEntry written;
  if (const int error = output.writeNew(file.relative + ".sfhd_partial", bytes, &written, refused); error != 0) {
    if (error != OutputFolder::kRefused) removeChecked(output, file.relative + ".sfhd_partial");
    cause(error == OutputFolder::kRefused
              ? refused
              : "Could not write " + path_utf8(temp) + ": " + Utility::systemErrorText(error));
    return false;
  }
  file.file.size = bytes.size();
  file.file.crc = crcOf(bytes);
  file.file.time = written.time;
  // The dump file it came from: a later run copies again when that changes.
  file.file.dumpSize = ks::platform::regular_file_size(source).value_or(0);
  file.file.dumpTime = modificationTime(source).value_or(0);
  file.file.dumpCrc = copied ? std::optional<uint32_t>(file.file.crc) : dumpCrc;
  {
    std::lock_guard lock(stagedMutex);
    staged.push_back(std::move(file));
  }
  if (const StagedFileHook hook = g_stagedHook.load()) hook(temp);
  return true;
}

bool RandoSession::stageCopy(const fs::path& source, const std::string& relative) {
  std::string bytes;
  if (const int error = Utility::readWholeFile(source, bytes); error != 0) {
    cause("Could not copy " + path_utf8(source) + " to the output: " + Utility::readErrorText(error));
    return false;
  }
  return stageFile(below(outputDir, relative), bytes, source, std::nullopt, true);
}

bool RandoSession::commitStaged() {
  std::vector<StagedFile> files;
  {
    std::lock_guard lock(stagedMutex);
    files.swap(staged);
    stagedTargets.clear();
  }
  const auto removeStaged = [&] {
    for (const StagedFile& file : files) removeChecked(output, file.relative + ".sfhd_partial");
    removeChecked(output, std::string(kCopyRecordName) + ".sfhd_partial");
  };
  std::vector<std::string> targets;
  for (const StagedFile& file : files) targets.push_back(file.relative);
  // The record of the whole copy is the commit's last file.
  if (keptRecord) {
    CopyRecord record = *keptRecord;
    for (const StagedFile& file : files) record[file.relative] = file.file;
    std::string refused;
    if (const int error = output.writeNew(std::string(kCopyRecordName) + ".sfhd_partial", formatCopyRecord(record, copyRun),
                                          nullptr, refused);
        error != 0) {
      cause(error == OutputFolder::kRefused ? refused
                                            : "Could not write " +
                                                  path_utf8(stagedName(outputDir / kCopyRecordName)) +
                                                  ": " + Utility::systemErrorText(error));
      removeStaged();
      return false;
    }
    targets.push_back(kCopyRecordName);
  }
  std::string failure;
  switch (commitFiles(output, targets, kRunRecordName, failure, removals)) {
    case CommitResult::DONE:
      copyInPlace = true;
      return true;
    case CommitResult::UNDONE: {
      cause(failure);
      removeStaged();
      // The copy keeps the seed it had: the logs of this one would be taken for its.
      removeRunLogs();
      errorLog("The commit was undone: every file already moved was put back");
      errorLog("No file of the output folder was changed");
      return false;
    }
    case CommitResult::STUCK:
      cause(failure);
      removeRunLogs();
      errorLog("The commit could not be undone whole: the copy is not played until a run undoes the rest, or the "
               "output folder " + quotedPath(outputDir) + " is deleted");
      return false;
    case CommitResult::UNFINISHED:
      copyInPlace = true;
      cause(failure);
      errorLog("The copy is not played until a run finishes its commit, or the output folder " +
               quotedPath(outputDir) + " is deleted");
      return false;
  }
  return false;
}

void RandoSession::discardStaged() {
  std::lock_guard lock(stagedMutex);
  for (const StagedFile& file : staged) removeChecked(output, file.relative + ".sfhd_partial");
  staged.clear();
  stagedTargets.clear();
}

namespace {
// A name below one of the copy's folders, with no step out of it: what the record names
// could come from anywhere.
bool ofTheCopy(const std::string& relative) {
  const std::vector<std::string> parts = Utility::Str::split(relative, '/');
  if (parts.size() < 2 || (parts[0] != "code" && parts[0] != "content" && parts[0] != "meta")) return false;
  for (const std::string& part : parts)
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find(':') != std::string::npos)
      return false;
  return true;
}

// Whether the two files hold the same bytes, with the CRC-32 of the second's.
bool sameBytes(const fs::path& a, const fs::path& b, uint32_t& crc) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> p(1 << 20), q(1 << 20);
  crc = 0;
  for (;;) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    crc = crcOf(std::string_view(q.data(), size_t(y.gcount())), crc);
    // A read error is no end: the bytes after it are not known, nor is the CRC.
    if (x.bad() || y.bad()) return false;
    if (!x || !y) return x.eof() && y.eof();
  }
}
}  // namespace

bool RandoSession::copyDumpToOutput() {
  console("Copying dump to output... (This may take a while)");
  // Without a record (a first run that failed, an older program's copy) the copy is taken
  // only where its bytes are the dump's.
  const std::optional<CopyRecord> record = readCopyRecord(outputDir);
  CopyRecord kept;
  bool ok = true;
  dumpFiles.clear();
  removals.clear();
  std::set<std::string> inDump;
  for (const char* name : {"code", "content", "meta"}) {
    // The system's own walk and copies: they take paths of any length.
    std::error_code ec;
    const std::vector<fs::path> files = filesFollowingLinks(gameBaseDir / name, ec);
    if (ec) {
      cause("Could not copy " + path_utf8(gameBaseDir / name) + " to the output: " + ec.message());
      ok = false;
      continue;
    }
    for (const fs::path& file : files) {
      const fs::path relativePath = utf8_path(name) / file;
      dumpFiles.push_back(relativePath);
      const std::string relative = generic_path_utf8(relativePath);
      inDump.insert(relative);
      const fs::path source = gameBaseDir / relativePath;
      const fs::path target = outputDir / relativePath;
      // A file a killed run left half done or moved aside is never taken for a finished one.
      removeChecked(output, relative + ".sfhd_partial");
      removeChecked(output, relative + ".sfhd_old");
      // The files this run writes are put in place by their repack.
      if (root->children.count(relative) != 0) continue;
      const auto size = ks::platform::regular_file_size(source);
      const auto dumpTime = modificationTime(source);
      const bool present = size && dumpTime && ks::platform::regular_file_size(target) == size;
      if (present && record) {
        // The copy's file and the dump's as the record saw them: a re-dumped file or a copied
        // one changed with its time kept differs in one of them. Only a plain copy is kept: a
        // file an earlier run rebuilt holds that run's seed.
        const auto found = record->find(relative);
        if (found != record->end() && found->second.size == *size && modificationTime(target) == found->second.time &&
            found->second.dumpSize == *size && found->second.dumpTime == *dumpTime) {
          if (found->second.plainCopy()) {
            kept[relative] = found->second;
            continue;
          }
          // An older record did not say: the bytes decide.
          uint32_t crc = 0;
          if (!found->second.dumpCrc && sameBytes(source, target, crc)) {
            kept[relative] = {*size, found->second.time, crc, *size, *dumpTime, crc};
            continue;
          }
        }
      } else if (present) {
        uint32_t crc = 0;
        if (sameBytes(source, target, crc)) {
          kept[relative] = {*size, modificationTime(target).value_or(0), crc, *size, *dumpTime, crc};
          continue;
        }
      }
      if (!stageCopy(source, relative)) ok = false;
    }
  }
  // A file the record lists that the dump no longer has leaves the copy with the commit; the
  // user's own files, which no record lists, stay. Only after a whole walk of the dump.
  if (ok && record) {
    for (const auto& [relative, file] : *record) {
      if (inDump.count(relative) != 0 || !ofTheCopy(relative)) continue;
      // Only the file the record describes: one the user put in its place (other bytes, another
      // size or time) stays. Whether the name is that of a file this run writes, spelled another
      // way, the commit decides once every file is staged.
      const auto held = output.entry(relative);
      if (!held || !held->file || held->size != file.size || held->time != file.time) continue;
      removals.push_back(relative);
    }
  }
  keptRecord = std::move(kept);
  copyDumpFirst = false;
  return ok;
}

// Before the commit: every file of the dump is kept as it is or written by this run.
bool RandoSession::coversTheDump() {
  std::lock_guard lock(stagedMutex);
  std::set<std::string> written;
  for (const StagedFile& file : staged) written.insert(file.relative);
  size_t covered = 0;
  for (const fs::path& relative : dumpFiles) {
    const std::string name = generic_path_utf8(relative);
    if (written.count(name) != 0 || (keptRecord && keptRecord->count(name) != 0)) ++covered;
  }
  if (covered == dumpFiles.size()) return true;
  cause("The copy would hold " + std::to_string(covered) + " of the dump's " + std::to_string(dumpFiles.size()) +
        " files");
  return false;
}

// Read back after the commit, through the folders the run holds: a copy that lost files, or
// whose folders were swapped while the run worked, is never reported as made, nor played.
bool RandoSession::outputHoldsTheDump(bool counted) {
  std::string failure;
  bool whole = output.stillInPlace(failure);
  if (whole && counted) {
    size_t present = 0;
    for (const fs::path& relative : dumpFiles)
      if (const auto e = output.entry(generic_path_utf8(relative)); e && e->file) ++present;
    whole = present == dumpFiles.size();
    if (!whole)
      failure = "The output folder holds " + std::to_string(present) + " of the dump's " +
                std::to_string(dumpFiles.size()) + " files";
  }
  if (whole) return true;
  cause(failure);
  // Without its record the runtime refuses the copy, and the next run checks it against the dump.
  std::string refused;
  if (const int error = output.remove(kCopyRecordName, true, refused); error != 0)
    errorLog("Could not remove " + path_utf8(outputDir / kCopyRecordName) + ": " +
             (error == OutputFolder::kRefused ? refused : Utility::systemErrorText(error)));
  return false;
}

bool RandoSession::repackAll() {
  if (!initialized) {
    errorLog(NOT_INITIALIZED_LINE());
    return false;
  }
  ThreadPool& workers = pool ? *pool : globalThreadPool();
  pool = &workers;
  anyFailure = false;
  discardStaged();
  removals.clear();
  // Without the whole copy checked, the record keeps what it said and learns the files written.
  keptRecord = readCopyRecord(outputDir);
  const bool copied = copyDumpFirst;
  if (copyDumpFirst && !copyDumpToOutput()) anyFailure = true;
  std::vector<std::shared_ptr<CacheEntry>> repacked;
  for (auto& [key, child] : root->children) {
    repacked.push_back(child);
    // A file released meanwhile by a worker may be queued here as well: the first task to claim
    // it repacks it.
    if (child->waitCount.load() == 0)
      workers.pushTask([this, p = utf8_path(key), child = child] { runTask(p, child); });
    if (const RepackQueueHook hook = g_queueHook.load()) hook(key);
  }
  root->children.clear();
  workers.waitForTasks();
  for (auto& entry : repacked) releaseTree(*entry);
  if (anyFailure || (copied && !coversTheDump())) {
    discardStaged();
    errorLog("No file of the output folder was changed");
    return false;
  }
  if (!commitStaged()) return false;
  if (!outputHoldsTheDump(copied)) return false;
  console("Finished repacking files");
  return true;
}

RandoSession& globalSession() {
  static RandoSession session;
  return session;
}
