# The recording renderer's image store, and the renderer stand-in built on it, shared by the
# gx2, latte and shell tests (the Windows tree includes this file from the shell's tests).
set(dir ${CMAKE_CURRENT_LIST_DIR})
add_library(ks_latte_test_images STATIC ${dir}/recording_images.cpp)
target_link_libraries(ks_latte_test_images PUBLIC ks::latte)
target_include_directories(ks_latte_test_images PUBLIC ${PROJECT_SOURCE_DIR}/tests)
add_library(ks_latte_test_support STATIC ${dir}/recording_renderer.cpp)
target_include_directories(ks_latte_test_support PUBLIC ${dir})
target_link_libraries(ks_latte_test_support PUBLIC ks::latte ks_latte_test_images fmt::fmt)
