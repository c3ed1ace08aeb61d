#include <windows.h>

#include "platform/local_socket.h"
#include "platform/win32_text.h"

// A named pipe in byte mode: the client side of a local service such as \\.\pipe\discord-ipc-0.
namespace ks::platform {
namespace {
HANDLE handle_of(std::intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }
}  // namespace

bool LocalSocket::connect(const std::string& address) {
  close();
  if (address.empty()) return false;
  std::wstring name = to_utf16(address);
  // Callers join the folder and the name with '/'; pipe names take '\'.
  for (auto& c : name)
    if (c == L'/') c = L'\\';
  for (int attempt = 0; attempt < 2; ++attempt) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::lock_guard lock(mutex_);
      if (interrupted_) {
        CloseHandle(h);
        return false;
      }
      fd_ = reinterpret_cast<std::intptr_t>(h);
      return true;
    }
    // Every instance busy: wait a moment for one once.
    if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 1000)) return false;
  }
  return false;
}

bool LocalSocket::write_all(const void* bytes, size_t length) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    const DWORD chunk = length > (1u << 30) ? DWORD(1u << 30) : DWORD(length);
    DWORD n = 0;
    if (!WriteFile(handle_of(fd_), p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    length -= n;
  }
  return true;
}

bool LocalSocket::read_exact(void* bytes, size_t length) {
  if (fd_ < 0) return false;
  char* p = static_cast<char*>(bytes);
  while (length > 0) {
    const DWORD chunk = length > (1u << 30) ? DWORD(1u << 30) : DWORD(length);
    DWORD n = 0;
    if (!ReadFile(handle_of(fd_), p, chunk, &n, nullptr) || n == 0) return false;
    p += n;
    length -= n;
  }
  return true;
}

long LocalSocket::bytes_waiting() const {
  DWORD available = 0;
  if (fd_ < 0 || !PeekNamedPipe(handle_of(fd_), nullptr, 0, nullptr, &available, nullptr)) return -1;
  return long(available);
}

void LocalSocket::close() {
  std::lock_guard lock(mutex_);
  const std::intptr_t fd = fd_.exchange(-1);
  if (fd >= 0) CloseHandle(handle_of(fd));
}

void LocalSocket::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  // Ends a read or write another thread has blocked in; the handle stays open.
  if (const std::intptr_t fd = fd_.load(); fd >= 0) CancelIoEx(handle_of(fd), nullptr);
}

void LocalSocket::clear_interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}

std::string local_service_folder() { return "\\\\.\\pipe"; }
}  // namespace ks::platform
