/* A library that aborts as it is loaded, inside its DllMain (with the loader's lock held): as
   a mod's plug-in and as the game module, whose load comes before the crash report is set up. */
#include <stdlib.h>
#include <windows.h>

__attribute__((noinline)) void aborting_plugin_abort(void) { abort(); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) aborting_plugin_abort();
  return TRUE;
}

__declspec(dllexport) int kestrel_mod_init(const void* api) { return api != 0; }
