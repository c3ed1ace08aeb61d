// The open transferable cache, shared by the writers and the start-up load (GPU thread).
#pragma once
#include <memory>

#include "shaders/file_cache.h"

extern std::unique_ptr<FileCache> g_shaderCacheFile;
