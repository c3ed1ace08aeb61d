# The Windows build (cmake --preset windows): the randomizer, the platform layer and their
# tests. Zlib is Debian's cross package; yaml-cpp, tinyxml2 and googletest come from the
# prefix of scripts/windows-deps.sh. The runtime's window, GPU and audio path joins later.
find_package(Threads REQUIRED)
# Debian's cross zlib comes as a DLL and as an archive: the archive, so no DLL is needed.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(tinyxml2 REQUIRED)
if(KS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
include(KsHelpers)
# Unicode Win32 calls and no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

if(KS_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
endif()

add_subdirectory(runtime/base)
add_subdirectory(runtime/platform)
# The surface arithmetic the randomizer's texture tests share with the runtime; the rest of
# runtime/gx2 is the runtime's.
ks_library(ks_gx2_tiling ALIAS ks::gx2_tiling
  INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/runtime
  SOURCES
    ${PROJECT_SOURCE_DIR}/runtime/gx2/surface_layout.cpp
    ${PROJECT_SOURCE_DIR}/runtime/gx2/surface_size.cpp
    ${PROJECT_SOURCE_DIR}/runtime/gx2/surface_tiling.cpp
  DEPS ks::base)
ks_add_subdirectories(tsfhdr)
add_subdirectory(tsfhdr/app)
if(KS_BUILD_TESTS)
  # The test folders of the randomizer and of the platform layer.
  add_subdirectory(tests/support)
  foreach(dir platform utility seedgen logic filetypes command tweaks text_replacements hints fill rando)
    add_subdirectory(tests/${dir})
  endforeach()
endif()
