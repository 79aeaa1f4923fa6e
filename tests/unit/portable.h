/* What the unit tests need from the system, on POSIX and on Windows alike:
 * a fresh temporary folder, and (for Windows, where the C runtime lacks them)
 * setenv and unsetenv. The Windows build includes this header in every unit
 * test file and test driver, so they read the same on both systems. */
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>
#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#ifdef _WIN32
/* setenv(name, value, 1). The C runtime cannot hold an empty variable: an
 * empty value removes it (tests that need one present but empty skip on
 * Windows). */
inline int setenv(const char *name, const char *value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char *name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

/* What a file's or folder's DACL amounts to in POSIX terms, as far as the
 * tests look: 0600 (file) or 0700 (folder) when only the current user gets
 * in; 0777 when anyone else does (or there is no DACL, which lets all in).
 * Wine keeps no DACL of its own: it shows the file's Unix mode as entries
 * for the user (owner bits) and for the system account (group bits); the
 * system account is the machine itself, not another user, so it may be there
 * too. */
inline unsigned test_private_mode(const wchar_t *path, bool folder) {
  unsigned char user[256], system[SECURITY_MAX_SID_SIZE];
  DWORD len = 0, system_len = sizeof system;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0777;
  bool ok = GetTokenInformation(token, TokenUser, user, sizeof user, &len) &&
            CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_len);
  CloseHandle(token);
  if (!ok) return 0777;
  PSID mine[2] = {((TOKEN_USER *)user)->User.Sid, (PSID)system};
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return 0777;
  bool private_to_user = dacl != nullptr && dacl->AceCount > 0;
  for (DWORD i = 0; private_to_user && i < dacl->AceCount; i++) {
    void *ace = nullptr;
    if (!GetAce(dacl, i, &ace)) private_to_user = false;
    else if (((ACE_HEADER *)ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      PSID sid = &((ACCESS_ALLOWED_ACE *)ace)->SidStart;
      if (!EqualSid(sid, mine[0]) && !EqualSid(sid, mine[1])) private_to_user = false;
    }
  }
  LocalFree(sd);
  return private_to_user ? (folder ? 0700u : 0600u) : 0777u;
}
#endif

/* Creates a fresh folder named `prefix` plus six random characters in the
 * system's temporary folder and returns its path ("" on failure). */
inline std::string test_temp_dir(const char *prefix) {
#ifdef _WIN32
  char base[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n > MAX_PATH) return "";
  static const char ALNUM[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  for (int tries = 0; tries < 100; tries++) {
    unsigned v = (unsigned)GetTickCount() * 2654435761u ^ (unsigned)GetCurrentProcessId() ^ (++counter << 20);
    std::string path = std::string(base) + prefix;
    for (int i = 0; i < 6; i++, v /= 36) path += ALNUM[v % 36];
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return "";
  }
  return "";
#else
  std::string templ = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(templ.data()) ? templ : "";
#endif
}

/* A loopback TCP port that was free a moment ago: bound by the system, then
 * released. -1 on failure. */
inline int test_free_port() {
#ifdef _WIN32
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return -1;
  int n;
#else
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  socklen_t n;
#endif
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  n = sizeof a;
  int port = -1;
  if (bind(s, (sockaddr *)&a, sizeof a) == 0 && getsockname(s, (sockaddr *)&a, &n) == 0) port = ntohs(a.sin_port);
#ifdef _WIN32
  closesocket(s);
#else
  close(s);
#endif
  return port;
}
