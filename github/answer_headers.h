/*
 * The few headers of a GitHub answer that say why it failed (single
 * sign-on, rate limit, permissions, scopes): the API call keeps them, the
 * hints read them. Their values come from the server and are untrusted.
 */
#pragma once

/* The headers hints read, in the order of gh_hint_header_name. */
enum gh_hint_header {
  GH_HDR_SSO,             /* X-GitHub-SSO */
  GH_HDR_RATE_REMAINING,  /* X-RateLimit-Remaining */
  GH_HDR_RATE_RESET,      /* X-RateLimit-Reset */
  GH_HDR_RATE_RESOURCE,   /* X-RateLimit-Resource */
  GH_HDR_PERMISSIONS,     /* X-Accepted-GitHub-Permissions */
  GH_HDR_ACCEPTED_SCOPES, /* X-Accepted-OAuth-Scopes */
  GH_HDR_SCOPES,          /* X-OAuth-Scopes */
  GH_HDR_COUNT
};

/* Bytes of a header value kept for reading, terminator included; the rest
 * of a longer value is dropped. */
#define GH_HINT_RAW_SIZE 1024

/* The hint headers of one answer, as received (value "" when absent). */
struct gh_answer_headers {
  char value[GH_HDR_COUNT][GH_HINT_RAW_SIZE];
  bool present[GH_HDR_COUNT];
};

/* The header's name as GitHub spells it (looked up in any case). */
const char *gh_hint_header_name(gh_hint_header which);
