// The cost of an import call through the dispatcher, beside a plain indirect call of the
// same handler, and of a code-table lookup.
#include <benchmark/benchmark.h>

#include "core/code_table.h"
#include "core/dispatch.h"
#include "core/loaded_module.h"

namespace {
void handler(GuestContext* c, u8*) { ++c->gpr[3]; }

const ImportEntry kImports[] = {{0, 0, "benchlib", "Bound", 1, {}, 0x0200F000}};

// Both table benchmarks call this, and the flag keeps the second call from rebuilding the tables.
// The imports must be set before build_tables, and the handlers after it.
void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  ks::game_module::loaded.imports = kImports;
  ks::game_module::loaded.import_count = 1;
  ks::dispatch::build_tables();
  ks::dispatch::set_import_handler(0, &handler);
  ks::dispatch::set_code_entry(0x02000100, &handler);
}

void BM_DirectCall(benchmark::State& state) {
  GuestContext ctx{};
  // The volatile pointer is read again on every pass, which keeps the compiler from inlining the
  // handler and leaves a real indirect call to measure.
  Hook volatile h = &handler;
  for (auto _ : state) h(&ctx, nullptr);
  benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_DirectCall);

void BM_BoundImportCall(benchmark::State& state) {
  setup();
  GuestContext ctx{};
  for (auto _ : state) ks::dispatch::call_import(&ctx, nullptr, 0);
  benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_BoundImportCall);

void BM_CodeTableLookupAndCall(benchmark::State& state) {
  setup();
  GuestContext ctx{};
  // Being volatile, the address can't be folded into a constant, so the lookup is done on each
  // pass.
  u32 volatile address = 0x02000100;
  for (auto _ : state) ks::dispatch::lookup(address)(&ctx, nullptr);
  benchmark::DoNotOptimize(ctx.gpr[3]);
}
BENCHMARK(BM_CodeTableLookupAndCall);
}  // namespace
