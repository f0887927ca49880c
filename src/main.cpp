// The dialogue: a line of text and an integer in, the text reversed and two tests on the
// integer out, then one key press whose code becomes the exit status.
#include "dialogue_texts.h"
#include "exercises.h"
#include "output.h"
#include "read_key.h"
#include "text_input.h"

#include <cstdint>
#include <cstdio>

// A redirected output holds the whole dialogue until the end, so it must fit there with the
// longest line and two of the longest integers in place of their conversions.
static_assert(sizeof FIRST_PROMPT + sizeof SECOND_PROMPT + sizeof REVERSED_TEXT + sizeof EVENNESS + sizeof PRIMALITY +
                      TEXT_BUFFER_SIZE + 2 * sizeof "-2147483648" <=
                  HELD_OUTPUT_SIZE,
              "the whole dialogue must fit in the held output");

int main()
{
    open_console();
    start_output();

    // Input that stores nothing leaves these as they start: an empty text and the number 0.
    char text[TEXT_BUFFER_SIZE] = "";
    std::int32_t number = 0;

    write_output(FIRST_PROMPT);
    read_line(stdin, text, sizeof text);
    write_output(SECOND_PROMPT);
    read_integer(stdin, &number);

    reverse_string(text);
    write_output(REVERSED_TEXT, text);
    write_output(EVENNESS, static_cast<int>(is_even(number)));
    write_output(PRIMALITY, static_cast<int>(is_prime(number)));

    int code = read_key();
    finish_output();
    return code;
}
