/*
 * Checks the text layer from the bottom up: byte swapping, UTF-8 and UTF-16 conversion, splitting
 * and joining, escaping for the log, and then layout and colouring of game text. That text is
 * UTF-16 with control tags embedded among the letters, so wrapping must step over a tag without
 * counting it. The inputs are literals and the results are compared whole, including where
 * newlines and tags fall.
 */
#include <gtest/gtest.h>

#include "utility/endian.h"
#include "utility/string.h"
#include "utility/text.h"

using namespace std::string_literals;

namespace {
// Builds one control tag of five units. The fourth is the size in bytes of what follows, so 2
// stands for the single 16-bit index.
std::u16string tag(char16_t index) { return {0x000E, 0x0000, 0x0003, 0x0002, index}; }

TEST(Endian, SwapsBytes) {
  EXPECT_EQ(Endian::swap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(Endian::swap16(uint16_t{0x1234}), 0x3412);
  // The file bytes 3F 80 00 00 as a little-endian host reads them.
  const float raw = std::bit_cast<float>(uint32_t{0x0000803F});
  EXPECT_EQ(Endian::swapFloat(raw), 1.0f);
  EXPECT_EQ(Endian::swapUTF16String(u""), u"");
  // Bytes change places inside each unit, while the order of the units stays the same.
  EXPECT_EQ(Endian::swapUTF16String(u"\x1234\x00AB"), u"\x3412\xAB00");
}

TEST(Utf, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // Each pair is checked in both directions. U+1F600 takes four bytes in UTF-8 and the two units
  // D83D DE00 in UTF-16.
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"a\0b"s, u"a\0b"s},
      {"end\0"s, u"end\0"s},  // a real NUL at the end is kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utility::Str::toUTF16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utility::Str::toUTF8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf, MalformedInputGivesEmpty) {
  // In order: a sequence cut short, a lone continuation byte, a byte UTF-8 never uses, an overlong
  // slash, an encoded surrogate, a value above U+10FFFF and a three-byte sequence missing its end.
  // One bad byte empties the whole result, so the good a before \xFF is lost too.
  for (const std::string& bad : {"\xC3"s, "\x80"s, "a\xFF"s, "\xC0\xAF"s, "\xED\xA0\x80"s,
                                "\xF4\x90\x80\x80"s, "\xE2\x82"s}) {
    EXPECT_EQ(Utility::Str::toUTF16(bad), u"") << bad;
  }
  // A surrogate without its partner is refused, whether it is the high half at the end or a low
  // half on its own.
  EXPECT_EQ(Utility::Str::toUTF8(u"a\xD800"), "");
  EXPECT_EQ(Utility::Str::toUTF8(u"\xDC00z"), "");
}

TEST(Str, SplitJoinContains) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Utility::Str::split("", '@'), V{""});
  EXPECT_EQ(Utility::Str::split("a@b", '@'), (V{"a", "b"}));
  // Empty pieces are kept, so there is one more piece than separators: three here give four. Empty
  // text gives one empty piece.
  EXPECT_EQ(Utility::Str::split("a@@b@", '@'), (V{"a", "", "b", ""}));
  EXPECT_EQ(Utility::Str::split(u"x\ny", u'\n'), (std::vector<std::u16string>{u"x", u"y"}));
  // The separator follows the last element as well, so joining is not the exact reverse of
  // splitting.
  EXPECT_EQ(Utility::Str::join({u"a", u"b"}, u'\n'), u"a\nb\n");
  EXPECT_EQ(Utility::Str::join({}, u'\n'), u"");
  EXPECT_TRUE(Utility::Str::contains("Required Bosses", "Boss"));
  EXPECT_TRUE(Utility::Str::contains("abc", ""));
  EXPECT_FALSE(Utility::Str::contains("ab", "abc"));
  EXPECT_FALSE(Utility::Str::contains("abc", "ca"));
}

// Text from a data file goes into a log line with its control characters escaped, so a name cannot
// break the line or move the console's cursor.
TEST(Str, QuotedEscapesControlCharacters) {
    using Utility::Str::escaped;
    using Utility::Str::quoted;
    EXPECT_EQ(quoted("Quiet Reef"), "\"Quiet Reef\"");
    // The length 9 is passed so that the closing NUL belongs to the string; without it the text
    // would end before it.
    EXPECT_EQ(quoted(std::string("a\nb\x1B[2J\x7F\0", 9)), "\"a\\x0Ab\\x1B[2J\\x7F\\x00\"");
    EXPECT_EQ(escaped("Isla \xC3\xADntima\r"), "Isla \xC3\xADntima\\x0D");  // UTF-8 stays as it is
}

TEST(WordWrap, Table) {
  struct Case {
    std::u16string text;
    size_t width;
    std::u16string wrapped;
  };
  const std::u16string colour = tag(2);
  // The space stays on the old line and does not count when it ends the line, so "aaa bbb" fits a
  // width of 7. A word too long for the line is cut into pieces of width + 1 units, each with a
  // newline on both sides. A newline already in the text starts the count again.
  const Case cases[] = {
      {u"aaa bbb ccc", 7, u"aaa bbb \nccc"},
      {u"aaa bbb ccc", 3, u"aaa \nbbb \nccc"},
      {u"abcdefgh", 3, u"\nabcd\n\nefgh\n"},
      {u"", 43, u""},
      {u"ab\ncd ef", 5, u"ab\ncd ef"},
      {u"abcd\nabcd", 4, u"abcd\nabcd"},
      // A tag inside a word has no width and never breaks it.
      {u"aa" + colour + u"aa bb", 5, u"aa" + colour + u"aa \nbb"},
      {u"aa" + colour + u"a", 3, u"aa" + colour + u"a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text::wordWrap(c.text, c.width), c.wrapped) << Utility::Str::toUTF8(c.text);
  }
}

TEST(WordWrap, TruncatedTagReadsNothingPastTheEnd) {
  // One tag ends before its size, and the other claims 0x40 bytes that are not there. Both must
  // come back unchanged.
  const std::u16string cut = {u'a', 0x000E, 0x0000};
  EXPECT_EQ(Text::wordWrap(cut, 43), cut);
  const std::u16string longSize = {u'a', 0x000E, 0x0000, 0x0003, 0x0040};
  EXPECT_EQ(Text::wordWrap(longSize, 43), longSize);
}

// The number of newlines is filled up to a multiple of four, the lines of one box. Five lines hold
// four newlines and end with eight, while empty text still gets a full box.
TEST(TextBoxes, PadsToMultiplesOfFour) {
  EXPECT_EQ(Text::padToTextBoxes(u""), u"\n\n\n\n");
  EXPECT_EQ(Text::padToTextBoxes(u"a\n"), u"a\n\n\n\n");
  EXPECT_EQ(Text::padToTextBoxes(u"1\n2\n3\n4"), u"1\n2\n3\n4\n");
  EXPECT_EQ(Text::padToTextBoxes(u"1\n2\n3\n4\n5"), u"1\n2\n3\n4\n5\n\n\n\n");
}

TEST(SelectVariant, ColoursMarkedSpans) {
  const auto start = Text::colorTags.at(Text::Color::COLOR_2);
  EXPECT_EQ(start, tag(1));
  // The reset is two tags in a row, and COLOR_1 is that same reset. COLOR_2 and COLOR_9 carry the
  // index one below their number.
  EXPECT_EQ(Text::colorReset, tag(0xFFFF) + tag(0));
  EXPECT_EQ(Text::colorTags.at(Text::Color::COLOR_1), Text::colorReset);
  EXPECT_EQ(Text::colorTags.at(Text::Color::COLOR_9), tag(8));

  // Bars work in pairs: the first turns the colour on, the next resets it, and the bars themselves
  // vanish.
  EXPECT_EQ(Text::selectVariant(u"x|y|z|w|", Text::Color::COLOR_2),
            u"x" + start + u"y" + Text::colorReset + u"z" + start + u"w" + Text::colorReset);
  // Without bars the whole text is coloured, even when it is empty.
  EXPECT_EQ(Text::selectVariant(u"plain", Text::Color::COLOR_2), start + u"plain" + Text::colorReset);
  EXPECT_EQ(Text::selectVariant(u"", Text::Color::COLOR_2), start + Text::colorReset);
  // With NONE the text passes through untouched, bars included.
  EXPECT_EQ(Text::selectVariant(u"a|b|", Text::Color::NONE), u"a|b|");
  // An odd number of bars leaves the last span open.
  EXPECT_EQ(Text::selectVariant(u"a|b", Text::Color::COLOR_2), u"a" + start + u"b");
}

TEST(Grammar, GenderAndPlural) {
  EXPECT_EQ(Text::nameToGender("Male"), Text::Gender::MALE);
  EXPECT_EQ(Text::nameToGender("Female"), Text::Gender::FEMALE);
  // Names must match in case; an unknown one gives NONE.
  EXPECT_EQ(Text::nameToGender("male"), Text::Gender::NONE);
  EXPECT_TRUE(Text::isPlural("Plural"));
  EXPECT_FALSE(Text::isPlural("plural"));
  EXPECT_EQ(Text::supportedLanguages[0], "English");
  EXPECT_EQ(Text::supportedLanguages[2], "French");
}
}  // namespace
