/* Preloaded into the sanitizer test run only: libraries stay mapped until the process ends,
   so a leak inside a driver the Vulkan loader unloaded still names its library and the
   suppressions can match it (otherwise its frames read "<unknown module>"). */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
