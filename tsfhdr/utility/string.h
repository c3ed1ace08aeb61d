// String helpers shared by the randomizer: UTF-8 and UTF-16 conversion (the game's messages are
// UTF-16, the randomizer's own data UTF-8), splitting, joining and searching. Paths and text
// convert through ks::platform::utf8_path and path_utf8 (platform/utf8_path.h).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace Utility::Str {
// Strict conversions: malformed input (bad UTF-8, unpaired surrogates) gives the empty string.
std::u16string toUTF16(const std::string& text);
std::string toUTF8(const std::u16string& text);

bool contains(const std::string& text, const std::string& part);

// Pieces between the delimiters; an empty text gives one empty piece, a trailing delimiter an
// empty last piece.
std::vector<std::string> split(const std::string& text, char delimiter);
std::vector<std::u16string> split(const std::u16string& text, char16_t delimiter);

// Every element followed by the delimiter.
std::u16string join(const std::vector<std::u16string>& pieces, char16_t delimiter);

// Text from a file for a line of the log or the console: in double quotes, control characters
// escaped as \xNN.
std::string quoted(const std::string& text);
// The same without the quotes.
std::string escaped(const std::string& text);
// A path for such a line: its UTF-8 text, quoted.
std::string quotedPath(const std::filesystem::path& path);

// 32 hexadecimal digits drawn from the system's random source: a name no other run draws.
std::string randomToken();
}  // namespace Utility::Str
