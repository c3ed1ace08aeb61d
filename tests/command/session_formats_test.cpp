// The session opens layouts, layout images, model containers (and the files embedded in
// them) and particle containers inside the dump's archives, runs nested edits on them and
// puts them back.
#include <gtest/gtest.h>

#include <fstream>

#include "command/RandoSession.h"
#include "command/RunRecord.h"
#include "command/ThreadPool.h"
#include "filetypes/bflim.h"
#include "filetypes/bflyt.h"
#include "filetypes/bfres.h"
#include "filetypes/dzx.h"
#include "filetypes/jpc.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "support/format_builders.h"
#include "support/temp_dir.h"
#include "support/file_bytes.h"
#include "utility/error_log.h"

namespace fs = std::filesystem;
namespace fl = fixtures::flyt;

namespace {
// A file that cannot be opened reads as an empty string, so a missing output shows up as a parse
// or compare failure in the caller.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the caller opens it.
  std::ofstream(p, std::ios::binary) << bytes;
}
using fixtures::members;
using fixtures::sarcOf;
std::string yaz0(const std::string& data) {
  std::stringstream in(data), out;
  (void)yaz0Encode(in, out);
  return out.str();
}
// Holds a single ACTR entity; the nested edit adds a second one, which is why that test expects
// two.
std::string stageFile() {
  FileTypes::DZXFile d;
  d.addEntity("ACTR")->data = std::string(32, 'a');
  std::stringstream out;
  (void)d.write(out);
  return out.str();
}
std::string layoutFile() {
  // The text pane is the first child of the root pane, and the tests reach it as
  // rootPane.children[0]; a pane put before it would break that cast.
  return fl::layout(fl::lyt1("title") + fl::pan1("RootPane") + fl::children({fl::txt1("T_Version", u"v1", "", false)}) +
                        fl::grp1("RootGroup", {}),
                    5);
}
std::string particleFile() {
  fixtures::jpc::Particle p;
  p.id = 3;
  p.textures = {0};
  return fixtures::jpc::container({p}, {"spark"});
}
// The success value is a parameter because each format has its own error enum. ASSERT_EQ returns
// from this helper only, so the calling test goes on to its next line after a failed load.
template <class T, class E>
void parse(T& file, const std::string& bytes, E ok) {
  std::istringstream in(bytes);
  ASSERT_EQ(file.load(in), ok);
}
}  // namespace

// GoogleTest builds a new fixture for each test, so no test sees another's dump or output. Member
// order matters: the session holds a pointer to the pool and works below tmp, so both are declared
// before it and destroyed after it.
class SessionFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    dump = tmp.path() / "dump";
    out = tmp.path() / "out";
    // x.bin is never edited; it is there to show that rebuilding the container keeps the
    // neighbours of an edited file.
    writeAll(dump / "content/Stage/Stage.bfres", fixtures::bfres({{"room.dzr", stageFile()}, {"x.bin", "xyz"}}, {}));
    writeAll(dump / "content/Layout/ui.pack",
             sarcOf({{"title.bflyt", layoutFile()}, {"logo.bflim", fixtures::flim(std::string(0x200, 'i'), {})}}));
    // Both embedded files start out identical. Only b.jpc is edited, so a.jpc can later be
    // compared byte for byte with a newly built one.
    writeAll(dump / "content/Particle/Particle.pack",
             sarcOf({{"Particle.szs", yaz0(fixtures::bfres({{"a.jpc", particleFile()}, {"b.jpc", particleFile()}}, {}))}}));
    for (const char* d : {"content/Stage", "content/Layout", "content/Particle"}) fs::create_directories(out / d);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a session
    // that did not open.
    ASSERT_TRUE(session.init(dump, out));
  }
  ks::test::TempDir tmp;
  fs::path dump, out;
  ThreadPool pool{4};
  RandoSession session{&pool};
};

// Each edit sits at a different depth, and the output is unpacked again with the format classes
// themselves, apart from the session, to show that each layer was rebuilt.
TEST_F(SessionFormats, NestedEditsParseBack) {
  session.openEntry("content/Stage/Stage.bfres@BFRES@room.dzr@DZR").queueEdit([](RandoSession*, FileType* f) -> EditResult {
    auto* d = dynamic_cast<FileTypes::DZXFile*>(f);
    // The cast gives null when the entry was not loaded as this type; the edit then reports a
    // failure, which makes repackAll return false, and nothing is dereferenced.
    if (!d) return editFailed("the test edit failed");
    d->addEntity("ACTR")->data = std::string(32, 'n');
    return editDone();
  });
  session.openEntry("content/Layout/ui.pack@SARC@title.bflyt@BFLYT").queueEdit([](RandoSession*, FileType* f) -> EditResult {
    auto* l = dynamic_cast<FileTypes::FLYTFile*>(f);
    if (!l) return editFailed("the test edit failed");
    dynamic_cast<OrrinWare::Layout::txt1*>(l->rootPane.children[0].pane.get())->text = u"Seed Hash:\n";
    return editDone();
  });
  // The path is read from the outside in: open the pack as SARC, take Particle.szs, decode its
  // Yaz0 layer, read the result as BFRES, take b.jpc and parse that as JPC. Repacking has to go
  // back through the same layers in reverse.
  session.openEntry("content/Particle/Particle.pack@SARC@Particle.szs@YAZ0@BFRES@b.jpc@JPC")
      .queueEdit([](RandoSession*, FileType* f) -> EditResult {
        auto* j = dynamic_cast<FileTypes::JPC*>(f);
        // A null cast stops at the && and takes the same failure branch as an addTexture error.
        return j && j->addTexture("glow") == JPCError::NONE ? editDone() : editFailed("no texture added");
      });
  // The checks below read files this call writes, so the test stops here if it fails.
  ASSERT_TRUE(session.repackAll());

  FileTypes::resFile stage;
  parse(stage, readAll(out / "content/Stage/Stage.bfres"), FRESError::NONE);
  std::string room, x;
  ASSERT_TRUE(stage.embeddedFileData("room.dzr", room));
  ASSERT_TRUE(stage.embeddedFileData("x.bin", x));
  EXPECT_EQ(x, "xyz");
  FileTypes::DZXFile d;
  parse(d, room, DZXError::NONE);
  EXPECT_EQ(d.entitiesByType("ACTR").size(), 2u);

  FileTypes::FLYTFile layout;
  parse(layout, members(readAll(out / "content/Layout/ui.pack")).at("title.bflyt"), FLYTError::NONE);
  // The edit set 11 characters and the text reads back with a closing null, 12 in all. The
  // explicit length keeps that null in the expected string; without it the constructor would stop
  // before the null.
  EXPECT_EQ(dynamic_cast<OrrinWare::Layout::txt1*>(layout.rootPane.children[0].pane.get())->text,
            std::u16string(u"Seed Hash:\n\0", 12));

  // The Yaz0 layer is undone by hand here, because the pack's member is still compressed.
  std::stringstream packed(members(readAll(out / "content/Particle/Particle.pack")).at("Particle.szs")), plain;
  ASSERT_EQ(yaz0Decode(packed, plain), YAZ0Error::NONE);
  FileTypes::resFile particles;
  parse(particles, plain.str(), FRESError::NONE);
  std::string a, b;
  ASSERT_TRUE(particles.embeddedFileData("a.jpc", a));
  ASSERT_TRUE(particles.embeddedFileData("b.jpc", b));
  EXPECT_EQ(a, particleFile());
  FileTypes::JPC jpc;
  parse(jpc, b, JPCError::NONE);
  // The original "spark" plus the added "glow".
  EXPECT_EQ(jpc.textures.size(), 2u);
}

// A damaged container or a missing embedded file fails the run, and the output keeps the
// files an earlier run wrote.
TEST_F(SessionFormats, DamagedOrMissingFilesLeaveTheOutputAsItWas) {
  // The text begins with the FRES magic but has no complete header behind it, so loading has to
  // fail on the content and not on a missing file.
  writeAll(dump / "content/Stage/Bad.bfres", "FRES but short");
  // Must be written before the snapshot below, which is what the output is compared with after the
  // failed run.
  writeAll(out / "content/Stage/Stage.bfres", "an earlier run's model");
  const auto before = fixtures::filesBelow(out);
  session.openEntry("content/Stage/Bad.bfres@BFRES@room.dzr@DZR");
  session.openEntry("content/Stage/Stage.bfres@BFRES@absent.dzr@DZR");
  session.openEntry("content/Layout/ui.pack@SARC@logo.bflim@BFLIM").queueEdit([](RandoSession*, FileType* f) -> EditResult {
    auto* img = dynamic_cast<FileTypes::FLIMFile*>(f);
    // The DDS path does not exist, so the replacement returns an error and the edit ends in
    // editFailed.
    return img && img->replaceWithDDS("/nonexistent.dds", 0, 0, false) == FLIMError::NONE ? editDone()
                                                                                          : editFailed("no image");
  });
  EXPECT_FALSE(session.repackAll());
  EXPECT_EQ(fixtures::filesBelow(out), before);

  // Alone, the image's failed edit fails the run too, naming the file and the reason: a copy
  // with the dump's image in its place would be reported as made.
  ASSERT_TRUE(session.init(dump, out));
  session.openEntry("content/Layout/ui.pack@SARC@logo.bflim@BFLIM").queueEdit([](RandoSession*, FileType* f) -> EditResult {
    auto* img = dynamic_cast<FileTypes::FLIMFile*>(f);
    return img && img->replaceWithDDS("/nonexistent.dds", 0, 0, false) == FLIMError::NONE ? editDone()
                                                                                          : editFailed("no image");
  });
  // The log is a singleton and still holds the causes from the failed run above; without clearing,
  // firstCause would return one of those.
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  // The second init happened after the snapshot was taken, so the lock file may differ between the
  // two and is left out of both sides. Every other file still has to match.
  auto after = fixtures::filesBelow(out), kept = before;
  // The lock names the session that holds the folder.
  after.erase(RandoSession::kLockName);
  kept.erase(RandoSession::kLockName);
  EXPECT_EQ(after, kept);
  // The message joins the entry path exactly as it was opened with the reason given to editFailed.
  EXPECT_EQ(ErrorLog::getInstance().firstCause(),
            "Could not edit content/Layout/ui.pack@SARC@logo.bflim@BFLIM: no image");
}

namespace {
// The copy's record names the run that made it (its seed with escapes, its token); records of
// earlier versions are still read, naming no run.
TEST(CopyRecordFormat, NamesTheRunThatMadeTheCopyAndReadsEarlierVersions) {
  CopyRecord record;
  record["code/a.rpx"] = {5, 7, 0x1234, 5, 6, 0x1234};
  // Covers a path with a space and an entry whose last value is absent; both have to survive the
  // round trip.
  record["content/b c.szs"] = {1, 2, 3, 4, 5, std::nullopt};
  const CopyRun run{"Seed %\n with\tcontrols", "0123abcDEF"};
  const std::string text = formatCopyRecord(record, run);
  // rfind with position 0 tests for a prefix only, since the entry lines follow. In the seed, %
  // becomes %25, the newline %0A and the tab %09, while plain spaces stay, so the seed always fits
  // on one line.
  EXPECT_EQ(text.rfind("sfhd_rando copy record 4\nrun 0123abcDEF\nseed Seed %25%0A with%09controls\n", 0), 0u) << text;
  // Starting from stale values shows that the parser overwrites the run and does not merely leave
  // it alone.
  CopyRun read{"stale", "stale"};
  EXPECT_EQ(parseCopyRecord(text, &read), record);
  EXPECT_EQ(read, run);

  // The same values as the first entry above: decimals, with the third and sixth as eight hex
  // digits, then the path. Version 2 lines have five values, without the last hex one.
  const std::string entry = "5 7 00001234 5 6 00001234 code/a.rpx\n";
  struct Case {
    const char* what;
    std::string text;
    bool read;
    CopyRun run;
  } cases[] = {
      {"version 3", "sfhd_rando copy record 3\n" + entry + "end\n", true, {}},
      {"version 2", "sfhd_rando copy record 2\n5 7 00001234 5 6 code/a.rpx\nend\n", true, {}},
      {"version 4", "sfhd_rando copy record 4\nrun ab\nseed s\n" + entry + "end\n", true, {"s", "ab"}},
      {"no run named", "sfhd_rando copy record 4\nrun \nseed \nend\n", true, {}},
      {"lines swapped", "sfhd_rando copy record 4\nseed s\nrun ab\nend\n", false, {}},
      {"a token not of letters and digits", "sfhd_rando copy record 4\nrun a-b\nseed s\nend\n", false, {}},
      {"a token too long", "sfhd_rando copy record 4\nrun " + std::string(65, 'a') + "\nseed s\nend\n", false, {}},
      {"a bad escape in the seed", "sfhd_rando copy record 4\nrun ab\nseed %G0\nend\n", false, {}},
      {"no seed line", "sfhd_rando copy record 4\nrun ab\n" + entry + "end\n", false, {}},
      {"cut short", "sfhd_rando copy record 4\nrun ab\nseed s\n" + entry, false, {}},
      {"version 1", "sfhd_rando copy record 1\nend\n", false, {}},
      {"a later version", "sfhd_rando copy record 5\nrun ab\nseed s\nend\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyRun named{"stale", "stale"};
    const auto parsed = parseCopyRecord(c.text, &named);
    EXPECT_EQ(parsed.has_value(), c.read);
    // For refused text only the missing result is checked; what the run holds then is left open.
    if (c.read) {
      EXPECT_EQ(named, c.run);
    }
  }
  // A token that could not be read back is never written.
  EXPECT_EQ(formatCopyRecord({}, {"s", "a b"}), "sfhd_rando copy record 4\nrun \nseed s\nend\n");
}

// The run record keeps each log as it was written, by a name of the logs folder that reads back
// whatever it holds; an earlier version's absolute paths are read as they are.
TEST(RunRecordFormat, KeepsEachLogAsWrittenAndReadsTheEarlierVersion) {
  // The name holds a percent sign and a newline followed by text that looks like the start of an
  // entry, so writing it unescaped would split the line in two.
  RunLog log{"Seed %\n 1 Spoiler Log.txt", {}};
  log.entry.size = 1234;
  log.entry.time = -5;
  // The second number is the largest 64-bit unsigned value, which a signed or narrower parse would
  // lose. The negative time above tests the opposite case.
  log.entry.identity = {7, 18446744073709551615ull};
  const ks::platform::FileIdentity folder{3, 4};
  const auto parsed = parseRunRecord(formatRunRecord(folder, {log, {"b.txt", {}}}));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->earlier);
  EXPECT_EQ(parsed->folder, folder);
  // Stops the test before the indexing below if an entry was lost.
  ASSERT_EQ(parsed->logs.size(), 2u);
  EXPECT_EQ(parsed->logs[0].name, log.name);
  EXPECT_EQ(parsed->logs[0].entry.size, 1234u);
  EXPECT_EQ(parsed->logs[0].entry.time, -5);
  EXPECT_EQ(parsed->logs[0].entry.identity, log.entry.identity);

  // Version 1 has one escaped absolute path per line, with no folder and no end line. It fills
  // paths and sets earlier, and %25 reads back as a percent sign.
  const auto earlier = parseRunRecord("sfhd_rando run record 1\n/w/logs/a%25 Spoiler Log.txt\n/w/logs/b.txt\n");
  ASSERT_TRUE(earlier.has_value());
  EXPECT_TRUE(earlier->earlier);
  EXPECT_EQ(earlier->paths, (std::vector<std::string>{"/w/logs/a% Spoiler Log.txt", "/w/logs/b.txt"}));
  // In order: text after the end line, a folder with one number, no folder line, a letter where a
  // number belongs, and an invalid escape in the earlier version. Each refuses the whole record,
  // so a caller never gets part of one.
  for (const char* damaged : {"sfhd_rando run record 2\nfolder 3 4\n1 2 3 4 a.txt\nend\nmore\n",
                              "sfhd_rando run record 2\nfolder 3\nend\n", "sfhd_rando run record 2\n1 2 3 4 a.txt\nend\n",
                              "sfhd_rando run record 2\nfolder 3 4\n1 2 x 4 a.txt\nend\n",
                              "sfhd_rando run record 1\n/w/logs/a%ZZ.txt\n"}) {
    SCOPED_TRACE(damaged);
    EXPECT_FALSE(parseRunRecord(damaged).has_value());
  }
}
}  // namespace
