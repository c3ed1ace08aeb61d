// The room connection over one WebSocket (ws:// or wss://): connect on the network thread
// with a time-out per step, then a receive thread that owns the stream; sends and the close
// are posted to it, so no two threads touch the stream at once.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "base/types.h"

namespace ks::mp {
struct WsUrl {
  bool secure = false;
  std::string host;
  std::string port;
  std::string path;
};
// Splits "ws://host[:port][/path][?query]"; the query is not sent. False when malformed.
bool parse_ws_url(const std::string& url, WsUrl& out);

// Opens the WebSocket for the connection's URL; gives up when connection_live() ends or a
// step takes longer than the connect time-out. On failure `error` says why.
bool ws_connect(const std::string& url, std::string& error);
// Starts the receive thread, which dispatches every whole binary message. A close from the
// server ends the connection as it arrives, its code and text in the status.
void ws_start_receive_thread();
bool ws_open();
// Queues one binary message; a full queue drops its oldest StateMessage first.
void ws_send(const u8* bytes, size_t length);
// Closes with status 1000, waits for the receive thread and releases the stream. A close the
// server has not taken within kWsCloseDeadline drops the connection instead.
void ws_close();

// Tests: the close waits this long in place of kWsCloseDeadline (zero restores it), so a server
// that holds its socket holds a close that waits on it.
void set_close_deadline_for_test(std::chrono::milliseconds wait);

inline constexpr size_t kMaxWsMessage = 1 << 20;
inline constexpr std::chrono::milliseconds kWsCloseDeadline{1000};
// A write the server has not taken in this long ends the connection as lost.
inline constexpr std::chrono::milliseconds kWsWriteDeadline{10000};
inline constexpr size_t kMaxWsQueueMessages = 256;
inline constexpr size_t kMaxWsQueueBytes = 1 << 20;
}  // namespace ks::mp
