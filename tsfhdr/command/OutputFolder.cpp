#include "command/OutputFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <span>

#include "command/CopyRecord.h"
#include "platform/file_identity.h"
#include "platform/folder_walk.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"

namespace fs = std::filesystem;
using ks::platform::FileIdentity;
using ks::platform::HeldEntry;

namespace {
void cause(const std::string& text) { ErrorLog::getInstance().logCause(text); }

std::atomic<OutputFolder::CheckedHook> g_checkedHook{nullptr};

fs::path nameOf(std::string_view name) { return fs::path(std::u8string(name.begin(), name.end())); }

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
  return std::string(kLockHeader) + token + "\n" + escapeRecordPath(Utility::Str::pathToUTF8(folder)) + "\n";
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
  return {lines[0], fs::path(std::u8string(folder->begin(), folder->end()))};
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

std::string becameALink(const fs::path& shown) {
  return quotedPath(shown) + " in the output folder became a link while the run worked; the randomizer writes "
                             "nothing through a link, so the run stopped";
}
}  // namespace

void OutputFolder::setCheckedHook(CheckedHook hook) { g_checkedHook.store(hook); }

fs::path OutputFolder::pathOf(std::string_view relative) const {
  // The system's separator: the long form of Windows paths takes no '/'.
  return relative.empty() ? path_ : path_ / nameOf(relative).make_preferred();
}

bool OutputFolder::open(const fs::path& dump, const fs::path& output) {
  release();
  path_.clear();
  // Backslashes separate folders as well, so both spellings of one folder compare equal.
  // UTF-8 both ways: the Windows standard library reads a narrow string in the ANSI code page.
  auto generic = [](const fs::path& p) {
    std::u8string s = p.u8string();
    for (char8_t& c : s)
      if (c == u8'\\') c = u8'/';
    return fs::path(s);
  };
  if (generic(dump) == generic(output)) {
    cause(folderRelationLine(FolderRelation::SAME, dump, output));
    return false;
  }
  // Before anything is created: the dump is never written. The relation is decided on the path
  // the run writes through, and the run writes through no other.
  std::string failure;
  const fs::path resolved = writePath(output, failure);
  if (resolved.empty()) {
    cause(failure);
    return false;
  }
  if (const FolderRelation relation = relateFolders(dump, resolved); relation != FolderRelation::APART) {
    cause(folderRelationLine(relation, dump, output));
    return false;
  }
  path_ = resolved;
  if (ks::platform::regular_file_size(path_)) {
    cause("The output folder " + Utility::Str::pathToUTF8(path_) + " is a file, not a folder");
    return false;
  }
  // The folders this run makes, so that a refused run takes them away again.
  std::vector<fs::path> made;
  for (fs::path p = path_; !p.empty() && !ks::platform::entry_status(p); p = p.parent_path()) {
    made.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::error_code ec;
  const auto removeMade = [&] {
    for (const fs::path& folder : made) fs::remove(folder, ec);  // nearest first; only if empty
  };
  if (const int error = ks::platform::create_folders(path_); error != 0) {
    cause("Could not create the output folder " + Utility::Str::pathToUTF8(path_) + ": " +
          Utility::systemErrorText(error));
    removeMade();
    return false;
  }
  // The folder now made is checked again by what it is.
  if (const FolderRelation relation = relateFolders(dump, path_); relation != FolderRelation::APART) {
    cause(folderRelationLine(relation, dump, output));
    removeMade();
    return false;
  }
  // No file is written, moved aside or removed through a link below the output folder: it
  // may reach the dump. The lock file included, so this comes before the lock.
  const auto outputEntries = ks::platform::entries_below(path_, ec);
  if (ec) {
    cause("Could not read the output folder " + quotedPath(path_) + ": " + ec.message());
    removeMade();
    return false;
  }
  for (const auto& entry : outputEntries) {
    if (entry.kind != ks::platform::EntryKind::link) continue;
    cause(quotedPath(path_ / entry.relative) +
          " in the output folder is a link; the randomizer writes nothing through a link, so remove it or choose "
          "another output folder");
    removeMade();
    return false;
  }
  // One run writes a folder at a time: a second one would take the first one's files for a
  // killed run's and undo them.
  if (const int error = lock_.try_lock(path_ / kLockName, false); error != 0) {
    if (error == EWOULDBLOCK) {
      cause("Another run of the randomizer is writing " + quotedPath(path_));
    } else if (error == ks::platform::kLockFileShared) {
      cause("The lock file " + quotedPath(path_ / kLockName) +
            " is not a file of its own (it has another name, maybe a file of the game dump, or is no regular file); "
            "the randomizer writes into no file it did not make, so remove it");
    } else {
      cause("Could not lock the output folder " + quotedPath(path_) + ": " + Utility::systemErrorText(error));
    }
    removeMade();
    return false;
  }
  std::string before;
  if (const int error = lock_.read(before); error != 0) {
    // Nothing is written into a lock file whose text cannot be read whole.
    cause("Could not read the lock file " + quotedPath(path_ / kLockName) + ": " + Utility::systemErrorText(error));
    if (lock_.created())
      lock_.unlock_and_remove(path_ / kLockName);
    else
      lock_.unlock();
    removeMade();
    return false;
  }
  // A holder that reached this file through another path (a second mount) holds a lock this
  // one does not see; the path it wrote down shows it. The file this run holds, reached by
  // another spelling, is no other holder's.
  if (const LockText holder = parseLockText(before);
      !holder.token.empty() && holder.folder != path_ &&
      ks::platform::file_identity(holder.folder / kLockName) != ks::platform::file_identity(path_ / kLockName)) {
    std::string text;
    const int probed = ks::platform::probe_lock(holder.folder / kLockName, text);
    if (probed == EWOULDBLOCK && text == before)
      return refuse("Another run of the randomizer is writing " + quotedPath(path_) + " (as " +
                        quotedPath(holder.folder) + ")",
                    made, before);
    if (probed != 0 && probed != EWOULDBLOCK && probed != ks::platform::kNoLockFile)
      return refuse("Could not tell whether another run of the randomizer is writing " + quotedPath(path_) +
                        ": its lock file names " + quotedPath(holder.folder) + ", whose lock file cannot be read (" +
                        Utility::systemErrorText(probed) + ")",
                    made, before);
  }
  ErrorLog::getInstance().start();
  const std::string lockText = formatLockText(Utility::Str::randomToken(), path_);
  // Without the token in the file the walk below cannot see a second mount of the dump.
  if (const int error = lock_.write(lockText); error != 0)
    return refuse("Could not write the lock file " + quotedPath(path_ / kLockName) + " (" +
                      Utility::systemErrorText(error) +
                      "), so the randomizer cannot tell whether the output folder is the dump seen through a second "
                      "mount",
                  made, before);
  // What the file system shows, whatever the identities: a lock file of the dump tree that holds
  // this run's token is this run's own, seen through another mount or spelling. The walk passes
  // over a folder it cannot read and goes on; one of the game's own folders refuses the run.
  FolderTree tree;
  // Only a dump that is not there at all (the check of the dump names it later) has nothing to walk.
  const auto absent = [&] {
    std::error_code statError;
    return fs::status(dump, statError).type() == fs::file_type::not_found;
  };
  if (!walkFolderTree(dump, tree, ec) && tree.loop.empty() && !absent())
    return refuse("The game dump " + quotedPath(dump) + " cannot be read (" + ec.message() +
                      "), so the randomizer cannot tell whether the output folder is the dump seen through a second "
                      "mount",
                  made, before);
  if (!tree.loop.empty())
    return refuse("The game dump " + quotedPath(dump) + " holds a loop: " + quotedPath(dump / tree.loop) +
                      " is a folder met before on the way down; the randomizer copies every file of the dump, "
                      "so remove the link that makes the loop",
                  made, before);
  for (const fs::path& folder : tree.unreadable)
    if (ofTheGame(folder))
      return refuse("The folder " + quotedPath(dump / folder) +
                        " of the game dump cannot be read; the copy needs every file of code/, content/ and meta/, so "
                        "give this user the right to read it",
                    made, before);
  const auto lockUnread = [&](const fs::path& lock) {
    return "Could not read " + quotedPath(dump / lock) +
           " in the game dump, so the randomizer cannot tell whether the output folder is the dump seen through a "
           "second mount; remove it or make it readable";
  };
  for (const fs::path& entry : tree.untold) {
    if (ofTheGame(entry))
      return refuse(quotedPath(dump / entry) +
                        " in the game dump cannot be read (nor can whether it is a file); the copy needs every file of "
                        "code/, content/ and meta/, so give this user the right to read it",
                    made, before);
    if (entry.filename() == kLockName)
      return refuse(lockUnread(entry), made, before);
  }
  for (const fs::path& file : tree.files) {
    if (file.filename() != kLockName) continue;
    std::string text;
    if (Utility::getFileContents(dump / file, text) != 0)
      return refuse(lockUnread(file), made, before);
    if (text != lockText) continue;
    const FolderRelation relation = file.parent_path().empty() ? FolderRelation::SAME : FolderRelation::INSIDE;
    return refuse(folderRelationLine(relation, dump, output, true), made, before);
  }
  // From here the run holds the folder: every change goes through this handle and the handles
  // of the folders below, opened from it.
  const auto top = ks::platform::entry_status(path_);
  if (const int error = root_.open(path_); error != 0 || !top || top->link || !top->folder) {
    return refuse("Could not open the output folder " + quotedPath(path_) + ": " +
                      (error != 0 ? Utility::systemErrorText(error) : std::string("it is no longer a folder")),
                  made, before);
  }
  const auto self = root_.self();
  if (!self || self->identity != top->identity)
    return refuse("The output folder " + quotedPath(path_) + " was replaced while the run checked it", made, before);
  identity_ = self->identity;
  dumpFolders_ = std::move(tree.folders);
  if (const auto dumpId = ks::platform::file_identity(dump)) dumpFolders_.insert(*dumpId);
  // A folder below the output on another device (a mount) or one of the dump's folders is
  // written through as if it were the dump.
  for (const auto& entry : outputEntries) {
    if (entry.kind != ks::platform::EntryKind::folder) continue;
    const auto id = ks::platform::file_identity(path_ / entry.relative);
    if (!id) {
      return refuse("Could not check " + quotedPath(path_ / entry.relative) +
                        " in the output folder: it cannot be read, and it may be the game dump",
                    made, before);
    }
    if (!admits(path_ / entry.relative, *id, failure)) return refuse(failure, made, before);
  }
  return true;
}

// The run is refused after it took the lock: the lock file and the folders it made go, and a
// lock file that was there gets its text back, so that a dump seen through a second mount is as
// it was.
bool OutputFolder::refuse(const std::string& line, const std::vector<fs::path>& made, const std::string& lockText) {
  cause(line);
  root_.close();
  if (lock_.created()) {
    lock_.unlock_and_remove(path_ / kLockName);
  } else {
    std::string now;
    if (lock_.read(now) != 0 || now != lockText) lock_.write(lockText);
    lock_.unlock();
  }
  std::error_code ec;
  for (const fs::path& folder : made) fs::remove(folder, ec);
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
    const int error = parent->open_child(nameOf(name), create, child->handle);
    const fs::path shown = pathOf(prefix);
    if (error == ENOENT && !create) return nullptr;  // nothing there: refused stays empty
    if (error == ks::platform::kHeldLinkRefused) {
      const auto e = parent->entry(nameOf(name));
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
  const auto top = ks::platform::entry_status(path_);
  if (!top || top->link || !top->folder || top->identity != identity_) {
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
    const auto e = parent->entry(nameOf(name), &error);
    if (error != 0) {
      refused = lookFailed(pathOf(prefix), error);
      noteUndecided(refused);
      return false;
    }
    if (e && e->link) {
      refused = becameALink(pathOf(prefix));
      return false;
    }
    if (last) break;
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
  auto e = f->entry(nameOf(name), &error);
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
  return f->read(nameOf(name), out);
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
    const std::string name = Utility::Str::pathToUTF8(entry.name);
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
    return Utility::Str::pathToUTF8(entry.name) == split.second;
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
  f->remove(nameOf(name));
  return f->write_new(nameOf(name), std::span(reinterpret_cast<const u8*>(bytes.data()), bytes.size()), written,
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
  return source->rename(nameOf(fromName), *target, nameOf(toName), pathOf(to));
}

int OutputFolder::remove(std::string_view relative, bool synced, std::string& refused) {
  refused.clear();
  if (!plainRelative(relative)) return EINVAL;
  if (undecided(refused)) return kRefused;
  const auto [folderPart, name] = splitLast(relative);
  const ks::platform::FolderHandle* f = folder(folderPart, false, refused);
  if (f == nullptr) return refused.empty() ? 0 : kRefused;
  int error = 0;
  if (!f->entry(nameOf(name), &error)) {
    if (error == 0) return 0;
    refused = lookFailed(pathOf(relative), error);
    noteUndecided(refused);
    return kRefused;
  }
  if (!recheck(relative, refused)) return kRefused;
  return f->remove(nameOf(name), synced);
}
