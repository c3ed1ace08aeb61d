// The memory tools and the watchdog in kestrel_sample, under a private HOME.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Keeps the run's directory beside its result, because the tests open files that the sample wrote
// there after it has exited.
struct SampleRun {
  ks::test::TempDir dir;
  ks::test::ChildResult result;
};

std::unique_ptr<SampleRun> run_sample(std::map<std::string, std::string> env) {
  auto run = std::make_unique<SampleRun>();
  const ks::test::TempDir& d = run->dir;
  fs::create_directories(d / "runtime");
  // The XDG base directory rules ask for a runtime directory that its owner alone can use, so the
  // mode is set outright and does not depend on the umask.
  chmod((d / "runtime").c_str(), 0700);
  ks::test::ChildOptions o;
  o.args = {"--game", (fs::path(KS_SAMPLE_DIR) / "dump").string()};
  o.cwd = d.path();
  o.home = d / "home";
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  // The caller's variables go in first. The assignments below then overwrite a caller's entry of
  // the same name, so a test cannot change these five settings through env.
  o.env = std::move(env);
  o.env["KS_NO_MSGBOX"] = "1";
  o.env["KS_RANDO_GAME"] = (fs::path(KS_SAMPLE_DIR) / "copy").string();
  // Limits the Vulkan loader to Mesa's software driver, so a run does not depend on the machine's
  // GPU. The driver's manifest must be installed at this path.
  o.env["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  o.env["XDG_RUNTIME_DIR"] = (d / "runtime").string();
  o.timeout_seconds = 150;
  run->result = ks::test::run_child(KS_KESTREL_SAMPLE, o);
  return run;
}

// With a limit of 0 seconds the watchdog must fire before a frame is shown, which is why both
// counters are expected to be 0. The newline inside the expected text also requires the two report
// lines to follow one another directly.
TEST(DevtoolsSample, WatchdogAtZeroEndsWithCodeTwo) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  const auto run = run_sample({{"KS_TIMEOUT", "0"}});
  EXPECT_EQ(run->result.exit_code, 2) << run->result.err;
  EXPECT_THAT(run->result.err, HasSubstr("watchdog: 0 s elapsed\nGPU: flips requested 0, frames 0"));
}

TEST(DevtoolsSample, PokeAtStartChangesTheReportedWordAndFindSeesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  // Frame 0: served during start-up, before the game reads the word. The find of the zero
  // pair stops at its 32 hits at once, so its line comes before the sample ends.
  const auto run = run_sample({{"KS_POKE", "0:104FFF00:CAFEF00D"}, {"KS_MEMFIND", "0:0000"}});
  const std::string& err = run->result.err;
  // 7 is the exit code the tests here expect when the sample runs to its own end; the watchdog's 2
  // would mean that it was cut off.
  EXPECT_EQ(run->result.exit_code, 7) << err;
  EXPECT_THAT(err, HasSubstr("poke: 4 bytes at 104FFF00 (frame 0)"));
  EXPECT_THAT(err, HasSubstr("word cafef00d"));
  // The pattern is two zero bytes, yet the first hits are one byte apart: the search moves on by
  // single bytes and reports overlapping matches.
  EXPECT_THAT(err, HasSubstr("memfind frame 0: 32 hits: 10000000 10000001 "));
}

TEST(DevtoolsSample, DumpAtFrameOneHoldsTheLoadedProgram) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  const fs::path elf = fs::path(KS_SAMPLE_DIR) / "sample.elf";
  ks::test::TempDir tools;
  ks::test::ChildOptions o;
  o.cwd = tools.path();
  o.args = {"-h", elf.string()};
  const auto headers = ks::test::run_child(KS_PPC_OBJDUMP, o);
  std::smatch m;
  // In objdump's section table the two hex columns after the name are the size and the address, in
  // that order. Both are passed on as text, without a 0x prefix.
  ASSERT_TRUE(std::regex_search(headers.out, m, std::regex(R"(\.rodata\s+([0-9a-f]+)\s+([0-9a-f]+))"))) << headers.out;
  const std::string size = m[1].str(), address = m[2].str();
  // Writes the bare bytes of .rodata, without ELF headers, as the reference for the memory dump.
  // The options object is reused, so the working directory stays the same.
  o.args = {"-O", "binary", "--only-section=.rodata", elf.string(), (tools / "rodata.bin").string()};
  ASSERT_EQ(ks::test::run_child(KS_PPC_OBJCOPY, o).exit_code, 0);
  std::ifstream f(tools / "rodata.bin", std::ios::binary);
  const std::string rodata((std::istreambuf_iterator<char>(f)), {});
  ASSERT_FALSE(rodata.empty());

  // The report's text, as the program holds it, is searched for at the same frame.
  const std::string text = "sample title: content";
  std::string hex;
  // Two digits for each byte, so "sa" becomes 7361. The unsigned type keeps a byte above 7F from
  // turning into a negative number.
  for (unsigned char c : text) hex += fmt::format("{:02x}", c);
  const auto run = run_sample({{"KS_MEMDUMP", "1:" + address + ":" + size}, {"KS_MEMFIND", "1:" + hex}});
  const std::string& err = run->result.err;
  EXPECT_EQ(run->result.exit_code, 7) << err;
  // The dump's file name has the address in eight upper-case digits, while objdump prints lower
  // case: 10002f40 must become 10002F40.
  const std::string upper_address = [&] {
    std::string a = std::string(8 - address.size(), '0') + address;
    for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return a;
  }();
  std::ifstream dump(run->dir / ("memdump_" + upper_address + "_1.bin"), std::ios::binary);
  const std::string dumped((std::istreambuf_iterator<char>(dump)), {});
  EXPECT_EQ(dumped, rodata);
  EXPECT_THAT(err, HasSubstr("memory dump: memdump_" + upper_address + "_1.bin"));
  // The text's offset within the section, added to the section's address below, gives the hit to
  // expect: offset 0x20 in a section at 10001000 means 10001020.
  const size_t at = rodata.find(text);
  ASSERT_NE(at, std::string::npos);
  // The search of all of MEM2 may still run when the sample ends; when its line came, it
  // names the text's place.
  const size_t line = err.find("memfind frame 1: ");
  if (line != std::string::npos)
    EXPECT_EQ(err.substr(line, err.find('\n', line) - line),
              fmt::format("memfind frame 1: 1 hits: {:08X}", std::stoul(address, nullptr, 16) + at));
}

TEST(DevtoolsSample, WatchReportsAPokeIntoTheWatchedWord) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  // The watch is armed at frame 1 and the poke comes at frame 10, so the word is still 0 when
  // armed and the write falls inside the watched time. The poke is made by the tool and not by
  // guest code, hence function 00000000 and the name "?" in the report.
  const auto run = run_sample(
      {{"KS_WATCH", "104FFF00"}, {"KS_WATCH_FRAME", "1"}, {"KS_POKE", "10:104FFF00:12345678"}});
  const std::string& err = run->result.err;
  EXPECT_EQ(run->result.exit_code, 7) << err;
  EXPECT_THAT(err, HasSubstr("watch: armed on 104FFF00 (currently 00000000)"));
  EXPECT_THAT(err, HasSubstr("watch: write to 104FFF00 (was 00000000) in guest function 00000000 by \"?\""));
  EXPECT_THAT(err, HasSubstr("watch: 104FFF00 = 12345678"));
  EXPECT_THAT(err, HasSubstr("poke: 4 bytes at 104FFF00 (frame 10)"));
}
TEST(DevtoolsSample, ExplorerDumpWritesOneDocumentPerFrameOfTheRange) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  const auto run = run_sample({{"KS_EXPLORER_DUMP", "5-7:dumps"}});
  EXPECT_EQ(run->result.exit_code, 7) << run->result.err;
  // Runs one frame past both ends of the range, so 4 and 8 prove that no extra file is written and
  // 5 to 7 that both bounds are included.
  for (unsigned frame = 4; frame <= 8; ++frame) {
    const fs::path file = run->dir / "dumps" / fmt::format("explorer_{:05}.json", frame);
    ASSERT_EQ(fs::exists(file), frame >= 5 && frame <= 7) << file;
    if (!fs::exists(file)) continue;
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.back(), '\n');
    // The dump is JSON, which the YAML parser reads as flow-style YAML.
    const YAML::Node doc = YAML::Load(text);
    EXPECT_EQ(doc["frame"].as<unsigned>(), frame);
    // The sample has no actor list and no remote players; its draws are the triangle's three
    // vertices and the quad's four.
    EXPECT_FALSE(doc["player"]);
    EXPECT_EQ(doc["actors"].size(), 0u);
    EXPECT_EQ(doc["copies"].size(), 0u);
    ASSERT_TRUE(doc["draws"].IsSequence());
    ASSERT_EQ(doc["draws"].size(), 2u);
    // Element 3 of a draw's row is its vertex count.
    EXPECT_EQ(doc["draws"][0][3].as<unsigned>(), 3u);
    EXPECT_EQ(doc["draws"][1][3].as<unsigned>(), 4u);
  }
}
}  // namespace
