// The one error log of the randomizer: "Error Log.txt" in the working directory, opened (and
// truncated) on first use with a header, plus the last five messages kept in memory so a failed
// run can show them on the console. Every write is one whole line, also from worker threads.
#pragma once
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

class ErrorLog {
 public:
  static ErrorLog& getInstance();

  // Writes "[<elapsed>] <message>" (or the bare message) and a line feed, flushed.
  void log(const std::string& message, bool timestamp = true);
  // The kept messages, oldest first, each followed by a line feed.
  std::string getLastErrors();
  void clearLastErrors();

  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  static constexpr size_t kKeptMessages = 5;

 private:
  ErrorLog();
  void logHeader(std::ostream& out);

  std::mutex mutex;
  std::ofstream output;
  std::deque<std::string> lastErrors;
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
