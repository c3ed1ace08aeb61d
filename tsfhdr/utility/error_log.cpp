#include "utility/error_log.h"

#include <atomic>
#include <cstdio>
#include <sstream>

#include "platform/utf8_path.h"
#include "utility/paths.h"
#include "utility/program_time.h"
#include "utility/version.h"

namespace {
std::atomic<ErrorLogSummaryWriter>& summaryWriter() {
  static std::atomic<ErrorLogSummaryWriter> writer{nullptr};
  return writer;
}

std::atomic<bool> g_deferFile{false};
}  // namespace

void setErrorLogSummaryWriter(ErrorLogSummaryWriter writer) { summaryWriter().store(writer); }

namespace {
// Absolute, so the log lands in the folder the program started in wherever it saves from.
std::filesystem::path logFilePath() {
  const std::filesystem::path relative = Utility::getAppPath() / "Error Log.txt";
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(relative, ec);
  return ec ? relative : absolute;
}
}  // namespace

void ErrorLog::deferFile() { g_deferFile = true; }

ErrorLog::ErrorLog() : logPath(logFilePath()) {
  if (g_deferFile) {
    state = FileState::DEFERRED;
    return;
  }
  startLocked();
}

ErrorLog::~ErrorLog() { save(); }

void ErrorLog::startLocked() {
  // Each run starts the file afresh; the lines of the run before are not kept.
  file.open(logPath, std::ios::out | std::ios::binary | std::ios::trunc);
  std::ostringstream header;
  logHeader(header);
  if (file.is_open()) file << header.str() << pending << std::flush;
  pending.clear();
  state = FileState::OPEN;
  writeFailed = !file.is_open() || !file.good();
}

void ErrorLog::start() {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) startLocked();
}

void ErrorLog::leaveFile() {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) state = FileState::LEFT;
}

bool ErrorLog::save() {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) startLocked();
  if (state == FileState::LEFT) {
    if (!pending.empty()) {
      std::fprintf(stderr, "%s is left as it was; this run's log:\n%s",
                   ks::platform::path_utf8(logPath.filename()).c_str(), pending.c_str());
      std::fflush(stderr);
      pending.clear();
    }
    return true;
  }
  if (!file.is_open()) return false;
  file.flush();
  return !writeFailed && file.good();
}

void ErrorLog::logSummary() {
  std::ostringstream summary;
  if (const auto writer = summaryWriter().load()) writer(summary);
  if (summary.str().empty()) return;
  std::lock_guard lock(mutex);
  if (state != FileState::OPEN) {
    pending += summary.str() + '\n';
    return;
  }
  if (!file.is_open()) return;
  file << summary.str() << '\n' << std::flush;
  writeFailed = writeFailed || !file.good();
}

ErrorLog& ErrorLog::getInstance() {
  static ErrorLog instance;
  return instance;
}

void ErrorLog::logHeader(std::ostream& out) {
  out << "Program opened " << ProgramTime::getDateString();
  out << "Starfold HD Randomizer Version " << RANDOMIZER_VERSION << '\n';
  if (const auto writer = summaryWriter().load()) writer(out);
  out << '\n';
}

void ErrorLog::log(const std::string& message, bool timestamp) {
  // Build the whole line first so that one write under the lock puts it in the file.
  std::string line;
  if (timestamp) line = "[" + ProgramTime::getElapsedTimeString() + "] ";
  line += message;
  line += '\n';

  std::lock_guard lock(mutex);
  if (state != FileState::OPEN) {
    pending += line;
  } else if (file.is_open()) {
    file << line << std::flush;
    writeFailed = writeFailed || !file.good();
  }
  lastErrors.push_back(message);
  if (lastErrors.size() > kKeptMessages) lastErrors.pop_front();
}

void ErrorLog::logCause(const std::string& message) {
  log(message);
  std::lock_guard lock(mutex);
  if (cause.empty()) cause = message;
}

std::string ErrorLog::firstCause() {
  std::lock_guard lock(mutex);
  return cause;
}

std::string ErrorLog::getLastErrors() {
  std::lock_guard lock(mutex);
  std::string out;
  for (const auto& message : lastErrors) {
    out += message;
    out += '\n';
  }
  return out;
}

void ErrorLog::clearLastErrors() {
  std::lock_guard lock(mutex);
  lastErrors.clear();
  cause.clear();
}

std::string_view sourcePathBelowRoot(std::string_view file) {
  constexpr std::string_view root = "tsfhdr/";
  const auto at = file.rfind(root);
  if (at == std::string_view::npos) return file;
  return file.substr(at + root.size());
}

void logEncountered(std::string_view expression, int line, std::string_view file) {
  ErrorLog::getInstance().log("Encountered " + std::string(expression) + " on line " +
                              std::to_string(line) + " of " +
                              std::string(sourcePathBelowRoot(file)));
}
