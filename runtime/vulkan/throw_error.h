// The renderer's recoverable failures: a std::runtime_error whose text carries the VkResult
// as a signed number where there is one.
#pragma once
#include <fmt/format.h>

#include <stdexcept>
#include <utility>

template <typename... Args>
[[noreturn]] void ThrowVkError(fmt::format_string<Args...> format, Args&&... args) {
  throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}
