#include "online/websocket.h"

#include <utility>
// Boost 1.74's Asio needs <utility> before its headers under C++20.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "online/lookup.h"
#include "online/mp.h"

namespace ks::mp {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
std::atomic<s64> g_close_deadline_ms{kWsCloseDeadline.count()};
std::chrono::milliseconds close_wait() { return std::chrono::milliseconds(g_close_deadline_ms.load()); }

// One open connection; its stream type depends on TLS.
class Session {
 public:
  virtual ~Session() = default;
  virtual void start_read() = 0;
  virtual void send(std::vector<u8> message, bool is_state) = 0;
  virtual void close() = 0;
  asio::io_context ioc;
  // Set on the receive thread when the server sent more than kMaxWsMessage.
  bool too_big = false;
};

template <typename Stream>
class SessionOf final : public Session {
 public:
  template <typename... Args>
  explicit SessionOf(Args&&... args) : ws(ioc, std::forward<Args>(args)...) {}

  void start_read() override {
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) on_server_close();
    });
    ws.async_read(buffer, [this](beast::error_code ec, size_t) { on_read(ec); });
  }
  void send(std::vector<u8> message, bool is_state) override {
    asio::post(ioc, [this, m = std::move(message), is_state]() mutable { enqueue(std::move(m), is_state); });
  }
  void close() override {
    asio::post(ioc, [this] {
      if (closing) return;
      closing = true;
      if (server_closed) {
        // The stream answers the server's close itself; this only bounds its wait for the
        // server to end the socket.
        close_deadline.expires_after(close_wait());
        close_deadline.async_wait([this](beast::error_code ec) {
          if (!ec) drop();
        });
        return;
      }
      // The close goes out after a write in progress; a server that stopped reading never
      // takes that write, so the socket is dropped once the close is overdue.
      close_deadline.expires_after(close_wait());
      close_deadline.async_wait([this](beast::error_code ec) {
        if (ec) return;
        log::warn("mp: the server did not take the close within {} ms; the connection is dropped",
                  close_wait().count());
        drop();
      });
      // The stream's own close timer would otherwise wait the connect time-out.
      websocket::stream_base::timeout t{};
      t.handshake_timeout = close_wait();
      t.idle_timeout = websocket::stream_base::none();
      t.keep_alive_pings = false;
      ws.set_option(t);
      ws.async_close(websocket::close_code::normal, [this](beast::error_code) {
        close_deadline.cancel();
        // The read that is still waiting ends with the close; a dropped socket ends it too.
      });
    });
  }

  websocket::stream<Stream> ws;

 private:
  void on_read(beast::error_code ec) {
    if (ec) {
      if (ec == websocket::error::message_too_big) {
        log::error("mp: a message from the server is larger than 1 MiB");
        too_big = true;
      }
      // The stream has ended: its deadlines (ours and the stream's own close timer) have
      // nothing left to bound, so the receive thread ends now rather than when they expire.
      write_deadline.cancel();
      close_deadline.cancel();
      ioc.stop();
      return;
    }
    // Beast joins the fragments of one message; text messages are never dispatched. A
    // connection that was left drops what it still reads, so its close is reached at once.
    if (ws.got_binary() && connection_live()) {
      const auto data = buffer.cdata();
      handle_message(static_cast<const u8*>(data.data()), static_cast<s32>(data.size()));
    }
    buffer.consume(buffer.size());
    start_read();
  }

  // A close from the server ends the connection now; the stream then answers it and waits
  // (for at most kWsCloseDeadline) for the server to end the socket.
  void on_server_close() {
    server_closed = true;
    websocket::stream_base::timeout t{};
    t.handshake_timeout = close_wait();
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws.set_option(t);
    const websocket::close_reason& r = ws.reason();
    const std::string text = printable(std::string_view(r.reason.data(), r.reason.size()));
    std::string why = r.code == websocket::close_code::none ? std::string("no code") : std::to_string(r.code);
    if (!text.empty()) why += ": " + text;
    if (!connection_live()) return;
    log::warn("mp: the server closed the connection ({})", why);
    end_connection("Closed by the server (" + why + ")");
  }

  void enqueue(std::vector<u8> m, bool is_state) {
    if (closing) return;
    // The front is being written while `writing`; never drop that one.
    const size_t first = writing ? 1 : 0;
    while (queue.size() > first &&
           (queue.size() >= kMaxWsQueueMessages || queued_bytes + m.size() > kMaxWsQueueBytes)) {
      auto victim = queue.begin() + first;
      for (auto it = victim; it != queue.end(); ++it)
        if (it->second) {
          victim = it;
          break;
        }
      queued_bytes -= victim->first.size();
      queue.erase(victim);
    }
    queued_bytes += m.size();
    queue.emplace_back(std::move(m), is_state);
    if (!writing) write_front();
  }
  void write_front() {
    writing = true;
    write_deadline.expires_after(kWsWriteDeadline);
    write_deadline.async_wait([this, generation = ++write_generation](beast::error_code ec) {
      if (ec || !writing || generation != write_generation) return;
      log::error("mp: the server took no data for {} s; the connection is dropped", kWsWriteDeadline.count() / 1000);
      drop();
    });
    ws.async_write(asio::buffer(queue.front().first), [this](beast::error_code ec, size_t) {
      write_deadline.cancel();
      queued_bytes -= queue.front().first.size();
      queue.pop_front();
      writing = false;
      if (!ec && !queue.empty() && !closing) write_front();
    });
  }
  // Ends every operation on the stream at once: the pending ones complete with an error and
  // the receive thread's context runs out of work.
  void drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    write_deadline.cancel();
    close_deadline.cancel();
  }

  asio::steady_timer write_deadline{ioc};
  u64 write_generation = 0;
  asio::steady_timer close_deadline{ioc};

  beast::flat_buffer buffer;
  std::deque<std::pair<std::vector<u8>, bool>> queue;
  size_t queued_bytes = 0;
  bool writing = false;
  bool closing = false;
  bool server_closed = false;
};

using PlainSession = SessionOf<beast::tcp_stream>;
using TlsSession = SessionOf<beast::ssl_stream<beast::tcp_stream>>;

struct WsState {
  std::mutex mutex;  // guards `session` against a send racing the close
  std::unique_ptr<ssl::context> tls;
  std::unique_ptr<Session> session;
  std::thread receiver;
};
WsState& state() {
  static WsState s;
  return s;
}

// Runs the context until `done` or until the step's deadline or a disconnect; then cancels
// through `cancel` and lets the step finish with its error.
template <typename Cancel>
bool run_step(asio::io_context& ioc, const bool& done, Cancel cancel) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms());
  bool cancelled = false;
  ioc.restart();
  while (!done) {
    ioc.run_for(std::chrono::milliseconds(20));
    if (done) break;
    if (!cancelled && (!connection_live() || std::chrono::steady_clock::now() >= deadline)) {
      cancel();
      cancelled = true;
    }
    if (ioc.stopped()) ioc.restart();
  }
  return !cancelled;
}

template <typename S>
bool connect_session(S& s, const WsUrl& u, std::string& error) {
  beast::error_code ec;
  bool done = false;
  LookupAnswer answer;
  const LookupEnd found = lookup(u.host, u.port, answer, error);
  if (found != LookupEnd::found) {
    if (found == LookupEnd::given_up) error = "timed out";
    return false;
  }
  std::vector<tcp::endpoint> results;
  for (const std::string& a : answer.addresses) {
    const auto address = asio::ip::make_address(a, ec);
    if (!ec) results.emplace_back(address, answer.port);
  }
  auto& tcp_layer = beast::get_lowest_layer(s.ws);
  done = false;
  tcp_layer.async_connect(results, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  if (!run_step(s.ioc, done, [&] { tcp_layer.cancel(); }) || ec) {
    error = ec ? ec.message() : "timed out";
    return false;
  }
  if constexpr (std::is_same_v<S, TlsSession>) {
    auto& tls_stream = s.ws.next_layer();
    if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), u.host.c_str())) {
      error = "cannot set the server name";
      return false;
    }
    tls_stream.set_verify_mode(ssl::verify_peer);
    tls_stream.set_verify_callback(ssl::host_name_verification(u.host));
    done = false;
    tls_stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    if (!run_step(s.ioc, done, [&] { tcp_layer.cancel(); }) || ec) {
      error = ec ? ec.message() : "timed out";
      return false;
    }
  }
  websocket::stream_base::timeout t{};
  t.handshake_timeout = std::chrono::milliseconds(connect_timeout_ms());
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  s.ws.set_option(t);
  s.ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "Kestrel"); }));
  s.ws.read_message_max(kMaxWsMessage);
  s.ws.binary(true);
  done = false;
  std::string host_header = u.host;
  if (u.port != (u.secure ? "443" : "80")) host_header += ":" + u.port;
  s.ws.async_handshake(host_header, u.path, [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  if (!run_step(s.ioc, done, [&] { tcp_layer.cancel(); }) || ec) {
    error = ec ? ec.message() : "timed out";
    return false;
  }
  return true;
}
}  // namespace

void set_close_deadline_for_test(std::chrono::milliseconds wait) {
  g_close_deadline_ms = wait.count() > 0 ? wait.count() : kWsCloseDeadline.count();
}

bool parse_ws_url(const std::string& url, WsUrl& out) {
  std::string rest;
  if (url.rfind("wss://", 0) == 0) {
    out.secure = true;
    rest = url.substr(6);
  } else if (url.rfind("ws://", 0) == 0) {
    out.secure = false;
    rest = url.substr(5);
  } else {
    return false;
  }
  const size_t slash = rest.find_first_of("/?");
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : rest.substr(slash);
  if (const size_t q = path.find('?'); q != std::string::npos) path.resize(q);
  if (path.empty()) path = "/";
  std::string host = authority, port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = authority.substr(close + 2);
    }
  } else if (const size_t colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (port.empty()) port = out.secure ? "443" : "80";
  for (char c : port)
    if (c < '0' || c > '9') return false;
  out.host = host;
  out.port = port;
  out.path = path;
  return true;
}

bool ws_connect(const std::string& url, std::string& error) {
  WsUrl u;
  if (!parse_ws_url(url, u)) {
    error = "not a WebSocket address";
    return false;
  }
  WsState& st = state();
  std::unique_ptr<Session> session;
  bool ok = false;
  try {
    if (u.secure) {
      // A fresh context per connection reads the system's trusted certificates anew.
      st.tls = std::make_unique<ssl::context>(ssl::context::tls_client);
      st.tls->set_default_verify_paths();
      auto s = std::make_unique<TlsSession>(*st.tls);
      ok = connect_session(*s, u, error);
      session = std::move(s);
    } else {
      auto s = std::make_unique<PlainSession>();
      ok = connect_session(*s, u, error);
      session = std::move(s);
    }
  } catch (const std::exception& e) {
    error = e.what();
    ok = false;
  }
  if (!ok) return false;
  std::lock_guard lock(st.mutex);
  st.session = std::move(session);
  return true;
}

void ws_start_receive_thread() {
  WsState& st = state();
  Session* s = st.session.get();
  if (!s) return;
  st.receiver = std::thread([s, number = served_connection()] {
    serve_connection(number);
    try {
      s->ioc.restart();
      s->start_read();
      s->ioc.run();
    } catch (const std::exception& e) {
      log::error("mp: the WebSocket failed: {}", e.what());
    }
    if (connection_live()) {
      if (!s->too_big) log::error("mp: the connection to the server closed");
      end_connection("Connection to the server lost");
    }
    end_connection("");
  });
}

bool ws_open() {
  std::lock_guard lock(state().mutex);
  return state().session != nullptr;
}

void ws_send(const u8* bytes, size_t length) {
  std::lock_guard lock(state().mutex);
  if (auto* s = state().session.get())
    s->send(std::vector<u8>(bytes, bytes + length), length > 0 && bytes[0] == static_cast<u8>(MessageType::State));
}

void ws_close() {
  WsState& st = state();
  Session* s;
  {
    std::lock_guard lock(st.mutex);
    s = st.session.get();
  }
  if (s) s->close();
  if (st.receiver.joinable()) st.receiver.join();
  std::unique_ptr<Session> gone;
  {
    std::lock_guard lock(st.mutex);
    gone = std::move(st.session);
  }
}
}  // namespace ks::mp
