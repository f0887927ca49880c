// The dialogue of a piped run that answers ciao and 7, read from DIALOGUE_FIXTURE, and the forms
// of it that a terminal or a Windows console shows.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The fixture's bytes; empty when it cannot be read, which fails every comparison with it.
inline std::string dialogue_fixture()
{
    std::ifstream file(DIALOGUE_FIXTURE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

// The dialogue's first prompts, each its text up to a colon and the blanks after it.
inline std::vector<std::string> dialogue_prompts(const std::string &dialogue, std::size_t count)
{
    std::vector<std::string> prompts;
    std::size_t from = 0;
    while (prompts.size() < count) {
        std::size_t colon = dialogue.find(": ", from);
        if (colon == std::string::npos)
            break;
        std::size_t end = dialogue.find_first_not_of(' ', colon + 1);
        if (end == std::string::npos)
            end = dialogue.size();
        prompts.push_back(dialogue.substr(from, end - from));
        from = end;
    }
    return prompts;
}

// The dialogue with other answers: each result line's value, what follows its last blank (oaic,
// 0 and 1 in the fixture), replaced by the one given.
inline std::string dialogue_answering(const std::string &dialogue, const std::vector<std::string> &values)
{
    std::string answered;
    std::size_t next_value = 0;
    std::size_t from = 0;
    while (from <= dialogue.size()) {
        std::size_t end = dialogue.find('\n', from);
        std::string line = dialogue.substr(from, end == std::string::npos ? std::string::npos : end - from);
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

// The dialogue after its first prompts, which stand at its start one after another: after both,
// the results, as they follow the answers on a terminal.
inline std::string dialogue_after_prompts(const std::string &dialogue, std::size_t count)
{
    std::size_t prompts = 0;
    for (const std::string &prompt : dialogue_prompts(dialogue, count))
        prompts += prompt.size();
    return dialogue.substr(prompts);
}

// The dialogue as a terminal shows it when the lines are typed at its prompts: each prompt is
// followed by the echo of its line, and every line ends in CR LF.
inline std::string as_typed(const std::string &dialogue, const std::vector<std::string> &lines)
{
    std::string shown;
    const std::vector<std::string> prompts = dialogue_prompts(dialogue, lines.size());
    for (std::size_t i = 0; i < prompts.size(); ++i)
        shown += prompts[i] + lines[i] + "\n";
    return with_crlf(shown + dialogue_after_prompts(dialogue, prompts.size()));
}

// The dialogue's last line, the one that is on the screen when the key wait starts.
inline std::string dialogue_last_line(const std::string &dialogue)
{
    return dialogue.substr(dialogue.rfind('\n') + 1);
}
