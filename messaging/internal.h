/* Helpers shared by the files of the messaging folder, and test seams. */
#pragma once
#include <cstddef>
#include <cstdint>

#include "messaging/messaging.h"

/* The sender allow-list's file in the connector directory. */
#define VT_SENDERS_FILE "senders.json"

/* vt_senders_load, with the reason of a -1 in `why` (may be NULL or of
 * size 0): the file's parse error, "cannot be read whole" or "out of
 * memory". */
int vt_senders_read(const char *connector, vt_sender **list, size_t *count, char *why, size_t why_size);

/* The log line of a sender list that is there but cannot be read. */
#define VT_SENDERS_UNREADABLE "sender list unreadable"

/* The sender list grows through this; tests replace it to fail part-way.
 * Plain realloc in the program. */
extern void *(*vt_senders_realloc)(void *ptr, size_t size);

/* The longest event-stream line kept, terminator included; the rest of a
 * longer line is skipped by the line reader. */
#define VT_SSE_LINE_SIZE 8192

/* Where the event-stream line reader gets its bytes: 1 with the next byte
 * (0-255) in *out, 0 at the end of the stream, -1 on error or when the
 * absolute `deadline` passed. */
typedef int (*vt_sse_byte_src)(void *ctx, int64_t deadline, int *out);

/* Reads the next line of an event stream into `line` (`size` bytes, at
 * least 1), terminated and without its line end. A line ends at a CR, a LF
 * or a CR LF pair; `*after_cr` (0 for a fresh stream) carries from one call
 * to the next that the last line ended with a CR, so that a LF arriving
 * only in the next read ends nothing more. A line longer than `size` - 1 is
 * cut and the rest of it skipped. 1 with a line (also a last one cut off by
 * the end of the stream), 0 at the end of the stream with no line begun,
 * -1 on an error or time-out of the source. */
int vt_sse_read_line(vt_sse_byte_src src, void *ctx, int64_t deadline, int *after_cr, char *line, size_t size);

/* Event-stream reader state across the lines of one event. */
struct vt_sse_reader {
  int has_data;                 /* a "data:" line was seen */
  char data[VT_SSE_LINE_SIZE];  /* that line's value, whole (the event keeps a cut copy) */
};

/* Clears `ev` and the reader for a new event. */
void vt_sse_reader_start(vt_sse_reader *r, vt_sse_event *ev);

/* Takes one stream line (terminated, without its line end). Returns 1 when
 * it was the blank line that completes an event with data: `ev` then holds
 * the event, with the JSON keys filled when the data is a JSON object.
 * Returns 0 for every other line (fields, comments, blank lines before any
 * data). Every blank line ends the event being read: one without data
 * clears `ev` and the reader, so its "event:" name never reaches the next
 * event. */
int vt_sse_reader_line(vt_sse_reader *r, vt_sse_event *ev, const char *line);

/* Buffers of the node client: path and query, whole URL. */
#define VT_NODE_PATH_SIZE 512
#define VT_NODE_URL_SIZE 1536

/* Formats one message with at most one long into `err` (NULL or size 0:
 * nothing). */
void vt_node_say(char *err, size_t errsz, const char *fmt, long v);

/* Writes `before`, then the id (NULL: empty) percent-encoded by
 * vt_url_encode (letters, digits and "-._~" stay as they are), then `after`
 * into `path` of `size` bytes. 0, or -1 with "node id too long" in `err`
 * when the whole path does not fit: a cut id would name another
 * conversation. */
int vt_node_id_path(char *path, size_t size, const char *before, const char *id, const char *after, char *err,
                    size_t errsz);

/* Joins the node base and `path`, parses the URL and opens `c` within
 * `timeout_ms`; the request target to send goes into `target`. 0, or -1 with
 * the URL's or the connection's message. */
int vt_node_open(vt_conn *c, const char *path, int timeout_ms, char *target, size_t target_size, char *err,
                 size_t errsz);
