// The local socket against a server of the system's own kind: a named pipe on Windows, a Unix
// socket here.
#include "platform/local_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/event.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {
namespace platform = ks::platform;

// One connection: reads `expect` bytes, answers, then sends `extra` and signals, then waits for
// `done` and hangs up.
class Server {
 public:
  // The listener is in place when the constructor returns, so a client may connect before serve()
  // has started on its thread.
  explicit Server(const std::string& name) {
#ifdef _WIN32
    address_ = platform::local_service_folder() + "/" + name;
    // Widens the name character by character, which is right for ASCII names only. The client uses
    // address_, while the pipe is made under the system's own spelling.
    const std::wstring pipe = L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
    // One instance in blocking byte mode: writes have no message borders, so a read may return
    // less than was asked for.
    handle_ = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
#else
    address_ = (dir_.path() / name).string();
    listen_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The structure starts zeroed and the copy leaves its last byte alone, so the path stays
    // terminated.
    std::strncpy(sa.sun_path, address_.c_str(), sizeof(sa.sun_path) - 1);
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(listen_, 1), 0);
#endif
  }
  // serve() must have returned by now, since it waits on the handle that is closed here.
  ~Server() {
#ifdef _WIN32
    CloseHandle(handle_);
#else
    ::close(listen_);
#endif
  }
  const std::string& address() const { return address_; }

  // Blocks until `done` is signalled, so it needs a thread of its own. `got` is written last,
  // after the hang-up, and may be read only once that thread is joined.
  void serve(size_t expect, std::string* got, const std::string& answer, const std::string& extra,
             platform::Event* sent, platform::Event* done) {
    std::string buf(expect, '\0');
#ifdef _WIN32
    ConnectNamedPipe(handle_, nullptr);  // a client that came first is connected already
    DWORD n = 0;
    // The step is the count that the read just stored in n. If the client leaves early, the rest
    // of buf stays NUL and the caller's comparison fails.
    for (size_t at = 0; at < expect; at += n)
      if (!ReadFile(handle_, buf.data() + at, DWORD(expect - at), &n, nullptr) || n == 0) break;
    WriteFile(handle_, answer.data(), DWORD(answer.size()), &n, nullptr);
    WriteFile(handle_, extra.data(), DWORD(extra.size()), &n, nullptr);
    // Signalled only after both writes, so whoever waits for it can count on the extra bytes
    // having been sent.
    platform::signal_event(sent);
    platform::wait_event(done, 0xFFFFFFFFu);
    DisconnectNamedPipe(handle_);
#else
    const int fd = ::accept(listen_, nullptr, nullptr);
    // A stream may deliver 5 bytes as 2 and 3; `at` then goes 0, 2, 5. Zero means the peer closed,
    // a negative result an error, and both end the loop.
    for (size_t at = 0; at < expect;) {
      const ssize_t n = ::recv(fd, buf.data() + at, expect - at, 0);
      if (n <= 0) break;
      at += size_t(n);
    }
    (void)!::send(fd, answer.data(), answer.size(), 0);
    (void)!::send(fd, extra.data(), extra.size(), 0);
    platform::signal_event(sent);
    // Holds the connection open while the client counts its waiting bytes.
    platform::wait_event(done, 0xFFFFFFFFu);
    ::close(fd);
#endif
    *got = buf;
  }

 private:
  std::string address_;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  // Holds the socket file. As a member it exists before the constructor's body binds and lasts as
  // long as the server.
  ks::test::TempDir dir_;
  int listen_ = -1;
#endif
};

TEST(PlatformLocalSocket, NothingListeningIsAFailedConnect) {
  platform::LocalSocket s;
  EXPECT_FALSE(s.connect(platform::local_service_folder() + "/ks-nobody-listens-here"));
  EXPECT_FALSE(s.is_open());
  EXPECT_FALSE(s.connect(""));
  char c;
  EXPECT_FALSE(s.read_exact(&c, 1));
  EXPECT_FALSE(s.write_all("x", 1));
  // -1 stands for no connection, so it cannot be mistaken for an open one with 0 bytes waiting.
  EXPECT_EQ(s.bytes_waiting(), -1);
}

TEST(PlatformLocalSocket, BytesGoBothWaysAndAGonePeerFailsTheRead) {
  // Pipe names are shared by the whole system, so the name is varied to keep runs apart. Only the
  // address of `server` is used here, which is allowed before it is constructed.
  Server server("ks-test-ipc-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(&server) & 0xFFFF));
  platform::Event* sent = platform::create_auto_reset_event();
  platform::Event* done = platform::create_auto_reset_event();
  std::string got;
  std::thread t([&] { server.serve(5, &got, "world!", "abc", sent, done); });
  platform::LocalSocket s;
  ASSERT_TRUE(s.connect(server.address()));
  EXPECT_TRUE(s.is_open());
  ASSERT_TRUE(s.write_all("hello", 5));
  char answer[6];
  // Takes exactly 6 bytes even if "abc" has arrived already; what follows must stay in the stream.
  ASSERT_TRUE(s.read_exact(answer, 6));
  EXPECT_EQ(std::string(answer, 6), "world!");
  ASSERT_TRUE(platform::wait_event(sent, 0xFFFFFFFFu));
  // The server has sent 6 + 3 bytes and 6 were read, which leaves 3.
  EXPECT_EQ(s.bytes_waiting(), 3);
  // Must come before the join: the server's thread waits for this event and would never end.
  platform::signal_event(done);
  t.join();
  EXPECT_EQ(got, "hello");
  char rest[4];
  // Three bytes remain; a fourth never comes from a peer that hung up.
  EXPECT_FALSE(s.read_exact(rest, 4));
  s.close();
  EXPECT_FALSE(s.is_open());
  // The server's thread is joined by now, so nobody waits on the events any more.
  platform::destroy_event(sent);
  platform::destroy_event(done);
}
}  // namespace
