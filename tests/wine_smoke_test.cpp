// The Windows build under wine, in a pseudo-terminal: the dialogue with a Windows console's CR LF
// line ends, also read from a pipe that a parent left non-blocking and without a console, and
// the keys whose codes wine's console reports as a Windows console does. Wine paints its
// console with cursor movements, so the screen is compared after turning those back into
// blanks. Wine's console is not a Windows console: it does not deliver Ctrl+C as a key even
// with processed input switched off, so Ctrl+C and the keys wine cannot send are covered by the
// key-event table of the unit tests instead.
#include "dialogue_fixture.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

extern char **environ;

namespace {

// wine running the Windows program given (with its arguments), with the test's environment.
command under_wine(const std::vector<std::string> &argv)
{
    command program = {{WINE_PATH}, {"WINEDEBUG=-all"}};
    program.argv.insert(program.argv.end(), argv.begin(), argv.end());
    for (char **variable = environ; *variable != nullptr; ++variable)
        program.environment.emplace_back(*variable);
    return program;
}

// The program named by ESERCIZIO_WINDOWS_EXE, its standard input the console.
command windows_program()
{
    return under_wine({std::getenv("ESERCIZIO_WINDOWS_EXE")});
}

// The same program started by nonblocking_pipe_relay in the mode given, with a standard stream
// on a pipe in PIPE_NOWAIT mode: its input, into which the relay writes the two lines typed at
// the console, or its output, which the relay passes on; detached, it has no console at all.
// The relay names the program by its Windows path, on the drive Z: that wine gives the root
// directory.
command windows_program_on_a_nonblocking_pipe(const std::string &mode)
{
    std::string windows_path = std::string("Z:") + std::getenv("ESERCIZIO_WINDOWS_EXE");
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    const char *relay = std::getenv("ESERCIZIO_NONBLOCKING_PIPE_RELAY_EXE");
    return under_wine(mode == "output" ? std::vector<std::string>{relay, mode, windows_path}
                                       : std::vector<std::string>{relay, mode, windows_path, "2"});
}

// What the relay reports, once the program has ended, of the processor time the program used
// while the relay kept it waiting on the pipe, and of how long that was.
struct wait_use {
    unsigned long processor_ms = 0;
    unsigned long wall_ms = 0;
};

std::optional<wait_use> reported_wait_use(const std::string &text)
{
    const std::string label = "CPU time while waiting: ";
    std::size_t at = text.rfind(label);
    wait_use use;
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at + label.size(), "%lu ms of %lu ms", &use.processor_ms, &use.wall_ms) != 2)
        return std::nullopt;
    return use;
}

// A wait that sleeps between its looks at the pipe uses next to no processor time (about 1 %,
// 3 % with the program's start), one that spins over a third (under wine the rest goes to the
// wine server); an eighth of the time waited tells them apart on a loaded machine too.
void expect_a_sleeping_wait(const std::string &text)
{
    std::optional<wait_use> use = reported_wait_use(text);
    ASSERT_TRUE(use.has_value()) << "the relay reported no processor time:\n" << text;
    EXPECT_GE(use->wall_ms, 1000u) << "the relay kept the program waiting too briefly to tell";
    EXPECT_LT(use->processor_ms * 8, use->wall_ms)
        << use->processor_ms << " ms of processor time in " << use->wall_ms << " ms of waiting";
}

// The screen as text: cursor-forward sequences (ESC [ n C) become n blanks, every other escape
// sequence is dropped.
std::string without_escapes(const std::string &screen)
{
    std::string text;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] != '\x1b' || i + 1 >= screen.size() || screen[i + 1] != '[') {
            text += screen[i];
            continue;
        }
        std::size_t end = i + 2;
        while (end < screen.size() && (screen[end] < 0x40 || screen[end] > 0x7e))
            ++end;
        if (end < screen.size() && screen[end] == 'C')
            text.append(static_cast<std::size_t>(std::atoi(screen.c_str() + i + 2)), ' ');
        i = end;
    }
    return text;
}

class UnderWine : public testing::Test {
  protected:
    void SetUp() override
    {
        if (std::getenv("ESERCIZIO_WINDOWS_EXE") == nullptr ||
            std::getenv("ESERCIZIO_NONBLOCKING_PIPE_RELAY_EXE") == nullptr)
            GTEST_SKIP() << "ESERCIZIO_WINDOWS_EXE and ESERCIZIO_NONBLOCKING_PIPE_RELAY_EXE name no Windows "
                            "build; make test-windows sets them";
    }
};

// Starts the program and types each answer once its prompt shows; true once the last result is
// on the screen. The number answered is the fixture's, so the last result is too. Wine's console
// reads the keyboard from its standard input, so that must be the terminal.
bool answer_prompts(TerminalRun &run, const command &program, const std::vector<std::string> &answers = {"ciao", "7"})
{
    const std::string dialogue = dialogue_fixture();
    const std::vector<std::string> prompts = dialogue_prompts(dialogue, 2);
    TerminalRun::options how;
    how.raw = true;  // wine reads the terminal raw; keys typed early would otherwise be cooked
    if (prompts.size() != answers.size() || !run.start(program, how))
        return false;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!run.shows(prompts[i], without_escapes))
            return false;
        run.type(answers[i] + "\r");
    }
    return run.shows(dialogue_last_line(dialogue), without_escapes);
}

TEST_F(UnderWine, WritesTheDialogueWithCrLfLineEnds)
{
    TerminalRun run;
    ASSERT_TRUE(answer_prompts(run, windows_program()));
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_EQ(without_escapes(run.screen), as_typed(dialogue_fixture(), {"ciao", "7"}));
}

// Starts the program and types the answers, each after the echo of what came before: with the
// output on a pipe, no prompt shows before the end.
bool type_lines(TerminalRun &run, const command &program, const std::vector<std::string> &lines = {"ciao", "7"})
{
    TerminalRun::options how;
    how.raw = true;
    if (!run.start(program, how))
        return false;
    for (const std::string &line : lines) {
        run.type(line + "\r");
        if (!run.shows(line, without_escapes))
            return false;
    }
    return true;
}

// A pipe in PIPE_NOWAIT mode fails a read while it is empty and a write while it is full: the
// program must wait for it, sleeping meanwhile. On the input pipe, each line is typed once its
// prompt shows and held back by the relay for a second, so it arrives while the program reads;
// an empty answer is a lone byte there, which must be read before any other comes. (The relay's
// echo of the lines is painted where its own console read began, so only the results are
// compared.) On the output pipe, no prompt shows before the end: the output, held until the
// key, meets a full pipe, which takes it only once the relay reads, 3 s after the start.
TEST_F(UnderWine, WaitsForAPipeLeftNonBlocking)
{
    const std::string dialogue = dialogue_fixture();
    const struct {
        const char *name;
        std::string relay_mode;
        std::vector<std::string> answers;
        std::string shown;  // what the screen must hold
    } cases[] = {
        {"each line of the input", "input", {"ciao", "7"}, with_crlf(dialogue_after_prompts(dialogue, 2))},
        {"an empty line of input",
         "input",
         {"", "7"},
         with_crlf(dialogue_after_prompts(dialogue_answering(dialogue, {"", "0", "1"}), 2))},
        {"every byte of the output", "output", {"ciao", "7"}, with_crlf(dialogue)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun run;
        command program = windows_program_on_a_nonblocking_pipe(c.relay_mode);
        ASSERT_TRUE(c.relay_mode == "input" ? answer_prompts(run, program, c.answers)
                                            : type_lines(run, program, c.answers));
        run.type("a");
        EXPECT_EQ(exit_code(run.finish()), 97);
        const std::string text = without_escapes(run.screen);
        EXPECT_NE(text.find(c.shown), std::string::npos);
        expect_a_sleeping_wait(text);
    }
}

// Started with no console at all (DETACHED_PROCESS), and so with no key to wait for, the program
// still writes the whole dialogue, then ends with -1: 0xFFFFFFFF as Windows reports it, which
// wine gives as 255.
TEST_F(UnderWine, EndsWithMinusOneWithoutAConsole)
{
    TerminalRun run;
    ASSERT_TRUE(type_lines(run, windows_program_on_a_nonblocking_pipe("detached")));
    EXPECT_EQ(exit_code(run.finish()), 255);
    EXPECT_NE(without_escapes(run.screen).find(with_crlf(dialogue_fixture())), std::string::npos);
}

// A new file in the temporary folder that holds the bytes given: its path, or "" if it could not
// be made.
std::string file_holding(const std::string &bytes)
{
    const char *folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/esercizio-input-XXXXXX";
    int file = mkstemp(path.data());
    if (file < 0)
        return "";
    bool written = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(file);
    if (!written)
        unlink(path.c_str());
    return written ? path : "";
}

// In redirected input a Ctrl+Z byte (\032) ends the input, as the C runtime's text mode reads it,
// from a pipe and from a file alike: the text stops there and the number after it is not read,
// which leaves it 0. (In the number Ctrl+Z would end it as any byte that is no digit does.)
// Without a console the key wait then ends at once with -1, 255 under wine.
TEST_F(UnderWine, CtrlZInRedirectedInputEndsTheInput)
{
    const std::string dialogue = dialogue_fixture();
    const struct {
        const char *name;
        std::string input;
        bool from_file;
        std::vector<std::string> results;  // the reversed text, evenness and primality
    } cases[] = {
        {"in the text, from a pipe", "ci\032ao\n7\n", false, {"ic", "1", "0"}},
        {"in the text, from a file", "ci\032ao\n7\n", true, {"ic", "1", "0"}},
        {"at the start of the text", "\032ciao\n7\n", false, {"", "1", "0"}},
        {"before the text's line end, from a pipe", "ciao\032\n7\n", false, {"oaic", "1", "0"}},
        {"before the text's line end, from a file", "ciao\032\n7\n", true, {"oaic", "1", "0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        piped_options how;
        std::string path = c.from_file ? file_holding(c.input) : "";
        ASSERT_EQ(path.empty(), !c.from_file) << "no temporary file for the input";
        how.input_file = c.from_file ? path.c_str() : nullptr;
        piped_run run = run_without_terminal(windows_program(), c.input, how);
        if (c.from_file)
            unlink(path.c_str());
        EXPECT_EQ(exit_code(run.status), 255);
        EXPECT_EQ(run.output, with_crlf(dialogue_answering(dialogue, c.results)));
    }
}

// No Esc: wine's terminal console holds a lone Esc until the next byte (see doc/platforms.md),
// so the console-window test presses it instead.
TEST_F(UnderWine, EndsWithTheCodeOfTheKey)
{
    const struct {
        const char *name;
        std::string key;
        int status;
    } cases[] = {
        {"a", "a", 97},
        {"Shift+Z", "Z", 90},
        {"Enter", "\r", 13},
        {"Up", "\x1b[A", 0},
        {"F1", "\x1bOP", 0},
    };
    for (const auto &c : cases) {
        TerminalRun run;
        ASSERT_TRUE(answer_prompts(run, windows_program())) << c.name;
        run.type(c.key);
        EXPECT_EQ(exit_code(run.finish()), c.status) << c.name;
    }
}

}  // namespace
