/*
 * The common frame of the GitHub tools: reading their JSON arguments with
 * fixed messages, checking owner and repository names, and rendering members
 * of GitHub's JSON answers as "label: value" lines.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include <yyjson.h>

#include "github/buf.h"

/* Field size a numeric argument is formatted into before it is copied. */
#define GH_ARG_NUM_MAX 32
/* Field size of the missing-argument message before it is cut to fit. */
#define GH_ARG_MSG_MAX 160
/* Longest value put_field renders (bytes, terminator included). */
#define GH_FIELD_MAX 512

/* Reads string argument `name` of the JSON `args` (NULL or "" reads as {})
 * into `dst` (cut to dst_size - 1 without splitting a character). Integers
 * are taken as their decimal text. 1 found; 0 missing (message in `err` when
 * `required`); -1 `args` is not JSON. `dst` and `err` may be NULL/size 0. */
int gh_arg_str(const char *args, const char *name, char *dst, size_t dst_size, int required,
               char *err, size_t err_size);

/* Reads string argument `name` as gh_arg_str does, but appends the whole
 * value to `dst` (nothing is cut), so the caller can judge its length.
 * 1 found; 0 missing (message when `required`); -1 `args` is not JSON, or
 * "out of memory" when the value cannot be appended. */
int gh_arg_text(const char *args, const char *name, gh_buf *dst, int required, char *err,
                size_t err_size);

/* Reads integer argument `name`: a JSON integer, or a string holding only a
 * base-10 number (leading white space and a sign allowed). Values past the
 * signed 64-bit range give its nearest limit; nothing wraps. Results as
 * gh_arg_str; *out is 0 unless found. */
int gh_arg_int(const char *args, const char *name, int64_t *out, int required, char *err,
               size_t err_size);

/* 0 when `name` may stand in a request path (printable ASCII without
 * " # % & ' < > ? \, and no slash-separated segment that is "." or ".."),
 * else -1 with a message. */
int safe_name(const char *name, char *err, size_t err_size);

/* The string member `name` of object `v`, or a static "" (never NULL). */
const char *jstr(yyjson_val *v, const char *name);

/* The integer member `name` of object `v` as int64, or 0. */
int64_t jint(yyjson_val *v, const char *name);

/* Appends "label: value\n" when member `name` of `v` is a non-empty string
 * (cut to 511 bytes), else nothing. */
void put_field(gh_buf *b, yyjson_val *v, const char *name, const char *label);
