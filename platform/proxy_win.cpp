/* The current user's proxy settings on Windows; see proxy.h. */
#include "platform/proxy.h"

#include <cstring>

#include <windows.h>
#include <winhttp.h>

static const wchar_t INTERNET_SETTINGS[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

/* UTF-16 to UTF-8 into `out`; an empty text when `w` is NULL or does not
 * fit (a cut list would name other hosts). */
static void utf8(const wchar_t *w, char *out, size_t size) {
  out[0] = 0;
  if (!w || !*w) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, out, (int)size, nullptr, nullptr);
  if (n <= 0) out[0] = 0;
}

/* A string value of the Internet Settings key, or an empty text. */
static void reg_text(const wchar_t *name, char *out, size_t size) {
  wchar_t w[2048];
  DWORD bytes = sizeof w;
  out[0] = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name, RRF_RT_REG_SZ, nullptr, w, &bytes) == ERROR_SUCCESS)
    utf8(w, out, size);
}

typedef BOOL(WINAPI *get_ie_config_fn)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *);

/* WinHTTP is loaded the first time a connection asks, not at every start:
 * most runs (the schema, the settings page) never connect. Once loaded it
 * stays, and its entry is looked up once. */
static get_ie_config_fn ie_config_reader(void) {
  static const get_ie_config_fn fn = [] {
    HMODULE dll = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dll ? (get_ie_config_fn)(void (*)(void))GetProcAddress(dll, "WinHttpGetIEProxyConfigForCurrentUser")
               : nullptr;
  }();
  return fn;
}

int plat_system_proxy_read(plat_system_proxy *out) {
  out->server[0] = 0;
  out->bypass[0] = 0;
  out->auto_config = 0;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie = {};
  get_ie_config_fn get_ie_config = ie_config_reader();
  if (get_ie_config && get_ie_config(&ie)) {
    utf8(ie.lpszProxy, out->server, sizeof out->server);
    utf8(ie.lpszProxyBypass, out->bypass, sizeof out->bypass);
    out->auto_config = ie.fAutoDetect || (ie.lpszAutoConfigUrl && *ie.lpszAutoConfigUrl);
    if (ie.lpszAutoConfigUrl) GlobalFree(ie.lpszAutoConfigUrl);
    if (ie.lpszProxy) GlobalFree(ie.lpszProxy);
    if (ie.lpszProxyBypass) GlobalFree(ie.lpszProxyBypass);
  }
  if (out->server[0]) return 0;
  /* WinHTTP reads the binary connection settings only; the plain values
   * beside them are what policies, scripts and older tools write (and what
   * Wine keeps). */
  DWORD enabled = 0, bytes = sizeof enabled;
  if (RegGetValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled,
                   &bytes) != ERROR_SUCCESS ||
      enabled == 0) {
    out->bypass[0] = 0;
    return 0;
  }
  reg_text(L"ProxyServer", out->server, sizeof out->server);
  reg_text(L"ProxyOverride", out->bypass, sizeof out->bypass);
  char script[2048];
  reg_text(L"AutoConfigURL", script, sizeof script);
  if (script[0]) out->auto_config = 1;
  return 0;
}
