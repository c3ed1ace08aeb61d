// The GLSL text buffer every writer of the translator appends to. Fixed and formatted appends
// never grow it: text that does not fit is cut and the text stays NUL-terminated. Only
// ShaderTextBuffer_Append grows the storage.
#pragma once
#include <fmt/format.h>

#include <cstring>
#include <string_view>

#include "base/types.h"

struct ShaderTextBuffer {
  char* data = nullptr;
  u32 length = 0;
  u32 capacity = 0;
  u8 ownsStorage = 0;

  void add(std::string_view text) {
    u32 room = capacity > length + 1 ? capacity - 1 - length : 0;
    u32 n = text.size() < room ? static_cast<u32>(text.size()) : room;
    if (n == 0) return;
    std::memcpy(data + length, text.data(), n);
    length += n;
    data[length] = '\0';
  }
  void add(char c) {
    if (length + 1 < capacity) {
      data[length++] = c;
      data[length] = '\0';
    }
  }
  // One line: the text and CR LF.
  void line(std::string_view text) {
    add(text);
    add("\r\n");
  }
  template <typename... Args>
  void addf(fmt::format_string<Args...> format, Args&&... args) {
    u32 room = capacity > length + 1 ? capacity - 1 - length : 0;
    if (room == 0) return;
    auto result = fmt::format_to_n(data + length, room, format, std::forward<Args>(args)...);
    length += result.size < room ? static_cast<u32>(result.size) : room;
    data[length] = '\0';
  }
  template <typename... Args>
  void linef(fmt::format_string<Args...> format, Args&&... args) {
    addf(format, std::forward<Args>(args)...);
    add("\r\n");
  }
  std::string_view view() const { return std::string_view(data ? data : "", length); }
};

// A buffer of the given capacity with its own storage (capacity + 4 bytes, never cleared).
ShaderTextBuffer* ShaderTextBuffer_Create(u32 capacity);
void ShaderTextBuffer_Destroy(ShaderTextBuffer* buffer);
// Appends, growing the storage when the text does not fit.
void ShaderTextBuffer_Append(ShaderTextBuffer* buffer, std::string_view text);
// Appends one formatted 32-bit value without growing.
void ShaderTextBuffer_AppendFormatted(ShaderTextBuffer* buffer, fmt::format_string<u32> format, u32 value);
// "x", "y", "z" or "w" for 0 to 3; nothing for larger values.
void ShaderTextBuffer_AppendComponent(ShaderTextBuffer* buffer, u32 index);
// The letters of the set bits 0 to 3, in order.
void ShaderTextBuffer_AppendMask(ShaderTextBuffer* buffer, u32 mask);
// Gives back the spare storage: capacity becomes the length.
void ShaderTextBuffer_Shrink(ShaderTextBuffer* buffer);
