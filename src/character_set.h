// Which character set a terminal's keys arrive in, judged from the locale in the environment.
#pragma once

// Whether characters above 127 are to be read as UTF-8 where the bytes form it. locale_name is
// the environment's choice for characters (LC_ALL, LC_CTYPE or LANG, the first that is set), or
// null; codeset is that locale's character set, or null if the locale is not installed.
bool locale_reads_utf8(const char *locale_name, const char *codeset);
