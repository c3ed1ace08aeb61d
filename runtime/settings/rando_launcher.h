// The randomizer launcher: its folders, the status record a seed generation updates and the
// menu shows, the world text, the spoiler-log lookups, the configuration writer, the
// generation run on its own thread, and the installation check, spoiler-log opening and
// restart around it.
#pragma once
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ks::rando {
using Options = std::map<std::string, std::string>;

struct Status {
  bool running = false;
  bool succeeded = false;  // the last generation that ended succeeded
  std::string text;        // empty until the first generation of this run, or a world load fails to read
  std::string seed;        // the seed of the copy (its record names it), else world.txt's or the newest log's
};

struct WorldSpec {
  std::string seed;
  Options options;
};

inline constexpr std::string_view kDefaultSeed = "Kestrel";
inline constexpr std::string_view kRandomizerVersion = "cb7b1c9";

std::mutex& status_mutex();
// A copy taken under the status mutex.
Status status();
// The first three fields; the seed stays.
void set_status(bool running, bool succeeded, std::string text);

// The folder of the running executable, and its "randomizer" folder with sfhd_rando and data.
std::filesystem::path exe_dir();
std::filesystem::path install_dir();
// Tests: replace the work and install folders (empty paths restore the real ones).
void set_dirs_for_test(std::filesystem::path work, std::filesystem::path install);

// "seed=<seed>\n" then "key=value\n" in key order.
std::string format_world(const WorldSpec& world);
WorldSpec parse_world(std::string_view text);
// The newest "<...> Spoiler Log.txt" of the work folder's logs (never a Non-Spoiler one); given
// a seed, the newest of that seed, or none.
std::filesystem::path latest_spoiler_log(std::string_view seed = {});
// The spoiler log of the copy the next start plays (newest_copy): the log in "logs" whose head names
// the run the copy's record names ("# Run <token>"), else the launcher's kept copy of it ("copy
// spoiler log.txt", taken before a later run of the same world could write that log's name
// again). None, with `why` saying why, without a copy whose record names its run, when no
// log names that run (made with the spoiler log turned off), or when the logs folder or a log
// in it that may be the run's cannot be read: never another run's.
std::filesystem::path copy_spoiler_log(std::string* why = nullptr);
// The same for the menu, which asks every frame: looked up again only when the copy's records,
// the kept log, the noted worlds or the logs folder changed.
std::filesystem::path spoiler_log_path(std::string* why = nullptr);
// Whether any spoiler log is there; stops at the first one.
bool has_spoiler_log();
// The value after "key: " on a line of the text, up to the line's end.
std::string yaml_line_value(std::string_view text, std::string_view key);
// The seed a log's text names: the value its "seed: " line's YAML scalar reads as (a quoted
// seed without its quotes), or empty.
std::string log_seed(std::string_view text);
std::string latest_seed();
// randomizer.enabled of the live settings.
bool enabled();

// Start-up, once, on the main thread before any reader of the world text runs. The seed shown
// and the world text are those of the run the copy's record names, else world.txt's (the last
// generation that was made), else the newest log's seed. A file that tells them and cannot be
// read is said (logged, and the status text) and the world text stays empty: never a seed
// without its options.
void load_world();
bool playing_randomized();
// The seed of the copy this run plays (empty when it plays none); a seed generated meanwhile
// is played from the next start.
std::string playing_seed();

// Whether the randomizer's configuration has the option key (a peer's world text may name
// any key).
bool known_option(std::string_view key);

// Configuration writer.
std::string yaml_scalar(std::string_view text);
std::string yaml_path(const std::filesystem::path& path);
std::string fill_template(std::string text, const Options& options);
// The built-in templates; `gear` and `excluded` fill the two list keys of config.yaml.
std::string preferences_template();
std::string config_template(const std::vector<std::string>& gear, const std::vector<std::string>& excluded);
// Writes preferences.yaml and config.yaml into `dir`. False with `failure` when the game data
// that names the default lists cannot be read or a file cannot be written.
bool write_inputs_to(const std::filesystem::path& dir, const std::filesystem::path& game,
                     const std::filesystem::path& output, const std::string& seed, const Options& options,
                     std::string& failure);
bool write_randomizer_inputs(const std::filesystem::path& game, const std::filesystem::path& output,
                             const std::string& seed, const Options& options, std::string& failure);

// Why a seed cannot be generated (a control character, which would break world.txt's lines and
// reach logs and the screen); empty when it can.
std::string seed_problem(std::string_view seed);

// Seed generation: one detached thread; a request while one runs changes nothing, a seed with a
// problem is refused. Each run gets a token ("--run-token"); it is made when the copy's record
// names that token, however it ended, and world.txt, the seed shown and the kept spoiler log
// follow the copy's record after every run. A run holds the work folder's "launcher.lock" before
// it writes there: a second Kestrel generating in the folder is refused and changes nothing. The
// data copy is made beside its place and moved in whole, so one stopped part way is made again.
void start_generation(const std::string& seed, const Options& options);
void run_generation(const std::string& seed, const Options& options);
// The generation KS_RANDO_GENERATE asks for at start-up, with no options; the variable is
// taken out of the environment, so a restart does not make the seed again.
void start_requested_generation();

bool installed();
// Opens copy_spoiler_log; without one it logs a warning that says why.
void open_spoiler_log();
// Returns only when the new instance could not be started.
void restart();
}  // namespace ks::rando
