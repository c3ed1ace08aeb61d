/*
 * Loads arbitrary bytes as a BDT file and, on success, checks that there is one block per entry
 * and that the blocks' total size is bounded.
 */
#include <sstream>

#include "filetypes/bdt.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileTypes::BDTFile file;
  std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (file.load(in) == BDTError::NONE) {
    size_t total = 0;
    for (const auto& b : file.blocks) total += b.size();
    // The bound is the input size times the entry count, which leaves room for entries that cover
    // the same bytes.
    FUZZ_CHECK(file.blocks.size() == file.entries.size() && total <= size * file.entries.size());
  }
  return 0;
}
