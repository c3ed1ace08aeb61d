/*
 * Works out the values of a pack's variables and writes them into text. resolve_variables starts
 * from the pack's defaults and lays one preset per category over them, with later writes winning.
 * substitute_variables then replaces each "$name" by its evaluated value, using the set of integer
 * names gathered on the way to choose the number format.
 */
#include "mods/presets.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace ks::graphic_packs {
namespace {
std::atomic<WindowSizeSource> g_window_size{nullptr};

// Falls back in steps: the chosen name, the category's first default, its first preset, then null
// for a category without presets. Among presets of equal name the last one wins. "Match window"
// skips the name step.
const Preset* select_preset(const PackInfo& pack, const std::string& category, const std::string& chosen,
                            bool match_window) {
  const Preset* found = nullptr;
  if (!match_window)
    for (const Preset& p : pack.presets)
      if (p.category == category && p.name == chosen) found = &p;
  if (found) return found;
  for (const Preset& p : pack.presets)
    if (p.category == category && p.is_default) return &p;
  for (const Preset& p : pack.presets)
    if (p.category == category) return &p;
  return nullptr;
}
}  // namespace

void set_window_size_source(WindowSizeSource source) { g_window_size.store(source); }

// "$width:int" gives "width": the sign in front and the type after the colon are dropped.
std::string variable_name(std::string_view key_text) {
  std::string t = trim(key_text);
  if (!t.empty() && t[0] == '$') t.erase(0, 1);
  if (const size_t colon = t.find(':'); colon != std::string::npos) t.resize(colon);
  return trim(t);
}

bool is_int_variable(std::string_view key_text) {
  return key_text.size() >= 4 && key_text.find(":int") != std::string_view::npos;
}

// A name once marked as integer stays so, even when a later list gives it without ":int".
void add_variables(VariableMap& out, std::set<std::string>* int_names, const VariableList& list) {
  for (const auto& [key, value] : list) {
    const std::string name = variable_name(key);
    out[name] = value;
    if (int_names && is_int_variable(key)) int_names->insert(name);
  }
}

void resolve_variables(VariableMap& out, const PackInfo& pack, const Settings& settings,
                       std::set<std::string>* int_names) {
  add_variables(out, int_names, pack.default_variables);
  for (const std::string& category : pack.categories) {
    const std::string chosen = settings.pack_preset(pack.path, category);
    const bool match_window = chosen == "Match window";
    if (const Preset* p = select_preset(pack, category, chosen, match_window))
      add_variables(out, int_names, p->variables);
    if (!match_window) continue;
    s32 window_w = 0, window_h = 0;
    if (WindowSizeSource source = g_window_size.load()) source(window_w, window_h);
    // Fits the largest 16:9 picture into the window. 1920x1200 first gives a width of 2133, too
    // wide, so the height becomes 1920 * 9 / 16 = 1080. With no known size the result is
    // 1920x1080.
    double height = window_h ? window_h : 1080;
    double width = std::round(height * 16 / 9);
    if (window_w != 0 && width > window_w) {
      height = std::round(window_w * 9 * 0.0625);
      width = window_w;
    }
    // Written after this category's preset to override its size; a later category can still
    // replace it.
    out["width"] = fmt::format("{}", static_cast<u64>(width));
    out["height"] = fmt::format("{}", static_cast<u64>(height));
  }
}

std::string format_number(double value, bool is_int) {
  // Whole values lose their fraction, 2.0 becoming "2", while 2.5 is rounded to "3" only for an
  // integer variable.
  if (is_int || (value == std::floor(value) && std::fabs(value) < 1e9)) {
    const double r = std::round(value);
    // Not a number or beyond 64 bits: the plain form says what it is.
    if (std::isnan(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18) return fmt::format("{}", value);
    return fmt::format("{}", static_cast<s64>(r));
  }
  return fmt::format("{}", value);
}

std::string substitute_variables(std::string text, EvalContext& ctx, const std::set<std::string>& int_names) {
  if (!ctx.variables) return text;
  std::vector<const std::string*> names;
  for (const auto& [name, value] : *ctx.variables) names.push_back(&name);
  // Longest first, or "$width" would also replace the start of "$widthScale".
  std::stable_sort(names.begin(), names.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
  for (const std::string* name : names) {
    const std::string pattern = "$" + *name;
    const std::string value = format_number(variable_value(ctx, *name), int_names.count(*name) > 0);
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
      text.replace(pos, pattern.size(), value);
      // Continues behind the inserted value, so it is not searched again for the same name.
      pos += value.size();
    }
  }
  return text;
}
}  // namespace ks::graphic_packs
