#include "command/OutputFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <span>

#include "command/CopyRecord.h"
#include "platform/file_identity.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"

namespace fs = std::filesystem;
using ks::platform::FileIdentity;
using ks::platform::HeldEntry;
using ks::platform::path_utf8;
using ks::platform::utf8_path;

namespace {
void cause(const std::string& text) { ErrorLog::getInstance().logCause(text); }

std::atomic<OutputFolder::CheckedHook> g_checkedHook{nullptr};
std::atomic<OutputFolder::LockHook> g_lockHook{nullptr};

// "a/b/c" as the folder "a/b" and the name "c".
std::pair<std::string_view, std::string_view> splitLast(std::string_view relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

std::vector<std::string_view> namesOf(std::string_view relative) {
  std::vector<std::string_view> names;
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    names.push_back(relative.substr(0, slash));
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return names;
}

// A name of the copy is one below the folder: no step out of it, no empty part.
bool plainRelative(std::string_view relative) {
  if (relative.empty()) return false;
  for (const std::string_view name : namesOf(relative))
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
      return false;
  return true;
}

// The lock file's text: a token of the run that holds it (random, per run) and the output folder
// as that run writes it, for a run that reaches the same file through another path.
constexpr std::string_view kLockHeader = "sfhd_rando lock 1\n";

std::string formatLockText(const std::string& token, const fs::path& folder) {
  return std::string(kLockHeader) + token + "\n" + escapeRecordPath(path_utf8(folder)) + "\n";
}

struct LockText {
  std::string token;
  fs::path folder;
};

LockText parseLockText(std::string_view text) {
  if (text.substr(0, kLockHeader.size()) != kLockHeader) return {};
  const std::vector<std::string> lines = Utility::Str::split(std::string(text.substr(kLockHeader.size())), '\n');
  if (lines.size() < 2 || lines[0].empty()) return {};
  const auto folder = unescapeRecordPath(lines[1]);
  if (!folder || folder->empty()) return {};
  return {lines[0], utf8_path(*folder)};
}

// The game's own folders: the copy needs every file in them.
bool ofTheGame(const fs::path& relative) {
  const fs::path first = *relative.begin();
  return first == "code" || first == "content" || first == "meta";
}

std::string lookFailed(const fs::path& shown, int error) {
  return "Could not look at " + quotedPath(shown) + " in the output folder (" + Utility::systemErrorText(error) +
         "), so the run cannot tell what is there and stopped";
}

std::string lockUnreadLine(const fs::path& lock) {
  return "Could not read " + quotedPath(lock) +
         " in the game dump, so the randomizer cannot tell whether the output folder is the dump seen through a "
         "second mount; remove it or make it readable";
}

std::string becameALink(const fs::path& shown) {
  return quotedPath(shown) + " in the output folder became a link while the run worked; the randomizer writes "
                             "nothing through a link, so the run stopped";
}
}  // namespace

void OutputFolder::setCheckedHook(CheckedHook hook) { g_checkedHook.store(hook); }

void OutputFolder::setLockHook(LockHook hook) { g_lockHook.store(hook); }

std::string OutputFolder::dumpFileLine(const fs::path& shown, bool atOpen) {
  return quotedPath(shown) +
         " in the output folder is a file of the game dump (reached through a link, maybe one the system does not "
         "show); the dump is never moved, removed or written, so " +
         (atOpen ? "remove it or choose another output folder" : "the run stopped");
}

bool OutputFolder::ofTheDump(const FileIdentity& id) const {
  return dumpFiles_.count(id) != 0 || dumpFolders_.count(id) != 0;
}

ks::platform::FolderHandle::Allowed OutputFolder::dumpGuard(bool& refused) const {
  refused = false;
  return [this, &refused](const FileIdentity& id) {
    refused = ofTheDump(id);
    return !refused;
  };
}

fs::path OutputFolder::pathOf(std::string_view relative) const {
  // The system's separator: the long form of Windows paths takes no '/'.
  return relative.empty() ? path_ : path_ / utf8_path(relative).make_preferred();
}

bool OutputFolder::open(const fs::path& dump, const fs::path& output, const BesideCheck& beside) {
  release();
  path_.clear();
  dump_ = dump;
  given_ = output;
  // Before anything is made: the dump is never written.
  if (!checkPaths(dump, output) || !walkDump(dump)) return false;
  // From here the run holds the folder: every check is made on what it holds, and every change
  // goes through this handle and the handles of the folders below, opened from it.
  if (!holdFolder() || !checkHeldEntries(root_, "") || !takeLock() || !checkOtherHolder() || !writeToken() ||
      !checkStillHeld())
    return false;
  if (beside)
    if (const std::string line = beside(); !line.empty()) return refuse(line);
  // What open made is the run's own from here on.
  made_.clear();
  outputFiles_.clear();
  return true;
}

bool OutputFolder::checkPaths(const fs::path& dump, const fs::path& output) {
  // Backslashes separate folders as well, so both spellings of one folder compare equal.
  auto generic = [](const fs::path& p) {
    std::string s = path_utf8(p);
    for (char& c : s)
      if (c == '\\') c = '/';
    return utf8_path(s);
  };
  if (generic(dump) == generic(output)) return refuse(folderRelationLine(FolderRelation::SAME, dump, output));
  // The relation is decided on the path the run writes through, and the run writes through no other.
  std::string failure;
  const fs::path resolved = writePath(output, failure);
  if (resolved.empty()) return refuse(failure);
  if (const FolderRelation relation = relateFolders(dump, resolved); relation != FolderRelation::APART)
    return refuse(folderRelationLine(relation, dump, output));
  path_ = resolved;
  if (ks::platform::regular_file_size(path_))
    return refuse("The output folder " + path_utf8(path_) + " is a file, not a folder");
  return true;
}

// The line that refuses a dump tree the randomizer cannot judge; empty when it can.
std::string OutputFolder::treeFailure(const fs::path& dump, const FolderTree& tree, bool walked,
                                      const std::error_code& ec) const {
  // Only a dump that is not there at all (the check of the dump names it later) has nothing to walk.
  const auto absent = [&] {
    std::error_code statError;
    return fs::status(dump, statError).type() == fs::file_type::not_found;
  };
  if (!walked && tree.loop.empty() && !absent())
    return "The game dump " + quotedPath(dump) + " cannot be read (" + ec.message() +
           "), so the randomizer cannot tell whether the output folder is the dump seen through a second mount";
  if (!tree.loop.empty())
    return "The game dump " + quotedPath(dump) + " holds a loop: " + quotedPath(dump / tree.loop) +
           " is a folder met before on the way down; the randomizer copies every file of the dump, so remove the "
           "link that makes the loop";
  for (const fs::path& folder : tree.unreadable)
    if (ofTheGame(folder))
      return "The folder " + quotedPath(dump / folder) +
             " of the game dump cannot be read; the copy needs every file of code/, content/ and meta/, so give this "
             "user the right to read it";
  for (const fs::path& entry : tree.untold) {
    if (ofTheGame(entry))
      return quotedPath(dump / entry) +
             " in the game dump cannot be read (nor can whether it is a file); the copy needs every file of code/, "
             "content/ and meta/, so give this user the right to read it";
    if (entry.filename() == kLockName) return lockUnreadLine(dump / entry);
  }
  return {};
}

// The dump's folders and files by identity, before anything is made; the walk passes over a
// folder it cannot read and goes on, and one of the game's own folders refuses the run.
bool OutputFolder::walkDump(const fs::path& dump) {
  FolderTree tree;
  std::error_code ec;
  const bool walked = walkFolderTree(dump, tree, ec, true);
  if (const std::string failure = treeFailure(dump, tree, walked, ec); !failure.empty()) return refuse(failure);
  dumpFolders_ = std::move(tree.folders);
  dumpFiles_ = std::move(tree.fileIdentities);
  if (const auto dumpId = ks::platform::file_identity(dump)) dumpFolders_.insert(*dumpId);
  return true;
}

// The output folder's handle: the nearest folder of its path that exists, opened by that path
// and checked to be what the path shows, then each missing folder made through its parent's
// handle. None may be a folder of the dump.
bool OutputFolder::holdFolder() {
  fs::path existing = path_;
  std::vector<fs::path> missing;
  while (!ks::platform::entry_status(existing)) {
    if (existing == existing.parent_path() || existing.relative_path().empty())
      return refuse("Could not create the output folder " + path_utf8(path_) +
                    ": no folder of its path exists");
    missing.push_back(existing.filename());
    existing = existing.parent_path();
  }
  const std::string doing = missing.empty() ? "Could not open the output folder " : "Could not create the output folder ";
  const FolderRelation within = missing.empty() ? FolderRelation::SAME : FolderRelation::INSIDE;
  ks::platform::FolderHandle parent;
  if (const int error = parent.open(existing); error != 0)
    return refuse(doing + quotedPath(path_) + ": " +
                  (error == ks::platform::kHeldLinkRefused ? quotedPath(existing) + " is no folder"
                                                           : Utility::systemErrorText(error)));
  const auto shown = ks::platform::entry_status(existing);
  const auto held = parent.self();
  if (!held || !shown || shown->link || shown->identity != held->identity)
    return refuse("The output folder " + quotedPath(path_) + " was replaced while the run checked it");
  if (dumpFolders_.count(held->identity) != 0) return refuse(folderRelationLine(within, dump_, given_));
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    ks::platform::FolderHandle child;
    bool made = false;
    const int error = parent.open_child(*name, true, child, &made);
    const auto self = error == 0 ? child.self() : std::nullopt;
    if (!self) {
      child.close();
      return refuse(doing + quotedPath(path_) + ": " +
                    (error == ks::platform::kHeldLinkRefused
                         ? quotedPath(existing / *name) + " is a link, a mount or no folder"
                         : Utility::systemErrorText(error != 0 ? error : EIO)));
    }
    existing /= *name;
    if (made) {
      made_.push_back({std::move(parent), *name, self->identity});
    }
    if (dumpFolders_.count(self->identity) != 0) {
      child.close();
      return refuse(folderRelationLine(FolderRelation::INSIDE, dump_, given_));
    }
    parent = std::move(child);
  }
  root_ = std::move(parent);
  identity_ = root_.self().value_or(ks::platform::HeldEntry{}).identity;
  return true;
}

// Everything below the held folder, through its handles: no link (the lock file's name too, which
// is opened without following links after this), no folder on another device or of the dump, and
// no file of the dump, however the system shows it.
bool OutputFolder::checkHeldEntries(const ks::platform::FolderHandle& folder, const std::string& relative) {
  std::error_code ec;
  const auto listed = folder.entries(ec);
  if (ec) return refuse("Could not read the output folder " + quotedPath(pathOf(relative)) + ": " + ec.message());
  for (const auto& item : listed) {
    const std::string name = path_utf8(item.name);
    const std::string below = relative.empty() ? name : relative + "/" + name;
    const fs::path shown = pathOf(below);
    const std::string unread = "Could not check " + quotedPath(shown) +
                               " in the output folder: it cannot be read, and it may be the game dump";
    int error = 0;
    const auto e = folder.entry(item.name, &error);
    if (!e) {
      if (error == 0) continue;  // gone since the listing
      return refuse(unread);
    }
    if (item.link || e->link)
      return refuse(quotedPath(shown) +
                    " in the output folder is a link; the randomizer writes nothing through a link, so remove it or "
                    "choose another output folder");
    if (e->folder) {
      std::string failure;
      if (!admits(shown, e->identity, failure)) return refuse(failure);
      ks::platform::FolderHandle child;
      if (folder.open_child(item.name, false, child) != 0) return refuse(unread);
      if (!checkHeldEntries(child, below)) return false;
      continue;
    }
    // The lock file is judged once it is opened.
    if (below == kLockName) continue;
    if (dumpFiles_.count(e->identity) != 0) return refuse(dumpFileLine(shown, true));
    outputFiles_.insert(e->identity);
  }
  return true;
}

// One run writes a folder at a time: a second one would take the first one's files for a killed
// run's and undo them. The lock file is made through the held handle, or judged on the file opened
// there: a file of its own, none of the dump's and none of the copy's.
bool OutputFolder::takeLock() {
  const fs::path lock = path_ / kLockName;
  if (const LockHook hook = g_lockHook.load()) hook("locking", path_);
  if (const int error = lock_.try_lock_in(root_, kLockName); error != 0) {
    if (error == EWOULDBLOCK) return refuse("Another run of the randomizer is writing " + quotedPath(path_));
    if (error == ks::platform::kLockFileShared)
      return refuse("The lock file " + quotedPath(lock) +
                    " is not a file of its own (it has another name, maybe a file of the game dump, or is no regular "
                    "file); the randomizer writes into no file it did not make, so remove it");
    return refuse("Could not lock the output folder " + quotedPath(path_) + ": " + Utility::systemErrorText(error));
  }
  if (const LockHook hook = g_lockHook.load()) hook("locked", path_);
  const auto id = lock_.identity();
  if (!id) return refuse("Could not check the lock file " + quotedPath(lock) + ", and it may be a file of the game dump");
  if (dumpFiles_.count(*id) != 0 || outputFiles_.count(*id) != 0)
    return refuse("The lock file " + quotedPath(lock) + " is not a file of its own (it is " +
                  (dumpFiles_.count(*id) != 0 ? "a file of the game dump" : "another file of the output folder") +
                  ", reached through a link the system does not show); the randomizer writes into no file it did not "
                  "make, so remove it");
  // Nothing is written into a lock file whose text cannot be read whole.
  if (const int error = lock_.read(lockBefore_); error != 0)
    return refuse("Could not read the lock file " + quotedPath(lock) + ": " + Utility::systemErrorText(error));
  return true;
}

// A holder that reached this file through another path (a second mount) holds a lock this one
// does not see; the path it wrote down shows it. The file this run holds, reached by another
// spelling, is no other holder's.
bool OutputFolder::checkOtherHolder() {
  const LockText holder = parseLockText(lockBefore_);
  if (holder.token.empty() || holder.folder == path_ ||
      ks::platform::file_identity(holder.folder / kLockName) == lock_.identity())
    return true;
  std::string text;
  const int probed = ks::platform::probe_lock(holder.folder / kLockName, text);
  if (probed == EWOULDBLOCK && text == lockBefore_)
    return refuse("Another run of the randomizer is writing " + quotedPath(path_) + " (as " +
                  quotedPath(holder.folder) + ")");
  if (probed != 0 && probed != EWOULDBLOCK && probed != ks::platform::kNoLockFile)
    return refuse("Could not tell whether another run of the randomizer is writing " + quotedPath(path_) +
                  ": its lock file names " + quotedPath(holder.folder) + ", whose lock file cannot be read (" +
                  Utility::systemErrorText(probed) + ")");
  return true;
}

// What the file system shows, whatever the identities: a lock file of the dump tree that holds
// this run's token, written through the held handle, is this run's own, seen through another
// mount or spelling. The dump is walked again for it, as the lock file was made after the first walk.
bool OutputFolder::writeToken() {
  ErrorLog::getInstance().start();
  const std::string lockText = formatLockText(Utility::Str::randomToken(), path_);
  // Without the token in the file the walk below cannot see a second mount of the dump.
  lockWritten_ = true;
  if (const int error = lock_.write(lockText); error != 0)
    return refuse("Could not write the lock file " + quotedPath(path_ / kLockName) + " (" +
                  Utility::systemErrorText(error) +
                  "), so the randomizer cannot tell whether the output folder is the game dump seen through a second "
                  "mount");
  FolderTree tree;
  std::error_code ec;
  const bool walked = walkFolderTree(dump_, tree, ec);
  if (const std::string failure = treeFailure(dump_, tree, walked, ec); !failure.empty()) return refuse(failure);
  for (const fs::path& file : tree.files) {
    if (file.filename() != kLockName) continue;
    std::string text;
    if (Utility::getFileContents(dump_ / file, text) != 0) return refuse(lockUnreadLine(dump_ / file));
    if (text != lockText) continue;
    const FolderRelation relation = file.parent_path().empty() ? FolderRelation::SAME : FolderRelation::INSIDE;
    return refuse(folderRelationLine(relation, dump_, given_, true));
  }
  dumpFolders_.merge(tree.folders);
  return true;
}

// The path still shows the held folder, which is none of the dump's.
bool OutputFolder::checkStillHeld() {
  const auto top = ks::platform::entry_status(path_);
  const auto self = root_.self();
  if (!top || top->link || !top->folder || !self || top->identity != self->identity)
    return refuse("The output folder " + quotedPath(path_) + " was replaced while the run checked it");
  if (dumpFolders_.count(self->identity) != 0) return refuse(folderRelationLine(FolderRelation::SAME, dump_, given_));
  return true;
}

// A refused run: the lock file goes if the run made it (through the folder's handle), else gets
// its text back, so that a dump seen through a second mount is as it was; then the folders it
// made, nearest first, each through the folder it was made in and only while it is the one made.
bool OutputFolder::refuse(const std::string& line) {
  cause(line);
  if (lock_.held()) {
    if (lock_.created()) {
      lock_.unlock_and_remove_in(root_, kLockName);
    } else {
      std::string now;
      if (lockWritten_ && (lock_.read(now) != 0 || now != lockBefore_)) lock_.write(lockBefore_);
      lock_.unlock();
    }
  }
  lockWritten_ = false;
  {
    std::lock_guard guard(mutex_);
    held_.clear();
  }
  root_.close();
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    int error = 0;
    const auto e = it->parent.entry(it->name, &error);
    if (e && e->folder && !e->link && e->identity == it->identity) it->parent.remove_folder(it->name);
    // The folder it names is the next one's to remove: no handle of this run stays open on it.
    it->parent.close();
  }
  made_.clear();
  outputFiles_.clear();
  return false;
}

void OutputFolder::release() {
  {
    std::lock_guard guard(mutex_);
    held_.clear();
  }
  {
    std::lock_guard guard(undecidedMutex_);
    undecided_.clear();
  }
  root_.close();
  made_.clear();
  outputFiles_.clear();
  lockWritten_ = false;
  // A later run finds no holder to ask after.
  if (lock_.held()) lock_.write("");
  lock_.unlock();
}

bool OutputFolder::admits(const fs::path& shown, const FileIdentity& id, std::string& failure) const {
  if (id.volume != identity_.volume) {
    failure = quotedPath(shown) + " in the output folder lies on another device or mount than the output folder " +
              quotedPath(path_) + "; it may be the game dump, so unmount or remove it or choose another output folder";
    return false;
  }
  if (dumpFolders_.count(id) != 0) {
    failure = quotedPath(shown) + " in the output folder is a folder of the game dump; the dump is never written, so "
              "remove it or choose another output folder";
    return false;
  }
  return true;
}

void OutputFolder::noteUndecided(const std::string& line) const {
  std::lock_guard guard(undecidedMutex_);
  if (undecided_.empty()) undecided_ = line;
}

bool OutputFolder::undecided(std::string& refused) const {
  std::lock_guard guard(undecidedMutex_);
  if (undecided_.empty()) return false;
  refused = undecided_;
  return true;
}

const OutputFolder::Held* OutputFolder::heldFolder(std::string_view relative) const {
  std::lock_guard guard(mutex_);
  const auto it = held_.find(relative);
  return it == held_.end() ? nullptr : it->second.get();
}

const ks::platform::FolderHandle* OutputFolder::folder(std::string_view relative, bool create,
                                                     std::string& refused) const {
  refused.clear();
  if (!root_.is_open()) {
    refused = "The output folder " + quotedPath(path_) + " is not held by this run";
    return nullptr;
  }
  std::lock_guard guard(mutex_);
  const ks::platform::FolderHandle* parent = &root_;
  std::string prefix;
  for (const std::string_view name : namesOf(relative)) {
    prefix += prefix.empty() ? std::string(name) : "/" + std::string(name);
    if (const auto it = held_.find(prefix); it != held_.end()) {
      parent = &it->second->handle;
      continue;
    }
    auto child = std::make_unique<Held>();
    const int error = parent->open_child(utf8_path(name), create, child->handle);
    const fs::path shown = pathOf(prefix);
    if (error == ENOENT && !create) return nullptr;  // nothing there: refused stays empty
    if (error == ks::platform::kHeldLinkRefused) {
      const auto e = parent->entry(utf8_path(name));
      refused = e && e->link ? becameALink(shown)
                             : quotedPath(shown) + " in the output folder is no folder, or another mount, so the run "
                                                   "stopped";
      return nullptr;
    }
    if (error != 0) {
      refused = "Could not open " + quotedPath(shown) + " in the output folder: " + Utility::systemErrorText(error);
      noteUndecided(refused);
      return nullptr;
    }
    const auto self = child->handle.self();
    if (!self) {
      refused = "Could not check " + quotedPath(shown) + " in the output folder";
      noteUndecided(refused);
      return nullptr;
    }
    if (std::string failure; !admits(shown, self->identity, failure)) {
      refused = failure;
      return nullptr;
    }
    child->identity = self->identity;
    parent = &child->handle;
    held_.emplace(prefix, std::move(child));
  }
  return parent;
}

bool OutputFolder::recheck(std::string_view relative, std::string& refused, bool callHook) const {
  // What the path shows against the held handle's own identity.
  const auto top = ks::platform::entry_status(path_);
  const auto self = root_.self();
  if (!top || top->link || !top->folder || !self || top->identity != self->identity) {
    refused = "The output folder " + quotedPath(path_) +
              " is no longer the folder the run checked: it was moved, removed or replaced while the run worked";
    return false;
  }
  const ks::platform::FolderHandle* parent = &root_;
  std::string prefix;
  for (const std::string_view name : namesOf(relative)) {
    prefix += prefix.empty() ? std::string(name) : "/" + std::string(name);
    const bool last = prefix.size() == relative.size();
    if (last && name == ".") break;  // the folder itself, whose way is checked
    int error = 0;
    const auto e = parent->entry(utf8_path(name), &error);
    if (error != 0) {
      refused = lookFailed(pathOf(prefix), error);
      noteUndecided(refused);
      return false;
    }
    if (e && e->link) {
      refused = becameALink(pathOf(prefix));
      return false;
    }
    if (last) {
      // Where the system shows no link (a Unix link under Wine), the entry is what it reaches.
      if (e && ofTheDump(e->identity)) {
        refused = dumpFileLine(pathOf(prefix), false);
        return false;
      }
      break;
    }
    const Held* held = heldFolder(prefix);
    if (held == nullptr) break;  // not opened yet: opened from here on without following a link
    if (!e || !e->folder || e->identity != held->identity) {
      refused = quotedPath(pathOf(prefix)) +
                " in the output folder is no longer the folder the run checked: it was moved, removed or replaced "
                "while the run worked";
      return false;
    }
    parent = &held->handle;
  }
  if (const CheckedHook hook = g_checkedHook.load(); hook && callHook) hook(relative);
  return true;
}

bool OutputFolder::stillInPlace(std::string& failure) const {
  if (undecided(failure)) return false;
  std::vector<std::string> names{"."};
  {
    std::lock_guard guard(mutex_);
    for (const auto& [name, held] : held_) names.push_back(name + "/.");
  }
  // Each held folder's way, itself included ("." below it stands for the folder).
  for (const std::string& name : names)
    if (!recheck(name, failure, false)) return false;
  return true;
}

std::optional<HeldEntry> OutputFolder::entry(std::string_view relative) const {
  if (!plainRelative(relative)) return std::nullopt;
  const auto [folderPart, name] = splitLast(relative);
  std::string refused;
  const ks::platform::FolderHandle* f = folder(folderPart, false, refused);
  if (f == nullptr) return std::nullopt;
  int error = 0;
  auto e = f->entry(utf8_path(name), &error);
  if (error != 0) noteUndecided(lookFailed(pathOf(relative), error));
  return e;
}

int OutputFolder::read(std::string_view relative, std::string& out) const {
  out.clear();
  if (!plainRelative(relative)) return EINVAL;
  const auto [folderPart, name] = splitLast(relative);
  std::string refused;
  const ks::platform::FolderHandle* f = folder(folderPart, false, refused);
  if (f == nullptr) return refused.empty() ? ENOENT : EACCES;
  return f->read(utf8_path(name), out);
}

std::vector<std::string> OutputFolder::files(std::string_view relative, std::error_code& error) const {
  std::vector<std::string> out;
  error.clear();
  std::string refused;
  const ks::platform::FolderHandle* f = folder(relative, false, refused);
  if (f == nullptr) {
    if (!refused.empty()) error = std::make_error_code(std::errc::permission_denied);
    return out;
  }
  for (const auto& entry : f->entries(error)) {
    const std::string name = path_utf8(entry.name);
    const std::string below = relative.empty() ? name : std::string(relative) + "/" + name;
    if (entry.link) continue;
    if (!entry.folder) {
      out.push_back(below);
      continue;
    }
    std::error_code inner;
    for (std::string& file : files(below, inner)) out.push_back(std::move(file));
    if (inner && !error) error = inner;
  }
  return out;
}

bool OutputFolder::listed(std::string_view relative) const {
  const auto split = splitLast(relative);
  std::string refused;
  const ks::platform::FolderHandle* f = folder(split.first, false, refused);
  if (f == nullptr) return false;
  std::error_code error;
  const auto entries = f->entries(error);
  return !error && std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
    return path_utf8(entry.name) == split.second;
  });
}

int OutputFolder::writeNew(std::string_view relative, std::string_view bytes, HeldEntry* written,
                           std::string& refused) {
  if (!plainRelative(relative)) return EINVAL;
  if (undecided(refused)) return kRefused;
  const auto [folderPart, name] = splitLast(relative);
  const ks::platform::FolderHandle* f = folder(folderPart, true, refused);
  if (f == nullptr) return refused.empty() ? ENOENT : kRefused;
  if (!recheck(relative, refused)) return kRefused;
  // What a killed run left under this name; the file is then made new, never opened.
  bool ofDump = false;
  f->remove(utf8_path(name), false, dumpGuard(ofDump));
  if (ofDump) {
    refused = dumpFileLine(pathOf(relative), false);
    return kRefused;
  }
  return f->write_new(utf8_path(name), std::span(reinterpret_cast<const u8*>(bytes.data()), bytes.size()), written,
                      pathOf(relative));
}

int OutputFolder::replace(std::string_view relative, std::string_view bytes, std::string& refused) {
  static std::atomic<unsigned> counter{0};
  const std::string temp = std::string(relative) + ".tmp.0." + std::to_string(counter.fetch_add(1));
  if (const int error = writeNew(temp, bytes, nullptr, refused); error != 0) {
    if (error != kRefused) remove(temp, false, refused);
    return error;
  }
  const int error = move(temp, relative, refused);
  if (error != 0) {
    std::string ignored;
    remove(temp, false, ignored);
  }
  return error;
}

int OutputFolder::move(std::string_view from, std::string_view to, std::string& refused) {
  if (!plainRelative(from) || !plainRelative(to)) return EINVAL;
  if (undecided(refused)) return kRefused;
  const auto [fromFolder, fromName] = splitLast(from);
  const auto [toFolder, toName] = splitLast(to);
  const ks::platform::FolderHandle* source = folder(fromFolder, false, refused);
  if (source == nullptr) return refused.empty() ? ENOENT : kRefused;
  const ks::platform::FolderHandle* target = folder(toFolder, true, refused);
  if (target == nullptr) return refused.empty() ? ENOENT : kRefused;
  // The hook once both ways are checked.
  if (!recheck(from, refused, false) || !recheck(to, refused)) return kRefused;
  bool ofDump = false;
  const int error = source->rename(utf8_path(fromName), *target, utf8_path(toName), pathOf(to), dumpGuard(ofDump));
  if (ofDump) {
    refused = dumpFileLine(pathOf(from), false);
    return kRefused;
  }
  return error;
}

int OutputFolder::remove(std::string_view relative, bool synced, std::string& refused) {
  refused.clear();
  if (!plainRelative(relative)) return EINVAL;
  if (undecided(refused)) return kRefused;
  const auto [folderPart, name] = splitLast(relative);
  const ks::platform::FolderHandle* f = folder(folderPart, false, refused);
  if (f == nullptr) return refused.empty() ? 0 : kRefused;
  int error = 0;
  if (!f->entry(utf8_path(name), &error)) {
    if (error == 0) return 0;
    refused = lookFailed(pathOf(relative), error);
    noteUndecided(refused);
    return kRefused;
  }
  if (!recheck(relative, refused)) return kRefused;
  bool ofDump = false;
  const int removed = f->remove(utf8_path(name), synced, dumpGuard(ofDump));
  if (ofDump) {
    refused = dumpFileLine(pathOf(relative), false);
    return kRefused;
  }
  return removed;
}
