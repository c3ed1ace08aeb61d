// The one error log of the randomizer: "Error Log.txt" in the working directory, begun on first
// use with a header, plus the last five messages and the run's first cause kept in memory so a
// failed run can show them on the console. Every write is one whole line, also from worker
// threads. The text is kept in memory and put in place by save() through the synced replace, so
// a killed run leaves the previous log whole instead of a torn one.
#pragma once
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

class ErrorLog {
 public:
  static ErrorLog& getInstance();

  // Writes "[<elapsed>] <message>" (or the bare message) and a line feed, flushed.
  void log(const std::string& message, bool timestamp = true);
  // Logs the message as the run's failure cause; only the first cause of a run is kept.
  void logCause(const std::string& message);
  // The first cause logged, or empty.
  std::string firstCause();
  // The kept messages, oldest first, each followed by a line feed.
  std::string getLastErrors();
  // Forgets the kept messages and the cause (the file keeps its lines).
  void clearLastErrors();
  // Writes the whole log to its file through the synced replace; false when that failed.
  bool save();

  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  static constexpr size_t kKeptMessages = 5;

 private:
  ErrorLog();
  ~ErrorLog();
  void logHeader(std::ostream& out);

  std::mutex mutex;
  std::string text;
  std::deque<std::string> lastErrors;
  std::string cause;
  std::filesystem::path logPath;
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
