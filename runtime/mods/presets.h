// A pack's variables: its [Default] values overridden by one chosen preset per category,
// the "Match window" choice, and how values are written into replacement shader text.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "mods/expressions.h"
#include "mods/pack_rules.h"
#include "settings/settings.h"

namespace ks::graphic_packs {
using VariableMap = std::map<std::string, std::string>;

void resolve_variables(VariableMap& out, const PackInfo& pack, const Settings& settings,
                       std::set<std::string>* int_names = nullptr);
void add_variables(VariableMap& out, std::set<std::string>* int_names, const VariableList& list);
std::string variable_name(std::string_view key_text);
bool is_int_variable(std::string_view key_text);
std::string format_number(double value, bool is_int);
// Every "$name" of the map's names, longest first, replaced by its formatted value.
std::string substitute_variables(std::string text, EvalContext& ctx, const std::set<std::string>& int_names);

// The window's pixel size for "Match window" (0 by 0 before the window exists).
using WindowSizeSource = void (*)(s32& width, s32& height);
void set_window_size_source(WindowSizeSource source);
}  // namespace ks::graphic_packs
