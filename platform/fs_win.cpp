/* Windows files and directories; see fs.h. UTF-8 paths are turned into
 * UTF-16 for the wide calls, so any name the user's folders carry works
 * whatever the code page. */
#include "platform/fs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

/* Paths from this many characters on get the \\?\ form: the classic limit
 * is MAX_PATH (260) with its terminator, and a new folder's name must leave
 * room for an 8.3 file name in it (MAX_PATH - 12). */
#define LONG_PATH_FROM (MAX_PATH - 12)

/* The \\?\ form of `path`, which lifts the length limit where the system
 * allows long paths. That form skips the usual clean-up ("/" as a separator,
 * "." and "..", a relative path), so the full path is made first. */
static bool extended(std::wstring *path) {
  if (path->rfind(L"\\\\?\\", 0) == 0 || path->rfind(L"\\\\.\\", 0) == 0) return true;
  DWORD need = GetFullPathNameW(path->c_str(), 0, nullptr, nullptr);
  if (need == 0) return false;
  std::wstring full(need, L'\0');
  DWORD n = GetFullPathNameW(path->c_str(), need, full.data(), nullptr);
  if (n == 0 || n >= need) return false;
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) *path = L"\\\\?\\UNC\\" + full.substr(2); /* \\server\share */
  else *path = L"\\\\?\\" + full;
  return true;
}

/* UTF-8 to UTF-16; false for a NULL, empty or malformed path. */
static bool wide(const char *utf8, std::wstring *out) {
  if (!utf8 || !*utf8) return false;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize((size_t)n);
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out->data(), n) != n) return false;
  out->resize((size_t)n - 1);
  return out->size() < LONG_PATH_FROM || extended(out);
}

/* A DACL that lets the current user (by SID) and no one else at the object,
 * protected from the parent's inherited entries: the Windows form of mode
 * 0600 / 0700. (An "owner rights" entry would do under Windows, but Wine maps
 * it to no permissions at all.) */
struct private_acl {
  unsigned char token_user[256];
  unsigned char acl_bytes[256];
  SECURITY_DESCRIPTOR sd;
  SECURITY_ATTRIBUTES sa;
  PACL acl = nullptr;
  bool ok = false;

  explicit private_acl(bool directory) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD len = 0;
    BOOL got = GetTokenInformation(token, TokenUser, token_user, sizeof token_user, &len);
    CloseHandle(token);
    if (!got) return;
    PSID sid = ((TOKEN_USER *)token_user)->User.Sid;
    acl = (PACL)acl_bytes;
    if (!InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION)) return;
    DWORD inherit = directory ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid)) return;
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)) return;
    if (!SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) return;
    /* ... and owns it. */
    if (!SetSecurityDescriptorOwner(&sd, sid, FALSE)) return;
    SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    sa.nLength = sizeof sa;
    sa.lpSecurityDescriptor = &sd;
    sa.bInheritHandle = FALSE;
    ok = true;
  }
};

FILE *plat_fopen(const char *path, const char *mode) {
  std::wstring wpath, wmode;
  if (!wide(path, &wpath) || !wide(mode, &wmode)) return nullptr;
  if (mode[0] != 'r' || strchr(mode, '+')) return _wfopen(wpath.c_str(), wmode.c_str());
  /* A reader lets a writer replace the file under it (FILE_SHARE_DELETE),
   * as on POSIX: the reader goes on with the old contents. */
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  int fd = _open_osfhandle((intptr_t)h, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE *f = _fdopen(fd, "rb");
  if (!f) _close(fd);
  return f;
}

FILE *plat_fopen_exclusive(const char *path, int *taken) {
  if (taken) *taken = 0;
  std::wstring wpath;
  if (!wide(path, &wpath)) return nullptr;
  private_acl acl(false);
  if (!acl.ok) return nullptr;
  /* CREATE_NEW fails on any existing name; a link there is not followed. The
   * file is new, so the DACL it is created with is the only one it has. */
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, &acl.sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (taken && (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)) *taken = 1;
    return nullptr;
  }
  int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(wpath.c_str());
    return nullptr;
  }
  FILE *f = _fdopen(fd, "wb");
  if (!f) {
    _close(fd);
    DeleteFileW(wpath.c_str());
  }
  return f;
}

int plat_exists(const char *path) {
  std::wstring w;
  return (wide(path, &w) && GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) ? 1 : 0;
}

int plat_is_dir(const char *path) {
  std::wstring w;
  if (!wide(path, &w)) return 0;
  DWORD a = GetFileAttributesW(w.c_str());
  return (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) ? 1 : 0;
}

int plat_mkdir(const char *path) {
  std::wstring w;
  if (!wide(path, &w)) return -1;
  private_acl acl(true);
  if (!acl.ok) return -1;
  return CreateDirectoryW(w.c_str(), &acl.sa) ? 0 : -1;
}

int plat_remove(const char *path) {
  std::wstring w;
  return (wide(path, &w) && DeleteFileW(w.c_str())) ? 0 : -1;
}

/* How long a replace waits for a file held open elsewhere: 50 x 20 ms. */
#define RENAME_TRIES 50
#define RENAME_RETRY_MS 20

int plat_rename_replace(const char *from, const char *to) {
  std::wstring wf, wt;
  if (!wide(from, &wf) || !wide(to, &wt)) return -1;
  /* Write-through: the call returns once the new name is on disk, which
   * also stands in for the directory sync POSIX needs. A reader or virus
   * scanner that has the target open without delete sharing holds a replace
   * off for a moment: try again for a short while. */
  for (int tries = 0;; tries++) {
    if (MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    DWORD e = GetLastError();
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || tries >= RENAME_TRIES) return -1;
    Sleep(RENAME_RETRY_MS);
  }
}

int plat_fsync_file(FILE *f) {
  if (!f || fflush(f) != 0) return -1;
  HANDLE h = (HANDLE)_get_osfhandle(_fileno(f));
  if (h == INVALID_HANDLE_VALUE) return -1;
  return FlushFileBuffers(h) ? 0 : -1;
}

/* Directories cannot be flushed on Windows; the write-through rename above
 * already put the entry on disk. */
int plat_fsync_dir(const char *) { return 0; }

/* How often a waiting writer looks again; a save holds its lock for a few
 * milliseconds, so waiters are served quickly without spinning. */
#define LOCK_POLL_MS 5

int plat_lock_acquire(const char *path, int64_t wait_ms, plat_lock *out) {
  *out = PLAT_LOCK_NONE;
  std::wstring w;
  if (!wide(path, &w)) return -1;
  private_acl acl(false);
  if (!acl.ok) return -1;
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &acl.sa, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  /* The lock belongs to this handle, so two holders in one process exclude
   * each other too, and Windows lets it go when the process ends, however it
   * ends: a crashed writer never leaves the settings locked. */
  ULONGLONG deadline = GetTickCount64() + (ULONGLONG)(wait_ms > 0 ? wait_ms : 0);
  for (;;) {
    OVERLAPPED ov = {};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      *out = (plat_lock)h;
      return 0;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) break;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      CloseHandle(h);
      return 1;
    }
    ULONGLONG left = deadline - now;
    Sleep((DWORD)(left < LOCK_POLL_MS ? left : LOCK_POLL_MS));
  }
  CloseHandle(h);
  return -1;
}

void plat_lock_release(plat_lock lock) {
  if (lock == PLAT_LOCK_NONE) return;
  HANDLE h = (HANDLE)lock;
  OVERLAPPED ov = {};
  UnlockFileEx(h, 0, 1, 0, &ov);
  CloseHandle(h);
}

static const char *const NO_CA_BUNDLES[] = {nullptr};

const char *const *plat_ca_bundle_paths(void) { return NO_CA_BUNDLES; }
