/* The Windows environment, read in UTF-16 and handed out as UTF-8; see
 * env.h. */
#include "platform/env.h"

#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace {

/* Every value handed out, per upper-cased name: a caller may hold a value
 * while the variable changes, so a text once handed out is never freed or
 * moved. Only a changed value adds one. */
struct kept_values {
  SRWLOCK lock = SRWLOCK_INIT;
  std::map<std::wstring, std::vector<std::unique_ptr<std::string>>> by_name;
};

kept_values &kept() {
  static kept_values k;
  return k;
}

bool to_wide(const char *utf8, std::wstring *out) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize((size_t)n);
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out->data(), n) != n) return false;
  out->resize((size_t)n - 1);
  return true;
}

/* The variable's UTF-16 value; false when it is not set. */
bool read_wide(const std::wstring &name, std::wstring *value) {
  for (DWORD room = 256;;) {
    value->resize(room);
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(name.c_str(), value->data(), room);
    if (n == 0) {
      value->clear();
      return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
    if (n < room) {
      value->resize(n);
      return true;
    }
    room = n; /* the size it needs, its end included */
  }
}

bool to_utf8(const std::wstring &w, std::string *out) {
  if (w.empty()) {
    out->clear();
    return true;
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out->resize((size_t)n);
  return WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), out->data(), n, nullptr, nullptr) == n;
}

} // namespace

const char *plat_getenv(const char *name) {
  std::wstring wname, wvalue;
  if (!name || !*name || !to_wide(name, &wname)) return nullptr;
  if (!read_wide(wname, &wvalue)) return nullptr;
  std::string value;
  /* A lone surrogate has no UTF-8 form: unset is safer than a guess. */
  if (!to_utf8(wvalue, &value)) return nullptr;
  for (wchar_t &c : wname) c = (wchar_t)towupper((wint_t)c);
  kept_values &k = kept();
  AcquireSRWLockExclusive(&k.lock);
  auto &values = k.by_name[wname];
  if (values.empty() || *values.back() != value) values.push_back(std::make_unique<std::string>(std::move(value)));
  const char *out = values.back()->c_str();
  ReleaseSRWLockExclusive(&k.lock);
  return out;
}
