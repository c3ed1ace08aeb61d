// Range-checked decimal reading of YAML scalars (included by yaml.h).
#pragma once
#include <limits>
#include <type_traits>

namespace Utility {
template <typename T>
std::optional<T> yamlDecimal(const YAML::Node& node) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  const auto text = yamlScalar(node);
  if (!text) return std::nullopt;
  if constexpr (std::is_unsigned_v<T>) {
    const auto value = parseUnsignedDecimal(*text);
    if (!value || *value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(*value);
  } else {
    const auto value = parseDecimal(*text);
    if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
      return std::nullopt;
    return static_cast<T>(*value);
  }
}
}  // namespace Utility
