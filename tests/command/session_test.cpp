#include "command/RandoSession.h"

#include <gtest/gtest.h>

#include <optional>

#include <fstream>
#include <map>
#include <mutex>
#include <condition_variable>
#include <thread>

#include "command/ThreadPool.h"
#include "command/commit_fixture.h"
#include "filetypes/bdt.h"
#include "filetypes/dzx.h"
#include "filetypes/sarc.h"
#include "filetypes/yaz0.h"
#include "platform/utf8_path.h"
#include "support/builders.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "utility/error_log.h"

namespace fs = std::filesystem;

namespace {
using commit_test::patchAt;
using fixtures::members;
using fixtures::readAll;
using fixtures::sarcOf;
using fixtures::unyaz0;
using fixtures::writeAll;
using fixtures::yaz0;

// The files of the copy: the lock a session keeps in its output folder is not one of them.
std::map<std::string, std::string> filesBelow(const fs::path& out) {
  auto files = fixtures::filesBelow(out);
  files.erase(RandoSession::kLockName);
  return files;
}

EditAction setMember(std::string name, std::string bytes) {
  return [name, bytes](RandoSession*, FileType* f) -> EditResult {
    auto* sarc = dynamic_cast<FileTypes::SARCFile*>(f);
    if (!sarc) return editFailed("the test edit failed");
    sarc->files[name] = bytes;
    return editDone();
  };
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump = tmp.path() / "dump";
    out = tmp.path() / "out";
    stage = std::string(64, 's');
    innerSarc = sarcOf({{"stage.dzs", stage}, {"other.bin", "other"}});
    pack = sarcOf({{"Stage.szs", yaz0(innerSarc)}, {"msg.txt", "hello world"}});
    writeAll(dump / "content/Pack/a.pack", pack);
    writeAll(dump / "content/Misc/b.bin", "bbbbbbbb");
    writeAll(dump / "content/Misc/c.bin", "cccccccc");
    writeAll(dump / "meta/meta.xml", "<meta/>");
    writeAll(dump / "code/app.xml", "<app/>");
    for (const char* d : {"code", "content/Pack", "content/Misc", "meta"}) fs::create_directories(out / d);
    ASSERT_TRUE(session.init(dump, out));
  }

  ks::test::TempDir tmp;
  fs::path dump, out;
  std::string stage, innerSarc, pack;
  ThreadPool pool{4};
  RandoSession session{&pool};
};

TEST_F(SessionTest, PathsShareEntriesAndKeys) {
  auto& a = session.openEntry("content/Pack/a.pack@SARC@x.msbt@MSBT");
  auto& b = session.openEntry("content/Pack/a.pack@SARC@y.msbt@MSBT");
  EXPECT_NE(&a, &b);
  EXPECT_EQ(a.parent.lock()->parent.lock(), b.parent.lock()->parent.lock());
  EXPECT_EQ(a.type, EntryType::MSBT);
  EXPECT_EQ(a.parent.lock()->type, EntryType::STREAM);
  EXPECT_EQ(a.parent.lock()->parent.lock()->type, EntryType::SARC);
  EXPECT_EQ(&session.openEntry("content/Pack/a.pack@@SARC@x.msbt@MSBT@"), &a);
  auto& top = *session.root->children.at("content/Pack/a.pack");
  EXPECT_EQ(top.type, EntryType::DUMP_FILE);
  EXPECT_TRUE(top.children.count("content/Pack/a.pack.unpack/"));
  EXPECT_TRUE(top.children.at("content/Pack/a.pack.unpack/")->children.count("content/Pack/a.pack.unpack/x.msbt"));
  EXPECT_EQ(session.openEntry("f.szs@YAZ0@SARC@B.bfres@BFRES@C.dzs@DZX").type, EntryType::DZX);
  EXPECT_EQ(session.openEntry("f.szs@sarc").type, EntryType::STREAM);
  EXPECT_EQ(session.openEntry("f.szs@DZR").type, EntryType::DZX);
  EXPECT_EQ(&session.openEntry(""), session.root.get());
}

// A game path is UTF-8 text (its names come from the game data file): given as text, a name
// beyond ASCII names the dump file it spells on Windows too, never its ANSI reading.
TEST_F(SessionTest, AGamePathBeyondAsciiNamesTheFileItSpells) {
  const std::string name = "content/Misc/J\xC3\xB6rg \xE5\xB1\xB1\xE7\x94\xB0.bin";
  writeAll(dump / ks::platform::utf8_path(name), "jjjjjjjj");
  session.openEntry(name).queueEdit(patchAt(0, "Y"));
  EXPECT_TRUE(session.root->children.count(name));
  ASSERT_TRUE(session.repackAll()) << ErrorLog::getInstance().firstCause();
  EXPECT_EQ(readAll(out / ks::platform::utf8_path(name)), "Yjjjjjjj");
}

TEST(Session, InitChecks) {
  ks::test::TempDir tmp;
  RandoSession s;
  EXPECT_FALSE(s.init("", ""));
  EXPECT_FALSE(s.init(tmp.path() / "a", ""));
  EXPECT_FALSE(s.init("x/y", "x\\y"));
  EXPECT_FALSE(s.initialized);
  EXPECT_FALSE(s.restoreFromDump("meta/meta.xml"));
  EXPECT_FALSE(s.repackAll());
  EXPECT_TRUE(s.root->children.empty());
  EXPECT_TRUE(s.init(tmp.path() / "in", tmp.path() / "out"));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "out"));
}

TEST_F(SessionTest, GetRootBeforeAndAfterClearing) {
  auto& inner = session.openEntry("content/Misc/b.bin@YAZ0");
  auto top = inner.getRoot();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->type, EntryType::DUMP_FILE);
  EXPECT_EQ(top->getRoot(), top);
  session.root->children.clear();
  EXPECT_EQ(inner.getRoot(), top);
  EXPECT_EQ(top->getRoot(), nullptr);
}

TEST_F(SessionTest, MiniatureDumpRepacksNestedEditsInParallel) {
  // Nested raw edit of the stage file inside pack -> SARC -> Yaz0 -> SARC.
  session.openEntry("content/Pack/a.pack@SARC@Stage.szs@YAZ0@SARC@stage.dzs").queueEdit(patchAt(4, "EDIT"));
  // A parsed container with an inner file open below it still runs its own edit.
  session.openEntry("content/Pack/a.pack@SARC@Stage.szs@YAZ0@SARC").queueEdit(setMember("new.bin", "N"));
  // Edits on the same entry reached through two references run in queue order.
  session.openEntry("content/Pack/a.pack@SARC@msg.txt").queueEdit(patchAt(0, "HELLO"));
  session.openEntry("content/Pack/a.pack@SARC@msg.txt").queueEdit(patchAt(0, "J"));
  // A cross-file dependency: b.bin's edit reads its data and queues an edit on c.bin.
  auto& b = session.openEntry("content/Misc/b.bin");
  auto& c = session.openEntry("content/Misc/c.bin");
  auto cRoot = c.getRoot();
  b.queueEdit([cRoot](RandoSession*, FileType* f) -> EditResult {
    auto* raw = dynamic_cast<RawFile*>(f);
    std::string first(2, '\0');
    raw->data.seekg(0);
    raw->data.read(first.data(), 2);
    cRoot->queueEdit(patchAt(6, first));
    return editDone();
  });
  b.getRoot()->addDependent(cRoot);
  EXPECT_EQ(cRoot->waitCount, 1);
  // Restore and copy.
  ASSERT_TRUE(session.restoreFromDump("code/app.xml"));
  writeAll(tmp.path() / "local.xml", "<new meta/>");
  ASSERT_TRUE(session.copyToGameFile(tmp.path() / "local.xml", "meta/meta.xml", false));

  ASSERT_TRUE(session.repackAll());

  const auto outer = members(readAll(out / "content/Pack/a.pack"));
  EXPECT_EQ(outer.at("msg.txt"), "JELLO world");
  const auto inner = members(unyaz0(outer.at("Stage.szs")));
  std::string expectStage = stage;
  expectStage.replace(4, 4, "EDIT");
  EXPECT_EQ(inner.at("stage.dzs"), expectStage);
  EXPECT_EQ(inner.at("other.bin"), "other");
  EXPECT_EQ(inner.at("new.bin"), "N");
  EXPECT_EQ(readAll(out / "content/Misc/c.bin"), "ccccccbb");
  EXPECT_EQ(readAll(out / "content/Misc/b.bin"), "bbbbbbbb");
  EXPECT_EQ(readAll(out / "code/app.xml"), "<app/>");
  EXPECT_EQ(readAll(out / "meta/meta.xml"), "<new meta/>");
}

TEST_F(SessionTest, RawEditsRunBeforeTheParsedChild) {
  auto& top = session.openEntry("content/Pack/a.pack");
  // Rename a member by patching the raw archive: the SARC view then sees the edit.
  top.queueEdit([](RandoSession*, FileType* f) -> EditResult {
    auto* raw = dynamic_cast<RawFile*>(f);
    std::string bytes = raw->data.str();
    const size_t at = bytes.find("hello world");
    raw->data.seekp(std::streamoff(at));
    raw->data.write("HELLO", 5);
    return editDone();
  });
  std::string seen;
  session.openEntry("content/Pack/a.pack@SARC").queueEdit([&seen](RandoSession*, FileType* f) -> EditResult {
    seen = *dynamic_cast<FileTypes::SARCFile*>(f)->getFile("msg.txt");
    return editDone();
  });
  session.openEntry("content/Pack/a.pack@SARC@msg.txt");
  ASSERT_TRUE(session.repackAll());
  EXPECT_EQ(seen, "HELLO world");
}

// A file that does not parse fails the run: neither it nor any other file of the run is
// written, and the output keeps what an earlier run left there.
TEST_F(SessionTest, DamagedContainerFailsItsDependentsAndTheOutputKeepsItsFiles) {
  writeAll(dump / "content/Misc/bad.pack", "SARC but not really an archive");
  writeAll(out / "content/Misc/bad.pack", "an earlier run's pack");
  writeAll(out / "content/Misc/b.bin", "an earlier run's b");
  const auto before = filesBelow(out);
  auto& bad = session.openEntry("content/Misc/bad.pack@SARC@x@MSBT");
  bool ran = false;
  bad.queueEdit([&ran](RandoSession*, FileType*) -> EditResult {
    ran = true;
    return editDone();
  });
  auto badSarc = bad.parent.lock()->parent.lock();  // the SARC entry
  auto waiter = session.openEntry("content/Misc/c.bin").getRoot();
  waiter->queueEdit(patchAt(0, "Z"));
  badSarc->addDependent(waiter);
  session.openEntry("content/Misc/b.bin").queueEdit(patchAt(0, "B"));
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(waiter->failed);
  EXPECT_EQ(filesBelow(out), before);
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), "Could not parse SARC of content/Misc/bad.pack");
}

// The tree is owned from the root down: a subtree that leaves it is freed at once, also
// below a container that failed to load.
TEST_F(SessionTest, ASubtreeThatLeavesTheTreeIsFreed) {
  writeAll(dump / "content/Misc/bad.pack", "SARC but not really an archive");
  const auto held = [](RandoSession::CacheEntry& e) {
    for (const auto& [key, child] : e.parent.lock()->children)
      if (child.get() == &e) return std::weak_ptr<RandoSession::CacheEntry>(child);
    return std::weak_ptr<RandoSession::CacheEntry>();
  };
  auto& bad = session.openEntry("content/Misc/bad.pack@SARC@x@MSBT");
  std::weak_ptr<RandoSession::CacheEntry> deepest = held(bad);
  std::weak_ptr<RandoSession::CacheEntry> sarc = bad.parent.lock()->parent;
  ASSERT_FALSE(deepest.expired());
  EXPECT_FALSE(session.repackAll());
  EXPECT_TRUE(deepest.expired() && sarc.expired()) << "the repack releases the failed container's subtree";

  auto& nested = session.openEntry("content/Pack/a.pack@SARC@Stage.szs@YAZ0@SARC@stage.dzs");
  std::weak_ptr<RandoSession::CacheEntry> leaf = held(nested);
  ASSERT_FALSE(leaf.expired());
  session.root->children.clear();
  EXPECT_TRUE(leaf.expired());
}

TEST_F(SessionTest, MissingMembersAndFilesAreFailures) {
  session.openEntry("content/Pack/a.pack@SARC@nothere.bin").queueEdit(patchAt(0, "x"));
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), "Could not find nothere.bin in the SARC content/Pack/a.pack@SARC");
  EXPECT_FALSE(fs::exists(out / "content/Pack/a.pack"));

  RandoSession second{&pool};
  ASSERT_TRUE(second.init(dump, tmp.path() / "out2"));
  second.openEntry("content/Misc/missing.bin");
  EXPECT_FALSE(second.repackAll());
  EXPECT_FALSE(fs::exists(tmp.path() / "out2/content/Misc/missing.bin"));
}

// The other file's repack still runs (its own failures are logged too), but a failed run
// puts nothing in place.
TEST_F(SessionTest, ExceptionInAnEditFailsTheRunAndNothingIsWritten) {
  session.openEntry("content/Misc/b.bin").queueEdit([](RandoSession*, FileType*) -> EditResult {
    throw std::runtime_error("boom");
  });
  bool otherRan = false;
  session.openEntry("content/Misc/c.bin").queueEdit([&](RandoSession* s, FileType* f) -> EditResult {
    otherRan = true;
    return patchAt(0, "C")(s, f);
  });
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  EXPECT_TRUE(otherRan);
  EXPECT_TRUE(filesBelow(out).empty());
  EXPECT_EQ(ErrorLog::getInstance().firstCause(), "Could not repack content/Misc/b.bin: boom");
}

TEST_F(SessionTest, ExceptionInsideAnArchiveFailsItsWaitingEntries) {
  auto& msg = session.openEntry("content/Pack/a.pack@SARC@msg.txt");
  msg.queueEdit([](RandoSession*, FileType*) -> EditResult { throw std::runtime_error("inner boom"); });
  auto waiter = session.openEntry("content/Misc/c.bin").getRoot();
  waiter->queueEdit(patchAt(0, "Z"));
  session.openEntry("content/Pack/a.pack@SARC@msg.txt").addDependent(waiter);
  EXPECT_FALSE(session.repackAll());
  EXPECT_FALSE(fs::exists(out / "content/Pack/a.pack"));
  EXPECT_TRUE(waiter->failed);
  EXPECT_FALSE(fs::exists(out / "content/Misc/c.bin"));
}

// The dump copy completes the output: a missing file, one of another size (a copy a killed
// run cut short) or one of the dump's size with other bytes (a user's edit; the copy has no
// record yet) is copied, a killed run's half-written file is removed, and a file this run
// writes comes from its repack.
TEST_F(SessionTest, EmptyRepackAndDumpCopyOverExistingFiles) {
  writeAll(out / "meta/meta.xml", "old");
  writeAll(out / "code/app.xml", "<own/>");
  writeAll(out / "content/Misc/c.bin", "ccc");
  writeAll(RandoSession::partialName(out / "content/Misc/c.bin"), "cc");
  session.copyDumpFirst = true;
  session.openEntry("content/Misc/b.bin").queueEdit(patchAt(0, "B"));
  EXPECT_TRUE(session.repackAll());
  EXPECT_FALSE(session.copyDumpFirst);
  const std::map<std::string, std::string> expected = {
      {"code/app.xml", "<app/>"},
      {"content/Misc/b.bin", "Bbbbbbbb"},
      {"content/Misc/c.bin", "cccccccc"},
      {"content/Pack/a.pack", pack},
      {"meta/meta.xml", "<meta/>"},
  };
  EXPECT_EQ(filesBelow(out), expected);
}

// A failed repack leaves the copy as it was, the files it would have added included.
TEST_F(SessionTest, AFailedRunCopiesNothingFromTheDump) {
  writeAll(out / "meta/meta.xml", "old");
  const auto before = filesBelow(out);
  session.copyDumpFirst = true;
  session.openEntry("content/Misc/missing.bin");
  EXPECT_FALSE(session.repackAll());
  EXPECT_EQ(filesBelow(out), before);
}

// An edit queued by another edit once its entry's own edits have begun would never run: it is
// refused, and the edit that queued it fails.
TEST_F(SessionTest, AFollowOnIsRefusedOnceItsEntryHasBegun) {
  auto& entry = session.openEntry("content/Misc/b.bin");
  EXPECT_TRUE(entry.queueFollowOn(patchAt(0, "x")));
  entry.started = true;
  EXPECT_FALSE(entry.queueFollowOn(patchAt(0, "y")));
  EXPECT_EQ(entry.actions.size(), 1u);
}

// The copy would keep the dump's file where the run was to put its own: the run fails, naming
// the source and why it could not be read, and writes nothing.
TEST_F(SessionTest, CopyFromAMissingLocalFileFailsTheRun) {
  ASSERT_TRUE(session.copyToGameFile(tmp.path() / "nope.xml", "meta/meta.xml", true));
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  EXPECT_FALSE(fs::exists(out / "meta/meta.xml"));
  const std::string cause = ErrorLog::getInstance().firstCause();
  EXPECT_EQ(cause.rfind("Could not edit meta/meta.xml: Could not read ", 0), 0u) << cause;
  EXPECT_NE(cause.find("nope.xml"), std::string::npos) << cause;
}

// An edit handed a file of another class cannot do its work: the run fails.
TEST_F(SessionTest, ActionOnWrongClassFailsTheRun) {
  std::optional<EditResult> result;
  session.openEntry("content/Pack/a.pack@SARC").queueEdit([&](RandoSession* s, FileType* f) -> EditResult {
    result = patchAt(0, "x")(s, f);
    return *result;
  });
  EXPECT_FALSE(session.repackAll());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->failed());
  EXPECT_TRUE(filesBelow(out).empty());
}

std::string stageFile() {
  FileTypes::DZXFile d;
  d.addEntity("ACTR")->data = std::string(32, 'a');
  d.addEntity("SCLS")->data = std::string(12, 's');
  std::stringstream out;
  (void)d.write(out);
  return out.str();
}

TEST_F(SessionTest, StageFileInsideNestedArchivesIsEditedAsDzx) {
  const std::string dzs = stageFile();
  writeAll(dump / "content/Stage/sea.pack",
           sarcOf({{"Room.szs", yaz0(sarcOf({{"room.dzr", dzs}, {"x.bin", "x"}}))}}));
  fs::create_directories(out / "content/Stage");
  auto& room = session.openEntry("content/Stage/sea.pack@SARC@Room.szs@YAZ0@SARC@room.dzr@DZR");
  room.queueEdit([](RandoSession*, FileType* f) -> EditResult {
    auto* d = dynamic_cast<FileTypes::DZXFile*>(f);
    if (!d) return editFailed("the test edit failed");
    d->addEntity("ACTR", 2)->data = std::string(32, 'n');
    return editDone();
  });
  ASSERT_TRUE(session.repackAll());
  const auto inner = members(unyaz0(members(readAll(out / "content/Stage/sea.pack")).at("Room.szs")));
  FileTypes::DZXFile d;
  std::stringstream in(inner.at("room.dzr"));
  ASSERT_EQ(d.load(in), DZXError::NONE);
  ASSERT_EQ(d.entitiesByTypeAndLayer("ACTR", 2).size(), 1u);
  EXPECT_EQ(d.entitiesByType("ACTR").size(), 2u);
  EXPECT_EQ(inner.at("x.bin"), "x");
}

TEST_F(SessionTest, ReadOnlyAndDamagedFormatsKeepTheirBytes) {
  std::string bdt(4, '\0');
  bdt[3] = 1;
  bdt += std::string(24, '\0') + std::string("\x00\x00\x00\x24\x00\x00\x00\x02xy", 10);
  writeAll(dump / "content/Misc/t.bdt", bdt);
  size_t blocks = 0;
  session.openEntry("content/Misc/t.bdt@BDT").queueEdit([&](RandoSession*, FileType* f) -> EditResult {
    blocks = dynamic_cast<FileTypes::BDTFile*>(f)->blocks.size();
    return editDone();
  });
  ASSERT_TRUE(session.repackAll());
  EXPECT_EQ(blocks, 1u);
  EXPECT_EQ(readAll(out / "content/Misc/t.bdt"), bdt);

  // The first run is over: its lock goes with it.
  session.endRun();
  RandoSession second{&pool};
  ASSERT_TRUE(second.init(dump, out));
  bool ran = false;
  second.openEntry("content/Misc/b.bin@DZX").queueEdit([&](RandoSession*, FileType*) -> EditResult {
    ran = true;
    return editDone();
  });
  second.openEntry("content/Misc/c.bin@BFRES@x.dzs@DZS");
  EXPECT_FALSE(second.repackAll());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(fs::exists(out / "content/Misc/b.bin"));
  EXPECT_FALSE(fs::exists(out / "content/Misc/c.bin"));
}

TEST_F(SessionTest, FailedWriteBackLeavesNoHalfWrittenFile) {
  writeAll(dump / "content/Stage/s.dzs", stageFile());
  fs::create_directories(out / "content/Stage");
  session.openEntry("content/Stage/s.dzs@DZS").queueEdit([](RandoSession*, FileType* f) -> EditResult {
    dynamic_cast<FileTypes::DZXFile*>(f)->chunks.clear();  // nothing left to write
    return editDone();
  });
  EXPECT_FALSE(session.repackAll());
  EXPECT_FALSE(fs::exists(out / "content/Stage/s.dzs"));
}

TEST_F(SessionTest, SameFileDependentRunsAfterItsPrerequisite) {
  auto& msg = session.openEntry("content/Pack/a.pack@SARC@msg.txt");
  auto& stageRaw = session.openEntry("content/Pack/a.pack@SARC@Stage.szs");
  auto stageEntry = msg.parent.lock()->children.at("content/Pack/a.pack.unpack/Stage.szs");
  ASSERT_EQ(stageEntry.get(), &stageRaw);
  // msg.txt's edit queues an edit on Stage.szs, which waits for msg.txt.
  msg.queueEdit([stageEntry](RandoSession*, FileType* f) -> EditResult {
    auto* raw = dynamic_cast<RawFile*>(f);
    std::string first(5, '\0');
    raw->data.seekg(0);
    raw->data.read(first.data(), 5);
    stageEntry->queueEdit([first](RandoSession*, FileType* g) -> EditResult {
      auto* r = dynamic_cast<RawFile*>(g);
      r->data.str(first);
      return editDone();
    });
    return editDone();
  });
  msg.addDependent(stageEntry);
  ASSERT_TRUE(session.repackAll());
  EXPECT_EQ(members(readAll(out / "content/Pack/a.pack")).at("Stage.szs"), "hello");
}

// Two stage files side by side in one archive: the source's edit hands an edit on to the
// receiver, which must not be written back before it has it.
struct SiblingPair {
  std::string archive, source, receiver;
  std::string receiverPath() const { return archive + "@SARC@" + receiver + "@DZX"; }
  std::string sourcePath() const { return archive + "@SARC@" + source + "@DZX"; }
};

void queueFollowOn(RandoSession& session, const SiblingPair& pair) {
  RandoSession::CacheEntry* receiver = &session.openEntry(pair.receiverPath());
  session.openEntry(pair.sourcePath()).queueEdit([receiver](RandoSession*, FileType* f) -> EditResult {
    if (!dynamic_cast<FileTypes::DZXFile*>(f)) return editFailed("the test edit failed");
    receiver->queueEdit([](RandoSession*, FileType* g) -> EditResult {
      auto* d = dynamic_cast<FileTypes::DZXFile*>(g);
      if (!d) return editFailed("the test edit failed");
      d->addEntity("ACTR")->data = std::string(32, 'r');
      return editDone();
    });
    return editDone();
  });
}

size_t receiverActors(const fs::path& out, const SiblingPair& pair) {
  FileTypes::DZXFile d;
  std::stringstream in(members(readAll(out / pair.archive)).at(pair.receiver));
  EXPECT_EQ(d.load(in), DZXError::NONE);
  return d.entitiesByType("ACTR").size();
}

TEST_F(SessionTest, AFollowOnEditReachesASiblingThatWaitsAsAnEmbeddedFile) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"a.dzr", "b.dzr"}, {"b.dzr", "a.dzr"}, {"room.dzr", "stage.dzs"}, {"stage.dzs", "room.dzr"},
      {"Pscene022.jpc", "Pscene023.jpc"}, {"Pscene023.jpc", "Pscene022.jpc"}, {"x1", "x2"},
      {"long_member_name.bin", "m"}, {"m", "long_member_name.bin"}};
  std::vector<SiblingPair> pairs;
  for (size_t i = 0; i < names.size(); ++i) {
    const SiblingPair pair{"content/Stage/pair" + std::to_string(i) + ".pack", names[i].first, names[i].second};
    writeAll(dump / pair.archive, sarcOf({{pair.source, stageFile()}, {pair.receiver, stageFile()}}));
    queueFollowOn(session, pair);
    // The receiver's member of the archive waits, not its parsed view below it.
    session.openEntry(pair.sourcePath()).addDependent(session.openEntry(pair.receiverPath()).parent.lock());
    pairs.push_back(pair);
  }
  fs::create_directories(out / "content/Stage");
  ASSERT_TRUE(session.repackAll());
  for (const SiblingPair& pair : pairs) EXPECT_EQ(receiverActors(out, pair), 2u) << pair.archive;
}

TEST_F(SessionTest, AnEntryReleasedAfterItsContainerWasWrittenFailsTheFile) {
  writeAll(dump / "content/Stage/pair.pack", sarcOf({{"a.dzr", stageFile()}, {"b.dzr", stageFile()}}));
  fs::create_directories(out / "content/Stage");
  // The archive visits its members in the order of its child map.
  const auto firstVisited = [&] {
    session.openEntry("content/Stage/pair.pack@SARC@a.dzr@DZX");
    session.openEntry("content/Stage/pair.pack@SARC@b.dzr@DZX");
    const auto archive = session.openEntry("content/Stage/pair.pack@SARC@a.dzr").parent.lock();
    return fs::path(archive->children.begin()->first).filename().string();
  };
  const auto waitOnParsedView = [&](const SiblingPair& pair) {
    queueFollowOn(session, pair);
    session.openEntry(pair.sourcePath()).addDependent(
        session.openEntry(pair.receiverPath()).parent.lock()->children.begin()->second);
  };

  // The receiver visited first is written back unchanged before it is released.
  std::string first = firstVisited();
  const SiblingPair early{"content/Stage/pair.pack", first == "a.dzr" ? "b.dzr" : "a.dzr", first};
  waitOnParsedView(early);
  ErrorLog::getInstance().clearLastErrors();
  EXPECT_FALSE(session.repackAll());
  EXPECT_FALSE(fs::exists(out / early.archive));
  EXPECT_NE(ErrorLog::getInstance().getLastErrors().find("was written back before the entry it waits for"),
            std::string::npos)
      << ErrorLog::getInstance().getLastErrors();

  // Visited second, the same wait is met: the member is opened after the receiver's release.
  ASSERT_TRUE(session.init(dump, out));
  first = firstVisited();
  const SiblingPair late{"content/Stage/pair.pack", first, first == "a.dzr" ? "b.dzr" : "a.dzr"};
  waitOnParsedView(late);
  ASSERT_TRUE(session.repackAll());
  EXPECT_EQ(receiverActors(out, late), 2u);
}

TEST_F(SessionTest, AnEntryOfAnotherFileWaitsOnlyUntilThatFileIsWritten) {
  writeAll(dump / "content/Stage/x.pack", sarcOf({{"m.bin", "x"}}));
  writeAll(dump / "content/Stage/y.pack", sarcOf({{"m.bin", "y"}}));
  fs::create_directories(out / "content/Stage");
  // One worker repacks the files one after the other, in the order of the cache's root.
  ThreadPool one(1);
  session.endRun();
  RandoSession serial(&one);
  const auto run = [&](bool receiverFirst) {
    EXPECT_TRUE(serial.init(dump, out));
    serial.openEntry("content/Stage/x.pack@SARC@m.bin");
    serial.openEntry("content/Stage/y.pack@SARC@m.bin");
    const std::string first = serial.root->children.begin()->first;
    const std::string second = first == "content/Stage/x.pack" ? "content/Stage/y.pack" : "content/Stage/x.pack";
    const std::string receiverFile = receiverFirst ? first : second;
    auto& source = serial.openEntry((receiverFirst ? second : first) + "@SARC@m.bin");
    auto& receiver = serial.openEntry(receiverFile + "@SARC@m.bin");
    std::shared_ptr<RandoSession::CacheEntry> held = receiver.parent.lock()->children.begin()->second;
    source.queueEdit([held](RandoSession*, FileType*) -> EditResult {
      held->queueEdit([](RandoSession*, FileType* f) -> EditResult {
        auto* raw = dynamic_cast<RawFile*>(f);
        if (!raw) return editFailed("the test edit failed");
        raw->data.str(raw->data.str() + "+");
        return editDone();
      });
      return editDone();
    });
    source.addDependent(held);
    fs::remove(out / receiverFile);
    ErrorLog::getInstance().clearLastErrors();
    const bool repacked = serial.repackAll();
    return std::make_pair(repacked, receiverFile);
  };
  // Released after its file was written: the run fails and says why.
  const auto [late, lateFile] = run(true);
  EXPECT_FALSE(late);
  EXPECT_NE(ErrorLog::getInstance().getLastErrors().find("was written back before the entry it waits for"),
            std::string::npos);
  // Released before: its file repacks it once, with the edit.
  const auto [early, earlyFile] = run(false);
  EXPECT_TRUE(early) << ErrorLog::getInstance().getLastErrors();
  EXPECT_EQ(members(readAll(out / earlyFile)).at("m.bin").size(), 2u);
}

// A file that waits for another is released by the worker that finishes that one while the main
// loop still queues the top-level files: the loop, held after the first file until the released
// one is at work, then finds its count at 0 and queues it as well. The second task finds it
// claimed (a task queued after it on the one free worker lets the first go on), so the file is
// repacked, edited and staged once, and the commit puts it in place.
struct HeldLoop {
  std::string first, released;
  ThreadPool* pool = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  bool atWork = false, letGo = false;
  std::map<std::string, int> staged;
};
HeldLoop* g_held = nullptr;
void holdTheLoop(const std::string& file) {
  HeldLoop& h = *g_held;
  if (file == h.first) {
    std::unique_lock lock(h.mutex);
    h.changed.wait(lock, [&] { return h.atWork; });
  } else if (file == h.released) {
    h.pool->pushTask([&h] {
      std::lock_guard lock(h.mutex);
      h.letGo = true;
      h.changed.notify_all();
    });
  }
}
void countStaged(const fs::path& staged) {
  std::lock_guard lock(g_held->mutex);
  ++g_held->staged[staged.filename().string()];
}

TEST_F(SessionTest, AFileReleasedWhileTheLoopStillQueuesIsRepackedAndStagedOnce) {
  ThreadPool two(2);
  session.endRun();
  RandoSession held(&two);
  ASSERT_TRUE(held.init(dump, out));
  HeldLoop h;
  h.pool = &two;
  g_held = &h;
  auto firstEdits = std::make_shared<std::atomic<int>>(0), releasedEdits = std::make_shared<std::atomic<int>>(0);
  held.openEntry("content/Misc/b.bin");
  held.openEntry("content/Pack/a.pack");
  h.first = held.root->children.begin()->first;
  h.released = h.first == "content/Misc/b.bin" ? "content/Pack/a.pack" : "content/Misc/b.bin";
  const auto append = [](RandoSession*, FileType* f) {
    auto* raw = dynamic_cast<RawFile*>(f);
    if (raw) raw->data.str(raw->data.str() + "+");
    return raw ? editDone() : editFailed("not raw");
  };
  const auto innerOf = [](const std::string& file) {
    return file == "content/Pack/a.pack" ? file + "@SARC@msg.txt" : file;
  };
  held.openEntry(innerOf(h.first)).queueEdit([firstEdits, append](RandoSession* s, FileType* f) {
    ++*firstEdits;
    return append(s, f);
  });
  // The released file's edit, inside it: the first time it holds the file at work until the loop
  // has queued the file again.
  held.openEntry(innerOf(h.released)).queueEdit([releasedEdits, append, &h](RandoSession* s, FileType* f) {
    if (++*releasedEdits == 1) {
      std::unique_lock lock(h.mutex);
      h.atWork = true;
      h.changed.notify_all();
      h.changed.wait(lock, [&] { return h.letGo; });
    }
    return append(s, f);
  });
  held.root->children.at(h.first)->addDependent(held.root->children.at(h.released));
  RandoSession::setRepackQueueHook(holdTheLoop);
  RandoSession::setStagedFileHook(countStaged);
  ErrorLog::getInstance().clearLastErrors();
  const bool repacked = held.repackAll();
  RandoSession::setRepackQueueHook(nullptr);
  RandoSession::setStagedFileHook(nullptr);
  EXPECT_TRUE(repacked) << ErrorLog::getInstance().getLastErrors();
  EXPECT_EQ(firstEdits->load(), 1);
  EXPECT_EQ(releasedEdits->load(), 1);
  EXPECT_EQ(h.staged, (std::map<std::string, int>{{"a.pack.sfhd_partial", 1}, {"b.bin.sfhd_partial", 1}}));
  EXPECT_EQ(readAll(out / "content/Misc/b.bin"), "bbbbbbbb+");
  EXPECT_EQ(members(readAll(out / "content/Pack/a.pack")).at("msg.txt"), "hello world+");
  EXPECT_FALSE(fs::exists(out / ".sfhd_commit"));
  held.endRun();
}

TEST_F(SessionTest, StreamElementWithoutArchiveFails) {
  session.openEntry("content/Misc/b.bin@STREAM");
  EXPECT_FALSE(session.repackAll());
  EXPECT_FALSE(fs::exists(out / "content/Misc/b.bin"));
}

TEST(ThreadPool, RunsEveryTaskAndWaits) {
  ThreadPool pool(3);
  std::atomic<int> n = 0;
  for (int i = 0; i < 100; ++i) pool.pushTask([&] { n++; });
  pool.waitForTasks();
  EXPECT_EQ(n, 100);
}
}  // namespace
