/*
 * Files and directories. Paths are UTF-8 text; PLAT_PATH_SEP joins path
 * parts ("/" on POSIX, "\\" on Windows), and "/" is accepted as a separator
 * on input everywhere.
 */
#pragma once
#include <cstddef>
#include <cstdio>

#ifdef _WIN32
#define PLAT_PATH_SEP '\\'
#define PLAT_PATH_SEP_STR "\\"
#else
#define PLAT_PATH_SEP '/'
#define PLAT_PATH_SEP_STR "/"
#endif

/* Opens a file with a stdio mode ("rb", "wb", ...). NULL on failure. */
FILE *plat_fopen(const char *path, const char *mode);

/* Creates or truncates `path` for binary writing, readable and writable by
 * the owner only (mode 0600 whatever the umask). NULL on failure. */
FILE *plat_fopen_private(const char *path);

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
