// The two trained zstd dictionaries of the cache records, each carried as one zstd frame
// (made by tools/cache_dictionaries, embedded at build time).
#pragma once
#include <cstddef>

#include "base/types.h"

extern const u8 kRegisterDictionaryFrame[];
extern const size_t kRegisterDictionaryFrameSize;
extern const u8 kProgramDictionaryFrame[];
extern const size_t kProgramDictionaryFrameSize;
