// The output folder's record of the logs a run made while its copy is not in place yet
// (".sfhd_run"): the next run removes them when this one was killed before its commit was done.
// It names only files the run made, by their name in the logs folder (one step, under the path
// rule of the copy and commit records), each with its size, time and identity as written, after
// the identity of the logs folder itself. Version 1 named its logs by absolute path alone.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_handle.h"

struct RunLog {
  std::string name;
  ks::platform::HeldEntry entry;  // size, time and identity are kept
};
struct RunRecord {
  ks::platform::FileIdentity folder;
  std::vector<RunLog> logs;
  bool earlier = false;            // version 1
  std::vector<std::string> paths;  // version 1: as it wrote them
};

// A log's name in its folder: one step, and no NUL, empty, ".", ".." or drive form.
bool isLogName(std::string_view name);
std::string formatRunRecord(const ks::platform::FileIdentity& folder, const std::vector<RunLog>& logs);
// Nothing for a damaged record: another header, a line that does not read, a name against the
// rule (a NUL anywhere in a version 1 record), or one cut short.
std::optional<RunRecord> parseRunRecord(std::string_view text);
