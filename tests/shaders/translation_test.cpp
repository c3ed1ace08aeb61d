// Every fixture translates without error, holds the text its case requires, and compiles
// for Vulkan 1.1 with glslang and passes spirv-val.
#include <gtest/gtest.h>

#include <iterator>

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

// The SPIR-V cache's version follows the translator's revision; this table ties each revision
// to the text it writes for the fixtures, so a change of that text fails here until the
// revision is raised (and a row added) with it.
TEST(TranslatorRevision, FollowsTheTextOfTheFixtures) {
  struct Revision {
    u32 revision;
    u64 textHash;
  };
  static constexpr Revision kRevisions[] = {
      {1, 0x6b130b900e464f05ull},
  };
  u64 h = 0xcbf29ce484222325ull;
  for (const Fixture& f : fixtures()) {
    auto t = f.translate();
    for (unsigned char c : f.name + '\n' + t->text) h = (h ^ c) * 0x100000001b3ull;
  }
  const Revision& last = kRevisions[std::size(kRevisions) - 1];
  EXPECT_EQ(last.revision, kLatteShaderTranslatorRevision);
  EXPECT_EQ(last.textHash, h) << std::hex << "the translator's text changed (hash 0x" << h
                              << "): raise kLatteShaderTranslatorRevision and add its row";
}
}  // namespace

namespace ks::test {
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }
}  // namespace ks::test
