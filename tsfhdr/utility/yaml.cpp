/*
 * Turns YAML files and single scalars into typed values, reporting bad input through return
 * values. LoadYAML reads the whole text before parsing it, so a read failure and a parse failure
 * get separate messages. The scalar readers share yamlScalar as their gate, and number texts must
 * be consumed to the last character to count.
 */
#include "utility/yaml.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "platform/utf8_path.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/string.h"

bool LoadYAML(YAML::Node& node, const std::filesystem::path& path, bool resourceFile, std::string* why) {
  std::string text;
  if (Utility::getFileContents(path, text, resourceFile) != 0) {
    ErrorLog::getInstance().log("Unable to get data from " + ks::platform::path_utf8(path));
    if (why) {
      // The reader logged its failure; the reason is asked of the file once more.
      std::string unused;
      const int error = Utility::readWholeFile(path, unused);
      *why = "cannot be read: " + (error != 0 ? Utility::readErrorText(error) : std::string("it changed while it was read"));
    }
    return false;
  }
  try {
    // Load throws before the assignment happens, so a parse error leaves the caller's node as it
    // was.
    node = YAML::Load(text);
    return true;
  } catch (const YAML::Exception& e) {
    ErrorLog::getInstance().log("Error parsing yaml " + ks::platform::path_utf8(path) + ": " +
                                e.what());
    if (why) *why = "cannot be parsed: " + Utility::Str::escaped(e.what());
    return false;
  }
}

namespace Utility {
std::optional<std::string> yamlScalar(const YAML::Node& node) {
  // IsDefined must come first: IsScalar throws on the invalid node that a missing key in a const
  // map yields.
  if (!node.IsDefined() || !node.IsScalar()) return std::nullopt;
  return node.Scalar();
}

namespace {
// Digits only, with one optional sign ("-" only where negative values exist), to the end.
template <typename T>
std::optional<T> parseWhole(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* digits = begin;
  if (begin != end && *begin == '+') {
    digits = ++begin;
  } else if (std::is_signed_v<T> && begin != end && *begin == '-') {
    // A minus stays in the range given to from_chars, which reads it itself; a plus is skipped
    // above because from_chars rejects it.
    digits = begin + 1;
  }
  // Stops "+-5": with the plus skipped, from_chars would otherwise read -5 for a signed type.
  if (digits == end || *digits < '0' || *digits > '9') return std::nullopt;
  T value = 0;
  const auto [last, ec] = std::from_chars(begin, end, value, 10);
  // Overflow sets ec, while "12a" parses as 12 but leaves last short of end.
  if (ec != std::errc() || last != end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<uint64_t> parseUnsignedDecimal(const std::string& text) { return parseWhole<uint64_t>(text); }

std::optional<int64_t> parseDecimal(const std::string& text) { return parseWhole<int64_t>(text); }

std::optional<double> yamlDouble(const YAML::Node& node) {
  const auto text = yamlScalar(node);
  if (!text || text->empty()) return std::nullopt;
  const char* begin = text->data();
  const char* end = begin + text->size();
  if (*begin == '+') ++begin;
  double value = 0;
  const auto [last, ec] = std::from_chars(begin, end, value, std::chars_format::general);
  // from_chars also accepts "inf" and "nan", hence the finite check.
  if (ec != std::errc() || last != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<bool> yamlBool(const YAML::Node& node) {
  if (!yamlScalar(node)) return std::nullopt;
  bool value = false;
  if (!YAML::convert<bool>::decode(node, value)) return std::nullopt;
  return value;
}
}  // namespace Utility
