/*
 * Asks the Windows shell for the user's known folders, with known_folder turning a failed lookup
 * into an empty path.
 */
#include <windows.h>
// shlobj after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/folders.h"

namespace ks::platform {
namespace {
std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* text = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text)) && text)
    out = std::filesystem::path(text);  // native text
  // The shell allocates the text, and the caller frees it even after a failure; null is accepted.
  // The path above already holds its own copy.
  CoTaskMemFree(text);
  return out;
}
}  // namespace

std::filesystem::path roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData); }
std::filesystem::path local_app_data_folder() { return known_folder(FOLDERID_LocalAppData); }
std::filesystem::path pictures_folder() { return known_folder(FOLDERID_Pictures); }
std::filesystem::path home_folder() { return known_folder(FOLDERID_Profile); }
}  // namespace ks::platform
