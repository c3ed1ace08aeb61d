// What one queued edit did: the one result type of every edit. The repack looks at each result,
// and the compiler tells of one dropped unseen. An edit that could not do what it was queued for
// fails: its file is not written and the run fails, naming the file and the reason, with nothing
// committed. Only an edit that is optional by design (its code says why) is skipped: its file is
// written without it, and the run says so on the console and in the error log.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

class [[nodiscard]] EditResult {
 public:
  enum struct Kind : uint8_t { DONE, SKIPPED, FAILED };

  bool done() const { return kind_ == Kind::DONE; }
  bool skipped() const { return kind_ == Kind::SKIPPED; }
  bool failed() const { return kind_ == Kind::FAILED; }
  Kind kind() const { return kind_; }
  // Why the edit failed or was skipped; empty when it was made.
  const std::string& reason() const { return reason_; }

  friend EditResult editDone();
  friend EditResult editFailed(std::string reason);
  friend EditResult editSkipped(std::string reason);

 private:
  EditResult(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_;
  std::string reason_;
};

// The edit was made (wholly: an edit that made part of its changes has failed).
inline EditResult editDone() { return EditResult(EditResult::Kind::DONE, {}); }
// The edit could not do what it was queued for, and says why.
inline EditResult editFailed(std::string reason) {
  return EditResult(EditResult::Kind::FAILED, reason.empty() ? std::string("the edit failed") : std::move(reason));
}
// An edit optional by design left out, and why.
inline EditResult editSkipped(std::string reason) { return EditResult(EditResult::Kind::SKIPPED, std::move(reason)); }
