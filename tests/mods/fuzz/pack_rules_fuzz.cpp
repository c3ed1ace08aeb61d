#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/graphic_packs.h"
#include "mods/presets.h"

// rules.txt and patches.txt text: read, resolve the variables, build the texture rules,
// evaluate and encode every data patch.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ks::graphic_packs;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PackInfo pack;
  parse_definition_text(pack, text);
  (void)matches_title_text(text, "000500004B535431");
  VariableMap vars;
  std::set<std::string> ints;
  resolve_variables(vars, pack, ks::Settings{}, &ints);
  EvalContext ctx;
  ctx.variables = &vars;
  (void)build_texture_rules(pack, ctx);
  (void)substitute_variables(text.substr(0, 256), ctx, ints);
  for (PatchSection& s : read_patches_text(text, 0x7E570001)) {
    for (DataPatch& p : s.patches) {
      if (p.type != "string") p.value = std::to_string(evaluate_text(ctx, p.value));
      (void)patch_bytes(p);
    }
  }
  return 0;
}
