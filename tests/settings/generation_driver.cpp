// The launcher's generation as the menu's button starts it, in a program of its own: Kestrel's
// user folder and settings file, the randomizer in the randomizer folder beside the program,
// then one seed of the default name. Its status line goes to standard error; the program ends
// with 0 when the seed was made.
#include <cstdio>

#include "core/paths.h"
#include "settings/rando_launcher.h"
#include "settings/settings_file.h"

int main() {
  ks::paths().app_data = ks::app_data_dir();
  ks::settings::load();
  ks::rando::run_generation("", {});
  const ks::rando::Status status = ks::rando::status();
  std::fprintf(stderr, "generation: %s\n", status.text.c_str());
  return status.succeeded ? 0 : 1;
}
