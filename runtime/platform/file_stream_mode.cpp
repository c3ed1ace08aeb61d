/*
 * Accepts r, w or a followed by at most one '+' and one 'b' in either order: "r+b" passes, "rbb"
 * fails.
 */
#include "platform/file_handle.h"

namespace ks::platform {
bool is_portable_stream_mode(std::string_view mode) {
  if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return false;
  const std::string_view rest = mode.substr(1);
  return rest.size() <= 2 && rest.find_first_not_of("+b") == std::string_view::npos &&
         !(rest.size() == 2 && rest[0] == rest[1]);
}
}  // namespace ks::platform
