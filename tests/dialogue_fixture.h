// The dialogue of a piped run that answers ciao and 7, read from DIALOGUE_FIXTURE, and the forms
// of it that a terminal or a Windows console shows. The piped run shows no answer, so where each
// prompt ends is taken from the prompts of src/main.cpp: a prompt may end in any character.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// A file's bytes; empty when it cannot be read, which fails every comparison with them.
inline std::string file_bytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::string dialogue_fixture()
{
    return file_bytes(DIALOGUE_FIXTURE);
}

// An escape of a string literal, from the character after its backslash: the character it stands
// for and how many characters it takes.
inline std::pair<char, std::size_t> escape_value(const char *escape)
{
    const std::string letters = "ntrabfv\\'\"?";
    const std::string characters = "\n\t\r\a\b\f\v\\'\"?";
    if (std::size_t letter = letters.find(*escape); letter != std::string::npos)
        return {characters[letter], 1};
    if (*escape == 'x') {
        char *end = nullptr;
        long code = std::strtol(escape + 1, &end, 16);
        return {static_cast<char>(code), static_cast<std::size_t>(end - escape)};
    }
    std::size_t digits = std::min<std::size_t>(std::strspn(escape, "01234567"), 3);
    if (digits == 0)
        return {*escape, 1};
    return {static_cast<char>(std::stoi(std::string(escape, digits), nullptr, 8)), digits};
}

// The value of the string literals that start at source[from], joined as the compiler joins them.
inline std::string string_literal_value(const std::string &source, std::size_t from)
{
    std::string value;
    for (std::size_t i = source.find_first_not_of(" \t\r\n", from); i < source.size() && source[i] == '"';
         i = source.find_first_not_of(" \t\r\n", i + 1)) {
        for (++i; i < source.size() && source[i] != '"'; ++i)
            if (source[i] == '\\') {
                auto [character, length] = escape_value(source.c_str() + i + 1);
                value += character;
                i += length;
            } else
                value += source[i];
    }
    return value;
}

// The prompts the program writes: the constants of src/main.cpp whose names end in _PROMPT, in
// their order there. The fixture stands in tests/fixtures of the same sources.
inline std::vector<std::string> program_prompts()
{
    const std::string fixture = DIALOGUE_FIXTURE;
    const std::string source = file_bytes(fixture.substr(0, fixture.rfind("tests/fixtures/")) + "src/main.cpp");
    const std::string declaration = "_PROMPT[] =";
    std::vector<std::string> prompts;
    for (std::size_t at = source.find(declaration); at != std::string::npos; at = source.find(declaration, at + 1))
        prompts.push_back(string_literal_value(source, at + declaration.size()));
    return prompts;
}

// The dialogue's first prompts, which stand at its start one after another, each as long as the
// program's. One past the program's prompts is empty: a comparison with it fails, and a wait for
// it ends at once.
inline std::vector<std::string> dialogue_prompts(const std::string &dialogue, std::size_t count)
{
    std::vector<std::string> prompts;
    std::size_t from = 0;
    for (const std::string &prompt : program_prompts()) {
        if (prompts.size() == count)
            break;
        prompts.push_back(dialogue.substr(std::min(from, dialogue.size()), prompt.size()));
        from += prompt.size();
    }
    prompts.resize(count);
    return prompts;
}

// The text with every line feed written as CR LF.
inline std::string with_crlf(const std::string &text)
{
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// The dialogue after its first prompts, which stand at its start one after another: after all,
// the results, as they follow the answers on a terminal.
inline std::string dialogue_after_prompts(const std::string &dialogue, std::size_t count)
{
    std::size_t prompts = 0;
    for (const std::string &prompt : dialogue_prompts(dialogue, count))
        prompts += prompt.size();
    return dialogue.substr(prompts);
}

// The dialogue with other answers: after the prompts, each result line's value, what follows its
// last blank (oaic, 0 and 1 in the fixture), replaced by the one given.
inline std::string dialogue_answering(const std::string &dialogue, const std::vector<std::string> &values)
{
    const std::string results = dialogue_after_prompts(dialogue, program_prompts().size());
    std::string answered = dialogue.substr(0, dialogue.size() - results.size());
    std::size_t next_value = 0;
    std::size_t from = 0;
    while (from <= results.size()) {
        std::size_t end = results.find('\n', from);
        std::string line = results.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (!line.empty() && next_value < values.size())
            line = line.substr(0, line.rfind(' ') + 1) + values[next_value++];
        answered += line;
        if (end == std::string::npos)
            break;
        answered += '\n';
        from = end + 1;
    }
    return answered;
}

// The dialogue with the lines typed at its prompts: each prompt followed by its line, as the
// README and the manual page show a session.
inline std::string typed_dialogue(const std::string &dialogue, const std::vector<std::string> &lines)
{
    std::string shown;
    const std::vector<std::string> prompts = dialogue_prompts(dialogue, lines.size());
    for (std::size_t i = 0; i < prompts.size(); ++i)
        shown += prompts[i] + lines[i] + "\n";
    return shown + dialogue_after_prompts(dialogue, prompts.size());
}

// The dialogue as a terminal shows it when the lines are typed at its prompts: the echo of each
// line after its prompt, and every line ending in CR LF.
inline std::string as_typed(const std::string &dialogue, const std::vector<std::string> &lines)
{
    return with_crlf(typed_dialogue(dialogue, lines));
}

// The dialogue's last line, the one that is on the screen when the key wait starts.
inline std::string dialogue_last_line(const std::string &dialogue)
{
    return dialogue.substr(dialogue.rfind('\n') + 1);
}
