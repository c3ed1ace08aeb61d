#include "command/OutputCommit.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>
#include <set>
#include <system_error>

#include "command/CopyRecord.h"
#include "command/FolderRelation.h"
#include "platform/file_identity.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"
#include "utility/file.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
// Version 2 keeps the identity of each file moved aside; version 1 records are still undone.
constexpr std::string_view kHeader = "sfhd_rando commit record 2\n";
constexpr std::string_view kHeaderV1 = "sfhd_rando commit record 1\n";
std::atomic<CommitStepHook> g_stepHook{nullptr};

void step(const char* name, const fs::path& path) {
  if (const CommitStepHook hook = g_stepHook.load()) hook(name, path);
}

// The check of the commit or recovery at work on this thread, and the first line it refused.
thread_local const OutputCheck* t_check = nullptr;
thread_local std::string t_refused;

struct Checking {
  explicit Checking(const OutputCheck* check) {
    t_check = check;
    t_refused.clear();
  }
  ~Checking() { t_check = nullptr; }
};

// Whether the path may be changed: its folders are still those the run checked.
bool mayChange(const fs::path& path) {
  if (t_check == nullptr) return true;
  std::string failure;
  if (t_check->holds(path, failure)) return true;
  if (t_refused.empty()) t_refused = failure;
  return false;
}

struct Pair {
  std::string target;
  bool hadTarget = false;
  // The file that was there: whether it is there again tells an undone pair from one whose old
  // file is gone.
  std::optional<ks::platform::FileIdentity> original;
  // Taken out: moved aside with no new file to move in. The record need not say so: an undo
  // puts the old file back and the finish removes it, as for any replaced file.
  bool removal = false;
};

struct Record {
  bool done = false;
  std::vector<Pair> pairs;
};

std::string formatRecord(const Record& record) {
  std::string out(kHeader);
  out += record.done ? "done\n" : "moving\n";
  for (const Pair& pair : record.pairs) {
    out += pair.hadTarget ? "1 " : "0 ";
    if (pair.hadTarget) {
      const ks::platform::FileIdentity id = pair.original.value_or(ks::platform::FileIdentity{});
      out += std::to_string(id.volume) + ' ' + std::to_string(id.index) + ' ';
    }
    out += escapeRecordPath(pair.target) + '\n';
  }
  return out + "end\n";
}

bool number(std::string_view text, uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<Record> parseRecord(std::string_view text) {
  const bool v1 = text.substr(0, kHeaderV1.size()) == kHeaderV1;
  if (!v1 && text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  text.remove_prefix(kHeader.size());
  Record record;
  std::set<std::string> named;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != "done" && line != "moving") return std::nullopt;
      record.done = line == "done";
      first = false;
      continue;
    }
    if (line == "end") return text.empty() ? std::optional<Record>(record) : std::nullopt;
    if (line.size() < 3 || (line[0] != '0' && line[0] != '1') || line[1] != ' ') return std::nullopt;
    std::string_view rest = line.substr(2);
    std::optional<ks::platform::FileIdentity> original;
    if (line[0] == '1' && !v1) {
      const size_t a = rest.find(' '), b = a == std::string_view::npos ? a : rest.find(' ', a + 1);
      ks::platform::FileIdentity id;
      if (b == std::string_view::npos || !number(rest.substr(0, a), id.volume) ||
          !number(rest.substr(a + 1, b - a - 1), id.index))
        return std::nullopt;
      if (id != ks::platform::FileIdentity{}) original = id;
      rest.remove_prefix(b + 1);
    }
    const auto target = unescapeRecordPath(rest);
    // A target outside the output folder would make the recovery touch other files, and one
    // named twice was moved aside twice.
    if (!target || !isRecordPath(*target) || !named.insert(*target).second) return std::nullopt;
    record.pairs.push_back({*target, line[0] == '1', original});
  }
  return std::nullopt;
}

fs::path inFolder(const fs::path& outputDir, const std::string& relative) {
  // The system's separator: the long form of Windows paths takes no '/'.
  return outputDir / fs::path(std::u8string(relative.begin(), relative.end())).make_preferred();
}

bool present(const fs::path& path) { return ks::platform::file_identity(path).has_value(); }

// Whether the folder lists the file under this very spelling: on a file system that folds names
// another spelling reaches a file too, and which letters fold is that file system's own matter.
bool listedAsSpelled(const fs::path& path) {
  std::error_code ec;
  const auto entries = ks::platform::folder_entries(path.parent_path(), ec);
  if (ec) return false;
  const fs::path name = path.filename();
  return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.name == name; });
}

bool removeFile(const char* name, const fs::path& path) {
  if (!mayChange(path)) return false;
  if (!present(path)) return true;
  step(name, path);
  ks::platform::remove_file(path);
  return !present(path);
}

// The record's removal ends a commit or an undo; flushed, so that a power cut cannot bring it
// back over a copy that is whole.
bool removeRecord(const fs::path& outputDir) {
  const fs::path path = outputDir / kCommitRecordName;
  if (!mayChange(path)) return false;
  if (!present(path)) return true;
  step("remove commit record", path);
  return ks::platform::remove_file_synced(path) == 0;
}

int writeRecord(const fs::path& outputDir, const Record& record) {
  if (!mayChange(outputDir / kCommitRecordName)) return EPERM;
  step("write commit record", outputDir / kCommitRecordName);
  return Utility::replaceFile(outputDir / kCommitRecordName, formatRecord(record));
}

// Takes every file of the record back out: a target that was there gets its old file again,
// one that was not is removed. Each step can be repeated, so an undo killed half way is
// finished by the next one. False when a file could not be put back (the record then stays).
bool undo(const fs::path& outputDir, const Record& record, std::string& failure) {
  std::vector<std::string> failures;
  for (auto it = record.pairs.rbegin(); it != record.pairs.rend(); ++it) {
    const fs::path target = inFolder(outputDir, it->target), staged = stagedName(target), old = oldName(target);
    // Nothing is put back or removed through a folder swapped after the check: it may reach the dump.
    if (!mayChange(target) || !mayChange(old) || !mayChange(staged)) {
      failures.push_back("could not put " + Utility::Str::pathToUTF8(target) + " back: " + t_refused);
      continue;
    }
    if (it->hadTarget) {
      if (present(old)) {
        step("put back", target);
        if (const int error = Utility::moveIntoPlace(old, target); error != 0) {
          failures.push_back("could not put " + Utility::Str::pathToUTF8(target) +
                             " back: " + Utility::systemErrorText(error));
          continue;
        }
      } else if (!present(target) ||
                 (!present(staged) && (!it->original || ks::platform::file_identity(target) != it->original))) {
        // Moved aside (its new file went in, or nothing is there) and not put back: the file that
        // was there is gone. A staged file still there says the target was never moved, which
        // holds where identities do not last (a FAT volume mounted again). Without the identity
        // (a version 1 record) a target whose staged file is gone may be the new file or the old
        // one put back: that cannot be told, so the commit is not taken for undone.
        failures.push_back("could not put " + Utility::Str::pathToUTF8(target) + " back: " +
                           Utility::Str::pathToUTF8(old) + " is gone");
        continue;
      }
      removeFile("remove staged file", staged);
    } else if (present(staged)) {
      removeFile("remove staged file", staged);
    } else if (!removeFile("remove new file", target)) {
      failures.push_back("could not remove " + Utility::Str::pathToUTF8(target));
    }
  }
  if (!failures.empty()) {
    // Every file that could not be put back is named, the first few in full.
    constexpr size_t kNamed = 3;
    std::string text;
    for (size_t i = 0; i < failures.size() && i < kNamed; ++i) text += (i == 0 ? "" : "; ") + failures[i];
    if (failures.size() > kNamed) text += "; and " + std::to_string(failures.size() - kNamed) + " more";
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    failure = text;
    return false;
  }
  if (!removeRecord(outputDir)) {
    failure = "Could not remove the commit record " + Utility::Str::pathToUTF8(outputDir / kCommitRecordName);
    return false;
  }
  return true;
}

// The commit's end once every new file is in place: the old files go, then the record.
void finish(const fs::path& outputDir, const Record& record) {
  for (const Pair& pair : record.pairs) {
    const fs::path target = inFolder(outputDir, pair.target);
    removeFile("remove old file", oldName(target));
    removeFile("remove staged file", stagedName(target));
  }
  removeRecord(outputDir);
}
}  // namespace

fs::path stagedName(const fs::path& target) {
  fs::path p = target;
  p += ".sfhd_partial";
  return p;
}

fs::path oldName(const fs::path& target) {
  fs::path p = target;
  p += ".sfhd_old";
  return p;
}

void setCommitStepHook(CommitStepHook hook) { g_stepHook.store(hook); }

CommitResult commitFiles(const fs::path& outputDir, const std::vector<std::string>& targets, const fs::path& runRecord,
                         std::string& failure, const std::vector<std::string>& removals,
                         const OutputCheck* check) {
  const Checking checking(check);
  const auto refused = [&](const fs::path& path) {
    if (mayChange(path)) return false;
    failure = t_refused;
    return true;
  };
  // A target named twice would be moved aside twice, its new file over its old one's: the commit
  // is refused before anything moves.
  std::set<std::string> named;
  for (const std::vector<std::string>* list : {&targets, &removals})
    for (const std::string& relative : *list)
      if (!isRecordPath(relative) || !named.insert(relative).second) {
        failure = "The commit would name " + Utility::Str::pathToUTF8(inFolder(outputDir, relative)) +
                  (isRecordPath(relative) ? " twice" : ", which is no file of the output folder") +
                  "; nothing was moved";
        return CommitResult::UNDONE;
      }
  Record record;
  for (const std::string& relative : targets) {
    const fs::path target = inFolder(outputDir, relative);
    if (refused(target)) return CommitResult::UNDONE;
    // Only a file is ever moved aside: a folder or anything else where a file of the copy
    // belongs stops the commit before it begins.
    if (present(target) && !ks::platform::regular_file_size(target)) {
      failure = Utility::Str::pathToUTF8(target) + " is not a file, so the copy's file cannot take its place";
      return CommitResult::UNDONE;
    }
    // An old file of a killed run would be taken for this target's own.
    removeFile("remove old file", oldName(target));
    const auto original = ks::platform::file_identity(target);
    record.pairs.push_back({relative, original.has_value(), original});
  }
  for (const std::string& relative : removals) {
    const fs::path target = inFolder(outputDir, relative);
    if (refused(target)) return CommitResult::UNDONE;
    if (!ks::platform::regular_file_size(target)) continue;
    // Decided by the folder's listing, not by identities (a FAT volume gives each spelling its
    // own): a name listed under another spelling is another file's, and a name whose staged form
    // reaches a file staged here is that target's file spelled another way (a dump file renamed
    // in case on a file system that folds it). Both stay.
    if (!listedAsSpelled(target) || present(stagedName(target))) continue;
    removeFile("remove old file", oldName(target));
    const auto original = ks::platform::file_identity(target);
    if (!original) continue;
    record.pairs.push_back({relative, true, original, true});
  }
  if (refused(outputDir / kCommitRecordName)) return CommitResult::UNDONE;
  if (const int error = writeRecord(outputDir, record); error != 0) {
    failure = "Could not write the commit record in " + Utility::Str::pathToUTF8(outputDir) + ": " +
              Utility::systemErrorText(error);
    return CommitResult::UNDONE;
  }
  const auto takeBack = [&](std::string why) {
    std::string undoFailure;
    failure = std::move(why);
    if (undo(outputDir, record, undoFailure)) return CommitResult::UNDONE;
    failure += "; " + undoFailure;
    return CommitResult::STUCK;
  };
  for (const Pair& pair : record.pairs) {
    const fs::path target = inFolder(outputDir, pair.target);
    if (pair.hadTarget) {
      step("move old file aside", target);
      // Checked again right before the move: a folder swapped for a link since would take it elsewhere.
      if (!mayChange(target) || !mayChange(oldName(target))) {
        const std::string why = t_refused;
        return takeBack(why);
      }
      if (const int error = Utility::moveIntoPlace(target, oldName(target)); error != 0)
        return takeBack("Could not move " + Utility::Str::pathToUTF8(target) + " aside: " + Utility::systemErrorText(error));
    }
    if (pair.removal) continue;
    step("move new file in", target);
    if (!mayChange(stagedName(target)) || !mayChange(target)) {
      const std::string why = t_refused;
      return takeBack(why);
    }
    if (const int error = Utility::moveIntoPlace(stagedName(target), target); error != 0)
      return takeBack("Could not move " + Utility::Str::pathToUTF8(target) + " into place: " +
                      Utility::systemErrorText(error));
  }
  // Each move flushed its folder; from the done mark on the new files stay.
  record.done = true;
  if (const int error = writeRecord(outputDir, record); error != 0) {
    record.done = false;
    return takeBack("Could not mark the commit done in " + Utility::Str::pathToUTF8(outputDir) + ": " +
                    Utility::systemErrorText(error));
  }
  if (!runRecord.empty()) removeFile("remove run record", runRecord);
  finish(outputDir, record);
  return CommitResult::DONE;
}

Recovery recoverCommit(const fs::path& outputDir, std::string& message, const OutputCheck* check) {
  const Checking checking(check);
  const fs::path path = outputDir / kCommitRecordName;
  if (!present(path)) return Recovery::NONE;
  std::string text;
  std::optional<Record> record;
  if (Utility::getFileContents(path, text) == 0) record = parseRecord(text);
  if (!record) {
    message = "The commit record " + Utility::Str::pathToUTF8(path) +
              " cannot be read, so the copy it belongs to cannot be finished or undone: delete the output folder " +
              Utility::Str::pathToUTF8(outputDir) + " and generate a seed again";
    return Recovery::FAILED;
  }
  if (record->done) {
    finish(outputDir, *record);
    message = "An earlier run was stopped after its files were in place; its commit was finished, and the output "
              "folder holds that run's copy";
    return Recovery::FINISHED;
  }
  std::string failure;
  if (!undo(outputDir, *record, failure)) {
    message = "An earlier run was stopped while it put its files in place, and its commit could not be undone: " +
              failure + ". Delete the output folder " + Utility::Str::pathToUTF8(outputDir) +
              " and generate a seed again";
    return Recovery::FAILED;
  }
  message = "An earlier run was stopped while it put its files in place; its commit was undone, and the output "
            "folder holds the copy from before it";
  return Recovery::UNDONE;
}
