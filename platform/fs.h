/*
 * Files and directories. Paths are UTF-8 text; PLAT_PATH_SEP joins path
 * parts ("/" on POSIX, "\\" on Windows), and "/" is accepted as a separator
 * on input everywhere.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#define PLAT_PATH_SEP '\\'
#define PLAT_PATH_SEP_STR "\\"
/* A path from the root ("/workspace") names a folder on the current drive,
 * where any user of the machine may create one: such a place is never
 * trusted to hold settings. */
#define PLAT_ROOT_IS_SHARED 1
#else
#define PLAT_PATH_SEP '/'
#define PLAT_PATH_SEP_STR "/"
#define PLAT_ROOT_IS_SHARED 0
#endif

/* Opens a file with a stdio mode ("rb", "wb", ...). NULL on failure. */
FILE *plat_fopen(const char *path, const char *mode);

/* Creates `path` as a new file for binary writing, readable and writable by
 * the owner only (mode 0600 whatever the umask). Never opens what is already
 * there: an existing file, or a symbolic link even to nothing, makes it fail
 * with *taken (when not NULL) set to 1, so a name planted by someone else is
 * never written through. NULL on failure; *taken is 0 for other failures. */
FILE *plat_fopen_exclusive(const char *path, int *taken);

/* 1 when `path` exists (any kind), else 0. */
int plat_exists(const char *path);

/* 1 when `path` exists and is a directory, else 0. */
int plat_is_dir(const char *path);

/* Creates one directory, accessible by the owner only (mode 0700). 0 when
 * created, -1 otherwise (including when it already exists). */
int plat_mkdir(const char *path);

/* Deletes a file. 0 or -1. */
int plat_remove(const char *path);

/* Renames `from` to `to`, replacing `to` in one step when it exists. 0 or -1. */
int plat_rename_replace(const char *from, const char *to);

/* Flushes `f` and forces its contents to stable storage. 0 or -1. */
int plat_fsync_file(FILE *f);

/* Forces the directory entries of `dir` to stable storage (so a rename in it
 * survives a power loss). 0 or -1; a no-op returning 0 where unsupported. */
int plat_fsync_dir(const char *dir);

/* An exclusive lock held on an open lock file; PLAT_LOCK_NONE when none. */
typedef intptr_t plat_lock;
#define PLAT_LOCK_NONE ((plat_lock)-1)

/* Opens the lock file `path` (created with mode 0600 when missing, never
 * through a symbolic link) and takes an exclusive lock on it, waiting at most
 * `wait_ms` for another holder, in this or another process, to let go. The
 * lock ends with plat_lock_release or with the process. Returns 0 with the
 * lock in *out; 1 when it stayed taken the whole time; -1 when the file cannot
 * be opened or locked. *out is PLAT_LOCK_NONE unless 0 is returned. */
int plat_lock_acquire(const char *path, int64_t wait_ms, plat_lock *out);

/* Releases a lock from plat_lock_acquire and closes its file; the file stays.
 * PLAT_LOCK_NONE is a no-op. */
void plat_lock_release(plat_lock lock);

/* The files where the system keeps its bundle of trusted roots, in the order
 * to try them, ending with NULL. None on Windows, whose roots live in its
 * certificate store: a path such as /etc/ssl/cert.pem there names a folder
 * on the current drive, which any user of the machine may create. */
const char *const *plat_ca_bundle_paths(void);
