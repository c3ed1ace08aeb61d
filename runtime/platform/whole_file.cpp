/*
 * Puts a read failure into words: fixed texts for the two negative codes, the system's message for
 * the others.
 */
#include "platform/whole_file.h"

#include "platform/system_error.h"

namespace ks::platform {
std::string read_error_text(int error) {
  if (error == kNotAFile) return "it is not a regular file";
  if (error == kNotWhole) return "its bytes read differ from its size (it was cut short or changed while it was read)";
  std::string text = system_error_message(error);
  // A number without a message still shows, 1234 as "error 1234".
  return text.empty() ? "error " + std::to_string(error) : text;
}
}  // namespace ks::platform
