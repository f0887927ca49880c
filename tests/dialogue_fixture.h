// The dialogue of a piped run that answers ciao and 7, read from DIALOGUE_FIXTURE, and the forms
// of it that a terminal or a Windows console shows. The piped run shows no answer, so where each
// prompt ends is taken from the program's own prompts: a prompt may end in any character.
#pragma once

#include "dialogue_texts.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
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

// The prompts the program writes, in their order.
inline std::vector<std::string> program_prompts()
{
    return {FIRST_PROMPT, SECOND_PROMPT};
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
