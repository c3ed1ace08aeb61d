# The Windows build's share of tools/: the sample title's kestrel and game module. The sample's
# dump and copy are the Linux build's (KS_HOST_BUILD_DIR): it makes them with the PowerPC
# cross compiler and the project's packer, and they are the same files for both systems. The
# module is cross-built here with the Windows toolchain's command lines, by the host's clang
# and lld-link, since Debian's Linux compilers started from Wine never report their status.
set(KS_HOST_BUILD_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH "The Linux build whose sample title the Windows tests run")
set(KS_HOST_SAMPLE_DIR ${KS_HOST_BUILD_DIR}/tools/sample_title)
if(NOT EXISTS ${KS_HOST_SAMPLE_DIR}/dump/code/ostra.rpx)
  message(STATUS "No sample title in ${KS_HOST_BUILD_DIR} (build the Linux tree first): the Windows sample is left out")
  return()
endif()
find_program(KS_HOST_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(KS_HOST_CLANG clang REQUIRED)
find_program(KS_HOST_LLD_LINK lld-link REQUIRED)

set(bin ${CMAKE_BINARY_DIR}/tools/sample_title)
set(rpx ${KS_HOST_SAMPLE_DIR}/dump/code/ostra.rpx)
add_custom_command(OUTPUT ${bin}/sample_identity.cpp
  COMMAND ${CMAKE_COMMAND} -DRPX=${rpx} -DOUT=${bin}/sample_identity.cpp
          -DUSA=${KS_SAMPLE_TITLE_ID_USA} -DJPN=${KS_SAMPLE_TITLE_ID_JPN} -DEUR=${KS_SAMPLE_TITLE_ID_EUR}
          -DMODULE_PATCH=${KS_SAMPLE_MODULE_PATCH_ID}
          -P ${PROJECT_SOURCE_DIR}/tools/sample_title/write_identity.cmake
  DEPENDS ${rpx} ${PROJECT_SOURCE_DIR}/tools/sample_title/write_identity.cmake)
add_executable(kestrel_sample ${PROJECT_SOURCE_DIR}/runtime/app/main.cpp ${bin}/sample_identity.cpp)
target_link_libraries(kestrel_sample PRIVATE ks::startup)
# Without its debug information (387 MB of it): its test reads no symbol.
target_link_options(kestrel_sample PRIVATE -municode -Wl,--strip-debug)
set_target_properties(kestrel_sample PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${bin}/bin)

# kestrel_game.dll beside it, from the dump's main module as the runtime's own build makes it,
# by the stand-in translator in a toolchain folder beside the program: its BUILD_ID names the
# module's build, which the runtime compares with the folder's.
set(toolchain ${PROJECT_SOURCE_DIR}/tools/standin_toolchain)
set(tool ${bin}/bin/toolchain)
file(MAKE_DIRECTORY ${tool}/recomp/tools/recomp)
configure_file(${toolchain}/recomp.py ${tool}/recomp/tools/recomp/recomp.py COPYONLY)
file(WRITE ${tool}/BUILD_ID "standin-1\n")
add_custom_command(OUTPUT ${bin}/bin/kestrel_game.dll
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${KS_HOST_PYTHON3} -DCLANG=${KS_HOST_CLANG} -DLINKER=${KS_HOST_LLD_LINK}
          -DTRANSLATOR=${tool}/recomp/tools/recomp/recomp.py -DINCLUDE=${bin}/include -DRPX=${rpx} -DWORK=${bin}/module
          -DOUT=${bin}/bin/kestrel_game.dll -P ${PROJECT_SOURCE_DIR}/cmake/build_windows_module.cmake
  DEPENDS ${rpx} ${toolchain}/recomp.py ${PROJECT_SOURCE_DIR}/cmake/build_windows_module.cmake
  VERBATIM)
file(MAKE_DIRECTORY ${bin}/include ${bin}/bin)
configure_file(${toolchain}/include/stddef.h ${bin}/include/stddef.h COPYONLY)
configure_file(${toolchain}/include/stdint.h ${bin}/include/stdint.h COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/runtime/base/game_module_abi.h ${bin}/include/game_module_abi.h COPYONLY)
add_custom_target(kestrel_sample_module ALL DEPENDS ${bin}/bin/kestrel_game.dll)
add_dependencies(kestrel_sample kestrel_sample_module)
set(KS_WINDOWS_SAMPLE_EXE ${bin}/bin/kestrel_sample.exe CACHE INTERNAL "")

if(KS_BUILD_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME windows.SampleTitle.RunsUnderWineOnLavapipeAsOnLinux
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tools/windows_sample_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} --
            $<TARGET_FILE:kestrel_sample> ${KS_HOST_SAMPLE_DIR}/bin/kestrel_sample ${KS_HOST_SAMPLE_DIR})
  set_tests_properties(windows.SampleTitle.RunsUnderWineOnLavapipeAsOnLinux PROPERTIES LABELS tools TIMEOUT 300)
  add_test(NAME windows.SampleTitle.PlaysItsVoiceThroughSdlsDiskDriverUnderWine
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tools/windows_sample_audio_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} --
            $<TARGET_FILE:kestrel_sample> ${KS_HOST_SAMPLE_DIR} ${KS_HOST_PYTHON3})
  set_tests_properties(windows.SampleTitle.PlaysItsVoiceThroughSdlsDiskDriverUnderWine PROPERTIES LABELS tools TIMEOUT 300)
  # The shipped kestrel.exe's crash report, from a mod's plug-in that faults as it starts.
  add_library(windows_faulting_plugin MODULE ${PROJECT_SOURCE_DIR}/tests/tools/faulting_plugin.c)
  set_target_properties(windows_faulting_plugin PROPERTIES PREFIX "" OUTPUT_NAME faulting_plugin)
  add_test(NAME windows.CrashReport.TheShippedProgramNamesThePlugInAndItsOwnFunctions
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tools/windows_crash_report_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} --
            ${CMAKE_BINARY_DIR}/kestrel-windows ${bin}/bin/kestrel_game.dll ${KS_HOST_SAMPLE_DIR}
            $<TARGET_FILE:windows_faulting_plugin>)
  set_tests_properties(windows.CrashReport.TheShippedProgramNamesThePlugInAndItsOwnFunctions PROPERTIES LABELS tools TIMEOUT 300)
  # Its report of an abort inside a library's DllMain: the game module's, before the crash
  # report is set up, and a mod plug-in's.
  add_library(windows_aborting_plugin MODULE ${PROJECT_SOURCE_DIR}/tests/tools/aborting_plugin.c)
  set_target_properties(windows_aborting_plugin PROPERTIES PREFIX "" OUTPUT_NAME aborting_plugin)
  add_test(NAME windows.CrashReport.AnAbortInsideALibrarysLoadIsReportedWithNames
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tools/windows_abort_report_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR} --
            ${CMAKE_BINARY_DIR}/kestrel-windows ${bin}/bin/kestrel_game.dll ${KS_HOST_SAMPLE_DIR}
            $<TARGET_FILE:windows_aborting_plugin>)
  set_tests_properties(windows.CrashReport.AnAbortInsideALibrarysLoadIsReportedWithNames PROPERTIES LABELS tools TIMEOUT 300)
endif()
