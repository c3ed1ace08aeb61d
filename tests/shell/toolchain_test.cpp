// The toolchain sits beside the executable, so these run the driver from a copy of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using ks::test::TempDir;
using ks::test::write_text;

struct Copy {
  TempDir dir;
  fs::path bin() const { return dir / "bin"; }
  fs::path tool() const { return dir / "bin/toolchain"; }
  Copy() {
    fs::create_directories(bin());
    fs::copy_file(KS_MODULE_DRIVER, bin() / "module_driver");
    fs::permissions(bin() / "module_driver", fs::perms::owner_all);
  }
  void full_toolchain() const {
    for (const char* f : {"python/python3", "llvm/clang", "llvm/ld.lld", "recomp/tools/recomp/recomp.py"})
      write_text(tool() / f, "");
    fs::create_directories(tool() / "recomp/runtime/include");
  }
  ks::test::ChildResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    ks::test::ChildOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.home = dir / "home";
    o.env = std::move(env);
    o.env["KS_NO_MSGBOX"] = "1";
    return ks::test::run_child(bin() / "module_driver", o);
  }
};

TEST(Toolchain, AvailableOnlyWithAllFourTools) {
  Copy c;
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("exe_dir=" + c.bin().string() + "\navailable=0\n"));
  c.full_toolchain();
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("available=1"));
  fs::remove_all(c.tool() / "recomp/runtime/include");
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("available=1")) << "the header folder is not tested";
  for (const char* f : {"python/python3", "llvm/clang", "llvm/ld.lld", "recomp/tools/recomp/recomp.py"}) {
    SCOPED_TRACE(f);
    c.full_toolchain();
    fs::remove(c.tool() / f);
    EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("available=0"));
  }
}

TEST(Toolchain, BuildIdIsTheFirstWord) {
  Copy c;
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("build_id=[]"));
  const std::pair<const char*, const char*> cases[] = {
      {"abc def\nmore\n", "abc"}, {"\n\n   word\t\n", "word"}, {"", ""}, {" \n\t ", ""}, {"last", "last"}};
  for (const auto& [text, word] : cases) {
    write_text(c.tool() / "BUILD_ID", text);
    EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr(std::string("build_id=[") + word + "]\n")) << text;
  }
}

TEST(Toolchain, BuildIdDecidesWhichModulesLoad) {
  Copy c;
  const std::pair<const char*, std::string> cases[] = {
      {"tool-7", "the game code was built by another version of Kestrel (test-build-1, this one is tool-7)"},
      {"test-build-1 and more", ""},
      {"TEST-BUILD-1", "the game code was built by another version of Kestrel (test-build-1, this one is TEST-BUILD-1)"},
      {"", ""},
  };
  for (const auto& [id, result] : cases) {
    write_text(c.tool() / "BUILD_ID", id);
    EXPECT_THAT(c.run({"load", KS_TEST_MODULE}).out, HasSubstr("result=[" + result + "]\n")) << id;
  }
  write_text(c.tool() / "BUILD_ID", "tool-7");
  EXPECT_THAT(c.run({"load", KS_TEST_MODULE}, {{"KS_TEST_MODULE_VARIANT", "other_build_and_feature"}}).out,
              HasSubstr("result=[the game code was built by another version of Kestrel (other-build, this one is tool-7)]"));
  fs::remove(c.tool() / "BUILD_ID");
  EXPECT_THAT(c.run({"load", KS_TEST_MODULE}, {{"KS_TEST_MODULE_VARIANT", "other_build"}}).out,
              HasSubstr("result=[]")) << "no BUILD_ID accepts any build id";
}

TEST(Toolchain, ModulePathPrefersTheVariableThenBesideTheExecutable) {
  Copy c;
  const auto cache = (c.dir / "home/.cache/SFHDRecomp/game_module").string();
  auto out = c.run({"path"}).out;
  EXPECT_THAT(out, HasSubstr("module_path=[" + cache + "/kestrel_game.dll]\n"));
  EXPECT_THAT(out, HasSubstr("default_dir=[" + cache + "]\n"));
  EXPECT_FALSE(fs::exists(cache)) << "nothing creates the module folder in advance";
  write_text(c.bin() / "kestrel_game.dll", "");
  EXPECT_THAT(c.run({"path"}).out, HasSubstr("module_path=[" + (c.bin() / "kestrel_game.dll").string() + "]"));
  EXPECT_THAT(c.run({"path"}, {{"KS_GAME_MODULE", "/some/where.so"}}).out, HasSubstr("module_path=[/some/where.so]"));
  EXPECT_THAT(c.run({"path"}, {{"KS_GAME_MODULE", ""}}).out, HasSubstr("module_path=[]"));
}
}  // namespace
