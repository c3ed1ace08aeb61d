// A small dump and two runs of edits on it (the "old" and the "new" copy), for the tests of
// the output folder's commit: each run is a whole session (the copy checked against the dump,
// the edited files written, everything put in place together).
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command/RandoSession.h"

namespace commit_test {
// Replaces the bytes of a raw file at an offset.
EditAction patchAt(size_t offset, std::string bytes);
// The dump below folder/dump.
void writeDump(const std::filesystem::path& folder);
// One run into the output folder: which = 'A' (the old copy) or 'B' (the new one), its logs
// folder folder/logs. False when the session or the repack failed.
bool runSession(const std::filesystem::path& folder, const std::filesystem::path& out, char which);
// The same with the dump named as the caller spells it, on that many workers.
bool runSessionOn(const std::filesystem::path& dump, const std::filesystem::path& out, char which,
                  uint32_t workers = 2);
// Every file below the folder (the copy's record of itself and the run's lock left out).
std::map<std::string, std::string> copyOf(const std::filesystem::path& out);
// Files a commit or a killed run may leave behind: staged, old and temporary files, records.
std::vector<std::string> leftovers(const std::filesystem::path& out);
}  // namespace commit_test
