// The toolchain sits beside the executable, so these run the driver from a copy of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>

#include "shell/module_build.h"
#include "shell/toolchain.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#endif

namespace {
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using ks::test::TempDir;
using ks::test::write_text;
namespace gm = ks::game_module;

#ifdef _WIN32
constexpr const char* kExe = ".exe";
#else
constexpr const char* kExe = "";
#endif
// The order matters: the message test uses one index for this array and for toolchain_piece_names,
// and its rows list what is lacking as indices into it.
const char* const kTools[] = {gm::kToolchainPython, gm::kToolchainClang, gm::kToolchainLinker, gm::kToolchainTranslator};

// The value after "<name>=" up to the line's end.
std::string field(const std::string& out, const std::string& name) {
  // Takes the first match anywhere in the output, not only at a line's start, so a name that ends
  // another field's name could match that one. From "build_id=[abc]\n" the name "build_id" gives
  // "[abc]". An absent field gives a marker text, which then shows up in the failed comparison.
  const size_t at = out.find(name + "=");
  if (at == std::string::npos) return "<no " + name + ">";
  const size_t start = at + name.size() + 1;
  // On a last line without a newline, find gives npos and the length stays huge, so substr runs to
  // the end of the output.
  return out.substr(start, out.find('\n', start) - start);
}
#ifdef _WIN32
fs::path local_app_data() {
  PWSTR folder = nullptr;
  fs::path p;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) p = folder;
  // Freed whether or not the call succeeded; a null pointer is allowed here. The path has already
  // copied the text.
  CoTaskMemFree(folder);
  return p;
}
#endif
// Strips the brackets the driver prints around a value, so an empty value ("[]" gives "") stays
// distinct from a missing field, which comes back as the "not in brackets" text. The size check
// comes first because front() and back() need a non-empty string.
std::string in_brackets(const std::string& out, const std::string& name) {
  const std::string v = field(out, name);
  return v.size() >= 2 && v.front() == '[' && v.back() == ']' ? v.substr(1, v.size() - 2) : "<not in brackets: " + v + ">";
}

// A private installation for one test: a temporary folder with the driver in bin. The toolchain
// folder beside it doesn't exist until a test writes into it, so a fresh Copy stands for an
// installation without a toolchain.
struct Copy {
  TempDir dir;
  fs::path bin() const { return dir / "bin"; }
  fs::path tool() const { return dir / "bin/toolchain"; }
  fs::path driver() const { return bin() / (std::string("module_driver") + kExe); }
  Copy() {
    fs::create_directories(bin());
    fs::copy_file(KS_MODULE_DRIVER, driver());
    // Replaces the copied file's mode, so the owner can execute the copy whatever mode the built
    // driver had.
    fs::permissions(driver(), fs::perms::owner_all);
  }
  // Empty files are enough, since the driver's availability check is only about the pieces being
  // there. Calling it again puts back a piece that a test removed.
  void full_toolchain() const {
    for (const char* f : kTools) write_text(tool() / f, "");
    fs::create_directories(tool() / "recomp/runtime/include");
  }
  // Starts the driver with the temporary folder, not bin, as its working folder, so a toolchain
  // looked up relative to the working folder would not be found. The home folder set here is the
  // one the module path test expects on Linux. KS_NO_MSGBOX is set last and overrides a caller's
  // value.
  ks::test::ChildResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) const {
    ks::test::ChildOptions o;
    o.args = std::move(args);
    o.cwd = dir.path();
    o.home = dir / "home";
    o.env = std::move(env);
    o.env["KS_NO_MSGBOX"] = "1";
    return ks::test::run_child(driver(), o);
  }
};

TEST(Toolchain, AvailableOnlyWithAllFourTools) {
  Copy c;
  const auto out = c.run({"toolchain"}).out;
  EXPECT_EQ(fs::path(field(out, "exe_dir")), c.bin()) << out;
  // The newlines on both sides pin the whole line, so neither a longer field name nor a longer
  // value can match.
  EXPECT_THAT(out, HasSubstr("\navailable=0\n"));
  c.full_toolchain();
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("available=1"));
  fs::remove_all(c.tool() / "recomp/runtime/include");
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("available=1")) << "the header folder is not tested";
  for (const char* f : kTools) {
    SCOPED_TRACE(f);
    // Restores the piece removed in the previous turn, so exactly one is missing each time.
    c.full_toolchain();
    fs::remove(c.tool() / f);
    EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("available=0"));
  }
}

// Without a toolchain that can build, the start names the toolchain folder and exactly the
// pieces it lacks, as the README names them; no build.bat, which nothing ships.
TEST(Toolchain, WithoutItsPiecesTheMessageNamesTheFolderAndWhatItLacks) {
  const auto names = gm::toolchain_piece_names(
#ifdef _WIN32
      true
#else
      false
#endif
  );
  // Fatal on a mismatch, because the loops below use the same index for names and kTools.
  ASSERT_EQ(names.size(), std::size(kTools));
  // One state of the toolchain folder: make sets it up in a fresh Copy, and lacking holds the
  // indices of the pieces the message must name. lacking must not be empty, since the trace below
  // reads its first element.
  struct Row {
    const char* what;
    std::function<void(const Copy&)> make;
    std::vector<size_t> lacking;
  };
  std::vector<Row> rows = {
      {"no toolchain folder", [](const Copy&) {}, {0, 1, 2, 3}},
      {"an empty toolchain folder", [](const Copy& c) { fs::create_directories(c.tool()); }, {0, 1, 2, 3}},
      {"only BUILD_ID", [](const Copy& c) { write_text(c.tool() / "BUILD_ID", "tool-7"); }, {0, 1, 2, 3}},
  };
  // The lambda runs only after this loop has ended, so it captures i by value. For i = 2 it writes
  // all four pieces, removes kTools[2] and expects only names[2] in the message.
  for (size_t i = 0; i < std::size(kTools); ++i)
    rows.push_back({"one piece missing", [i](const Copy& c) { c.full_toolchain(); fs::remove(c.tool() / kTools[i]); }, {i}});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + " " + std::to_string(row.lacking.front()));
    Copy c;
    row.make(c);
    const std::string message = in_brackets(c.run({"no_toolchain"}).out, "message");
    const std::string head =
        "the game code hasn't been built yet. Kestrel builds the game module from your dump with the toolchain in ";
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // folder is then whatever stands between this head and ", which lacks ".
    ASSERT_EQ(message.rfind(head, 0), 0u) << message;
    const size_t lacks = message.find(", which lacks ");
    ASSERT_NE(lacks, std::string::npos) << message;
    // Compared as paths, so a different choice of separators on Windows doesn't count as a
    // difference.
    EXPECT_EQ(fs::path(message.substr(head.size(), lacks - head.size())), c.bin() / "toolchain") << message;
    for (size_t i = 0; i < names.size(); ++i) {
      const bool lacking = std::find(row.lacking.begin(), row.lacking.end(), i) != row.lacking.end();
      // Checks both directions: a lacking piece must be named and a present one must not be. The
      // search covers the whole message, folder included, so a piece's name must not occur
      // elsewhere in it.
      EXPECT_EQ(message.find(names[i]) != std::string::npos, lacking) << names[i] << " in " << message;
    }
    EXPECT_THAT(message, ::testing::Not(HasSubstr("build.bat")));
  }
}

#ifndef _WIN32
// Every piece and every variable the message names, and the section it points to, are in the
// README of its system: README.txt of the Windows package, README.md on Linux.
TEST(Toolchain, TheMessageSaysOnlyWhatItsReadmeSays) {
  // The flag is passed to both functions under test, so the Windows wording is checked here too,
  // although this test is built only on other systems.
  struct Form {
    bool windows;
    const char* readme;
    const char* heading;  // as the README writes it
    const char* section;  // as the message names it
  };
  const Form forms[] = {
      {true, KS_SOURCE_DIR "/cmake/windows/package_readme.txt", "\nWhat you supply\n", "What you supply"},
      {false, KS_SOURCE_DIR "/README.md", "\n## Set up and run (Debian 12)\n", "Set up and run (Debian 12)"}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.readme);
    const std::string readme = ks::test::read_text(f.readme);
    const auto names = gm::toolchain_piece_names(f.windows);
    const std::string message = gm::no_toolchain_message("the game code hasn't been built yet", "T", names, f.windows);
    for (const auto& name : names) {
      EXPECT_THAT(message, HasSubstr(name));
      EXPECT_THAT(readme, HasSubstr(name));
    }
    const std::regex variable("KS_[A-Z0-9_]+");
    size_t variables = 0;
    for (std::sregex_iterator it(message.begin(), message.end(), variable), end; it != end; ++it, ++variables)
      EXPECT_THAT(readme, HasSubstr(it->str()));
    // Without this count, a message that names no variable would pass, as the loop above would
    // check nothing.
    EXPECT_GT(variables, 0u);
    EXPECT_THAT(readme, HasSubstr(f.heading));
    EXPECT_THAT(message, HasSubstr(std::string("\"") + f.section + "\""));
  }
}
#endif

TEST(Toolchain, BuildIdIsTheFirstWord) {
  Copy c;
  // No BUILD_ID file exists yet; that reads as an empty id, not as an error.
  EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr("build_id=[]"));
  const std::pair<const char*, const char*> cases[] = {
      {"abc def\nmore\n", "abc"}, {"\n\n   word\t\n", "word"}, {"", ""}, {" \n\t ", ""}, {"last", "last"}};
  for (const auto& [text, word] : cases) {
    write_text(c.tool() / "BUILD_ID", text);
    // The closing bracket and newline rule out a longer value: "abc def" must give exactly
    // "[abc]".
    EXPECT_THAT(c.run({"toolchain"}).out, HasSubstr(std::string("build_id=[") + word + "]\n")) << text;
  }
}

TEST(Toolchain, BuildIdDecidesWhichModulesLoad) {
  Copy c;
  // Pairs a BUILD_ID text with the loader's result, where an empty result means the module loaded.
  // The test module reports "test-build-1" by default. "test-build-1 and more" matches through its
  // first word, "TEST-BUILD-1" fails because case counts, and an empty id turns the comparison
  // off.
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
  // This variant has two faults, a foreign build id and a missing feature; the build id is the one
  // that must be reported.
  EXPECT_THAT(c.run({"load", KS_TEST_MODULE}, {{"KS_TEST_MODULE_VARIANT", "other_build_and_feature"}}).out,
              HasSubstr("result=[the game code was built by another version of Kestrel (other-build, this one is tool-7)]"));
  fs::remove(c.tool() / "BUILD_ID");
  EXPECT_THAT(c.run({"load", KS_TEST_MODULE}, {{"KS_TEST_MODULE_VARIANT", "other_build"}}).out,
              HasSubstr("result=[]")) << "no BUILD_ID accepts any build id";
}

TEST(Toolchain, ModulePathPrefersTheVariableThenBesideTheExecutable) {
  Copy c;
#ifdef _WIN32
  // The known folder, which no variable of the child's moves.
  const fs::path cache = local_app_data() / "SFHDRecomp/game_module";
  // On Windows this is the real user's folder and may be there from earlier use, so its absence
  // can be checked only if it was absent before the driver ran.
  const bool existed = fs::exists(cache);
#else
  const fs::path cache = c.dir / "home/.cache/SFHDRecomp/game_module";
  const bool existed = false;
#endif
  auto out = c.run({"path"}).out;
  EXPECT_EQ(fs::path(in_brackets(out, "module_path")), cache / "kestrel_game.dll") << out;
  EXPECT_EQ(fs::path(in_brackets(out, "default_dir")), cache) << out;
  if (!existed) {
    EXPECT_FALSE(fs::exists(cache)) << "nothing creates the module folder in advance";
  }
  write_text(c.bin() / "kestrel_game.dll", "");
  EXPECT_EQ(fs::path(in_brackets(c.run({"path"}).out, "module_path")), c.bin() / "kestrel_game.dll");
  // The file beside the executable is still there, so this shows that the variable wins over it,
  // and that the path it names needn't exist.
  EXPECT_THAT(c.run({"path"}, {{"KS_GAME_MODULE", "/some/where.so"}}).out, HasSubstr("module_path=[/some/where.so]"));
  // A variable that is set but empty still counts as set: the path is empty, with no fall back to
  // the file beside the executable.
  EXPECT_THAT(c.run({"path"}, {{"KS_GAME_MODULE", ""}}).out, HasSubstr("module_path=[]"));
}

#ifdef _WIN32
// Gives the UTF-8 text with backslashes, the form in which the arguments are recorded. It takes a
// copy because make_preferred changes the path in place. u8string yields char8_t in C++20, hence
// the copy into a plain string.
std::string u8(fs::path p) {
  const auto s = p.make_preferred().u8string();
  return std::string(s.begin(), s.end());
}

// One run of the stand-in program: its working folder and the arguments it was given.
struct Record {
  fs::path cwd;
  std::vector<std::string> argv;
};
std::vector<Record> records(const fs::path& folder, const std::string& role) {
  std::vector<Record> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().rfind(role + "-", 0) != 0) continue;
    std::istringstream in(ks::test::read_text(e.path()));
    Record r;
    std::string line;
    std::getline(in, line);
    // Goes through u8string so that the bytes are decoded as UTF-8 and not in the system's code
    // page.
    r.cwd = fs::path(std::u8string(line.begin(), line.end()));
    while (std::getline(in, line)) r.argv.push_back(line);
    out.push_back(r);
  }
  return out;
}

// The build of the game module on Windows, with programs that record how they were started in
// place of the toolchain's: every program by its full path in UTF-16, in its own folder, each
// argument arriving whole whatever spaces and letters the folders' names hold; the response
// file in UTF-8, the encoding lld-link reads it in; the children's exit statuses reaching the
// build. The module folder is the known one (no variable moves it), so the cases run in turn.
TEST(Toolchain, WindowsBuildStartsEachProgramWithItsCommandLine) {
  TempDir root;
  const fs::path top = root.path() / L"Spiel Ordner \u00fc\u00df \u4e2d\u6587";
  const fs::path bin = top / "bin", T = bin / "toolchain", G = top / L"Sp\u00eele Dump", rec = top / "record";
  const fs::path M = local_app_data() / "SFHDRecomp/game_module", W = M / "work";
  fs::create_directories(T / "recomp/runtime/include");
  fs::create_directories(rec);
  fs::copy_file(KS_MODULE_BUILD_DRIVER, bin / "module_build_driver.exe");
  // The same program is copied under three names; it chooses its role from its own file name.
  for (const char* tool : {gm::kToolchainPython, gm::kToolchainClang, gm::kToolchainLinker}) {
    fs::create_directories((T / tool).parent_path());
    fs::copy_file(KS_TOOLCHAIN_RECORDER, T / tool);
  }
  write_text(T / gm::kToolchainTranslator, "");
  write_text(G / "code/ostra.rpx", "rpx");
  std::error_code ec;
  // Clears what an earlier run may have left in the known folder. The error code keeps a missing
  // file from throwing.
  fs::remove(M / "kestrel_game.dll", ec);
  fs::remove_all(W, ec);
  auto run = [&](const std::string& failing) {
    // Drops the previous run's records, so the counts below belong to one build only.
    for (const auto& e : fs::directory_iterator(rec)) fs::remove(e.path());
    ks::test::ChildOptions o;
    o.args = {u8(G)};
    o.cwd = top;
    o.home = top / "home";
    o.env = {{"KS_RECORD", u8(rec)}, {"KS_RECORDER_FAIL", failing}, {"KS_NO_MSGBOX", "1"}};
    o.timeout_seconds = 120;
    return ks::test::run_child(bin / "module_build_driver.exe", o);
  };

  auto r = run("");
  ASSERT_THAT(r.out, HasSubstr("stage=3 failed=0 total=2 done_parts=2")) << r.out << r.err;
  EXPECT_EQ(ks::test::read_text(M / "kestrel_game.dll"), "linked module\n");
  EXPECT_FALSE(fs::exists(W));

  const auto python = records(rec, "python");
  ASSERT_EQ(python.size(), 1u);
  EXPECT_EQ(python[0].cwd, T / "python");
  EXPECT_THAT(python[0].argv, ::testing::ElementsAre(u8(T / "python\\python.exe"), "-I",
                                                     u8(T / "recomp\\tools\\recomp\\recomp.py"),
                                                     u8(G / "code\\ostra.rpx"), "--out", u8(W / "src")));

  const auto clang = records(rec, "clang");
  ASSERT_EQ(clang.size(), 2u);
  for (const auto& c : clang) {
    EXPECT_EQ(c.cwd, T / "llvm");
    // Fatal, because argv[16], the source file, is read next to learn which part this run
    // compiled; the two runs can come in either order.
    ASSERT_EQ(c.argv.size(), 19u);
    const std::string part = fs::path(c.argv[16]).stem().string();
    SCOPED_TRACE(part);
    EXPECT_THAT(c.argv, ::testing::ElementsAre(
        u8(T / "llvm\\clang.exe"), "--target=x86_64-pc-windows-msvc", "-std=c++20", "-O2", "-ffreestanding",
        "-nostdinc", "-fno-exceptions", "-fno-rtti", "-mno-stack-arg-probe", "-mfma", "-ffp-contract=off",
        "-fno-strict-aliasing", "-DKS_FREESTANDING=1", "-w", "-I" + u8(T / "recomp\\runtime\\include"), "-c",
        u8(W / "src" / (part + ".cpp")), "-o", u8(W / "obj" / (part + ".obj"))));
  }

  const auto link = records(rec, "lld-link");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0].cwd, T / "llvm");
  EXPECT_THAT(link[0].argv, ::testing::ElementsAre(u8(T / "llvm\\lld-link.exe"), "@" + u8(W / "link.rsp")));
  // Any letters of the module folder's name (a user's name) reach lld-link as UTF-8.
  const fs::path user = fs::path(L"C:\\Users\\Jos\u00e9 \u4e2d") / "work";
  EXPECT_EQ(gm::link_response(gm::windows_build(), user / "kestrel_game.dll", {user / "obj\\a.obj"}),
            "-dll -noentry -nodefaultlib -machine:x64 -export:ks_game_module -out:\"C:\\Users\\Jos\xc3\xa9 \xe4\xb8\xad\\work\\"
            "kestrel_game.dll\"\n\"C:\\Users\\Jos\xc3\xa9 \xe4\xb8\xad\\work\\obj\\a.obj\"\n");
  // The largest part first, one quoted object a line, in text mode.
  EXPECT_EQ(ks::test::read_text(rec / "link.rsp"),
            "-dll -noentry -nodefaultlib -machine:x64 -export:ks_game_module -out:\"" + u8(W / "kestrel_game.dll") + "\"\r\n\"" +
                u8(W / "obj/large.obj") + "\"\r\n\"" + u8(W / "obj/small.obj") + "\"\r\n");

  // A program's failure reaches the build as its exit status, with its output.
  const std::pair<const char*, std::string> failures[] = {
      {"python", "stage=0 failed=1"}, {"clang", "stage=1 failed=1"}, {"lld-link", "stage=2 failed=1"}};
  for (const auto& [role, stage] : failures) {
    SCOPED_TRACE(role);
    r = run(role);
    EXPECT_THAT(r.out, HasSubstr(stage)) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string(role) + ": error: stand-in failure\n"));
    EXPECT_EQ(ks::test::read_text(M / "kestrel_game.dll"), "linked module\n") << "the built module stays";
  }

  // A file of the work folder that cannot be removed yet (still open elsewhere) leaves the
  // folder marked as the build's, so the next build clears it instead of refusing it.
  fs::create_directories(W / "obj");
  write_text(W / ".kestrel-module-build", "\n");
  write_text(W / "obj/held.log", "held");
  // The share mode leaves out FILE_SHARE_DELETE, so the file can't be deleted while this handle is
  // open.
  HANDLE held = CreateFileW((W / "obj/held.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  r = run("");
  // Closed before the checks, so the next build finds the file free to remove.
  CloseHandle(held);
  EXPECT_THAT(r.out, HasSubstr("stage=3 failed=0")) << r.out << r.err;
  EXPECT_TRUE(fs::exists(W / ".kestrel-module-build"));
  r = run("");
  EXPECT_THAT(r.out, HasSubstr("stage=3 failed=0")) << r.out << r.err;
  EXPECT_FALSE(fs::exists(W));
  // The module folder lies outside the temporary folder, so the test removes its files there
  // itself.
  for (const char* f : {"kestrel_game.dll", "translate.log", "link.log"}) fs::remove(M / f, ec);
}
#endif
}  // namespace
