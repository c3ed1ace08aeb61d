#include "platform/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace ks::platform {
void set_current_thread_name(const char* utf8_name) {
  if (!utf8_name) return;
  char buf[16];
  std::strncpy(buf, utf8_name, 15);
  buf[15] = 0;
  pthread_setname_np(pthread_self(), buf);
}
}  // namespace ks::platform
