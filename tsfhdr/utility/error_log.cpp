/*
 * Takes log lines from the threads of the run and routes them by one state: while the file is open
 * they are appended to it, otherwise they collect in memory. The constructor either begins the
 * file at once or defers it; a later start begins a deferred file with the header and the
 * collected lines. Saving hands what the file lacks to standard error, and the destructor does so
 * at exit. The functions ending in Locked expect the caller to hold the mutex, which is not
 * recursive.
 */
#include "utility/error_log.h"

#include <atomic>
#include <cstdio>
#include <sstream>

#include "platform/folder_handle.h"
#include "platform/utf8_path.h"
#include "utility/file.h"
#include "utility/paths.h"
#include "utility/program_time.h"
#include "utility/version.h"

namespace {
// A function-local static, so the writer can be installed during the static initialisation of
// another source file.
std::atomic<ErrorLogSummaryWriter>& summaryWriter() {
  static std::atomic<ErrorLogSummaryWriter> writer{nullptr};
  return writer;
}

// Read once, by the constructor: setting it after the first getInstance() changes nothing.
std::atomic<bool> g_deferFile{false};
}  // namespace

void setErrorLogSummaryWriter(ErrorLogSummaryWriter writer) { summaryWriter().store(writer); }

void ErrorLog::deferFile() { g_deferFile = true; }

ErrorLog::ErrorLog() : file(std::make_unique<ks::platform::HeldFile>()) {
  if (g_deferFile) {
    state = FileState::DEFERRED;
    return;
  }
  // No lock is needed here, because no other thread can reach the object before its constructor
  // returns.
  startLocked();
}

ErrorLog::~ErrorLog() { save(); }

void ErrorLog::startLocked() {
  ks::platform::FolderHandle folder;
  if (const int error = folder.open(Utility::getAppPath()); error != 0) {
    std::ostringstream header;
    logHeader(header);
    // The header goes in front of the lines collected so far, so standard error later shows them
    // in the order the file would have had.
    pending = header.str() + pending;
    failure = "the working folder cannot be opened (" + Utility::systemErrorText(error) + ")";
    state = FileState::FAILED;
    return;
  }
  startLocked(folder);
}

void ErrorLog::startLocked(const ks::platform::FolderHandle& folder) {
  // Each run starts the file afresh; the lines of the run before are not kept.
  std::ostringstream header;
  logHeader(header);
  const std::string first = header.str() + pending;
  if (const int error = folder.begin_file(ks::platform::utf8_path(kFileName), first, *file); error != 0) {
    // Keeps the header together with the lines; pending is cleared only once the file has taken
    // them all.
    pending = first;
    failure = Utility::systemErrorText(error);
    state = FileState::FAILED;
    return;
  }
  pending.clear();
  state = FileState::OPEN;
}

// The first failed append closes the file and moves the state to FAILED for good, since start()
// acts only on DEFERRED. That text and the later ones then gather in pending, in order.
void ErrorLog::writeLocked(const std::string& text) {
  if (state == FileState::OPEN) {
    const int error = file->append(text);
    if (error == 0) return;
    failure = Utility::systemErrorText(error);
    file->close();
    state = FileState::FAILED;
  }
  pending += text;
}

void ErrorLog::start(const ks::platform::FolderHandle& folder) {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) startLocked(folder);
}

void ErrorLog::start() {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) startLocked();
}

void ErrorLog::leaveFile() {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) state = FileState::LEFT;
}

// A log still deferred is begun here, so a run that never reached start() gets its file too.
// Pending is emptied once printed, so the destructor's call after an explicit one does not print
// the same lines twice. A file left to another run counts as success.
bool ErrorLog::save() {
  std::lock_guard lock(mutex);
  if (state == FileState::DEFERRED) startLocked();
  if (state == FileState::OPEN) return true;
  if (!pending.empty()) {
    if (state == FileState::LEFT)
      std::fprintf(stderr, "%s is left as it was; this run's log:\n%s", kFileName, pending.c_str());
    else
      std::fprintf(stderr, "The lines of this run's log that %s lacks:\n%s", kFileName, pending.c_str());
    std::fflush(stderr);
    pending.clear();
  }
  return state == FileState::LEFT;
}

std::string ErrorLog::fileFailure() {
  std::lock_guard lock(mutex);
  return state == FileState::FAILED ? failure : std::string();
}

void ErrorLog::logSummary() {
  std::ostringstream summary;
  // The writer runs before the lock is taken, and a writer that gives no text adds no empty line.
  if (const auto writer = summaryWriter().load()) writer(summary);
  if (summary.str().empty()) return;
  std::lock_guard lock(mutex);
  writeLocked(summary.str() + '\n');
}

ErrorLog& ErrorLog::getInstance() {
  static ErrorLog instance;
  return instance;
}

// Runs with the mutex held when reached through start() or save(), so the installed writer must
// not log.
void ErrorLog::logHeader(std::ostream& out) {
  // The date text brings its own line feed, which puts the version on the next line.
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
  writeLocked(line);
  // The message is kept without its time stamp. With five kept, a sixth pushes out the oldest.
  lastErrors.push_back(message);
  if (lastErrors.size() > kKeptMessages) lastErrors.pop_front();
}

void ErrorLog::logCause(const std::string& message, bool kept) {
  // log() locks the mutex itself, and the other branch releases its lock at the end of its block;
  // the lock for the cause is taken only after either, as holding it across them would deadlock.
  if (kept) {
    log(message);
  } else {
    const std::string line = "[" + ProgramTime::getElapsedTimeString() + "] " + message + "\n";
    std::lock_guard lock(mutex);
    writeLocked(line);
  }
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
  // Searches from the end, so a checkout folder of the same name does no harm:
  // "/src/tsfhdr/tsfhdr/logic/world.cpp" gives "logic/world.cpp". A path without the root comes
  // back whole.
  const auto at = file.rfind(root);
  if (at == std::string_view::npos) return file;
  return file.substr(at + root.size());
}

void logEncountered(std::string_view expression, int line, std::string_view file) {
  ErrorLog::getInstance().log("Encountered " + std::string(expression) + " on line " +
                              std::to_string(line) + " of " +
                              std::string(sourcePathBelowRoot(file)));
}
