// Applying one patch-diff file of 256 KiB of "Data" and 5,000 relocations: load, queue and
// run its edits on a synthetic module. Reference: BM_YamlLoadFile, yaml-cpp's bare parse
// of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>

#include <yaml-cpp/yaml.h>

#include "tweaks/patch_diff.h"
#include "tweaks/session_fixture.h"

namespace {
constexpr uint32_t kCodeBase = 0x02000000;
constexpr uint32_t kDataBytes = 256 * 1024;
constexpr int kRelocations = 5000;

// 256 blocks of 1 KiB inside the code section, then the relocations.
std::string patchText() {
  std::ostringstream out;
  out << "Data:\n";
  for (uint32_t block = 0; block < kDataBytes / 1024; ++block) {
    char key[16];
    std::snprintf(key, sizeof key, "0x%08X", kCodeBase + block * 1024);
    out << "  " << key << ": [";
    for (int i = 0; i < 1024; ++i) out << (i ? ", " : "") << ((block * 7 + i) & 0xFF);
    out << "]\n";
  }
  out << "Relocations:\n";
  // std::hex stays in force until changed: it covers r_offset and r_info, and std::dec must come
  // before the addend, which has no 0x prefix. The last offset is 0x02000000 + 4 * 4999, still
  // inside the code section.
  for (int i = 0; i < kRelocations; ++i)
    out << "  - {r_offset: 0x" << std::hex << (kCodeBase + 4u * i) << ", r_info: 0x" << (0x100 + i)
        << ", r_addend: " << std::dec << i << "}\n";
  return out.str();
}

FileTypes::ELF syntheticModule() {
  FileTypes::ELF elf;
  elf.isEmpty = false;
  elf.sections.resize(10);
  for (uint16_t i = 0; i < 10; ++i) elf.sections[i].index = i;
  // Address, size and data agree, so the guest addresses of all 256 blocks fall into this section.
  elf.sections[2].shdr.sh_addr = kCodeBase;
  elf.sections[2].shdr.sh_size = kDataBytes;
  elf.sections[2].data.assign(kDataBytes, '\0');
  // 12 bytes are the size of one relocation entry.
  for (uint16_t i : {7, 8, 9}) elf.sections[i].data.assign(12, '\0');
  return elf;
}

struct Fixture {
  tweaks_test::WorkingFolder folder;
  std::filesystem::path file;
  Fixture() {
    file = folder.path() / "data/asm/patch_diffs/bench_diff.yaml";
    tweaks_test::writeData(folder, "asm/patch_diffs/bench_diff.yaml", patchText());
  }
};

void BM_YamlLoadFile(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) benchmark::DoNotOptimize(YAML::LoadFile(fixture.file.string()));
}
BENCHMARK(BM_YamlLoadFile)->Unit(benchmark::kMillisecond);

void BM_ApplyPatch(benchmark::State& state) {
  Fixture fixture;
  tweaks_test::FreshSession session;
  const FileTypes::ELF original = syntheticModule();
  for (auto _ : state) {
    // Both the module and the action list start afresh in each round; otherwise the edits of
    // earlier rounds would run again. The copying isn't timed, but the destruction of elf at the
    // end of the body is.
    state.PauseTiming();
    FileTypes::ELF elf = original;
    auto& actions = session.entry(kMainModulePath).actions;
    actions.clear();
    state.ResumeTiming();
    // Loading only queues the edits under the main module's path; the loop below runs them in
    // order on the copy.
    if (Apply_Patch(fixture.file) != TweakError::NONE) state.SkipWithError("patch failed");
    for (auto& action : actions)
      if (!action(&globalSession(), &elf).done()) state.SkipWithError("edit failed");
    benchmark::DoNotOptimize(elf.sections[9].data.size());
  }
}
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMillisecond);
}  // namespace
