/* Windows files and directories; see fs.h. UTF-8 paths are turned into
 * UTF-16 for the wide calls, so any name the user's folders carry works
 * whatever the code page. */
#include "platform/fs.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <aclapi.h>

/* UTF-8 to UTF-16; false for a NULL, empty or malformed path. */
static bool wide(const char *utf8, std::wstring *out) {
  if (!utf8 || !*utf8) return false;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize((size_t)n);
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out->data(), n) != n) return false;
  out->resize((size_t)n - 1);
  return true;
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
  PSID owner = nullptr;
  bool ok = false;

  explicit private_acl(bool directory) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD len = 0;
    BOOL got = GetTokenInformation(token, TokenUser, token_user, sizeof token_user, &len);
    CloseHandle(token);
    if (!got) return;
    PSID sid = ((TOKEN_USER *)token_user)->User.Sid;
    owner = sid;
    acl = (PACL)acl_bytes;
    if (!InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION)) return;
    DWORD inherit = directory ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    if (!AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, sid)) return;
    if (!InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION)) return;
    if (!SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE)) return;
    /* The user owns it too (Wine reads the entries relative to the owner). */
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
  return _wfopen(wpath.c_str(), wmode.c_str());
}

FILE *plat_fopen_private(const char *path) {
  std::wstring wpath;
  if (!wide(path, &wpath)) return nullptr;
  private_acl acl(false);
  if (!acl.ok) return nullptr;
  HANDLE h = CreateFileW(wpath.c_str(), GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, 0, &acl.sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  /* CREATE_ALWAYS keeps the DACL of a file that was there: a token never
   * sits in a file others can read, so set it again. (Only then: a new file
   * has it from its creation, and Wine would map a second setting of it to
   * wider Unix permissions.) */
  if (GetLastError() == ERROR_ALREADY_EXISTS &&
      SetSecurityInfo(h, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      acl.owner, nullptr, acl.acl, nullptr) != ERROR_SUCCESS) {
    CloseHandle(h);
    return nullptr;
  }
  int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE *f = _fdopen(fd, "wb");
  if (!f) _close(fd);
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

int plat_rename_replace(const char *from, const char *to) {
  std::wstring wf, wt;
  if (!wide(from, &wf) || !wide(to, &wt)) return -1;
  /* Write-through: the call returns once the new name is on disk, which
   * also stands in for the directory sync POSIX needs. */
  return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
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
