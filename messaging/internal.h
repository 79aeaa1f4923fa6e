/* Helpers shared by the files of the messaging folder, and test seams. */
#pragma once
#include <cstddef>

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
 * data). */
int vt_sse_reader_line(vt_sse_reader *r, vt_sse_event *ev, const char *line);

/* Buffers of the node client: path and query, whole URL. */
#define VT_NODE_PATH_SIZE 512
#define VT_NODE_URL_SIZE 1536

/* Formats one message with at most one long into `err` (NULL or size 0:
 * nothing). */
void vt_node_say(char *err, size_t errsz, const char *fmt, long v);

/* Joins the node base and `path`, parses the URL and opens `c` within
 * `timeout_ms`; the request target to send goes into `target`. 0, or -1 with
 * the URL's or the connection's message. */
int vt_node_open(vt_conn *c, const char *path, int timeout_ms, char *target, size_t target_size, char *err,
                 size_t errsz);
