/* A loader as old as Vulkan 1.0: it has no vkEnumerateInstanceVersion. */
void* vkGetInstanceProcAddr(void* instance, const char* name) {
  (void)instance;
  (void)name;
  return 0;
}
