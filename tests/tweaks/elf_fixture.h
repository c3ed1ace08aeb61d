// A small main-module image built in memory: code section 2 at 0x02000000, data sections 3
// and 4 at 0x10000000 and 0x10001000, and relocation sections 7, 8 and 9 holding one record.
#pragma once
#include <cstdint>
#include <string>

#include "filetypes/elf.h"

namespace tweaks_test {
inline constexpr uint32_t kCodeAddress = 0x02000000;
inline constexpr uint32_t kCodeSize = 0x100;
inline constexpr uint32_t kDataAddress = 0x10000000;
inline constexpr uint32_t kDataSize = 0x40;
inline constexpr uint32_t kData2Address = 0x10001000;

FileTypes::ELF smallModule();
uint32_t be32At(const std::string& bytes, size_t at);
}  // namespace tweaks_test
