#include "platform/thread_name.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace ks::platform {
void set_current_thread_name(const char* utf8_name) {
  if (!utf8_name) return;
  char buf[16];
  std::strncpy(buf, utf8_name, 15);
  buf[15] = 0;
  pthread_setname_np(pthread_self(), buf);
}

// Linux gives each thread its own nice value when addressed by thread id.
void lower_current_thread_priority() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5);
}
}  // namespace ks::platform
