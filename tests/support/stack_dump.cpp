#include "support/stack_dump.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace ks::test {
void print_stacks(int pid) {
  // The pid in decimal, by hand: nothing here may allocate or take a lock.
  char digits[16];
  char* p = digits + sizeof digits;
  *--p = 0;
  unsigned v = unsigned(pid);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v);
  char shell[] = "/bin/sh";
  char script[] = KS_PRINT_STACKS_SCRIPT;
  char* argv[] = {shell, script, p, nullptr};
  // A raw fork: the library's fork runs the atfork handlers, which take locks a hung thread may
  // hold.
  const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child == 0) {
    execve(shell, argv, environ);
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(pid_t(child), &status, 0) < 0 && errno == EINTR) {
    }
  }
}
}  // namespace ks::test
