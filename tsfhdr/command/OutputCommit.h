// Putting the files of a run into the output folder all or nothing, so that a kill at any
// moment leaves the old copy or the new one after the next run, never a mix. Every file is
// first written and flushed beside its target ("<target>.sfhd_partial"); then a commit record
// listing the targets is put in place, each target that exists is moved aside
// ("<target>.sfhd_old") and its new file moved in, the record is marked done, and the old
// files and the record are removed. A run that finds a record finishes a done commit and
// undoes any other. The runtime does not play a copy while a record is there.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

class OutputFolder;

inline constexpr const char* kCommitRecordName = ".sfhd_commit";

std::filesystem::path stagedName(const std::filesystem::path& target);
std::filesystem::path oldName(const std::filesystem::path& target);

// Tests only: while set, called before each change a commit or a recovery makes to the
// output folder, with the step's name and the file it changes.
using CommitStepHook = void (*)(const char* step, const std::filesystem::path& path);
void setCommitStepHook(CommitStepHook hook);

enum struct CommitResult {
  DONE,
  UNDONE,      // nothing of the output folder changed; failure says why
  STUCK,       // the undo itself failed: the record stays, and the next run undoes the rest
  UNFINISHED,  // the new files are in place but their clean-up was refused: the record stays, done
};

// Puts the staged file of each target (paths relative to the output folder, '/' separators)
// in place, and takes each file of removals out (moved aside like a replaced file, so an undo
// puts it back; one that is not there, is no file, is not listed in its folder under that very
// spelling or is a target's file under another spelling is passed over). A name given twice, or
// one that is no plain relative path, is refused before anything moves (UNDONE). Every staged
// file must be written and flushed. runRecord (relative), when not empty, is removed once the
// new files are certain to stay. Every change goes through the output folder's held handles,
// each only while the folders on its way are still the ones the run checked.
CommitResult commitFiles(OutputFolder& output, const std::vector<std::string>& targets, const std::string& runRecord,
                         std::string& failure, const std::vector<std::string>& removals = {});

enum struct Recovery {
  NONE,      // no record
  FINISHED,  // a done commit was completed: the folder holds that run's copy
  UNDONE,    // a commit that was not done was taken back: the folder holds the copy from before it
  FAILED,    // the record cannot be read or a file cannot be put back; message says which
};

Recovery recoverCommit(OutputFolder& output, std::string& message);
