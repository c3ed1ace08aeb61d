// Graphic packs: rules.txt and patches.txt lines, expressions, presets, texture rules,
// replacement shaders, data patches, discovery and the reload while playing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/guest_memory.h"
#include "core/paths.h"
#include "mods/expressions.h"
#include "mods/graphic_packs.h"
#include "mods/pack_rules.h"
#include "mods/presets.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using namespace ks::graphic_packs;
using Bytes = std::vector<u8>;

// The module id that a patch section must list under moduleMatches to apply; the patch files
// further down spell it out as 7E570001.
constexpr u32 kTestModule = 0x7E570001;
constexpr const char* kTitle = "000500004B535431";

// Builds a new context for each call. Variable values are cached in the context, so sharing one
// would let an earlier row decide a later result.
double eval(const std::string& text, const VariableMap* vars = nullptr) {
  EvalContext ctx;
  ctx.variables = vars;
  return evaluate_text(ctx, text);
}

TEST(GraphicPackRules, DefinitionLines) {
  PackInfo p;
  // The text is loose on purpose: a line before any header, a header with spaces and trailing
  // words, one without its closing bracket, and [Definition] opened twice. "[Preset" must still
  // start a section, or the name High would land in the preset before it.
  parse_definition_text(p,
                        "name = ignored before any header\n"
                        "[Definition]\n"
                        "titleIds = 000500004B535431\n"
                        "name = \"Spaced  Name \" ; a comment\n"
                        "$var = 1\n"
                        "description = \"keeps ; inside|second line\"\n"
                        "[ PRESET ] trailing\n"
                        "name = Low\n"
                        "default = TRUE\n"
                        "$scale:int = 2\n"
                        "[Preset\n"
                        "name = High\n"
                        "category = Quality\n"
                        "default = \"1\"\n"
                        "[Default]\n"
                        "$width:int = 1280\n"
                        "[TextureRedefine]\n"
                        "Width = 1\n"
                        "width = 2\n"
                        "[TextureRedefine]\n"
                        "formats = 0x1a\n"
                        "[Definition]\n"
                        "path = \"A/B\"\n");
  // Quotes keep the inner and the trailing spaces, and the comment after the closing quote is
  // dropped.
  EXPECT_EQ(p.name, "Spaced  Name ");
  // Comes from the second [Definition], which adds to the pack instead of starting it over.
  EXPECT_EQ(p.path, "A/B");
  // '|' turns into a line break, and a ';' inside quotes is text.
  EXPECT_EQ(p.description, "keeps ; inside\nsecond line");
  ASSERT_EQ(p.presets.size(), 2u);
  EXPECT_TRUE(p.presets[0].is_default);
  EXPECT_EQ(p.presets[0].category, "");
  EXPECT_FALSE(p.presets[1].is_default);
  // Categories stand in order of first appearance; a preset without one belongs to the category
  // "".
  EXPECT_EQ(p.categories, (std::vector<std::string>{"", "Quality"}));
  // Only [Default] feeds this list, so the $var under [Definition] is absent.
  ASSERT_EQ(p.default_variables.size(), 1u);
  // The name is stored raw, with '$' and type suffix; variable_name() and is_int_variable() take
  // it apart.
  EXPECT_EQ(p.default_variables[0].first, "$width:int");
  ASSERT_EQ(p.texture_sections.size(), 2u);
  // Width and width are one key, and the later line wins.
  EXPECT_EQ(p.texture_sections[0].size(), 1u);
  EXPECT_EQ(p.texture_sections[0].at("width"), "2");

  PackInfo q;
  parse_definition_text(q, "[Definition]\ndescription = cut ; here\ndefault = yes\n");
  // Without quotes the value ends at ';' and loses the space before it.
  EXPECT_EQ(q.description, "cut");
}

// The first line that starts with titleIds decides. A matching id on a second such line is not
// reached, and a bare "titleids" uses up the chance as well. Letter case, a leading '#' and a
// missing [Definition] header make no difference.
TEST(GraphicPackRules, TitleTest) {
  struct Case {
    const char* text;
    bool match;
  } cases[] = {
      {"[Definition]\ntitleIds = 000500004B535431,0005000011111111\n", true},
      {"TITLEIDS = 000500004b535431\n", true},
      {"# titleIds = 000500004B535431\n", true},
      {"titleIds = 0005000011111111\ntitleIds = 000500004B535431\n", false},
      {"titleids\ntitleIds = 000500004B535431\n", false},
      {"name = x\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matches_title_text(c.text, kTitle), c.match) << c.text;
}

// Text that does not parse is not an error: evaluation stops there and keeps what it has, so "2 3"
// is 2 and "5 = 5" is 5. Comparisons yield 1 or 0 and group from the left: 3 > 2 > 1 becomes 1 >
// 1, which is 0. Division and remainder by zero give 0. Plain numbers are decimal even with a
// leading zero, so "010" is 10.
TEST(GraphicPackExpressions, Table) {
  // "b" needs a second lookup, "self" refers to itself, "x" and "y" refer to each other, and the
  // empty name is what a lone "$" reads.
  const VariableMap vars = {{"a", "2"},      {"b", "$a*3"},   {"self", "$self+1"}, {"x", "$y+1"},
                            {"y", "$x*10"}, {"", "7"},        {"w_2", "5"}};
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"2 3", 2},
      {"5 = 5", 5},
      {"5 == 5", 1},
      {"1 < 2 < 3", 1},
      {"3 > 2 > 1", 0},
      {"4 != 4", 0},
      {"7 % 3", 1},
      {"-7 % 3", -1},
      {"7.5 % 2", 1.5},
      {"5 / 0 * 3", 0},
      {"5 % 0", 0},
      {"- 2 * 3", -6},
      {"--4", 4},
      {"-abs(-3)", -3},
      {"round(2.5)", 3},
      {"round(-2.5)", -3},
      {"min(3)", 0},
      {"max(-3)", 0},
      {"min(3, 1)", 1},
      {"floor(2.7, 100)", 2},
      {"unknown(4)", 4},
      {"abs 5", 0},
      {"010", 10},
      {"0x10", 16},
      {"1 +", 1},
      {"$b", 6},
      {"$self", 1},
      {"$missing + 1", 1},
      {"$", 7},
      {"$w_2", 5},
      {"$A", 0},
      {"MIN(1,2)", 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(eval(c.text, &vars), c.value) << c.text;
  // A cycle reads 0 where it closes, and the values computed from it are cached.
  EvalContext ctx;
  ctx.variables = &vars;
  // x asks for y, y asks for x, and the open x reads 0. So y is 0 * 10 = 0 and x is 0 + 1 = 1.
  EXPECT_DOUBLE_EQ(evaluate_text(ctx, "$x"), 1);
  // A fresh context would give 10 here, since x would then close the cycle as 1. Results in a
  // cycle depend on which variable is asked first.
  EXPECT_DOUBLE_EQ(evaluate_text(ctx, "$y"), 0);  // cached from inside the cycle
}

// Parentheses, signs and calls can each nest, so each gets its own input. Recursion without a
// limit would use up the stack on them.
TEST(GraphicPackExpressions, DeepNestingEvaluatesToZero) {
  const std::string deep = std::string(100000, '(') + "1";
  EXPECT_DOUBLE_EQ(eval(deep), 0);
  // The odd number of signs would give -1 if all were followed, so 0 shows that the depth limit
  // cut in.
  EXPECT_DOUBLE_EQ(eval(std::string(100001, '-') + "1"), 0);
  // 200 levels stay within the limit, and missing closing parentheses do not spoil the value.
  EXPECT_DOUBLE_EQ(eval(std::string(200, '(') + "1"), 1);
  std::string calls;
  for (int i = 0; i < 50000; ++i) calls += "abs(";
  EXPECT_DOUBLE_EQ(eval(calls + "2"), 0);
  VariableMap chain;
  // Each variable refers to the next, and v5000 is undefined and reads 0. Followed to its end, the
  // chain would give 5000.
  for (int i = 0; i < 5000; ++i) chain["v" + std::to_string(i)] = "$v" + std::to_string(i + 1) + "+1";
  EXPECT_GE(eval("$v0", &chain), 0);  // returns, whatever value the cut gives
}

TEST(GraphicPackExpressions, RuleValueAndList) {
  const VariableMap vars = {{"big", "1e12"}, {"nan", "0/0"}};
  EvalContext ctx;
  ctx.variables = &vars;
  TextureSection s = {{"a", "-0.5"}, {"b", "2.5"}, {"c", "$big"}, {"d", "-$big"}, {"l", "0x1a, 0x41a,"},
                      {"o", "010"},  {"n", "x, 7"}};
  // Starts at a value that no rule below produces, so a call that writes nothing would show.
  s32 v = 99;
  // The last argument scales the result before rounding: -0.5 * 64 = -32.
  rule_value(s, ctx, "a", v, 64);
  EXPECT_EQ(v, -32);
  rule_value(s, ctx, "b", v, 1);
  // Halves round away from zero.
  EXPECT_EQ(v, 3);
  rule_value(s, ctx, "c", v, 1);
  // 1e12 does not fit 32 bits and is held at the limit instead of wrapping.
  EXPECT_EQ(v, INT32_MAX);
  rule_value(s, ctx, "d", v, 1);
  EXPECT_EQ(v, INT32_MIN);
  v = 5;
  rule_value(s, ctx, "missing", v, 1);
  // A missing key leaves the caller's value alone, so callers set their default first.
  EXPECT_EQ(v, 5);
  std::vector<s32> list;
  rule_list(s, "l", list);
  // 0x41a is 4 * 256 + 26 = 1050. The trailing comma adds no third entry.
  EXPECT_EQ(list, (std::vector<s32>{26, 1050}));
  list.clear();
  rule_list(s, "o", list);
  // Lists read a leading zero as octal, unlike expressions, where "010" is 10.
  EXPECT_EQ(list, (std::vector<s32>{8}));
  list.clear();
  rule_list(s, "n", list);
  // An unreadable entry becomes 0 and keeps its place in the list.
  EXPECT_EQ(list, (std::vector<s32>{0, 7}));
}

TEST(GraphicPackExpressions, RuleValueNanKeepsTheDefault) {
  // 0/0 is 0 here (division by zero), so NaN needs an infinity: inf - inf.
  const VariableMap vars = {{"inf", "1e400"}};
  EvalContext ctx;
  ctx.variables = &vars;
  TextureSection s = {{"k", "$inf - $inf"}};
  s32 v = -1;
  // 1e400 is beyond a double's range and reads as infinity. Converting NaN to an integer is
  // undefined in C++, so it has to be caught before the conversion.
  rule_value(s, ctx, "k", v, 1);
  EXPECT_EQ(v, -1);
}

// Two categories whose presets overlap. "Small" exists twice with different widths, only the
// second one sets $shared, and "Plain" sets $shared again from the later category. Medium is the
// only preset marked as default.
PackInfo preset_pack() {
  PackInfo p;
  p.path = "Graphics/Test";
  parse_definition_text(p,
                        "[Default]\n$width = 1\n$height = 1\n$shared = 0\n"
                        "[Preset]\ncategory = Size\nname = Small\n$width:int = 640\n"
                        "[Preset]\ncategory = Size\nname = Medium\ndefault = 1\n$width = 1280\n"
                        "[Preset]\ncategory = Size\nname = Small\n$width:int = 800\n$shared = 1\n"
                        "[Preset]\ncategory = Look\nname = Plain\n$shared = 2\n");
  return p;
}

// Values are layered: [Default] first, then one preset for each category in order. With "Small"
// chosen, shared goes 0, 1, 2. "Plain" is neither chosen nor marked as default and still applies,
// being the only preset in Look. A stored choice that names no preset counts as no choice.
TEST(GraphicPackPresets, Selection) {
  const PackInfo p = preset_pack();
  struct Case {
    const char* size_choice;
    const char* width;
    const char* shared;
  } cases[] = {
      {"Small", "800", "2"},      // the later of two equal presets; the later category wins
      {"", "1280", "2"},          // no choice: the default preset
      {"Nonexistent", "1280", "2"},
  };
  for (const Case& c : cases) {
    ks::Settings s;
    // An empty choice is not stored, so that row covers settings that hold nothing for this
    // category.
    if (*c.size_choice) s.set_pack_preset(p.path, "Size", c.size_choice);
    VariableMap vars;
    std::set<std::string> ints;
    resolve_variables(vars, p, s, &ints);
    EXPECT_EQ(vars.at("width"), c.width) << c.size_choice;
    EXPECT_EQ(vars.at("shared"), c.shared) << c.size_choice;
  }
  ks::Settings s;
  s.set_pack_preset(p.path, "Size", "Small");
  VariableMap vars;
  std::set<std::string> ints;
  resolve_variables(vars, p, s, &ints);
  // The chosen Small declares $width:int.
  EXPECT_EQ(ints.count("width"), 1u);
  ints.clear();
  resolve_variables(vars, p, ks::Settings{}, &ints);
  // Medium declares $width without a suffix, so the int mark depends on the preset that applies,
  // not on the name alone.
  EXPECT_EQ(ints.count("width"), 0u);
}

// The square window keeps its width and gets a 16:9 height: 1000 * 9 / 16 = 562.5, rounded to 563.
// A size of 0 by 0, as before a window exists, falls back to 1920 by 1080.
TEST(GraphicPackPresets, MatchWindow) {
  const PackInfo p = preset_pack();
  struct Case {
    s32 w, h;
    const char* width;
    const char* height;
  } cases[] = {{1000, 1000, "1000", "563"}, {2560, 1440, "2560", "1440"}, {0, 0, "1920", "1080"}};
  // Static so that the lambda can read them without a capture while the loop changes them.
  static s32 g_w, g_h;
  set_window_size_source([](s32& w, s32& h) { w = g_w, h = g_h; });
  for (const Case& c : cases) {
    g_w = c.w, g_h = c.h;
    ks::Settings s;
    // The pack has no preset with this name. The choice sits under Look, yet it replaces the width
    // that the Size category would give.
    s.set_pack_preset(p.path, "Look", "Match window");
    VariableMap vars;
    resolve_variables(vars, p, s);
    EXPECT_EQ(vars.at("width"), c.width) << c.w;
    EXPECT_EQ(vars.at("height"), c.height) << c.w;
    // Look still applies Plain, so matching the window adds to the presets and does not replace
    // them.
    EXPECT_EQ(vars.at("shared"), "2");
  }
  // The source stays set beyond this test, so it is taken out again; later tests would otherwise
  // get this window's size.
  set_window_size_source(nullptr);
}

TEST(GraphicPackPresets, NamesAndNumbers) {
  EXPECT_EQ(variable_name(" $scale  :int "), "scale");
  EXPECT_TRUE(is_int_variable("$scale  :int"));
  EXPECT_FALSE(is_int_variable("$scale:INT"));
  // Any suffix that begins with lower-case "int" counts.
  EXPECT_TRUE(is_int_variable("$a:integer"));
  struct Case {
    double v;
    bool is_int;
    const char* text;
  } cases[] = {{3.0, false, "3"},          {2.5, false, "2.5"},   {2.5, true, "3"},  {-2.5, true, "-3"},
               {2.6, false, "2.6"},        {1e9, false, "1000000000"}, {999999999, false, "999999999"},
               {0.1, false, "0.1"},        {-4, false, "-4"}};
  // Whole values print without a decimal point. The int flag rounds halves away from zero, so -2.5
  // becomes "-3".
  for (const Case& c : cases) EXPECT_EQ(format_number(c.v, c.is_int), c.text) << c.v;
  // 1e9 goes to the "{}" form: fmt writes it as the shortest text that reads back.
  EXPECT_EQ(format_number(1e9, false), fmt::format("{}", 1e9));
  EXPECT_EQ(format_number(1.5e9, false), fmt::format("{}", 1.5e9));
}

TEST(GraphicPackPresets, Substitution) {
  const VariableMap vars = {{"width", "1920"}, {"widthScale", "1.5"}, {"n", "2.6"}};
  EvalContext ctx;
  ctx.variables = &vars;
  // The longest name that fits is taken. Trying $width first would turn the text into
  // "1920Scale*1920".
  EXPECT_EQ(substitute_variables("$widthScale*$width", ctx, {}), "1.5*1920");
  // The first '$' starts no name and stays. $widthX is no variable, so its longest known
  // beginning, width, is replaced and the X remains.
  EXPECT_EQ(substitute_variables("$$width $widthX $n", ctx, {}), "$1920 1920X 2.6");
  // A name in the int set has its value rounded, 2.6 to 3; the line above prints the same variable
  // unrounded.
  EXPECT_EQ(substitute_variables("$n", ctx, {"n"}), "3");
}

// Checks the unit in which each key is stored, since a rule does not hold the numbers as written
// in the file.
TEST(GraphicPackTextureRules, Table) {
  PackInfo p;
  parse_definition_text(p,
                        "[TextureRedefine]\nwidth = $w\noverwriteWidth = -1\nformats = 0x1a,0x41a,\n"
                        "overwriteLodBias = 0.5\noverwriteRelativeLodBias = -1/64\ninMem1 = TRUE\n"
                        "[TextureRedefine]\noverwriteAnisotropy = 0\ninmem1 = false\ntilemodes = 010\n"
                        "[TextureRedefine]\noverwriteAnisotropy = 16\ninmem1 = 1\n"
                        "[TextureRedefine]\noverwriteAnisotropy = 100\nunknown = 3\n"
                        "[TextureRedefine]\noverwriteAnisotropy = 3\n");
  const VariableMap vars = {{"w", "1280"}};
  EvalContext ctx;
  ctx.variables = &vars;
  const std::vector<TextureRule> r = build_texture_rules(p, ctx);
  // One rule for each [TextureRedefine], in file order; an unknown key does not drop its rule.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].width, 1280);
  EXPECT_EQ(r[0].overwritewidth, -1);
  EXPECT_EQ(r[0].formats, (std::vector<u32>{26, 1050}));
  // Both bias fields count in 64ths: 0.5 * 64 = 32, and -1/64 gives -1.
  EXPECT_EQ(r[0].overwritelodbias, 32);
  EXPECT_EQ(r[0].overwriterelativelodbias, -1);
  EXPECT_EQ(r[0].inmem1, 1);
  EXPECT_EQ(r[1].overwriteanisotropy, 0);
  // Three states: 0 when the key is missing, 1 for true and 2 for false. Testing this field as a
  // plain bool would take "false" for true.
  EXPECT_EQ(r[1].inmem1, 2);
  // Read as a list, so "010" is octal here too.
  EXPECT_EQ(r[1].tilemodes, (std::vector<u32>{8}));
  // Stored as a power of two: 16 is 2^4, hence 4. The rules below show 100 held at the same 4, and
  // 3, which is no power of two, ending at 2.
  EXPECT_EQ(r[2].overwriteanisotropy, 4);
  EXPECT_EQ(r[2].inmem1, 1);
  EXPECT_EQ(r[3].overwriteanisotropy, 4);
  EXPECT_EQ(r[3].inmem1, 0);
  EXPECT_EQ(r[4].overwriteanisotropy, 2);
}

// The whole name has to match in lower case: two hashes of 16 hex digits, a known stage and
// nothing after ".txt".
TEST(GraphicPackShaders, FileNames) {
  ShaderKey k;
  ASSERT_TRUE(shader_file_key("0123456789abcdef_00000000000000ff_ps.txt", k));
  EXPECT_EQ(k.base_hash, 0x0123456789abcdefull);
  EXPECT_EQ(k.aux_hash, 0xffull);
  // "ps" maps to 1, the type value that find_shader() is asked for.
  EXPECT_EQ(k.type, 1);
  EXPECT_FALSE(shader_file_key("0123456789ABCDEF_00000000000000ff_ps.txt", k));
  EXPECT_FALSE(shader_file_key("0123456789abcdef_00000000000000ff_PS.txt", k));
  EXPECT_FALSE(shader_file_key("0123456789abcdef_00000000000000ff_xs.txt", k));
  EXPECT_FALSE(shader_file_key("0123456789abcdef_00000000000000ff_ps.txt.bak", k));
}

TEST(GraphicPackPatches, Lines) {
  // In [A] the first patch stands above moduleMatches and still belongs to the section, so whether
  // a section applies can only be settled once its lines are read.
  const auto sections = read_patches_text(
      "0x10000000 = .float 1\n"  // before any section: ignored
      "[A]\n"
      "0x10000010 = .float 1.5\n"
      "moduleMatches = 0x11111111, 7E570001\n"
      "0x10000020 = .FLOAT 2\n"
      "x = 1\n"
      "[B]\n"
      "moduleMatches = 0x7E570001\n"
      "0x02001000 = .uint 1\n"
      "0x10000010 = li r3, 1\n"
      "_start:\n"
      "codeCaveSize = 0x10\n"
      "0x10000030 = .weird 1\n"
      "[C]\n"
      "moduleMatches = 0x22222222\n"
      "0x02001000 = .uint 1\n",
      kTestModule);
  // The patch line ahead of [A] opens no section of its own.
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_TRUE(sections[0].applies);
  ASSERT_EQ(sections[0].patches.size(), 2u);
  EXPECT_EQ(sections[0].patches[1].type, "float");
  // "x = 1" is passed over without being counted.
  EXPECT_EQ(sections[0].unsupported, 0);
  EXPECT_TRUE(sections[1].applies);
  // Every line of [B] after moduleMatches counts: the write to 0x02001000, the instruction, the
  // label, the code cave and the unknown type. The first is refused for its address, as .uint
  // itself is a known type.
  EXPECT_EQ(sections[1].unsupported, 5);
  EXPECT_FALSE(sections[2].applies);
  // Counted even though the section belongs to another module.
  EXPECT_EQ(sections[2].unsupported, 1);
}

// Bytes are big-endian and cut to the type's width: 65537 is 0x10001 and leaves 00 01 as a short,
// and 257 leaves 1 as a u8. Fractions are dropped, not rounded, so 2.9 becomes 2. Strings end with
// a zero byte, with or without quotes, and an empty one is just that byte.
TEST(GraphicPackPatches, Bytes) {
  struct Case {
    const char* type;
    const char* value;
    Bytes bytes;
  } cases[] = {
      {"float", "1.5", {0x3F, 0xC0, 0, 0}},
      {"double", "1.5", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"uint", "-1", {0xFF, 0xFF, 0xFF, 0xFF}},
      {"short", "65537", {0, 1}},
      {"int", "2.9", {0, 0, 0, 2}},
      {"u8", "257", {1}},
      {"string", "\"abc\"", {'a', 'b', 'c', 0}},
      {"string", "abc", {'a', 'b', 'c', 0}},
      {"string", "", {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(patch_bytes(DataPatch{0x10000010, c.type, c.value}), c.bytes) << c.type;
}

TEST(GraphicPackPatches, SelectionText) {
  const std::map<std::string, std::string> map = {{"pack[A/Graphics/Resolution].enabled", "true"},
                                                  {"pack[B].enabled", "true"},
                                                  {"pack[B].preset[Size]", "Small"}};
  // The pack whose path ends in Graphics/Resolution is left out. The sorted map makes equal
  // selections give equal text.
  EXPECT_EQ(selection_text(map), "pack[B].enabled=true;pack[B].preset[Size]=Small;");
}

// Packs on disk under a private application-data folder, loaded and reloaded.
class GraphicPackFolders : public ::testing::Test {
 protected:
  // Gives each test two empty pack roots, one under the application data and one under the
  // companion folder. Both settings outlive a test, so they are set again every time.
  void SetUp() override {
    setenv("KS_NO_MSGBOX", "1", 1);
    setenv("KS_COMPANION_DIR", (tmp / "companion").c_str(), 1);
    fs::create_directories(tmp / "companion/graphicPacks");
    ks::paths().app_data = tmp / "app";
    ks::mem::reserve_guest_memory();
    reset_for_test();
  }
  // The rules follow straight after the [Definition] lines, so leading name and path keys land in
  // that section. Without patches no patches.txt is written, and without a root the pack goes
  // under the application data.
  void pack(const std::string& rel, const std::string& rules, const std::string& patches = "",
            const fs::path& root = {}) {
    const fs::path dir = (root.empty() ? tmp / "app/graphicPacks" : root) / rel;
    fs::create_directories(dir);
    ks::test::write_text(dir / "rules.txt", "[Definition]\ntitleIds = 000500004B535431\n" + rules);
    if (!patches.empty()) ks::test::write_text(dir / "patches.txt", patches);
  }
  static void set_packs(const std::map<std::string, std::string>& map) {
    std::lock_guard lock(ks::settings::mutex());
    ks::settings::live().packs = map;
  }
  static u8 byte(u32 a) { return *ks::mem::host_ptr(a); }
  ks::test::TempDir tmp;
};

TEST_F(GraphicPackFolders, DiscoveryAndLoad) {
  pack("a", "name = Plain\npath = \"Mods/Plain\"\n");
  // A folder that holds a pack is still searched for further packs.
  pack("a/inner", "name = Inner\n");
  // Four folder levels are searched; the pack one level deeper stays unseen.
  pack("b/c/d/e", "name = Deep Enough\n");
  pack("b/c/d/e/f", "name = Too Deep\n");
  pack("dup", "name = Dup App\npath = Same\n");
  // Same path as the pack above, but from the companion root. The list must hold it once, with the
  // application data's copy winning.
  pack("dup", "name = Dup Companion\npath = Same\n", "", tmp / "companion/graphicPacks");
  pack("other", "name = Other\n");
  // Overwrites the rules that pack() wrote, as that helper puts in this game's title id.
  ks::test::write_text(tmp / "app/graphicPacks/other/rules.txt", "[Definition]\nname = Other\ntitleIds = 1\n");
  pack("res", "name = Res\npath = \"X/Graphics/Resolution\"\n");
  pack("code", "name = Code\n", "[A]\nmoduleMatches = 7E570001\n0x10000000 = li r3, 0\n");
  pack("shaders", "name = Shaders\n[Default]\n$k = 2.5\n");
  ks::test::write_text(tmp / "app/graphicPacks/shaders/0000000000000001_0000000000000002_vs.txt", "x = $k;\r\n");
  ks::test::write_text(tmp / "app/graphicPacks/shaders/0000000000000001_0000000000000002_VS.txt", "no");
  ks::test::write_text(tmp / "app/graphicPacks/shaders/RULES.txt", "no");
  set_packs({{"pack[Code].enabled", "true"}, {"pack[Shaders].enabled", "true"}});
  testing::internal::CaptureStderr();
  load();
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> paths;
  for (const PackInfo& p : all_packs()) paths.push_back(p.path);
  // Sorted by path, not by folder or order of discovery. A pack that states no path goes by its
  // name.
  EXPECT_EQ(paths, (std::vector<std::string>{"Code", "Deep Enough", "Inner", "Mods/Plain", "Same", "Shaders",
                                             "X/Graphics/Resolution"}));
  for (const PackInfo& p : all_packs()) {
    if (p.path == "Same") {
      EXPECT_EQ(p.name, "Dup App");
    }
    if (p.path == "Code") {
      EXPECT_EQ(p.unsupported_patch_count, 1);
    }
    if (p.path == "Shaders") {
      // The file with "VS" in capitals and RULES.txt do not count as shaders.
      EXPECT_EQ(p.shader_count, 1);
    }
  }
  ASSERT_NE(resolution_pack(), nullptr);
  EXPECT_EQ(resolution_pack()->path, "X/Graphics/Resolution");
  EXPECT_NE(err.find("graphic packs: 7 for this game"), std::string::npos);
  EXPECT_NE(err.find("graphic pack: Shaders (0 texture rules, 1 shaders, 0 data patches)"), std::string::npos);
  // Code is switched on, but its one patch line is unsupported, so nothing is left to load and no
  // line is printed for it.
  EXPECT_EQ(err.find("graphic pack: Code"), std::string::npos);
  const std::string* text = find_shader(1, 2, 0);
  ASSERT_NE(text, nullptr);
  // The variable is filled in, and the CRLF of the file has become a single line feed.
  EXPECT_EQ(*text, "x = 2.5;\n");
  EXPECT_EQ(find_shader(1, 2, 1), nullptr);
}

TEST_F(GraphicPackFolders, ReloadWhilePlaying) {
  pack("patches", "name = Patches\n",
       "[P]\nmoduleMatches = 7E570001\n0x10000010 = .u32 $width*2\n0x10000014 = .string \"abcdefghij\"\n",
       {});
  // Replaces the rules.txt from pack() to add [Default]; patches.txt in the same folder stays as
  // written.
  ks::test::write_text(tmp / "app/graphicPacks/patches/rules.txt",
                       "[Definition]\ntitleIds = 000500004B535431\nname = Patches\n[Default]\n$width = 1280\n");
  pack("tex", "name = Tex\n[Preset]\nname = A\n$f = 1\n[Preset]\nname = B\n$f = 2\n"
              "[TextureRedefine]\nformats = $f\nwidth = 4\n");
  // Preset A leaves $d undefined and B sets it to 3, so changing the preset alters only the rule's
  // depth.
  ks::test::write_text(tmp / "app/graphicPacks/tex/rules.txt",
                       "[Definition]\ntitleIds = 000500004B535431\nname = Tex\n"
                       "[Preset]\nname = A\n[Preset]\nname = B\n$d = 3\n"
                       "[TextureRedefine]\nformats = 0x1a\ndepth = $d\n");
  // Neighbouring bytes the game owns, around the patched range.
  for (u32 a = 0x10000008; a < 0x10000028; ++a) *ks::mem::host_ptr(a) = static_cast<u8>(a);
  static int rebuilds = 0;
  set_gpu_rebuild([] { ++rebuilds; });
  set_packs({});
  load();
  apply_data_patches();
  poll();  // the first check records the start-up selection
  set_packs({{"pack[Patches].enabled", "true"}});
  testing::internal::CaptureStderr();
  // The fill left 0x13 at 0x10000013, and the patch turns it into 0. The cap of 30 keeps a patch
  // that never arrives from hanging the test.
  int frames = 0;
  while (byte(0x10000013) == 0x13 && frames < 30) poll(), ++frames;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LE(frames, 15);
  EXPECT_EQ(byte(0x10000010), 0x00);
  // $width*2 is 2560, or 0x00000A00, so the third byte is 0x0A.
  EXPECT_EQ(byte(0x10000012), 0x0A);
  EXPECT_EQ(byte(0x10000013), 0x00);
  EXPECT_EQ(byte(0x10000014), 'a');
  // Ten letters take 0x10000014 to 0x1000001D, and the closing zero follows. The next byte,
  // 0x1000001F, is the first one outside the patch.
  EXPECT_EQ(byte(0x1000001E), 0);  // the string's end
  EXPECT_NE(err.find("graphic packs: applied while playing\n"), std::string::npos) << err;
  // Data patches change guest memory only and need no rebuild of textures.
  EXPECT_EQ(rebuilds, 0);
  // A game write beside the patch, then the pack off: exactly the patched bytes return.
  *ks::mem::host_ptr(0x1000001F) = 0xEE;
  set_packs({});
  for (int i = 0; i < 15; ++i) poll();
  // Restoring a whole saved block would undo the game's 0xEE; only addresses that were patched may
  // change back.
  for (u32 a = 0x10000008; a < 0x10000028; ++a)
    EXPECT_EQ(byte(a), a == 0x1000001F ? 0xEE : static_cast<u8>(a)) << std::hex << a;
  EXPECT_EQ(rebuilds, 0);
  // A preset that changes only a rule's depth rebuilds textures and shaders.
  set_packs({{"pack[Tex].enabled", "true"}, {"pack[Tex].preset[]", "A"}});
  for (int i = 0; i < 15; ++i) poll();
  // Switching on a pack that has a texture rule counts as one rebuild.
  EXPECT_EQ(rebuilds, 1);
  testing::internal::CaptureStderr();
  set_packs({{"pack[Tex].enabled", "true"}, {"pack[Tex].preset[]", "B"}});
  for (int i = 0; i < 15; ++i) poll();
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rebuilds, 2);
  EXPECT_NE(err.find("graphic packs: applied while playing (textures and shaders rebuilt)"), std::string::npos);
  ASSERT_EQ(loaded_packs.size(), 1u);
  // Shows that the reload evaluated the rule again with preset B's variables.
  EXPECT_EQ(loaded_packs[0]->textureRules.at(0).depth, 3);
  // Off and on again within 15 frames: the same selection, no reload.
  set_packs({});
  // A single poll falls between two checks, so the empty selection is not seen.
  poll();
  set_packs({{"pack[Tex].enabled", "true"}, {"pack[Tex].preset[]", "B"}});
  for (int i = 0; i < 15; ++i) poll();
  EXPECT_EQ(rebuilds, 2);
}

TEST_F(GraphicPackFolders, PatchesAtRegionEndsAndTwice) {
  // The region ends at 0x50000000. Eight bytes from 0x4FFFFFFA would reach 0x50000002, while those
  // from 0x4FFFFFF0 stop at 0x4FFFFFF8.
  pack("edge", "name = Edge\n",
       "[P]\nmoduleMatches = 7E570001\n0x4FFFFFFA = .u8 1\n0x4FFFFFF0 = .u8 2\n0x10000100 = .u8 3\n");
  set_packs({{"pack[Edge].enabled", "true"}});
  *ks::mem::host_ptr(0x10000100) = 9;
  load();
  apply_data_patches();
  EXPECT_EQ(byte(0x4FFFFFFA), 0);  // the 8 bytes from it pass the region's end
  EXPECT_EQ(byte(0x4FFFFFF0), 2);
  // By now the byte holds the patch's own 3. Saving it again would lose the game's 9, so the first
  // saved value has to stay.
  apply_data_patches();
  EXPECT_EQ(saved_bytes().at(0x10000100), 9);
  // A .u8 saves one byte, not the eight used for the range check.
  EXPECT_EQ(saved_bytes().count(0x10000101), 0u);
}
}  // namespace
