# ks_library(<name> ALIAS <ns::name> [INCLUDE_ROOT <dir>] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One library per subsystem folder; it links only what DEPS name.
function(ks_library name)
  cmake_parse_arguments(A "INTERFACE" "ALIAS;INCLUDE_ROOT" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_INCLUDE_ROOT)
    get_filename_component(A_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/.. ABSOLUTE)
  endif()
  if(A_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  else()
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${A_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  endif()
  if(A_ALIAS)
    add_library(${A_ALIAS} ALIAS ${name})
  endif()
endfunction()

# ks_test(<name> SOURCES ... DEPS ... [TIMEOUT <s>] [LABELS ...] [ENVIRONMENT ...] [TEST_PREFIX <text>]
#         [RESOURCE_LOCK <name>])
# One GoogleTest executable; its cases are discovered into CTest (named TEST_PREFIX + case),
# labelled with the test folder (`ctest -L gx2`) and LABELS, and run with KS_NO_MSGBOX=1 (a
# fatal error never waits on a message box) and every ENVIRONMENT variable. A case that outlasts
# TIMEOUT (120 s) prints every thread's stack of its processes and aborts; CTest's own time-out
# comes a minute later, for the printing. Cases that share a RESOURCE_LOCK run one at a time.
function(ks_test name)
  cmake_parse_arguments(A "" "TIMEOUT;TEST_PREFIX;RESOURCE_LOCK" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock ks_test_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(TARGET ks_test_watchdog)
    target_link_libraries(${name} PRIVATE ks_test_watchdog)
  endif()
  if(WIN32)
    # mingw's linker cannot compress debug information, which is most of a test program; no
    # Windows test reads it.
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
    set_property(GLOBAL APPEND PROPERTY KS_WINDOWS_SUITE_TESTS ${name})
    # The program marks that it reached main, so the emulator (cmake/wine_run.sh) can tell a
    # start Wine failed from a program that ran and failed.
    get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
    if(emulator)
      set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env KS_MARKS_MAIN=1 ${emulator})
    endif()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  math(EXPR ctest_timeout "${A_TIMEOUT} + 60")
  list(PREPEND A_ENVIRONMENT KS_NO_MSGBOX=1 KS_TEST_TIMEOUT=${A_TIMEOUT})
  list(REMOVE_DUPLICATES A_ENVIRONMENT)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  if(folder STREQUAL "" OR folder STREQUAL "..")
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  list(PREPEND A_LABELS ${folder})
  list(REMOVE_DUPLICATES A_LABELS)
  # A cross build lists its cases when CTest starts (under the emulator), not while building.
  # Its cases are named "windows." first, beside the same cases of the Linux build.
  set(mode POST_BUILD)
  if(CMAKE_CROSSCOMPILING)
    set(mode PRE_TEST)
    set(A_TEST_PREFIX "windows.${A_TEST_PREFIX}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE ${mode}
    TEST_PREFIX "${A_TEST_PREFIX}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ctest_timeout})
  # The discovery splits list values among the properties, so the lists are set by a script
  # of their own that CTest reads after the discovered tests.
  set(properties "LABELS [==[${A_LABELS}]==] ENVIRONMENT [==[${A_ENVIRONMENT}]==]")
  if(A_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK [==[${A_RESOURCE_LOCK}]==]")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# ks_benchmark(<name> SOURCES ... DEPS ...): built, not run by CTest.
function(ks_benchmark name)
  if(NOT KS_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Adds every direct child folder of <dir> that holds a CMakeLists.txt (except support/, and
# app/ of the program trees, which is added after every subsystem),
# so a new subsystem joins the build without touching a shared file.
function(ks_add_subdirectories dir)
  file(GLOB children RELATIVE ${PROJECT_SOURCE_DIR}/${dir} ${PROJECT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT (child STREQUAL "app" AND NOT dir STREQUAL "tests") AND NOT child STREQUAL "support" AND EXISTS ${PROJECT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${PROJECT_SOURCE_DIR}/${dir}/${child} ${PROJECT_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# The programs (executable targets) defined in <dir> and the folders below it.
function(ks_programs_below dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    ks_programs_below(${subdir} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A ThreadSanitizer tree: every program, the tests' children among them, takes the report filter
# (tests/support/tsan_report_filter.cpp), so no report that lies wholly inside the Vulkan driver
# fails a run. Called once every program is defined.
function(ks_tsan_report_filter)
  add_library(ks_tsan_report_filter OBJECT ${PROJECT_SOURCE_DIR}/tests/support/tsan_report_filter.cpp)
  # It runs inside ThreadSanitizer's report.
  target_compile_options(ks_tsan_report_filter PRIVATE -fno-sanitize=thread)
  ks_programs_below(${PROJECT_SOURCE_DIR} programs)
  foreach(program IN LISTS programs)
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:ks_tsan_report_filter>)
  endforeach()
endfunction()
