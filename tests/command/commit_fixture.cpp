/*
 * Builds the small dump of the commit tests, runs whole sessions on it and reads the output folder
 * back for comparison. The runs differ in the letter they write and in c.bin, which only run B
 * edits. Tests elsewhere expect the dump's seven files and exact bytes such as "AAbbbbbb", so a
 * change to either must be made there too.
 */
#include "command/commit_fixture.h"

#include <vector>

#include "command/RandoSession.h"
#include "command/ThreadPool.h"
#include "filetypes/sarc.h"
#include "support/file_bytes.h"

namespace fs = std::filesystem;

namespace commit_test {
using fixtures::sarcOf;

EditAction patchAt(size_t offset, std::string bytes) {
  // Captures by value, as the queued edit outlives this call and its arguments.
  return [offset, bytes](RandoSession*, FileType* f) -> EditResult {
    auto* raw = dynamic_cast<RawFile*>(f);
    if (!raw) return editFailed("the test edit failed");
    raw->data.seekp(std::streamoff(offset));
    raw->data.write(bytes.data(), std::streamsize(bytes.size()));
    return editDone();
  };
}

void writeDump(const fs::path& folder) {
  const fs::path dump = folder / "dump";
  fixtures::writeAll(dump / "code/app.xml", "<app/>");
  fixtures::writeAll(dump / "code/main.rpx", std::string(300, 'r'));
  fixtures::writeAll(dump / "content/Pack/a.pack", sarcOf({{"msg.txt", "hello world"}, {"x.bin", "xxxx"}}));
  fixtures::writeAll(dump / "content/Misc/b.bin", "bbbbbbbb");
  fixtures::writeAll(dump / "content/Misc/c.bin", "cccccccc");
  fixtures::writeAll(dump / "content/Movie/big.bin", std::string(5000, 'm'));
  fixtures::writeAll(dump / "meta/meta.xml", "<meta/>");
}

bool runSession(const fs::path& folder, const fs::path& out, char which) { return runSessionOn(folder / "dump", out, which); }

bool runSessionOn(const fs::path& dump, const fs::path& out, char which, uint32_t workers) {
  ThreadPool pool{workers};
  RandoSession session{&pool};
  session.logsFolder = dump.parent_path() / "logs";
  if (!session.init(dump, out)) return false;
  session.copyDumpFirst = true;
  const std::string mark(1, which);
  session.openEntry("content/Misc/b.bin").queueEdit(patchAt(0, mark + mark));
  session.openEntry("code/main.rpx").queueEdit(patchAt(10, std::string(20, which)));
  // Overwrites in place and keeps the size: "hello world" becomes "run A world" in run A.
  session.openEntry("content/Pack/a.pack@SARC@msg.txt").queueEdit(patchAt(0, "run " + mark));
  session.openEntry("meta/meta.xml").queueEdit(patchAt(1, mark));
  // Only the new run edits this file, so the old copy holds it as the dump does.
  if (which == 'B') session.openEntry("content/Misc/c.bin").queueEdit(patchAt(4, "B"));
  return session.repackAll();
}

std::map<std::string, std::string> copyOf(const fs::path& out) {
  auto files = fixtures::filesBelow(out);
  files.erase(RandoSession::kLockName);
  return files;
}

std::vector<std::string> leftovers(const fs::path& out) {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error_code overloads a missing folder gives an empty list instead of an exception.
  for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(out).generic_string();
    // The first three marks match anywhere in the relative path, the two records only by their
    // whole name at the top of the folder. The copy's own .sfhd_copy_record matches none of them,
    // so a finished copy has no leftovers.
    if (name.find(".sfhd_partial") != std::string::npos || name.find(".sfhd_old") != std::string::npos ||
        name.find(".tmp.") != std::string::npos || name == ".sfhd_commit" || name == ".sfhd_run")
      found.push_back(name);
  }
  return found;
}
}  // namespace commit_test
