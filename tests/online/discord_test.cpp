// The presence loop against a fake Discord client listening on a Unix socket in a private
// runtime folder; the test runs the loop's passes itself, so no sleep is waited out.
#include "online/discord.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/game_data.h"
#include "core/guest_memory.h"
#include "online/mp.h"
#include "settings/settings.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace ks {
namespace {
// One message of the socket protocol. On the wire the opcode and the body's length come first, as
// two 32-bit numbers, then the body.
struct Frame {
  u32 opcode;
  std::string body;
};

// A stream socket may hand over fewer bytes than asked for, so this loops until n have arrived. It
// returns false when the peer closes or an error occurs, even if part of the data was read.
bool read_all(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n) {
    const ssize_t r = ::recv(fd, c, n, 0);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The length counts the body only: the 15 bytes of {"evt":"READY"} go out as 23 bytes. Header and
// body are sent in one call.
void write_frame(int fd, u32 opcode, const std::string& body) {
  std::string f(8, '\0');
  const u32 len = static_cast<u32>(body.size());
  std::memcpy(f.data(), &opcode, 4);
  std::memcpy(f.data() + 4, &len, 4);
  f += body;
  ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);  // the client may have gone already
}

// Listens on discord-ipc-<n>; answers every handshake with one frame and records all frames.
class FakeDiscord {
 public:
  // The socket is bound and listening before the thread starts, so a client can connect as soon as
  // the constructor returns, even if serve() has not reached accept() yet.
  FakeDiscord(const std::string& path, bool reply_to_commands, bool huge_reply = false)
      : reply_(reply_to_commands), huge_(huge_reply) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    EXPECT_EQ(::listen(listen_fd_, 4), 0);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread can be blocked in accept() or in a read. Shutting down the listener ends the first
  // and drop_client() the second; without both, join() could wait forever.
  ~FakeDiscord() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    drop_client();
    thread_.join();
  }
  // The frames received so far once there are at least n of them.
  std::vector<Frame> frames(size_t n) {
    // Without a deadline the wait is unbounded. When a deadline passes, the failure is recorded
    // and the shorter list is still returned, so a caller should check the size before indexing.
    std::unique_lock lock(m_);
    const auto deadline = ks::test::wait_deadline();
    const auto enough = [&] { return frames_.size() >= n; };
    if (!deadline)
      cv_.wait(lock, enough);
    else if (!cv_.wait_until(lock, *deadline, enough))
      ADD_FAILURE() << "waited for " << n << " frames, received " << frames_.size();
    return frames_;
  }
  // Only shuts the connection down, which makes the pending read in serve() return; serve() keeps
  // ownership of the descriptor and closes it.
  void drop_client() {
    std::lock_guard lock(m_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }

 private:
  // Serves one client at a time and goes back to accept() when it leaves, which lets a test
  // reconnect to the same object. The function returns once accept() fails.
  void serve() {
    for (;;) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      {
        std::lock_guard lock(m_);
        client_ = fd;
      }
      for (;;) {
        u32 header[2];
        if (!read_all(fd, header, 8)) break;
        std::string body(header[1], '\0');
        if (header[1] && !read_all(fd, body.data(), header[1])) break;
        {
          // The frame is recorded before any answer is sent, so it counts even if the client never
          // reads the answer.
          std::lock_guard lock(m_);
          frames_.push_back({header[0], body});
        }
        cv_.notify_all();
        if (huge_) {
          // Announces a body of 0x10001 = 65537 bytes, one more than 64 KiB, and sends none of it:
          // the client has to give up on the header alone.
          const u32 too_long[2] = {1, 0x10001};
          ::send(fd, too_long, 8, MSG_NOSIGNAL);
        } else if (header[0] == 0 || reply_) {
          write_frame(fd, 1, "{\"evt\":\"READY\"}");
        }
      }
      // Closing and clearing client_ happen under one lock, so drop_client() cannot shut down a
      // descriptor number that has since been reused.
      std::lock_guard lock(m_);
      ::close(fd);
      client_ = -1;
    }
  }
  bool reply_;
  bool huge_;
  int listen_fd_ = -1;
  int client_ = -1;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
  std::thread thread_;
};

void set_presence(bool on) {
  std::lock_guard lock(settings::mutex());
  settings::live().game.discord_presence = on;
}

// Clears the guest memory the activity text is built from: the stage name, the room byte ten bytes
// after it and the player pointer. With these empty the text is "On the title screen". The runtime
// folder is the test's own, so a real client is not found, and the fixed start time allows whole
// messages to be compared.
class DiscordPresence : public ::testing::Test {
 protected:
  void SetUp() override {
    mem::reserve_guest_memory();
    std::memset(mem::host_ptr(0x104741E4), 0, 16);
    mem::store_be<u32>(mem::host_ptr(0x1047428C), 0);
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    discord::reset_for_test();
    discord::set_start_time(1700000000);
    set_presence(true);
  }
  void TearDown() override {
    discord::reset_for_test();
    game_data::set_names({});
    unsetenv("XDG_RUNTIME_DIR");
  }
  test::TempDir dir_;
};

// presence_step() runs one pass of the loop and returns the seconds to wait before the next.
TEST_F(DiscordPresence, WithoutAClientItRetriesEvery15Seconds) {
  EXPECT_EQ(discord::presence_step(), 15);
  EXPECT_FALSE(discord::pipe_open());
}

// Only number 3 listens, so the search has to go past 0 to 2. The first pass sends both the
// handshake and the activity, and succeeds although the fake leaves commands unanswered.
TEST_F(DiscordPresence, HandshakeActivityOnceAndTheClearingCommand) {
  FakeDiscord fake(discord::endpoint_name(3), false);
  EXPECT_EQ(discord::presence_step(), 5);
  EXPECT_TRUE(discord::pipe_open());
  EXPECT_EQ(discord::presence_step(), 5);  // unchanged: not sent again
  set_presence(false);
  EXPECT_EQ(discord::presence_step(), 1);
  EXPECT_FALSE(discord::pipe_open());

  // Handshake, activity and clearing command. Had the second pass sent the activity again, there
  // would be a fourth frame and the nonces would not match.
  const auto frames = fake.frames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].body, "{\"v\":1,\"client_id\":\"0000000000000000000\"}");
  EXPECT_EQ(frames[1].opcode, 1u);
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(frames[1].body,
            "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + pid +
                ",\"activity\":{\"details\":\"On the title screen\",\"state\":\"Playing solo\",\"timestamps\":{\"start\":"
                "1700000000},\"assets\":{\"large_image\":\"kestrelicon\",\"large_text\":\"Kestrel: The Starfold HD on "
                "PC\"}}},\"nonce\":\"1\"}");
  // A command without an "activity" member is what clears the presence.
  EXPECT_EQ(frames[2].body, "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":" + pid + "},\"nonce\":\"2\"}");
}

TEST_F(DiscordPresence, AHandshakeReplyOverTheFrameLimitIsAFailedRead) {
  FakeDiscord fake(discord::endpoint_name(0), false, true);
  EXPECT_EQ(discord::presence_step(), 15);
  EXPECT_FALSE(discord::pipe_open());
}

TEST_F(DiscordPresence, AloneThenInARoomTheActivityChanges) {
  FakeDiscord fake(discord::endpoint_name(0), false);
  discord::presence_step();
  EXPECT_NE(fake.frames(2)[1].body.find("\"state\":\"Playing solo\""), std::string::npos);
  EXPECT_EQ(fake.frames(2)[1].body.find("party"), std::string::npos);
  // joined is set back before the checks because the fixture does not reset it.
  mp::joined = true;
  discord::presence_step();
  mp::joined = false;
  const std::string body = fake.frames(3)[2].body;
  EXPECT_NE(body.find("\"state\":\"Co-op in room " + mp::room_code() + "\""), std::string::npos) << body;
  EXPECT_NE(body.find(",\"party\":{\"id\":\"kestrel-" + mp::room_code() + "\",\"size\":[1,8]}}"), std::string::npos) << body;
  EXPECT_NE(body.find("\"nonce\":\"2\""), std::string::npos);
}

TEST_F(DiscordPresence, PlaceNamesTitlePatternsAndTheSeaDefault) {
  game_data::KestrelNames n;
  n.sea_stage = "Wavesea";
  for (int i = 0; i < 50; ++i) n.sea_places.push_back("square " + std::to_string(i));
  n.stage_places = {{"Lab", "the \"Lab\"\\\x01"}};
  n.title_stage = "TitleStg";
  n.name_entry_stage = "Name";
  game_data::set_names(n);
  // The eight bytes are zeroed first, or "Lab01" written after "Wavesea" would read as "Lab01ea".
  const auto put_stage = [](const char* s) {
    std::memset(mem::host_ptr(0x104741E4), 0, 8);
    std::memcpy(mem::host_ptr(0x104741E4), s, std::strlen(s));
  };
  // The room byte picks the sea square, but only while there is a player: room 7 gives "square 7",
  // or "square 0" when the pointer is null. "Lab01" finds its place through the shorter key "Lab",
  // and a stage without a place falls back to the first square.
  const struct {
    const char* stage;
    u8 room;
    u32 player;
    const char* details;
  } cases[] = {
      {"", 0, 0x10000000, "On the title screen"},
      {"Name", 0, 0x10000000, "On the title screen"},
      {"NameX", 0, 0x10000000, "Exploring square 0"},  // not the pattern: the location is empty
      {"Title", 0, 0x10000000, "On the title screen"},
      {"Wavesea", 7, 0x10000000, "Exploring square 7"},
      {"Wavesea", 7, 0, "Exploring square 0"},  // no player actor
      {"Lab01", 0, 0x10000000, "Exploring the \"Lab\"\\\x01"},
  };
  for (const auto& c : cases) {
    put_stage(c.stage);
    mem::host_ptr(0x104741EE)[0] = c.room;
    mem::store_be<u32>(mem::host_ptr(0x1047428C), c.player);
    EXPECT_EQ(discord::details_text(), c.details) << c.stage;
  }
  // The details above keep their quotes and control bytes; escaping is a separate step. It puts a
  // backslash before quotes and backslashes, drops the control bytes 0x01 and 0x1f, and passes the
  // two UTF-8 bytes through.
  EXPECT_EQ(discord::json_escape("a\"b\\c\x01\x1f" "\xc3\xa9"), "a\\\"b\\\\c\xc3\xa9");
}

TEST_F(DiscordPresence, ALostConnectionReconnectsAndResendsTheSameActivity) {
  FakeDiscord fake(discord::endpoint_name(0), true);
  EXPECT_EQ(discord::presence_step(), 5);
  fake.frames(2);
  fake.drop_client();
  // The failed write is found at the latest by the next command; the loop then starts over at
  // once, connects again and sends the unchanged activity once more.
  mem::host_ptr(0x104741E4)[0] = 'X';
  // A wait of 0 means the loss was noticed. A write to a connection just shut down may still
  // succeed, so up to three more passes follow, each after a change to the stage name.
  f64 wait = discord::presence_step();
  for (int i = 0; i < 3 && wait != 0; ++i) {
    mem::host_ptr(0x104741E4)[1] = static_cast<u8>('a' + i);
    wait = discord::presence_step();
  }
  EXPECT_EQ(wait, 0);
  EXPECT_EQ(discord::presence_step(), 5);
  // Commands sent before the loss was noticed may have been recorded too, so the count is a
  // minimum and the last two frames are checked from the end: a new handshake, then the activity.
  const auto frames = fake.frames(4);
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[frames.size() - 2].opcode, 0u);
  EXPECT_NE(frames.back().body.find("\"nonce\":\""), std::string::npos);
}

// start() is judged by the number of threads started so far, taken as a difference because the
// counter is not reset here.
TEST(DiscordStart, OnlyAValueBeginningWithOneDisablesIt) {
  const int before = discord::threads_started();
  setenv("KS_NO_DISCORD", "1yes", 1);
  discord::start();
  EXPECT_EQ(discord::threads_started(), before);
  setenv("KS_NO_DISCORD", "0", 1);
  discord::start();
  EXPECT_EQ(discord::threads_started(), before + 1);
  discord::start();  // running already: the two would share one connection
  EXPECT_EQ(discord::threads_started(), before + 1);
  unsetenv("KS_NO_DISCORD");
  discord::stop();  // out of its sleep at once
}

// A client that takes the connection and never answers the handshake: the thread waits in a
// read, and stop() still ends it (as the exit does) and the connection goes with it.
TEST_F(DiscordPresence, StopEndsAThreadWaitingOnASilentClient) {
  const std::string path = discord::endpoint_name(0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  discord::start();
  // Returns once the presence thread has connected, so the steps below follow its progress without
  // sleeping.
  const int client = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(client, 0);
  u32 header[2];
  ASSERT_TRUE(read_all(client, header, 8));  // the handshake: the thread reads the reply next
  EXPECT_EQ(header[0], 0u);
  discord::stop();
  EXPECT_FALSE(discord::pipe_open());
  // The rest of the handshake, then the end of the stream: the thread's connection is closed.
  char rest[256];
  // Reads until the stream ends. If stop() left the connection open, this would block instead of
  // finishing.
  while (::recv(client, rest, sizeof rest, 0) > 0) {
  }
  ::close(client);
  ::close(listener);
}
}  // namespace
}  // namespace ks
