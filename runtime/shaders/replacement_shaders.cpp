/*
 * Keeps a process-wide map of replacement texts that both functions reach through one lazily built
 * instance, each holding its mutex for the whole lookup or change.
 */
#include "shaders/replacement_shaders.h"

#include <map>
#include <mutex>
#include <tuple>

namespace ks::graphic_packs {
namespace {
struct Replacements {
  std::mutex mutex;
  std::map<std::tuple<u64, u64, u32>, std::string> texts;
};
Replacements& replacements() {
  static Replacements r;
  return r;
}
}  // namespace

std::optional<std::string> replacement_shader(u64 baseHash, u64 auxHash, u32 shaderType) {
  Replacements& r = replacements();
  std::lock_guard lock(r.mutex);
  auto it = r.texts.find({baseHash, auxHash, shaderType});
  if (it == r.texts.end()) return std::nullopt;
  // The copy is made before the lock is released, so a concurrent set or erase cannot touch the
  // string being read.
  return it->second;
}

void set_replacement_shader(u64 baseHash, u64 auxHash, u32 shaderType, std::optional<std::string> text) {
  Replacements& r = replacements();
  std::lock_guard lock(r.mutex);
  if (text)
    r.texts[{baseHash, auxHash, shaderType}] = std::move(*text);
  else
    r.texts.erase({baseHash, auxHash, shaderType});
}
}  // namespace ks::graphic_packs
