/*
 * Holds the process's configuration and seed hash in one object built at first use, hands out
 * references to both so that a write through one is seen by later readers, and prints the seed and
 * chosen options for the error log.
 */
#include "seedgen/global_config.h"

#include "seedgen/option_names.h"
#include "utility/error_log.h"

namespace {
struct GlobalState {
  // The summary writer is therefore registered at the first call of either accessor, not at
  // program start.
  GlobalState() { setErrorLogSummaryWriter(writeConfigSummary); }
  Config config;
  std::string seedHash;
};
GlobalState& state() {
  static GlobalState s;
  return s;
}
}  // namespace

Config& getGlobalConfig() { return state().config; }

std::string& getSeedHash() { return state().seedHash; }

void writeConfigSummary(std::ostream& out) {
  const Config& config = getGlobalConfig();
  if (!config.loaded) return;
  out << "Seed: " << config.seed << '\n' << std::flush;
  out << "Selected options:" << '\n' << std::flush << '\t';
  for (uint32_t number = 1; number <= 101; ++number) {
    const auto option = static_cast<Option>(number);
    const unsigned value = config.settings.getSetting(option);
    // Counts that are meaningful at 0 are always listed.
    if (option == Option::NUM_REQUIRED_DUNGEONS || option == Option::PIG_COLOR ||
        option == Option::DAMAGE_MULTIPLIER) {
      out << optionToName(option) << ": " << value << ", ";
    } else if (value != 0) {
      out << optionToName(option) << ", ";
    }
  }
  out << '\n' << std::flush;
}
