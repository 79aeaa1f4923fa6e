/* Allow check, pending entries, approval and pairing; see messaging.h. */
#include <cstdlib>
#include <cstring>

#include "github/buf.h"
#include "messaging/internal.h"
#include "platform/proc.h"
#include "store/store.h"

namespace {

/* A loaded list that frees itself. */
struct sender_list {
  vt_sender *items = nullptr;
  size_t count = 0;
  sender_list() = default;
  sender_list(const sender_list &) = delete;
  sender_list &operator=(const sender_list &) = delete;
  ~sender_list() { vt_senders_free(items); }
  char why[256] = ""; /* the reason of a failed load */
  int load(const char *connector) { return vt_senders_read(connector, &items, &count, why, sizeof why); }
  /* Loads the list; a list that cannot be read is logged. 0 loaded. */
  int load_or_log(const char *connector) {
    if (load(connector) == 0) return 0;
    vt_log(connector, VT_SENDERS_UNREADABLE ": %s", why);
    return -1;
  }
  int save(const char *connector) const { return vt_senders_save(connector, items, count); }
};

int ascii_lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

/* Whether the unreadable list has been logged since the last good read:
 * every message a connector receives is checked, and one line says it. */
bool g_unreadable_logged = false;

bool codes_equal(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (ascii_lower((unsigned char)*a) != ascii_lower((unsigned char)*b)) return false;
  return *a == *b;
}

/* Takes the list's lock for a read-change-write; logs why when it cannot
 * be had. 0 when held. */
int lock_list(vt_file_lock &lock, const char *connector) {
  int rc = lock.acquire(connector, VT_SENDERS_FILE);
  if (rc == -2) vt_log(connector, "%s", VT_LOCK_BUSY_MESSAGE);
  return rc;
}

/* Looks `key` up in a loaded list: 1 approved; 0 pending (with `create`,
 * its code goes into `code`); -1 not listed. */
int find_sender(const sender_list &list, const char *key, int create, char *code, size_t code_size) {
  for (size_t i = 0; i < list.count; i++) {
    const vt_sender &e = list.items[i];
    if (strcmp(e.key, key) != 0) continue;
    if (e.approved) return 1;
    if (create && code && code_size > 0) gh_copy(code, code_size, e.code);
    return 0;
  }
  return -1;
}

} // namespace

int vt_sender_set_field(const char *connector, const char *key, int value, int remove) {
  vt_file_lock lock;
  if (lock_list(lock, connector) != 0) return -1;
  sender_list list;
  if (list.load_or_log(connector) != 0) return -1;
  const char *k = key ? key : "";
  bool matched = false;
  size_t kept = 0;
  for (size_t i = 0; i < list.count; i++) {
    vt_sender &e = list.items[i];
    if (strcmp(e.key, k) == 0) {
      matched = true;
      if (remove) continue;
      e.approved = value;
    }
    if (kept != i) list.items[kept] = e;
    kept++;
  }
  list.count = kept;
  /* A change that never reached the file has not happened. */
  if (list.save(connector) != 0) return -1;
  return matched ? 0 : -1;
}

int vt_sender_approve(const char *connector, const char *key) { return vt_sender_set_field(connector, key, 1, 0); }

int vt_sender_remove(const char *connector, const char *key) { return vt_sender_set_field(connector, key, 0, 1); }

int vt_sender_allowed(const char *connector, const char *key, const char *label, int create, char *code,
                      size_t code_size) {
  if (code && code_size > 0) code[0] = 0;
  if (!key || !*key) return 0;
  /* Stored cut, such a key would never match its own entry again. */
  if (strlen(key) >= VT_SENDER_KEY_SIZE) return 0;
  {
    /* A listed sender is answered from a plain read: a busy list never
     * turns an approved sender away. */
    sender_list list;
    if (list.load(connector) != 0) {
      if (!g_unreadable_logged) vt_log(connector, VT_SENDERS_UNREADABLE ": %s", list.why);
      g_unreadable_logged = true;
      return 0;
    }
    g_unreadable_logged = false;
    int listed = find_sender(list, key, create, code, code_size);
    if (listed >= 0) return listed;
  }
  if (!create) return 0;

  /* Adding writes: the list is held from its read on, so an entry another
   * process adds meanwhile is not lost; that process may also have added
   * this very sender since the read above. */
  vt_file_lock lock;
  if (lock_list(lock, connector) != 0) return 0;
  sender_list list;
  if (list.load_or_log(connector) != 0) return 0;
  int listed = find_sender(list, key, create, code, code_size);
  if (listed >= 0) return listed;

  vt_sender fresh;
  memset(&fresh, 0, sizeof fresh);
  memcpy(fresh.key, key, strlen(key) + 1);
  gh_copy(fresh.label, sizeof fresh.label, label);
  fresh.created = plat_unix_time();
  vt_make_code(fresh.code, sizeof fresh.code);
  if (!fresh.code[0]) return 0; /* no random source: no guessable code either */

  void *grown = vt_senders_realloc(list.items, (list.count + 1) * sizeof *list.items);
  if (!grown) return 0;
  list.items = (vt_sender *)grown;
  list.items[list.count++] = fresh;
  /* A code that was never stored could not be paired with. */
  if (list.save(connector) == 0 && code && code_size > 0) gh_copy(code, code_size, fresh.code);
  return 0;
}

int vt_pairing_lookup(const char *connector, const char *code, char *key, size_t key_size) {
  if (key && key_size > 0) key[0] = 0;
  if (!code || !*code) return 0;
  vt_file_lock lock;
  if (lock_list(lock, connector) != 0) return 0;
  sender_list list;
  if (list.load_or_log(connector) != 0) return 0;
  for (size_t i = 0; i < list.count; i++) {
    vt_sender &e = list.items[i];
    if (!e.code[0] || !codes_equal(e.code, code)) continue;
    e.approved = 1;
    /* Reporting a pairing that was not stored would let the sender in once
     * and then never again; the code stays usable for another try. */
    if (list.save(connector) != 0) return 0;
    if (key && key_size > 0) gh_copy(key, key_size, e.key);
    return 1;
  }
  return 0;
}
