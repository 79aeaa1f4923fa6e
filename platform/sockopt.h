/*
 * Socket options that tune how a connection sends, beside the basic socket
 * calls of platform/net.h.
 */
#pragma once
#include "platform/net.h"

/* Turns off the coalescing of small writes (Nagle's algorithm) on a TCP
 * socket. A TLS handshake writes several small records in a row; held back
 * until the peer acknowledges the first, they stall each handshake by the
 * peer's delayed-acknowledgement time (about 40 ms). 0, or -1 when the
 * option cannot be set (the socket still works, only slower). */
int plat_sock_nodelay(plat_sock s);
