// Stands in for the video encoder: writes its arguments (each ended by a NUL) to
// $KS_TEST_ENCODER_OUT/args and, after its input ends, the number of bytes read to
// $KS_TEST_ENCODER_OUT/bytes. With KS_TEST_ENCODER_QUIT set it reads nothing and ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // The frames are bytes: text mode would end the input at the first 0x1A and drop CRs.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  const char* out = std::getenv("KS_TEST_ENCODER_OUT");
  if (!out) return 2;
  if (std::getenv("KS_TEST_ENCODER_QUIT")) return 0;
  const std::string dir = out;
  if (FILE* f = std::fopen((dir + "/args").c_str(), "wb")) {
    for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, f);
    std::fclose(f);
  }
  unsigned long long total = 0;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) total += n;
  if (FILE* f = std::fopen((dir + "/bytes").c_str(), "wb")) {
    std::fprintf(f, "%llu", total);
    std::fclose(f);
  }
  return 0;
}
