// The room connection against the project's own relay, a child process on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "online/lookup.h"
#include "online/mp.h"
#include "online/rr_capture.h"
#include "online/websocket.h"
#include "online/test_support.h"
#include "platform/child_process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace ks::mp {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using mp_test::eventually;

struct Relay {
  test::TempDir dir;
  platform::ChildHandle child;
  int ws = 0, wss = 0, udp = 0;

  explicit Relay(std::vector<std::string> args = {}) {
    auto started = platform::start_logged_child(KS_TEST_RELAY, args, dir / "relay.log", dir.path());
    if (!started) throw std::runtime_error("relay did not start");
    child = *started;
    std::smatch m;
    const std::regex ports("ports ws=(\\d+) wss=(\\d+) udp=(\\d+)");
    std::string log;
    const bool up = eventually([&] {
      log = text();
      return std::regex_search(log, m, ports);
    });
    if (!up) throw std::runtime_error("relay printed no ports: " + text());
    ws = std::stoi(m[1]);
    wss = std::stoi(m[2]);
    udp = std::stoi(m[3]);
  }
  ~Relay() { platform::kill_child(child); }
  std::string text() { return fs::exists(dir / "relay.log") ? test::read_text(dir / "relay.log") : ""; }
  bool saw(const std::string& s) {
    return eventually([&] { return text().find(s) != std::string::npos; });
  }
  // One datagram to the relay's UDP port from a socket of the test's own.
  void tell(const std::string& word) const {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u16>(udp));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd, word.data(), word.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
  }
};

bool chat_seen(const std::string& text) {
  for (const auto& line : chat_lines(kChatHistory))
    if (line.text == text) return true;
  return false;
}

// A CA, and a certificate for localhost signed by it, made fresh for each test that needs one.
struct Certificates {
  test::TempDir dir;
  fs::path ca, cert, key;
  Certificates() {
    ca = dir / "ca.pem";
    cert = dir / "server.pem";
    key = dir / "server.key";
    const std::string d = dir.path().string();
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", d + "/ca.key", "-out", ca.string(), "-days", "2", "-subj", "/CN=Kestrel test CA"});
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key.string(), "-out", d + "/server.csr", "-subj", "/CN=localhost"});
    test::write_text(dir / "ext.cnf", "subjectAltName=DNS:localhost\n");
    run({"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", ca.string(), "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile", d + "/ext.cnf"});
  }
  static void run(const std::vector<std::string>& argv) {
    auto r = platform::run_and_capture(argv);
    if (!r.started || r.exit_code != 0) throw std::runtime_error("openssl failed: " + argv[1]);
  }
};

class OnlineConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    set_connect_timeout_ms(3000);
    // A connection an earlier test saw end keeps its reason in the status.
    set_status("Not connected");
  }
  void TearDown() override {
    wait_until_left();
    {
      std::lock_guard lock(state_mutex());
      local_player_state_valid() = false;
    }
    set_connect_timeout_ms(10000);
    set_udp_connect_fails_for_test(false);
    set_lookup_hook_for_test(nullptr);
    unsetenv("SSL_CERT_FILE");
  }
  static bool settled() { return in_room() || !running.load(); }
};

TEST_F(OnlineConnection, JoinsOverWebSocketThenLeaves) {
  Relay relay;
  const std::string url = "ws://127.0.0.1:" + std::to_string(relay.ws) + "/room";
  join(url, "test", "Tester");
  EXPECT_EQ(room_code(), "TEST");
  ASSERT_TRUE(eventually(settled));
  EXPECT_TRUE(in_room()) << status_text();
  EXPECT_EQ(status_text(), "In room TEST as player 1");
  EXPECT_TRUE(relay.saw("join TEST Tester"));
  disconnect();
  EXPECT_EQ(status_text(), "Not connected");
  EXPECT_TRUE(relay.saw("leave 0"));
}

TEST_F(OnlineConnection, JoinsOverUdpWithAPort) {
  Relay relay;
  join("127.0.0.1:" + std::to_string(relay.udp), "", "");
  EXPECT_EQ(room_code(), "PUBLIC");
  EXPECT_EQ(player_name(), "Pell");
  ASSERT_TRUE(eventually(in_room)) << status_text();
  EXPECT_TRUE(relay.saw("join PUBLIC Pell"));
  // No welcome arrives before the first join: the later joins repeat while unanswered,
  // and once joined none follows.
  const auto joins = [&] {
    const std::string t = relay.text();
    size_t n = 0;
    for (size_t at = t.find("join "); at != std::string::npos; at = t.find("join ", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(joins(), 1u);
}

// A connected socket hears only the server; after a failed connect the socket hears anyone,
// and datagrams from any address but the server's are dropped. The other sender's line goes
// out a join interval before the welcome and the line after it.
TEST_F(OnlineConnection, DatagramsFromAnotherSenderAreDropped) {
  for (const bool connect_fails : {true, false}) {
    SCOPED_TRACE(connect_fails ? "connect failed" : "connected");
    Relay relay({"--stray"});
    {
      std::lock_guard lock(state_mutex());
      chat_history().clear();
    }
    set_udp_connect_fails_for_test(connect_fails);
    testing::internal::CaptureStderr();
    join("127.0.0.1:" + std::to_string(relay.udp), "s", "Sid");
    const bool welcomed = eventually([] { return chat_seen("after"); });
    disconnect();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(welcomed) << err;
    EXPECT_TRUE(relay.text().find("join S Sid\njoin S Sid\n") != std::string::npos) << relay.text();
    EXPECT_FALSE(chat_seen("stray")) << err;
    EXPECT_EQ(err.find("chat Relay: stray"), std::string::npos) << err;
    EXPECT_EQ(err.find("W mp: connect() failed") != std::string::npos, connect_fails) << err;
  }
}

// While the server reads nothing, sending never blocks: the queue keeps every message but
// StateMessages, and of those the newest within its bound of 1 MiB.
TEST_F(OnlineConnection, AStalledServerGetsTheNewestStatesAndEveryOtherMessage) {
  Relay relay({"--stall"});
  join("ws://127.0.0.1:" + std::to_string(relay.ws), "q", "Quin");
  ASSERT_TRUE(eventually(in_room)) << status_text();
  constexpr u32 kFirst = 0x40000000;
  constexpr int kStates = 2000, kMarks = 20;
  for (int i = 0; i < kStates; ++i) {
    std::vector<u8> state{static_cast<u8>(MessageType::State), static_cast<u8>(own_index.load())};
    for (int b = 0; b < 4; ++b) state.push_back(static_cast<u8>((kFirst + i) >> (8 * b)));
    state.resize(16384, 0);
    send_message(state.data(), state.size());
    if (i % (kStates / kMarks) == kStates / kMarks - 1) {
      const auto chat = build_chat(own_index.load(), "mark" + std::to_string(i / (kStates / kMarks)));
      send_message(chat.data(), chat.size());
    }
  }
  // Sends reach the queue in order on the receive thread, before a reply that comes later.
  relay.tell("ping");
  ASSERT_TRUE(eventually([] { return chat_seen("ping"); }));
  relay.tell("resume");
  ASSERT_TRUE(relay.saw("chat Quin: mark" + std::to_string(kMarks - 1) + "\n")) << relay.text();
  const std::string text = relay.text();
  std::vector<u32> states;
  const std::regex state_line("state (\\d+)\n");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), state_line); it != std::sregex_iterator(); ++it)
    if (const u32 seq = static_cast<u32>(std::stoul((*it)[1])); seq >= kFirst) states.push_back(seq - kFirst);
  ASSERT_FALSE(states.empty()) << text;
  EXPECT_TRUE(std::is_sorted(states.begin(), states.end()));
  EXPECT_EQ(states.back(), u32(kStates - 1));
  // What the socket took before it filled, then the queue's newest.
  EXPECT_LT(states.size(), size_t(kStates / 2)) << states.size();
  // The queue's 1 MiB holds some 60 of them: at least the newest 32 all arrive.
  ASSERT_GE(states.size(), 32u);
  for (u32 k = 0; k < 32; ++k) EXPECT_EQ(states[states.size() - 32 + k], u32(kStates - 32 + k));
  size_t marks = 0;
  for (size_t at = text.find("chat Quin: mark"); at != std::string::npos; at = text.find("chat Quin: mark", at + 1)) {
    EXPECT_EQ(text.substr(at + 15, text.find('\n', at) - at - 15), std::to_string(marks));
    ++marks;
  }
  EXPECT_EQ(marks, size_t(kMarks));
}

size_t count_lines(const std::string& text, const std::string& start) {
  size_t n = 0;
  for (size_t at = text.find("\n" + start); at != std::string::npos; at = text.find("\n" + start, at + 1)) ++n;
  return n;
}
f64 seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<f64>(std::chrono::steady_clock::now() - t).count();
}
constexpr s32 kDense = 200;
// Whether a rigid part of the dense player's n-th message (keys count up from 1) arrived.
bool dense_key_seen(u32 key) {
  std::lock_guard lock(state_mutex());
  auto it = roster().find(kDense);
  return it != roster().end() && !it->second.rigid_parts.empty() && it->second.rigid_parts.rbegin()->first >= key;
}

// Messages of some 33,000 new part keys each: the draw hook keeps being called through them
// and draws the newest parts once they are in. What is asserted is that the calls go on
// and the copies follow the stream; that a call made while the mutex is held returns without
// it is DrawSide's test. The times and the message rate are printed for the record.
TEST_F(OnlineConnection, DenseStateMessagesNeverHoldTheDrawHook) {
  Relay relay({"--dense"});
  join("ws://127.0.0.1:" + std::to_string(relay.ws), "d", "Dee");
  ASSERT_TRUE(eventually(in_room)) << status_text();
  ASSERT_TRUE(eventually([] { return dense_key_seen(1); }));
  // The local player stands in the dense player's stage, so the hook builds its copies.
  {
    std::lock_guard lock(state_mutex());
    local_player_state() = roster().at(kDense).states.back().state;
    local_player_state_valid() = true;
  }
  rr::take_max_placement_time();
  take_max_state_hold();
  std::atomic<bool> stop{false};
  std::atomic<u64> draws{0}, fresh{0};
  std::thread draw([&] {
    std::vector<rr::Placement> out;
    // At most one draw a millisecond, as frames come: a hook spinning on the mutex would hold
    // it against the dispatcher most of the time, which no frame loop does.
    while (!stop.load()) {
      if (rr::build_placements(out)) ++fresh;
      ++draws;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Thirty more messages of 33,150 keys each, all dispatched.
  const u32 now_at = [] {
    std::lock_guard lock(state_mutex());
    return roster().at(kDense).rigid_parts.rbegin()->first;
  }();
  const u32 last = now_at + 30 * 33150;
  const auto streaming = std::chrono::steady_clock::now();
  const bool arrived = eventually([&] { return dense_key_seen(last); });
  const f64 for_thirty = seconds_since(streaming);
  stop = true;
  draw.join();
  const f64 longest = rr::take_max_placement_time(), hold = take_max_state_hold();
  std::printf("dense: %llu draw-hook calls (%llu with the state), longest call %.3f ms, longest dispatcher hold %.3f ms, "
              "30 messages in %.2f s (%.1f a second)\n",
              static_cast<unsigned long long>(draws.load()), static_cast<unsigned long long>(fresh.load()),
              longest * 1e3, hold * 1e3, for_thirty, 30 / for_thirty);
  ASSERT_TRUE(arrived);
  {
    std::lock_guard lock(state_mutex());
    EXPECT_EQ(roster().at(kDense).rigid_parts.size(), kMaxRigidParts);
  }
  EXPECT_GT(draws.load(), 10u);
  // The copies follow the stream: a draw that gets the mutex sees the newest part.
  std::vector<rr::Placement> out;
  const auto newest_drawn = [&] {
    if (!rr::build_placements(out) || out.empty()) return false;
    u32 newest = 0;
    for (const auto& e : out[0].rigid) newest = std::max(newest, e.part_key);
    return newest >= last;
  };
  EXPECT_TRUE(eventually(newest_drawn));
}

// A flood of 57 KB datagrams without pause: the client still sends its states, and a
// disconnect returns at once.
TEST_F(OnlineConnection, AUdpFloodLeavesSendingAndLeavingWorking) {
  Relay relay({"--udp-flood"});
  join("127.0.0.1:" + std::to_string(relay.udp), "f", "Flo");
  ASSERT_TRUE(eventually(in_room)) << status_text();
  ASSERT_TRUE(eventually([] { return dense_key_seen(1); }));
  const auto flooded = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return count_lines(relay.text(), "state ") >= 60; })) << count_lines(relay.text(), "state ");
  const f64 for_sixty = seconds_since(flooded);
  const auto asked = std::chrono::steady_clock::now();
  disconnect();
  const f64 took = seconds_since(asked);
  std::printf("udp flood: 60 states sent in %.2f s of flood, disconnect took %.3f s\n", for_sixty, took);
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(status_text(), "Not connected");
}

// A server that stops reading: the close waits behind a write that never ends, so it is
// dropped at its deadline; the disconnect itself never waits for it.
TEST_F(OnlineConnection, AServerThatStopsReadingCannotHoldTheDisconnect) {
  Relay relay({"--stall"});
  join("ws://127.0.0.1:" + std::to_string(relay.ws), "s", "Sto");
  ASSERT_TRUE(eventually(in_room)) << status_text();
  // More than the socket buffers and the queue take: a write stays pending.
  std::vector<u8> state{static_cast<u8>(MessageType::State), static_cast<u8>(own_index.load())};
  state.resize(65536, 0);
  for (int i = 0; i < 200; ++i) send_message(state.data(), state.size());
  testing::internal::CaptureStderr();
  const auto asked = std::chrono::steady_clock::now();
  disconnect();
  const f64 returned = seconds_since(asked);
  EXPECT_FALSE(running.load());
  EXPECT_EQ(status_text(), "Not connected");
  wait_until_left();
  const f64 closed = seconds_since(asked);
  const std::string err = testing::internal::GetCapturedStderr();
  std::printf("stalled server: disconnect returned after %.3f s, the connection closed after %.3f s\n", returned,
              closed);
  EXPECT_THAT(err, HasSubstr("W mp: the server did not take the close within 1000 ms; the connection is dropped"));
  EXPECT_GE(closed, 0.9 * std::chrono::duration<f64>(kWsCloseDeadline).count());
  EXPECT_LT(closed, 10.0);
  EXPECT_EQ(status_text(), "Not connected") << "the old connection's end changes nothing";
}

// A server that sends a close and keeps the socket open: the close ends the connection as
// it arrives, and the status names its code and (escaped) text.
TEST_F(OnlineConnection, AServersCloseEndsTheConnectionAtOnce) {
  const struct {
    const char* code;
    std::string text, why;
  } cases[] = {
      {"4000", "room closed\n[ 1.000] E forged\x1b[31m", "4000: room closed\\x0a[ 1.000] E forged\\x1b[31m"},
      {"1001", "", "1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Relay relay({"--close-frame", c.code, c.text});
    testing::internal::CaptureStderr();
    const auto asked = std::chrono::steady_clock::now();
    join("ws://127.0.0.1:" + std::to_string(relay.ws), "c", "Cal");
    const bool sent = relay.saw("close frame sent\n");
    const bool ended = eventually([] { return !running.load() && !in_room(); });
    const f64 took = seconds_since(asked);
    const std::string status = status_text();
    disconnect();
    const std::string err = testing::internal::GetCapturedStderr();
    std::printf("close %s: out of the room %.3f s after the join\n", c.code, took);
    ASSERT_TRUE(sent) << relay.text();
    ASSERT_TRUE(ended) << status;
    EXPECT_EQ(status, "Closed by the server (" + c.why + ")");
    EXPECT_EQ(status_text(), status) << "a connection that ended keeps its reason";
    EXPECT_THAT(err, HasSubstr("W mp: the server closed the connection (" + c.why + ")\n"));
    EXPECT_THAT(err, Not(HasSubstr("took no data")));
    EXPECT_THAT(err, Not(HasSubstr("\x1b")));
  }
}

TEST_F(OnlineConnection, JoinMessagesRepeatUntilWelcomedAndNoLeaveGoesOutBeforeIt) {
  Relay relay({"--no-welcome"});
  join("ws://127.0.0.1:" + std::to_string(relay.ws), "r", "n");
  EXPECT_TRUE(relay.saw("join R n\njoin R n\njoin R n\n"));
  EXPECT_FALSE(in_room());
  EXPECT_EQ(status_text(), "Connecting to ws://127.0.0.1:" + std::to_string(relay.ws) + "...");
  disconnect();
  // Messages and the close arrive in order: nothing came before the close.
  ASSERT_TRUE(relay.saw("closed\n"));
  EXPECT_THAT(relay.text(), ::testing::Not(HasSubstr("L from")));
}

TEST_F(OnlineConnection, StatesFollowTheWelcomeAndTheLeaveGoesOutWhenJoined) {
  Relay relay;
  join("ws://127.0.0.1:" + std::to_string(relay.ws), "r", "Nia");
  ASSERT_TRUE(eventually(in_room));
  EXPECT_TRUE(relay.saw("first state from 0\n"));
  disconnect();
  EXPECT_TRUE(relay.saw("L from Nia\nleave 0\n"));
}

TEST_F(OnlineConnection, StatusTexts) {
  Relay refusing({"--refuse", "room is full"});
  Relay closing({"--close-after", "3"});
  Relay fine;
  // A listener that accepts and never answers: the upgrade times out.
  Relay mute({"--mute"});
  const std::string mute_url = "ws://127.0.0.1:" + std::to_string(mute.ws);
  const std::string refusing_url = "ws://127.0.0.1:" + std::to_string(refusing.ws);
  const std::string closing_url = "ws://127.0.0.1:" + std::to_string(closing.ws);
  const std::string udp_url = "127.0.0.1:" + std::to_string(fine.udp);

  join("", "a", "b");
  EXPECT_EQ(status_text(), "Not connected");

  // The name is looked up on the network thread; the join itself returns at once.
  join("no-such-host.invalid", "a", "b");
  ASSERT_TRUE(eventually([] { return !running.load(); }));
  EXPECT_EQ(status_text(), "Can't find the server no-such-host.invalid");
  disconnect();
  EXPECT_EQ(status_text(), "Can't find the server no-such-host.invalid");

  join(refusing_url, "a", "b");
  ASSERT_TRUE(eventually([] { return !running.load(); }));
  EXPECT_EQ(status_text(), "Refused: room is full");

  // A connection the server closes leaves the room: the page shows why, and no line is
  // queued for a thread that has ended.
  join(closing_url, "a", "b");
  ASSERT_TRUE(eventually([] { return !running.load() && !in_room(); }));
  EXPECT_EQ(status_text(), "Closed by the server (1000)");
  send_chat("after the end");
  {
    std::lock_guard lock(state_mutex());
    EXPECT_TRUE(outgoing_chat().empty());
  }

  // Nothing listens on port 1.
  join("ws://127.0.0.1:1", "a", "b");
  ASSERT_TRUE(eventually([] { return !running.load(); }));
  EXPECT_EQ(status_text(), "Can't reach ws://127.0.0.1:1");

  join(mute_url, "a", "b");
  ASSERT_TRUE(eventually([] { return !running.load(); }));
  EXPECT_EQ(status_text(), "Can't reach " + mute_url);

  join(udp_url, "a", "b");
  ASSERT_TRUE(eventually(in_room));
  disconnect();
  EXPECT_EQ(status_text(), "Not connected");
}

// A server message over 1 MiB ends the connection instead of being buffered; one of exactly
// 1 MiB is taken.
TEST_F(OnlineConnection, AMessageOverOneMebibyteEndsTheConnection) {
  for (const size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1}) {
    SCOPED_TRACE(size);
    Relay relay({"--oversize", std::to_string(size)});
    testing::internal::CaptureStderr();
    join("ws://127.0.0.1:" + std::to_string(relay.ws) + "/r", "big", "b");
    // The big message follows the welcome and the roster at once, so a connection it ends may
    // leave the room before the room is seen here: "lost" (not "Can't reach") shows it was in.
    const bool ended = size > (size_t(1) << 20);
    if (ended) {
      ASSERT_TRUE(eventually([] { return !running.load(); }));
    } else {
      ASSERT_TRUE(eventually(in_room));
      // The roster line of the padded message (no players) shows it was dispatched.
      ASSERT_TRUE(eventually([&] { return relay.saw("first state"); }));
    }
    const std::string status = status_text();
    const bool still_running = running.load();
    disconnect();
    const std::string err = testing::internal::GetCapturedStderr();
    if (ended) {
      EXPECT_NE(err.find("E mp: a message from the server is larger than 1 MiB\n"), std::string::npos) << err;
      EXPECT_EQ(status, "Connection to the server lost");
    } else {
      EXPECT_TRUE(still_running);
      EXPECT_EQ(err.find("larger than 1 MiB"), std::string::npos) << err;
    }
  }
}

TEST_F(OnlineConnection, ATlsServerIsTrustedOnlyThroughItsCa) {
  Certificates certs;
  Relay relay({"--tls", certs.cert.string(), certs.key.string()});
  const std::string url = "wss://localhost:" + std::to_string(relay.wss) + "/room";
  // The system store does not know the test CA.
  join(url, "a", "b");
  ASSERT_TRUE(eventually([] { return !running.load(); }));
  EXPECT_EQ(status_text(), "Can't reach " + url);
  setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
  join(url, "a", "b");
  ASSERT_TRUE(eventually(settled));
  EXPECT_TRUE(in_room()) << status_text();
  EXPECT_EQ(status_text(), "In room A as player 1");
}

TEST_F(OnlineConnection, FragmentsAreJoinedAndTextIsNeverDispatched) {
  Relay relay({"--fragment"});
  join("ws://127.0.0.1:" + std::to_string(relay.ws), "frag", "n");
  ASSERT_TRUE(eventually(settled));
  // Every message came split in three after a text message shaped like a refusal.
  EXPECT_TRUE(in_room()) << status_text();
  EXPECT_EQ(status_text(), "In room FRAG as player 1");
  EXPECT_TRUE(running.load());
}

TEST_F(OnlineConnection, LeavingWhileConnectingReturnsAtOnce) {
  Relay mute({"--mute"});
  set_connect_timeout_ms(600000);
  join("ws://127.0.0.1:" + std::to_string(mute.ws), "a", "b");
  disconnect();
  EXPECT_FALSE(running.load());
  EXPECT_EQ(status_text(), "Not connected");
}

// A name lookup that answers only once the test lets it.
struct StalledLookup {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::atomic<int> entered{0};
  void wait() {
    ++entered;
    std::unique_lock lock(mutex);
    released_cv.wait(lock, [&] { return released; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }
};

// Runs f on a thread of its own; true once it returned, its time in `seconds`. A call that
// never returns has `release` run first, so the thread can end.
bool returns_while_held(const std::function<void()>& f, f64& seconds, const std::function<void()>& release) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    const auto asked = std::chrono::steady_clock::now();
    f();
    seconds = seconds_since(asked);
    done = true;
  });
  const bool ok = eventually([&] { return done.load(); });
  if (!ok) release();
  t.join();
  return ok;
}

// The same with the stalled lookup released for a call that never returns.
bool returns_while_stalled(StalledLookup& stall, const std::function<void()>& f, f64& seconds) {
  return returns_while_held(f, seconds, [&] { stall.release(); });
}

// While the name lookup of a join hangs, a second join and a disconnect return without it,
// and what the stale lookups answer later joins nobody.
TEST_F(OnlineConnection, AStalledNameLookupHoldsNeitherJoinNorDisconnect) {
  for (const bool udp : {true, false}) {
    SCOPED_TRACE(udp ? "udp" : "ws");
    Relay relay;
    const std::string server =
        udp ? "127.0.0.1:" + std::to_string(relay.udp) : "ws://127.0.0.1:" + std::to_string(relay.ws) + "/r";
    set_connect_timeout_ms(600000);
    auto stall = std::make_shared<StalledLookup>();
    set_lookup_hook_for_test([stall](const std::string&) { stall->wait(); });
    join(server, "a", "Old");
    ASSERT_TRUE(eventually([&] { return stall->entered.load() == 1; }));
    EXPECT_TRUE(connecting());
    EXPECT_EQ(status_text(), "Connecting to " + server + "...");
    f64 second_join = 0, leave = 0;
    ASSERT_TRUE(returns_while_stalled(*stall, [&] { join(server, "b", "New"); }, second_join));
    ASSERT_TRUE(eventually([&] { return stall->entered.load() == 2; }));
    EXPECT_EQ(room_code(), "B");
    EXPECT_TRUE(connecting());
    ASSERT_TRUE(returns_while_stalled(*stall, [] { disconnect(); }, leave));
    std::printf("%s, lookup stalled: second join took %.3f s, disconnect %.3f s\n", udp ? "udp" : "ws", second_join,
                leave);
    EXPECT_FALSE(running.load());
    EXPECT_FALSE(connecting());
    EXPECT_EQ(status_text(), "Not connected");
    set_lookup_hook_for_test(nullptr);
    stall->release();
    join(server, "c", "Now");
    ASSERT_TRUE(eventually(in_room)) << status_text();
    disconnect();
    EXPECT_TRUE(relay.saw("join C Now\n"));
    EXPECT_THAT(relay.text(), Not(HasSubstr("Old")));
    EXPECT_THAT(relay.text(), Not(HasSubstr("New")));
    set_connect_timeout_ms(3000);
  }
}

// Whether this process has a TCP connection to the port on 127.0.0.1 that is still
// established: the kernel's table (/proc/net/tcp) for the sockets among this process's own
// descriptors. A connection this side has closed is no longer established.
bool connected_to(int port) {
  std::set<std::string> own;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) own.insert(target.substr(8, target.size() - 9));
  }
  std::istringstream table(test::read_text("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);
  char remote[16];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (rem == remote && state == "01" && own.count(inode)) return true;
  }
  return false;
}

// A server that holds its socket: after its close frame (the close then waits for it to end
// the socket), or in a dense room while it reads nothing (the client's close is never
// answered, and what it already sent is read behind it). While the server holds on, the old
// connection's socket closes only when one of the client's deadlines drops it (the write's
// 10 s, the close's 20 s here), so a join or a leave that waited for it returns only after
// that socket has closed: each call must return while it is still open. Those deadlines let a
// waiting call fail within them, and are long beside a call that does not wait (well under
// 10 ms on a loaded machine). Then the old connection ends once the server lets go, and the
// next join is the only one the other server sees.
TEST_F(OnlineConnection, AServerThatHoldsItsSocketHoldsNeitherJoinNorLeave) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"after a close frame", {"--close-frame", "4000", "bye"}},
      {"in a dense room", {"--dense", "--stall"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_close_deadline_for_test(std::chrono::seconds(20));
    auto holding = std::make_unique<Relay>(c.args);
    Relay other;
    const std::string other_url = "ws://127.0.0.1:" + std::to_string(other.ws) + "/r";
    const int held = holding->ws;
    join("ws://127.0.0.1:" + std::to_string(held), "h", "Hal");
    if (c.args[0] == "--close-frame") {
      ASSERT_TRUE(eventually([] { return !running.load() && !in_room(); })) << status_text();
      EXPECT_EQ(status_text(), "Closed by the server (4000: bye)");
    } else {
      ASSERT_TRUE(eventually([] { return in_room() && dense_key_seen(1); })) << status_text();
    }
    const auto release = [&] { holding.reset(); };
    f64 join_took = 0, leave_took = 0;
    bool open_after_join = false, open_after_leave = false;
    ASSERT_TRUE(connected_to(held)) << "the old connection ended before the join";
    // Each call's own time, then whether the old connection is still open.
    const auto call = [&](const std::function<void()>& f, f64& took, bool& open) {
      f64 with_check = 0;
      return returns_while_held(
          [&] {
            const auto asked = std::chrono::steady_clock::now();
            f();
            took = seconds_since(asked);
            open = connected_to(held);
          },
          with_check, release);
    };
    ASSERT_TRUE(call([&] { join(other_url, "x", "Xan"); }, join_took, open_after_join));
    EXPECT_TRUE(open_after_join) << "the join returned after " << join_took * 1e3
                                 << " ms, once the old connection had closed: it waited for it";
    EXPECT_EQ(room_code(), "X");
    EXPECT_TRUE(connecting());
    // After a join that waited there is nothing left for the leave to wait for.
    const bool open_before_leave = connected_to(held);
    ASSERT_TRUE(call([] { disconnect(); }, leave_took, open_after_leave));
    if (open_before_leave) {
      EXPECT_TRUE(open_after_leave) << "the leave returned after " << leave_took * 1e3
                                    << " ms, once the old connection had closed: it waited for it";
    }
    std::printf("%s: join took %.3f ms, leave %.3f ms while the server held its socket\n", c.name, join_took * 1e3,
                leave_took * 1e3);
    EXPECT_FALSE(running.load());
    EXPECT_EQ(status_text(), "Not connected");
    // The server lets go: the old connection ends, and the join that was left never starts.
    release();
    join(other_url, "y", "Yas");
    ASSERT_TRUE(eventually(in_room)) << status_text();
    EXPECT_EQ(status_text(), "In room Y as player 1");
    wait_until_left();
    EXPECT_TRUE(other.saw("join Y Yas\n"));
    EXPECT_THAT(other.text(), Not(HasSubstr("Xan")));
    set_close_deadline_for_test(std::chrono::milliseconds(0));
  }
}

// Two clients in one room over each transport see each other, their states and their lines.
class OnlineEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(OnlineEndToEnd, TwoClientsShareStatesAndChat) {
  const std::string transport = GetParam();
  std::unique_ptr<Certificates> certs;
  std::vector<std::string> args;
  if (transport == "wss") {
    certs = std::make_unique<Certificates>();
    args = {"--tls", certs->cert.string(), certs->key.string()};
  }
  Relay relay(args);
  std::string server = transport == "udp"   ? "127.0.0.1:" + std::to_string(relay.udp)
                       : transport == "ws"  ? "ws://127.0.0.1:" + std::to_string(relay.ws) + "/r"
                                            : "wss://localhost:" + std::to_string(relay.wss) + "/r";
  test::ChildOptions a, b;
  a.args = {server, "duo", "Ann", "1.5", "1", "hello from Ann"};
  b.args = {server, "duo", "Bo", "-2", "1", "hi from Bo"};
  if (certs) a.env = b.env = {{"SSL_CERT_FILE", certs->ca.string()}};
  test::ChildResult ra, rb;
  std::thread ta([&] { ra = test::run_child(KS_MP_CLIENT, a); });
  std::thread tb([&] { rb = test::run_child(KS_MP_CLIENT, b); });
  ta.join();
  tb.join();
  ASSERT_EQ(ra.exit_code, 0) << ra.out << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.out << rb.err;
  EXPECT_THAT(ra.out, HasSubstr(" Bo slot "));
  EXPECT_THAT(ra.out, HasSubstr("x -2 stage TestStg"));
  EXPECT_THAT(rb.out, HasSubstr(" Ann slot "));
  EXPECT_THAT(rb.out, HasSubstr("x 1.5 stage TestStg"));
  for (const auto* out : {&ra.out, &rb.out}) {
    EXPECT_THAT(*out, HasSubstr("chat Ann slot"));
    EXPECT_THAT(*out, HasSubstr(": hello from Ann\n"));
    EXPECT_THAT(*out, HasSubstr(": hi from Bo\n"));
    EXPECT_THAT(*out, HasSubstr("status Not connected\n"));
  }
  // A line from this player comes back with slot -1.
  EXPECT_THAT(ra.out, HasSubstr("chat Ann slot -1: hello from Ann\n"));
  EXPECT_THAT(rb.out, HasSubstr("chat Bo slot -1: hi from Bo\n"));
}

INSTANTIATE_TEST_SUITE_P(Transports, OnlineEndToEnd, ::testing::Values("udp", "ws", "wss"));

// A peer's line shaped like a log line of its own, with a terminal escape, arrives as one
// escaped line in the other client's kestrel.log.
TEST(OnlinePeerText, AForgedChatLineAppearsEscapedInKestrelLog) {
  Relay relay;
  const std::string server = "127.0.0.1:" + std::to_string(relay.udp);
  test::TempDir eve_dir, bo_dir;
  test::ChildOptions eve, bo;
  eve.args = {server, "forge", "Eve", "1", "1", "line1\n[ 9.999] E [fatal] forged line\x1b[31m"};
  eve.cwd = eve_dir.path();
  bo.args = {server, "forge", "Bo", "2", "1", "plain"};
  bo.cwd = bo_dir.path();
  test::ChildResult re, rb;
  std::thread te([&] { re = test::run_child(KS_MP_CLIENT, eve); });
  std::thread tb([&] { rb = test::run_child(KS_MP_CLIENT, bo); });
  te.join();
  tb.join();
  ASSERT_EQ(re.exit_code, 0) << re.out << re.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.out << rb.err;
  const std::string log = test::read_text(bo_dir / "kestrel.log");
  EXPECT_THAT(log, HasSubstr("] mp chat Eve: line1\\x0a[ 9.999] E [fatal] forged line\\x1b[31m\n")) << log;
  EXPECT_THAT(log, Not(HasSubstr("\n[ 9.999]")));
  EXPECT_THAT(log, Not(HasSubstr("\x1b")));
}

// Two players of one world share a story bit, a switch byte and an item through the relay.
TEST(SharingEndToEnd, TwoPlayersOfOneWorldShareStorySwitchesAndItems) {
  Relay relay;
  const std::string server = "127.0.0.1:" + std::to_string(relay.udp);
  test::ChildOptions a, b;
  a.args = {server, "world", "Ann", "maker"};
  b.args = {server, "world", "Bo", "taker"};
  test::ChildResult ra, rb;
  // The maker hosts the room's story, so it joins first: started together, the taker could
  // win the race and host a story the maker then takes on.
  std::thread ta([&] { ra = test::run_child(KS_SHARE_CLIENT, a); });
  const bool maker_joined = relay.saw("first state from 0\n");
  std::thread tb([&] { rb = test::run_child(KS_SHARE_CLIENT, b); });
  ta.join();
  tb.join();
  ASSERT_TRUE(maker_joined) << relay.text();
  ASSERT_EQ(ra.exit_code, 0) << ra.out << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << rb.out << rb.err;
  EXPECT_THAT(rb.out, HasSubstr("shared story switch item"));
}
}  // namespace
}  // namespace ks::mp
