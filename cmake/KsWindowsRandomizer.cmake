# The Windows build without the runtime: the randomizer, the platform layer and their tests.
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
ks_windows_shipped_program(sfhd_rando)
if(KS_BUILD_TESTS)
  # The test folders of the randomizer and of the platform layer.
  add_subdirectory(tests/support)
  foreach(dir ${KS_WINDOWS_TEST_FOLDERS})
    add_subdirectory(tests/${dir})
  endforeach()
endif()
