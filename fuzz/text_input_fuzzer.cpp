// Arbitrary bytes as standard input: the line, then the integer. Checks the line's limits, the
// integer against a model of "%i" written here apart from the program's, and that reversing
// twice gives the text back.
#include "check.h"
#include "exercises.h"
#include "text_input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What the model says read_integer should do with the same bytes. number means something only when
// result is stored; the other outcomes leave it 0.
struct modelled_integer {
    integer_input result;
    std::int32_t number;
    std::size_t consumed;  // bytes of the input taken, the unread one excluded
};

int digit_in_base(unsigned char byte, unsigned base)
{
    // 99 is above each base used here (8, 10 and 16), so a byte that is no digit fails the
    // comparison below. 'f' has the value 15: a digit in base 16, but -1 in bases 8 and 10.
    unsigned value = byte >= '0' && byte <= '9'   ? byte - '0'
                     : byte >= 'a' && byte <= 'z' ? byte - 'a' + 10u
                     : byte >= 'A' && byte <= 'Z' ? byte - 'A' + 10u
                                                  : 99u;
    return value < base ? static_cast<int>(value) : -1;
}

// "%i" over bytes that hold no carriage return.
modelled_integer model_percent_i(const std::vector<unsigned char> &in)
{
    std::size_t i = 0, n = in.size();
    // strchr also finds the terminating zero of its string, so a zero byte would pass for white
    // space without the last test.
    while (i < n && std::strchr(" \t\n\v\f", in[i]) != nullptr && in[i] != '\0')
        ++i;
    bool negative = i < n && in[i] == '-';
    if (i < n && (in[i] == '-' || in[i] == '+'))
        ++i;
    // A sign with nothing after it ends here too, with the sign counted as consumed.
    if (i == n)
        return {integer_input::end_of_input, 0, i};
    unsigned base = 10;
    if (in[i] == '0') {
        // The 0 is itself a digit, so a conversion is certain from here on: "08" stores 0 and
        // leaves the 8, and "0x" alone stores 0 with both bytes consumed.
        base = 8;
        ++i;
        if (i < n && (in[i] == 'x' || in[i] == 'X')) {
            base = 16;
            ++i;
        }
    } else if (digit_in_base(in[i], 10) < 0) {
        return {integer_input::no_conversion, 0, i};
    }
    // Overflow wraps modulo 2^64, which leaves the low 32 bits right, and only those are kept:
    // "4294967295" and "-1" both store -1.
    std::uint64_t value = 0;
    for (; i < n && digit_in_base(in[i], base) >= 0; ++i)
        value = value * base + static_cast<unsigned>(digit_in_base(in[i], base));
    if (negative)
        value = 0 - value;
    return {integer_input::stored, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)), i};
}

std::vector<unsigned char> without_carriage_returns(const std::uint8_t *data, std::size_t size)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != '\r')
            bytes.push_back(data[i]);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::FILE *in = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
    if (in == nullptr)
        return 0;  // fmemopen refuses an empty buffer
    // One byte more than read_line is told of, filled with 0x55, so that a write just past the end
    // shows.
    char text[TEXT_BUFFER_SIZE + 1];
    std::memset(text, 0x55, sizeof text);
    bool got_line = read_line(in, text, TEXT_BUFFER_SIZE);
    // A marker that must still be there when no integer is stored.
    std::int32_t number = 0x12345678;
    integer_input result = read_integer(in, &number);
    // Whatever read_integer left unread, less the carriage returns, since the model works on bytes
    // without them.
    std::vector<unsigned char> rest;
    for (int byte; (byte = std::getc(in)) != EOF;)
        if (byte != '\r')
            rest.push_back(static_cast<unsigned char>(byte));
    std::fclose(in);

    std::vector<unsigned char> bytes = without_carriage_returns(data, size);
    check(got_line == !bytes.empty(), "a line is read exactly when there is a byte");
    check(text[TEXT_BUFFER_SIZE] == 0x55, "nothing is written past the buffer");
    if (got_line) {
        std::size_t length = std::strlen(text);
        check(length < TEXT_BUFFER_SIZE, "the text is zero-terminated within the buffer");
        check(std::memchr(text, '\r', length) == nullptr, "the text holds no carriage return");
        char twice[TEXT_BUFFER_SIZE];
        std::memcpy(twice, text, length + 1);
        reverse_string(twice);
        reverse_string(twice);
        check(std::memcmp(twice, text, length + 1) == 0, "reversing twice gives the text back");
    }

    // The integer input starts after the first line feed, or at the end if there is none.
    std::size_t line_end = 0;
    while (line_end < bytes.size() && bytes[line_end] != '\n')
        ++line_end;
    // Without a line feed line_end is already the size, and one more would pass the end. For
    // "ab\n7" the integer's bytes start at index 3.
    std::vector<unsigned char> after_line(
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(line_end + 1, bytes.size())), bytes.end());
    modelled_integer expected = model_percent_i(after_line);
    check(result == expected.result, "the integer input reports what the model does");
    check(number == (result == integer_input::stored ? expected.number : 0x12345678),
          "the integer input stores what the model does, or nothing");
    check(rest == std::vector<unsigned char>(after_line.begin() + static_cast<std::ptrdiff_t>(expected.consumed),
                                             after_line.end()),
          "the integer input leaves unread what the model does");
    return 0;
}
