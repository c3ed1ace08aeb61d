# Cross-building for 64-bit Windows with Debian's mingw-w64 (GCC, POSIX thread model, so the
# standard library's threads work). Programs link everything statically, so they need no DLL
# of the compiler, and run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KS_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KS_MINGW_TRIPLE}-windres)

# The libraries Debian does not cross-package come from scripts/windows-deps.sh
# (KsWindowsDeps.cmake finds their prefix; the project asks it before its languages).
get_filename_component(KS_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
get_property(ks_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(ks_in_try_compile AND KS_WINDOWS_DEPS)
  # A check CMake compiles in its own project gets the prefix of the configure it serves.
elseif(NOT ks_windows_deps_asked)
  include(${CMAKE_CURRENT_LIST_DIR}/KsWindowsDeps.cmake)
endif()
set(KS_WINDOWS_DEPS ${KS_WINDOWS_DEPS} CACHE INTERNAL "Prefix of the cross-built libraries (scripts/windows-deps.sh), taken afresh at every configure" FORCE)
# Passed on to the checks CMake compiles in their own projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KS_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${KS_MINGW_TRIPLE} ${KS_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and their discovery at build time) run under Wine, in a prefix of the build
# folder's own.
find_program(KS_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KS_WINE64 NAMES wine64)
if(KS_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR bash ${KS_SOURCE_ROOT}/cmake/wine_run.sh ${KS_WINE64} ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
