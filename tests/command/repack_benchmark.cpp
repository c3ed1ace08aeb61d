// Repack thread scaling: a miniature dump of many top-level Yaz0-compressed archives, each
// with one edited member, repacked by pools of 1 to 16 workers.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

#include "command/RandoSession.h"
#include "command/ThreadPool.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
constexpr int kFiles = 48;

// The generator has a fixed seed, so each process builds the same archives and pool sizes are
// compared on equal input.
struct Dump {
  ks::test::TempDir tmp;
  Dump() {
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) {
      FileTypes::SARCFile sarc;
      for (int m = 0; m < 4; ++m) {
        std::string bytes;
        // Each round adds 4 value bytes and 0 to 63 zeros, so a member ends between 65536 and
        // 65602 bytes, with zero runs for Yaz0 to shorten.
        while (bytes.size() < 64 * 1024) {
          const uint32_t v = rng() % 64;
          bytes.append(reinterpret_cast<const char*>(&v), 4);
          bytes.append(rng() % 64, '\0');
        }
        sarc.files["member" + std::to_string(m) + ".bin"] = bytes;
      }
      std::stringstream packed, encoded;
      (void)sarc.write(packed);
      (void)yaz0Encode(packed, encoded);
      fs::create_directories(tmp.path() / "dump/content");
      std::ofstream(tmp.path() / "dump/content" / ("f" + std::to_string(i) + ".szs"), std::ios::binary)
          << encoded.str();
    }
  }
};

void Repack(benchmark::State& state) {
  // Static, so the archives are built once, ahead of the timed loop, and shared by the runs for
  // each pool size.
  static Dump dump;
  ThreadPool pool(uint32_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path out = dump.tmp.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out / "content");
    RandoSession session(&pool);
    session.init(dump.tmp.path() / "dump", out);
    for (int i = 0; i < kFiles; ++i) {
      session.openEntry("content/f" + std::to_string(i) + ".szs@YAZ0@SARC@member1.bin")
          .queueEdit([](RandoSession*, FileType* f) -> EditResult {
            auto* raw = dynamic_cast<RawFile*>(f);
            // Writing from the start replaces four bytes in place, so the member keeps its length.
            raw->data.seekp(0);
            raw->data.write("EDIT", 4);
            return editDone();
          });
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(session.repackAll());
  }
  state.counters["files"] = kFiles;
}
// The work runs on pool threads, so wall time is measured; the calling thread's CPU time would
// leave it out.
BENCHMARK(Repack)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
