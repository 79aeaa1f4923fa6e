/*
 * What the program says about itself on a terminal: its usage (--help, -h)
 * and its version (--version, -V).
 */
#pragma once

/* Writes the usage text to standard output. Returns 0. */
int gh_print_usage(void);

/* Writes "plugin_github VERSION" and a line feed to standard output.
 * Returns 0. */
int gh_print_version(void);
