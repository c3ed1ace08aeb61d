# Debian 12's packages. Threads must be found before glslang's config.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(fmt REQUIRED)
find_package(SDL2 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(tinyxml2 REQUIRED)
find_package(zstd REQUIRED)
find_package(absl REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS context)
find_package(glslang CONFIG REQUIRED)
find_package(VulkanHeaders CONFIG REQUIRED)
# Symbols and source lines of host code for the profiler's labels.
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
if(KS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KS_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# ImGui: libimgui-dev ships the core with the SDL2 back end as a static library; the
# SDL-renderer back end only comes as a source file among the package's examples.
set(KS_IMGUI_SDLRENDERER_SOURCE
    /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_sdlrenderer.cpp
    CACHE FILEPATH "imgui_impl_sdlrenderer.cpp from libimgui-dev")
find_path(KS_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(KS_IMGUI_LIBRARY NAMES imgui REQUIRED)
# libimgui.a needs stb_truetype and stb_rect_pack from libstb.
find_library(KS_STB_LIBRARY NAMES stb REQUIRED)
if(NOT EXISTS ${KS_IMGUI_SDLRENDERER_SOURCE})
  message(FATAL_ERROR "imgui_impl_sdlrenderer.cpp not found at ${KS_IMGUI_SDLRENDERER_SOURCE}; install libimgui-dev (scripts/install-deps.sh)")
endif()
add_library(ks_imgui_sdlrenderer STATIC ${KS_IMGUI_SDLRENDERER_SOURCE})
target_include_directories(ks_imgui_sdlrenderer PUBLIC ${KS_IMGUI_INCLUDE_DIR} ${KS_IMGUI_INCLUDE_DIR}/backends)
target_link_libraries(ks_imgui_sdlrenderer PUBLIC ${KS_IMGUI_LIBRARY} ${KS_STB_LIBRARY} SDL2::SDL2)
target_compile_options(ks_imgui_sdlrenderer PRIVATE -w)
add_library(ks::imgui ALIAS ks_imgui_sdlrenderer)
