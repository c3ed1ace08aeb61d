#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kFailure = "An error has occured! See the error log for details.";

ks::test::ChildResult run(const fs::path& folder) {
  ks::test::ChildOptions options;
  options.cwd = folder;
  options.home = folder / "home";
  return ks::test::run_child(TSFHDR_RANDO, options);
}

TEST(RandoProgram, EmptyFolderWritesTheDefaultConfigAndFailsWithoutModelData) {
  ks::test::TempDir dir;
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.out.find("Creating default config\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "config.yaml"));
  EXPECT_TRUE(fs::is_directory(dir / "logs"));
  // The default colours come from the model's data, which this folder lacks.
  EXPECT_FALSE(fs::exists(dir / "preferences.yaml"));
  const std::string log = ks::test::read_text(dir / "Error Log.txt");
  EXPECT_EQ(log.rfind("Program opened ", 0), 0u);
  EXPECT_NE(log.find("Failed to create config, error MODEL_ERROR\n"), std::string::npos) << log;
  EXPECT_NE(result.out.find("Failed to create config, error MODEL_ERROR\n"), std::string::npos);
}

TEST(RandoProgram, FolderWithModelDataWritesBothFilesAndFailsWithoutADump) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "data/customizer/Pell/metadata.yaml",
                       "default_hero_colors:\n  Hair: FF0000\ndefault_casual_colors:\n  Shirt: 00FF00\n");
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(fs::is_regular_file(dir / "config.yaml"));
  EXPECT_TRUE(fs::is_regular_file(dir / "preferences.yaml"));
  EXPECT_NE(result.out.find("Creating default preferences\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_NE(ks::test::read_text(dir / "preferences.yaml").find("Hair: FF0000"), std::string::npos);
}

TEST(RandoProgram, UnwritableLogsFolderEndsInOrder) {
  ks::test::TempDir dir;
  ks::test::write_text(dir / "logs", "a file where the folder belongs");
  const auto result = run(dir.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_NE(result.out.find(kFailure), std::string::npos) << result.out;
  EXPECT_NE(ks::test::read_text(dir / "Error Log.txt").find("Unexpected error: "), std::string::npos);
}
}  // namespace
