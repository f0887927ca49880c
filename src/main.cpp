// The dialogue: a line of text and an integer in, the text reversed and two tests on the
// integer out, then one key press whose code becomes the exit status.
#include "exercises.h"
#include "output.h"
#include "read_key.h"
#include "text_input.h"

#include <cstdint>
#include <cstdio>

int main()
{
    open_console();
    start_output();

    // Input that stores nothing leaves these as they start: an empty text and the number 0.
    char text[TEXT_BUFFER_SIZE] = "";
    std::int32_t number = 0;

    write_output("Dai stringa: ");
    read_line(stdin, text, sizeof text);
    write_output("Dai numero intero:  ");
    read_integer(stdin, &number);

    reverse_string(text);
    write_output("La stringa inverita risulta: %s", text);
    write_output("\n\nIl numero dato e' pari:  %i", static_cast<int>(is_even(number)));
    write_output("\n\nIl numero dato e' primo: %i", static_cast<int>(is_prime(number)));

    int code = read_key();
    finish_output();
    return code;
}
