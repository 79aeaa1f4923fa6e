/*
 * The CGI page layer: response headers, whole JSON error answers, the node
 * password header for requests to the platform node, and the shared HTML
 * shell (document head, light and dark themes, the theme handshake with an
 * embedding page).
 *
 * Everything here writes to standard output through stdio; the output is
 * flushed when the process ends (or by the JSON writer).
 */
#pragma once
#include <cstddef>

/* Writes the CGI header: "Status: <n> <reason>\r\n" unless `status` is 0 or
 * 200, then "Content-Type: <type>\r\n\r\n". A NULL `content_type` means
 * "text/plain; charset=utf-8". The body follows. */
void vt_cgi_header(long status, const char *content_type);

/* Writes a whole JSON error answer: the CGI header with `status` and the
 * JSON content type, then {"ok":false,"error":<message>} on one line
 * ("error" when `message` is NULL). Flushes standard output. */
void vt_json_error(const char *message, long status);

/* Fills `buf` (at least 300 bytes) with "X-Bot-Password: <pwd>\r\n" when
 * BOT_PASSWORD is set and not empty (carriage returns and line feeds
 * dropped, at most 255 bytes kept), otherwise with "". */
void vt_hdr_pwd(char *buf);

/* Copies `src` into the `size`-byte array `dst`, cut to at most size - 1
 * bytes without splitting a UTF-8 character, and terminated. Size 0:
 * nothing happens. NULL `src` gives "". */
void vt_copy(char *dst, size_t size, const char *src);

/* The shared theme assets. The style sheet is bare CSS (the caller wraps it
 * in a style element); both scripts are complete script elements. */
extern const char VT_THEME_CSS[];
extern const char VT_THEME_PREPAINT_JS[];
extern const char VT_THEME_HANDOFF_JS[];

/* 1 when the query's `embed` parameter is exactly "1" or "true" in any
 * letter case, else 0 (also for a NULL query). */
int vt_is_embedded(const char *query);

/* Writes the document start up to and including "<body>\n": the fixed head,
 * the title (NULL: "connector"; written as given, not escaped), the pre-paint
 * script and the theme style sheet. */
void vt_html_head(const char *title);

/* Writes the theme handoff script element; pages put it after their
 * content. */
void vt_html_handoff_script(void);
