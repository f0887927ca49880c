// The dialogue: a line of text and an integer in, the text reversed and two tests on the
// integer out, then one key press whose code becomes the exit status.
#include "exercises.h"
#include "read_key.h"
#include "text_input.h"

#include <cstdint>
#include <cstdio>

int main()
{
    start_console();

    // Input that stores nothing leaves these as they start: an empty text and the number 0.
    char text[TEXT_BUFFER_SIZE] = "";
    std::int32_t number = 0;

    std::fputs("Dai stringa: ", stdout);
    read_line(stdin, text, sizeof text);
    std::fputs("Dai numero intero:  ", stdout);
    read_integer(stdin, &number);

    reverse_string(text);
    std::printf("La stringa inverita risulta: %s", text);
    std::printf("\n\nIl numero dato e' pari:  %i", static_cast<int>(is_even(number)));
    std::printf("\n\nIl numero dato e' primo: %i", static_cast<int>(is_prime(number)));

    return read_key();
}
