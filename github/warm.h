/*
 * The warm connection of an MCP session: while the client is busy with its
 * own start (tools/list, the model thinking) after initialize, one background
 * thread opens the connection the first GitHub call will need (TCP, proxy
 * tunnel, TLS handshake under the same trust settings; no request, so no
 * token on the wire) and leaves it in the kept-connection slot of api.cpp.
 *
 * Threading: the warm-up thread is the only code of this process that runs
 * beside the main thread, and it touches only its own connection record and
 * the HTTP client's process-wide state (trust store, pins, TLS sessions).
 * The main thread enters neither while the warm-up runs: every GitHub call
 * first waits for the warm-up's end (gh_warm_settle), and that wait is the
 * hand-over point.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "http/http.h"

/* Starts the warm-up for the API base configured now, at most once per
 * process, unless VT_PRECONNECT is "0" or the process keeps no connections
 * (gh_api_keep_connections). Returns at once; a warm-up that cannot start
 * or fails later is silent and leaves no trace in any call's answer. */
void gh_warm_start(void);

/* Waits, until the absolute `deadline` at the latest, for a running
 * warm-up to end, and puts the connection it opened (if any) in the
 * kept-connection slot. 0 when no warm-up runs any more (or none ever
 * ran), -1 when it was still running at `deadline`. */
int gh_warm_settle(int64_t deadline);

/* At the end of the session: a warm-up that has ended gives up its
 * connection to the slot; one still running is left to end with the
 * process (its connection never carried a request). Never waits. */
void gh_warm_finish(void);

/* ---- the kept-connection slot's side (api.cpp) ---- */

/* Writes the key a kept connection for `u` is filed under: scheme, host,
 * port and trust mode. */
void gh_api_conn_key(const vt_url *u, char *key, size_t size);

/* Puts `c`, opened for `key` and idle since `since`, in the kept-connection
 * slot (closing what was there); closes it instead when the process keeps
 * no connections. */
void gh_api_keep_idle(std::unique_ptr<vt_conn> c, const char *key, int64_t since);

/* 1 when the process keeps connections between calls. */
int gh_api_keeps_connections(void);
