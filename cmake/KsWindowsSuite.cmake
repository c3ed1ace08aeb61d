# windows_suite: what the suite runs under Wine, and nothing else of the Windows runtime tree:
# both programs and their package, the sample title's program and module, and every test
# program (ks_test adds each; their helper programs come through their dependencies).
get_property(ks_suite_tests GLOBAL PROPERTY KS_WINDOWS_SUITE_TESTS)
add_custom_target(windows_suite)
add_dependencies(windows_suite kestrel sfhd_rando kestrel_windows_package ${ks_suite_tests})
if(TARGET kestrel_sample)
  add_dependencies(windows_suite kestrel_sample kestrel_sample_module)
endif()
if(TARGET windows_faulting_plugin)
  add_dependencies(windows_suite windows_faulting_plugin windows_aborting_plugin)
endif()
