/*
 * Messaging services of the connector toolkit: the sender allow-list with
 * pairing codes, the daemon loop with its pid and stop files, and the client
 * of the platform node (inbox, conversation, event stream).
 *
 * Every function that takes a connector name resolves the connector
 * directory from it exactly as store.h does (NULL or "" means "connector").
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "http/http.h"

/* ---- Sender allow-list and pairing ---- */

/* Field sizes, terminator included. */
#define VT_SENDER_KEY_SIZE 192
#define VT_SENDER_LABEL_SIZE 128
#define VT_SENDER_CODE_SIZE 12

/* One entry of senders.json. Text fields are always terminated. */
struct vt_sender {
  char key[VT_SENDER_KEY_SIZE];     /* identity of the sender; never empty in a loaded list */
  char label[VT_SENDER_LABEL_SIZE]; /* display name, "" when none */
  char code[VT_SENDER_CODE_SIZE];   /* pairing code, "" when none */
  int64_t created;                  /* seconds since the Unix epoch */
  int approved;                     /* 1 when the sender may act */
};

/* Reads senders.json (through vt_json_file_read: a leading byte-order mark
 * is skipped) into a fresh heap array that the caller releases with
 * vt_senders_free. *list and *count are set to NULL and 0 first. A missing
 * file or a root that is not an array read as an empty list (result 0).
 * Elements that are not objects, or lack a non-empty string "key", or whose
 * key does not fit the key field, are skipped. Returns -1 (and nothing in
 * *list) when the file exists but cannot be read whole or does not parse,
 * or when memory runs out part-way: a list read only in part must never be
 * saved back over the file. */
int vt_senders_load(const char *connector, vt_sender **list, size_t *count);

/* Writes `count` entries of `list` (NULL with 0: an empty array) as
 * senders.json, pretty-printed and replaced atomically, merged with what the
 * file holds: its elements that are not read as entries stay, in their
 * places; each of its entries whose key is in `list` becomes that entry
 * (the first not yet written, in list order), keeping every field other
 * than the five written here, as it was; the entries of `list` left over
 * follow at the end; the file's other entries go. 0, or -1 when the file is
 * there but cannot be read or does not parse (it is left alone), or the
 * directory, the document or the write fails. A caller that loads, changes
 * and saves the list itself holds vt_file_lock on "senders.json" across the
 * three, as the functions below do. */
int vt_senders_save(const char *connector, const vt_sender *list, size_t count);

/* Releases a list from vt_senders_load. NULL is fine. */
void vt_senders_free(vt_sender *list);

/* With `remove` 0, sets `approved` to `value` on every entry whose key is
 * exactly `key`; otherwise drops every such entry. The list is saved back in
 * every case (so the file exists afterwards). The list is locked from the
 * read to the write, so a change another process makes meanwhile is kept.
 * 0 when some entry matched and the list was saved; -1 when none matched,
 * the list could not be loaded (logged as "sender list unreadable: REASON"
 * under the connector's tag; nothing is saved), the save failed, or another
 * process kept the list locked for VT_LOCK_WAIT_MS (logged as
 * VT_LOCK_BUSY_MESSAGE under the connector's tag; nothing is saved). */
int vt_sender_set_field(const char *connector, const char *key, int value, int remove);

/* vt_sender_set_field(connector, key, 1, 0). */
int vt_sender_approve(const char *connector, const char *key);

/* vt_sender_set_field(connector, key, 0, 1). */
int vt_sender_remove(const char *connector, const char *key);

/* 1 when an entry with exactly `key` exists and is approved, else 0.
 * `code` (may be NULL; `code_size` 0 leaves it alone) is emptied first.
 * With `create` set, a listed but pending sender's code is copied into
 * `code`; an unlisted sender is added as a pending entry (label `label`, or
 * "" when NULL, cut to its field) with a fresh six-character code from the
 * operating system's random source, and once that is saved the code is
 * copied into `code`; the list is locked from the read to the write, as in
 * vt_sender_set_field. NULL or empty keys, keys that do not fit the key
 * field, an unloadable or busy list (logged as there; a list that cannot be
 * read is logged once until a read succeeds again, since every incoming
 * message is checked), a failed random source or allocation give 0 and
 * leave the file unchanged. */
int vt_sender_allowed(const char *connector, const char *key, const char *label, int create, char *code,
                      size_t code_size);

/* Approves the first entry whose non-empty code equals `code` ignoring ASCII
 * case, saves the list and copies the entry's key into `key` (may be NULL;
 * emptied first when `key_size` is not 0). 1 when such an entry was found
 * and the approval saved, else 0 (NULL or empty code, no match, list not
 * loadable or busy, logged as in vt_sender_set_field, save failed). The
 * whole code must match, never a part of it. The list is locked from the
 * read to the write. */
int vt_pairing_lookup(const char *connector, const char *code, char *key, size_t key_size);

/* ---- Daemon loop ---- */

/* Configuration of a daemon, filled by the caller. */
struct vt_daemon {
  const char *connector; /* connector directory and log tag */
  const char *session;   /* shown in the start log line; NULL shows "-" */
  uint32_t interval_ms;  /* pause between ticks; 0 means 1,000 */
  void *context;         /* handed to the work callback unchanged */
};

/* The work callback: called once per tick; non-zero ends the loop. */
typedef int (*vt_daemon_fn)(vt_daemon *daemon, void *context);

/* Runs the loop: removes a stale stop file, writes "daemon.pid" with this
 * process's id, then per tick ends when the stop file exists, else calls
 * `fn` (may be NULL) and sleeps the interval. At the end removes the stop
 * and pid files. Logs "daemon up (...)" and "daemon stopping" on standard
 * error. 0 after an orderly stop; 1 when the connector directory cannot be
 * created (nothing is touched then). */
int vt_daemon_run(vt_daemon *daemon, vt_daemon_fn fn);

/* Writes the stop file ("stop\n") into the connector directory. 0, or -1
 * when the directory or the file cannot be written. */
int vt_daemon_request_stop(const char *connector);

/* 1 when the stop file exists, 0 when not or the directory cannot be
 * resolved. */
int vt_daemon_stop_requested(const char *connector);

/* ---- Platform node ---- */

/* The node's base URL: $VT_NODE_API when set and non-empty, else
 * "http://127.0.0.1:8150". Read afresh on every call; not to be freed. */
const char *vt_node_api_base(void);

/* Posts {"text": message} to "<base>/inbox?id=<id>[&mode=<mode>]" with the
 * node password header (BOT_PASSWORD). `id` and `message` NULL mean "";
 * `mode` NULL adds no mode. Identifiers go into the URL as they are: callers
 * pass URL-safe ones. 0 when the node answered 2xx; -1 with "encode failed",
 * the URL's or connection's message, or "node inbox status N" (N 0 when no
 * answer arrived). `err` may be NULL. */
int vt_node_post_inbox(const char *id, const char *message, const char *mode, char *err, size_t errsz);

/* Fetches "<base>/conversation?id=<id>&after=<after>&limit=<limit>". 0 with
 * the whole response body in *body (a heap text for the caller to free with
 * free()); -1 with nothing in *body and the URL's or connection's message,
 * "node conversation status N" (any status but 200), or no new message
 * when the body cannot be read. */
int vt_node_conversation(const char *id, int after, int limit, char **body, char *err, size_t errsz);

/* One event of the node's event stream, as vt_sse_next delivers it. */
struct vt_sse_event {
  char id[128];         /* "id" of the JSON data, when a string */
  char session_id[128]; /* "session_id" of the JSON data, when a string */
  char event[32];       /* the last "event:" line */
  int32_t total;        /* "total" of the JSON data, when an integer (clamped) */
  int32_t after;        /* "after" of the JSON data, when an integer (clamped) */
  char data[4096];      /* the last "data:" line, raw (cut to fit) */
};

/* An event stream, owned by the caller (large: it holds a connection). */
struct vt_sse_stream {
  vt_conn conn;
  int open; /* 1 while events can be read */
};

/* Opens "<base>/hashes_sse?id=<id>[&after=<after>]" (the after part only
 * when `after` is above 0). 0 when the node answered 200 and the stream is
 * open; -1 with the URL's, connection's or request's message, or
 * "hashes_sse status N", and the stream closed. */
int vt_sse_open(vt_sse_stream *s, const char *id, int after, char *err, size_t errsz);

/* Reads lines until the next event with data is complete, for at most
 * `wait_ms` (0 or less: 30,000). 1 with the event in *ev; 0 when the node
 * ended the stream (now closed); -1 when the stream is not open (*ev
 * untouched), on a read error or a read time-out (now closed), or when the
 * wait ran out between lines (still open; the next call reads on). A stream
 * closes itself after 4 MiB; reopen it with the last `after`. */
int vt_sse_next(vt_sse_stream *s, vt_sse_event *ev, int wait_ms);

/* Closes the stream's connection. Safe to call again, and after
 * vt_sse_open failed. */
void vt_sse_close(vt_sse_stream *s);
