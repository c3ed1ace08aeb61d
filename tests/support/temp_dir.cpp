#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include <random>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <iterator>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ks::test {
namespace {
namespace fs = std::filesystem;

// Depth first, each entry tried once. Not fs::remove_all: under Wine a file that another
// handle holds open with delete sharing stays listed once deleted, and remove_all lists and
// deletes it again until the Wine server runs out of descriptors, which fails every other
// Windows test running beside it.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return;
  // Tests may leave read-only files and folders behind; make them writable before removing.
  if (!fs::is_symlink(status)) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  if (fs::is_directory(status)) {
    std::vector<fs::path> children;
    for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      children.push_back(it->path());
    for (const fs::path& child : children) remove_tree(child);
  }
  fs::remove(path, ec);
}

#ifdef _WIN32
using pid_t = int;
pid_t getpid() { return _getpid(); }
// A death test's child is a new process of its own on Windows; its folders stay its own.
bool is_death_test_child() { return false; }
pid_t getppid() { return 0; }

// The temporary folder may have any user name in it, so the name is made in UTF-16.
fs::path make_temp_folder(const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[rd() % 36];
    fs::path p = fs::temp_directory_path() / name;
    if (CreateDirectoryW(p.c_str(), nullptr)) return p;
  }
  throw std::runtime_error("no temporary folder could be made");
}
#else
bool is_death_test_child() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return args.find("--gtest_internal_run_death_test") != std::string::npos;
}
#endif

// The process that loaded this program; a forked copy has another pid.
const pid_t g_loaded_pid = getpid();

std::string child_prefix(pid_t parent) { return "kstest-" + std::to_string(parent) + "-child-"; }

// Removes, as the test program ends, the folders its child processes left behind.
struct ChildFolderSweep {
  ~ChildFolderSweep() {
    if (getpid() != g_loaded_pid) return;
    const std::string prefix = child_prefix(g_loaded_pid);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0) remove_tree(e.path());
  }
} g_sweep;

bool current_test_failed() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info && info->result() && info->result()->Failed();
}
}  // namespace

TempDir::TempDir() : owner_(getpid()) {
  std::string name = "kstest-";
  if (getpid() != g_loaded_pid)
    name = child_prefix(g_loaded_pid);
  else if (is_death_test_child())
    name = child_prefix(getppid());
#ifdef _WIN32
  path_ = make_temp_folder(name);
#else
  std::string tmpl = (fs::temp_directory_path() / (name + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  if (getpid() != owner_) return;
  if (current_test_failed()) {
    std::fprintf(stderr, "kept the failed test's folder %s\n", path_.string().c_str());
    return;
  }
  remove_tree(path_);
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
std::string read_log(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace ks::test
