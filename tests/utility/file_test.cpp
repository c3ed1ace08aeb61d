/*
 * Exercises the file and YAML helpers against real files in a temporary folder, mostly on their
 * failure paths. The pattern is the same throughout: give the target a known value, call the
 * reader, then check the return code, the target and the exact text in the error log. A reader
 * that fails must leave its target as it was. The padding, number parsing and error text helpers
 * are checked beside them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <system_error>

#include "support/temp_dir.h"
#include "utility/error_log.h"
#include "utility/file.h"
#include "utility/paths.h"
#include "utility/yaml.h"
#include "platform/system_error.h"
#include "scratch_dir.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {
class FileUtilities : public ::testing::Test {
 protected:
  void SetUp() override {
    enterScratchDir();
    ErrorLog::getInstance().clearLastErrors();
  }
  std::string lastErrors() { return ErrorLog::getInstance().getLastErrors(); }
  // GoogleTest builds the fixture anew for each test, so no test sees another's files here.
  ks::test::TempDir dir;
};

TEST_F(FileUtilities, ReadsBytesExactly) {
  // The s suffix keeps the NUL inside the string. The mix of line ends shows that nothing is
  // translated on the way in.
  const std::string bytes = "a\0b\r\nc\rd\n"s;
  ks::test::write_text(dir / "bin", bytes);
  std::string target = "old";
  ASSERT_EQ(Utility::getFileContents(dir / "bin", target, false), 0);
  EXPECT_EQ(target, bytes);

  ks::test::write_text(dir / "empty", "");
  // An empty file is a success, not a failure: the target is emptied and nothing is logged.
  ASSERT_EQ(Utility::getFileContents(dir / "empty", target, true), 0);
  EXPECT_EQ(target, "");
  EXPECT_EQ(lastErrors(), "");
}

TEST_F(FileUtilities, MissingFileLogsAndLeavesTarget) {
  std::string target = "kept";
  EXPECT_EQ(Utility::getFileContents(dir / "missing.txt", target), 1);
  EXPECT_EQ(target, "kept");
  EXPECT_EQ(lastErrors(), "Unable to open file \"" + (dir / "missing.txt").string() + "\"\n");

  // A folder is no file, and a named pipe is never opened (that would wait for a writer).
  fs::create_directory(dir / "folder");
  EXPECT_EQ(Utility::getFileContents(dir / "folder", target), 1);
  EXPECT_EQ(target, "kept");
#ifndef _WIN32  // Windows has no named pipes among the files of a folder.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // The folder's message is dropped here so that the comparison below sees the pipe's alone.
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_EQ(Utility::getFileContents(dir / "pipe", target), 1);
  EXPECT_EQ(target, "kept");
  EXPECT_EQ(lastErrors(), "Unable to open file \"" + (dir / "pipe").string() + "\"\n");
#endif
}

TEST_F(FileUtilities, LoadYamlReportsEachFailure) {
  // The node starts with known content, so a failed load that touched it would show.
  YAML::Node node = YAML::Load("before: 1");
  EXPECT_FALSE(LoadYAML(node, dir / "none.yaml"));
  const auto path = (dir / "none.yaml").string();
  // Two lines are expected: the first from the file reader, the second from LoadYAML itself.
  EXPECT_EQ(lastErrors(), "Unable to open file \"" + path + "\"\nUnable to get data from " + path + "\n");
  EXPECT_EQ(node["before"].as<int>(), 1);

  ErrorLog::getInstance().clearLastErrors();
  ks::test::write_text(dir / "bad.yaml", "key: [1, 2\n");
  EXPECT_FALSE(LoadYAML(node, dir / "bad.yaml"));
  // Searching backwards from position 0 matches only at the start, which leaves the parser's own
  // wording after the colon open.
  EXPECT_EQ(lastErrors().rfind("Error parsing yaml " + (dir / "bad.yaml").string() + ": ", 0), 0u)
      << lastErrors();
  EXPECT_EQ(node["before"].as<int>(), 1);

  ks::test::write_text(dir / "two.yaml", "first: 1\n---\nsecond: 2\n");
  // Only the first document of a stream is loaded; what follows the --- line is not merged in.
  ASSERT_TRUE(LoadYAML(node, dir / "two.yaml", true));
  EXPECT_TRUE(node["first"]);
  EXPECT_FALSE(node["second"]);

  ks::test::write_text(dir / "empty.yaml", "");
  // An empty file loads successfully as a null node, and this replaces the content held before.
  ASSERT_TRUE(LoadYAML(node, dir / "empty.yaml"));
  EXPECT_TRUE(node.IsNull());
}

#ifndef _WIN32
// /proc/self/mem is a regular file whose read at offset 0 fails with EIO, as a failing disk's
// does: each reader fails naming the file and the error, and its target keeps what it held.
TEST_F(FileUtilities, AReadThatFailsIsNamedAndNothingOfItIsUsed) {
  const fs::path failing = "/proc/self/mem";
  const std::string line = "Unable to read file \"/proc/self/mem\": Input/output error\n";
  // Each row runs one reader. The function is true only if the reader failed and its target was
  // unchanged, and errors is the whole log text expected afterwards.
  struct Row {
    const char* reader;
    std::function<bool()> failedLeavingTarget;
    std::string errors;
  };
  const Row rows[] = {
      {"readFile",
       [&] {
         std::stringstream target;
         target << "kept";
         return Utility::readFile(failing, target) == 1 && target.str() == "kept";
       },
       line},
      {"getFileContents",
       [&] {
         std::string target = "kept";
         return Utility::getFileContents(failing, target) == 1 && target == "kept";
       },
       line},
      {"readWholeFile",
       [&] {
         std::string target = "kept";
         // This reader returns the system's error number and logs nothing, so its row expects
         // empty log text and turns the number into words itself.
         const int error = Utility::readWholeFile(failing, target);
         return error == EIO && target == "kept" && Utility::readErrorText(error) == "Input/output error";
       },
       ""},
      {"LoadYAML",
       [&] {
         YAML::Node node = YAML::Load("before: 1");
         return !LoadYAML(node, failing) && node["before"].as<int>() == 1;
       },
       line + "Unable to get data from /proc/self/mem\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reader);
    // The log is shared by all rows, so each must start with an empty list for the exact
    // comparison to hold.
    ErrorLog::getInstance().clearLastErrors();
    EXPECT_TRUE(row.failedLeavingTarget());
    EXPECT_EQ(lastErrors(), row.errors);
  }
}
#endif

TEST(PadToLength, WritesUpToAlignment) {
  struct Case {
    size_t position;
    uint32_t alignment;
    size_t written;
  };
  // Position 37 with alignment 32 needs 64 - 37 = 27 bytes to reach the next multiple. A position
  // already aligned gets none, and alignment 0 writes nothing.
  for (const auto& c : {Case{37, 32, 27}, Case{64, 32, 0}, Case{5, 0, 0}, Case{0, 16, 0}, Case{1, 4, 3}}) {
    std::ostringstream out;
    // The text written first puts the stream at the wanted position, and the check on the whole
    // content shows that this text is left alone.
    out << std::string(c.position, 'x');
    EXPECT_EQ(padToLength(out, c.alignment, '\xAB'), c.written);
    EXPECT_EQ(out.str(), std::string(c.position, 'x') + std::string(c.written, '\xAB'));
  }
}

TEST(YamlNumbers, DecimalOnly) {
  // The lambdas parse a scalar straight from YAML text and give nullopt for whatever does not fit
  // the type.
  auto u8 = [](const char* text) { return Utility::yamlDecimal<uint8_t>(YAML::Load(text)); };
  auto s32 = [](const char* text) { return Utility::yamlDecimal<int32_t>(YAML::Load(text)); };
  EXPECT_EQ(u8("010"), 10);  // yaml-cpp alone reads this as 8
  EXPECT_EQ(u8("255"), 255);
  EXPECT_EQ(u8("+7"), 7);
  // A value out of range is refused, not cut down: 256 would otherwise become 0 in eight bits.
  EXPECT_EQ(u8("256"), std::nullopt);
  EXPECT_EQ(u8("-1"), std::nullopt);
  EXPECT_EQ(u8("0x10"), std::nullopt);
  EXPECT_EQ(u8("1.5"), std::nullopt);
  EXPECT_EQ(u8("'12'"), 12);  // quoted scalars are still scalars
  EXPECT_EQ(u8("[1]"), std::nullopt);
  EXPECT_EQ(u8("~"), std::nullopt);
  EXPECT_EQ(s32("-010"), -10);
  // One sign is allowed, not two.
  EXPECT_EQ(s32("+-5"), std::nullopt);
  // This is one more than the largest int32_t, 2147483647.
  EXPECT_EQ(s32("2147483648"), std::nullopt);
  EXPECT_EQ(Utility::yamlDecimal<uint8_t>(YAML::Node()), std::nullopt);

  EXPECT_EQ(Utility::yamlDouble(YAML::Load("1.5")), 1.5);
  EXPECT_EQ(Utility::yamlDouble(YAML::Load("2")), 2.0);
  EXPECT_EQ(Utility::yamlDouble(YAML::Load("abc")), std::nullopt);
  // YAML knows .inf as a number, but the helper refuses it.
  EXPECT_EQ(Utility::yamlDouble(YAML::Load(".inf")), std::nullopt);
  EXPECT_EQ(Utility::yamlBool(YAML::Load("true")), true);
  EXPECT_EQ(Utility::yamlBool(YAML::Load("off")), false);
  EXPECT_EQ(Utility::yamlBool(YAML::Load("maybe")), std::nullopt);
}

TEST_F(FileUtilities, LogsFolderIsCreated) {
  const auto logs = Utility::getLogsPath();
  // Asking for the path also creates the folder, and asking again when it exists gives the same
  // path.
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(Utility::getLogsPath(), logs);
  EXPECT_EQ(Utility::getAppPath(), fs::path("./"));
  EXPECT_EQ(Utility::getDataPath(), fs::path("./data/"));
}

// The text of a failed write is the system's own for its number, not a C library text that
// happens to share the number.
TEST_F(FileUtilities, ErrorTextsAreTheSystemsOwn) {
  // The parent folder does not exist, so the write fails with the system's own error number.
  const int rc = Utility::replaceFile(dir / "missing" / "file.bin", "x");
  ASSERT_NE(rc, 0);
  const std::string text = Utility::systemErrorText(rc);
#ifdef _WIN32
  EXPECT_EQ(text, ks::platform::system_error_message(rc));
  // Windows numbers a missing path 3, which the C library reads as "no such process". This is why
  // the text is also searched for that word.
  EXPECT_NE(text, std::generic_category().message(rc));
  EXPECT_EQ(text.find("process"), std::string::npos) << text;
#else
  EXPECT_EQ(text, "No such file or directory");
#endif
  EXPECT_EQ(Utility::systemErrorText(EEXIST), std::generic_category().message(EEXIST));
}
}  // namespace
