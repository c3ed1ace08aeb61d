/*
 * Prepares message text in UTF-16 for display: wraps lines, pads them to whole text boxes and puts
 * colour tags around marked parts. A tag is a run of units inside the text, opened by 0x000E and
 * carrying its own length, so wrapping can copy it whole without counting it as visible
 * characters.
 */
#include "utility/text.h"

#include <vector>

#include "utility/string.h"

namespace Text {
namespace {
constexpr char16_t kLineFeed = u'\n';
constexpr char16_t kBlank = u' ';
constexpr char16_t kTagStart = 0x000E;
constexpr char16_t kBar = u'|';

// The fourth unit, 2, is the size in bytes of what follows: one unit, which makes five in all, as
// wordWrap computes it.
std::u16string colourTag(char16_t index) { return {0x000E, 0x0000, 0x0003, 0x0002, index}; }
}  // namespace

// Must stay above colorTags, whose initialiser copies it; within one source file, initialisation
// follows the order of definition.
const std::u16string colorReset = colourTag(0xFFFF) + colourTag(0x0000);

const std::unordered_map<Color, std::u16string> colorTags = {
    {Color::COLOR_1, colorReset},    {Color::COLOR_2, colourTag(1)}, {Color::COLOR_3, colourTag(2)},
    {Color::COLOR_4, colourTag(3)},  {Color::COLOR_5, colourTag(4)}, {Color::COLOR_6, colourTag(5)},
    {Color::COLOR_7, colourTag(6)},  {Color::COLOR_8, colourTag(7)}, {Color::COLOR_9, colourTag(8)},
};

// The current word is held back until a blank, a line feed or the end, so a line feed can still be
// put before it. With maxLength 7, "abcd efgh" reaches 5 + 2 + 1 = 8 at the g; the break goes in
// first and the result is "abcd \nefgh". The blank before the break stays.
std::u16string wordWrap(const std::u16string& text, const size_t& maxLength) {
  std::u16string result;
  std::u16string word;
  size_t lineLength = 0;
  size_t wordLength = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char16_t unit = text[i];
    if (unit == kLineFeed) {
      result += word;
      result += kLineFeed;
      word.clear();
      lineLength = 0;
      wordLength = 0;
      ++i;
    } else if (unit == kBlank) {
      result += word;
      result += kBlank;
      word.clear();
      lineLength += wordLength + 1;
      wordLength = 0;
      ++i;
    } else if (unit == kTagStart) {
      // A tag cut short by the end of the text is copied as far as it goes.
      const size_t n = i + 3 < text.size() ? 4 + text[i + 3] / 2 : text.size() - i;
      const size_t take = std::min(n, text.size() - i);
      word.append(text, i, take);
      i += take;
    } else {
      word += unit;
      const size_t wouldBe = lineLength + wordLength + 1;
      ++wordLength;
      ++i;
      if (wouldBe > maxLength) {
        result += kLineFeed;
        if (wordLength > maxLength) {
          result += word;
          result += kLineFeed;
          word.clear();
          wordLength = 0;
        }
        lineLength = 0;
      }
    }
  }
  result += word;
  return result;
}

std::u16string padToTextBoxes(const std::u16string& text) {
  // Split gives at least one piece, so an empty text becomes four empty lines. Five lines grow to
  // eight.
  auto lines = Utility::Str::split(text, kLineFeed);
  while (lines.size() % 4 != 0) lines.emplace_back();
  return Utility::Str::join(lines, kLineFeed);
}

std::u16string selectVariant(const std::u16string& text, const Color& color) {
  if (color == Color::NONE) return text;
  // Throws std::out_of_range for a colour that has no entry in the map.
  const std::u16string& start = colorTags.at(color);
  // Without bars the whole text is coloured. With them, each bar is replaced by a tag, the start
  // and the reset in turn: in "a|b|c" only the b is coloured.
  if (text.empty() || text.find(kBar) == std::u16string::npos) return start + text + colorReset;
  std::u16string out;
  bool open = false;
  for (const char16_t unit : text) {
    if (unit == kBar) {
      out += open ? colorReset : start;
      open = !open;
    } else {
      out += unit;
    }
  }
  return out;
}

// The match is exact, case included; any other text gives NONE.
Gender nameToGender(const std::string& name) {
  if (name == "Male") return Gender::MALE;
  if (name == "Female") return Gender::FEMALE;
  return Gender::NONE;
}

bool isPlural(const std::string& word) { return word == "Plural"; }
}  // namespace Text
