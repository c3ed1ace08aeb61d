// Every fixture translates without error, holds the text its case requires, and compiles
// for Vulkan 1.1 with glslang and passes spirv-val.
#include <gtest/gtest.h>

#include "shaders/fixtures.h"

using namespace ks::test;

namespace {
class FixtureText : public ::testing::TestWithParam<Fixture> {};

TEST_P(FixtureText, TranslatesAndValidates) {
  const Fixture& f = GetParam();
  auto t = f.translate();
  ASSERT_FALSE(t->has_error()) << f.name;
  for (const std::string& s : f.expected) EXPECT_NE(t->text.find(s), std::string::npos) << "missing: " << s << "\n" << t->text;
  EXPECT_EQ(validate_glsl(t->text, f.stage), "") << t->text;
}

INSTANTIATE_TEST_SUITE_P(Shaders, FixtureText, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return info.param.name; });
}  // namespace

namespace ks::test {
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }
}  // namespace ks::test
