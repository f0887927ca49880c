#include "text_input.h"

#include "input_wait.h"

// The next byte with carriage returns removed, or EOF. A read error stays in the stream's
// error flag and ends every later read at once; end of input without an error is cleared, so
// that the next request reads again (a terminal then waits for a new line). A read that failed
// only because non-blocking input had nothing yet, or because a signal interrupted it, is no
// error: it waits if it must and reads again.
static int next_byte(std::FILE *in)
{
    for (;;) {
        if (std::ferror(in))
            return EOF;
        int byte = std::getc(in);
        if (byte == '\r')
            continue;
        if (byte != EOF)
            return byte;
        if (!std::ferror(in)) {
            std::clearerr(in);
            return EOF;
        }
        if (!wait_for_input(in))
            return EOF;
        std::clearerr(in);
    }
}

static void put_back(std::FILE *in, int byte)
{
    if (byte != EOF)
        std::ungetc(byte, in);
}

bool read_line(std::FILE *in, char *text, std::size_t capacity)
{
    std::size_t length = 0;
    int byte = next_byte(in);
    if (byte == EOF)
        return false;
    for (; byte != EOF && byte != '\n'; byte = next_byte(in))
        if (length + 1 < capacity)
            text[length++] = static_cast<char>(byte);
    text[length] = '\0';
    return true;
}

// The value of byte as a digit of base, or -1 if it is none.
static int digit_value(int byte, unsigned base)
{
    int value = -1;
    if (byte >= '0' && byte <= '9')
        value = byte - '0';
    else if (byte >= 'a' && byte <= 'f')
        value = byte - 'a' + 10;
    else if (byte >= 'A' && byte <= 'F')
        value = byte - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// The white space of isspace but the carriage return, which next_byte has already dropped.
static bool is_white_space(int byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f';
}

integer_input read_integer(std::FILE *in, std::int32_t *number)
{
    int byte = next_byte(in);
    while (is_white_space(byte))
        byte = next_byte(in);

    bool negative = byte == '-';
    if (byte == '-' || byte == '+')
        byte = next_byte(in);

    unsigned base = 10;
    if (byte == '0') {
        base = 8;
        byte = next_byte(in);
        if (byte == 'x' || byte == 'X') {
            base = 16;
            byte = next_byte(in);
        }
    } else if (digit_value(byte, 10) < 0) {
        put_back(in, byte);
        return byte == EOF ? integer_input::end_of_input : integer_input::no_conversion;
    }

    // A leading "0" is already a digit, so from here on the number is complete whatever follows:
    // "08" is 0 with the 8 unread, and "0x" without a hexadecimal digit is 0 with the x consumed.
    std::uint64_t value = 0;
    for (int digit; (digit = digit_value(byte, base)) >= 0; byte = next_byte(in))
        value = value * base + static_cast<unsigned>(digit);
    put_back(in, byte);

    auto low_bits = static_cast<std::uint32_t>(value);
    if (negative)
        low_bits = 0u - low_bits;
    *number = static_cast<std::int32_t>(low_bits);
    return integer_input::stored;
}
