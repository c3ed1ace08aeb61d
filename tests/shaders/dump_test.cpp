// The shader dumps under the cache folder: KS_DUMPSHADERS and KS_CACHE_DIR are read once, so
// this program sets both to a temporary folder before anything reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "shaders/registry.h"
#include "shaders/text_buffer.h"
#include "support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// The folder object is created on the first call and never deleted, so it outlives every test and
// no destructor runs at exit. Both variables are set inside the initialiser, so a test must come
// through here before its first dump call: the first test calls this directly, the second reaches
// it through dump_folder().
const ks::test::TempDir& cache_dir() {
  static const ks::test::TempDir* dir = [] {
    auto* d = new ks::test::TempDir();
    setenv("KS_CACHE_DIR", d->path().c_str(), 1);
    setenv("KS_DUMPSHADERS", "", 1);
    return d;
  }();
  return *dir;
}

fs::path dump_folder() { return cache_dir().path() / "dump" / "shaders"; }

// Runs f with stderr captured and returns what it wrote; f runs to its end before the capture is
// read.
std::string logged(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// The braces value-initialise the rest of the struct, so a test sets only the fields it is about.
LatteTranslatedShader shader_of(u32 type) {
  LatteTranslatedShader s{};
  s.shaderType = type;
  return s;
}

// The folder is removed first so the result does not depend on test order, and the last check
// shows that a dump does not create it.
TEST(ShaderDumps, WithoutTheFolderNothingIsWrittenOrLogged) {
  cache_dir();
  fs::remove_all(cache_dir().path() / "dump");
  LatteTranslatedShader s = shader_of(0);
  const u32 words[2] = {1, 2};
  const std::string log = logged([&] {
    LatteShader_DumpSource(1, 2, &s);
    LatteShader_DumpBinary(1, 2, 1, words, 8);
  });
  EXPECT_EQ(log, "");
  EXPECT_FALSE(fs::exists(cache_dir().path() / "dump"));
}

// Both hashes are padded to 16 lower-case hex digits, so 0xAB becomes 00000000000000ab. A stage
// without a name, 9 here, leaves the suffix empty but keeps the underscore before it.
TEST(ShaderDumps, SourcesAndProgramsAreNamedByHashesAndStage) {
  fs::create_directories(dump_folder());
  LatteTranslatedShader gs = shader_of(2);
  gs.glslSource = ShaderTextBuffer_Create(64);
  gs.glslSource->line("void main(){}");
  LatteShader_DumpSource(0xAB, 0x1234567890ABCDEFull, &gs);
  ShaderTextBuffer_Destroy(gs.glslSource);
  EXPECT_EQ(ks::test::read_text(dump_folder() / "00000000000000ab_1234567890abcdef_gs.txt"), "void main(){}\r\n");

  LatteTranslatedShader ps = shader_of(1);  // no text: an empty file
  LatteShader_DumpSource(1, 2, &ps);
  EXPECT_EQ(ks::test::read_text(dump_folder() / "0000000000000001_0000000000000002_ps.txt"), "");
  LatteTranslatedShader other = shader_of(9);
  LatteShader_DumpSource(1, 2, &other);
  EXPECT_TRUE(fs::exists(dump_folder() / "0000000000000001_0000000000000002_.txt"));

  const u32 words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
  // These kinds number the stages differently from shaderType: 1 is "vs" here, while a source dump
  // of type 1 ends in "ps".
  struct Case {
    u32 kind;
    const char* word;
  } cases[] = {{0, "fs"}, {1, "vs"}, {2, "gs"}, {3, "ps"}, {4, "copy"}, {5, "compute"}, {6, ""}};
  for (const Case& c : cases) {
    LatteShader_DumpBinary(3, 4, c.kind, words, 12);
    const std::string bytes =
        ks::test::read_text(dump_folder() / ("0000000000000003_0000000000000004_" + std::string(c.word) + ".bin"));
    // The file must hold the three words as they lie in host memory, 12 bytes with no swapping and
    // no header.
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(words), 12)) << "kind " << c.kind;
  }
}
}  // namespace
