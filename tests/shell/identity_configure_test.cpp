// The game's identity as a build is configured with it: a tiny project includes the project's
// identity module in a CMake child, and the identity source it writes is read back and shown a
// dump. A malformed value fails the configure naming the variable; either case is taken.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "host/game_identity.h"
#include "shell/game_dump.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ks::test::TempDir;
using ks::test::write_text;

const char* kUsa = "000500004B535431";
const char* kJpn = "000500004B53544A";

struct Configured {
  ks::test::ChildResult run;
  ks::GameIdentity id;
};

// CMake wraps its messages' lines: the text compared without line ends and indents.
std::string said(const ks::test::ChildResult& run) { return std::regex_replace(run.err, std::regex("\n *"), " "); }

Configured configure(const fs::path& dir, const std::map<std::string, std::string>& values) {
  write_text(dir / "project/CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.25)\nproject(identity_check NONE)\n"
             "include(" KS_SOURCE_DIR "/cmake/KsGameIdentity.cmake)\n"
             "ks_game_identity_source(${CMAKE_BINARY_DIR}/identity.cpp USA \"${KS_GAME_TITLE_ID_USA}\"\n"
             "  JPN \"${KS_GAME_TITLE_ID_JPN}\" EUR \"${KS_GAME_TITLE_ID_EUR}\" SHA1 \"${KS_GAME_RPX_SHA1}\"\n"
             "  MODULE_PATCH \"${KS_GAME_MODULE_PATCH_ID}\")\n");
  ks::test::ChildOptions o;
  o.args = {"-S", (dir / "project").string(), "-B", (dir / "build").string(), "-G", KS_CMAKE_GENERATOR,
            "-DCMAKE_MAKE_PROGRAM=" KS_CMAKE_MAKE_PROGRAM};
  for (const auto& [name, value] : values) o.args.push_back("-D" + name + "=" + value);
  o.cwd = dir;
  Configured c{ks::test::run_child(KS_CMAKE_COMMAND, o), {}};
  if (c.run.exit_code != 0) return c;
  const std::string source = ks::test::read_text(dir / "build/identity.cpp");
  std::smatch m;
  const std::regex form(R"re(id\{"([^"]*)", "([^"]*)", "([^"]*)", "([^"]*)", 0x([0-9A-Fa-f]+)u\})re");
  if (std::regex_search(source, m, form))
    c.id = {m[1], m[2], m[3], m[4], static_cast<ks::u32>(std::stoul(m[5], nullptr, 16))};
  else
    ADD_FAILURE() << "no identity in " << source;
  return c;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
  return s;
}
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  return s;
}

// A dump whose meta.xml holds the USA identifier in capitals, as the console writes it.
fs::path make_dump(const fs::path& dir) {
  write_text(dir / "code/ostra.rpx", "the dump's main module, as bytes to hash");
  fs::create_directories(dir / "content");
  write_text(dir / "meta/meta.xml", std::string("<menu><title_id type=\"hexBinary\" length=\"8\">") + kUsa +
                                        "</title_id></menu>\n");
  return dir;
}

// Values in either case are written the way the program compares them, so the build plays the
// dump it was configured for. Without an identity a Linux build configures (its programs refuse
// every dump; the sample title has its own), and the Windows build, whose product is the
// package, fails the configure at once.
TEST(GameIdentityConfigure, EitherCaseIsTakenAndThePlayedDumpIsAccepted) {
  TempDir dump_dir;
  const fs::path dump = make_dump(dump_dir.path());
  const std::string digest = ks::sha1_file_hex(dump / "code/ostra.rpx");
  ASSERT_EQ(digest.size(), 40u);
  struct Case {
    const char* what;
    std::map<std::string, std::string> values;
  };
  const Case cases[] = {
      {"as printed", {{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", digest}}},
      {"digest in capitals", {{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", upper(digest)}}},
      {"identifiers in small letters",
       {{"KS_GAME_TITLE_ID_USA", lower(kUsa)}, {"KS_GAME_TITLE_ID_JPN", lower(kJpn)}, {"KS_GAME_RPX_SHA1", upper(digest)},
        {"KS_GAME_MODULE_PATCH_ID", "0x5a4d5031"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Configured r = configure(dir.path(), c.values);
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_THAT(r.run.err, ::testing::Not(HasSubstr("No game identity")));
    EXPECT_EQ(r.id.usa_title_id, kUsa);
    EXPECT_EQ(r.id.rpx_sha1, digest);
    EXPECT_EQ(ks::validate_game_folder(dump, r.id), "");
    if (c.values.count("KS_GAME_TITLE_ID_JPN")) {
      EXPECT_EQ(r.id.jpn_title_id, kJpn);
      EXPECT_EQ(r.id.module_patch_id, 0x5A4D5031u);
    }
  }
  TempDir dir;
  const Configured none = configure(dir.path(), {});
  ASSERT_EQ(none.run.exit_code, 0) << none.run.err;
  EXPECT_THAT(ks::validate_game_folder(dump, none.id), HasSubstr("has no identity of the game"));
  // The configure says it in one line of its own, with the options that give the identity.
  const std::string notice =
      "\nNo game identity: this kestrel refuses every dump (the sample title has its own). Configure with "
      "-DKS_GAME_TITLE_ID_USA=<16 hex digits> -DKS_GAME_RPX_SHA1=<40 hex digits>, as the README's section "
      "\"The supported edition\" says.\n";
  EXPECT_THAT("\n" + none.run.err, HasSubstr(notice));
  for (const char* sha1 : {"", "upper"}) {
    SCOPED_TRACE(std::string("Windows, digest ") + (*sha1 ? "in capitals" : "none"));
    TempDir windows;
    std::map<std::string, std::string> values{{"CMAKE_SYSTEM_NAME", "Windows"}};
    if (*sha1) values.insert({{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", upper(digest)}});
    const Configured r = configure(windows.path(), values);
    if (*sha1) {
      ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
      EXPECT_EQ(ks::validate_game_folder(dump, r.id), "");
    } else {
      EXPECT_NE(r.run.exit_code, 0);
      EXPECT_THAT(said(r.run), HasSubstr("No Windows package: Kestrel is configured without the game's identity"));
      EXPECT_THAT(said(r.run), HasSubstr("-DKS_GAME_RPX_SHA1=<40 hex digits>"));
      EXPECT_FALSE(fs::exists(windows.path() / "build/identity.cpp"));
    }
  }
}

// A value of the wrong form, or an identity given in part, fails the configure at once with
// the variable and the form it needs.
TEST(GameIdentityConfigure, AMalformedOrPartIdentityFailsTheConfigureNamingTheValue) {
  const std::string sha1(40, 'a');
  struct Case {
    std::map<std::string, std::string> values;
    const char* text;
  };
  const Case cases[] = {
      {{{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", sha1.substr(1)}},
       "KS_GAME_RPX_SHA1 is \"" /* 39 */},
      {{{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", sha1 + "0"}}, "must be 40 hexadecimal digits"},
      {{{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", "g" + sha1.substr(1)}}, "must be 40 hexadecimal digits"},
      {{{"KS_GAME_TITLE_ID_USA", "0005 00004B535431"}, {"KS_GAME_RPX_SHA1", sha1}}, "KS_GAME_TITLE_ID_USA is"},
      {{{"KS_GAME_TITLE_ID_USA", std::string(kUsa) + "1"}, {"KS_GAME_RPX_SHA1", sha1}}, "(17 characters)"},
      {{{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_TITLE_ID_EUR", "0x00500004B535450"}, {"KS_GAME_RPX_SHA1", sha1}},
       "KS_GAME_TITLE_ID_EUR is"},
      {{{"KS_GAME_TITLE_ID_USA", kUsa}, {"KS_GAME_RPX_SHA1", sha1}, {"KS_GAME_MODULE_PATCH_ID", "5A4D50310"}},
       "KS_GAME_MODULE_PATCH_ID is"},
      {{{"KS_GAME_TITLE_ID_USA", kUsa}}, "given in part"},
      {{{"KS_GAME_RPX_SHA1", sha1}}, "given in part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const Configured r = configure(dir.path(), c.values);
    EXPECT_NE(r.run.exit_code, 0) << r.run.err;
    EXPECT_THAT(said(r.run), HasSubstr(c.text));
    EXPECT_THAT(said(r.run), HasSubstr("Configure again with -DKS_GAME_TITLE_ID_USA=<16 hex digits>"));
    EXPECT_FALSE(fs::exists(dir.path() / "build/identity.cpp"));
  }
}
}  // namespace
