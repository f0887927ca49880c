#include "character_set.h"

#include <cstring>

namespace {

// Whether text starts with word, which is in lower case, in any letter case.
bool starts_with_ignoring_case(const char *text, const char *word)
{
    for (; *word != '\0'; ++text, ++word)
        if (*text == '\0' || (*text | 0x20) != *word)
            return false;
    return true;
}

// Whether a name such as "it_IT.UTF-8" or "en_US.utf8" names UTF-8.
bool names_utf8(const char *name)
{
    for (; *name != '\0'; ++name)
        if (starts_with_ignoring_case(name, "utf-8") || starts_with_ignoring_case(name, "utf8"))
            return true;
    return false;
}

}  // namespace

bool locale_reads_utf8(const char *locale_name, const char *codeset)
{
    // The C and POSIX locales, and ASCII, have no character above 127 at all: bytes that form
    // UTF-8 can only mean UTF-8.
    if (locale_name == nullptr || *locale_name == '\0' || std::strcmp(locale_name, "C") == 0 ||
        std::strcmp(locale_name, "POSIX") == 0)
        return true;
    // The name counts as well as the codeset: a statically linked glibc finds no C.UTF-8 and
    // reports ASCII for it.
    if (names_utf8(locale_name))
        return true;
    // A locale that is not installed leaves the C library in the C locale, unless its name says
    // which character set the terminal uses.
    if (codeset == nullptr)
        return std::strchr(locale_name, '.') == nullptr;
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
}
