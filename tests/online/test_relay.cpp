// A relay for the online tests: rooms by code over ws, wss and UDP on 127.0.0.1. It prints
// "ports ws=<n> wss=<n> udp=<n>" once it listens, and a line for every join, leave and chat.
//   --tls CERT KEY     also serve wss with this certificate
//   --refuse REASON    answer every join with a refusal
//   --close-after N    close a WebSocket after N messages from it
//   --fragment         send a text message before every binary one and split it in 3 fragments
//   --no-welcome       never welcome anyone
//   --mute             accept TCP connections and never answer them
//   --oversize SIZE    after the welcome, send one binary message of SIZE bytes
//   --flood RATE       a hostile server: after the welcome, a roster of 255 players and RATE
//                      state messages a second from them, each with fresh part keys
//   --flood-fill       the flood comes from the first 8 players only and its part keys repeat
//                      (512 rigid, 64 skin), so every ring the client keeps fills up
//   --stray            answer a UDP player's first join only with a chat line from a second
//                      socket (another sender); welcome the next join and follow the welcome
//                      with the chat line "after" from the relay's own socket
//   --dense            after the welcome, a roster with the player "Dense" (index 200) and,
//                      every 20 ms, a WebSocket message of nearly 1 MiB from it: 33,150
//                      rigid parts whose keys are all new; "dense <n>" after each
//   --udp-flood        after a UDP welcome, a roster with "Dense" and datagrams of 57 KB from
//                      it (2,040 new rigid part keys each) without pause; every state
//                      message read prints "state <sequence>"
//   --close-frame CODE TEXT  after the welcome and the roster, send a WebSocket close frame with
//                      this code and text, then keep the socket open and read nothing more
//   --stall            after the welcome, read nothing more from a WebSocket until a UDP
//                      datagram "resume" arrives; a datagram "ping" sends each stalled player
//                      the chat line "ping"; every state message read prints "state <sequence>"
#include <utility>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Bytes = std::vector<unsigned char>;

namespace {
struct Options {
  std::string cert, key, refuse;
  int close_after = -1;
  int close_code = -1;
  std::string close_text;
  int flood_rate = 0;
  size_t oversize = 0;
  bool flood_fill = false;
  bool fragment = false, no_welcome = false, mute = false;
  bool stray = false, stall = false, dense = false, udp_flood = false;
} opt;

asio::io_context ioc;
// Connections held open after a close frame (--close-frame).
std::vector<std::shared_ptr<void>> kept_open;
std::unique_ptr<udp::socket> udp_socket;
std::unique_ptr<udp::socket> stray_socket;

struct Member {
  std::string room, name;
  int index = -1;
  std::function<void(const Bytes&)> send;
  udp::endpoint endpoint;
  bool is_udp = false;
  bool sent_state = false;
  bool stray_sent = false;
};
// With --stall: the players whose reading waits, and how to go on with each.
struct Stalled {
  std::shared_ptr<Member> member;
  std::function<void()> resume;
};
std::vector<Stalled> stalled;
bool stall_released = false;
std::map<std::string, std::map<int, std::shared_ptr<Member>>> rooms;
std::map<udp::endpoint, std::shared_ptr<Member>> udp_members;

std::string name_at(const unsigned char* p) {
  size_t n = 0;
  while (n < 16 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
void put_name(Bytes& b, const std::string& s) {
  for (size_t i = 0; i < 16; ++i) b.push_back(i < s.size() && i < 15 ? s[i] : 0);
}
// A chat line in the server's form from a player index that is nobody's.
Bytes server_chat(const std::string& text) {
  Bytes c{'C', 200};
  put_name(c, "Relay");
  c.insert(c.end(), text.begin(), text.end());
  return c;
}

void send_roster(const std::string& room) {
  auto& members = rooms[room];
  for (auto& [to_index, to] : members) {
    Bytes m{'P', 0};
    for (auto& [index, other] : members) {
      if (index == to_index) continue;
      m.push_back(static_cast<unsigned char>(index));
      m.push_back(static_cast<unsigned char>(index & 7));
      put_name(m, other->name);
      ++m[1];
    }
    to->send(m);
  }
}

void leave(const std::shared_ptr<Member>& member) {
  if (member->index < 0) return;
  auto& members = rooms[member->room];
  members.erase(member->index);
  std::printf("leave %d\n", member->index);
  std::fflush(stdout);
  member->index = -1;
  send_roster(member->room);
}

void put_u16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
// One block of a state message: a count of 1, its type, its length, then its bytes.
void put_block(Bytes& m, unsigned char type, const Bytes& payload) {
  put_u16(m, 1);
  m.push_back(type);
  put_u16(m, static_cast<unsigned>(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
}
void put_u32(Bytes& b, unsigned v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A state message from `sender` with a PlayerState, 20 rigid parts of 8 matrices and a skin
// palette of 64 matrices and 255 draw keys, every key new (or, with --flood-fill, repeating).
Bytes flood_state(long sent, unsigned& counter) {
  const int sender = 1 + static_cast<int>(sent % (opt.flood_fill ? 8 : 255));
  // With --flood-fill each of the 8 senders walks its own 512 rigid keys and 64 skin parts.
  long round = sent / 8;
  const auto next_key = [&](unsigned cycle) { return opt.flood_fill ? static_cast<unsigned>(round++ % cycle) : ++counter; };
  Bytes m{'S', static_cast<unsigned char>(sender), 0, 0, 0, 0, 3};
  put_block(m, 1, Bytes(47, 1));
  Bytes rigid{20};
  for (int r = 0; r < 20; ++r) {
    put_u32(rigid, next_key(512));
    rigid.push_back(8);
    rigid.insert(rigid.end(), 24 * 8, 2);
  }
  put_block(m, 3, rigid);
  Bytes skin{64, 255};
  round = sent / 8;
  put_u16(skin, next_key(64) & 0xFFFF);
  for (unsigned k = 0; k < 255; ++k) put_u32(skin, counter + k);
  skin.insert(skin.end(), 24 * 64, 3);
  put_block(m, 2, skin);
  return m;
}

struct Flood {
  asio::steady_timer timer{ioc};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::weak_ptr<Member> member;
  Bytes roster;
  long sent = 0;
  unsigned key = 0;
};

void flood_tick(const std::shared_ptr<Flood>& f) {
  auto m = f->member.lock();
  if (!m || m->index < 0) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - f->start).count();
  const long due = static_cast<long>(seconds * opt.flood_rate);
  for (; f->sent < due; ++f->sent) {
    if (f->sent % 1000 == 0) m->send(f->roster);  // the roster again, over and over
    m->send(flood_state(f->sent, f->key));
  }
  f->timer.expires_after(std::chrono::milliseconds(1));
  f->timer.async_wait([f](beast::error_code ec) {
    if (!ec) flood_tick(f);
  });
}

void flood(const std::shared_ptr<Member>& member) {
  auto f = std::make_shared<Flood>();
  f->member = member;
  f->roster = {'P', 0};
  for (int index = 0; index < 256 && f->roster[1] < 255; ++index) {
    if (index == member->index) continue;
    f->roster.push_back(static_cast<unsigned char>(index));
    f->roster.push_back(static_cast<unsigned char>(index & 7));
    put_name(f->roster, "Flood" + std::to_string(index));
    ++f->roster[1];
  }
  flood_tick(f);
}

constexpr int kDenseIndex = 200;
// A state message from the dense player with `blocks` rigid blocks of 255 one-matrix parts,
// every key new.
Bytes dense_state(int blocks, unsigned& key) {
  Bytes m{'S', kDenseIndex, 0, 0, 0, 0, static_cast<unsigned char>(blocks + 1)};
  put_block(m, 1, Bytes(47, 1));
  for (int b = 0; b < blocks; ++b) {
    Bytes rigid{255};
    for (int r = 0; r < 255; ++r) {
      put_u32(rigid, ++key);
      rigid.push_back(1);
      rigid.insert(rigid.end(), 24, 2);
    }
    put_block(m, 3, rigid);
  }
  return m;
}
Bytes dense_roster() {
  Bytes r{'P', 1, kDenseIndex, kDenseIndex & 7};
  put_name(r, "Dense");
  return r;
}

struct Dense {
  asio::steady_timer timer{ioc};
  std::weak_ptr<Member> member;
  long sent = 0;
  unsigned key = 0;
};
void dense_tick(const std::shared_ptr<Dense>& d) {
  auto m = d->member.lock();
  if (!m || m->index < 0) return;
  m->send(dense_state(130, d->key));
  std::printf("dense %ld\n", ++d->sent);
  std::fflush(stdout);
  d->timer.expires_after(std::chrono::milliseconds(20));
  d->timer.async_wait([d](beast::error_code ec) {
    if (!ec) dense_tick(d);
  });
}

// Datagrams back to back; the posts let the relay's own receiving run between batches.
void udp_flood_batch(const std::shared_ptr<Dense>& d) {
  auto m = d->member.lock();
  if (!m || m->index < 0) return;
  for (int i = 0; i < 16; ++i) m->send(dense_state(8, d->key));
  d->sent += 16;
  asio::post(ioc, [d] { udp_flood_batch(d); });
}

void on_message(const std::shared_ptr<Member>& member, const Bytes& m) {
  if (m.empty()) return;
  switch (m[0]) {
    case 'J': {
      if (m.size() < 34) return;
      const std::string room = name_at(&m[2]), name = name_at(&m[18]);
      if (member->index >= 0) return;  // joins repeat until the welcome arrives
      std::printf("join %s %s\n", room.c_str(), name.c_str());
      std::fflush(stdout);
      if (opt.stray && member->is_udp && !member->stray_sent) {
        member->stray_sent = true;
        beast::error_code e;
        stray_socket->send_to(asio::buffer(server_chat("stray")), member->endpoint, 0, e);
        return;
      }
      if (!opt.refuse.empty()) {
        Bytes f{'F'};
        f.insert(f.end(), opt.refuse.begin(), opt.refuse.end());
        member->send(f);
        return;
      }
      if (opt.no_welcome) return;
      auto& members = rooms[room];
      int index = 0;
      while (members.count(index)) ++index;
      member->room = room;
      member->name = name;
      member->index = index;
      members[index] = member;
      member->send(Bytes{'W', static_cast<unsigned char>(index), static_cast<unsigned char>(index & 7)});
      if (opt.flood_rate > 0) {
        flood(member);
      } else if (opt.dense || opt.udp_flood) {
        member->send(dense_roster());
        auto d = std::make_shared<Dense>();
        d->member = member;
        if (opt.dense) dense_tick(d);
        else udp_flood_batch(d);
      } else {
        send_roster(room);
      }
      if (opt.stray) member->send(server_chat("after"));
      // A roster message padded to the size asked for: only its length matters.
      if (opt.oversize) {
        Bytes big{'P', 0};
        big.resize(opt.oversize, 0);
        member->send(big);
      }
      return;
    }
    case 'S':
    case 'E': {
      if (member->index < 0 || m.size() < 2) return;
      if (m[0] == 'S' && (opt.stall || opt.udp_flood) && m.size() >= 6) {
        std::printf("state %u\n", unsigned(m[2]) | unsigned(m[3]) << 8 | unsigned(m[4]) << 16 | unsigned(m[5]) << 24);
        std::fflush(stdout);
      }
      if (m[0] == 'S' && !member->sent_state) {
        member->sent_state = true;
        std::printf("first state from %d\n", member->index);
        std::fflush(stdout);
      }
      Bytes relayed = m;
      relayed[1] = static_cast<unsigned char>(member->index);
      for (auto& [index, other] : rooms[member->room])
        if (index != member->index) other->send(relayed);
      return;
    }
    case 'C': {
      if (member->index < 0 || m.size() < 2) return;
      Bytes c{'C', static_cast<unsigned char>(member->index)};
      put_name(c, member->name);
      c.insert(c.end(), m.begin() + 2, m.end());
      std::printf("chat %s: %s\n", member->name.c_str(), std::string(m.begin() + 2, m.end()).c_str());
      std::fflush(stdout);
      for (auto& [index, other] : rooms[member->room]) other->send(c);
      return;
    }
    case 'L':
      std::printf("L from %s\n", member->index < 0 ? "a player not in a room" : member->name.c_str());
      std::fflush(stdout);
      leave(member);
      return;
  }
}

template <typename Stream>
class WsConn : public std::enable_shared_from_this<WsConn<Stream>> {
 public:
  template <typename... A>
  explicit WsConn(A&&... a) : ws_(std::forward<A>(a)...) {}
  websocket::stream<Stream>& ws() { return ws_; }

  void start() {
    member_ = std::make_shared<Member>();
    std::weak_ptr<WsConn> weak = this->shared_from_this();
    member_->send = [weak](const Bytes& m) {
      if (auto self = weak.lock()) self->queue(m);
    };
    ws_.async_accept([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

 private:
  struct Frame {
    Bytes bytes;
    bool text, fin;
    bool raw = false;
  };
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        std::printf("closed\n");
        std::fflush(stdout);
        leave(self->member_);
        return;
      }
      const auto d = self->buffer_.cdata();
      const auto* p = static_cast<const unsigned char*>(d.data());
      Bytes m(p, p + d.size());
      self->buffer_.consume(self->buffer_.size());
      on_message(self->member_, m);
      if (opt.close_code >= 0 && self->member_->index >= 0) {
        self->send_close_frame();
        // Kept, so the socket stays open though nothing reads or writes it any more.
        kept_open.push_back(self);
        return;
      }
      if (opt.close_after >= 0 && ++self->received_ >= opt.close_after) {
        leave(self->member_);
        self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
        return;
      }
      if (opt.stall && !stall_released && self->member_->index >= 0) {
        stalled.push_back({self->member_, [self] { self->read(); }});
        return;
      }
      self->read();
    });
  }
  // The frame by hand on the TCP stream, after what is queued: the stream's own close would
  // end the socket once answered.
  void send_close_frame() {
    Bytes f{0x88, static_cast<unsigned char>(2 + opt.close_text.size()), static_cast<unsigned char>(opt.close_code >> 8),
            static_cast<unsigned char>(opt.close_code)};
    f.insert(f.end(), opt.close_text.begin(), opt.close_text.end());
    frames_.push_back({f, false, true, true});
    if (!writing_) write();
  }
  void queue(const Bytes& m) {
    if (opt.fragment) {
      // Shaped like a refusal, so a client that dispatched text messages would show it.
      frames_.push_back({Bytes{'F', 't', 'e', 'x', 't'}, true, true});
      const size_t a = m.size() / 3, b = 2 * m.size() / 3;
      frames_.push_back({Bytes(m.begin(), m.begin() + a), false, false});
      frames_.push_back({Bytes(m.begin() + a, m.begin() + b), false, false});
      frames_.push_back({Bytes(m.begin() + b, m.end()), false, true});
    } else {
      frames_.push_back({m, false, true});
    }
    if (!writing_) write();
  }
  void write() {
    if (frames_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Frame& f = frames_.front();
    if (f.raw) {
      if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        asio::async_write(beast::get_lowest_layer(ws_), asio::buffer(f.bytes),
                          [self = this->shared_from_this()](beast::error_code, size_t) {
                            std::printf("close frame sent\n");
                            std::fflush(stdout);
                            self->frames_.pop_front();
                            self->write();
                          });
      }
      return;
    }
    if (!in_message_) ws_.text(f.text);
    in_message_ = !f.fin;
    ws_.async_write_some(f.fin, asio::buffer(f.bytes), [self = this->shared_from_this()](beast::error_code ec, size_t) {
      self->frames_.pop_front();
      if (ec) {
        self->frames_.clear();
        self->writing_ = false;
        return;
      }
      self->write();
    });
  }
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<Member> member_;
  std::deque<Frame> frames_;
  bool writing_ = false, in_message_ = false;
  int received_ = 0;
};

std::vector<tcp::socket> held;
void accept_plain(tcp::acceptor& acceptor) {
  acceptor.async_accept([&acceptor](beast::error_code ec, tcp::socket s) {
    if (!ec && opt.mute) held.push_back(std::move(s));
    else if (!ec) std::make_shared<WsConn<beast::tcp_stream>>(std::move(s))->start();
    accept_plain(acceptor);
  });
}

void accept_tls(tcp::acceptor& acceptor, ssl::context& tls) {
  acceptor.async_accept([&acceptor, &tls](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      auto conn = std::make_shared<WsConn<beast::ssl_stream<beast::tcp_stream>>>(std::move(s), tls);
      conn->ws().next_layer().async_handshake(ssl::stream_base::server, [conn](beast::error_code e) {
        if (!e) conn->start();
      });
    }
    accept_tls(acceptor, tls);
  });
}

Bytes udp_buffer(65536);
udp::endpoint udp_from;
void receive_udp() {
  udp_socket->async_receive_from(asio::buffer(udp_buffer), udp_from, [](beast::error_code ec, size_t n) {
    const std::string word(udp_buffer.begin(), udp_buffer.begin() + (ec ? 0 : std::min<size_t>(n, 8)));
    if (!ec && opt.stall && (word == "ping" || word == "resume")) {
      if (word == "ping") {
        for (auto& s : stalled) s.member->send(server_chat("ping"));
      } else {
        stall_released = true;
        for (auto& s : stalled) s.resume();
        stalled.clear();
      }
    } else if (!ec) {
      auto& member = udp_members[udp_from];
      if (!member) {
        member = std::make_shared<Member>();
        member->is_udp = true;
        member->endpoint = udp_from;
        const udp::endpoint to = udp_from;
        member->send = [to](const Bytes& m) {
          beast::error_code e;
          udp_socket->send_to(asio::buffer(m), to, 0, e);
        };
      }
      on_message(member, Bytes(udp_buffer.begin(), udp_buffer.begin() + n));
    }
    receive_udp();
  });
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tls" && i + 2 < argc) {
      opt.cert = argv[++i];
      opt.key = argv[++i];
    } else if (a == "--refuse" && i + 1 < argc) {
      opt.refuse = argv[++i];
    } else if (a == "--close-after" && i + 1 < argc) {
      opt.close_after = std::atoi(argv[++i]);
    } else if (a == "--close-frame" && i + 2 < argc) {
      opt.close_code = std::atoi(argv[++i]);
      opt.close_text = std::string(argv[++i]).substr(0, 123);
    } else if (a == "--fragment") {
      opt.fragment = true;
    } else if (a == "--mute") {
      opt.mute = true;
    } else if (a == "--oversize" && i + 1 < argc) {
      opt.oversize = static_cast<size_t>(std::atol(argv[++i]));
    } else if (a == "--flood" && i + 1 < argc) {
      opt.flood_rate = std::atoi(argv[++i]);
    } else if (a == "--flood-fill") {
      opt.flood_fill = true;
    } else if (a == "--no-welcome") {
      opt.no_welcome = true;
    } else if (a == "--stray") {
      opt.stray = true;
    } else if (a == "--stall") {
      opt.stall = true;
    } else if (a == "--dense") {
      opt.dense = true;
    } else if (a == "--udp-flood") {
      opt.udp_flood = true;
    } else {
      std::fprintf(stderr, "test_relay: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  const auto loopback = asio::ip::make_address("127.0.0.1");
  tcp::acceptor plain(ioc, tcp::endpoint(loopback, 0));
  // A small receive window keeps what a stalled reader leaves to the kernel small.
  if (opt.stall) plain.set_option(asio::socket_base::receive_buffer_size(8192));
  accept_plain(plain);
  std::unique_ptr<tcp::acceptor> secure;
  ssl::context tls(ssl::context::tls_server);
  int wss_port = 0;
  if (!opt.cert.empty()) {
    tls.use_certificate_chain_file(opt.cert);
    tls.use_private_key_file(opt.key, ssl::context::pem);
    secure = std::make_unique<tcp::acceptor>(ioc, tcp::endpoint(loopback, 0));
    wss_port = secure->local_endpoint().port();
    accept_tls(*secure, tls);
  }
  udp_socket = std::make_unique<udp::socket>(ioc, udp::endpoint(loopback, 0));
  stray_socket = std::make_unique<udp::socket>(ioc, udp::endpoint(loopback, 0));
  receive_udp();
  std::printf("ports ws=%d wss=%d udp=%d\n", plain.local_endpoint().port(), wss_port,
              udp_socket->local_endpoint().port());
  std::fflush(stdout);
  // A test that forgets its relay does not leave it running for ever: the relay ends once the
  // program that started it has, however long that ran.
  const pid_t starter = ::getppid();
  asio::steady_timer orphan_check(ioc);
  std::function<void()> check_starter = [&] {
    orphan_check.expires_after(std::chrono::seconds(1));
    orphan_check.async_wait([&](beast::error_code) {
      if (::getppid() != starter) return ioc.stop();
      check_starter();
    });
  };
  check_starter();
  ioc.run();
}
