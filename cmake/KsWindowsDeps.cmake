# The prefix of the libraries Debian does not cross-package, which scripts/windows-deps.sh
# builds into a folder named by their versions and the compiler's. Asked afresh at every
# configure (never kept from an earlier one), so a new version, a cleared cache or another
# HOME finds its own; KS_WINDOWS_DEPS in the environment names one instead. Read before the
# project's languages are looked for, so a missing prefix ends the configure with its one line.
if(DEFINED ENV{KS_WINDOWS_DEPS})
  set(KS_WINDOWS_DEPS $ENV{KS_WINDOWS_DEPS})
else()
  # The runtime links more libraries, which the script builds into a prefix of their own.
  set(ks_deps_set "")
  if(KS_WINDOWS_RUNTIME)
    set(ks_deps_set --runtime)
  endif()
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps.sh ${ks_deps_set} --print-prefix
    OUTPUT_VARIABLE KS_WINDOWS_DEPS OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE ks_rc)
  if(NOT ks_rc EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps.sh ${ks_deps_set} --print-prefix failed")
  endif()
  if(NOT EXISTS ${KS_WINDOWS_DEPS}/.complete)
    message(FATAL_ERROR "The Windows libraries are not built for this machine yet: run bash scripts/windows-deps.sh ${ks_deps_set} first (it builds them once into ${KS_WINDOWS_DEPS}).")
  endif()
endif()
set(ks_windows_deps_asked TRUE)
