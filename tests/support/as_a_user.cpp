/*
 * Collects what a callback writes to standard error: in this process for an ordinary user, or
 * through a pipe from a forked child that first gives up root.
 */
#include "support/as_a_user.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ks::test {
namespace fs = std::filesystem;

std::string stderr_as_a_user(const fs::path& dir, const std::function<void()>& f) {
  if (::geteuid() != 0) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    ::close(out[0]);
    ::dup2(out[1], 2);
    constexpr uid_t kNobody = 65534;
    // Done while still root; lchown changes a link itself, not its target.
    bool owned = ::lchown(dir.c_str(), kNobody, kNobody) == 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      owned = owned && ::lchown(e.path().c_str(), kNobody, kNobody) == 0;
    // The user id goes last, because without root the groups could no longer be changed.
    if (!owned || ::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      std::fputs("could not become another user\n", stderr);
      std::_Exit(1);
    }
    f();
    // _Exit skips the test program's exit handlers and flushes nothing itself.
    std::fflush(stderr);
    std::_Exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // Drained before waitpid, so a full pipe cannot block the child for ever.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "\n(the child failed)";
  return text;
}
}  // namespace ks::test
