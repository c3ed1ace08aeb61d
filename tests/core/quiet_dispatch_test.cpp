// Runs with KS_LOG_QUIET=hle,trace,probe: the lines go, the counting stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/dispatch.h"
#include "core/hle_registry.h"
#include "core/loaded_module.h"

namespace {
using ::testing::HasSubstr;

const ImportEntry kImports[] = {{0, 0, "testlib", "Unbound", 1, {}, 0x0200F004}};

TEST(QuietDispatch, QuietTagsDropTheirLinesButNotTheSummary) {
  auto& m = ks::game_module::loaded;
  // This single entry, with no data import, is what makes the expected summary read 0/1 and 0 data
  // imports.
  m.imports = kImports;
  m.import_count = 1;
  ks::dispatch::build_tables();
  // Tracing is switched on so that an absent [trace] line must come from the quiet tag and not
  // from tracing being off.
  ks::dispatch::trace_imports = true;
  GuestContext ctx{};
  ::testing::internal::CaptureStderr();
  // Binding runs after the capture starts because the summary is looked for in the captured text.
  ks::hle::bind_imports();
  for (int i = 0; i < 4; ++i) ks::dispatch::call_import(&ctx, nullptr, 0);
  ks::dispatch::probe(&ctx, nullptr, 1, "one");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("imports: 0/1 functions implemented, 0 data imports"));
  EXPECT_THAT(err, Not(HasSubstr("missing")));
  EXPECT_THAT(err, Not(HasSubstr("unimplemented")));
  EXPECT_THAT(err, Not(HasSubstr("[trace]")));
  EXPECT_THAT(err, Not(HasSubstr("[probe]")));
}
}  // namespace
