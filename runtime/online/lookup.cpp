/*
 * Resolves a host name on a detached thread while the caller waits for a limited time. lookup and
 * run_lookup share one Pending through a shared_ptr, so it lives until the later of the two lets
 * go. The answer and error are stored under its mutex together with `done`, and the waiter reads
 * them only once `done` is set.
 */
#include "online/lookup.h"

#include <utility>
// Boost 1.74's Asio needs <utility> before its headers under C++20.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "online/mp.h"

namespace ks::mp {
namespace {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Shared by the waiting connection and the lookup's thread, which may outlive the wait.
struct Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::string error;
  LookupAnswer answer;
};

std::mutex g_hook_mutex;
std::function<void(const std::string&)> g_hook;

void run_lookup(const std::shared_ptr<Pending>& p, const std::string& host, const std::string& port,
                const std::function<void(const std::string&)>& hook) {
  if (hook) hook(host);
  LookupAnswer answer;
  std::string error;
  // An exception leaving the thread would end the process, so one thrown by the resolving becomes
  // the error text.
  try {
    asio::io_context io;
    tcp::resolver resolver(io);
    boost::system::error_code ec;
    const auto results = resolver.resolve(host, port, ec);
    if (ec) error = ec.message();
    else if (results.empty()) error = "no address";
    for (const auto& r : results) {
      answer.addresses.push_back(r.endpoint().address().to_string());
      answer.port = r.endpoint().port();
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::lock_guard lock(p->mutex);
  p->answer = std::move(answer);
  p->error = std::move(error);
  p->done = true;
  p->answered.notify_all();
}
}  // namespace

LookupEnd lookup(const std::string& host, const std::string& port, LookupAnswer& out, std::string& error) {
  auto p = std::make_shared<Pending>();
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  std::thread([p, host, port, hook = std::move(hook)] { run_lookup(p, host, port, hook); }).detach();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connect_timeout_ms());
  std::unique_lock lock(p->mutex);
  // Waits in slices of 20 ms because a disconnect does not signal `answered`. connection_live()
  // judges the calling thread's connection, so it has to be asked here and not on the lookup's
  // thread.
  while (!p->done) {
    if (!connection_live() || std::chrono::steady_clock::now() >= deadline) return LookupEnd::given_up;
    p->answered.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (!p->error.empty()) {
    error = p->error;
    return LookupEnd::failed;
  }
  out = std::move(p->answer);
  return LookupEnd::found;
}

// Affects only later lookups; one already started uses the copy it took.
void set_lookup_hook_for_test(std::function<void(const std::string& host)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}
}  // namespace ks::mp
