#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr terminal_traits UTF8_TERMINAL = {0x7f, true};
constexpr terminal_traits LATIN1_TERMINAL = {0x7f, false};

struct fed_key {
    int code;
    std::size_t bytes_taken;  // bytes the decoder asked for before it had a whole key
};

// Feeds the bytes one at a time, as the key wait reads them; once they run out, the terminal
// stays quiet, which settles a key still open (a lone ESC, say).
fed_key feed(const std::string &bytes, const terminal_traits &traits)
{
    auto data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t count = 1; count <= bytes.size(); ++count) {
        key_decoding key = decode_key(data, count, true, traits);
        if (key.complete) {
            EXPECT_EQ(key.length, count) << "a key must take every byte it asked for";
            return {key.code, count};
        }
    }
    key_decoding key = decode_key(data, bytes.size(), false, traits);
    EXPECT_TRUE(key.complete) << "a key must be whole once no byte can follow";
    EXPECT_EQ(key.length, bytes.size());
    return {key.code, bytes.size()};
}

TEST(DecodeKey, GivesTheCodeAConsoleWouldAndTakesTheWholeSequence)
{
    const struct {
        const char *name;
        std::string key;
        int code;
    } cases[] = {
        {"Enter", "\r", 13},
        {"Enter typed ahead in line mode", "\n", 13},
        {"Esc", "\x1b", 27},
        {"Ctrl+C", "\x03", 3},
        {"Ctrl+Z", "\x1a", 26},
        {"Ctrl+S", "\x13", 19},
        {"Ctrl+\\", "\x1c", 28},
        {"Tab", "\t", 9},
        {"a", "a", 97},
        {"Shift+A", "A", 65},
        {"7", "7", 55},
        {"space", " ", 32},
        {"Backspace as the erase character", "\x7f", 8},
        {"Ctrl+H", "\x08", 8},
        {"Up", "\x1b[A", 0},
        {"Home", "\x1b[H", 0},
        {"Delete", "\x1b[3~", 0},
        {"F5", "\x1b[15~", 0},
        {"Ctrl+Up", "\x1b[1;5A", 0},
        {"Shift+F12", "\x1b[24;2~", 0},
        {"F1 as SS3", "\x1bOP", 0},
        {"keypad Up in application mode", "\x1bOA", 0},
        {"F1 on the Linux console", "\x1b[[A", 0},
        {"Alt+a", "\x1b" "a", 0},
        {"Alt+Up", "\x1b\x1b[A", 0},
        {"Alt+Esc", "\x1b\x1b", 0},
        {"Alt+[ (cut short)", "\x1b[", 0},
        {"Alt+O (cut short)", "\x1bO", 0},
        {"Alt+è", "\x1b\xc3\xa8", 0},
        {"è", "\xc3\xa8", -24},
        {"U+0080", "\xc2\x80", -128},
        {"ÿ", "\xc3\xbf", -1},
        {"€, outside Latin-1", "\xe2\x82\xac", 0},
        {"emoji", "\xf0\x9f\x98\x80", 0},
        {"stray continuation byte", "\x80", 0},
        {"overlong lead byte", "\xc0", 0},
        {"lead byte cut short", "\xc3", 0},
        {"lead byte broken by ASCII", "\xc3" "A", 0},
    };
    for (const auto &c : cases) {
        fed_key key = feed(c.key, UTF8_TERMINAL);
        EXPECT_EQ(key.code, c.code) << c.name;
        EXPECT_EQ(key.bytes_taken, c.key.size()) << c.name;
    }
}

TEST(DecodeKey, TakesNoByteOfTheKeyAfterIt)
{
    const struct {
        std::string bytes;
        std::size_t key_length;
    } cases[] = {
        {"ab", 1},
        {"\x1b[Ax", 3},
        {"\x1bOPQ", 3},
        {"\x1b[[AB", 4},
        {"\xc3\xa8\xc3\xa8", 2},
        {"\r\n", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(feed(c.bytes, UTF8_TERMINAL).bytes_taken, c.key_length) << c.bytes;
}

TEST(DecodeKey, SingleByteCharacterSetGivesTheByteAsSigned)
{
    EXPECT_EQ(feed("\xe8", LATIN1_TERMINAL).code, -24);
    EXPECT_EQ(feed("\xff", LATIN1_TERMINAL).code, -1);
    fed_key split = feed("\xc3\xa8", LATIN1_TERMINAL);
    EXPECT_EQ(split.code, -61);
    EXPECT_EQ(split.bytes_taken, 1u);
}

TEST(DecodeKey, EraseCharacterIsTheTerminalsOwn)
{
    EXPECT_EQ(feed("\x7f", {0x08, true}).code, 127);
    EXPECT_EQ(feed("\x7f", {-1, true}).code, 127);
    EXPECT_EQ(feed("\x15", {0x15, true}).code, 8);
}

TEST(DecodeKey, EndlessSequenceIsCutAtTheLimit)
{
    std::string endless = "\x1b[" + std::string(100, '1');
    fed_key key = feed(endless, UTF8_TERMINAL);
    EXPECT_EQ(key.code, 0);
    EXPECT_EQ(key.bytes_taken, KEY_SEQUENCE_MAX);
}

TEST(DecodeKey, LoneEscIsOpenUntilTheTerminalGoesQuiet)
{
    const unsigned char esc = 0x1b;
    EXPECT_FALSE(decode_key(&esc, 1, true, UTF8_TERMINAL).complete);
    key_decoding key = decode_key(&esc, 1, false, UTF8_TERMINAL);
    EXPECT_TRUE(key.complete);
    EXPECT_EQ(key.code, 27);
}

}  // namespace
