/*
 * Turns a pack's rules.txt into a PackInfo and tells whether the file is meant for this game.
 * Lines lose their comment and outer blanks, a section header selects where the following "key =
 * value" lines go, and values are stored as text without being evaluated. Discovery asks
 * matches_title first and parses only files that pass; each of the two steps reads the file
 * itself, up to kRulesMax.
 */
#include "mods/pack_rules.h"

#include <cctype>

#include "host/game_identity.h"
#include "mods/file_read.h"
#include "mods/limits.h"

namespace ks::graphic_packs {
namespace {
bool is_true(const std::string& value) { return value == "1" || to_lower(value) == "true"; }
}  // namespace

// Cuts at the first ';' or '#' outside double quotes: `name = "A;B" ; note` becomes `name = "A;B"
// ` with its quotes kept. After an unclosed quote the rest of the line stays.
std::string strip_comment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (!quoted && (line[i] == ';' || line[i] == '#')) return std::string(line.substr(0, i));
  }
  return std::string(line);
}

std::string trim(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char holds for
  // UTF-8 bytes where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Removes one outer pair only; a single quote mark, or one at just one end, stays in the text.
std::string unquote(std::string_view s) {
  std::string t = trim(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

void parse_definition_text(PackInfo& pack, const std::string& text) {
  enum class Section { none, definition, defaults, preset, texture, other };
  Section section = Section::none;
  for (const std::string& raw : mods::split_lines(text)) {
    const std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // For "[Preset]" the bracket closes at 7, so 6 characters from position 1 give "Preset".
      // Without a closing bracket the rest of the line is the name.
      const std::string name = to_lower(trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      if (name == "definition") section = Section::definition;
      else if (name == "default") section = Section::defaults;
      else if (name == "preset") section = Section::preset, pack.presets.emplace_back();
      else if (name == "textureredefine") section = Section::texture, pack.texture_sections.emplace_back();
      else section = Section::other;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section == Section::none) continue;
    const std::string key = trim(std::string_view(line).substr(0, eq));
    // Only the first '=' splits, so "$x = $a == 1" gives the key "$x" and the value "$a == 1".
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    const std::string lower = to_lower(key);
    switch (section) {
      case Section::definition:
        if (lower == "name") pack.name = unquote(value);
        else if (lower == "path") pack.path = unquote(value);
        else if (lower == "description") pack.description = unquote(value);
        break;
      case Section::defaults:
        // Variable names keep their letter case, unlike the other keys, and repeated ones are all
        // kept in file order.
        if (!key.empty() && key[0] == '$') pack.default_variables.emplace_back(key, value);
        break;
      case Section::preset: {
        Preset& p = pack.presets.back();
        if (!key.empty() && key[0] == '$') p.variables.emplace_back(key, value);
        else if (lower == "name") p.name = unquote(value);
        else if (lower == "category") p.category = unquote(value);
        else if (lower == "default") p.is_default = is_true(value);
        break;
      }
      // A key repeated within one section keeps its last value; quotes are not removed here.
      case Section::texture: pack.texture_sections.back()[lower] = value; break;
      default: break;
    }
  }
  for (char& c : pack.description)
    if (c == '|') c = '\n';
  // Done after the loop because a preset's category is known only once its lines are read.
  // Categories keep the order of first appearance.
  for (const Preset& p : pack.presets) {
    bool seen = false;
    for (const std::string& c : pack.categories) seen = seen || c == p.category;
    if (!seen) pack.categories.push_back(p.category);
  }
}

void parse_definition(PackInfo& pack, const std::filesystem::path& rules_file) {
  if (auto text = mods::read_text_capped(rules_file, mods::kRulesMax)) parse_definition_text(pack, *text);
}

// The first line that contains "titleids" decides, and later ones are not looked at. The id may
// stand anywhere in that line, in any letter case. An empty id has to be refused explicitly, since
// find() would report it in any text.
bool matches_title_text(const std::string& text, std::string_view title_id) {
  const std::string id = to_lower(title_id);
  for (const std::string& raw : mods::split_lines(text)) {
    const std::string line = to_lower(raw);
    if (line.size() < 8 || line.find("titleids") == std::string::npos) continue;
    return line.size() >= 16 && !id.empty() && line.find(id) != std::string::npos;
  }
  return false;
}

bool matches_title(const std::filesystem::path& rules_file) {
  auto text = mods::read_text_capped(rules_file, mods::kRulesMax);
  // An unreadable file counts as not matching, so its pack is left out.
  return text && matches_title_text(*text, game_identity().usa_title_id);
}
}  // namespace ks::graphic_packs
