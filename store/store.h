/*
 * Connector storage: the per-connector directory, crash-safe whole-file
 * writes, JSON files in that directory, identifiers, pairing-style codes and
 * the log line.
 *
 * On POSIX every directory made here has mode 0700 and every file written
 * here mode 0600, whatever the umask: the directory holds a plain-text token.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include <yyjson.h>

/* Size of every buffer that holds a connector directory. */
#define VT_DIR_MAX 896
/* Size of every buffer that holds a path inside it. */
#define VT_PATH_MAX 1024

/* Resolves the directory of connector `name` (NULL or "" means "connector")
 * into `buf` and creates it with its missing parents.
 * Order: $VT_CONNECTOR_DIR itself (shared by every connector), then
 * /workspace/.vantaro/connectors/<name> when /workspace is a directory, then
 * $LOCALAPPDATA/vantaro/connectors/<name>, then
 * <$HOME, $USERPROFILE or .>/.vantaro/connectors/<name>. Windows skips
 * /workspace and $HOME: there the first is a folder on the current drive
 * that any user may create, and its own per-user folders are the others.
 * Returns 0 when the directory exists afterwards, -1 otherwise (also when
 * the path does not fit `size`; when only its creation failed, `buf` still
 * holds the path), and VT_DIR_REFUSED when only the working
 * folder is left and the process runs as a CGI program (vt_is_cgi): a web
 * server starts CGI programs in its own tree, where a token stored beside
 * the program could be served to anyone. Nothing is created then. */
int vt_connector_dir(const char *name, char *buf, size_t size);

/* The result of vt_connector_dir (and of vt_connector_path) when no
 * directory is configured for a CGI program. */
#define VT_DIR_REFUSED (-2)

/* Writes "<connector directory>/<file>" into `buf`, creating the directory.
 * 0, or -1 when the directory cannot be resolved or a path does not fit its
 * buffer (a cut path would name another place), or VT_DIR_REFUSED as
 * vt_connector_dir. */
int vt_connector_path(const char *name, const char *file, char *buf, size_t size);

/* Creates `path` and every missing parent ("/" separates, and the
 * platform's own separator where it differs; one trailing separator is
 * ignored). 0 when `path` is a directory afterwards, -1 otherwise (NULL, ""
 * and paths of 1024 bytes or more included). */
int vt_mkdir_p(const char *path);

/* Replaces the file at `path` with `count` bytes of `data`, crash-safely:
 * the bytes go to "<path>.tmp.<pid>" (mode 0600), which is flushed to disk
 * and renamed over `path` in one step; the directory is then synced. The
 * temporary file is always created new: when its name is taken (a file, or
 * a symbolic link planted there) a fresh "<path>.tmp.<pid>.<random hex>" is
 * used, and what held the name is neither opened nor removed. Missing
 * parent directories are created first. Returns 0 when the new contents are
 * in place; -1 otherwise, and then the old file is untouched and no
 * temporary file is left behind. A path too long for the temporary name
 * fails with -1. */
int vt_write_file(const char *path, const void *data, size_t count);

/* Test seam: when set, vt_write_file calls it with the temporary file's path
 * once the first half of the bytes has reached that file, and treats a
 * non-zero result as a failed write. NULL in the program. */
extern int (*vt_write_file_midway)(const char *tmp_path);

/* Reads "<connector directory of name>/<file>", the one reader of every
 * JSON file of a connector: strict JSON, after one leading UTF-8 byte-order
 * mark (which Windows editors write) is skipped. A NUL byte anywhere, a
 * trailing comma, invalid UTF-8 or an empty file do not parse.
 *   1  *doc holds the document; the caller frees it with yyjson_doc_free;
 *   0  there is no such file;
 *  -1  the file is there but cannot be read whole (unreadable, larger than
 *      16 MiB) or does not parse: whatever it holds is unknown, so a caller
 *      must not write over it;
 *  -2  the connector directory cannot be had (see vt_connector_dir).
 * *doc (may be NULL: the document is freed) is NULL unless 1 is returned.
 * `err` (may be NULL or of size 0) gets the reason of -1 and -2, cut to
 * fit. */
int vt_json_file_read(const char *name, const char *file, yyjson_doc **doc, char *err, size_t err_size);

/* vt_json_file_read without the distinctions: 0 when it gives a document
 * (in *doc, the caller frees it), -1 otherwise with *doc NULL. */
int vt_json_file_load(const char *name, const char *file, yyjson_doc **doc);

/* Saves the root of `doc` pretty-printed (four-space indentation, no line
 * feed after the last brace) to "<connector directory>/<file>" with
 * vt_write_file. Does not take ownership of `doc`. 0, or -1 (no directory,
 * NULL document or root, serialisation or write failure). */
int vt_json_file_save(const char *name, const char *file, yyjson_mut_doc *doc);

/* How long a change waits for another process changing the same file. */
#define VT_LOCK_WAIT_MS 5000
/* The reason given when that wait runs out. */
#define VT_LOCK_BUSY_MESSAGE "settings are busy, try again"

/* An exclusive hold on one file of a connector directory, kept across its
 * read, merge and write so that two processes changing the file at once
 * never lose one change. The lock lives on "<file>.lock" beside the file,
 * which stays there. Released when the holder goes out of scope (or the
 * process ends). */
class vt_file_lock {
 public:
  vt_file_lock() = default;
  vt_file_lock(const vt_file_lock &) = delete;
  vt_file_lock &operator=(const vt_file_lock &) = delete;
  ~vt_file_lock() { release(); }

  /* Takes the lock on `file` in the directory of connector `name`, waiting
   * at most `wait_ms` (0: not at all) for another holder. 0 held; -2 still
   * held by another after the wait (report VT_LOCK_BUSY_MESSAGE where a
   * change waited); -1 the directory or the lock file cannot be had (the
   * file could not be written either). */
  int acquire(const char *name, const char *file, int64_t wait_ms = VT_LOCK_WAIT_MS);

  /* Lets go of a held lock; nothing when none is held. */
  void release();

 private:
  intptr_t handle_ = -1; /* the platform lock, -1 when none is held */
};

/* Writes an identifier "<ms since 1601 in hex>-<counter mix, 4-8 hex>"
 * into `buf` (cut at size - 1; nothing when size is 0). Returns the length
 * of the whole identifier, even when it was cut. */
int vt_make_id(char *buf, size_t size);

/* Writes a six-character code from "ABCDEFGHJKLMNPQRSTUVWXYZ23456789",
 * drawn from the operating system's cryptographic random source, into `buf`.
 * A size of 1 to 6, or an unreadable random source, gives "". Size 0 writes
 * nothing. */
void vt_make_code(char *buf, size_t size);

/* Writes "[<tag>] <message>\n" to standard error and flushes it; a NULL tag
 * means "connector". */
void vt_log(const char *tag, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
