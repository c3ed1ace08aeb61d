// Graphic-pack expressions: double-precision arithmetic over a pack's variables, evaluated
// straight from the text by recursive descent. Never fails: text outside the grammar
// yields a partial value; undefined variables, cycles and division by zero give 0.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace ks::graphic_packs {
// Deeper nesting (parentheses, minus signs, calls, variable chains) evaluates to 0.
inline constexpr int kMaxExpressionDepth = 256;

struct EvalContext {
  const std::map<std::string, std::string>* variables = nullptr;
  std::map<std::string, double> cache;
  std::set<std::string> in_progress;
  const char* position = nullptr;  // NUL-terminated text under evaluation
  int depth = 0;
};

using TextureSection = std::map<std::string, std::string>;

double evaluate(EvalContext& ctx);
double evaluate_term(EvalContext& ctx);
double evaluate_primary(EvalContext& ctx);
double variable_value(EvalContext& ctx, const std::string& name);
// Evaluates a whole text from its start.
double evaluate_text(EvalContext& ctx, const std::string& text);
// factor × value rounded half away from zero; absent key or NaN keep out; clamps to 32 bits.
void rule_value(const TextureSection& section, EvalContext& ctx, const std::string& key, s32& out, double factor);
// Comma-separated integer literals (strtol base 0), not expressions.
void rule_list(const TextureSection& section, const std::string& key, std::vector<s32>& out);
}  // namespace ks::graphic_packs
