// The [TextureRedefine] sections of a loaded pack as texture rules, and the text that
// tells the reload whether any rule changed.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "mods/graphic_packs.h"
#include "mods/internal/pack_state.h"

namespace ks::graphic_packs {
namespace {
std::vector<u32> as_u32(const std::vector<s32>& v) { return {v.begin(), v.end()}; }

void append_list(std::string& out, const std::vector<u32>& list) {
  out += '[';
  for (u32 v : list) out += fmt::format("{},", static_cast<s32>(v));
  out += ']';
}
}  // namespace

std::vector<TextureRule> build_texture_rules(const PackInfo& pack, EvalContext& ctx) {
  std::vector<TextureRule> rules;
  for (const TextureSection& section : pack.texture_sections) {
    TextureRule r;
    rule_value(section, ctx, "width", r.width, 1);
    rule_value(section, ctx, "height", r.height, 1);
    rule_value(section, ctx, "depth", r.depth, 1);
    std::vector<s32> list;
    for (auto [key, member] : {std::pair{"formats", &r.formats}, std::pair{"formatsexcluded", &r.formatsexcluded},
                               std::pair{"tilemodes", &r.tilemodes},
                               std::pair{"tilemodesexcluded", &r.tilemodesexcluded}}) {
      list.clear();
      rule_list(section, key, list);
      *member = as_u32(list);
    }
    if (auto it = section.find("inmem1"); it != section.end())
      r.inmem1 = to_lower(it->second) == "true" || it->second == "1" ? 1 : 2;
    rule_value(section, ctx, "overwritewidth", r.overwritewidth, 1);
    rule_value(section, ctx, "overwriteheight", r.overwriteheight, 1);
    rule_value(section, ctx, "overwritedepth", r.overwritedepth, 1);
    rule_value(section, ctx, "overwriteformat", r.overwriteformat, 1);
    rule_value(section, ctx, "overwritelodbias", r.overwritelodbias, 64);
    rule_value(section, ctx, "overwriterelativelodbias", r.overwriterelativelodbias, 64);
    if (auto it = section.find("overwriteanisotropy"); it != section.end()) {
      const double v = std::max(evaluate_text(ctx, it->second), 1.0);
      const double level = std::round(std::log2(v));
      // NaN compares false both ways and lands on 0, as 1x.
      r.overwriteanisotropy = level >= 4 ? 4 : level > 0 ? static_cast<s32>(level) : 0;
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

std::string texture_rules_text() {
  std::string out;
  // Every member, so a preset that changes only a list, a depth or the memory condition
  // still counts as a change.
  for (const auto& pack : internal::state().loaded) {
    for (const TextureRule& r : pack->textureRules) {
      append_list(out, r.formats);
      append_list(out, r.formatsexcluded);
      append_list(out, r.tilemodes);
      append_list(out, r.tilemodesexcluded);
      out += fmt::format("{},{},{},{},{},{},{},{},{},{},{};", r.width, r.height, r.depth, r.inmem1, r.overwritewidth,
                         r.overwriteheight, r.overwritedepth, r.overwriteformat, r.overwritelodbias,
                         r.overwriterelativelodbias, r.overwriteanisotropy);
    }
  }
  return out;
}
}  // namespace ks::graphic_packs
