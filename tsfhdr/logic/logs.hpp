// The seed's two logs in "logs/": the spoiler log (settings, starting state, playthrough,
// entrances, every location, hints, charts) and the non-spoiler log (which locations may
// hold progress items). Both start with the same header; the runtime reads the seed back
// from the newest spoiler log's "seed: " line, and knows the copy's log by the run its head names.
#pragma once
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logic/hint.hpp"
#include "logic/world.hpp"

// With a run token, the line "# Run <token>" after the opening time.
void writeLogHeader(std::ostream& log, const std::string& runToken = {});
// False, with an error-log line, when the file cannot be created or written. The spoiler log's
// head names the run (the launcher opens the log of the run its copy's record names).
bool writeSpoilerLog(std::vector<World>& worlds, const std::string& runToken = {});
bool writeNonSpoilerLog(std::vector<World>& worlds);

std::string formatLocationLine(const Location* location, const size_t& width, const std::vector<World>& worlds);
std::string formatEntranceLine(const Entrance* entrance, const size_t& width, const std::vector<World>& worlds);
std::string formatHintText(const Hint& hint);
bool entranceNameLess(const Entrance* a, const Entrance* b);

inline constexpr const char* kSpoilerLogSuffix = " Spoiler Log.txt";
inline constexpr const char* kNonSpoilerLogSuffix = " Non-Spoiler Log.txt";

// How a log is put in place: 0 or the error number. By default a synced replace of the file; a
// run sets its own, which names a new log in the output folder's run record before the log
// takes its name. Null sets the default again.
using LogWriter = int (*)(const std::filesystem::path& path, std::string_view bytes);
void setLogWriter(LogWriter writer);
int writeLogFile(const std::filesystem::path& path, std::string_view bytes);

// "logs/<seed hash><suffix>"; empty, with the reason in error, when the folder cannot be made.
std::filesystem::path logFilePath(const std::string& suffix, std::string& error);
