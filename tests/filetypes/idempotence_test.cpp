// Writing is idempotent on anything a reader accepts: for seeded damage of canonical files,
// write(load(write(load(x)))) == write(load(x)).
#include <gtest/gtest.h>

#include <random>

#include "filetypes/charts.h"
#include "filetypes/dzx.h"
#include "filetypes/elf.h"
#include "filetypes/events.h"
#include "filetypes/msbp.h"
#include "filetypes/msbt.h"
#include "filetypes/sarc.h"
#include "support/builders.h"

namespace {
// Applies one to four edits: overwrite a byte, flip a bit, cut the tail or insert a byte. The
// generator is passed by reference, so successive calls continue one sequence and give different
// damage.
std::string damage(const std::string& in, std::mt19937& rng) {
  std::string s = in;
  const int edits = 1 + int(rng() % 4);
  // A cut at position 0 empties the string, and the modulo by its size would then divide by zero.
  for (int i = 0; i < edits && !s.empty(); ++i) {
    const size_t at = rng() % s.size();
    switch (rng() % 4) {
      case 0: s[at] = char(rng()); break;
      case 1: s[at] ^= char(1u << (rng() % 8)); break;
      case 2: s.resize(at); break;
      default: s.insert(at, 1, char(rng()));
    }
  }
  return s;
}

// Returns how many rounds got through the first load and write. Round 0 uses the undamaged file,
// so callers ask for more than 1: at least one damaged input must get through too, or the test
// would prove nothing about damage.
template <typename File>
int checkAll(const std::string& canonical) {
  // The fixed seed repeats the same inputs on every run, so the round number in a failure message
  // is enough to find the input again.
  std::mt19937 rng(1234);
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string bytes = round == 0 ? canonical : damage(canonical, rng);
    File first;
    std::stringstream in(bytes);
    // Refusing damaged input is a valid outcome. Once a file has been written, though, loading and
    // writing it again must succeed.
    if (int(first.load(in)) != 0) continue;
    std::stringstream once;
    if (int(first.write(once)) != 0) continue;
    ++loaded;
    File second;
    std::stringstream again(once.str());
    // The casts let one template serve readers with different error enums, where 0 means success.
    EXPECT_EQ(int(second.load(again)), 0) << "round " << round;
    std::stringstream twice;
    EXPECT_EQ(int(second.write(twice)), 0) << "round " << round;
    EXPECT_EQ(twice.str(), once.str()) << "round " << round;
  }
  return loaded;
}

TEST(Idempotence, Sarc) {
  EXPECT_GT(checkAll<FileTypes::SARCFile>(fixtures::sarc({{"a.bin", "abc"}, {"b.bflyt", "xyz"}})), 1);
}

TEST(Idempotence, Elf) {
  EXPECT_GT(checkAll<FileTypes::ELF>(fixtures::elf({{0, 0, 0, 0, "", 0},
                                                     {1, 6, 0x02000000, 32, std::string(64, 'x'), 0},
                                                     {8, 3, 0x10000000, 0, "", 0x40},
                                                     {1, 3, 0x10001000, 4, "abcdefg", 0}})),
            1);
}

TEST(Idempotence, Msbt) {
  EXPECT_GT(checkAll<FileTypes::MSBTFile>(fixtures::msbt({{"00001", 1, u"Hi"}, {"abc", 2, u"x"}, {"z", 3, u""}})), 1);
}

TEST(Idempotence, Msbp) {
  FileTypes::MSBPFile p;
  p.initEmpty();
  std::stringstream out;
  (void)p.write(out);
  EXPECT_GT(checkAll<FileTypes::MSBPFile>(out.str()), 1);
}

TEST(Idempotence, Dzx) {
  FileTypes::DZXFile d;
  d.addEntity("ACTR", 3)->data = std::string(32, 'a');
  d.addEntity("SCLS")->data = std::string(12, 's');
  auto* rtbl = d.addEntity("RTBL");
  rtbl->data = std::string(12, '\0') + "xy";
  // Keeps byte 4 equal to the number of bytes after the first 12, here the two of "xy".
  rtbl->data[4] = 2;
  std::stringstream out;
  ASSERT_EQ(d.write(out), DZXError::NONE);
  EXPECT_GT(checkAll<FileTypes::DZXFile>(out.str()), 1);
}

TEST(Idempotence, EventsAndCharts) {
  FileTypes::EventList e;
  e.initEmpty();
  // initEmpty leaves the id pool empty, and the chained calls below need one id for the actor and
  // one for the action.
  for (int i = 0; i < 10240; ++i) e.unusedFlagIds.push_back(i);
  e.addEvent("ev")->addActor(e, "act")->addAction(
      e, "do", {{"f", std::vector<float>{1.0f, 2.0f}}, {"s", std::string("str")}, {"i", std::vector<int32_t>{3}}});
  std::stringstream out;
  ASSERT_EQ(e.write(out), EventlistError::NONE);
  EXPECT_GT(checkAll<FileTypes::EventList>(out.str()), 1);
  std::string charts;
  fixtures::be32(charts, 2);
  // Two records of 38 bytes follow the count, 80 bytes in total.
  charts += std::string(76, '\x01');
  EXPECT_GT(checkAll<FileTypes::ChartList>(charts), 1);
}
}  // namespace
