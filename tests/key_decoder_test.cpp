/*
 * Checks decode_key by handing it byte strings as a terminal could send them, in growing prefixes,
 * and comparing what it settles on. The feed helper plays the part of the key wait: it calls
 * decode_key with one byte more each time while the answer is incomplete, then once more to say
 * that nothing else is coming. Its fed_key result joins the decoding to how many bytes were needed
 * and whether silence was. The tests are tables run through feed, covering key presses, input that
 * is no key press, bytes left for the next key, single-byte terminals, the erase character and the
 * length limit. They share only constants, so they can run in any order.
 */
#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first value is the terminal's erase character, which decodes to 8, and the second says
// whether bytes above 0x7f are read as UTF-8. With these traits 0x7f gives 8, and the pair C3 A8
// gives the one character è.
constexpr terminal_traits UTF8_TERMINAL = {0x7f, true};
// Differs from UTF8_TERMINAL in the character set alone, so a different result for the same bytes
// comes from that flag.
constexpr terminal_traits SINGLE_BYTE_TERMINAL = {0x7f, false};

// When a decoding is settled: as soon as its last byte arrives, or only once the terminal has
// stayed quiet for a moment (a lone ESC, say).
enum settled { AT_ONCE, AFTER_QUIET };

// Holds what decode_key answered together with how it got there. Two decodings can agree in kind,
// code and length and still differ in the bytes or the silence they needed, which a user would
// notice as a key that comes late.
struct fed_key {
    key_decoding key;
    std::size_t bytes_read;  // bytes the decoder asked for before it settled
    settled when;
};

// Feeds the bytes one at a time, as the key wait reads them; once they run out, the terminal
// stays quiet.
fed_key feed(const std::string &bytes, const terminal_traits &traits)
{
    // Where plain char is signed, bytes above 0x7f would read as negative numbers; as unsigned
    // char, 0xC3 is 195. The pointer refers to the string's own storage, so it holds only while
    // bytes is alive and unchanged.
    auto data = reinterpret_cast<const unsigned char *>(bytes.data());
    // Starts at one byte, so an empty string skips the loop and goes straight to the call for a
    // quiet terminal.
    for (std::size_t count = 1; count <= bytes.size(); ++count) {
        // Every call gets the whole prefix from its first byte, not just the new byte, so the
        // answer has to follow from the bytes passed in. The true argument says that more bytes
        // may still come, which allows the answer incomplete.
        key_decoding key = decode_key(data, count, true, traits);
        // The first settled answer ends the feeding, even if bytes are left over. For "ab" this
        // returns at count 1 and the b is never shown to the decoder.
        if (key.kind != key_kind::incomplete)
            return {key, count, AT_ONCE};
    }
    // Reached only when every prefix was incomplete. A lone ESC comes here: with more bytes
    // possible it could begin a sequence, but with false it has to be settled, as the Esc key with
    // code 27.
    key_decoding key = decode_key(data, bytes.size(), false, traits);
    // EXPECT_NE and not ASSERT_NE, because a fatal assertion returns without a value and so can't
    // be used in a function that returns one. After a failure here the incomplete decoding still
    // goes back to the caller, whose own checks then report the row by name.
    EXPECT_NE(key.kind, key_kind::incomplete) << "a key must be settled once no byte can follow";
    // All the bytes had been shown before the silence, so bytes_read is the full size here, even
    // if the key takes fewer: E2 82 gives a length of 1 with 2 bytes read.
    return {key, bytes.size(), AFTER_QUIET};
}

// Every row is a press whose bytes belong wholly to one key. Neighbours in the table often mark a
// border: a final byte just outside a keypad range gives 0, and the one next to it gives the key's
// character.
TEST(DecodeKey, GivesTheCodeAConsoleWouldAndTakesTheWholeSequence)
{
    // The strings are built from literals without a length, so a row can't hold a zero byte: the
    // text would end there.
    const struct {
        const char *name;
        std::string key;
        // The character as a signed byte, or 0 for a key that has none. è is U+00E8, 232, and 232
        // - 256 = -24, while € doesn't fit in one byte and gives 0. Ctrl keeps the low five bits
        // of a letter, so c, 99, becomes 3, and Shift takes z from 122 to 90. Alt turns the result
        // into 0, as for Alt+a.
        int code;
        // AFTER_QUIET marks bytes that could still grow into something longer: ESC [ alone may be
        // the start of an arrow key, so it counts as Alt+[ only once nothing follows.
        settled when;
    } cases[] = {
        {"Enter", "\r", 13, AT_ONCE},
        {"Enter typed ahead in line mode", "\n", 13, AT_ONCE},
        {"Esc", "\x1b", 27, AFTER_QUIET},
        {"Ctrl+C", "\x03", 3, AT_ONCE},
        {"Ctrl+Z", "\x1a", 26, AT_ONCE},
        {"Ctrl+S", "\x13", 19, AT_ONCE},
        {"Ctrl+\\", "\x1c", 28, AT_ONCE},
        {"Tab", "\t", 9, AT_ONCE},
        {"a", "a", 97, AT_ONCE},
        {"Shift+A", "A", 65, AT_ONCE},
        {"7", "7", 55, AT_ONCE},
        {"space", " ", 32, AT_ONCE},
        {"Backspace as the erase character", "\x7f", 8, AT_ONCE},
        {"Ctrl+H", "\x08", 8, AT_ONCE},
        {"Up", "\x1b[A", 0, AT_ONCE},
        {"Home", "\x1b[H", 0, AT_ONCE},
        {"Delete", "\x1b[3~", 0, AT_ONCE},
        {"F5", "\x1b[15~", 0, AT_ONCE},
        {"Ctrl+Up", "\x1b[1;5A", 0, AT_ONCE},
        {"Shift+F12", "\x1b[24;2~", 0, AT_ONCE},
        {"F1 as SS3", "\x1bOP", 0, AT_ONCE},
        {"keypad Up in application mode", "\x1bOA", 0, AT_ONCE},
        {"Ctrl+F1 in SS3 form", "\x1bO5P", 0, AT_ONCE},
        {"Shift+F1 in SS3 form", "\x1bO1;2P", 0, AT_ONCE},
        {"F4 (PF4) as SS3", "\x1bOS", 0, AT_ONCE},
        {"keypad Home in application mode", "\x1bOH", 0, AT_ONCE},
        {"keypad End in application mode", "\x1bOF", 0, AT_ONCE},
        // The keypad in application mode: each key's character, at both ends of each range of final
        // bytes, and one past each end.
        {"keypad Enter in application mode", "\x1bOM", 13, AT_ONCE},
        {"SS3 L, before the keypad's Enter", "\x1bOL", 0, AT_ONCE},
        {"SS3 N, after the keypad's Enter", "\x1bON", 0, AT_ONCE},
        {"keypad * in application mode", "\x1bOj", 42, AT_ONCE},
        {"keypad + in application mode", "\x1bOk", 43, AT_ONCE},
        {"keypad comma in application mode", "\x1bOl", 44, AT_ONCE},
        {"keypad - in application mode", "\x1bOm", 45, AT_ONCE},
        {"keypad . in application mode", "\x1bOn", 46, AT_ONCE},
        {"keypad / in application mode", "\x1bOo", 47, AT_ONCE},
        {"keypad 0 in application mode", "\x1bOp", 48, AT_ONCE},
        {"keypad 5 in application mode", "\x1bOu", 53, AT_ONCE},
        {"keypad 9 in application mode", "\x1bOy", 57, AT_ONCE},
        {"SS3 i, before the keypad's *", "\x1bOi", 0, AT_ONCE},
        {"SS3 z, after the keypad's 9", "\x1bOz", 0, AT_ONCE},
        {"keypad = in application mode", "\x1bOX", 61, AT_ONCE},
        {"SS3 W, before the keypad's =", "\x1bOW", 0, AT_ONCE},
        {"SS3 Y, after the keypad's =", "\x1bOY", 0, AT_ONCE},
        // xterm sends the modifiers only in application mode, and the character without them otherwise.
        {"Ctrl+keypad Enter in application mode", "\x1bO5M", 13, AT_ONCE},
        {"Shift+keypad Enter in application mode", "\x1bO2M", 13, AT_ONCE},
        {"Alt+keypad + in application mode", "\x1bO3k", 43, AT_ONCE},
        {"Ctrl+keypad / in application mode", "\x1bO5o", 47, AT_ONCE},
        {"keypad Enter in application mode with 8-bit controls", "\x8fM", 13, AT_ONCE},
        {"F1 on the Linux console", "\x1b[[A", 0, AT_ONCE},
        {"rxvt Shift+Delete", "\x1b[3$", 0, AT_ONCE},
        {"rxvt Ctrl+Delete", "\x1b[3^", 0, AT_ONCE},
        {"rxvt Ctrl+Shift+Delete", "\x1b[3@", 0, AT_ONCE},
        {"rxvt Shift+F11", "\x1b[23$", 0, AT_ONCE},
        {"Shift+Tab, which a console gives as Tab", "\x1b[Z", 9, AT_ONCE},
        // xterm's F3 with modifiers, which a cursor position report at row 1 looks like.
        {"Ctrl+F3", "\x1b[1;5R", 0, AT_ONCE},
        {"Shift+F3", "\x1b[1;2R", 0, AT_ONCE},
        {"F3 in CSI form with one number", "\x1b[1R", 0, AT_ONCE},
        // Octal escapes end after three digits, so a character may follow them: \233 is 0x9B.
        {"Up with 8-bit controls", "\233A", 0, AT_ONCE},
        {"Ctrl+Up with 8-bit controls", "\2331;5A", 0, AT_ONCE},
        {"F1 with 8-bit controls", "\x8fP", 0, AT_ONCE},
        {"8-bit CSI alone", "\x9b", 0, AFTER_QUIET},
        {"Alt+P, not a string", "\x1bP", 0, AFTER_QUIET},
        {"Alt+], not a string", "\x1b]", 0, AFTER_QUIET},
        {"Alt+a", "\033a", 0, AT_ONCE},
        {"Alt+Up", "\x1b\x1b[A", 0, AT_ONCE},
        {"Alt+Esc", "\x1b\x1b", 0, AFTER_QUIET},
        {"Alt+[ (cut short)", "\x1b[", 0, AFTER_QUIET},
        {"Alt+O (cut short)", "\x1bO", 0, AFTER_QUIET},
        {"Alt+è", "\x1b\xc3\xa8", 0, AT_ONCE},
        {"è", "\xc3\xa8", -24, AT_ONCE},
        {"U+0080", "\xc2\x80", -128, AT_ONCE},
        {"ÿ", "\xc3\xbf", -1, AT_ONCE},
        {"€, outside Latin-1", "\xe2\x82\xac", 0, AT_ONCE},
        {"fullwidth a, U+FF41", "\xef\xbd\x81", 0, AT_ONCE},
        {"fullwidth yen, U+FFE5", "\xef\xbf\xa5", 0, AT_ONCE},
        {"emoji", "\xf0\x9f\x98\x80", 0, AT_ONCE},
        {"stray continuation byte, a single-byte character", "\x80", -128, AT_ONCE},
        {"byte that never leads UTF-8", "\xc0", -64, AT_ONCE},
        {"lead byte alone, a single-byte character", "\xe8", -24, AFTER_QUIET},
        {"kitty: Esc", "\x1b[27u", 27, AT_ONCE},
        {"kitty: Enter", "\x1b[13u", 13, AT_ONCE},
        {"kitty: Tab", "\x1b[9u", 9, AT_ONCE},
        {"kitty: Backspace", "\x1b[127u", 8, AT_ONCE},
        {"kitty: a", "\x1b[97u", 97, AT_ONCE},
        {"kitty: a held down", "\x1b[97;1:2u", 97, AT_ONCE},
        {"kitty: Ctrl+c", "\x1b[99;5u", 3, AT_ONCE},
        {"kitty: Ctrl+z, the last letter", "\x1b[122;5u", 26, AT_ONCE},
        {"kitty: Shift+z, the last letter", "\x1b[122;2u", 90, AT_ONCE},
        // The ends of the keys that have a control code with Ctrl: the letters, @, and [ to _.
        {"kitty: Ctrl+a, the first letter", "\x1b[97;5u", 1, AT_ONCE},
        {"kitty: Ctrl+{, after the last letter", "\x1b[123;5u", 123, AT_ONCE},
        {"kitty: Ctrl+?, before @", "\x1b[63;5u", 63, AT_ONCE},
        {"kitty: Ctrl+@", "\x1b[64;5u", 0, AT_ONCE},
        {"kitty: Ctrl+Z, the last capital before [", "\x1b[90;5u", 26, AT_ONCE},
        {"kitty: Ctrl+[", "\x1b[91;5u", 27, AT_ONCE},
        {"kitty: Ctrl+_", "\x1b[95;5u", 31, AT_ONCE},
        {"kitty: Ctrl+`, after _", "\x1b[96;5u", 96, AT_ONCE},
        {"kitty: Shift+`, before the first letter", "\x1b[96;2u", 96, AT_ONCE},
        {"kitty: Shift+{, after the last letter", "\x1b[123;2u", 123, AT_ONCE},
        {"kitty: Shift+a", "\x1b[97;2u", 65, AT_ONCE},
        {"kitty: Shift+a named A", "\x1b[65;2u", 65, AT_ONCE},
        {"kitty: Shift+1 with its shifted key", "\x1b[49:33;2u", 33, AT_ONCE},
        {"kitty: Alt+a", "\x1b[97;3u", 0, AT_ONCE},
        {"kitty: Ctrl+Alt+c", "\x1b[99;7u", 0, AT_ONCE},
        {"kitty: è", "\x1b[232u", -24, AT_ONCE},
        {"kitty: €", "\x1b[8364u", 0, AT_ONCE},
        {"kitty: F13", "\x1b[57376u", 0, AT_ONCE},
        {"kitty: the key code before Caps Lock", "\x1b[57357u", 0, AT_ONCE},
        {"kitty: the key code after Menu", "\x1b[57364u", 0, AT_ONCE},
        {"kitty: keypad Delete, the key code before the keypad's middle key", "\x1b[57426u", 0, AT_ONCE},
        {"kitty: Play, the key code after the keypad's middle key", "\x1b[57428u", 0, AT_ONCE},
        {"kitty: Mute, the key code before Left Shift", "\x1b[57440u", 0, AT_ONCE},
        {"kitty: the key code after ISO_Level5_Shift", "\x1b[57455u", 0, AT_ONCE},
        {"kitty: Ctrl+Shift+a with its shifted key", "\x1b[97:65;6u", 1, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+c", "\x1b[27;5;99~", 3, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+z, the last letter", "\x1b[27;5;122~", 26, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+a, the first letter", "\x1b[27;5;97~", 1, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+{, after the last letter", "\x1b[27;6;123~", 123, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+?, before @", "\x1b[27;6;63~", 63, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+@", "\x1b[27;6;64~", 0, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+[", "\x1b[27;5;91~", 27, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+_", "\x1b[27;6;95~", 31, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+`, after _", "\x1b[27;5;96~", 96, AT_ONCE},
        {"xterm modifyOtherKeys: Shift+a", "\x1b[27;2;97~", 65, AT_ONCE},
        {"xterm modifyOtherKeys: Shift+a named A", "\x1b[27;2;65~", 65, AT_ONCE},
        {"xterm modifyOtherKeys: Alt+a", "\x1b[27;3;97~", 0, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+Enter", "\x1b[27;5;13~", 13, AT_ONCE},
        {"xterm modifyOtherKeys: Shift+Tab", "\x1b[27;2;9~", 9, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+è", "\x1b[27;5;232~", -24, AT_ONCE},
        {"xterm modifyOtherKeys: Ctrl+Shift+A", "\x1b[27;6;65~", 1, AT_ONCE},
    };
    // The checks in the loop are non-fatal, so one wrong row doesn't hide the others, and the name
    // tells which one failed.
    for (const auto &c : cases) {
        fed_key fed = feed(c.key, UTF8_TERMINAL);
        EXPECT_EQ(fed.key.kind, key_kind::press) << c.name;
        EXPECT_EQ(fed.key.code, c.code) << c.name;
        // A shorter length would leave the tail of the sequence to be read as further keys: if Up
        // took only two of its three bytes, an A would follow it.
        EXPECT_EQ(fed.key.length, c.key.size()) << c.name;
        // Fails if the decoder settles before the last byte has arrived, say by taking ESC [ for a
        // key before the A of Up is there.
        EXPECT_EQ(fed.bytes_read, c.key.size()) << c.name;
        // The only check that tells a prompt answer from a late one when all the bytes were read.
        // If Up came back as incomplete with its three bytes present, the call after the silence
        // could still give the right kind, code and length.
        EXPECT_EQ(fed.when, c.when) << c.name;
    }
}

// Many rows are close relatives of key presses in the test above, and the kind must tell them
// apart. ESC [ 1;5 R is Ctrl+F3 but ESC [ 2;1 R is a cursor report, and in kitty's form 97;1:2 is
// a held down while 97;1:3 is a released.
TEST(DecodeKey, TakesReportsReleasesAndPasteMarkersWholeAsNoKeyPress)
{
    const struct {
        const char *name;
        std::string bytes;
        // Mostly not_a_key; the two paste markers have kinds of their own, so that a caller can
        // tell where pasted text begins and ends.
        key_kind kind;
        settled when;
    } cases[] = {
        {"focus in", "\x1b[I", key_kind::not_a_key, AT_ONCE},
        {"focus out", "\x1b[O", key_kind::not_a_key, AT_ONCE},
        {"X10 mouse report", "\x1b[M !!", key_kind::not_a_key, AT_ONCE},
        {"X10 mouse report with bytes above 127", "\x1b[M#\xe0\x80", key_kind::not_a_key, AT_ONCE},
        {"X10 mouse report whose bytes look like a sequence", "\x1b[M\x1b[A", key_kind::not_a_key, AT_ONCE},
        {"X10 mouse report cut short", "\x1b[M ", key_kind::not_a_key, AFTER_QUIET},
        {"X10 mouse report with a coordinate as UTF-8 (mode 1005)", "\x1b[M \xc2\x91$", key_kind::not_a_key, AT_ONCE},
        {"keypad middle key without Num Lock", "\x1b[E", key_kind::not_a_key, AT_ONCE},
        {"keypad middle key with Ctrl", "\x1b[1;5E", key_kind::not_a_key, AT_ONCE},
        {"keypad middle key on the Linux console", "\x1b[G", key_kind::not_a_key, AT_ONCE},
        {"device attributes (35 bytes)", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", key_kind::not_a_key, AT_ONCE},
        {"secondary device attributes", "\x1b[>41;379;0c", key_kind::not_a_key, AT_ONCE},
        {"mode report", "\x1b[?2004;2$y", key_kind::not_a_key, AT_ONCE},
        {"cursor position report at row 2", "\x1b[2;1R", key_kind::not_a_key, AT_ONCE},
        {"cursor position report at row 7, column 27", "\x1b[7;27R", key_kind::not_a_key, AT_ONCE},
        {"status report: no malfunction", "\x1b[0n", key_kind::not_a_key, AT_ONCE},
        {"status report: a malfunction", "\x1b[3n", key_kind::not_a_key, AT_ONCE},
        {"intermediate byte space (cursor style)", "\x1b[1 q", key_kind::not_a_key, AT_ONCE},
        {"intermediate byte '!' without a parameter", "\x1b[!p", key_kind::not_a_key, AT_ONCE},
        {"intermediate byte '\"' between parameters", "\x1b[65;1\"p", key_kind::not_a_key, AT_ONCE},
        {"intermediate byte '/'", "\x1b[1/q", key_kind::not_a_key, AT_ONCE},
        {"8-bit device attributes", "\x9b?1;2c", key_kind::not_a_key, AT_ONCE},
        {"colour reply ended by ST", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", key_kind::not_a_key, AT_ONCE},
        {"colour reply ended by BEL", "\x1b]4;1;rgb:cdcd/0000/0000\x07", key_kind::not_a_key, AT_ONCE},
        {"colour reply in 8-bit controls", "\23511;rgb:0/0/0\x9c", key_kind::not_a_key, AT_ONCE},
        {"setting reply", "\x1bP1$r0m\x1b\\", key_kind::not_a_key, AT_ONCE},
        {"kitty graphics reply", "\x1b_Gi=1;OK\x1b\\", key_kind::not_a_key, AT_ONCE},
        {"reply cut short", "\x1b]11;rgb", key_kind::not_a_key, AFTER_QUIET},
        {"title reply with a character whose UTF-8 holds 0x9C",
         "\x1b]l\xe6\x9c\xac\x1b\\",
         key_kind::not_a_key,
         AT_ONCE},
        {"SGR mouse press", "\x1b[<0;12;5M", key_kind::not_a_key, AT_ONCE},
        {"SGR mouse release", "\x1b[<0;12;5m", key_kind::not_a_key, AT_ONCE},
        {"urxvt mouse report", "\x1b[32;12;5M", key_kind::not_a_key, AT_ONCE},
        {"kitty: a released", "\x1b[97;1:3u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Left Shift alone", "\x1b[57441;2u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Left Control alone", "\x1b[57442;5u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Right Shift alone", "\x1b[57447;2u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Right Alt alone", "\x1b[57449;3u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Right Meta alone", "\x1b[57452u", key_kind::not_a_key, AT_ONCE},
        {"kitty: ISO_Level3_Shift alone", "\x1b[57453u", key_kind::not_a_key, AT_ONCE},
        {"kitty: ISO_Level5_Shift alone", "\x1b[57454u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Caps Lock", "\x1b[57358u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Num Lock", "\x1b[57360u", key_kind::not_a_key, AT_ONCE},
        {"kitty: Menu", "\x1b[57363u", key_kind::not_a_key, AT_ONCE},
        {"kitty: keypad middle key", "\x1b[57427u", key_kind::not_a_key, AT_ONCE},
        {"bracketed paste start", "\x1b[200~", key_kind::paste_start, AT_ONCE},
        {"bracketed paste end", "\x1b[201~", key_kind::paste_end, AT_ONCE},
    };
    for (const auto &c : cases) {
        fed_key fed = feed(c.bytes, UTF8_TERMINAL);
        EXPECT_EQ(fed.key.kind, c.kind) << c.name;
        // Input that is no key press must still be taken whole, or its rest would show up as typed
        // characters. An X10 mouse report takes three bytes after ESC [ M whatever they are, so
        // ESC [ M ESC [ A is one report of six bytes and no Up key.
        EXPECT_EQ(fed.key.length, c.bytes.size()) << c.name;
        EXPECT_EQ(fed.when, c.when) << c.name;
    }
}

// Each row goes on past the end of its first key. The many rows ending in x hold a complete UTF-8
// character before it, and there length and bytes_read must both stop short of the x.
TEST(DecodeKey, TakesNoByteOfWhatFollows)
{
    const struct {
        const char *name;
        std::string bytes;
        key_kind kind;
        // A byte that doesn't form valid UTF-8 with what follows counts as a single-byte
        // character: 0xC3 before A gives 195 - 256 = -61.
        int code;
        std::size_t length;      // what the key takes
        // Larger than length when a later byte decides. In ESC ] 1 1 ESC [ A the second ESC could
        // begin the ST that ends the reply, so only the [ at byte 6 shows that the reply broke off
        // after 4. A broken CSI needs just one byte more, since the ESC itself settles it.
        std::size_t bytes_read;  // what the decoder had to see to know
    } cases[] = {
        {"two letters", "ab", key_kind::press, 97, 1, 1},
        {"Up, then x", "\x1b[Ax", key_kind::press, 0, 3, 3},
        {"F1, then Q", "\x1bOPQ", key_kind::press, 0, 3, 3},
        {"keypad Enter in application mode, then 5", "\x1bOM5", key_kind::press, 13, 3, 3},
        {"cursor position report, then a", "\x1b[7;27Ra", key_kind::not_a_key, 0, 7, 7},
        {"Linux console F1, then B", "\x1b[[AB", key_kind::press, 0, 4, 4},
        {"è twice", "\xc3\xa8\xc3\xa8", key_kind::press, -24, 2, 2},
        {"CR LF", "\r\n", key_kind::press, 13, 1, 1},
        {"focus report, then a", "\x1b[Ia", key_kind::not_a_key, 0, 3, 3},
        {"CSI broken off by Up", "\x1b[\x1b[A", key_kind::not_a_key, 0, 2, 3},
        {"CSI with a parameter broken off by Up", "\x1b[1;\x1b[A", key_kind::not_a_key, 0, 4, 5},
        {"SS3 broken off by F1", "\x1bO\x1bOP", key_kind::not_a_key, 0, 2, 3},
        {"reply broken off by Up", "\x1b]11\x1b[A", key_kind::not_a_key, 0, 4, 6},
        {"mode report in the ANSI form, then a", "\x1b[4;2$ya", key_kind::not_a_key, 0, 7, 7},
        {"lead byte broken by A", "\303A", key_kind::press, -61, 1, 2},
        {"lead byte broken by a second lead", "\xe8\xe8", key_kind::press, -24, 1, 2},
        {"lead byte of three cut short by quiet", "\xe2\x82", key_kind::press, -30, 1, 2},
        {"E0 with an overlong continuation", "\xe0\x80\x80", key_kind::press, -32, 1, 2},
        {"Esc, then a focus report", "\x1b\x1b[I", key_kind::press, 27, 1, 4},
        // An X10 coordinate past 161 is a UTF-8 lead byte; alone, it is one byte of the report.
        {"X10 mouse report whose column is a lead byte alone, then q", "\x1b[M \xc3!q", key_kind::not_a_key, 0, 6, 6},
        {"X10 mouse report whose row is a lead byte alone, then q", "\x1b[M !\xc3q", key_kind::not_a_key, 0, 6, 7},
        // UTF-8 at both ends of each range of lead bytes, and one past each end.
        {"C1 80, C1 leads nothing", "\xc1\x80", key_kind::press, -63, 1, 1},
        {"DF BF, U+07FF", "\xdf\xbfx", key_kind::press, 0, 2, 2},
        {"E1 80 80, U+1000", "\xe1\x80\x80x", key_kind::press, 0, 3, 3},
        {"E1 BA A1, U+1EA1", "\xe1\xba\xa1x", key_kind::press, 0, 3, 3},
        {"EC BF BF, U+CFFF, before ED", "\xec\xbf\xbfx", key_kind::press, 0, 3, 3},
        {"EE BF BF, U+EFFF, after ED", "\xee\xbf\xbfx", key_kind::press, 0, 3, 3},
        {"F5 80 80 80, F5 leads nothing", "\xf5\x80\x80\x80", key_kind::press, -11, 1, 1},
        // And at both ends of each narrowed range of a second byte and of the last three-byte lead's,
        // and one past each end.
        {"E0 A0 80, U+0800", "\xe0\xa0\x80x", key_kind::press, 0, 3, 3},
        {"E0 BF BF, U+0FFF", "\xe0\xbf\xbfx", key_kind::press, 0, 3, 3},
        {"E0 9F 80, overlong", "\xe0\x9f\x80", key_kind::press, -32, 1, 2},
        {"E0 C0 80", "\xe0\xc0\x80", key_kind::press, -32, 1, 2},
        {"ED 80 80, U+D000", "\xed\x80\x80x", key_kind::press, 0, 3, 3},
        {"ED 9F BF, U+D7FF", "\xed\x9f\xbfx", key_kind::press, 0, 3, 3},
        {"ED 7F 80", "\xed\x7f\x80", key_kind::press, -19, 1, 2},
        {"ED A0 80, a surrogate", "\xed\xa0\x80", key_kind::press, -19, 1, 2},
        {"EF 80 80, U+F000", "\xef\x80\x80x", key_kind::press, 0, 3, 3},
        {"EF BF BF, U+FFFF", "\xef\xbf\xbfx", key_kind::press, 0, 3, 3},
        {"EF 7F 80", "\xef\x7f\x80", key_kind::press, -17, 1, 2},
        {"EF C0 80", "\xef\xc0\x80", key_kind::press, -17, 1, 2},
        {"F0 90 80 80, U+10000", "\xf0\x90\x80\x80x", key_kind::press, 0, 4, 4},
        {"F0 BF BF BF, U+3FFFF", "\xf0\xbf\xbf\xbfx", key_kind::press, 0, 4, 4},
        {"F0 8F 80 80, overlong", "\xf0\x8f\x80\x80", key_kind::press, -16, 1, 2},
        {"F0 C0 80 80", "\xf0\xc0\x80\x80", key_kind::press, -16, 1, 2},
        {"F1 80 80 80, U+40000", "\xf1\x80\x80\x80x", key_kind::press, 0, 4, 4},
        {"F1 BF BF BF, U+7FFFF", "\xf1\xbf\xbf\xbfx", key_kind::press, 0, 4, 4},
        {"F1 7F 80 80", "\xf1\x7f\x80\x80", key_kind::press, -15, 1, 2},
        {"F1 C0 80 80", "\xf1\xc0\x80\x80", key_kind::press, -15, 1, 2},
        {"F3 80 80 80, U+C0000", "\xf3\x80\x80\x80x", key_kind::press, 0, 4, 4},
        {"F3 BF BF BF, U+FFFFF", "\xf3\xbf\xbf\xbfx", key_kind::press, 0, 4, 4},
        {"F3 7F 80 80", "\xf3\x7f\x80\x80", key_kind::press, -13, 1, 2},
        {"F3 C0 80 80", "\xf3\xc0\x80\x80", key_kind::press, -13, 1, 2},
        {"F4 80 80 80, U+100000", "\xf4\x80\x80\x80x", key_kind::press, 0, 4, 4},
        {"F4 8F BF BF, U+10FFFF", "\xf4\x8f\xbf\xbfx", key_kind::press, 0, 4, 4},
        {"F4 7F 80 80", "\xf4\x7f\x80\x80", key_kind::press, -12, 1, 2},
        {"F4 90 80 80, past U+10FFFF", "\xf4\x90\x80\x80", key_kind::press, -12, 1, 2},
    };
    for (const auto &c : cases) {
        fed_key fed = feed(c.bytes, UTF8_TERMINAL);
        EXPECT_EQ(fed.key.kind, c.kind) << c.name;
        EXPECT_EQ(fed.key.code, c.code) << c.name;
        EXPECT_EQ(fed.key.length, c.length) << c.name;
        // Guards against waiting too long as well as too little: a complete è must be settled at
        // its second byte, without a look at the next key.
        EXPECT_EQ(fed.bytes_read, c.bytes_read) << c.name;
    }
}

// Without UTF-8 no byte above 0x7f waits for another one. C3 A8 is then two characters, the first
// 195 - 256 = -61, and 0x9B is the character -101, although on the UTF-8 terminal it opens an
// 8-bit control sequence.
TEST(DecodeKey, SingleByteCharacterSetGivesEachByteAsSigned)
{
    const struct {
        std::string bytes;
        int code;
    } cases[] = {{"\xe8", -24}, {"\xff", -1}, {"\x80", -128}, {"\xc3\xa8", -61}, {"\x9b", -101}};
    for (const auto &c : cases) {
        fed_key fed = feed(c.bytes, SINGLE_BYTE_TERMINAL);
        EXPECT_EQ(fed.key.code, c.code) << c.bytes;
        EXPECT_EQ(fed.key.length, 1u) << c.bytes;
        // Shows that the byte is settled on arrival; on the UTF-8 terminal a lone E8 has to wait
        // for the silence, as it may lead a longer character.
        EXPECT_EQ(fed.when, AT_ONCE) << c.bytes;
    }
}

TEST(DecodeKey, EraseCharacterIsTheTerminalsOwn)
{
    // Backspace's code 8 belongs to the configured character, not to 0x7f itself: with 0x08 as the
    // erase character, 0x7f keeps its own value.
    EXPECT_EQ(feed("\x7f", {0x08, true}).key.code, 127);
    // No byte equals -1, so with this setting none is taken for the erase character and 0x7f again
    // stays 127.
    EXPECT_EQ(feed("\x7f", {-1, true}).key.code, 127);
    // 0x15 would otherwise be an ordinary control character; as the erase character it gives 8, so
    // the comparison with the terminal's setting wins over the byte's own code.
    EXPECT_EQ(feed("\x15", {0x15, true}).key.code, 8);
}

// start, then part the given number of times.
std::string repeated(const char *start, const char *part, std::size_t times)
{
    std::string whole = start;
    // The result has the length of start plus times that of part, and with times 0 it is start
    // alone.
    for (std::size_t i = 0; i < times; ++i)
        whole += part;
    return whole;
}

// Settled as soon as the limit is reached, so that the key wait never needs more bytes than it
// keeps; what follows the limit is the next key.
TEST(DecodeKey, EndlessSequenceIsCutAtTheLimit)
{
    // Each string is more than twice KEY_SEQUENCE_MAX long and never reaches an ending: ESC [ and
    // 2 * KEY_SEQUENCE_MAX digits make 2 * KEY_SEQUENCE_MAX + 2 bytes. So only the limit can
    // settle it before the bytes run out.
    const struct {
        const char *name;
        std::string bytes;
        // A cut CSI or SS3 sequence counts as a press without a character, even one that began
        // like a mouse report, while a cut reply string stays not_a_key.
        key_kind kind;
    } cases[] = {
        {"CSI", repeated("\x1b[", "1", 2 * KEY_SEQUENCE_MAX), key_kind::press},
        {"CSI with hundreds of parameters", repeated("\x1b[", "1;", KEY_SEQUENCE_MAX), key_kind::press},
        {"SS3", repeated("\x1bO", "1", 2 * KEY_SEQUENCE_MAX), key_kind::press},
        {"SGR mouse report", repeated("\x1b[<", "1", 2 * KEY_SEQUENCE_MAX), key_kind::press},
        {"colour reply", repeated("\x1b]", "11;rgb:ffff/", KEY_SEQUENCE_MAX), key_kind::not_a_key},
        {"setting reply", repeated("\x1bP", "1$r", KEY_SEQUENCE_MAX), key_kind::not_a_key},
        {"colour reply in 8-bit controls", repeated("\x9d", "1", 2 * KEY_SEQUENCE_MAX), key_kind::not_a_key},
    };
    for (const auto &c : cases) {
        fed_key fed = feed(c.bytes, UTF8_TERMINAL);
        EXPECT_EQ(fed.key.kind, c.kind) << c.name;
        EXPECT_EQ(fed.key.code, 0) << c.name;
        EXPECT_EQ(fed.key.length, KEY_SEQUENCE_MAX) << c.name;
        // If the decoder went on asking past the limit, feed would run to the end of the string
        // and this would be the full size instead.
        EXPECT_EQ(fed.bytes_read, KEY_SEQUENCE_MAX) << c.name;
        EXPECT_EQ(fed.when, AT_ONCE) << c.name;
    }
}

}  // namespace
