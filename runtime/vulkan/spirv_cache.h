// The SPIR-V cache: the compiled words of game shaders in
// "shaderCache/precompiled/<title>_spirv.bin", so that shaders compiled in an earlier run skip
// glslang while the shader cache loads at start-up. Every game shader compiled writes it.
#pragma once
#include <atomic>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/types.h"

// 133 x M - 2113232619 plus the translator's revision, plus 0x10000 since modules are keyed by
// their text; M, the translator's global setting, is always 1 here, which gave 0x820AA19A
// before the first revision. A file of another version is replaced by an empty one.
u32 SpirvCache_GetVersion(u32 translatorSetting = 1);
// A module's key: two independent 64-bit hashes of its stage (0 vertex, 1 fragment,
// 2 geometry) and GLSL text. The text holds every translator option that changes it (the
// rounding mode, the stream-out form), so one key never names two texts but by a 128-bit chance.
void SpirvCache_MakeKey(u32 type, std::string_view glsl, u64& key1, u64& key2);
std::filesystem::path SpirvCache_FilePath(u64 titleId);

// Opening marks the loading phase as running, also when the file cannot be opened.
void SpirvCache_Open(u64 titleId);
void SpirvCache_EndLoading();
void SpirvCache_Close();
bool SpirvCache_IsLoadingPhase();

// Only during the loading phase. An entry holds the text it was compiled from (its length in
// 8 little-endian bytes, then the text) before the words, and a hit compares that text with
// the one to compile; an entry of another text, or whose words are not SPIR-V (size not a
// non-zero multiple of 4, no magic number), is a miss.
bool SpirvCache_Lookup(u32 type, std::string_view glsl, std::vector<u32>& words);
void SpirvCache_Store(u32 type, std::string_view glsl, const std::vector<u32>& words);
