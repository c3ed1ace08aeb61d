// Peak memory of an online client whose server is hostile: a roster of 255 players, then a
// stream of state messages with fresh part keys (the test relay's --flood). The anchor is the
// same client for the same time in a quiet room. Pairs alternate; the medians and ranges of
// the peak RSS and the CPU time of both are printed.
//   online_flood_benchmark RELAY [SECONDS=15] [PAIRS=5] [RATE=10000] [fill]
// "fill" floods from the players the client keeps, with keys that repeat so every ring fills
// (the worst case); without it every key is fresh.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/guest_memory.h"
#include "online/mp.h"

namespace {
struct Run {
  double rss_mb = 0, cpu_s = 0;
};

int client(const std::string& server, double seconds) {
  ks::mem::reserve_guest_memory();
  ks::mp::join(server, "FLOOD", "Bench");
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool joined = ks::mp::in_room();
  {
    std::lock_guard lock(ks::mp::state_mutex());
    size_t rigid = 0, skin = 0;
    for (const auto& [index, p] : ks::mp::roster()) {
      rigid += p.rigid_parts.size();
      skin += p.skin_palettes.size();
    }
    std::fprintf(stderr, "client: %zu players, %zu rigid parts, %zu skin parts held\n", ks::mp::roster().size(), rigid,
                 skin);
  }
  ks::mp::wait_until_left();
  return joined ? 0 : 1;
}

// Starts the relay with its output on a pipe and returns its UDP port.
pid_t start_relay(const char* relay, const std::vector<std::string>& args, int& udp) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::vector<char*> argv{const_cast<char*>(relay)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(relay, argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  std::smatch m;
  const std::regex ports("udp=(\\d+)");
  while (!std::regex_search(out, m, ports)) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) return -1;
    out.append(buffer, n);
  }
  udp = std::stoi(m[1]);
  // The relay prints a line per join; a reader keeps its pipe from filling.
  std::thread([fd = fds[0]] {
    char sink[256];
    while (read(fd, sink, sizeof sink) > 0) {
    }
    close(fd);
  }).detach();
  return pid;
}

Run measure(const char* self, const char* relay, bool flooded, double seconds, int rate, bool fill) {
  int udp = 0;
  std::vector<std::string> args;
  if (flooded) args = {"--flood", std::to_string(rate)};
  if (flooded && fill) args.push_back("--flood-fill");
  const pid_t server = start_relay(relay, args, udp);
  if (server < 0) {
    std::fprintf(stderr, "the relay did not start\n");
    std::exit(1);
  }
  const std::string address = "127.0.0.1:" + std::to_string(udp), length = std::to_string(seconds);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--client", address.c_str(), length.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the client failed (status %d)\n", status);
    std::exit(1);
  }
  const auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {usage.ru_maxrss / 1024.0, s(usage.ru_utime) + s(usage.ru_stime)};
}

void report(const char* what, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  std::printf("  %-22s median %7.1f %s  range %.1f-%.1f\n", what, v[v.size() / 2], unit, v.front(), v.back());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--client") return client(argv[2], std::atof(argv[3]));
  if (argc < 2) {
    std::fprintf(stderr, "usage: online_flood_benchmark RELAY [SECONDS] [PAIRS] [RATE]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 15;
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 5;
  const int rate = argc > 4 ? std::atoi(argv[4]) : 10000;
  const bool fill = argc > 5 && std::string(argv[5]) == "fill";
  std::vector<double> rss_flood, rss_quiet, cpu_flood, cpu_quiet;
  for (int i = 0; i < pairs; ++i) {
    const Run f = measure(argv[0], argv[1], true, seconds, rate, fill);
    const Run q = measure(argv[0], argv[1], false, seconds, rate, fill);
    std::printf("pair %d: flood %.1f MB %.2f s CPU, quiet room %.1f MB %.2f s CPU\n", i + 1, f.rss_mb, f.cpu_s, q.rss_mb,
                q.cpu_s);
    std::fflush(stdout);
    rss_flood.push_back(f.rss_mb);
    rss_quiet.push_back(q.rss_mb);
    cpu_flood.push_back(f.cpu_s);
    cpu_quiet.push_back(q.cpu_s);
  }
  std::printf("%d pairs of %.0f s, %d state messages a second from a 255-player roster, %s:\n", pairs, seconds, rate,
              fill ? "keys repeating so every ring fills" : "fresh part keys");
  report("peak RSS, flood", rss_flood, "MB");
  report("peak RSS, quiet room", rss_quiet, "MB");
  report("client CPU, flood", cpu_flood, "s");
  report("client CPU, quiet room", cpu_quiet, "s");
}
