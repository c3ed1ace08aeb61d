// sfhd_rando's output folder on the miniature game: an output folder that is the dump spelled
// another way, lies inside it or holds it is refused before anything is made, and the dump
// keeps every byte; a run killed at any moment leaves, after the next run's start, the old copy
// or the new one, never a mix; a first run that failed or was killed never blocks the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "command/CopyRecord.h"
#include "command/OutputCommit.h"
#include "command/RandoSession.h"
#include "command/ThreadPool.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/folder_walk.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/rando_demo.h"
#include "support/temp_dir.h"
#include "support/unix_shell.h"
#include "tweaks/dump_tree.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kFailure = "An error has occured! See the error log for details.";

// A run of the randomizer in a folder (its working folder, where its error log is).
struct Run : ks::test::ChildResult {
  fs::path folder;
};

Run run(const fs::path& folder, ks::test::ChildOptions options = {}) {
  options.cwd = folder;
  options.home = folder / "home";
  options.timeout_seconds = 300;
  return {ks::test::run_child(TSFHDR_RANDO, options), folder};
}

// What a run that should have made its copy told: its status, its output and every line of its
// error log (the output shows only the first cause).
std::string told(const Run& result) {
  return "status " + std::to_string(result.exit_code) + (result.signal ? ", signal " + std::to_string(result.signal) : "") +
         "\n" + result.out + result.err + "Error Log.txt:\n" + ks::test::read_log(result.folder / "Error Log.txt");
}

void setOutput(const fs::path& folder, const std::string& yaml) {
  std::string p = ks::test::read_text(folder / "preferences.yaml");
  p = rando_demo::replaceKey(p, "outputDir", "outputDir: " + yaml);
  ks::test::write_text(folder / "preferences.yaml", p);
}

void setSeed(const fs::path& folder, const std::string& seed) {
  std::string c = ks::test::read_text(folder / "config.yaml");
  c = rando_demo::replaceKey(c, "seed", "seed: " + seed);
  ks::test::write_text(folder / "config.yaml", c);
}

// Every file and folder below the dump with its bytes.
std::map<std::string, std::string> entriesOf(const fs::path& dump) {
  std::map<std::string, std::string> entries;
  // A folder this user cannot read (a row makes one) is listed, not entered.
  for (const auto& e : fs::recursive_directory_iterator(dump, fs::directory_options::skip_permission_denied))
    entries[e.path().lexically_relative(dump).generic_string()] = e.is_regular_file() ? fixtures::readAll(e.path()) : "/";
  return entries;
}

TEST(OutputFolder, OneOverInsideOrAroundTheDumpIsRefusedAndTheDumpKeepsEveryByte) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Spelling"}, error)) << error;
  const fs::path dump = dir / "dump";
  const auto before = entriesOf(dump);
  std::error_code ec;
  fs::create_directory_symlink(dump, dir / "dump link", ec);
  const bool links = !ec;
  struct Case {
    const char* what;
    fs::path output;
    const char* how;
  } cases[] = {
      {"trailing separator", dump / "", " is the game dump "},
      {"trailing dot", dump / ".", " is the game dump "},
      {"relative", fs::path(".") / "dump", " is the game dump "},
      {"through a sibling", dir / "out" / ".." / "dump", " is the game dump "},
      {"a link to it", dir / "dump link", " is the game dump "},
      {"a folder inside it", dump / "content" / "rando out", " lies inside the game dump "},
      {"a folder inside it through a link", dir / "dump link" / "meta" / "new", " lies inside the game dump "},
      {"the folder that holds it", dir.path(), " holds the game dump "},
      {"its parent spelled from inside", dump / "content" / ".." / "..", " holds the game dump "},
  };
  for (const Case& c : cases) {
    if (!links && std::string(c.what).find("link") != std::string::npos) continue;  // no links on this system
    SCOPED_TRACE(c.what);
    setOutput(dir.path(), rando_demo::yamlPath(c.output));
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.out;
    const auto at = result.out.find(std::string(kFailure) + "\nThe output folder \"");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::string line = result.out.substr(at + std::string(kFailure).size() + 1,
                                               result.out.find('\n', at + std::string(kFailure).size() + 1) -
                                                   at - std::string(kFailure).size() - 1);
    EXPECT_NE(line.find(c.how), std::string::npos) << line;
    const auto dumpName = dump.u8string();
    EXPECT_NE(line.find(std::string(dumpName.begin(), dumpName.end())), std::string::npos) << line;
    EXPECT_TRUE(entriesOf(dump) == before) << "the dump changed";
    EXPECT_FALSE(fs::exists(dir / "logs" / ".sfhd_run"));
  }
  // Beside the dump the same settings make a copy.
  setOutput(dir.path(), rando_demo::yamlPath(dir / "out"));
  const auto good = run(dir.path());
  EXPECT_EQ(good.exit_code, 0) << told(good);
  EXPECT_TRUE(entriesOf(dump) == before);
}

// The line after the failure report: the run's first cause.
std::string causeOf(const ks::test::ChildResult& result) {
  const std::string head = std::string(kFailure) + "\n";
  const size_t at = result.out.find(head);
  if (at == std::string::npos) return {};
  const size_t from = at + head.size();
  return result.out.substr(from, result.out.find('\n', from) - from);
}

std::string quoted(const fs::path& path) {
  const auto text = path.u8string();
  return "\"" + std::string(text.begin(), text.end()) + "\"";
}

// Whether this system lets the test bind a folder to a second path in a mount namespace of its
// own, where the randomizer then runs.
bool canBindMount(const fs::path& scratch) {
#ifdef _WIN32
  // A Linux program under Wine's drive Z:, never a Windows one.
  (void)scratch;
  return false;
#else
  if (!fs::exists("/usr/bin/unshare")) return false;
  fs::create_directories(scratch / "a");
  fs::create_directories(scratch / "b");
  ks::test::ChildOptions options;
  options.args = {"-rm", "sh", "-c", "mount --bind \"$1\" \"$2\"", "sh", (scratch / "a").string(), (scratch / "b").string()};
  return ks::test::run_child("/usr/bin/unshare", options).exit_code == 0;
#endif
}

// However the output folder is reached (a folder still to be made followed by ".." and a
// link, a link inside a copy to a folder of the dump, a second path to a folder of the dump),
// the run is refused with status 1 and one line, before anything is written, and the dump
// keeps every byte.
TEST(OutputFolder, NoSpellingLinkOrSecondPathWritesTheDump) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "copy", {"seed: Spelling"}, error)) << error;
  const fs::path dump = dir / "dump";
  const auto first = run(dir.path());
  ASSERT_EQ(first.exit_code, 0) << told(first);
  const auto before = entriesOf(dump);
  const auto copy = fixtures::filesBelow(dir / "copy");
  fs::create_directories(dir / "x");
  std::error_code ec;
  fs::create_directory_symlink(dump / "code", dir / "x" / "L", ec);
  const bool links = !ec;
  const bool mounts = canBindMount(dir / "scratch");
  const fs::path base = fs::canonical(dir.path());
  // The long form of Windows paths ("\\?\X:\..."); elsewhere the path itself.
  const fs::path longDump = ks::platform::long_path(dump);
  struct Case {
    const char* what;
    fs::path output;
    std::string line;        // the cause begins with it
    bool needsLinks;
    const char* linkInCopy;  // a folder of the copy replaced by a link to the dump's
    bool secondPath;         // the output lies in a second path to the dump's content
  } cases[] = {
      {"a missing folder, \"..\" and a link", dir / "x" / "new" / ".." / "L" / "..",
       "The output folder " + quoted(dir / "x" / "new" / ".." / "L" / "..") + " goes up with \"..\" after ", true,
       nullptr, false},
      {"the same ending in a folder", dir / "x" / "new" / ".." / "L" / ".." / "out",
       "The output folder " + quoted(dir / "x" / "new" / ".." / "L" / ".." / "out") + " goes up with \"..\"", true,
       nullptr, false},
      {"a missing folder and \"..\"", dir / "x" / "new" / ".." / "out",
       "The output folder " + quoted(dir / "x" / "new" / ".." / "out") + " goes up with \"..\"", false, nullptr, false},
      {"the dump in the long form", longDump,
       "The output folder " + quoted(longDump) + " is the game dump " + quoted(dump), false, nullptr, false},
      {"a copy whose code folder is a link", dir / "copy", quoted(base / "copy" / "code") + " in the output folder is a link",
       true, "code", false},
      {"a copy whose content folder is a link", dir / "copy",
       quoted(base / "copy" / "content") + " in the output folder is a link", true, "content", false},
      {"a copy whose meta folder is a link", dir / "copy", quoted(base / "copy" / "meta") + " in the output folder is a link",
       true, "meta", false},
      {mounts ? "a second mount of the dump's content" : "a link to the dump's content", dir / "b" / "out",
       "The output folder " + quoted(dir / "b" / "out") + " lies inside the game dump " + quoted(dump), !mounts, nullptr,
       true},
  };
  for (const Case& c : cases) {
    if (c.needsLinks && !links) continue;  // no links on this system
    SCOPED_TRACE(c.what);
    if (c.linkInCopy) {
      fs::rename(dir / "copy" / c.linkInCopy, dir / "saved");
      fs::create_directory_symlink(dump / c.linkInCopy, dir / "copy" / c.linkInCopy);
    }
    if (c.secondPath && !mounts) fs::create_directory_symlink(dump / "content", dir / "b");
    setOutput(dir.path(), rando_demo::yamlPath(c.output));
    ks::test::ChildResult result;
    if (c.secondPath && mounts) {
      fs::create_directories(dir / "b");
      ks::test::ChildOptions options;
      options.cwd = dir.path();
      options.home = dir / "home";
      options.timeout_seconds = 300;
      options.args = {"-rm", "sh", "-c", "mount --bind \"$1\" \"$2\" && exec \"$3\"", "sh", (dump / "content").string(),
                      (dir / "b").string(), TSFHDR_RANDO};
      result = ks::test::run_child("/usr/bin/unshare", options);
    } else {
      result = run(dir.path());
    }
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_EQ(causeOf(result).rfind(c.line, 0), 0u) << causeOf(result) << "\n" << result.out;
    EXPECT_TRUE(entriesOf(dump) == before) << "the dump changed";
    EXPECT_FALSE(fs::exists(dir / "x" / "new"));
    if (c.linkInCopy) {
      fs::remove(dir / "copy" / c.linkInCopy);
      fs::rename(dir / "saved", dir / "copy" / c.linkInCopy);
      EXPECT_TRUE(fixtures::filesBelow(dir / "copy") == copy) << "the copy changed";
    }
    if (c.secondPath) fs::remove_all(dir / "b");
  }
  // Both folders in the long form make the copy the plain form makes.
  std::string p = ks::test::read_text(dir / "preferences.yaml");
  p = rando_demo::replaceKey(p, "gameBaseDir", "gameBaseDir: " + rando_demo::yamlPath(longDump));
  ks::test::write_text(dir / "preferences.yaml", p);
  setOutput(dir.path(), rando_demo::yamlPath(ks::platform::long_path(dir / "long")));
  const auto longRun = run(dir.path());
  EXPECT_EQ(longRun.exit_code, 0) << told(longRun);
  EXPECT_TRUE(fixtures::filesBelow(dir / "long") == copy);
  EXPECT_TRUE(entriesOf(dump) == before) << "the dump changed";
}

// A FUSE view (bindfs) of a folder at a second path, gone with the object; `ok` false where
// this system cannot make one (no bindfs, no FUSE device or no right to mount).
struct FuseView {
  fs::path at;
  bool ok = false;
  // `flags`: more of bindfs's own, before the folders.
  FuseView(const fs::path& source, const fs::path& view, std::vector<std::string> flags = {}) : at(view) {
#ifndef _WIN32
    if (!fs::exists("/usr/bin/bindfs") || !fs::exists("/dev/fuse")) return;
    fs::create_directories(view);
    ks::test::ChildOptions options;
    options.args = flags;
    options.args.insert(options.args.end(), {source.string(), view.string()});
    ok = ks::test::run_child("/usr/bin/bindfs", options).exit_code == 0;
    // Over a folder that holds files, which FUSE 2 takes only when told.
    options.args = flags;
    options.args.insert(options.args.end(), {"-o", "nonempty", source.string(), view.string()});
    if (!ok) ok = ks::test::run_child("/usr/bin/bindfs", options).exit_code == 0;
#else
    (void)source, (void)flags;
#endif
  }
  ~FuseView() {
    if (!ok) return;
    ks::test::ChildOptions options;
    options.args = {"-u", at.string()};
    if (ks::test::run_child("/usr/bin/fusermount", options).exit_code == 0) return;
    options.args = {at.string()};
    ks::test::run_child("/usr/bin/umount", options);
  }

  FuseView(const FuseView&) = delete;
  FuseView& operator=(const FuseView&) = delete;
};

// The randomizer run in a mount namespace of its own, where `source` is bound at `target`
// first; status -2 where this system cannot.
ks::test::ChildResult runWithBind(const fs::path& folder, const fs::path& source, const fs::path& target) {
  ks::test::ChildOptions options;
  options.cwd = folder;
  options.home = folder / "home";
  options.timeout_seconds = 300;
  options.args = {"-rm", "sh", "-c", "mount --bind \"$1\" \"$2\" && exec \"$3\"", "sh", source.string(),
                  target.string(), TSFHDR_RANDO};
  return ks::test::run_child("/usr/bin/unshare", options);
}

constexpr unsigned kNobody = 65534;

bool runsAsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

// The folder and everything in it made the user's (and the user's group's).
bool giveTo(const fs::path& folder, unsigned user) {
#ifdef _WIN32
  (void)folder, (void)user;
  return false;
#else
  bool owned = ::lchown(folder.c_str(), user, user) == 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    owned = owned && ::lchown(e.path().c_str(), user, user) == 0;
  return owned;
#endif
}

// The randomizer run as that user, its groups and every capability of root given up.
ks::test::ChildResult runAs(const fs::path& folder, unsigned user) {
  ks::test::ChildOptions options;
  options.cwd = folder;
  options.home = folder / "home";
  options.timeout_seconds = 300;
  options.args = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user), "--clear-groups",
                  "--inh-caps=-all", TSFHDR_RANDO};
  return ks::test::run_child("/usr/bin/setpriv", options);
}

// Every file of the dump as the system reads it (links to folders followed), with its bytes.
std::map<std::string, std::string> dumpAsRead(const fs::path& dump) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(
           dump, fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied))
    if (e.is_regular_file()) files[e.path().lexically_relative(dump).generic_string()] = fixtures::readAll(e.path());
  return files;
}

// Mounts, second views and folder links, each in a folder of its own that holds the demo and a
// copy made in out: the run is refused with status 1 and the line that says why, or it makes
// the whole copy; the dump keeps every byte (hashed before and after), and no run ends with
// status 0 and a copy that lacks a file of the dump.
TEST(OutputFolder, MountsViewsAndFolderLinksNeverWriteTheDumpNorLoseAFile) {
  enum Need { NONE, LINKS, FUSE, BIND };
  struct Row {
    const char* what;
    Need need;
    // Prepares the folder; the output folder of the run, or empty when the row cannot be made.
    std::function<fs::path(const fs::path& dir, std::unique_ptr<FuseView>& view)> setup;
    int status;
    // The cause begins with it (status 1); with status 0 the copy holds every file of the dump.
    std::function<std::string(const fs::path& dir)> cause;
    fs::path bindSource = {}, bindTarget = {};  // relative to the folder
    bool loops = false;                         // the dump cannot be read through its links
    // Run as a user who is not root (an administrator reads every folder).
    bool asUser = false;
  };
  // A folder of the dump the user who runs the randomizer cannot read, as a disk's own folders
  // are to a user: root's alone (the randomizer then runs as another user), or closed to all.
  const auto closed = [](const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, runsAsRoot() ? fs::perms::owner_all : fs::perms::none);
  };
  // A view that shows every file as the other user's, so its folders are open to that user there.
  const auto asTheUser = [] {
    return runsAsRoot() ? std::vector<std::string>{"--force-user=" + std::to_string(kNobody)}
                        : std::vector<std::string>{};
  };
  // A folder the user may list but not search: its names are seen, not what they are.
  const auto listedOnly = [](const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, runsAsRoot() ? fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read
                                         : fs::perms::owner_read);
  };
  const auto base = [](const fs::path& dir) { return fs::canonical(dir); };
  const Row rows[] = {
      {"a FUSE view of the dump", FUSE,
       [](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         view = std::make_unique<FuseView>(dir / "dump", dir / "fb");
         return view->ok ? dir / "fb" : fs::path();
       },
       1,
       [&](const fs::path& dir) {
         return "The output folder " + quoted(dir / "fb") + " is the game dump " + quoted(dir / "dump");
       }},
      {"a folder made in a FUSE view of the dump's parent", FUSE,
       [](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         view = std::make_unique<FuseView>(dir, dir.parent_path() / (dir.filename().string() + " view"));
         return view->ok ? view->at / "dump" / "content" / "new" / "out" : fs::path();
       },
       1,
       [&](const fs::path& dir) {
         const fs::path view = dir.parent_path() / (dir.filename().string() + " view");
         return "The output folder " + quoted(view / "dump" / "content" / "new" / "out") +
                " lies inside the game dump " + quoted(dir / "dump");
       }},
      {"a FUSE view of the dump's content below the output", FUSE,
       [](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         view = std::make_unique<FuseView>(dir / "dump" / "content", dir / "out" / "content");
         return view->ok ? dir / "out" : fs::path();
       },
       1,
       [&](const fs::path& dir) {
         return quoted(base(dir) / "out" / "content") + " in the output folder lies on another device or mount";
       }},
      {"a bind mount of the dump's content below the output", BIND,
       [](const fs::path& dir, std::unique_ptr<FuseView>&) { return dir / "out"; }, 1,
       [&](const fs::path& dir) {
         return quoted(base(dir) / "out" / "content") + " in the output folder is a folder of the game dump";
       },
       fs::path("dump") / "content", fs::path("out") / "content"},
      {"a folder of the dump that is a link, into a new output", LINKS,
       [](const fs::path& dir, std::unique_ptr<FuseView>&) {
         fs::create_directories(dir / "elsewhere");
         fs::rename(dir / "dump" / "content" / "Common", dir / "elsewhere" / "Common");
         fs::create_directory_symlink(dir / "elsewhere" / "Common", dir / "dump" / "content" / "Common");
         return dir / "new";
       },
       0, nullptr},
      {"a folder of the dump that links to a folder above it", LINKS,
       [](const fs::path& dir, std::unique_ptr<FuseView>&) {
         fs::create_directory_symlink(dir / "dump" / "content", dir / "dump" / "content" / "Common" / "back");
         return dir / "new";
       },
       1,
       [&](const fs::path& dir) {
         return "The game dump " + quoted(dir / "dump") + " holds a loop: " +
                quoted(dir / "dump" / "content" / "Common" / "back");
       },
       {}, {}, true},
      {"the output in a folder the dump reaches through a link", LINKS,
       [](const fs::path& dir, std::unique_ptr<FuseView>&) {
         fs::create_directories(dir / "store");
         fs::rename(dir / "dump" / "content", dir / "store" / "x");
         fs::create_directory_symlink(dir / "store" / "x", dir / "dump" / "content");
         return dir / "store" / "x" / "out";
       },
       1,
       [&](const fs::path& dir) {
         return "The output folder " + quoted(dir / "store" / "x" / "out") + " lies inside the game dump " +
                quoted(dir / "dump");
       }},
      {"an unreadable folder at the dump's top, the output a FUSE view of the dump", FUSE,
       [&](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         closed(dir / "dump" / ".Trash-0");
         view = std::make_unique<FuseView>(dir / "dump", dir / "fb", asTheUser());
         return view->ok ? dir / "fb" : fs::path();
       },
       1,
       [&](const fs::path& dir) {
         return "The output folder " + quoted(dir / "fb") + " is the game dump " + quoted(dir / "dump") +
                " seen through a second mount";
       },
       {}, {}, false, true},
      {"an unreadable folder at the dump's top, the output a FUSE view of a folder inside it", FUSE,
       [&](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         closed(dir / "dump" / ".Trash-0");
         fs::create_directories(dir / "dump" / "meta" / "x");
         // Whoever runs the randomizer may write there.
         fs::permissions(dir / "dump" / "meta" / "x", fs::perms::all);
         view = std::make_unique<FuseView>(dir / "dump" / "meta" / "x", dir / "fb", asTheUser());
         return view->ok ? dir / "fb" : fs::path();
       },
       1,
       [&](const fs::path& dir) {
         return "The output folder " + quoted(dir / "fb") + " lies inside the game dump " + quoted(dir / "dump") +
                " seen through a second mount";
       },
       {}, {}, false, true},
      {"the dump in a folder closed to the user, the output a FUSE view of it", FUSE,
       [&](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         closed(dir / "closed");
         fs::rename(dir / "dump", dir / "closed" / "dump");
         fs::create_directory_symlink(dir / "closed" / "dump", dir / "dump");
         view = std::make_unique<FuseView>(dir / "closed" / "dump", dir / "fb", asTheUser());
         return view->ok ? dir / "fb" : fs::path();
       },
       1,
       [&](const fs::path& dir) { return "The game dump " + quoted(dir / "dump") + " cannot be read"; },
       {}, {}, false, true},
      {"an unreadable folder inside the dump's content", NONE,
       [&](const fs::path& dir, std::unique_ptr<FuseView>&) {
         closed(dir / "dump" / "content" / "Common" / "Locked");
         return dir / "out";
       },
       1,
       [&](const fs::path& dir) {
         return "The folder " + quoted(dir / "dump" / "content" / "Common" / "Locked") +
                " of the game dump cannot be read";
       },
       {}, {}, false, true},
      {"a folder inside the dump's content that can be listed but not searched", NONE,
       [&](const fs::path& dir, std::unique_ptr<FuseView>&) {
         fixtures::writeAll(dir / "dump" / "content" / "Common" / "Listed" / "kept.bin", "a file of the game");
         listedOnly(dir / "dump" / "content" / "Common" / "Listed");
         return dir / "out";
       },
       1,
       [&](const fs::path& dir) {
         return quoted(dir / "dump" / "content" / "Common" / "Listed" / "kept.bin") +
                " in the game dump cannot be read";
       },
       {}, {}, false, true},
      {"the output a FUSE view of a dump folder the user can list but not search", FUSE,
       [&](const fs::path& dir, std::unique_ptr<FuseView>& view) {
         // Only an administrator's view serves a folder its user cannot search.
         if (!runsAsRoot()) return fs::path();
         listedOnly(dir / "dump" / "Listed");
         auto options = asTheUser();
         options.push_back("--perms=u+rwx");
         view = std::make_unique<FuseView>(dir / "dump" / "Listed", dir / "fb", options);
         return view->ok ? dir / "fb" : fs::path();
       },
       1,
       [&](const fs::path& dir) {
         return "Could not read " + quoted(dir / "dump" / "Listed" / RandoSession::kLockName) + " in the game dump";
       },
       {}, {}, false, true},
      {"the lock file a hard link of a dump file", NONE,
       [](const fs::path& dir, std::unique_ptr<FuseView>&) {
         fs::remove(dir / "out" / RandoSession::kLockName);
         std::error_code ec;
         fs::create_hard_link(dir / "dump" / "meta" / "meta.xml", dir / "out" / RandoSession::kLockName, ec);
         return ec ? fs::path() : dir / "out";
       },
       1,
       [&](const fs::path& dir) {
         return "The lock file " + quoted(base(dir) / "out" / RandoSession::kLockName) + " is not a file of its own";
       }},
      {"the lock file a link to a missing file of the dump", LINKS,
       [](const fs::path& dir, std::unique_ptr<FuseView>&) {
         fs::remove(dir / "out" / RandoSession::kLockName);
         fs::create_symlink(dir / "dump" / "missing", dir / "out" / RandoSession::kLockName);
         return dir / "out";
       },
       1,
       [&](const fs::path& dir) {
         return quoted(base(dir) / "out" / RandoSession::kLockName) + " in the output folder is a link";
       }},
  };
  // What this system can make, known before any row's folder is made.
  bool links = false, binds = false;
  {
    ks::test::TempDir probe;
    std::error_code ec;
    fs::create_directory_symlink(probe.path(), probe / "link", ec);
    links = !ec;
    binds = canBindMount(probe / "scratch");
  }
#ifdef _WIN32
  const bool fuse = false;
  // Windows reads a folder by its access list, which this test does not set.
  const bool users = false, root = false;
  const char* users_missing = "this test closes folders to a user on POSIX systems only";
#else
  const bool fuse = fs::exists("/usr/bin/bindfs") && fs::exists("/dev/fuse");
  // An administrator reads every folder: the randomizer then runs as another user.
  const bool root = runsAsRoot();
  const bool users = !root || fs::exists("/usr/bin/setpriv");
  const char* users_missing = "this test runs as root and cannot give it up (no setpriv)";
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const char* missing = row.need == LINKS && !links  ? "this system makes no links"
                          : row.need == BIND && !binds ? "this system lets no test bind a folder"
                          : row.need == FUSE && !fuse  ? "this system has no FUSE view (bindfs)"
                          : row.asUser && !users       ? users_missing
                                                       : nullptr;
    if (missing != nullptr) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": " << missing << "\n";
      continue;
    }
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Mounts"}, error)) << error;
    const auto first = run(dir.path());
    ASSERT_EQ(first.exit_code, 0) << told(first);
    // The copy's files; its lock file is left out, which one row makes a link.
    const auto copyOf = [](const fs::path& out) {
      auto files = fixtures::filesBelow(out);
      files.erase(RandoSession::kLockName);
      return files;
    };
    const auto copy = copyOf(dir / "out");
    ASSERT_TRUE(fs::is_directory(dir / "dump" / "content" / "Common"));
    // The folders become the other user's; what the row closes stays closed.
    if (row.asUser && root) {
      ASSERT_TRUE(giveTo(dir.path(), kNobody));
    }
    std::unique_ptr<FuseView> view;
    const fs::path output = row.setup(dir.path(), view);
    if (output.empty()) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": this system cannot mount a FUSE view (bindfs: no right)\n";
      continue;
    }
    const auto before = entriesOf(dir / "dump");
    const auto read = row.loops ? before : dumpAsRead(dir / "dump");
    setOutput(dir.path(), rando_demo::yamlPath(output));
    const auto result = row.need == BIND ? runWithBind(dir.path(), dir.path() / row.bindSource, dir.path() / row.bindTarget)
                        : row.asUser && root ? runAs(dir.path(), kNobody)
                                             : run(dir.path());
    if (view && view->at.parent_path() != dir.path()) {
      const fs::path at = view->at;
      view.reset();
      std::error_code ec;
      fs::remove(at, ec);
    }
    view.reset();
    EXPECT_EQ(result.exit_code, row.status) << result.out;
    EXPECT_TRUE(entriesOf(dir / "dump") == before) << "the dump changed";
    if (!row.loops) {
      EXPECT_TRUE(dumpAsRead(dir / "dump") == read) << "the dump changed";
    }
    if (row.status == 1) {
      EXPECT_EQ(causeOf(result).rfind(row.cause(dir.path()), 0), 0u) << causeOf(result) << "\n" << result.out;
      EXPECT_TRUE(copyOf(dir / "out") == copy) << "the copy changed";
      EXPECT_FALSE(fs::exists(dir / "dump" / "content" / "new"));
    } else {
      // The copy holds every file of the dump as the system reads it, and the files this seed
      // writes are those of the copy made before the link.
      const auto made = copyOf(output);
      for (const auto& [name, bytes] : read) EXPECT_EQ(made.count(name), 1u) << name;
      EXPECT_TRUE(made == copy) << "not the copy the same seed made from the dump without the link";
    }
  }
}

// Links to the dump's files made on the Unix side: under Wine such a link shows no reparse tag,
// and a handle, a rename or a removal through it reaches the dump's file; on Linux the link
// shows. Either way the run is refused with status 1 before anything moves, naming the entry, the
// dump and the copy keep every byte, and once the link is gone the next run makes its copy.
TEST(OutputFolder, UnixLinksToFilesOfTheDumpNeverMoveRemoveOrEmptyOne) {
  struct Row {
    const char* what;
    // Makes the links in the output `out` (after a first run there, unless `farm`); the name the
    // cause gives, relative to the output, and its two forms: where the system shows links, and
    // where it does not.
    std::function<bool(const fs::path& dir, const fs::path& out)> link;
    std::string named;
    std::string hidden;  // how the cause goes on where the system shows no link
    bool farm = false;   // the output is made by `link` before the first run, which is the one checked
  };
  const std::string dumpFile = " in the output folder is a file of the game dump";
  const std::string ofItsOwn = " is not a file of its own (it is ";
  const Row rows[] = {
      {"a copy file a link to the dump's same file, then a run with another seed",
       [](const fs::path& dir, const fs::path& out) {
         return ks::test::unix_shell("rm \"$2\" && ln -s \"$1\" \"$2\"", {dir / "dump/code/ostra.rpx", out / "code/ostra.rpx"});
       },
       "code/ostra.rpx", dumpFile},
      {"meta.xml of the copy a link to the dump's, then a run with another seed",
       [](const fs::path& dir, const fs::path& out) {
         return ks::test::unix_shell("rm \"$2\" && ln -s \"$1\" \"$2\"", {dir / "dump/meta/meta.xml", out / "meta/meta.xml"});
       },
       "meta/meta.xml", dumpFile},
      {"the output made as a link farm of the dump before the first run",
       [](const fs::path& dir, const fs::path& out) {
         return ks::test::unix_shell("mkdir -p \"$2\" && cp -rs \"$1\"/. \"$2\"", {dir / "dump", out});
       },
       "code/app.xml", dumpFile, true},
      {"the lock file a link to meta/meta.xml",
       [](const fs::path& dir, const fs::path& out) {
         return ks::test::unix_shell("rm -f \"$2\" && ln -s \"$1\" \"$2\"",
                                     {dir / "dump/meta/meta.xml", out / RandoSession::kLockName});
       },
       RandoSession::kLockName, "a file of the game dump"},
      {"the lock file a link to a file of the copy",
       [](const fs::path&, const fs::path& out) {
         return ks::test::unix_shell("rm -f \"$2\" && ln -s \"$1\" \"$2\"",
                                     {out / "content/Common/Layout/Title_00.szs", out / RandoSession::kLockName});
       },
       RandoSession::kLockName, "another file of the output folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    const fs::path out = dir / (row.farm ? "farm" : "out");
    ASSERT_TRUE(rando_demo::configure(dir.path(), out, {"seed: UnixLinks"}, error)) << error;
    if (!row.farm) {
      const auto first = run(dir.path());
      ASSERT_EQ(first.exit_code, 0) << told(first);
    }
    if (!row.link(dir.path(), out)) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": this system makes no Unix links\n";
      continue;
    }
    const auto dump = entriesOf(dir / "dump");
    const auto read = dumpAsRead(dir / "dump");
    const auto copy = fixtures::filesBelow(out);
    setSeed(dir.path(), "AnotherSeed");
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, 1) << told(result);
    EXPECT_TRUE(entriesOf(dir / "dump") == dump) << "the dump changed";
    EXPECT_TRUE(dumpAsRead(dir / "dump") == read) << "the dump changed";
    EXPECT_TRUE(fixtures::filesBelow(out) == copy) << "the copy changed";
    const fs::path named = fs::canonical(dir.path()) / (row.farm ? "farm" : "out") / fs::path(row.named).make_preferred();
    const std::string line = causeOf(result);
    const bool lock = row.named == RandoSession::kLockName;
    const bool shown = ks::platform::entry_status(out / row.named).value_or(ks::platform::EntryStatus{}).link;
    const std::string expected = shown  ? quoted(named) + " in the output folder is a link"
                                 : lock ? "The lock file " + quoted(named) + ofItsOwn + row.hidden
                                        : quoted(named) + row.hidden;
    EXPECT_EQ(line.rfind(expected, 0), 0u) << line << "\n" << told(result);
    if (row.farm) continue;
    // The link gone, the copy is made again.
    ASSERT_TRUE(ks::test::unix_shell("rm \"$1\"", {out / row.named}));
    const auto again = run(dir.path());
    EXPECT_EQ(again.exit_code, 0) << told(again);
    EXPECT_TRUE(entriesOf(dir / "dump") == dump) << "the dump changed";
  }
}

// A second run through a FUSE view of a folder a first run holds is refused at once with
// status 1, and the first run's folder and lock are as they were.
TEST(OutputFolder, ASecondRunThroughAViewOfAHeldFolderIsRefused) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Held"}, error)) << error;
  fs::create_directories(dir / "out");
  FuseView view(dir / "out", dir / "fb");
  if (!view.ok) GTEST_SKIP() << "this system cannot mount a FUSE view (bindfs)";
  const auto made = run(dir.path());
  ASSERT_EQ(made.exit_code, 0) << told(made);
  const auto copy = fixtures::filesBelow(dir / "out");
  const auto dump = entriesOf(dir / "dump");
  ThreadPool pool{1};
  RandoSession holder{&pool};
  ASSERT_TRUE(holder.init(dir / "dump", dir / "out"));
  const std::string held = ks::test::read_text(dir / "out" / RandoSession::kLockName);
  setOutput(dir.path(), rando_demo::yamlPath(dir / "fb"));
  const auto refused = run(dir.path());
  EXPECT_EQ(refused.exit_code, 1) << refused.out;
  EXPECT_EQ(causeOf(refused), "Another run of the randomizer is writing " + quoted(fs::canonical(dir / "fb")) +
                                  " (as " + quoted(fs::canonical(dir / "out")) + ")")
      << refused.out;
  EXPECT_EQ(ks::test::read_text(dir / "out" / RandoSession::kLockName), held) << "the holder's token was replaced";
  holder.endRun();
  EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copy);
  EXPECT_TRUE(entriesOf(dir / "dump") == dump);
}

// One run writes an output folder at a time: while another holds the folder's lock, a run ends
// at once with status 1 and changes nothing; two runs started together leave one whole copy.
TEST(OutputFolder, ARunOnAFolderAnotherRunHoldsIsRefusedAndTwoAtOnceLeaveAWholeCopy) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: OneAtATime"}, error)) << error;
  const auto first = run(dir.path());
  ASSERT_EQ(first.exit_code, 0) << told(first);
  const auto copy = fixtures::filesBelow(dir / "out");
  const auto dump = entriesOf(dir / "dump");
  {
    ks::platform::FileLock held;
    ASSERT_EQ(held.try_lock(dir / "out" / RandoSession::kLockName), 0);
    const auto refused = run(dir.path());
    EXPECT_EQ(refused.exit_code, 1) << refused.out;
    EXPECT_EQ(causeOf(refused), "Another run of the randomizer is writing " + quoted(fs::canonical(dir / "out")))
        << refused.out;
    EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copy) << "the held folder changed";
  }
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ks::test::ChildResult a, b;
    std::thread other([&] { b = run(dir.path()); });
    a = run(dir.path());
    other.join();
    // Each run made the copy or was refused at once; the two never overlap.
    for (const auto* result : {&a, &b}) {
      if (result->exit_code == 0) continue;
      EXPECT_EQ(result->exit_code, 1) << result->out;
      EXPECT_EQ(causeOf(*result).rfind("Another run of the randomizer is writing ", 0), 0u) << result->out;
    }
    EXPECT_TRUE(a.exit_code == 0 || b.exit_code == 0) << a.out << b.out;
    EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copy) << "the copy is not whole";
    EXPECT_FALSE(fs::exists(dir / "out" / kCommitRecordName));
  }
  EXPECT_TRUE(entriesOf(dir / "dump") == dump);
}

// The copy follows the dump: a dump file replaced by one of the same size reaches the copy.
TEST(OutputFolder, ARedumpedFileOfTheSameSizeReachesTheCopy) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Redumped"}, error)) << error;
  const auto first = run(dir.path());
  ASSERT_EQ(first.exit_code, 0) << told(first);
  std::map<std::string, std::optional<int64_t>> times;
  for (const auto& [file, bytes] : fixtures::filesBelow(dir / "dump")) times[file] = modificationTime(dir / "out" / file);
  const auto again = run(dir.path());
  ASSERT_EQ(again.exit_code, 0) << told(again);
  // A file the run copies as it is: a second run kept it, where it writes its own files anew.
  std::string name;
  for (const auto& [file, time] : times)
    if (time && modificationTime(dir / "out" / file) == time && fs::file_size(dir / "dump" / file) > 0) {
      name = file;
      break;
    }
  ASSERT_FALSE(name.empty()) << "no file of the dump is copied as it is";
  const fs::path source = dir / "dump" / name;
  std::string bytes = fixtures::readAll(source);
  bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5A);
  const auto time = fs::last_write_time(source);
  fixtures::writeAll(source, bytes);
  // A time of its own, whatever the step of the file system's clock.
  fs::last_write_time(source, time + std::chrono::seconds(5));
  const auto second = run(dir.path());
  ASSERT_EQ(second.exit_code, 0) << told(second);
  EXPECT_EQ(fixtures::readAll(dir / "out" / name), bytes) << name;
}

// A file a run rebuilt to its dump file's size is never kept by a later run whose settings only
// copy it: the copy would hold the earlier seed's bytes beside this one's. Only the charts'
// writer opens the sea's room 10, so a run that leaves the charts where they are copies it; the
// room holds a salvage point whose chart slot the writer sets, and its dump file is padded (its
// reader passes over the end) to the size the rebuilt one has.
TEST(OutputFolder, AFileAnEarlierSeedRebuiltIsCopiedAgainWhenTheSettingsOnlyCopyIt) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  const std::string name = rando_demo::roomArchivePath(rando_demo::kSeaStage, 10);
  {
    // The slot's bits (20 to 27 of the parameters) set, and the same parameters and tail in
    // an actor before it, which no writer edits, so the edited point packs no smaller.
    std::string tail = std::string("\x00\xF0\x00\x00", 4);
    for (int i = 0; i < 20; ++i) tail += char(0x31 + 7 * i);
    const std::string point = std::string("Qsalv0\0\0", 8) + tail;
    tweaks_test::DumpTree room;
    room.add(name + "@YAZ0@SARC@Room10.bfres@BFRES@room.dzr@DZX",
             fixtures::dzx({{"ACTR", {point}}, {"SCOB", {point + std::string(4, '\0')}}}));
    room.write(dir / "dump");
  }
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "probe", {"seed: Rebuilt", "randomize_charts: true"}, error))
      << error;
  const auto probe = run(dir.path());
  ASSERT_EQ(probe.exit_code, 0) << told(probe);
  const auto rebuiltSize = fs::file_size(dir / "probe" / name);
  ASSERT_NE(fixtures::readAll(dir / "probe" / name), fixtures::readAll(dir / "dump" / name))
      << "the charts' writer no longer edits " << name;
  ASSERT_GE(rebuiltSize, fs::file_size(dir / "dump" / name)) << "the rebuilt " << name << " packs smaller";
  fs::resize_file(dir / "dump" / name, rebuiltSize);
  const std::string dumpBytes = fixtures::readAll(dir / "dump" / name);

  setOutput(dir.path(), rando_demo::yamlPath(dir / "out"));
  const auto rebuilt = run(dir.path());
  ASSERT_EQ(rebuilt.exit_code, 0) << told(rebuilt);
  ASSERT_EQ(fs::file_size(dir / "out" / name), dumpBytes.size());
  ASSERT_NE(fixtures::readAll(dir / "out" / name), dumpBytes);
  std::string c = ks::test::read_text(dir / "config.yaml");
  c = rando_demo::replaceKey(c, "randomize_charts", "randomize_charts: false");
  ks::test::write_text(dir / "config.yaml", c);
  const auto copied = run(dir.path());
  ASSERT_EQ(copied.exit_code, 0) << told(copied);
  EXPECT_EQ(fixtures::readAll(dir / "out" / name), dumpBytes);
  const auto record = readCopyRecord(dir / "out");
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->at(name).plainCopy());
}

// A file the copy's record lists whose dump file is gone leaves the copy; the user's own files
// in the output folder, which no record lists, stay, and so does one the user put in the place of
// a listed file.
TEST(OutputFolder, AFileRemovedFromTheDumpLeavesTheCopyAndTheUsersFilesStay) {
  ks::test::TempDir dir;
  std::string error;
  ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
  ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: Removed"}, error)) << error;
  const std::string gone = "content/Common/Extra/Leftover.bin", replaced = "content/Common/Extra/Replaced.bin";
  fixtures::writeAll(dir / "dump" / gone, "a file of an older dump");
  fixtures::writeAll(dir / "dump" / replaced, "another file of an older dump");
  const auto first = run(dir.path());
  ASSERT_EQ(first.exit_code, 0) << told(first);
  ASSERT_EQ(fixtures::readAll(dir / "out" / gone), "a file of an older dump");
  fixtures::writeAll(dir / "out/content/Common/Extra/mine.txt", "the user's");
  fixtures::writeAll(dir / "out/notes.txt", "the user's too");
  fixtures::writeAll(dir / "out" / replaced, "the user's own bytes");
  fs::remove(dir / "dump" / gone);
  fs::remove(dir / "dump" / replaced);
  const auto second = run(dir.path());
  ASSERT_EQ(second.exit_code, 0) << told(second);
  EXPECT_FALSE(fs::exists(dir / "out" / gone));
  EXPECT_EQ(fixtures::readAll(dir / "out/content/Common/Extra/mine.txt"), "the user's");
  EXPECT_EQ(fixtures::readAll(dir / "out/notes.txt"), "the user's too");
  EXPECT_EQ(fixtures::readAll(dir / "out" / replaced), "the user's own bytes");
  const auto record = readCopyRecord(dir / "out");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->count(gone), 0u);
  EXPECT_EQ(record->count(replaced), 0u);
  // Every other file of the dump is in the copy still.
  for (const auto& [file, bytes] : fixtures::filesBelow(dir / "dump")) EXPECT_TRUE(fs::exists(dir / "out" / file)) << file;
}

// The demo, its old copy (seed KillOld) in out and the new copy's files (seed KillNew) from a
// run into another folder.
struct TwoCopies {
  ks::test::TempDir dir;
  std::map<std::string, std::string> oldCopy, newCopy;
  std::chrono::steady_clock::duration runTime{};

  void make() {
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "reference", {"seed: KillNew"}, error)) << error;
    const auto start = std::chrono::steady_clock::now();
    const auto reference = run(dir.path());
    runTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reference.exit_code, 0) << told(reference);
    newCopy = fixtures::filesBelow(dir / "reference");
    setOutput(dir.path(), rando_demo::yamlPath(dir / "out"));
    setSeed(dir.path(), "KillOld");
    const auto old = run(dir.path());
    ASSERT_EQ(old.exit_code, 0) << told(old);
    oldCopy = fixtures::filesBelow(dir / "out");
    ASSERT_NE(oldCopy, newCopy);
  }
};

// A run killed after a random time, up to one whole run's.
ks::test::ChildResult killedRun(const fs::path& folder, std::mt19937& random, std::chrono::steady_clock::duration upTo) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(upTo).count();
  const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long long>(0, us)(random));
  ks::test::ChildOptions options;
  options.on_out = {{"Reading config", [delay](int pid) {
                       std::this_thread::sleep_for(delay);
                       if (!ks::test::child_has_ended(pid)) ks::test::kill_child(pid);
                     }}};
  return run(folder, options);
}

// What the next run does first: the folder check, the commit's recovery and the clean-up.
void startOfTheNextRun(const fs::path& folder) {
  ThreadPool pool{1};
  RandoSession session{&pool};
  ASSERT_TRUE(session.init(folder / "dump", folder / "out"));
}

class RandomKills : public ::testing::TestWithParam<int> {};

TEST_P(RandomKills, LeaveTheOldOrTheNewCopyNeverAMix) {
  TwoCopies copies;
  ASSERT_NO_FATAL_FAILURE(copies.make());
  const fs::path& dir = copies.dir.path();
  std::mt19937 random(1000u + unsigned(GetParam()));
  setSeed(dir, "KillNew");
  int sawOld = 0, sawNew = 0;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    // Back to the old copy for each kill.
    if (fixtures::filesBelow(dir / "out") != copies.oldCopy) {
      setSeed(dir, "KillOld");
      const auto back = run(dir);
      ASSERT_EQ(back.exit_code, 0) << told(back);
      setSeed(dir, "KillNew");
    }
    killedRun(dir, random, copies.runTime);
    // The runtime would not play a copy whose commit is still open; the next start closes it.
    startOfTheNextRun(dir);
    EXPECT_FALSE(fs::exists(dir / "out" / kCommitRecordName));
    const auto after = fixtures::filesBelow(dir / "out");
    EXPECT_TRUE(after == copies.oldCopy || after == copies.newCopy) << "a mix of two copies";
    sawOld += after == copies.oldCopy;
    sawNew += after == copies.newCopy;
    const auto next = run(dir);
    ASSERT_EQ(next.exit_code, 0) << told(next);
    EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copies.newCopy);
  }
  RecordProperty("old", sawOld);
  RecordProperty("new", sawNew);
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomKills, ::testing::Range(0, 5));

// A first run into an empty folder that fails (a damaged dump file) or is killed leaves
// nothing that blocks the next: with the dump mended, that run makes the whole copy.
TEST(FirstRun, FailedOrKilledNeverBlocksTheNext) {
  TwoCopies copies;
  ASSERT_NO_FATAL_FAILURE(copies.make());
  const fs::path& dir = copies.dir.path();
  const fs::path rpx = dir / "dump/code/ostra.rpx";
  const std::string original = fixtures::readAll(rpx);
  std::mt19937 random(7);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("first run " + std::to_string(i));
    fs::remove_all(dir / "out");
    if (i % 2 == 0) {
      fixtures::writeAll(rpx, std::string(4096, '\x5a'));
      const auto failed = run(dir);
      EXPECT_EQ(failed.exit_code, 2) << failed.out;
      EXPECT_FALSE(readCopyRecord(dir / "out").has_value());
      fixtures::writeAll(rpx, original);
    } else {
      killedRun(dir, random, copies.runTime);
    }
    const auto next = run(dir);
    ASSERT_EQ(next.exit_code, 0) << told(next);
    EXPECT_TRUE(fixtures::filesBelow(dir / "out") == copies.oldCopy);
    EXPECT_TRUE(readCopyRecord(dir / "out").has_value());
  }
}
// The logs folder is held where its path leads: a link the user made to a folder elsewhere is
// followed, and the run makes its copy and writes its logs there. A folder of the dump, reached
// through a Unix link (which Wine does not show) or bound over the logs folder, is refused with
// status 1, naming it, before anything is written; the dump keeps every byte and every name.
TEST(WorkingFolder, TheLogsFolderIsHeldWhereItsLinkLeadsAndNeverInTheDump) {
  struct Row {
    const char* what;
    const char* target;  // relative to the folder: where "logs" leads
    bool bind;           // bound over the logs folder (a mount) instead of a Unix link
    const char* how;     // the cause's words; empty: the run makes its copy
  } rows[] = {
      {"a link the user made to a folder elsewhere", "elsewhere/logs", false, ""},
      {"a Unix link to a folder of the dump", "dump/meta", false, " is a folder of the game dump "},
      {"a Unix link to a folder deeper in the dump", "dump/content/Common", false, " is a folder of the game dump "},
      {"a bind mount of a folder of the dump over it", "dump/meta", true, " is a folder of the game dump "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: LogsFolder"}, error)) << error;
    fs::create_directories(dir / "elsewhere" / "logs");
    if (row.bind) {
      if (!canBindMount(dir / "probe")) {
        std::cout << "[ SKIPPED ROW ] " << row.what << ": this system binds no folder for a test\n";
        continue;
      }
      fs::create_directories(dir / "logs");
    } else if (!ks::test::unix_link(dir / row.target, dir / "logs")) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": this system makes no Unix links\n";
      continue;
    }
    const auto dump = entriesOf(dir / "dump");
    const auto result = row.bind ? runWithBind(dir.path(), dir / row.target, dir / "logs") : run(dir.path());
    EXPECT_TRUE(entriesOf(dir / "dump") == dump) << "the dump changed";
    if (*row.how == '\0') {
      EXPECT_EQ(result.exit_code, 0) << told({result, dir.path()});
      std::vector<std::string> logs;
      for (const auto& e : fs::directory_iterator(dir / row.target)) {
        const auto name = e.path().filename().u8string();
        logs.emplace_back(name.begin(), name.end());
      }
      std::sort(logs.begin(), logs.end());
      EXPECT_EQ(logs.size(), 2u);
      if (logs.size() == 2) {
        EXPECT_NE(logs[0].find(" Non-Spoiler Log.txt"), std::string::npos) << logs[0];
        EXPECT_NE(logs[1].find(" Spoiler Log.txt"), std::string::npos) << logs[1];
      }
      EXPECT_TRUE(fixtures::filesBelow(dir / "out").count("code/ostra.rpx")) << "no copy";
      continue;
    }
    EXPECT_EQ(result.exit_code, 1) << told({result, dir.path()});
    const std::string line = causeOf(result);
    EXPECT_EQ(line.rfind("The logs folder \"logs\"" + std::string(row.how), 0), 0u) << line << "\n" << result.out;
    EXPECT_NE(line.find(quoted(dir / "dump")), std::string::npos) << line;
    EXPECT_FALSE(fs::exists(dir / "out" / "code")) << "a copy was made";
  }
}

// The error log is begun afresh as a file of the working folder's own: where "Error Log.txt" is
// a link or a hard link to the dump's meta.xml, the run replaces the name and never writes the
// dump's file, which keeps its bytes and is no name of the log any more. Where no log can be
// begun (a folder of that name), the console says why the log was not written beside the run's
// own cause, and the log's lines go to standard error.
TEST(WorkingFolder, TheErrorLogNeverWritesAFileOfTheDump) {
  struct Row {
    const char* what;
    const char* make;  // a shell script: $1 the dump's meta.xml, $2 the error log
  } rows[] = {
      {"a link to the dump's meta.xml", "ln -s \"$1\" \"$2\""},
      {"a hard link to the dump's meta.xml", "ln \"$1\" \"$2\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: ErrorLog"}, error)) << error;
    const fs::path meta = dir / "dump" / "meta" / "meta.xml", log = dir / "Error Log.txt";
    if (!ks::test::unix_shell(row.make, {meta, log})) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": this system makes no Unix links\n";
      continue;
    }
    const auto dump = entriesOf(dir / "dump");
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, 0) << told(result);
    EXPECT_TRUE(entriesOf(dir / "dump") == dump) << "the dump changed";
    // The log is a file of its own, and the dump's file has its one name again.
    EXPECT_TRUE(ks::test::unix_shell(
        "[ ! -L \"$2\" ] && [ \"$(stat -c %h \"$1\")\" = 1 ] && [ \"$(stat -c %h \"$2\")\" = 1 ]", {meta, log}));
    EXPECT_NE(ks::test::read_log(log).find("\nRun "), std::string::npos) << ks::test::read_log(log);
  }
  {
    SCOPED_TRACE("a folder where the log belongs, in a run that fails");
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "dump", {"seed: ErrorLog"}, error)) << error;
    fs::create_directories(dir / "Error Log.txt");
    const auto dump = entriesOf(dir / "dump");
    const auto result = run(dir.path());
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_EQ(causeOf(result).rfind("The output folder ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("Could not write the error log \"Error Log.txt\": "), std::string::npos) << result.out;
    const size_t lines = result.err.find("The lines of this run's log that Error Log.txt lacks:\n");
    ASSERT_NE(lines, std::string::npos) << result.err;
    EXPECT_NE(result.err.find("] " + causeOf(result), lines), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(dir / "Error Log.txt"));
    EXPECT_TRUE(entriesOf(dir / "dump") == dump) << "the dump changed";
  }
}

// What a killed run left is removed at the start by its name, through the folder's handle: a Unix
// link of such a name (which Wine shows as the file it reaches) in the working folder, the logs
// folder or the output folder never takes the user's file it reaches with it.
TEST(WorkingFolder, ALinkNamedAsAKilledRunsFileNeverTakesTheFileItReaches) {
  struct Row {
    const char* link;
    bool made;  // the run makes its copy (a link in the output folder refuses it where links show)
  } rows[] = {
      {"Error Log.txt.tmp.2147483646.1", true},
      {"logs/Seed Spoiler Log.txt.tmp.2147483646.1", true},
      {"out/content/mine.bin.sfhd_partial", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    ks::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(rando_demo::writeDemo(dir.path(), error)) << error;
    ASSERT_TRUE(rando_demo::configure(dir.path(), dir / "out", {"seed: LeftLink"}, error)) << error;
    ks::test::write_text(dir / "mine.txt", "the user's");
    fs::create_directories((dir / row.link).parent_path());
    if (!ks::test::unix_link(dir / "mine.txt", dir / row.link)) {
      std::cout << "[ SKIPPED ROW ] " << row.link << ": this system makes no Unix links\n";
      continue;
    }
    const auto dump = entriesOf(dir / "dump");
    const auto result = run(dir.path());
    if (row.made) {
      EXPECT_EQ(result.exit_code, 0) << told(result);
    }
    EXPECT_EQ(ks::test::read_text(dir / "mine.txt"), "the user's") << told(result);
    EXPECT_TRUE(entriesOf(dir / "dump") == dump) << "the dump changed";
  }
}
}  // namespace
