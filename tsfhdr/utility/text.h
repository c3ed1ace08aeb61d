// Message-text helpers: word wrapping that ignores control tags, padding to four-line text
// boxes, colouring marked spans, and the gender and plural words of the item data. A control
// tag is 0x000E, group, type, parameter size in bytes, then size / 2 parameter units.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Text {
// 0 is no colour; COLOR_n (n = 1 to 9) sets the game's colour index n - 1 (COLOR_1 first resets).
enum struct Color : uint32_t {
  NONE = 0,
  COLOR_1,
  COLOR_2,
  COLOR_3,
  COLOR_4,
  COLOR_5,
  COLOR_6,
  COLOR_7,
  COLOR_8,
  COLOR_9,
};

enum struct Gender : uint32_t {
  NONE = 0,
  MALE = 1,
  FEMALE = 2,
};

// Ends every coloured span: a colour tag with 0xFFFF then one with 0.
extern const std::u16string colorReset;
// Start sequences of the colours 1 to 9.
extern const std::unordered_map<Color, std::u16string> colorTags;

inline constexpr std::array<std::string_view, 3> supportedLanguages = {"English", "Spanish", "French"};

std::u16string wordWrap(const std::u16string& text, const size_t& maxLength);
// Adds empty lines up to a multiple of four; every line, the last too, ends in a line feed.
std::u16string padToTextBoxes(const std::u16string& text);
// Colours the spans between bars (odd bars open, even bars close), or the whole text when it
// has no bar. Color must be 0 to 9.
std::u16string selectVariant(const std::u16string& text, const Color& color);

Gender nameToGender(const std::string& name);
bool isPlural(const std::string& word);
}  // namespace Text
