// The game module build with the stand-in toolchain: the real system compiler and linker
// behind our translator, and fake tools that fail, hang or record how many run at once.
#include "shell/module_build.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "core/rpx_builder.h"
#include "core/rpx_loader.h"
#include "shell/build_screen.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace ks::test;

void write_executable(const fs::path& p, const std::string& text) {
  write_text(p, text);
  chmod(p.c_str(), 0755);
}

// A copy of the stand-in toolchain whose tools are links to the real ones.
void make_toolchain(const fs::path& t) {
  const fs::path src = KS_STANDIN_TOOLCHAIN;
  fs::create_directories(t);
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    const fs::path rel = e.path().lexically_relative(src);
    if (e.is_symlink()) {
      fs::create_symlink(fs::read_symlink(e.path()), t / rel);
    } else if (e.is_directory()) {
      fs::create_directories(t / rel);
    } else {
      fs::copy_file(e.path(), t / rel);
    }
  }
}

std::vector<u8> sample_rpx() {
  RpxImage image;
  const u16 text = image.add({.name = ".text", .flags = 0x6, .addr = 0x02000000,
                              .data = be_words({0x0FE00000, 0x0FE00000, 0x0FE00000, 0x0FE00000})});
  const u16 imports = image.add({.name = ".fimport_coreinit", .type = 0x80000002, .flags = 0x2,
                                 .addr = 0x02000100, .data = be_words({0, 0})});
  image.add_symbols({{"start", 0x02000000, text}, {"helper", 0x02000008, text},
                     {"OSReport", 0x02000100, imports}});
  return image.build();
}

struct Case {
  TempDir dir;
  fs::path game() const { return dir / "game"; }
  fs::path toolchain() const { return dir / "bin/toolchain"; }
  fs::path module_dir() const { return dir / "cache/SFHDRecomp/game_module"; }

  Case() {
    fs::create_directories(dir / "bin");
    fs::copy_file(KS_MODULE_BUILD_DRIVER, dir / "bin/driver");
    make_toolchain(toolchain());
    auto rpx = sample_rpx();
    fs::create_directories(game() / "code");
    std::ofstream(game() / "code/ostra.rpx", std::ios::binary)
        .write(reinterpret_cast<const char*>(rpx.data()), std::streamsize(rpx.size()));
  }
  ChildResult run(int cancel_ms = -1) {
    ChildOptions o;
    o.args = {game().string()};
    if (cancel_ms >= 0) o.args.push_back(std::to_string(cancel_ms));
    o.cwd = dir.path();
    o.home = dir / "home";
    o.env["XDG_CACHE_HOME"] = (dir / "cache").string();
    o.timeout_seconds = 120;
    return run_child(dir / "bin/driver", o);
  }
};

TEST(ModuleBuild, BuildsALoadableModuleWithTheRealCompiler) {
  Case c;
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("stage=3 failed=0 total=2")) << r.out << r.err;
  EXPECT_TRUE(fs::exists(c.module_dir() / "kestrel_game.dll"));
  EXPECT_FALSE(fs::exists(c.module_dir() / "work")) << "the work folder is removed";
  EXPECT_TRUE(fs::exists(c.module_dir() / "translate.log"));
  EXPECT_TRUE(fs::exists(c.module_dir() / "link.log"));
  EXPECT_THAT(r.err, HasSubstr("] building the game module in " + c.module_dir().string() + " ("));
  EXPECT_THAT(r.err, HasSubstr("] game module built: translated in "));
}

// The Windows build's command lines, run here by the same clang and lld-link the Windows
// toolchain ships: the DLL they make exports the module's entry point by name.
TEST(ModuleBuild, WindowsCommandLinesMakeADllExportingTheEntryPoint) {
  using namespace ks::game_module;
  const BuildSystem& win = windows_build();
  EXPECT_STREQ(win.python, "python\\python.exe");
  EXPECT_STREQ(win.clang, "llvm\\clang.exe");
  EXPECT_STREQ(win.linker, "llvm\\lld-link.exe");
  EXPECT_THAT(linux_build().compile_flags, ::testing::Contains("-fPIC"));
  EXPECT_THAT(win.compile_flags, ::testing::Not(::testing::Contains("-fPIC")));

  Case c;
  const fs::path T = c.toolchain();
  const fs::path src = c.dir / "src";
  fs::create_directories(src);
  ChildOptions o;
  o.cwd = c.dir.path();
  o.timeout_seconds = 120;
  o.args = {"-I", (T / "recomp/tools/recomp/recomp.py").string(), c.game().string() + "/code/ostra.rpx", "--out",
            src.string()};
  auto translated = run_child(T / "python/python3", o);
  ASSERT_EQ(translated.exit_code, 0) << translated.err;
  std::vector<fs::path> objects;
  for (const auto& e : fs::directory_iterator(src)) {
    if (e.path().extension() != ".cpp") continue;
    const fs::path obj = c.dir / (e.path().stem().string() + ".obj");
    o.args = compile_arguments(win, T, e.path(), obj);
    EXPECT_THAT(o.args, ::testing::Contains("--target=x86_64-pc-windows-msvc"));
    auto compiled = run_child(KS_CLANG, o);
    ASSERT_EQ(compiled.exit_code, 0) << e.path() << compiled.err;
    objects.push_back(obj);
  }
  ASSERT_FALSE(objects.empty());
  const fs::path dll = c.dir / "kestrel_game.dll";
  const std::string rsp = link_response(win, dll, objects);
  EXPECT_EQ(rsp.substr(0, rsp.find('\n') + 1),
            "-dll -noentry -nodefaultlib -machine:x64 -export:ks_game_module -out:\"" + dll.string() + "\"\n");
  write_text(c.dir / "link.rsp", rsp);
  o.args = {"@" + (c.dir / "link.rsp").string()};
  auto linked = run_child(KS_LLD_LINK, o);
  ASSERT_EQ(linked.exit_code, 0) << linked.out << linked.err;
  o.args = {"--coff-exports", dll.string()};
  auto exports = run_child(KS_LLVM_READOBJ, o);
  ASSERT_EQ(exports.exit_code, 0) << exports.err;
  EXPECT_THAT(exports.out, HasSubstr("Format: COFF-x86-64"));
  EXPECT_THAT(exports.out, HasSubstr("Name: ks_game_module\n"));
}

TEST(ModuleBuild, FailingTranslatorShowsTheLogTail) {
  Case c;
  std::string script = "#!/bin/sh\n";
  for (int i = 1; i <= 14; ++i) script += "echo line" + std::to_string(i) + "\n";
  script += "exit 3\n";
  fs::remove(c.toolchain() / "python/python3");
  write_executable(c.toolchain() / "python/python3", script);
  auto r = c.run();
  std::string tail;
  for (int i = 3; i <= 14; ++i) tail += "line" + std::to_string(i) + "\n";
  EXPECT_THAT(r.out, HasSubstr("stage=0 failed=1"));
  EXPECT_THAT(r.out, HasSubstr("Translating the game's code failed:\n" + tail));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("line2\n")));
  // The log says what the build screen shows, and where the whole log is.
  EXPECT_THAT(r.err, HasSubstr("E building the game module failed: Translating the game's code failed:\n"));
  EXPECT_THAT(r.err, HasSubstr("line14\n"));
  EXPECT_THAT(r.err, HasSubstr("E the build's log is " + (c.module_dir() / "translate.log").string() + "\n"));
}

// The work folder is deleted only when the build made it; a user's folder of that name, or
// files in the working folder when no user folder exists, are never touched.
TEST(ModuleBuild, NeverDeletesAWorkFolderItDidNotMake) {
  Case c;
  write_text(c.module_dir() / "work/notes.txt", "mine");
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("failed=1"));
  EXPECT_THAT(r.out, HasSubstr("holds files Kestrel did not put there"));
  EXPECT_EQ(read_text(c.module_dir() / "work/notes.txt"), "mine");

  // Without HOME and the XDG folders nothing falls back to the working folder.
  write_text(c.dir / "work/keep.txt", "precious");
  ChildOptions o;
  o.args = {c.game().string()};
  o.cwd = c.dir.path();
  o.timeout_seconds = 120;
  auto bare = run_child(c.dir / "bin/driver", o);
  EXPECT_THAT(bare.out, HasSubstr("stage=0 failed=1")) << bare.out << bare.err;
  EXPECT_THAT(bare.out, HasSubstr("There is no folder for the game code"));
  EXPECT_EQ(read_text(c.dir / "work/keep.txt"), "precious");
}

TEST(ModuleBuild, AnEarlierBuildsWorkFolderIsReplaced) {
  Case c;
  c.run(0);  // cancelled at once: the work folder may stay behind with its marker
  write_text(c.module_dir() / "work/src/stale.cpp", "int stale;");
  write_text(c.module_dir() / "work/.kestrel-module-build", "\n");
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("stage=3 failed=0 total=2")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(c.module_dir() / "work"));
}

TEST(ModuleBuild, FailingPartNamesItsSourceAndKeepsTheOldModule) {
  Case c;
  write_text(c.module_dir() / "kestrel_game.dll", "old module");
  fs::remove(c.toolchain() / "llvm/clang");
  write_executable(c.toolchain() / "llvm/clang",
                   "#!/bin/sh\ncase \"$*\" in *module.cpp*) echo 'module.cpp:1: error: boom'; exit 1;; esac\n"
                   "exec " KS_CLANG " \"$@\"\n");
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("failed=1"));
  EXPECT_THAT(r.out, HasSubstr("Compiling module.cpp failed:\nmodule.cpp:1: error: boom\n"));
  EXPECT_EQ(read_text(c.module_dir() / "kestrel_game.dll"), "old module");
}

TEST(ModuleBuild, MissingCompilerCannotStart) {
  Case c;
  fs::remove(c.toolchain() / "llvm/clang");
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("couldn't start the compiler (" + (c.toolchain() / "llvm/clang").string() + ")"));
}

TEST(ModuleBuild, FailingLinkerShowsItsLog) {
  Case c;
  fs::remove(c.toolchain() / "llvm/ld.lld");
  write_executable(c.toolchain() / "llvm/ld.lld", "#!/bin/sh\necho \"undefined symbol: x\"\nexit 1\n");
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("stage=2 failed=1"));
  EXPECT_THAT(r.out, HasSubstr("Linking the game code failed:\nundefined symbol: x\n"));
}

// A piece that fails without printing a word is named with its status, and with its log where
// the build keeps it (a part's log goes with the work folder), on screen and in the log.
TEST(ModuleBuild, APieceThatFailsSilentlyIsNamedWithItsStatusAndLog) {
  constexpr const char* kTranslating = "Translating the game's code failed:\n";
  struct Row {
    const char* piece;
    const char* script;  // none: the piece is missing
    const char* failed;
    const char* said;
    const char* log;  // in the module folder; none: not named
  } rows[] = {
      {"python/python3", "#!/bin/sh\nexit 3\n", kTranslating, " ended with status 3 and printed nothing",
       "translate.log"},
      {"python/python3", nullptr, kTranslating, " could not be started", "translate.log"},
      {"llvm/clang", "#!/bin/sh\ncase \"$*\" in *module.cpp*) exit 5;; esac\nexec " KS_CLANG " \"$@\"\n",
       "Compiling module.cpp failed:\n", " ended with status 5 and printed nothing", nullptr},
      {"llvm/ld.lld", "#!/bin/sh\nexit 7\n", "Linking the game code failed:\n",
       " ended with status 7 and printed nothing", "link.log"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.piece) + (row.script ? "" : " missing"));
    Case c;
    const fs::path piece = c.toolchain() / row.piece;
    fs::remove(piece);
    if (row.script) write_executable(piece, row.script);
    auto r = c.run();
    const std::string said = std::string(row.failed) + piece.string() + row.said +
                             (row.log ? " (its log is " + (c.module_dir() / row.log).string() + ")" : "") + "\n";
    EXPECT_THAT(r.out, HasSubstr(" failed=1 "));
    EXPECT_THAT(r.out, ::testing::EndsWith("\n" + said));
    EXPECT_THAT(r.err, HasSubstr("E building the game module failed: " + said)) << r.err;
  }
}

TEST(ModuleBuild, CancelDuringTranslationStopsIt) {
  Case c;
  fs::remove(c.toolchain() / "python/python3");
  write_executable(c.toolchain() / "python/python3", "#!/bin/sh\nexec sleep 30\n");
  auto r = c.run(200);
  EXPECT_THAT(r.out, HasSubstr("failed=1"));
  EXPECT_THAT(r.out, HasSubstr("Cancelled."));
  double seconds = 99;
  std::sscanf(r.out.c_str() + r.out.find("seconds=") + 8, "%lf", &seconds);
  EXPECT_LT(seconds, 5.0);
}

TEST(ModuleBuild, CancelDuringCompilationStopsEveryCompiler) {
  Case c;
  fs::remove(c.toolchain() / "llvm/clang");
  write_executable(c.toolchain() / "llvm/clang", "#!/bin/sh\nexec sleep 30\n");
  auto r = c.run(1500);
  EXPECT_THAT(r.out, HasSubstr("stage=1 failed=1"));
  EXPECT_THAT(r.out, HasSubstr("Cancelled."));
}

// A runtime killed while its compilers run: they end with it, and the next start builds the
// module in the same folder.
TEST(ModuleBuild, ARestartAfterAKillDuringTheBuildCompletesIt) {
  Case c;
  const fs::path clang = c.toolchain() / "llvm/clang";
  const fs::path real = fs::read_symlink(clang);
  fs::remove(clang);
  // Each compiler notes its process id, kills the runtime and would go on for half a minute.
  write_executable(clang, "#!/bin/sh\ntouch \"" + (c.dir / "compiler.").string() +
                              "$$\"\nkill -KILL $PPID\nexec sleep 30\n");
  auto killed = c.run();
  EXPECT_EQ(killed.signal, 9) << killed.out << killed.err;
  fs::remove(clang);
  fs::create_symlink(real, clang);

  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("stage=3 failed=0 total=2")) << r.out << r.err;
  EXPECT_TRUE(fs::exists(c.module_dir() / "kestrel_game.dll"));
  int compilers = 0;
  for (const auto& e : fs::directory_iterator(c.dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("compiler.", 0) != 0) continue;
    ++compilers;
    const int pid = std::stoi(name.substr(9));
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    const bool running = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    EXPECT_FALSE(running) << "compiler " << pid << " outlived the runtime that started it";
  }
  EXPECT_GE(compilers, 1);
}

TEST(ModuleBuild, CompilersRunAtMostTheJobLimitAtOnce) {
  Case c;
  // Many small parts: the translator writes twelve sources, the compiler records overlap.
  fs::remove(c.toolchain() / "python/python3");
  write_executable(c.toolchain() / "python/python3",
                   "#!/bin/sh\nout=\"$5\"\nfor i in 01 02 03 04 05 06 07 08 09 10 11 12; do echo x > \"$out/p$i.cpp\"; done\n");
  const fs::path trace = c.dir / "trace";
  fs::remove(c.toolchain() / "llvm/clang");
  write_executable(c.toolchain() / "llvm/clang",
                   "#!/bin/sh\nmkdir \"" + trace.string() + ".$$\"\nn=$(ls -d \"" + trace.string() +
                       ".\"* | wc -l)\necho $n >> \"" + trace.string() + "\"\nsleep 0.2\nrmdir \"" +
                       trace.string() + ".$$\"\n: > \"$(eval echo \\${$#})\"\n");
  fs::remove(c.toolchain() / "llvm/ld.lld");
  write_executable(c.toolchain() / "llvm/ld.lld", "#!/bin/sh\nexit 1\n");
  auto r = c.run();
  EXPECT_THAT(r.out, HasSubstr("total=12 done_parts=12"));
  std::ifstream in(trace);
  int n = 0, most = 0, count = 0;
  while (in >> n) {
    most = std::max(most, n);
    ++count;
  }
  EXPECT_EQ(count, 12);
  // The limit follows the free memory at the moment the build asks, which this test cannot
  // pin; the hardware-thread and 32-job caps hold whatever the memory is.
  EXPECT_LE(unsigned(most), std::min(32u, std::max(1u, std::thread::hardware_concurrency())));
}

TEST(ModuleBuild, JobLimitRule) {
  const unsigned long long gib = 1ull << 30;
  EXPECT_EQ(ks::game_module::compile_job_limit_for(gib * 33 / 2, 8), 8u);
  EXPECT_EQ(ks::game_module::compile_job_limit_for(gib * 6, 16), 5u);
  EXPECT_EQ(ks::game_module::compile_job_limit_for(gib * 29 / 10, 16), 1u);
  EXPECT_EQ(ks::game_module::compile_job_limit_for(gib * 40, 64), 32u);
  EXPECT_EQ(ks::game_module::compile_job_limit_for(gib * 40, 0), 1u);
}

TEST(ModuleBuild, LogTail) {
  TempDir d;
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "l" + std::to_string(i) + "\r\n";
  write_text(d / "a.log", text);
  std::string expected;
  for (int i = 19; i <= 30; ++i) expected += "l" + std::to_string(i) + "\n";
  EXPECT_EQ(ks::game_module::log_tail(d / "a.log"), expected);
  write_text(d / "b.log", "one\ntwo");
  EXPECT_EQ(ks::game_module::log_tail(d / "b.log"), "one\ntwo\n");
  write_text(d / "c.log", "");
  EXPECT_EQ(ks::game_module::log_tail(d / "c.log"), "");
  EXPECT_EQ(ks::game_module::log_tail(d / "missing.log"), "");
}

TEST(ModuleBuild, RunChildCases) {
  TempDir d;
  ks::game_module::BuildProgress p;
  EXPECT_EQ(ks::game_module::run_child("/bin/true", {}, d / "no/such/folder/log", &p), -1);
  EXPECT_EQ(ks::game_module::run_child(d / "missing-program", {}, d / "log", &p), -1);
  EXPECT_TRUE(fs::exists(d / "log")) << "the log is created before the start fails";
  EXPECT_EQ(ks::game_module::run_child("/bin/true", {}, d / "log", &p), 0);
  EXPECT_EQ(ks::game_module::run_child("/bin/sh", {"-c", "echo hi; exit 4"}, d / "log", &p), 4);
  EXPECT_EQ(read_text(d / "log"), "hi\n");
  EXPECT_EQ(ks::game_module::run_child("/bin/sh", {"-c", "kill -SEGV $$"}, d / "log", &p), -11);
  EXPECT_EQ(ks::game_module::quote("a b"), "\"a b\"");
}

TEST(BuildScreen, FractionStatusAndIntro) {
  ks::game_module::BuildProgress p;
  EXPECT_NEAR(ks::setup::build_fraction(p, 75), 0.291, 1e-9);
  EXPECT_EQ(ks::setup::build_status(p, 75), "Translating the game's code...   1:15");
  EXPECT_EQ(ks::setup::build_status(p, 3665), "Translating the game's code...   61:05");
  p.stage = 1;
  EXPECT_NEAR(ks::setup::build_fraction(p, 0), 0.3, 1e-9);
  p.parts_total = 40;
  p.parts_done = 10;
  EXPECT_NEAR(ks::setup::build_fraction(p, 0), 0.4625, 1e-9);
  EXPECT_EQ(ks::setup::build_status(p, 5), "Compiling: 10 of 40 parts   0:05");
  p.stage = 2;
  EXPECT_NEAR(ks::setup::build_fraction(p, 0), 0.96, 1e-9);
  EXPECT_EQ(ks::setup::build_status(p, 5), "Putting it together...");
  p.stage = 3;
  EXPECT_EQ(ks::setup::build_fraction(p, 0), 1.0);
  const std::string explain = "Kestrel translates the code from your copy of the game and compiles it for this PC. "
                              "This happens once, takes a few minutes and works offline. Nothing from the game is "
                              "uploaded or shared.";
  EXPECT_EQ(ks::setup::build_intro(""), explain);
  EXPECT_EQ(ks::setup::build_intro("the game code hasn't been built yet"),
            "The game code hasn't been built yet. " + explain);
}
}  // namespace

namespace {
// Kestrel beside the case's toolchain, started on the case's dump with no module built yet.
ChildOptions startup_options(const Case& c) {
  fs::copy_file(KS_TEST_KESTREL, c.dir / "bin/kestrel");
  write_text(c.game() / "meta/meta.xml", "<menu><title_id>000500004B535431</title_id></menu>");
  fs::create_directories(c.game() / "content");
  ChildOptions o;
  o.args = {"--game", c.game().string()};
  o.cwd = c.dir.path();
  o.home = c.dir / "home";
  o.inherit = {"DISPLAY", "XAUTHORITY"};
  o.env = {{"XDG_CACHE_HOME", (c.dir / "cache").string()},
           {"KS_TEST_IDENTITY_SHA1", ks::rpx::sha1_hex(sample_rpx())},
           {"KS_NO_MSGBOX", "1"}};  // a message box would outlive the process and hold its output
  o.timeout_seconds = 120;
  return o;
}

// Start-up without a module but with the toolchain beside the runtime: the build screen
// builds it, and the start-up loads the new module from the module folder.
TEST(ModuleBuild, StartupBuildsAndLoadsTheModule) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  Case c;
  ChildOptions o = startup_options(c);
  o.env["KS_INPUT"] = "";
  o.signal_when_err_contains = "KS_INPUT: 0 scripted steps";
  auto r = run_child(c.dir / "bin/kestrel", o);
  // The fixture's code traps once the cores run, which may come before or after the close.
  EXPECT_FALSE(r.timed_out) << r.err;
  if (r.err.find("[fatal]") == std::string::npos) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("] window closed, exiting\n"));
  } else {
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("] GPU thread started ("));
  }
  EXPECT_THAT(r.err, HasSubstr("] game module: the game code hasn't been built yet; building it\n"));
  EXPECT_THAT(r.err, HasSubstr("] game module built: "));
  EXPECT_THAT(r.err, HasSubstr("] game module " + (c.module_dir() / "kestrel_game.dll").string() +
                                   " (build standin-1)\n"));
  EXPECT_THAT(r.err, HasSubstr("] imports: 1/1 functions implemented, 0 data imports\n"));
}

// A scripted or headless start (KS_NO_MSGBOX) has nobody to answer the build screen's "Try
// again" or "Quit": a build that fails ends the run with a non-zero status and its reason.
TEST(ModuleBuild, AFailedBuildWithNobodyToAnswerEndsTheRunWithItsReason) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
  Case c;
  fs::remove(c.toolchain() / "python/python3");
  write_executable(c.toolchain() / "python/python3", "#!/bin/sh\necho no translation here\nexit 3\n");
  auto r = run_child(c.dir / "bin/kestrel", startup_options(c));
  EXPECT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("E [fatal] The game code couldn't be built for this PC: Translating the game's code "
                               "failed:\nno translation here\n"));
}
}  // namespace
