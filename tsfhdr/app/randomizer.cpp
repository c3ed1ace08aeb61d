#include "app/randomizer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <thread>

#include <yaml-cpp/yaml.h>

#include "app/verify.h"
#include "platform/file_lock.h"
#include "platform/file_replace.h"
#include "platform/folder_handle.h"
#include "platform/terminal.h"
#include "platform/utf8_path.h"
#include "command/RandoSession.h"
#include "command/WriteCharts.h"
#include "command/WriteEntrances.h"
#include "command/WriteLocations.h"
#include "logic/game_item.hpp"
#include "logic/generation.hpp"
#include "logic/hints.hpp"
#include "logic/logs.hpp"
#include "text_replacements/text_replacements.h"
#include "seedgen/game_data.h"
#include "seedgen/global_config.h"
#include "seedgen/random.h"
#include "seedgen/seed_name.h"
#include "tweaks/game_names.h"
#include "tweaks/title_edits.h"
#include "tweaks/tweak_drivers.h"
#include "tweaks/world_tweaks.h"
#include "utility/console.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/paths.h"
#include "utility/string.h"

int Randomizer::queueGameChanges(std::vector<World>& worlds) {
  consolePrint("Modifying game code...");
  if (const TweakError error = apply_necessary_tweaks(worlds[0].getSettings()); error != TweakError::NONE) {
    ErrorLog::getInstance().log("Encountered " + tweakErrorName(error) + " in pre-randomization tweaks!");
    return 1;
  }
  if (!writeLocations(worlds)) {
    ErrorLog::getInstance().log("Failed to save items!");
    return 1;
  }
  if (config.settings.randomize_charts && !writeCharts(worlds)) {
    ErrorLog::getInstance().log("Failed to save charts!");
    return 1;
  }
  if (config.settings.shufflesAnyEntrances() && !writeEntrances(worlds)) {
    ErrorLog::getInstance().log("Failed to save entrances!");
    return 1;
  }
  consolePrint("Applying final patches...");
  if (const TweakError error = apply_world_tweaks(worlds[0]); error != TweakError::NONE) {
    ErrorLog::getInstance().log("Encountered " + tweakErrorName(error) + " in post-randomization tweaks!");
    return 1;
  }

  consolePrint("Restoring outdated files...");
  const std::pair<const char*, const char*> restores[] = {
      {"content/Common/Misc/Misc.szs", "Failed to restore Misc.szs!"},
      {"content/Common/Particle/Particle.szs", "Failed to restore Particle.szs!"},
      {"content/Common/Pack/permanent_3d.pack", "Failed to restore permanent_3d.pack!"},
  };
  for (const auto& [path, failure] : restores) {
    if (!globalSession().restoreFromDump(path)) {
      ErrorLog::getInstance().log(failure);
      return 1;
    }
  }
  if (!restoreEntrances(worlds)) {
    ErrorLog::getInstance().log("Failed to restore entrances!");
    return 1;
  }
  return 0;
}

namespace {
void removeLeftoverTemporaries();
}  // namespace

int Randomizer::randomize() {
  // The copy must never pass for the game itself on the console.
  if (const std::string clash = checkRandomizerTitleId(randomizerGameData()); !clash.empty()) {
    ErrorLog::getInstance().logCause("Cannot write the randomized copy: " + clash);
    return kExitInputError;
  }
  RandoSession& session = globalSession();
  if (!session.init(config.gameBaseDir, config.outputDir)) {
    ErrorLog::getInstance().log("Failed to initialize session");
    return kExitInputError;
  }
  consolePrint("Initialized session");
  removeLeftoverTemporaries();

  getGlobalConfig() = config;
  ErrorLog::getInstance().logSummary();

  const std::string permalink = config.encodePermalink(true);
  if (permalink.empty()) {
    ErrorLog::getInstance().log("Could not generate permalink for RNG seeding.");
    return kExitInputError;
  }
  // The permalink alone decides every draw, so one configuration always gives one game.
  seedRng(fnv1a64(permalink));
  // The hash takes the engine's first two outputs; everything else draws after it.
  getSeedHash() = makeSeedHash();

  // Remembered before they are written, so a run killed before its copy is in place leaves
  // no log of a seed the copy does not hold.
  {
    std::vector<std::filesystem::path> logs;
    std::string error;
    for (const char* suffix : {kNonSpoilerLogSuffix, kSpoilerLogSuffix})
      if (const auto path = logFilePath(suffix, error); !path.empty()) logs.push_back(path);
    if (!session.noteRunLogs(logs)) return kExitRunError;
  }
  // The logs go in place through the session, which names each new one in the run record first.
  struct LogWriterOfTheRun {
    LogWriterOfTheRun() {
      setLogWriter([](const std::filesystem::path& path, std::string_view bytes) {
        return globalSession().writeRunLog(path, bytes);
      });
    }
    ~LogWriterOfTheRun() { setLogWriter(nullptr); }
  } logWriter;

  std::vector<World> worlds(static_cast<size_t>(worldCount));
  std::vector<Settings> settingsList(static_cast<size_t>(worldCount), config.settings);
  consolePrint("Randomizing...");
  if (buildWorlds(worlds, settingsList) != 0) return kExitRunError;
  // A log that cannot be written fails the run: the player would lose the seed's record.
  if (!writeNonSpoilerLog(worlds)) return kExitRunError;
  if (!config.settings.do_not_generate_spoiler_log && !writeSpoilerLog(worlds, runToken())) return kExitRunError;

  if (!verifyDump()) return kExitInputError;
  if (!verifyOutput()) return kExitInputError;
  if (const ModelError error = config.settings.custom_model.applyModel(); error != ModelError::NONE) {
    ErrorLog::getInstance().logCause("Failed to apply custom model, error " + modelErrorName(error));
    return kExitInputError;
  }

  if (queueGameChanges(worlds) != 0) return kExitRunError;

  session.copyRun = {config.seed, runToken()};
  consolePrint("Preparing to edit files...");
  if (!session.repackAll()) {
    ErrorLog::getInstance().log("Failed to edit file cache!");
    return kExitRunError;
  }
  return kExitSuccess;
}

namespace {
struct Run {
  std::string token;
  // Held until the process ends, however it ends: the working folder, through which its lock is
  // taken and the error log begun, and the lock.
  ks::platform::FolderHandle workFolder;
  ks::platform::FileLock workLock;
};
Run g_run;

// The arguments, then the working folder's lock: a run refused there leaves the folder's files,
// the error log included, to the run at work. Once held, the log is this run's: it begins with
// the line that names the run, which the launcher looks for.
int takeTheWorkingFolder(const std::vector<std::string>& args) {
  std::string token;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--run-token") continue;
    if (i + 1 == args.size() || args[i + 1].empty() || !validRunToken(args[i + 1])) {
      ErrorLog::getInstance().leaveFile();
      ErrorLog::getInstance().logCause("The argument --run-token needs a token of at most " +
                                       std::to_string(kMaxRunTokenSize) + " letters and digits");
      return kExitInputError;
    }
    token = args[++i];
  }
  g_run.token = token.empty() ? Utility::Str::randomToken() : token;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::absolute(Utility::getAppPath(), ec);
  if (ec) folder = Utility::getAppPath();
  folder = folder.lexically_normal();
  int error = g_run.workFolder.open(Utility::getAppPath());
  if (error == 0) error = g_run.workLock.try_lock_in(g_run.workFolder, ks::platform::utf8_path(kWorkLockName));
  if (error != 0) {
    ErrorLog::getInstance().leaveFile();
    if (error == EWOULDBLOCK)
      ErrorLog::getInstance().logCause("Another run of the randomizer is writing in the working folder " +
                                       ks::platform::path_utf8(folder) + "; this run changed nothing there");
    else
      ErrorLog::getInstance().logCause("Could not lock the working folder " + ks::platform::path_utf8(folder) +
                                       " (" + kWorkLockName + "): " + Utility::systemErrorText(error));
    return kExitInputError;
  }
  ErrorLog& log = ErrorLog::getInstance();
  log.log("Run " + g_run.token, false);
  log.clearLastErrors();  // the run's name is no error to show
  log.start(g_run.workFolder);
  return kExitSuccess;
}

// The temporary files a killed run's synced replaces left in the working folder, through its
// handle, once the session knows the dump: none of its files goes, whatever a link there shows
// (those of logs/ go as the session holds that folder). Those of a run still at work (a second
// run started beside it) are its own and stay.
void removeLeftoverTemporaries() {
  ks::platform::remove_stale_temporaries_in(g_run.workFolder, globalSession().notOfTheDump());
}

// The sections of the game-data file that the writers, the edits, the hints and the message
// table read. One that is there must be whole; which ones a run needs is checked once its
// settings are read. Names two sections share are given once: the sea stage at the top
// level, the dungeon stages and the volcano island's stage in world_tweaks.
bool loadNamedSections(const std::filesystem::path& file) {
  YAML::Node root;
  std::string text;
  if (const int error = Utility::readWholeFile(file, text); error != 0) {
    ErrorLog::getInstance().logCause("Could not read the game-data file " + ks::platform::path_utf8(file) + ": " +
                                     Utility::readErrorText(error));
    return false;
  }
  try {
    root = YAML::Load(text);
  } catch (const std::exception&) {
    return true;  // the main reader has already said what is wrong with the file
  }
  const auto fail = [&](const std::string& section, const std::string& key) {
    // The failure report prints the cause; printing it here as well would show it twice.
    ErrorLog::getInstance().logCause("The game-data file " + ks::platform::path_utf8(file) + " has a bad or missing key " +
                                     section + "." + key);
    return false;
  };
  if (const YAML::Node n = root["patching"]; n) {
    PatchingNames names;
    names.seaStage = randomizerGameData().seaStage;
    if (const std::string bad = readPatchingNames(n, names); !bad.empty()) return fail("patching", bad);
    setPatchingNames(names);
  }
  if (const YAML::Node n = root["edits"]; n) {
    EditNames names;
    if (const std::string bad = readEditNames(n, names); !bad.empty()) return fail("edits", bad);
    setEditNames(names);
  }
  WorldTweakNames world;
  if (const YAML::Node n = root["world_tweaks"]; n) {
    if (const std::string bad = readWorldTweakNames(n, world); !bad.empty()) return fail("world_tweaks", bad);
    setWorldTweakNames(world);
  }
  if (const YAML::Node n = root["hints"]; n) {
    HintNames names;
    if (const std::string bad = readHintNames(n, names); !bad.empty()) return fail("hints", bad);
    setHintNames(names);
  }
  if (const YAML::Node n = root["text_replacements"]; n) {
    TextReplacementNames names;
    if (const std::string bad = readTextReplacementNames(n, names); !bad.empty()) return fail("text_replacements", bad);
    setTextReplacementNames(names);
  }
  if (const YAML::Node n = root["tweak_stages"]; n) {
    TweakStageNames names;
    std::copy_n(world.dungeonStages.begin(), names.dungeonStages.size(), names.dungeonStages.begin());
    names.volcanoIslandStage = world.pondStage;
    if (const std::string bad = readTweakStageNames(n, names); !bad.empty()) return fail("tweak_stages", bad);
    setTweakStageNames(names);
  }
  return true;
}
}  // namespace

const std::string& runToken() { return g_run.token; }

int loadConfigAndRun() {
  {
    // A file where the folder belongs is named, not met as an exception.
    const std::filesystem::path logs = Utility::getAppPath() / "logs";
    std::error_code ec;
    const auto status = std::filesystem::status(logs, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_directory(status)) {
      ErrorLog::getInstance().logCause("The logs folder " + ks::platform::path_utf8(logs) + " is a file, not a folder");
      return kExitInputError;
    }
    std::filesystem::create_directories(logs, ec);
    if (ec) {
      ErrorLog::getInstance().logCause("Could not create the logs folder " + ks::platform::path_utf8(logs) + ": " +
                                       ec.message());
      return kExitInputError;
    }
  }
  // The game's own names come from the user's file; nothing can be made without them.
  const auto gameData = Utility::getDataPath() / "game_data.yaml";
  if (!loadRandomizerGameData(gameData) || !loadNamedSections(gameData)) return kExitInputError;
  const auto configPath = Utility::getAppPath() / "config.yaml";
  const auto preferencesPath = Utility::getAppPath() / "preferences.yaml";

  if (const ConfigError error = createDefaultFiles(configPath, preferencesPath); error != ConfigError::NONE) {
    ErrorLog::getInstance().log("Failed to create config, error " + configErrorName(error));
    return kExitInputError;
  }

  consolePrint("Reading config");
  Config config;
  const ConfigError error = config.loadFromFile(configPath, preferencesPath, false);
  if (error != ConfigError::NONE && error != ConfigError::DIFFERENT_RANDO_VERSION) {
    ErrorLog::getInstance().log("Failed to read config, error " + configErrorName(error));
    return kExitInputError;
  }
  // A section the settings need is refused before anything is made.
  if (const std::string missing = missingGameDataSection(gameData, config.settings); !missing.empty()) {
    ErrorLog::getInstance().logCause(missing);
    return kExitInputError;
  }

  // The defaults of a first run name no folders: the reason says which key of which file to fill
  // in, and the form in which a Windows path reads as written.
  std::error_code ec;
  const std::string preferences =
      ks::platform::path_utf8(std::filesystem::absolute(preferencesPath, ec).lexically_normal());
  if (config.gameBaseDir.empty()) {
    ErrorLog::getInstance().logCause("No input path specified! Set gameBaseDir in " + preferences +
                                     " to the folder of your game dump, between single quotes: "
                                     "gameBaseDir: 'D:\\Games\\dump'");
    return kExitInputError;
  }
  if (config.outputDir.empty()) {
    ErrorLog::getInstance().logCause("No output path specified! Set outputDir in " + preferences +
                                     " to the folder the randomized copy goes in, between single quotes: "
                                     "outputDir: 'D:\\Games\\randomized'");
    return kExitInputError;
  }

  Randomizer randomizer(config, 1);
  return randomizer.randomize();
}

int randomizerMain(const std::vector<std::string>& args) {
  // The error log begins afresh once the run holds its working folder: a run refused there
  // leaves the log of the run at work as it is.
  ErrorLog::deferFile();
  ErrorLog::getInstance();
  installLogicNeighbourServices();
  // The hints, then the names the replacement messages will need: a seed that cannot be
  // patched fails before anything is written.
  setHintPlacer([](std::vector<World>& worlds) {
    if (const int result = placeHints(worlds); result != 0) return result;
    for (const World& world : worlds) {
      if (const std::string error = missingNamedLocation(world); !error.empty()) {
        ErrorLog::getInstance().log(error);
        return 1;
      }
    }
    return 0;
  });
  // Only the seed name of a new default configuration draws from rand().
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  int result = kExitRunError;
  // Nothing may end the program abnormally: an unexpected error is logged like any other.
  try {
    result = takeTheWorkingFolder(args);
    if (result == kExitSuccess) result = loadConfigAndRun();
  } catch (const std::exception& e) {
    // The working folder may have been taken already: the run still fails.
    result = kExitRunError;
    ErrorLog::getInstance().logCause(std::string("Unexpected error: ") + e.what());
  } catch (...) {
    result = kExitRunError;
    ErrorLog::getInstance().logCause("Unexpected error");
  }

  ErrorLog& log = ErrorLog::getInstance();
  if (result != kExitSuccess) {
    // The first cause says why; without one, the last lines logged are the best account.
    const std::string cause = log.firstCause();
    consolePrint("An error has occured! See the error log for details.\n" +
                 (cause.empty() ? log.getLastErrors() : cause));
    // The logs it wrote tell of a world it never made (the lines of their removal come after
    // the account of why).
    globalSession().removeLogsOfAFailedRun();
  }
  globalSession().endRun();
  // Where the log could not be written, the console says why; its lines follow on standard error.
  if (const std::string why = log.fileFailure(); !why.empty())
    consolePrint(std::string("Could not write the error log \"") + ErrorLog::kFileName + "\": " + why);
  log.save();
  // The pause keeps a console window open long enough to read; a script or a launcher
  // reads the output instead.
  if (result != kExitSuccess && ks::platform::interactive_terminal())
    std::this_thread::sleep_for(std::chrono::seconds(5));
  noOp();
  return result;
}
