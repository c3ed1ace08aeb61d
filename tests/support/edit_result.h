// Checks of an edit's result that show its reason when they fail:
// EXPECT_TRUE(isMade(edit(nullptr, &file))).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/EditResult.h"

namespace edit_test {
inline const char* kindName(const EditResult& r) { return r.done() ? "made" : r.failed() ? "failed" : "skipped"; }

inline ::testing::AssertionResult isKind(const EditResult& r, EditResult::Kind kind) {
  if (r.kind() == kind) return ::testing::AssertionSuccess() << r.reason();
  return ::testing::AssertionFailure() << "the edit " << kindName(r) << (r.reason().empty() ? "" : ": ") << r.reason();
}
// For tables of results: 1 made, 0 failed, 2 skipped.
inline int editCode(const EditResult& r) { return r.done() ? 1 : r.failed() ? 0 : 2; }

inline ::testing::AssertionResult isMade(const EditResult& r) { return isKind(r, EditResult::Kind::DONE); }
inline ::testing::AssertionResult isFailed(const EditResult& r) { return isKind(r, EditResult::Kind::FAILED); }
inline ::testing::AssertionResult isSkipped(const EditResult& r) { return isKind(r, EditResult::Kind::SKIPPED); }

// The lines but the notes of skipped optional edits, which a repack of files that hold only part
// of the game gives.
inline std::vector<std::string> withoutSkipNotes(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (line.rfind("Skipped an optional edit of ", 0) != 0) kept.push_back(line);
  return kept;
}
}  // namespace edit_test
