// The one error log of the randomizer: "Error Log.txt" in the working directory, begun afresh
// on first use with a header, plus the last five messages and the run's first cause kept in
// memory so a failed run can show them on the console. Every write is one whole line, also from
// worker threads, written and flushed as it happens, so a killed or crashed run leaves every
// line it logged. The file is begun through the working folder's handle as a new file moved onto
// its name: a link there, or another name of a file (a dump's), is replaced, never written
// through. The program's run begins the file only once it holds its working folder
// (deferFile): a second run refused there leaves the first run's log as it is.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace ks::platform {
class FolderHandle;
class HeldFile;
}  // namespace ks::platform

class ErrorLog {
 public:
  static ErrorLog& getInstance();
  // Before the first use: the file is left as it is and the lines kept in memory until start(),
  // or save() when the run never came to start().
  static void deferFile();

  // The file's name in the working folder.
  static constexpr const char* kFileName = "Error Log.txt";

  // Begins the file afresh in the held working folder with the header and the lines kept so far
  // (a log that was not deferred has begun already); start() opens the working folder itself.
  // Where it cannot be begun, the lines stay in memory and save() writes them on standard error.
  void start(const ks::platform::FolderHandle& folder);
  void start();
  // The file is another run's (the one that holds the working folder): this run leaves it as it
  // is, and save() writes the lines on standard error instead.
  void leaveFile();

  // Writes "[<elapsed>] <message>" (or the bare message) and a line feed, flushed.
  void log(const std::string& message, bool timestamp = true);
  // Logs the message as the run's failure cause; only the first cause of a run is kept. Not kept
  // (kept false): the line is written but not among the last messages, which a failed run shows
  // only when it has no cause, for a cause that follows the failure lines a caller logs itself.
  void logCause(const std::string& message, bool kept = true);
  // The first cause logged, or empty.
  std::string firstCause();
  // The kept messages, oldest first, each followed by a line feed.
  std::string getLastErrors();
  // Forgets the kept messages and the cause (the file keeps its lines).
  void clearLastErrors();
  // False when the file could not be begun or a line could not be written; then the lines the
  // file lacks are written on standard error.
  bool save();
  // Why the file could not be begun or written (empty while it could).
  std::string fileFailure();
  // Writes the part of the header the program-wide configuration gives (the seed and the
  // options) once the run has set it.
  void logSummary();

  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  static constexpr size_t kKeptMessages = 5;

 private:
  ErrorLog();
  ~ErrorLog();
  void logHeader(std::ostream& out);

  void startLocked();
  void startLocked(const ks::platform::FolderHandle& folder);
  // Writes the text to the file; past a failure it is kept for standard error instead.
  void writeLocked(const std::string& text);

  // FAILED: the file could not be begun or written; the lines go to standard error at save().
  enum struct FileState { OPEN, DEFERRED, LEFT, FAILED };
  std::mutex mutex;
  FileState state = FileState::OPEN;
  std::string pending;  // the lines of a deferred, left or failed file, not yet written
  std::unique_ptr<ks::platform::HeldFile> file;  // its own header's types stay out of this one
  std::string failure;
  std::deque<std::string> lastErrors;
  std::string cause;
};

// The part of the log's header between the version line and the closing empty line (the
// run's seed and options). The program-wide configuration installs it; until then it is empty.
using ErrorLogSummaryWriter = void (*)(std::ostream& out);
void setErrorLogSummaryWriter(ErrorLogSummaryWriter writer);

// The file's path below the randomizer's source root ("logic/world.cpp" for a full __FILE__).
std::string_view sourcePathBelowRoot(std::string_view file);

// Writes "Encountered <expression> on line <line> of <file below the source root>".
void logEncountered(std::string_view expression, int line, std::string_view file);

// Logs the failing expression where it is detected, e.g. LOG_ENCOUNTERED(ConfigError::MISSING_KEY).
#define LOG_ENCOUNTERED(expression) ::logEncountered(#expression, __LINE__, __FILE__)
// Logs the error value where it is detected and returns it from the current function.
#define LOG_ERR_AND_RETURN(error) \
  do {                            \
    LOG_ENCOUNTERED(error);       \
    return error;                 \
  } while (false)
