#include "command/OutputCommit.h"

#include <atomic>
#include <set>
#include <system_error>

#include "command/CopyRecord.h"
#include "utility/file.h"
#include "utility/string.h"

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kHeader = "sfhd_rando commit record 1\n";
std::atomic<CommitStepHook> g_stepHook{nullptr};

void step(const char* name, const fs::path& path) {
  if (const CommitStepHook hook = g_stepHook.load()) hook(name, path);
}

struct Pair {
  std::string target;
  bool hadTarget = false;
};

struct Record {
  bool done = false;
  std::vector<Pair> pairs;
};

std::string formatRecord(const Record& record) {
  std::string out(kHeader);
  out += record.done ? "done\n" : "moving\n";
  for (const Pair& pair : record.pairs) out += std::string(pair.hadTarget ? "1 " : "0 ") + escapeRecordPath(pair.target) + '\n';
  return out + "end\n";
}

std::optional<Record> parseRecord(std::string_view text) {
  if (text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  text.remove_prefix(kHeader.size());
  Record record;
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
    const auto target = unescapeRecordPath(line.substr(2));
    // A target outside the output folder would make the recovery touch other files.
    if (!target || target->empty() || fs::path(*target).is_absolute() ||
        fs::path(*target).lexically_normal().string().rfind("..", 0) == 0)
      return std::nullopt;
    record.pairs.push_back({*target, line[0] == '1'});
  }
  return std::nullopt;
}

fs::path inFolder(const fs::path& outputDir, const std::string& relative) {
  return outputDir / fs::path(std::u8string(relative.begin(), relative.end()));
}

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool removeFile(const char* name, const fs::path& path) {
  if (!present(path)) return true;
  step(name, path);
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

int writeRecord(const fs::path& outputDir, const Record& record) {
  step("write commit record", outputDir / kCommitRecordName);
  return Utility::replaceFile(outputDir / kCommitRecordName, formatRecord(record));
}

// Takes every file of the record back out: a target that was there gets its old file again,
// one that was not is removed. Each step can be repeated, so an undo killed half way is
// finished by the next one. False when a file could not be put back (the record then stays).
bool undo(const fs::path& outputDir, const Record& record, std::string& failure) {
  bool ok = true;
  for (auto it = record.pairs.rbegin(); it != record.pairs.rend(); ++it) {
    const fs::path target = inFolder(outputDir, it->target), staged = stagedName(target), old = oldName(target);
    if (it->hadTarget) {
      if (present(old)) {
        step("put back", target);
        if (const int error = Utility::moveIntoPlace(old, target); error != 0) {
          failure = "Could not put " + Utility::Str::pathToUTF8(target) + " back: " + Utility::systemErrorText(error);
          ok = false;
          continue;
        }
      }
      removeFile("remove staged file", staged);
    } else if (present(staged)) {
      removeFile("remove staged file", staged);
    } else if (!removeFile("remove new file", target)) {
      failure = "Could not remove " + Utility::Str::pathToUTF8(target);
      ok = false;
    }
  }
  if (!ok) return false;
  return removeFile("remove commit record", outputDir / kCommitRecordName);
}

// The commit's end once every new file is in place: the old files go, then the record.
void finish(const fs::path& outputDir, const Record& record) {
  for (const Pair& pair : record.pairs) {
    const fs::path target = inFolder(outputDir, pair.target);
    removeFile("remove old file", oldName(target));
    removeFile("remove staged file", stagedName(target));
  }
  removeFile("remove commit record", outputDir / kCommitRecordName);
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
                         std::string& failure) {
  Record record;
  for (const std::string& relative : targets) {
    const fs::path target = inFolder(outputDir, relative);
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    // Only a file is ever moved aside: a folder or anything else where a file of the copy
    // belongs stops the commit before it begins.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      failure = Utility::Str::pathToUTF8(target) + " is not a file, so the copy's file cannot take its place";
      return CommitResult::UNDONE;
    }
    // An old file of a killed run would be taken for this target's own.
    removeFile("remove old file", oldName(target));
    record.pairs.push_back({relative, fs::exists(status)});
  }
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
      if (const int error = Utility::moveIntoPlace(target, oldName(target)); error != 0)
        return takeBack("Could not move " + Utility::Str::pathToUTF8(target) + " aside: " + Utility::systemErrorText(error));
    }
    step("move new file in", target);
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

Recovery recoverCommit(const fs::path& outputDir, std::string& message) {
  const fs::path path = outputDir / kCommitRecordName;
  if (!present(path)) return Recovery::NONE;
  std::string text;
  std::optional<Record> record;
  if (Utility::getFileContents(path, text) == 0) record = parseRecord(text);
  if (!record) {
    message = "The commit record " + Utility::Str::pathToUTF8(path) +
              " cannot be read, so the copy it belongs to cannot be finished or undone";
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
              failure;
    return Recovery::FAILED;
  }
  message = "An earlier run was stopped while it put its files in place; its commit was undone, and the output "
            "folder holds the copy from before it";
  return Recovery::UNDONE;
}
