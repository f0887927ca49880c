// The Windows build under wine, in a pseudo-terminal: the dialogue with a Windows console's CR LF
// line ends, also read from a pipe that a parent left non-blocking, and the keys whose codes
// wine's console reports as a Windows console does. Wine paints its console with cursor
// movements, so the screen is compared after turning those back into blanks. Wine's console is
// not a Windows console: it does not deliver Ctrl+C as a key even with processed input switched
// off, so Ctrl+C and the keys wine cannot send are covered by the key-event table of the unit
// tests instead.
#include "dialogue_fixture.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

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

// The same program started by nonblocking_pipe_relay with a standard stream on a pipe in
// PIPE_NOWAIT mode: its input, into which the relay writes the two lines typed at the console,
// or its output, which the relay passes on. The relay names the program by its Windows path, on
// the drive Z: that wine gives the root directory.
command windows_program_on_a_nonblocking_pipe(bool output)
{
    std::string windows_path = std::string("Z:") + std::getenv("ESERCIZIO_WINDOWS_EXE");
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    const char *relay = std::getenv("ESERCIZIO_NONBLOCKING_PIPE_RELAY_EXE");
    return under_wine(output ? std::vector<std::string>{relay, "output", windows_path}
                             : std::vector<std::string>{relay, "input", windows_path, "2"});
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

// Starts the program and answers both prompts; true once the last result is on the screen.
// Wine's console reads the keyboard from its standard input, so that must be the terminal.
bool answer_prompts(TerminalRun &run, const command &program)
{
    const std::string dialogue = dialogue_fixture();
    const std::vector<std::string> prompts = dialogue_prompts(dialogue, 2);
    TerminalRun::options how;
    how.raw = true;  // wine reads the terminal raw; keys typed early would otherwise be cooked
    if (prompts.size() != 2 || !run.start(program, how) || !run.shows(prompts[0], without_escapes))
        return false;
    run.type("ciao\r");
    if (!run.shows(prompts[1], without_escapes))
        return false;
    run.type("7\r");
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

// Each line is typed once its prompt shows, so it arrives while the program reads from a pipe
// that fails those reads while it is empty. (The relay's echo of the lines is painted where its
// own console read began, so only the results are compared.)
TEST_F(UnderWine, WaitsForEachLineOfAPipeLeftNonBlocking)
{
    TerminalRun run;
    ASSERT_TRUE(answer_prompts(run, windows_program_on_a_nonblocking_pipe(false)));
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_NE(without_escapes(run.screen).find(with_crlf(dialogue_after_prompts(dialogue_fixture(), 2))),
              std::string::npos);
}

// The output, held until the key, meets a full pipe in PIPE_NOWAIT mode, which takes it only
// once the relay reads: every byte must still arrive.
TEST_F(UnderWine, WritesEveryByteToAPipeLeftNonBlocking)
{
    TerminalRun run;
    TerminalRun::options how;
    how.raw = true;
    ASSERT_TRUE(run.start(windows_program_on_a_nonblocking_pipe(true), how));
    run.type("ciao\r");
    ASSERT_TRUE(run.shows("ciao", without_escapes));
    run.type("7\r");
    ASSERT_TRUE(run.shows("7", without_escapes));
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_NE(without_escapes(run.screen).find(with_crlf(dialogue_fixture())), std::string::npos);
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
