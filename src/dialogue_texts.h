// The dialogue's texts, byte for byte: the two prompts and the three results' formats, each with
// one conversion, as write_output takes it. The tests read them from here too, to know where each
// prompt ends in what the program writes and to hold the fixture and the documents to them.
#pragma once

constexpr char FIRST_PROMPT[] = "Dai stringa: ";
constexpr char SECOND_PROMPT[] = "Dai numero intero:  ";
constexpr char REVERSED_TEXT[] = "La stringa inverita risulta: %s";
constexpr char EVENNESS[] = "\n\nIl numero dato e' pari:  %i";
constexpr char PRIMALITY[] = "\n\nIl numero dato e' primo: %i";
