// Runs the module loader and the toolchain queries from wherever the test copied it, so the
// toolchain folder beside it is the test's own.
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/game_module.h"
#include "shell/toolchain.h"

int main(int argc, char** argv) {
  namespace gm = ks::game_module;
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "toolchain") {
    std::printf("exe_dir=%s\navailable=%d\nbuild_id=[%s]\n", gm::exe_dir().string().c_str(),
                gm::toolchain_available() ? 1 : 0, gm::toolchain_build_id().c_str());
  } else if (cmd == "no_toolchain") {
    std::printf("message=[%s]\n", gm::no_toolchain_message("the game code hasn't been built yet").c_str());
  } else if (cmd == "path") {
    std::printf("module_path=[%s]\ndefault_dir=[%s]\n", gm::module_path().string().c_str(),
                gm::default_dir().string().c_str());
  } else if (cmd == "load" && argc > 2) {
    const std::string why = gm::load(argv[2]);
    std::printf("result=[%s]\n", why.c_str());
  } else {
    return 2;
  }
  return 0;
}
