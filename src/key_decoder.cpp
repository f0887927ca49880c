#include "key_decoder.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr int ESC_KEY = 27;
constexpr int ENTER = 13;
constexpr int TAB = 9;
constexpr int BACKSPACE = 8;
constexpr int EXTENDED_KEY = 0;  // what a console gives for keys without a character

/* ---------- Results ---------- */

constexpr key_decoding INCOMPLETE = {key_kind::incomplete, 0, 0};

key_decoding press(int code, std::size_t length)
{
    return {key_kind::press, code, length};
}

key_decoding not_a_key(std::size_t length)
{
    return {key_kind::not_a_key, 0, length};
}

// A sequence that may still go on: wait for its next byte if one can come.
key_decoding open_ended(bool more_may_come, std::size_t length)
{
    return more_may_come ? INCOMPLETE : press(EXTENDED_KEY, length);
}

/* ---------- Byte ranges ---------- */

// The bytes from first to last, both included.
struct byte_range {
    unsigned char first, last;
};

bool in_range(unsigned char byte, byte_range range)
{
    return byte >= range.first && byte <= range.last;
}

// An escape sequence's bytes after its introducer: parameter bytes, intermediate bytes, one
// final byte. Parameter bytes are digits, ';' and ':' between numbers, and the private
// markers '<', '=', '>' and '?'.
constexpr byte_range PARAMETER_BYTES = {0x30, 0x3f};
constexpr byte_range DIGITS = {'0', '9'};
constexpr byte_range PRIVATE_MARKERS = {'<', '?'};
constexpr byte_range INTERMEDIATE_BYTES = {0x20, 0x2f};
constexpr byte_range FINAL_BYTES = {0x40, 0x7e};

// A terminal switched to 8-bit controls sends ESC and a byte from '@' to '_' as one of these.
constexpr byte_range EIGHT_BIT_CONTROLS = {0x80, 0x9f};

// UTF-8: the bytes that follow a lead byte, and the lead bytes of two-byte characters.
constexpr byte_range UTF8_CONTINUATION_BYTES = {0x80, 0xbf};
constexpr byte_range UTF8_TWO_BYTE_LEADS = {0xc2, 0xdf};

/* ---------- The bytes of an escape sequence ---------- */

// A final byte ends a sequence. rxvt also ends its modified editing keys with '$' after a
// number (Shift+Delete is ESC [ 3 $), where a terminal's reports have '$' as an intermediate
// byte before their final one (ESC [ 2004 ; 2 $ y); its '^' and '@' are final bytes already.
bool ends_sequence(unsigned char byte, bool after_one_number)
{
    return in_range(byte, FINAL_BYTES) || (byte == '$' && after_one_number);
}

// An 8-bit control is 0x40 above the byte that follows ESC in its 7-bit form: CSI, ESC [, is
// 0x9B. Gives that byte for such a control, or 0.
unsigned char seven_bit_form(unsigned char byte)
{
    return in_range(byte, EIGHT_BIT_CONTROLS) ? static_cast<unsigned char>(byte - 0x40) : 0;
}

/* ---------- Keys that carry a character ---------- */

// The code of a character given as a Unicode value: only U+0080 to U+00FF have a single-byte
// (Latin-1) form, which a console gives as a negative signed byte; the others have no code.
int character_code(unsigned character)
{
    if (character < 0x80)
        return static_cast<int>(character);
    if (character <= 0xff)
        return static_cast<int>(character) - 256;
    return EXTENDED_KEY;
}

// Modifiers as terminals number them: 1 plus a bit mask.
constexpr unsigned SHIFT = 1;
constexpr unsigned ALT = 2;
constexpr unsigned CTRL = 4;

// A character key reported with its modifiers gives its character with these changes only: 0
// with Alt, like the other Alt combinations, a control code with Ctrl, a capital with Shift.
key_decoding character_key(unsigned character, unsigned modifiers, std::size_t length)
{
    unsigned held = modifiers > 0 ? modifiers - 1 : 0;
    if ((held & ALT) != 0)
        return press(EXTENDED_KEY, length);
    if (character == 0x7f || character == 0x08)
        return press(BACKSPACE, length);
    bool letter = (character | 0x20) >= 'a' && (character | 0x20) <= 'z';
    bool has_control_code = letter || character == '@' || (character >= '[' && character <= '_');
    if ((held & CTRL) != 0 && has_control_code)
        return press(static_cast<int>(character & 0x1f), length);
    if ((held & SHIFT) != 0 && letter)
        return press(static_cast<int>(character & ~0x20u), length);
    return press(character_code(character), length);
}

// kitty numbers the keys without a character in Unicode's private use area. The lock keys,
// Print Screen, Pause and Menu, the keypad's middle key and the modifier keys alone have no
// code on a console either; the others are extended keys.
constexpr unsigned KITTY_FUNCTION_KEYS_FIRST = 0xe000;
constexpr unsigned KITTY_FUNCTION_KEYS_LAST = 0xf8ff;
constexpr unsigned KITTY_CAPS_LOCK = 57358;
constexpr unsigned KITTY_MENU = 57363;
constexpr unsigned KITTY_KEYPAD_BEGIN = 57427;
constexpr unsigned KITTY_LEFT_SHIFT = 57441;
constexpr unsigned KITTY_ISO_LEVEL5_SHIFT = 57454;
constexpr unsigned KITTY_KEY_RELEASE = 3;

key_decoding kitty_function_key(unsigned key, std::size_t length)
{
    bool no_code = (key >= KITTY_CAPS_LOCK && key <= KITTY_MENU) || key == KITTY_KEYPAD_BEGIN ||
                   (key >= KITTY_LEFT_SHIFT && key <= KITTY_ISO_LEVEL5_SHIFT);
    return no_code ? not_a_key(length) : press(EXTENDED_KEY, length);
}

/* ---------- CSI: ESC [ ---------- */

// The numbers in a sequence's parameter and intermediate bytes: up to three parameters separated by ';', each
// with up to two fields separated by ':' (kitty's code:shifted-code and modifiers:event-type).
// Numbers not given are 0.
struct csi_parameters {
    unsigned char private_marker;  // '<', '=', '>' or '?' before the numbers, or 0
    unsigned field[3][2];
    std::size_t count;  // parameters given, 0 if there are no parameter bytes
    bool intermediate;  // an intermediate byte came before the final one
};

csi_parameters parse_parameters(const unsigned char *bytes, std::size_t length)
{
    csi_parameters parsed = {};
    std::size_t i = 0;
    if (length > 0 && in_range(bytes[0], PRIVATE_MARKERS))
        parsed.private_marker = bytes[i++];
    std::size_t parameter = 0;
    std::size_t field = 0;
    parsed.count = i < length ? 1 : 0;
    for (; i < length; ++i) {
        unsigned char byte = bytes[i];
        if (byte == ';') {
            ++parameter;
            field = 0;
            ++parsed.count;
        } else if (byte == ':') {
            ++field;
        } else if (in_range(byte, INTERMEDIATE_BYTES)) {
            parsed.intermediate = true;
        } else if (in_range(byte, DIGITS) && parameter < 3 && field < 2) {
            unsigned &number = parsed.field[parameter][field];
            if (number < 100000000)  // no code comes near; the cap keeps the sum in range
                number = number * 10 + (byte - '0');
        }
    }
    return parsed;
}

// xterm's modifyOtherKeys: ESC [ 27 ; modifiers ; code ~.
key_decoding xterm_modified_key(const csi_parameters &p, std::size_t length)
{
    return character_key(p.field[2][0], p.field[1][0], length);
}

// kitty's keyboard protocol: ESC [ code[:shifted-code] [; modifiers[:event-type]] [; text] u.
key_decoding kitty_key(const csi_parameters &p, std::size_t length)
{
    unsigned key = p.field[0][0];
    unsigned shifted = p.field[0][1];
    unsigned modifiers = p.field[1][0];
    unsigned event_type = p.field[1][1];
    if (event_type == KITTY_KEY_RELEASE)
        return not_a_key(length);
    if (key >= KITTY_FUNCTION_KEYS_FIRST && key <= KITTY_FUNCTION_KEYS_LAST)
        return kitty_function_key(key, length);
    if (key == 0)
        return press(EXTENDED_KEY, length);  // no code given, as in ESC [ u
    bool shift_held = modifiers > 0 && ((modifiers - 1) & SHIFT) != 0;
    return character_key(shift_held && shifted != 0 ? shifted : key, modifiers, length);
}

// What a sequence ESC [ parameters final-byte gives.
enum class csi_meaning {
    extended_key,  // a cursor, editing or function key: what no row names, or a key a report may look like
    not_a_key,     // a report, or a key that has no code on a console
    tab,
    paste_start,
    paste_end,
    xterm_modified_key,
    kitty_key,
};

constexpr unsigned ANY = ~0u;  // in a row: any number of parameters, or any first number

struct csi_row {
    unsigned char final_byte;
    unsigned parameters;
    unsigned first_number;
    csi_meaning gives;
};

// A sequence is the first row's that has its final byte, number of parameters and first number.
constexpr csi_row CSI_ROWS[] = {
    {'I', 0, ANY, csi_meaning::not_a_key},    // focus in
    {'O', 0, ANY, csi_meaning::not_a_key},    // focus out
    {'E', ANY, ANY, csi_meaning::not_a_key},  // the keypad's middle key without Num Lock, also modified
    {'G', 0, ANY, csi_meaning::not_a_key},    // the same on the Linux console
    {'Z', ANY, ANY, csi_meaning::tab},        // Shift+Tab, which a console gives as Tab
    {'M', 3, ANY, csi_meaning::not_a_key},    // a mouse report in the urxvt form
    {'~', 1, 200, csi_meaning::paste_start},  // bracketed paste
    {'~', 1, 201, csi_meaning::paste_end},
    {'~', 3, 27, csi_meaning::xterm_modified_key},  // ESC [ 27 ; modifiers ; code ~
    {'u', ANY, ANY, csi_meaning::kitty_key},        // ESC [ code ... u, or ESC [ u without one
    // Late replies to a program's queries. A cursor position report at row 1 has the form of
    // xterm's F3 with modifiers (Ctrl+F3 is ESC [ 1 ; 5 R), so it stays that key.
    {'R', 2, 1, csi_meaning::extended_key},
    {'R', 2, ANY, csi_meaning::not_a_key},    // a cursor position report, ESC [ row ; column R
    {'n', ANY, ANY, csi_meaning::not_a_key},  // a status report, ESC [ 0 n (or 3 n: a malfunction)
};

csi_meaning csi_meaning_of(const csi_parameters &p, unsigned char final_byte)
{
    const csi_row *row = std::find_if(std::begin(CSI_ROWS), std::end(CSI_ROWS), [&](const csi_row &r) {
        return r.final_byte == final_byte && (r.parameters == ANY || r.parameters == p.count) &&
               (r.first_number == ANY || r.first_number == p.field[0][0]);
    });
    return row != std::end(CSI_ROWS) ? row->gives : csi_meaning::extended_key;
}

// A whole sequence ESC [ parameters final-byte.
key_decoding csi_key(const csi_parameters &p, unsigned char final_byte, std::size_t length)
{
    // Keys have no private marker and no intermediate byte; reports do: SGR mouse reports, the
    // replies to queries.
    if (p.private_marker != 0 || p.intermediate)
        return not_a_key(length);
    switch (csi_meaning_of(p, final_byte)) {
    case csi_meaning::extended_key:
        break;
    case csi_meaning::not_a_key:
        return not_a_key(length);
    case csi_meaning::tab:
        return press(TAB, length);
    case csi_meaning::paste_start:
        return {key_kind::paste_start, 0, length};
    case csi_meaning::paste_end:
        return {key_kind::paste_end, 0, length};
    case csi_meaning::xterm_modified_key:
        return xterm_modified_key(p, length);
    case csi_meaning::kitty_key:
        return kitty_key(p, length);
    }
    return press(EXTENDED_KEY, length);
}

// The length of one coordinate of an X10 mouse report at bytes[0]: one byte, or two where a
// UTF-8 terminal reports a large one as a character (xterm's mode 1005); 0 if it is not there.
std::size_t mouse_coordinate_length(const unsigned char *bytes, std::size_t count, bool utf8)
{
    if (count == 0)
        return 0;
    if (utf8 && in_range(bytes[0], UTF8_TWO_BYTE_LEADS))
        return count >= 2 ? (in_range(bytes[1], UTF8_CONTINUATION_BYTES) ? 2 : 1) : 0;
    return 1;
}

// A mouse report in the X10 form: ESC [ M and three values of a byte or a character each.
key_decoding decode_x10_mouse(const unsigned char *bytes, std::size_t count, bool more_may_come, std::size_t start,
                              bool utf8)
{
    std::size_t i = start + 1;
    for (int value = 0; value < 3; ++value) {
        std::size_t length = mouse_coordinate_length(bytes + i, count - i, utf8);
        if (length == 0)
            return more_may_come ? INCOMPLETE : not_a_key(count);
        i += length;
    }
    return not_a_key(i);
}

// CSI, parameter and intermediate bytes, then one final byte; bytes[start] is the first after CSI.
// A new ESC breaks it off and starts its own. The Linux console's F1 to F5 are ESC [ [ and a letter.
key_decoding decode_csi(const unsigned char *bytes, std::size_t count, bool more_may_come, std::size_t start, bool utf8)
{
    if (count > start && bytes[start] == '[')
        return count > start + 1 ? press(EXTENDED_KEY, start + 2) : open_ended(more_may_come, count);
    if (count > start && bytes[start] == 'M')
        return decode_x10_mouse(bytes, count, more_may_come, start, utf8);
    bool one_number = true;
    for (std::size_t i = start; i < count; ++i) {
        unsigned char byte = bytes[i];
        if (byte == ESC)
            return not_a_key(i);
        if (ends_sequence(byte, one_number && i > start))
            return csi_key(parse_parameters(bytes + start, i - start), byte, i + 1);
        if (!in_range(byte, PARAMETER_BYTES) && !in_range(byte, INTERMEDIATE_BYTES))
            return press(EXTENDED_KEY, i + 1);
        one_number = one_number && in_range(byte, DIGITS);
    }
    return open_ended(more_may_come, count);
}

/* ---------- SS3: ESC O ---------- */

// In application keypad mode (ESC =, which full-screen programs set) the keypad's keys that type
// a character send SS3 and a final byte 0x40 above it, as the VT100 and xterm do: ESC O M is
// Enter, ESC O j to ESC O y are * + , - . / and the digits; xterm's = is ESC O X.
constexpr unsigned char KEYPAD_OFFSET = 0x40;
constexpr unsigned char KEYPAD_ENTER = 'M';
constexpr byte_range KEYPAD_OPERATORS_AND_DIGITS = {'j', 'y'};
constexpr unsigned char KEYPAD_EQUALS = 'X';

// The code of the SS3 sequence that ends in final_byte: a keypad key's character, else 0, as for
// F1 to F4 (PF1 to PF4, ESC O P to ESC O S) and the cursor keys, Home and End.
int ss3_code(unsigned char final_byte)
{
    if (final_byte == KEYPAD_ENTER || in_range(final_byte, KEYPAD_OPERATORS_AND_DIGITS))
        return final_byte - KEYPAD_OFFSET;
    if (final_byte == KEYPAD_EQUALS)
        return '=';
    return EXTENDED_KEY;
}

// SS3, parameter bytes and one final byte, with xterm's modifiers between (ESC O 5 P is Ctrl+F1,
// ESC O 1 ; 2 P Shift+F1, ESC O 5 M Ctrl with the keypad's Enter). The modifiers change no code:
// out of application keypad mode xterm sends a keypad key's character without them.
key_decoding decode_ss3(const unsigned char *bytes, std::size_t count, bool more_may_come, std::size_t start)
{
    for (std::size_t i = start; i < count; ++i) {
        if (bytes[i] == ESC)
            return not_a_key(i);
        if (!in_range(bytes[i], PARAMETER_BYTES))
            return press(ss3_code(bytes[i]), i + 1);
    }
    return open_ended(more_may_come, count);
}

/* ---------- Strings: ESC P, ESC ], ESC _, ESC ^, ESC X ---------- */

// Replies to queries (colours, settings, version): the introducer, any bytes, then BEL or ST (ESC \,
// or 0x9C after an 8-bit introducer). An introducer alone before a quiet spell was Alt with the key.
key_decoding decode_string(const unsigned char *bytes, std::size_t count, bool more_may_come, std::size_t start)
{
    constexpr unsigned char BEL = 0x07;
    constexpr unsigned char ST = 0x9c;
    bool eight_bit = start == 1;
    for (std::size_t i = start; i < count; ++i) {
        if (bytes[i] == BEL || (bytes[i] == ST && eight_bit))
            return not_a_key(i + 1);
        if (bytes[i] == ESC && i + 1 < count)
            return bytes[i + 1] == '\\' ? not_a_key(i + 2) : not_a_key(i);
    }
    if (more_may_come)
        return INCOMPLETE;
    return count == start ? press(EXTENDED_KEY, count) : not_a_key(count);
}

bool is_string_introducer(unsigned char byte)
{
    return byte == 'P' || byte == ']' || byte == '_' || byte == '^' || byte == 'X';
}

// What can follow ESC to start a sequence or a string rather than a key with Alt.
bool is_introducer(unsigned char byte)
{
    return byte == '[' || byte == 'O' || is_string_introducer(byte);
}

// The sequence or string whose introducer is bytes[start - 1], ESC's byte after it or an 8-bit
// control's seven-bit form.
key_decoding decode_introduced(const unsigned char *bytes, std::size_t count, bool more_may_come,
                               unsigned char introducer, std::size_t start, const terminal_traits &traits)
{
    if (introducer == '[')
        return decode_csi(bytes, count, more_may_come, start, traits.utf8);
    if (introducer == 'O')
        return decode_ss3(bytes, count, more_may_come, start);
    return decode_string(bytes, count, more_may_come, start);
}

/* ---------- UTF-8 ---------- */

// How many continuation bytes a UTF-8 lead byte announces, and the range of the first of them
// (narrower after E0, ED, F0 and F4, which would otherwise start overlong forms, surrogates or
// values past U+10FFFF). No continuations: the byte cannot lead a character.
struct utf8_lead {
    std::size_t continuations;
    byte_range first;
};

utf8_lead utf8_lead_of(unsigned char lead)
{
    if (in_range(lead, UTF8_TWO_BYTE_LEADS))
        return {1, UTF8_CONTINUATION_BYTES};
    if (lead == 0xe0)
        return {2, {0xa0, 0xbf}};
    if (lead == 0xed)
        return {2, {0x80, 0x9f}};
    if (lead >= 0xe1 && lead <= 0xef)
        return {2, UTF8_CONTINUATION_BYTES};
    if (lead == 0xf0)
        return {3, {0x90, 0xbf}};
    if (lead >= 0xf1 && lead <= 0xf3)
        return {3, UTF8_CONTINUATION_BYTES};
    if (lead == 0xf4)
        return {3, {0x80, 0x8f}};
    return {0, {0, 0}};
}

// A byte above 127 that is a character of its own, as a single-byte character set sends it.
key_decoding single_byte(unsigned char byte)
{
    return press(byte - 256, 1);
}

// Bytes that cannot be UTF-8, such as a lead byte that no continuation byte follows in time,
// come from a terminal that sends single bytes: the first of them is the character.
key_decoding decode_utf8(const unsigned char *bytes, std::size_t count, bool more_may_come)
{
    utf8_lead lead = utf8_lead_of(bytes[0]);
    if (lead.continuations == 0)
        return single_byte(bytes[0]);
    std::size_t length = lead.continuations + 1;
    for (std::size_t i = 1; i < count && i < length; ++i) {
        if (!in_range(bytes[i], i == 1 ? lead.first : UTF8_CONTINUATION_BYTES))
            return single_byte(bytes[0]);
    }
    if (count < length)
        return more_may_come ? INCOMPLETE : single_byte(bytes[0]);
    if (length == 2)
        return press(character_code(static_cast<unsigned>((bytes[0] & 0x1f) << 6 | (bytes[1] & 0x3f))), 2);
    return press(EXTENDED_KEY, length);  // beyond U+07FF, so outside Latin-1
}

/* ---------- One key ---------- */

key_decoding decode(const unsigned char *bytes, std::size_t count, bool more_may_come, const terminal_traits &traits);

// A lone ESC is Esc; ESC [ and ESC O start key sequences, ESC P, ESC ] and the like replies, and
// ESC before any other key is Alt with it, decoded by a recursion at most as deep as the bytes.
// NOLINTNEXTLINE(misc-no-recursion)
key_decoding decode_escape(const unsigned char *bytes, std::size_t count, bool more_may_come,
                           const terminal_traits &traits)
{
    if (count == 1)
        return more_may_come ? INCOMPLETE : press(ESC_KEY, 1);
    if (is_introducer(bytes[1]))
        return decode_introduced(bytes, count, more_may_come, bytes[1], 2, traits);
    key_decoding alt_key = decode(bytes + 1, count - 1, more_may_come, traits);
    if (alt_key.kind == key_kind::incomplete)
        return INCOMPLETE;
    if (alt_key.kind == key_kind::press)
        return press(EXTENDED_KEY, 1 + alt_key.length);
    return press(ESC_KEY, 1);  // Esc, then a report or a paste of its own
}

// NOLINTNEXTLINE(misc-no-recursion): see decode_escape
key_decoding decode(const unsigned char *bytes, std::size_t count, bool more_may_come, const terminal_traits &traits)
{
    unsigned char first = bytes[0];
    if (first == ESC)
        return decode_escape(bytes, count, more_may_come, traits);
    if (first == traits.erase)
        return press(BACKSPACE, 1);
    // An Enter typed ahead was turned into a line feed while the terminal was in line mode.
    if (first == '\r' || first == '\n')
        return press(ENTER, 1);
    if (first < 0x80)
        return press(first, 1);
    // Only where bytes 0x80 to 0x9F cannot be characters: a single-byte set such as
    // Windows-1252 has characters there.
    if (traits.utf8 && is_introducer(seven_bit_form(first)))
        return decode_introduced(bytes, count, more_may_come, seven_bit_form(first), 1, traits);
    return traits.utf8 ? decode_utf8(bytes, count, more_may_come) : single_byte(first);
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
