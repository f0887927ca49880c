#include "key_decoder.h"

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr int ENTER = 13;
constexpr int BACKSPACE = 8;
constexpr int EXTENDED_KEY = 0;  // what a console gives for keys without a character

key_decoding complete(int code, std::size_t length)
{
    return {true, code, length};
}

constexpr key_decoding INCOMPLETE = {false, 0, 0};

// A sequence that may still go on: wait for its next byte if one can come.
key_decoding open_ended(bool more_may_come, std::size_t length)
{
    return more_may_come ? INCOMPLETE : complete(EXTENDED_KEY, length);
}

key_decoding decode(const unsigned char *bytes, std::size_t count, bool more_may_come,
                    const terminal_traits &traits);

// ESC [ then parameter bytes (0x30 to 0x3F) and intermediate bytes (0x20 to 0x2F) up to one final
// byte; any other byte ends it too, so a broken sequence is still taken whole. The Linux console
// sends its F1 to F5 as ESC [ [ and one letter.
key_decoding decode_csi(const unsigned char *bytes, std::size_t count, bool more_may_come)
{
    if (count >= 3 && bytes[2] == '[')
        return count >= 4 ? complete(EXTENDED_KEY, 4) : open_ended(more_may_come, 3);
    for (std::size_t i = 2; i < count; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x3f)
            return complete(EXTENDED_KEY, i + 1);
    return open_ended(more_may_come, count);
}

// A lone ESC is the Esc key; ESC [ and ESC O start the sequences of cursor, editing and function
// keys; ESC before any other key is how terminals send Alt with that key. The recursion for that
// key takes one byte off each time, so it is as deep as the bytes given at most.
// NOLINTNEXTLINE(misc-no-recursion)
key_decoding decode_escape(const unsigned char *bytes, std::size_t count, bool more_may_come,
                           const terminal_traits &traits)
{
    if (count == 1)
        return more_may_come ? INCOMPLETE : complete(ESC, 1);
    if (bytes[1] == '[')
        return decode_csi(bytes, count, more_may_come);
    if (bytes[1] == 'O')
        return count >= 3 ? complete(EXTENDED_KEY, 3) : open_ended(more_may_come, 2);
    key_decoding alt_key = decode(bytes + 1, count - 1, more_may_come, traits);
    return alt_key.complete ? complete(EXTENDED_KEY, 1 + alt_key.length) : INCOMPLETE;
}

// How many continuation bytes a UTF-8 lead byte announces, or -1 if it cannot lead a character.
int utf8_continuation_count(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return 1;
    if (lead >= 0xe0 && lead <= 0xef)
        return 2;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 3;
    return -1;
}

// Only U+0080 to U+00FF have a single-byte (Latin-1) form, which a console would give as a
// negative signed byte; every other character is a key without a code of its own.
key_decoding decode_utf8(const unsigned char *bytes, std::size_t count, bool more_may_come)
{
    int continuations = utf8_continuation_count(bytes[0]);
    if (continuations < 0)
        return complete(EXTENDED_KEY, 1);
    auto length = static_cast<std::size_t>(continuations) + 1;
    for (std::size_t i = 1; i < count && i < length; ++i)
        if ((bytes[i] & 0xc0) != 0x80)
            return complete(EXTENDED_KEY, i + 1);
    if (count < length)
        return open_ended(more_may_come, count);
    if (bytes[0] <= 0xc3) {
        int latin1 = (bytes[0] & 0x1f) << 6 | (bytes[1] & 0x3f);
        return complete(latin1 - 256, length);
    }
    return complete(EXTENDED_KEY, length);
}

// NOLINTNEXTLINE(misc-no-recursion): see decode_escape
key_decoding decode(const unsigned char *bytes, std::size_t count, bool more_may_come,
                    const terminal_traits &traits)
{
    unsigned char first = bytes[0];
    if (first == ESC)
        return decode_escape(bytes, count, more_may_come, traits);
    if (first == traits.erase)
        return complete(BACKSPACE, 1);
    // An Enter typed ahead was turned into a line feed while the terminal was in line mode.
    if (first == '\r' || first == '\n')
        return complete(ENTER, 1);
    if (first < 0x80)
        return complete(first, 1);
    if (traits.utf8)
        return decode_utf8(bytes, count, more_may_come);
    return complete(first - 256, 1);
}

}  // namespace

key_decoding decode_key(const unsigned char *bytes, std::size_t count, bool more_may_come,
                        const terminal_traits &traits)
{
    if (count >= KEY_SEQUENCE_MAX) {
        count = KEY_SEQUENCE_MAX;
        more_may_come = false;
    }
    return decode(bytes, count, more_may_come, traits);
}
