#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_fault.h"
#include "platform/file_replace.h"
#include "platform/whole_file.h"
#include "platform/folder_handle.h"
#include "platform/nt_open_win32.h"

// Error numbers are the system's (GetLastError), as system_error_message reads them; a name
// already taken is EEXIST, as the file replacement gives it.
namespace ks::platform {
const int kHeldLinkRefused = int(ERROR_CANT_RESOLVE_FILENAME);
const int kHeldEntryRefused = int(ERROR_ACCESS_DENIED);

namespace {
// The options NtCreateFile takes (ntifs.h; MinGW's winternl.h has only some of them).
constexpr ULONG kOpen = 1, kCreate = 2, kOpenIf = 3;
constexpr ULONG kDirectoryFile = 0x00000001, kNonDirectoryFile = 0x00000040, kSynchronous = 0x00000020,
                kWriteThrough = 0x00000002, kOpenReparsePoint = 0x00200000;
constexpr NTSTATUS kNameCollision = NTSTATUS(0xC0000035L);
constexpr NTSTATUS kDeletePending = NTSTATUS(0xC0000056L);
constexpr int kFileRenameInformation = 10;

HANDLE h(std::intptr_t f) { return reinterpret_cast<HANDLE>(f); }

bool plain_name(const std::filesystem::path& name) {
  const std::wstring& n = name.native();
  return !n.empty() && n != L"." && n != L".." && n.find_first_of(L"\\/:") == std::wstring::npos;
}
}  // namespace

namespace detail {
HANDLE open_below(HANDLE parent, const std::filesystem::path& name, ACCESS_MASK access, ULONG disposition,
                  ULONG options, int& error, bool* created) {
  const std::wstring& n = name.native();
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(n.c_str());
  text.Length = USHORT(n.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE out = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      NtCreateFile(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                   options | kSynchronous | kOpenReparsePoint, nullptr, 0);
  if (status < 0) {
    // A removed file still open elsewhere keeps its name until its last handle closes.
    error = status == kNameCollision   ? EEXIST
            : status == kDeletePending ? int(ERROR_DELETE_PENDING)
                                       : int(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  error = 0;
  if (created != nullptr) *created = io.Information == FILE_CREATED;
  return out;
}
}  // namespace detail

namespace {
using detail::open_below;

std::optional<HeldEntry> held(HANDLE f) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(f, &info) || !GetFileInformationByHandleEx(f, FileAttributeTagInfo, &tag, sizeof tag))
    return std::nullopt;
  HeldEntry e;
  e.identity = {u64(info.dwVolumeSerialNumber), u64(info.nFileIndexHigh) << 32 | u64(info.nFileIndexLow)};
  e.link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  e.folder = !e.link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  e.file = !e.link && !e.folder;
  e.size = u64(info.nFileSizeHigh) << 32 | u64(info.nFileSizeLow);
  e.time = s64(u64(info.ftLastWriteTime.dwHighDateTime) << 32 | u64(info.ftLastWriteTime.dwLowDateTime));
  e.names = u32(info.nNumberOfLinks);
  return e;
}

// Moves the open entry `f` (opened with DELETE access) to `to_name` in the folder `root`,
// replacing a file there. FILE_RENAME_INFO as the system takes it, through NtSetInformationFile:
// the name is read as it is against RootDirectory (Wine's SetFileInformationByHandle makes it a
// full path first).
int rename_handle(HANDLE f, HANDLE root, const std::filesystem::path& to_name) {
  const std::wstring& n = to_name.native();
  std::vector<unsigned char> info(sizeof(FILE_RENAME_INFO) + n.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = root;
  rename->FileNameLength = DWORD(n.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, n.c_str(), n.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(f, &io, rename, ULONG(info.size()), FILE_INFORMATION_CLASS(kFileRenameInformation));
  return status < 0 ? int(RtlNtStatusToDosError(status)) : 0;
}

constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                      FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES;
}  // namespace

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.h_;
    other.h_ = -1;
  }
  return *this;
}

void FolderHandle::close() {
  if (h_ == -1) return;
  CloseHandle(h(h_));
  h_ = -1;
}

int FolderHandle::open(const std::filesystem::path& path) {
  close();
  HANDLE f = CreateFileW(long_path(path).c_str(), kFolderAccess | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (f == INVALID_HANDLE_VALUE) return int(GetLastError());
  const auto e = held(f);
  if (!e || !e->folder) {
    CloseHandle(f);
    return kHeldLinkRefused;
  }
  h_ = reinterpret_cast<std::intptr_t>(f);
  return 0;
}

int FolderHandle::open_child(const std::filesystem::path& name, bool create, FolderHandle& out, bool* made) const {
  out.close();
  if (made != nullptr) *made = false;
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name)) return int(ERROR_INVALID_NAME);
  int error = 0;
  HANDLE f = open_below(h(h_), name, kFolderAccess, create ? kOpenIf : kOpen, kDirectoryFile, error, made);
  if (f == INVALID_HANDLE_VALUE) {
    if (error == int(ERROR_DIRECTORY)) return kHeldLinkRefused;  // a file there
    return error == int(ERROR_FILE_NOT_FOUND) || error == int(ERROR_PATH_NOT_FOUND) ? ENOENT : error;
  }
  // A reparse point (a link, a junction, a volume mounted there) or another volume is refused.
  const auto e = held(f), up = self();
  if (!e || !e->folder || !up || up->identity.volume != e->identity.volume) {
    CloseHandle(f);
    if (made != nullptr) *made = false;
    return kHeldLinkRefused;
  }
  out.h_ = reinterpret_cast<std::intptr_t>(f);
  return 0;
}

std::optional<HeldEntry> FolderHandle::self() const { return h_ == -1 ? std::nullopt : held(h(h_)); }

std::optional<HeldEntry> FolderHandle::entry(const std::filesystem::path& name, int* error) const {
  int rc = h_ == -1 ? int(ERROR_INVALID_HANDLE) : !plain_name(name) ? int(ERROR_INVALID_NAME) : 0;
  std::optional<HeldEntry> e;
  if (rc == 0) {
    HANDLE f = open_below(h(h_), name, FILE_READ_ATTRIBUTES, kOpen, 0, rc);
    if (f != INVALID_HANDLE_VALUE) {
      e = held(f);
      if (!e) rc = GetLastError() != 0 ? int(GetLastError()) : int(ERROR_GEN_FAILURE);
      CloseHandle(f);
    } else if (rc == int(ERROR_FILE_NOT_FOUND) || rc == int(ERROR_PATH_NOT_FOUND) || rc == int(ERROR_DELETE_PENDING)) {
      rc = 0;
    }
  }
  if (error != nullptr) *error = rc;
  return e;
}

std::vector<FolderEntry> FolderHandle::entries(std::error_code& error) const {
  std::vector<FolderEntry> out;
  error.clear();
  if (h_ == -1) {
    error = std::error_code(int(ERROR_INVALID_HANDLE), std::system_category());
    return out;
  }
  std::vector<unsigned char> buffer(64 * 1024);
  bool first = true;
  for (;;) {
    const FILE_INFO_BY_HANDLE_CLASS kind = first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
    first = false;
    if (!GetFileInformationByHandleEx(h(h_), kind, buffer.data(), DWORD(buffer.size()))) {
      const DWORD e = GetLastError();
      if (e != ERROR_NO_MORE_FILES) error = std::error_code(int(e), std::system_category());
      break;
    }
    for (size_t at = 0;;) {
      const auto* d = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(d->FileName, d->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        const bool link = (d->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        out.push_back({name, !link && (d->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link});
      }
      if (d->NextEntryOffset == 0) break;
      at += d->NextEntryOffset;
    }
  }
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return out;
}

int FolderHandle::write_new(const std::filesystem::path& name, std::span<const u8> data, HeldEntry* written,
                            const std::filesystem::path& shown) const {
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name)) return int(ERROR_INVALID_NAME);
  if (int e = file_fault(FileOp::create, shown)) return e;
  // Made here, never opened: a name already there (a link, another name of a file) is refused.
  int error = 0;
  HANDLE f = open_below(h(h_), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kCreate, kNonDirectoryFile | kWriteThrough,
                        error);
  if (f == INVALID_HANDLE_VALUE) return error;
  int rc = file_fault(FileOp::write, shown);
  if (!rc) rc = detail::write_all(f, data.data(), data.size());
  if (!rc) rc = file_fault(FileOp::sync, shown);
  if (!rc && !FlushFileBuffers(f)) rc = int(GetLastError());
  if (!rc && written != nullptr) {
    if (const auto e = held(f))
      *written = *e;
    else
      rc = int(GetLastError());
  }
  CloseHandle(f);
  return rc;
}

void HeldFile::close() {
  if (h_ == -1) return;
  CloseHandle(h(h_));
  h_ = -1;
}

int HeldFile::append(std::string_view bytes) const {
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  return detail::write_all(h(h_), bytes.data(), bytes.size());
}

int FolderHandle::begin_file(const std::filesystem::path& name, std::string_view first, HeldFile& out) const {
  out.close();
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name)) return int(ERROR_INVALID_NAME);
  const std::filesystem::path temp = temporary_name(name);
  int error = 0;
  // The handle kept has no DELETE access: a reader that does not share deletion may still open
  // the file. The move goes through a handle of its own, opened as the entry itself.
  HANDLE f = open_below(h(h_), temp, GENERIC_WRITE | FILE_READ_ATTRIBUTES, kCreate, kNonDirectoryFile, error);
  if (f == INVALID_HANDLE_VALUE) return error;
  int rc = detail::write_all(f, first.data(), first.size());
  // Only while the temporary name still reaches the file made is it moved, or removed.
  HANDLE move = open_below(h(h_), temp, DELETE | FILE_READ_ATTRIBUTES, kOpen, kNonDirectoryFile, error);
  const auto made = held(f), moving = move == INVALID_HANDLE_VALUE ? std::nullopt : held(move);
  const bool ours = made && moving && made->identity == moving->identity;
  if (!rc) rc = !ours ? (error != 0 ? error : int(ERROR_FILE_NOT_FOUND)) : rename_handle(move, h(h_), name);
  if (rc && ours) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(move, FileDispositionInfo, &remove, sizeof remove);
  }
  if (move != INVALID_HANDLE_VALUE) CloseHandle(move);
  if (rc) {
    CloseHandle(f);
    return rc;
  }
  out.h_ = reinterpret_cast<std::intptr_t>(f);
  return 0;
}

int FolderHandle::read(const std::filesystem::path& name, std::string& out) const {
  out.clear();
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name)) return int(ERROR_INVALID_NAME);
  int error = 0;
  HANDLE f = open_below(h(h_), name, GENERIC_READ, kOpen, kNonDirectoryFile, error);
  if (f == INVALID_HANDLE_VALUE) return error;
  const auto e = held(f);
  if (!e || !e->file) {
    CloseHandle(f);
    return int(ERROR_CANT_RESOLVE_FILENAME);
  }
  char buffer[1 << 16];
  int rc = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f, buffer, sizeof buffer, &n, nullptr)) {
      rc = int(GetLastError());
      break;
    }
    if (n == 0) break;
    out.append(buffer, n);
  }
  CloseHandle(f);
  if (rc == 0 && e->size > 0 && out.size() != e->size) rc = kNotWhole;
  if (rc != 0) out.clear();
  return rc;
}

namespace {
// The open entry's path within its volume; empty when it cannot be asked.
std::wstring name_in_volume(HANDLE f) {
  std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(f, FileNameInfo, info, DWORD(buffer.size()))) {
    if (GetLastError() != ERROR_MORE_DATA) return {};
    buffer.resize(sizeof(FILE_NAME_INFO) + info->FileNameLength);
    info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(f, FileNameInfo, info, DWORD(buffer.size()))) return {};
  }
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// Whether the open entry `f` (`e`) is the entry `name` of the folder `folder` itself. Under Wine a
// Unix link opens as the file it reaches (Wine shows no link), which a move or a removal through
// the handle then acts on where it lies: elsewhere, or here under another name.
bool at_its_name(HANDLE f, const HeldEntry& e, HANDLE folder, const std::filesystem::path& name) {
  const auto here = held(folder);
  const std::wstring reached = name_in_volume(f);
  std::wstring expected = name_in_volume(folder);
  if (!here || e.identity.volume != here->identity.volume || reached.empty() || expected.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name.native();
  return CompareStringOrdinal(reached.c_str(), int(reached.size()), expected.c_str(), int(expected.size()), TRUE) ==
         CSTR_EQUAL;
}

// Asked of the handle the change goes through, so what is moved or removed is what was asked:
// the entry of that name itself, and one `allowed` admits.
int refused_here(HANDLE f, HANDLE folder, const std::filesystem::path& name, const FolderHandle::Allowed& allowed) {
  const auto e = held(f);
  if (!e) return int(GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE);
  if (allowed && !allowed(e->identity)) return kHeldEntryRefused;
  return at_its_name(f, *e, folder, name) ? 0 : kHeldEntryRefused;
}
}  // namespace

int FolderHandle::rename(const std::filesystem::path& name, const FolderHandle& to,
                         const std::filesystem::path& to_name, const std::filesystem::path& shown,
                         const Allowed& allowed) const {
  if (h_ == -1 || to.h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name) || !plain_name(to_name)) return int(ERROR_INVALID_NAME);
  if (int e = file_fault(FileOp::rename, shown)) return e;
  int error = 0;
  // The entry itself is moved, a link as a link; the new name is read against the target folder's handle.
  HANDLE f = open_below(h(h_), name, DELETE | FILE_READ_ATTRIBUTES, kOpen, 0, error);
  if (f == INVALID_HANDLE_VALUE) return error;
  if (const int refused = refused_here(f, h(h_), name, allowed)) {
    CloseHandle(f);
    return refused;
  }
  const int rc = rename_handle(f, h(to.h_), to_name);
  CloseHandle(f);
  return rc;
}

int FolderHandle::remove(const std::filesystem::path& name, bool, const Allowed& allowed) const {
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name)) return int(ERROR_INVALID_NAME);
  int error = 0;
  HANDLE f = open_below(h(h_), name, DELETE | FILE_READ_ATTRIBUTES, kOpen, kNonDirectoryFile, error);
  if (f == INVALID_HANDLE_VALUE)
    return error == int(ERROR_FILE_NOT_FOUND) || error == int(ERROR_PATH_NOT_FOUND) ? 0 : error;
  if (const int refused = refused_here(f, h(h_), name, allowed)) {
    CloseHandle(f);
    return refused;
  }
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  const int rc = SetFileInformationByHandle(f, FileDispositionInfo, &remove, sizeof remove) ? 0 : int(GetLastError());
  CloseHandle(f);
  return rc;
}

int FolderHandle::remove_folder(const std::filesystem::path& name) const {
  if (h_ == -1) return int(ERROR_INVALID_HANDLE);
  if (!plain_name(name)) return int(ERROR_INVALID_NAME);
  int error = 0;
  HANDLE f = open_below(h(h_), name, DELETE, kOpen, kDirectoryFile, error);
  if (f == INVALID_HANDLE_VALUE) return error;
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  const int rc = SetFileInformationByHandle(f, FileDispositionInfo, &remove, sizeof remove) ? 0 : int(GetLastError());
  CloseHandle(f);
  return rc;
}

// NTFS journals its folders; a file's bytes are flushed by write_new.
int FolderHandle::sync() const { return h_ == -1 ? int(ERROR_INVALID_HANDLE) : 0; }
}  // namespace ks::platform
