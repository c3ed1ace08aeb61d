/*
 * Manages the storage behind the text that the struct's inline appends fill. Each allocation is
 * four bytes larger than the recorded capacity. Growing and shrinking may move the data, so views
 * taken earlier must not be used afterwards.
 */
#include "shaders/text_buffer.h"

#include <cstdlib>

ShaderTextBuffer* ShaderTextBuffer_Create(u32 capacity) {
  auto* buffer = new ShaderTextBuffer();
  // Allocated, not cleared: only the first byte must be the terminator.
  buffer->data = static_cast<char*>(std::malloc(static_cast<size_t>(capacity) + 4));
  buffer->data[0] = '\0';
  buffer->capacity = capacity;
  buffer->ownsStorage = 1;
  return buffer;
}

void ShaderTextBuffer_Destroy(ShaderTextBuffer* buffer) {
  if (!buffer) return;
  if (buffer->ownsStorage) std::free(buffer->data);
  delete buffer;
}

void ShaderTextBuffer_Append(ShaderTextBuffer* buffer, std::string_view text) {
  u64 needed = static_cast<u64>(buffer->length) + text.size() + 1;
  if (needed > buffer->capacity && buffer->ownsStorage) {
    // Grows by half, or to the needed size plus 64 if that is larger: capacity 100 with 191 bytes
    // needed becomes 255, not 150.
    u64 grown = buffer->capacity + buffer->capacity / 2;
    if (needed + 64 > grown) grown = needed + 64;
    buffer->data = static_cast<char*>(std::realloc(buffer->data, grown + 4));
    buffer->capacity = static_cast<u32>(grown);
  }
  buffer->add(text);
}

void ShaderTextBuffer_AppendFormatted(ShaderTextBuffer* buffer, fmt::format_string<u32> format, u32 value) {
  buffer->addf(format, static_cast<u32&&>(value));
}

void ShaderTextBuffer_AppendComponent(ShaderTextBuffer* buffer, u32 index) {
  if (index < 4) buffer->add("xyzw"[index]);
}

void ShaderTextBuffer_AppendMask(ShaderTextBuffer* buffer, u32 mask) {
  for (u32 i = 0; i < 4; i++)
    if (mask & (1u << i)) buffer->add("xyzw"[i]);
}

void ShaderTextBuffer_Shrink(ShaderTextBuffer* buffer) {
  if (!buffer->ownsStorage) return;
  buffer->data = static_cast<char*>(std::realloc(buffer->data, buffer->length + 4));
  // With capacity equal to length the inline appends have no room left and drop their text; only
  // ShaderTextBuffer_Append can extend it again.
  buffer->capacity = buffer->length;
}
