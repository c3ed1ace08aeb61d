/*
 * Evaluates expressions in one pass, with ctx.position as the cursor shared by the parsing
 * functions. Precedence follows the call chain: evaluate handles comparisons, additive sums,
 * evaluate_term products, and evaluate_primary numbers, variables, calls and parentheses, going
 * back to evaluate for nested text. variable_value points the cursor at a variable's own text for
 * a while and then restores it. rule_value and rule_list turn the entries of a texture section
 * into integers, the first through an expression, the second from plain literals.
 */
#include "mods/expressions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "mods/c_numbers.h"

namespace ks::graphic_packs {
namespace {
void skip_blanks(EvalContext& ctx) {
  while (*ctx.position == ' ' || *ctx.position == '\t') ++ctx.position;
}
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Looping rather than recursing groups from the left: 10-4-3 is (10-4)-3 = 3.
double additive(EvalContext& ctx) {
  double v = evaluate_term(ctx);
  for (;;) {
    skip_blanks(ctx);
    const char c = *ctx.position;
    if (c != '+' && c != '-') return v;
    ++ctx.position;
    const double r = evaluate_term(ctx);
    v = c == '+' ? v + r : v - r;
  }
}

// Counts a level for as long as a call of evaluate_primary lasts. Parentheses, minus signs,
// function arguments and variables all recurse through that function, so guarding it alone bounds
// the stack.
struct DepthGuard {
  EvalContext& ctx;
  explicit DepthGuard(EvalContext& c) : ctx(c) { ++ctx.depth; }
  ~DepthGuard() { --ctx.depth; }
  bool too_deep() const { return ctx.depth > kMaxExpressionDepth; }
};

double round_half_away(double v) { return std::round(v); }
}  // namespace

double evaluate(EvalContext& ctx) {
  double v = additive(ctx);
  for (;;) {
    skip_blanks(ctx);
    // The second character is read only when the first is not the NUL, so the read never passes
    // the end of the text.
    const char c = ctx.position[0], n = c ? ctx.position[1] : '\0';
    int op;  // 0 <, 1 >, 2 <=, 3 >=, 4 ==, 5 !=
    if (c == '<') op = n == '=' ? 2 : 0;
    else if (c == '>') op = n == '=' ? 3 : 1;
    else if (c == '=' && n == '=') op = 4;
    else if (c == '!' && n == '=') op = 5;
    else return v;
    ctx.position += op >= 2 ? 2 : 1;
    const double r = additive(ctx);
    bool result = false;
    switch (op) {
      case 0: result = v < r; break;
      case 1: result = v > r; break;
      case 2: result = v <= r; break;
      case 3: result = v >= r; break;
      case 4: result = v == r; break;
      default: result = v != r; break;
    }
    // A comparison yields 1 or 0, which the next one takes as its left side: 3 > 2 > 1 becomes 1 >
    // 1, which is 0.
    v = result ? 1.0 : 0.0;
  }
}

double evaluate_term(EvalContext& ctx) {
  double v = evaluate_primary(ctx);
  for (;;) {
    skip_blanks(ctx);
    const char c = *ctx.position;
    if (c != '*' && c != '/' && c != '%') return v;
    ++ctx.position;
    const double r = evaluate_primary(ctx);
    if (c == '*') v = v * r;
    else if (r == 0) v = 0;
    else v = c == '/' ? v / r : std::fmod(v, r);
  }
}

double evaluate_primary(EvalContext& ctx) {
  DepthGuard guard(ctx);
  if (guard.too_deep()) {
    // The rest of this text is too deep to read: it all counts as 0.
    ctx.position += std::strlen(ctx.position);
    return 0;
  }
  while (*ctx.position == ' ' || *ctx.position == '\t' || *ctx.position == '+') ++ctx.position;
  const char c = *ctx.position;
  if (c == '-') {
    ++ctx.position;
    // The minus covers just the next primary, so it binds tighter than * or %: -7 % 3 is fmod(-7,
    // 3) = -1.
    return -evaluate_primary(ctx);
  }
  if (c == '$') {
    const char* b = ++ctx.position;
    while (ascii_letter(*ctx.position) || ascii_digit(*ctx.position) || *ctx.position == '_') ++ctx.position;
    return variable_value(ctx, std::string(b, ctx.position));
  }
  if (c == '(') {
    ++ctx.position;
    const double v = evaluate(ctx);
    skip_blanks(ctx);
    // A missing closing parenthesis is tolerated; the value read so far stands.
    if (*ctx.position == ')') ++ctx.position;
    return v;
  }
  if (c == '0' && (ctx.position[1] == 'x' || ctx.position[1] == 'X')) {
    size_t consumed = 0;
    const std::string_view rest(ctx.position);
    const u64 v = mods::c_strtoull(rest, 16, &consumed);
    // "0x" without digits consumes only the 0; the x then ends the expression, as it is no
    // operator.
    ctx.position += consumed;
    return static_cast<double>(v);
  }
  if (ascii_digit(c) || c == '.') {
    size_t consumed = 0;
    // Blanks and signs were consumed above, so strtod reads exactly the number here.
    const double v = mods::c_strtod(std::string_view(ctx.position), &consumed);
    ctx.position += consumed;
    // A lone dot consumes nothing and leaves the cursor in place. That cannot loop forever,
    // because the callers go on only after an operator.
    return consumed ? v : 0;
  }
  if (ascii_letter(c)) {
    const char* b = ctx.position;
    while (ascii_letter(*ctx.position)) ++ctx.position;
    const std::string_view name(b, ctx.position - b);
    skip_blanks(ctx);
    if (*ctx.position != '(') {
      if (*ctx.position) ++ctx.position;
      return 0;
    }
    ++ctx.position;
    const double a = evaluate(ctx);
    skip_blanks(ctx);
    // An absent second argument counts as 0 in min and max, so min(5) and max(-3) both give 0.
    double second = 0;
    if (*ctx.position == ',') {
      ++ctx.position;
      second = evaluate(ctx);
      skip_blanks(ctx);
    }
    if (*ctx.position == ')') ++ctx.position;
    if (name == "min") return second < a ? second : a;
    if (name == "max") return second > a ? second : a;
    if (name == "floor") return std::floor(a);
    if (name == "ceil") return std::ceil(a);
    if (name == "round") return round_half_away(a);
    if (name == "abs") return std::fabs(a);
    // An unknown function returns its first argument.
    return a;
  }
  if (c) ++ctx.position;
  return 0;
}

double variable_value(EvalContext& ctx, const std::string& name) {
  if (auto it = ctx.cache.find(name); it != ctx.cache.end()) return it->second;
  if (!ctx.variables) return 0;
  auto var = ctx.variables->find(name);
  if (var == ctx.variables->end()) return 0;
  // Breaks cycles. With a = "$b+1" and b = "$a+1", asking for a reads the inner $a as 0, so b
  // becomes 1 and a becomes 2. Both are cached, so the values depend on which was asked for first.
  if (ctx.in_progress.count(name)) return 0;
  ctx.in_progress.insert(name);
  const char* saved = ctx.position;
  // The cursor now points into the variables map, which must not change until the evaluation
  // returns.
  ctx.position = var->second.c_str();
  const double v = evaluate(ctx);
  ctx.position = saved;
  ctx.in_progress.erase(name);
  ctx.cache[name] = v;
  return v;
}

// The cache outlives the call, so a context whose variables change needs its cache emptied. Text
// after the first complete expression is ignored.
double evaluate_text(EvalContext& ctx, const std::string& text) {
  ctx.position = text.c_str();
  const double v = evaluate(ctx);
  // Keeps no pointer to a text that the caller may free.
  ctx.position = nullptr;
  return v;
}

void rule_value(const TextureSection& section, EvalContext& ctx, const std::string& key, s32& out, double factor) {
  auto it = section.find(key);
  if (it == section.end()) return;
  const double v = std::round(factor * evaluate_text(ctx, it->second));
  // Must precede the clamp: comparisons with NaN are false, so NaN would reach the cast, where the
  // result is undefined.
  if (std::isnan(v)) return;
  constexpr double lo = std::numeric_limits<s32>::min(), hi = std::numeric_limits<s32>::max();
  out = static_cast<s32>(v < lo ? lo : v > hi ? hi : v);
}

void rule_list(const TextureSection& section, const std::string& key, std::vector<s32>& out) {
  auto it = section.find(key);
  if (it == section.end()) return;
  const std::string& text = it->second;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string_view piece(text.data() + pos, comma - pos);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t' || piece.front() == '\r' ||
                              piece.front() == '\n'))
      piece.remove_prefix(1);
    while (!piece.empty() &&
           (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\r' || piece.back() == '\n'))
      piece.remove_suffix(1);
    // Values are appended to what out already holds. "0x10, 8,,010" adds 16, 8 and 8: the empty
    // piece is skipped and the leading 0 means octal. A piece that is not a number adds 0.
    if (!piece.empty()) out.push_back(mods::c_strtol(piece, 0));
    pos = comma + 1;
  }
}
}  // namespace ks::graphic_packs
