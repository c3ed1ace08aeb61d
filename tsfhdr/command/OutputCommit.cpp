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
#include "command/OutputFolder.h"
#include "platform/file_identity.h"
#include "platform/file_replace.h"
#include "platform/folder_walk.h"
#include "platform/utf8_path.h"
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

// The output folder of the commit or recovery at work on this thread, and the first line a
// change of it was refused with.
thread_local OutputFolder* t_output = nullptr;
thread_local std::string t_refused;

struct Working {
  explicit Working(OutputFolder& output) {
    t_output = &output;
    t_refused.clear();
  }
  ~Working() { t_output = nullptr; }
};

// A change's answer: true when made; a refusal is kept as the first line.
bool made(int error, const std::string& refused) {
  if (error == OutputFolder::kRefused && t_refused.empty()) t_refused = refused;
  return error == 0;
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

std::string staged(const std::string& target) { return target + ".sfhd_partial"; }
std::string old(const std::string& target) { return target + ".sfhd_old"; }
std::string shown(const std::string& relative) { return ks::platform::path_utf8(t_output->pathOf(relative)); }

std::optional<ks::platform::HeldEntry> entryOf(const std::string& relative) { return t_output->entry(relative); }
bool present(const std::string& relative) { return entryOf(relative).has_value(); }
std::optional<ks::platform::FileIdentity> identityOf(const std::string& relative) {
  const auto e = entryOf(relative);
  return e ? std::optional(e->identity) : std::nullopt;
}

// Whether the folder lists the file under this very spelling: on a file system that folds names
// another spelling reaches a file too, and which letters fold is that file system's own matter.
bool listedAsSpelled(const std::string& relative) { return t_output->listed(relative); }

bool removeFile(const char* name, const std::string& relative) {
  if (!present(relative)) return true;
  step(name, t_output->pathOf(relative));
  std::string refused;
  if (!made(t_output->remove(relative, false, refused), refused)) return false;
  return !present(relative);
}

// The record's removal ends a commit or an undo; flushed, so that a power cut cannot bring it
// back over a copy that is whole.
bool removeRecord() {
  if (!present(kCommitRecordName)) return true;
  step("remove commit record", t_output->pathOf(kCommitRecordName));
  std::string refused;
  return made(t_output->remove(kCommitRecordName, true, refused), refused);
}

int writeRecord(const Record& record) {
  step("write commit record", t_output->pathOf(kCommitRecordName));
  std::string refused;
  const int error = t_output->replace(kCommitRecordName, formatRecord(record), refused);
  made(error, refused);
  return error == OutputFolder::kRefused ? EPERM : error;
}

// Takes every file of the record back out: a target that was there gets its old file again,
// one that was not is removed. Each step can be repeated, so an undo killed half way is
// finished by the next one. False when a file could not be put back (the record then stays).
// Nothing is put back or removed through a folder swapped after the check: it may reach the dump.
bool undo(const Record& record, std::string& failure) {
  std::vector<std::string> failures;
  for (auto it = record.pairs.rbegin(); it != record.pairs.rend(); ++it) {
    const std::string& target = it->target;
    const auto refusedLine = [&] {
      failures.push_back("could not put " + shown(target) + " back: " + t_refused);
    };
    if (it->hadTarget) {
      if (present(old(target))) {
        step("put back", t_output->pathOf(target));
        std::string refused;
        const int error = t_output->move(old(target), target, refused);
        if (error == OutputFolder::kRefused) {
          if (t_refused.empty()) t_refused = refused;
          failures.push_back("could not put " + shown(target) + " back: " + refused);
          continue;
        }
        if (error != 0) {
          failures.push_back("could not put " + shown(target) + " back: " + Utility::systemErrorText(error));
          continue;
        }
      } else if (!present(target) ||
                 (!present(staged(target)) && (!it->original || identityOf(target) != it->original))) {
        // Moved aside (its new file went in, or nothing is there) and not put back: the file that
        // was there is gone. A staged file still there says the target was never moved, which
        // holds where identities do not last (a FAT volume mounted again). Without the identity
        // (a version 1 record) a target whose staged file is gone may be the new file or the old
        // one put back: that cannot be told, so the commit is not taken for undone.
        failures.push_back("could not put " + shown(target) + " back: " + shown(old(target)) + " is gone");
        continue;
      }
      if (!removeFile("remove staged file", staged(target))) refusedLine();
    } else if (present(staged(target))) {
      if (!removeFile("remove staged file", staged(target))) refusedLine();
    } else if (!removeFile("remove new file", target)) {
      failures.push_back("could not remove " + shown(target) + (t_refused.empty() ? "" : ": " + t_refused));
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
  if (!removeRecord()) {
    failure = "Could not remove the commit record " + shown(kCommitRecordName) +
              (t_refused.empty() ? "" : ": " + t_refused);
    return false;
  }
  return true;
}

// The commit's end once every new file is in place: the old files go, then the record. False,
// with the line, when a step was refused: the record stays, and the next run finishes it.
bool finish(const Record& record, std::string& failure) {
  bool ok = true;
  for (const Pair& pair : record.pairs) {
    ok = removeFile("remove old file", old(pair.target)) && ok;
    ok = removeFile("remove staged file", staged(pair.target)) && ok;
  }
  if (ok) ok = removeRecord();
  if (!ok)
    failure = "The commit's files are in place, but its clean-up was refused: " +
              (t_refused.empty() ? std::string("a file could not be removed") : t_refused);
  return ok;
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

CommitResult commitFiles(OutputFolder& output, const std::vector<std::string>& targets, const std::string& runRecord,
                         std::string& failure, const std::vector<std::string>& removals) {
  const Working working(output);
  // A target named twice would be moved aside twice, its new file over its old one's: the commit
  // is refused before anything moves.
  std::set<std::string> named;
  for (const std::vector<std::string>* list : {&targets, &removals})
    for (const std::string& relative : *list)
      if (!isRecordPath(relative) || !named.insert(relative).second) {
        failure = "The commit would name " + shown(relative) +
                  (isRecordPath(relative) ? " twice" : ", which is no file of the output folder") +
                  "; nothing was moved";
        return CommitResult::UNDONE;
      }
  Record record;
  for (const std::string& target : targets) {
    // Only a file is ever moved aside: a folder or anything else where a file of the copy
    // belongs stops the commit before it begins.
    const auto e = entryOf(target);
    if (e && !e->file) {
      failure = shown(target) + " is not a file, so the copy's file cannot take its place";
      return CommitResult::UNDONE;
    }
    // An old file of a killed run would be taken for this target's own.
    if (!removeFile("remove old file", old(target))) {
      failure = t_refused;
      return CommitResult::UNDONE;
    }
    record.pairs.push_back({target, e.has_value(), e ? std::optional(e->identity) : std::nullopt});
  }
  for (const std::string& target : removals) {
    const auto e = entryOf(target);
    if (!e || !e->file) continue;
    // Decided by the folder's listing, not by identities (a FAT volume gives each spelling its
    // own): a name listed under another spelling is another file's, and a name whose staged form
    // reaches a file staged here is that target's file spelled another way (a dump file renamed
    // in case on a file system that folds it). Both stay.
    if (!listedAsSpelled(target) || present(staged(target))) continue;
    if (!removeFile("remove old file", old(target))) {
      failure = t_refused;
      return CommitResult::UNDONE;
    }
    record.pairs.push_back({target, true, e->identity, true});
  }
  if (const int error = writeRecord(record); error != 0) {
    failure = t_refused.empty() ? "Could not write the commit record in " + shown("") + ": " +
                                      Utility::systemErrorText(error)
                                : t_refused;
    return CommitResult::UNDONE;
  }
  const auto takeBack = [&](std::string why) {
    std::string undoFailure;
    failure = std::move(why);
    if (undo(record, undoFailure)) return CommitResult::UNDONE;
    failure += "; " + undoFailure;
    return CommitResult::STUCK;
  };
  for (const Pair& pair : record.pairs) {
    const std::string& target = pair.target;
    std::string refused;
    if (pair.hadTarget) {
      step("move old file aside", output.pathOf(target));
      // The folders are checked again right before the move; the move itself goes through the
      // held handles, so a swap after the check still moves nothing of the dump.
      if (const int error = output.move(target, old(target), refused); error != 0)
        return takeBack(error == OutputFolder::kRefused
                            ? refused
                            : "Could not move " + shown(target) + " aside: " + Utility::systemErrorText(error));
    }
    if (pair.removal) continue;
    step("move new file in", output.pathOf(target));
    if (const int error = output.move(staged(target), target, refused); error != 0)
      return takeBack(error == OutputFolder::kRefused
                          ? refused
                          : "Could not move " + shown(target) + " into place: " + Utility::systemErrorText(error));
  }
  // Each move flushed its folder; from the done mark on the new files stay.
  record.done = true;
  if (const int error = writeRecord(record); error != 0) {
    record.done = false;
    return takeBack(t_refused.empty() ? "Could not mark the commit done in " + shown("") + ": " +
                                            Utility::systemErrorText(error)
                                      : t_refused);
  }
  // A run record left behind would make the next run take this copy's logs for a killed run's.
  if (!runRecord.empty() && !removeFile("remove run record", runRecord)) {
    failure = "The commit's files are in place, but its clean-up was refused: " +
              (t_refused.empty() ? "the run record " + shown(runRecord) + " could not be removed" : t_refused);
    return CommitResult::UNFINISHED;
  }
  if (!finish(record, failure)) return CommitResult::UNFINISHED;
  return CommitResult::DONE;
}

Recovery recoverCommit(OutputFolder& output, std::string& message) {
  const Working working(output);
  if (!present(kCommitRecordName)) return Recovery::NONE;
  std::string text;
  std::optional<Record> record;
  if (output.read(kCommitRecordName, text) == 0) record = parseRecord(text);
  if (!record) {
    message = "The commit record " + shown(kCommitRecordName) +
              " cannot be read, so the copy it belongs to cannot be finished or undone: delete the output folder " +
              shown("") + " and generate a seed again";
    return Recovery::FAILED;
  }
  if (record->done) {
    std::string failure;
    if (!finish(*record, failure)) {
      message = "An earlier run was stopped after its files were in place, and its commit could not be finished: " +
                failure;
      return Recovery::FAILED;
    }
    message = "An earlier run was stopped after its files were in place; its commit was finished, and the output "
              "folder holds that run's copy";
    return Recovery::FINISHED;
  }
  std::string failure;
  if (!undo(*record, failure)) {
    message = "An earlier run was stopped while it put its files in place, and its commit could not be undone: " +
              failure + ". Delete the output folder " + shown("") + " and generate a seed again";
    return Recovery::FAILED;
  }
  message = "An earlier run was stopped while it put its files in place; its commit was undone, and the output "
            "folder holds the copy from before it";
  return Recovery::UNDONE;
}
