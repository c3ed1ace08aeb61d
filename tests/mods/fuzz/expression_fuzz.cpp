#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/expressions.h"

// The first line defines variables ("name=text" pieces split at ';'), the rest is one
// expression: any text evaluates, however deep or cyclic.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ks::graphic_packs;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t lf = text.find('\n');
  const std::string defs = lf == std::string::npos ? std::string() : text.substr(0, lf);
  const std::string expr = lf == std::string::npos ? text : text.substr(lf + 1);
  std::map<std::string, std::string> vars;
  size_t pos = 0;
  while (pos < defs.size()) {
    size_t semi = defs.find(';', pos);
    if (semi == std::string::npos) semi = defs.size();
    const std::string piece = defs.substr(pos, semi - pos);
    const size_t eq = piece.find('=');
    if (eq != std::string::npos) vars[piece.substr(0, eq)] = piece.substr(eq + 1);
    pos = semi + 1;
  }
  EvalContext ctx;
  ctx.variables = &vars;
  (void)evaluate_text(ctx, expr);
  for (const auto& [name, value] : vars) (void)variable_value(ctx, name);
  return 0;
}
