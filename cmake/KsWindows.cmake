# The Windows build's libraries (cmake --preset windows). Zlib is Debian's cross package; the
# rest come from the prefix of scripts/windows-deps.sh, under the target names the Linux
# build's packages give. Vulkan's and Boost's headers are the Linux packages' own: they hold
# no code for one system.

# The test folders of the randomizer and of the platform layer, in both Windows trees.
set(KS_WINDOWS_TEST_FOLDERS platform utility seedgen logic filetypes command tweaks text_replacements hints fill rando)

# Values an earlier configure found in another prefix (a cleared cache, another HOME, a new
# version) are found afresh.
get_cmake_property(ks_cache_vars CACHE_VARIABLES)
foreach(v IN LISTS ks_cache_vars)
  get_property(ks_value CACHE ${v} PROPERTY VALUE)
  string(FIND "${ks_value}" "/kestrel/windows-deps/" ks_in_deps)
  string(FIND "${ks_value}" "${KS_WINDOWS_DEPS}" ks_in_prefix)
  if(NOT v STREQUAL "KS_WINDOWS_DEPS" AND ks_in_deps GREATER_EQUAL 0 AND NOT ks_in_prefix EQUAL 0)
    unset(${v} CACHE)
  endif()
endforeach()

find_package(Threads REQUIRED)
# Debian's cross zlib comes as a DLL and as an archive: the archive, so no DLL is needed.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(tinyxml2 REQUIRED)
if(KS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

set(ks_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${ks_host_headers})
foreach(dir vulkan vk_video boost)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} not found; run bash scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${ks_host_headers}/${dir} SYMBOLIC)
endforeach()
add_library(Vulkan::Headers INTERFACE IMPORTED)
target_include_directories(Vulkan::Headers SYSTEM INTERFACE ${ks_host_headers})
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${ks_host_headers})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)


if(KS_WINDOWS_RUNTIME)
  find_package(fmt REQUIRED)
  find_package(absl REQUIRED)
  find_package(zstd REQUIRED)
  add_library(zstd::libzstd_shared INTERFACE IMPORTED)
  target_link_libraries(zstd::libzstd_shared INTERFACE zstd::libzstd_static)
  # SDL2's package names its static library SDL2::SDL2 as well.
  find_package(SDL2 REQUIRED)
  # The programs have their own wmain.
  add_compile_definitions(SDL_MAIN_HANDLED)
  find_package(PNG REQUIRED)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(OPENSSL_ROOT_DIR ${KS_WINDOWS_DEPS})
  find_package(OpenSSL REQUIRED)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32)
  find_package(glslang CONFIG REQUIRED)
  # glslang's SPIR-V library names SPIRV-Tools' archives bare.
  link_directories(${KS_WINDOWS_DEPS}/lib)

  # ImGui with its SDL2 back ends (scripts/windows-deps.sh builds both into one archive).
  add_library(ks_imgui_lib STATIC IMPORTED)
  set_target_properties(ks_imgui_lib PROPERTIES IMPORTED_LOCATION ${KS_WINDOWS_DEPS}/lib/libimgui.a)
  target_include_directories(ks_imgui_lib INTERFACE ${KS_WINDOWS_DEPS}/include/imgui ${KS_WINDOWS_DEPS}/include/imgui/backends)
  target_link_libraries(ks_imgui_lib INTERFACE SDL2::SDL2 imm32)
  add_library(ks::imgui ALIAS ks_imgui_lib)
endif()

include(KsHelpers)
# Both programs' application manifest (long-path aware), embedded as a resource by windres.
enable_language(RC)
set(KS_LONG_PATH_MANIFEST ${PROJECT_SOURCE_DIR}/cmake/windows/long_path_aware.manifest)
set(KS_WINDOWS_MANIFEST_RC ${CMAKE_BINARY_DIR}/long_path_aware.rc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/long_path_aware.rc.in ${KS_WINDOWS_MANIFEST_RC} @ONLY)
# Unicode Win32 calls and no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
# Reduced debug information: with full information kestrel.exe takes 360 MB (mingw's linker
# cannot compress it) and every test program nearly as much. DWARF 4, the version DbgHelp
# reads under Wine, keeps the names and lines of crash reports and the profiler.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O2 -g1 -gdwarf-4 -DNDEBUG")
endforeach()

# A program the package ships: linked without its DWARF (94 % of kestrel.exe), its public
# symbols in <program>.pdb beside it, which DbgHelp reads on Windows and under Wine (Wine's
# DbgHelp faults in the DWARF of a program that large).
function(ks_windows_shipped_program target)
  set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER bash ${PROJECT_SOURCE_DIR}/cmake/windows/link_with_pdb.sh)
endfunction()
