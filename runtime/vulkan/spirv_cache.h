// The SPIR-V cache: the compiled words of game shaders in
// "shaderCache/precompiled/<title>_spirv.bin", so that shaders compiled in an earlier run skip
// glslang while the shader cache loads at start-up. Every game shader compiled writes it.
#pragma once
#include <atomic>
#include <filesystem>
#include <vector>

#include "base/types.h"

// 133 x M - 2113232619 plus the translator's revision; M, the translator's global setting, is
// always 1 here, which gave 0x820AA19A before the first revision.
u32 SpirvCache_GetVersion(u32 translatorSetting = 1);
// Shader type 0 vertex, 1 fragment, 2 geometry.
void SpirvCache_MakeKey(u32 type, u64 baseHash, u64 auxHash, u64& key1, u64& key2);
std::filesystem::path SpirvCache_FilePath(u64 titleId);

// Opening marks the loading phase as running, also when the file cannot be opened.
void SpirvCache_Open(u64 titleId);
void SpirvCache_EndLoading();
void SpirvCache_Close();
bool SpirvCache_IsLoadingPhase();

// Only during the loading phase; an entry that is not SPIR-V (size not a non-zero multiple of
// 4, no magic number) is a miss.
bool SpirvCache_Lookup(u32 type, u64 baseHash, u64 auxHash, std::vector<u32>& words);
void SpirvCache_Store(u32 type, u64 baseHash, u64 auxHash, const std::vector<u32>& words);
