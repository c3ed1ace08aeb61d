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
// to the text it wrote for the fixtures, so a change of that text fails here until the
// revision is raised and a row appended with it. A revision raised for a new form of the
// SPIR-V cache's key repeats the text hash of the row before. Rows are never edited: each
// one's seal chains it to the rows before, so a recorded hash that changes breaks the chain.
struct Revision {
  u32 revision;
  u64 textHash;
  u64 seal;
};
constexpr Revision kRevisions[] = {
    {1, 0x6b130b900e464f05ull, 0x3220d2d55496cdafull},
    {2, 0x100d305804b23f17ull, 0xfcf1b6185e0d7e68ull},
    {3, 0x100d305804b23f17ull, 0xa70d1eb1c01bd54aull},  // the key mixes each part of a program's state
};

u64 fnv(u64 h, u64 value) {
  for (u32 i = 0; i < 8; i++) h = (h ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
  return h;
}
u64 seal_after(u64 previousSeal, u32 revision, u64 textHash) { return fnv(fnv(previousSeal, revision), textHash); }

u64 fixture_text_hash() {
  u64 h = 0xcbf29ce484222325ull;
  for (const Fixture& f : fixtures()) {
    auto t = f.translate();
    for (unsigned char c : f.name + '\n' + t->text) h = (h ^ c) * 0x100000001b3ull;
  }
  return h;
}

TEST(TranslatorRevision, FollowsTheTextOfTheFixtures) {
  const u64 h = fixture_text_hash();
  const Revision& last = kRevisions[std::size(kRevisions) - 1];
  EXPECT_EQ(last.revision, kLatteShaderTranslatorRevision);
  EXPECT_EQ(last.textHash, h) << std::hex << "the translator's text changed: raise kLatteShaderTranslatorRevision to "
                              << std::dec << last.revision + 1 << " and append the row {" << last.revision + 1 << ", 0x"
                              << std::hex << h << "ull, 0x" << seal_after(last.seal, last.revision + 1, h) << "ull}";
}

TEST(TranslatorRevision, RecordedRowsNeverChange) {
  u64 seal = 0xcbf29ce484222325ull;
  u32 previous = 0;
  for (const Revision& r : kRevisions) {
    EXPECT_EQ(r.revision, previous + 1) << "revisions are raised one at a time, rows only appended";
    seal = seal_after(seal, r.revision, r.textHash);
    EXPECT_EQ(r.seal, seal) << "the recorded row of revision " << r.revision
                            << " changed: a recorded hash stays as it was; raise the revision and append a row instead";
    previous = r.revision;
  }
}
}  // namespace

namespace ks::test {
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }
}  // namespace ks::test
