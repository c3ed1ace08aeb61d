/*
 * Checks how a folder is judged to be the supported game and what the user is told when it isn't.
 * The tests build small folder trees in temporary directories, with a short text as the main
 * module, and compare the answer with the full message, an empty one meaning that the folder is
 * accepted. validate_game_folder judges just the folder it is given, while check_game_folder also
 * looks one level down and returns the folder it settled on with the reason for a refusal. The
 * expected texts are built by the helpers at the top, so a change of wording is made there or in a
 * test's own rows.
 */
#include "shell/game_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "support/as_a_user.h"
#include "support/temp_dir.h"

namespace {
// The messages name the main module in the system's own form; these expectations are in
// the forward-slash form.
std::string shown(std::string message) {
#ifdef _WIN32
  // The separator is at index 4, right after "code". Each pass removes the match it found, so the
  // loop ends.
  for (size_t at; (at = message.find("code\\ostra.rpx")) != std::string::npos;) message[at + 4] = '/';
#endif
  return message;
}
namespace fs = std::filesystem;
using ks::test::TempDir;
using ks::test::write_text;

// The check goes by the digest and not by the file's format, which is why plain text can pass as
// the main module. A change of these bytes needs a new kRpxSha1.
const char* kRpx = "not really an rpx, but bytes to hash";
// SHA-1 of kRpx, from `printf '%s' '...' | sha1sum`.
const char* kRpxSha1 = "8e580e71814eb9f014f64194c0b86fdd31988e51";

// The order is the USA, Japanese and European titles, then the main module's SHA-1; the first and
// the last are what an accepted dump must match.
ks::GameIdentity identity() {
  return {"000500004B535431", "000500004B53544A", "000500004B535450", kRpxSha1};
}

// The title goes in as it is, without escaping, so tests can pass values that no real file would
// hold. The tag has attributes, which the reader must get past to find the value. An empty version
// leaves its tag out.
std::string meta(const std::string& title, const std::string& version = "") {
  std::string m = "<?xml version=\"1.0\"?>\n<menu type=\"complex\">\n  <title_id type=\"hexBinary\" length=\"8\">" + title + "</title_id>\n";
  if (!version.empty()) m += "  <title_version type=\"unsignedInt\" length=\"4\">" + version + "</title_version>\n";
  return m + "</menu>\n";
}

// The defaults make a dump that identity() accepts, and each test changes one part of it. An empty
// meta_text leaves out the whole meta folder, not just the text of the file.
void make_dump(const fs::path& dir, const std::string& rpx = kRpx, const std::string& meta_text = meta("000500004B535431")) {
  write_text(dir / "code/ostra.rpx", rpx);
  fs::create_directories(dir / "content");
  if (!meta_text.empty()) write_text(dir / "meta/meta.xml", meta_text);
}

const std::string kNotDump =
    "This isn't a Starfold HD dump: there is no code/ostra.rpx in it. Choose the folder that "
    "contains the code, content and meta folders.";

// The extension is given with its dot, as the message shows it.
std::string disc(const char* ext) {
  return std::string("This folder has a disc image (") + ext +
         "). Kestrel needs the decrypted dump: the folder with code, content and meta (for "
         "example from a title installer, or dumped with a console dumping tool).";
}

// A version adds a clause inside the parentheses: "16" gives "(USA v0, this copy reports version
// 16)", and an empty one gives "(USA v0)".
std::string revision(const std::string& version, const std::string& digest) {
  std::string m = "code/ostra.rpx doesn't match the supported revision (USA v0";
  if (!version.empty()) m += ", this copy reports version " + version;
  return m + "). Kestrel is built for that exact executable; an updated or modified copy won't work. (SHA-1 " + digest + ")";
}

// An empty file has a digest, the well-known SHA-1 of no bytes, while a missing file gives an
// empty string, so callers can tell the two apart.
TEST(GameDump, Sha1OfAFile) {
  TempDir d;
  write_text(d / "f", kRpx);
  EXPECT_EQ(ks::sha1_file_hex(d / "f"), kRpxSha1);
  write_text(d / "empty", "");
  EXPECT_EQ(ks::sha1_file_hex(d / "empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(ks::sha1_file_hex(d / "missing"), "");
}

// The path given to make does not exist yet; a row that creates nothing there tests a missing
// folder. The expected text is the whole message unless the test using the row says otherwise.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string expected;
};

TEST(GameDump, ValidationMessages) {
  // The image names are chosen so that a.iso sorts before z.wud: a scan that took the first name
  // would report .iso. The update's title differs from the game's only in its first half, 0005000E
  // against 00050000. Titles are compared exactly, so a lower-case e or a trailing space makes
  // another title, and the message repeats it unaltered.
  const Case cases[] = {
      {"valid", [](const fs::path& d) { make_dump(d); }, ""},
      {"no meta.xml skips the title check", [](const fs::path& d) { make_dump(d, kRpx, ""); }, ""},
      {"meta without title_id", [](const fs::path& d) { make_dump(d, kRpx, "<menu><x>1</x></menu>"); }, ""},
      {"missing folder", [](const fs::path&) {}, kNotDump},
      {"empty folder", [](const fs::path& d) { fs::create_directories(d); }, kNotDump},
      {"iso and wud: wud wins",
       [](const fs::path& d) { write_text(d / "a.iso", "x"); write_text(d / "z.wud", "x"); },
       disc(".wud")},
      {"wux", [](const fs::path& d) { write_text(d / "game.wux", "x"); }, disc(".wux")},
      {"capital extension is no disc image", [](const fs::path& d) { write_text(d / "game.WUD", "x"); }, kNotDump},
      {"japanese", [](const fs::path& d) { make_dump(d, kRpx, meta("000500004B53544A")); },
       "This is the Japanese release (WUP-P-QXVJ). Kestrel supports the USA release (WUP-P-QXVE) only."},
      {"european", [](const fs::path& d) { make_dump(d, kRpx, meta("000500004B535450")); },
       "This is the European release (WUP-P-QXVP). Kestrel supports the USA release (WUP-P-QXVE) only."},
      {"update", [](const fs::path& d) { make_dump(d, kRpx, meta("0005000E4B535431")); },
       "This is an update or DLC package, not the game. Choose the game's own folder (title 000500004B535431)."},
      {"lower-case e is another title", [](const fs::path& d) { make_dump(d, kRpx, meta("0005000e4B535431")); },
       "This is a different title (0005000e4B535431). Kestrel runs The Starfold HD, USA (000500004B535431)."},
      {"trailing space", [](const fs::path& d) { make_dump(d, kRpx, meta("000500004B535431 ")); },
       "This is a different title (000500004B535431 ). Kestrel runs The Starfold HD, USA (000500004B535431)."},
      {"other revision with version",
       [](const fs::path& d) { make_dump(d, "changed", meta("000500004B535431", "16")); },
       "code/ostra.rpx doesn't match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    fs::path folder = d / "dump";
    c.make(folder);
    std::string expected = c.expected;
    // The revision message ends with a digest of the file that make has just written, so its row
    // gives only the beginning and the full text is built here. The version is fixed at 16;
    // another row with this beginning must report the same version.
    if (expected.rfind("code/ostra.rpx doesn't match", 0) == 0)
      expected = revision("16", ks::sha1_file_hex(folder / "code/ostra.rpx"));
    EXPECT_EQ(shown(ks::validate_game_folder(folder, identity())), expected);
  }
}

// A right dump whose folder, code folder or main module the user may not open is told so, with
// the one that refuses and why, never "there is no code/ostra.rpx". Run as a user without an
// administrator's rights, whom permission bits stop.
TEST(GameDump, WhatTheUserMayNotOpenIsNamedWithTheReason) {
#ifdef _WIN32
  GTEST_SKIP() << "a file's permissions on Windows are its access list, which Wine does not keep";
#else
  struct Row {
    // An empty string names the dump folder itself.
    const char* closed;  // made unopenable, relative to the dump
    fs::perms perms;
    std::string expected;
  };
  const std::string open_folders = " can't be opened (Permission denied). Check that your user may open the dump's folders.";
  // Read without execute lets a folder be listed but nothing in it be reached, so the main
  // module's name may be visible while the file is not. A main module with no permissions can
  // still be found through its folder, and it is the opening that fails, hence the different
  // sentence.
  const Row rows[] = {
      {"", fs::perms::owner_read | fs::perms::owner_write, "This folder" + open_folders},
      {"", fs::perms::none, "This folder" + open_folders},
      {"code", fs::perms::owner_read, "Its code folder" + open_folders},
      {"code/ostra.rpx", fs::perms::none,
       "code/ostra.rpx can't be read (Permission denied). Check that your user may read the dump's files."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.closed) + " " + std::to_string(int(row.perms)));
    TempDir d;
    make_dump(d / "dump");
    // The permissions are set last, since make_dump could not write into a closed folder.
    fs::permissions(d / "dump" / row.closed, row.perms);
    // The helper hands back what the function writes to stderr, so the reason is printed there
    // instead of returned.
    const std::string got = ks::test::stderr_as_a_user(
        d.path(), [&] { std::fputs(ks::check_game_folder(d / "dump", identity()).why.c_str(), stderr); });
    EXPECT_EQ(got, row.expected);
  }
  // One that may be entered but not listed would hide a dump one level down.
  TempDir p;
  make_dump(p / "games/dump");
  // Execute alone lets a known path be opened but hides the names, so the search can't discover
  // the dump inside and has to report the folder that stopped it.
  fs::permissions(p / "games", fs::perms::owner_exec);
  EXPECT_EQ(ks::test::stderr_as_a_user(
                p.path(), [&] { std::fputs(ks::check_game_folder(p / "games", identity()).why.c_str(), stderr); }),
            "This folder" + open_folders);
#endif
}

// Anything but a regular file as the main module is refused at once, with what it is: a
// named pipe would otherwise block the start-up.
TEST(GameDump, MainModuleThatIsNoRegularFileIsRefused) {
  struct Kind {
    // The name is also part of the expected message, so it has to be worded as the check words it.
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Kind kinds[] = {
#ifndef _WIN32  // Windows has no named pipe among a folder's files
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
#endif
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    TempDir d;
    // Neither meta nor content is made, so the refusal can rest only on what the main module is.
    fs::create_directories(d / "code");
    k.make(d / "code/ostra.rpx");
    EXPECT_EQ(shown(ks::validate_game_folder(d.path(), identity())),
              std::string("code/ostra.rpx is ") + k.name +
                  ", not the game's executable. Choose the folder that contains the code, content and meta "
                  "folders of your dump.");
  }
}

// Damaged meta files: huge values, a cut-off file, binary bytes, a pipe. Each gets an answer.
TEST(GameDump, DamagedMetaFilesGetAClearAnswer) {
  const std::string huge(200000, '7');
  std::string binary = meta("000500004B535431");
  // The length is given because the first byte is a NUL, which would end a plain literal. The
  // three bytes go in front of the title, and the message is expected to show each as a question
  // mark.
  binary.insert(binary.find("000500004B535431"), std::string("\0\x01\xff", 3));
  const std::string different = "This is a different title (";
  struct MetaCase {
    const char* name;
    std::string text;
    std::string expected;  // a prefix of the message
  };
  // A title that can be read is judged before the digest and gives the different-title message,
  // cut to 64 characters when huge. Where no closed title is found, the title check is skipped as
  // if meta.xml were missing, and the answer comes from the digest.
  const MetaCase cases[] = {
      {"huge title", meta(huge), different + std::string(64, '7') + ")"},
      {"huge unclosed title", "<menu><title_id>" + huge, revision("", "")},
      {"cut inside the tag", "<menu><title_id type=\"hexBinary\"", revision("", "")},
      {"cut after the value", "<menu><title_id>000500004B535431", revision("", "")},
      {"binary bytes in the title", binary, different + "???000500004B535431)"},
      {"only binary", std::string("\0\0\xfe\xff<\0>", 7), revision("", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    // The main module is deliberately a wrong one: the revision message then proves that the check
    // went past the title, where a right module would give an empty answer.
    make_dump(d.path(), "another executable", c.text);
    std::string expected = c.expected;
    // revision("", "") marks the rows that end at the digest, which is known only once the file is
    // written.
    if (expected == revision("", "")) expected = revision("", ks::sha1_file_hex(d / "code/ostra.rpx"));
    const std::string got = shown(ks::validate_game_folder(d.path(), identity()));
    // Only the beginning is compared, but the huge title's row includes the closing parenthesis,
    // so a cut at any length other than 64 still fails.
    EXPECT_EQ(got.substr(0, expected.size()), expected);
  }
#ifndef _WIN32  // Windows has no named pipe among a folder's files
  TempDir p;
  make_dump(p.path(), "another executable", "");
  // An empty meta_text made no meta folder, and mkfifo does not create parents. Opening a pipe
  // that has no writer would block, so the check has to pass it over and go on to the digest.
  fs::create_directories(p / "meta");
  ASSERT_EQ(mkfifo((p / "meta/meta.xml").c_str(), 0600), 0);
  EXPECT_EQ(shown(ks::validate_game_folder(p.path(), identity())),
            revision("", ks::sha1_file_hex(p / "code/ostra.rpx")))
      << "a pipe is not read";
#endif
}

// A build configured without the game's identity (the default preset's) tells every dump so and
// names the options that give it, never a title "()" it does not know; a folder that is no dump
// still hears that.
TEST(GameDump, ABuildWithoutTheIdentitySaysSoAndNamesItsOptions) {
  const std::string no_identity =
      "This build of Kestrel has no identity of the game (the title identifier and the SHA-1 of code/ostra.rpx), "
      "so it refuses every dump. Configure it with -DKS_GAME_TITLE_ID_USA=<16 hex digits> "
      "-DKS_GAME_RPX_SHA1=<40 hex digits>, the game's own values, as the README's section \"The supported "
      "edition\" says.";
  // The title rows show that the missing identity is reported before any title is compared. The
  // last row shows that whether the folder is a dump at all is settled earlier still.
  const Case cases[] = {
      {"the right dump", [](const fs::path& d) { make_dump(d); }, no_identity},
      {"no meta.xml", [](const fs::path& d) { make_dump(d, kRpx, ""); }, no_identity},
      {"another title", [](const fs::path& d) { make_dump(d, kRpx, meta("000500004B5354FF")); }, no_identity},
      {"an update", [](const fs::path& d) { make_dump(d, kRpx, meta("0005000E4B535431")); }, no_identity},
      {"no dump", [](const fs::path& d) { fs::create_directories(d); }, kNotDump},
  };
  // A title without a digest counts as no identity too, since the main module could not be
  // verified with it.
  const ks::GameIdentity none{}, title_only{"000500004B535431", "", "", ""};
  for (const ks::GameIdentity* id : {&none, &title_only}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (id == &none ? ", no identity" : ", a title without the digest"));
      TempDir d;
      c.make(d / "dump");
      const std::string got = shown(ks::validate_game_folder(d / "dump", *id));
      EXPECT_EQ(got, c.expected);
      EXPECT_EQ(got.find("()"), std::string::npos);
    }
  }
  TempDir p;
  make_dump(p / "copy");
  make_dump(p / "dump");
  // With two dumps below, the answer names the folder that was asked about, not one of the two,
  // and gives the reason once.
  const ks::GameRoot parent = ks::check_game_folder(p.path(), none);
  EXPECT_EQ(parent.folder, p.path());
  EXPECT_EQ(shown(parent.why), no_identity) << "said once for every dump alike";
}

// A dump whose paths pass Windows' 260 characters is checked as any other: found one level
// down, its main module hashed, its title read.
TEST(GameDump, ADumpPastTwoHundredSixtyCharactersIsChecked) {
  TempDir d;
  // Each pass adds a separator and 40 letters: from a path of 20 characters, seven passes reach
  // 307. Many short names are used because file systems also limit the length of a single one.
  fs::path folder = d.path();
  while (folder.string().size() < 300) folder /= std::string(40, 'l');
  make_dump(folder / "dump");
  ASSERT_GT((folder / "dump/code/ostra.rpx").string().size(), 300u);
  EXPECT_EQ(ks::validate_game_folder(folder / "dump", identity()), "");
  EXPECT_EQ(ks::check_game_folder(folder, identity()).folder, folder / "dump");
  // The same folder that check_game_folder just resolved to the dump is refused here, because
  // validate_game_folder does not look below it.
  EXPECT_EQ(shown(ks::validate_game_folder(folder, identity())), kNotDump);
  // Made after the search above, which therefore had a single dump to find.
  make_dump(folder / "other", "changed", meta("000500004B535431", "16"));
  // The digest of "changed" is written out instead of taken from sha1_file_hex, which gives an
  // empty string for a file it can't open; a failure on the long path would then put the same
  // empty digest on both sides.
  EXPECT_EQ(shown(ks::validate_game_folder(folder / "other", identity())),
            revision("16", "37c6c57bedf4305ef41249c1794760b5cb8fad17"));
}

TEST(GameDump, TheDumpIsLookedForOneLevelDown) {
  TempDir d;
  make_dump(d / "inner");
  // The parent and the dump itself lead to the same folder, so the user may choose either.
  EXPECT_EQ(ks::check_game_folder(d.path(), identity()).folder, d / "inner");
  EXPECT_EQ(ks::check_game_folder(d / "inner", identity()).folder, d / "inner");
  make_dump(d / "deeper/still");
  TempDir e;
  // The dump is two levels down here, one too deep. The folder asked about comes back with the
  // ordinary message for a folder that is no dump.
  make_dump(e / "a/b");
  EXPECT_EQ(ks::check_game_folder(e.path(), identity()).folder, e.path()) << "only one level is searched";
  EXPECT_EQ(shown(ks::check_game_folder(e.path(), identity()).why), kNotDump);
}

TEST(GameDump, ReadMetaTag) {
  EXPECT_EQ(ks::read_meta_tag("<a x=\"1\">value</a>", "a"), "value");
  // The opening tag is matched by the beginning of its name, so a longer name that starts with the
  // one asked for also gives its value.
  EXPECT_EQ(ks::read_meta_tag("<title_id_long>v</title_id_long>", "title_id"), "v");
  EXPECT_EQ(ks::read_meta_tag("<b>v</b>", "a"), "");
  // A value without its closing tag counts as absent, which is how a meta file cut off in the
  // title ends at the digest check.
  EXPECT_EQ(ks::read_meta_tag("<a>no end", "a"), "");
  // Spaces are kept, so a title with a trailing space does not equal the supported one.
  EXPECT_EQ(ks::read_meta_tag("<a> spaced </a>", "a"), " spaced ");
  // The cap of 64 characters keeps a damaged file from filling the message that quotes the title.
  EXPECT_EQ(ks::read_meta_tag("<a>" + std::string(100000, 'x') + "</a>", "a"), std::string(64, 'x'));
}
}  // namespace
