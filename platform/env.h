/*
 * The process environment, as UTF-8 text on every system. Windows keeps its
 * environment in UTF-16, and its narrow copy follows the code page, which
 * loses or refuses letters such as "Ł" or "山" where the UTF-8 code page is
 * not in force (Windows before 1903).
 */
#pragma once

/* The value of the variable `name`, or NULL when it is not set. The text
 * stays valid until the process ends. Names ignore letter case where the
 * system's do (Windows): two spellings of one variable then give the same
 * pointer. Safe to call from the background thread. */
const char *plat_getenv(const char *name);
