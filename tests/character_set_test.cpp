#include "character_set.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleReadsUtf8, TrustsUtf8WhereTheLocaleCannotMeanAnythingElse)
{
    const struct {
        const char *name;
        const char *codeset;
        bool utf8;
    } cases[] = {
        {nullptr, "ANSI_X3.4-1968", true},  // no locale set at all
        {"", "ANSI_X3.4-1968", true},
        {"C", "ANSI_X3.4-1968", true},
        {"POSIX", "ANSI_X3.4-1968", true},
        {"C.UTF-8", "UTF-8", true},
        {"C.UTF-8", "ANSI_X3.4-1968", true},  // what a statically linked glibc reports
        {"it_IT.utf8", nullptr, true},        // not installed: judged by its name
        {"en_US.Utf-8@euro", nullptr, true},
        {"it_IT", "UTF-8", true},
        {"it_IT", "ISO-8859-1", false},
        {"it_IT.ISO-8859-15", "ISO-8859-15", false},
        {"it_IT.ISO-8859-1", nullptr, false},
        {"ru_RU.KOI8-R", "KOI8-R", false},
        {"ja_JP.eucJP", nullptr, false},
        {"it_IT.utf", nullptr, false},
        // Not installed and naming no character set: the C library runs the program in the C locale.
        {"xx_YY", nullptr, true},
        {"xx_YY@euro", nullptr, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locale_reads_utf8(c.name, c.codeset), c.utf8)
            << (c.name ? c.name : "(unset)") << " / " << (c.codeset ? c.codeset : "(not installed)");
}

}  // namespace
