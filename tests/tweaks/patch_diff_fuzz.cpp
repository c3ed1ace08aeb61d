// libFuzzer target: any text as a patch-diff file, applied and run on a small module. A
// malformed file may fail, but never crash, and never grow the code section past its bound.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "command/RandoSession.h"
#include "tweaks/elf_fixture.h"
#include "tweaks/patch_diff.h"

namespace {
std::string makeTempDir() {
  std::string tmpl = "/tmp/patch-diff-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = makeTempDir();
  static const bool ready = globalSession().init(dir + "/in", dir + "/out");
  if (!ready) std::abort();
  const std::string file = dir + "/input_diff.yaml";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  auto& actions = globalSession().openEntry(kMainModulePath).actions;
  actions.clear();
  (void)Apply_Patch(file);
  FileTypes::ELF elf = tweaks_test::smallModule();
  for (auto& action : actions) {
    // Made or failed, never skipped: a patch has no optional part.
    if (action(&globalSession(), &elf).skipped()) std::abort();
  }
  if (elf.sections[2].shdr.sh_size > kDeclaredCodeSize || elf.sections[2].data.size() != elf.sections[2].shdr.sh_size)
    std::abort();
  return 0;
}
