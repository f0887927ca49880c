// The real program, run as a user would run it: with pipes and no terminal at all, and inside a
// pseudo-terminal that each test opens and types into.
#include "program_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string DIALOGUE_CIAO_7 =
    "Dai stringa: Dai numero intero:  La stringa inverita risulta: oaic"
    "\n\nIl numero dato e' pari:  0\n\nIl numero dato e' primo: 1";

command esercizio(const std::vector<std::string> &arguments = {}, const std::string &locale = "C.UTF-8")
{
    command program = {{ESERCIZIO_PATH}, {"LC_ALL=" + locale}};
    program.argv.insert(program.argv.end(), arguments.begin(), arguments.end());
    return program;
}

TEST(WithoutTerminal, WritesTheDialogueExactlyAndEndsWithMinusOne)
{
    piped_run run = run_without_terminal(esercizio(), "ciao\n7\n");
    EXPECT_EQ(run.output, DIALOGUE_CIAO_7);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(exit_code(run.status), 255);  // -1: there is no console to read a key from
}

TEST(WithoutTerminal, IgnoresItsArguments)
{
    piped_run run = run_without_terminal(esercizio({"--help", "-v", "file.txt"}), "ciao\n7\n");
    EXPECT_EQ(run.output, DIALOGUE_CIAO_7);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(exit_code(run.status), 255);
}

TEST(WithoutTerminal, AnswersEveryInputWithAllThreeResults)
{
    const struct {
        const char *name;
        std::string input, text, even, prime;
    } cases[] = {
        {"empty line, then empty lines before the number", "\n\n\n-5\n", "", "0", "1"},
        {"CR LF line ends", "ciao\r\n7\r\n", "oaic", "0", "1"},
        {"carriage return inside the line", "x\ry\n4\n", "yx", "1", "0"},
        {"31 characters", "abcdefghijklmnopqrstuvwxyz01234\n2\n", "43210zyxwvutsrqponmlkjihgfedcba", "1", "1"},
        {"a long line keeps its first 31", std::string(31, 'a') + "bcdef\n97\n", std::string(31, 'a'), "0", "1"},
        {"no number", "ciao\nabc\n", "oaic", "1", "0"},
        {"text after the number", "ciao\n12abc\n", "oaic", "1", "0"},
        {"input ends in the number", "ciao\n-2147483648", "oaic", "1", "0"},
        {"input ends after 0x", "ciao\n0x", "oaic", "1", "0"},
        {"a line of 1 MB", std::string(1 << 20, 'z') + "\n5\n", std::string(31, 'z'), "0", "1"},
        {"NUL bytes end the text", std::string("ab\0cd\n3\n", 8), "ba", "0", "1"},
        {"no input at all", "", "", "1", "0"},
        {"bytes above 127", "\xe0\xe8\n1\n", "\xe8\xe0", "0", "0"},
    };
    for (const auto &c : cases) {
        piped_run run = run_without_terminal(esercizio(), c.input);
        EXPECT_EQ(run.output, "Dai stringa: Dai numero intero:  La stringa inverita risulta: " + c.text +
                                  "\n\nIl numero dato e' pari:  " + c.even + "\n\nIl numero dato e' primo: " + c.prime)
            << c.name;
        EXPECT_EQ(run.errors, "") << c.name;
        EXPECT_EQ(exit_code(run.status), 255) << c.name;
    }
}

TEST(WithoutTerminal, GoesOnWhenStandardStreamsFail)
{
    const std::string no_text_no_number = "Dai stringa: Dai numero intero:  La stringa inverita risulta: "
                                          "\n\nIl numero dato e' pari:  1\n\nIl numero dato e' primo: 0";
    const struct {
        const char *name;
        piped_options how;
        std::string output;
    } cases[] = {
        {"output on a full device", {nullptr, "/dev/full", false}, ""},
        {"output on a pipe nobody reads", {nullptr, nullptr, true}, ""},
        {"input that cannot be read (a directory)", {"/", nullptr, false}, no_text_no_number},
    };
    for (const auto &c : cases) {
        piped_run run = run_without_terminal(esercizio(), "ciao\n7\n", c.how);
        EXPECT_EQ(exit_code(run.status), 255) << c.name << ": the program must reach its key wait";
        EXPECT_EQ(run.output, c.output) << c.name;
        EXPECT_EQ(run.errors, "") << c.name;
    }
}

TEST(InTerminal, ShowsEachPromptBeforeItWaitsAndTheResultsBeforeTheKey)
{
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio(), {}));
    ASSERT_TRUE(run.shows("Dai stringa: "));
    run.type("ciao\r");
    ASSERT_TRUE(run.shows("Dai numero intero:  "));
    run.type("7\r");
    ASSERT_TRUE(run.waits_for_key());
    // Nothing is flushed at the key wait, so the last line must already be on the screen.
    ASSERT_TRUE(run.shows("Il numero dato e' primo: 1"));
    run.type("\x1b");
    EXPECT_EQ(exit_code(run.finish()), 27);
    EXPECT_EQ(run.screen,
              "Dai stringa: ciao\r\nDai numero intero:  7\r\nLa stringa inverita risulta: oaic"
              "\r\n\r\nIl numero dato e' pari:  0\r\n\r\nIl numero dato e' primo: 1");
    EXPECT_TRUE(same_mode(run.mode(), run.mode_before));
}

TEST(InTerminal, EndsWithTheCodeOfTheKeyAndLeavesTheTerminalAsItWas)
{
    const struct {
        const char *name;
        std::string key;
        int status;
        std::string locale = "C.UTF-8";
    } cases[] = {
        {"Enter", "\r", 13},
        {"Esc", "\x1b", 27},
        {"Ctrl+C, not an interrupt here", "\x03", 3},
        {"Ctrl+\\, not a quit here", "\x1c", 28},
        {"Ctrl+Z, not a suspend here", "\x1a", 26},
        {"Ctrl+S, not flow control here", "\x13", 19},
        {"a", "a", 97},
        {"Shift+A", "A", 65},
        {"Backspace", "\x7f", 8},
        {"F1", "\x1bOP", 0},
        {"Up", "\x1b[A", 0},
        {"Ctrl+Delete", "\x1b[3;5~", 0},
        {"Alt+x", "\x1bx", 0},
        {"è in UTF-8", "\xc3\xa8", 232},  // -24 in the low 8 bits
        {"€ in UTF-8", "\xe2\x82\xac", 0},
        {"è in a single-byte character set", "\xe8", 232, "C"},
    };
    for (const auto &c : cases) {
        TerminalRun run;
        TerminalRun::options how;
        how.piped_input = "ciao\n7\n";
        ASSERT_TRUE(run.start(esercizio({}, c.locale), how)) << c.name;
        ASSERT_TRUE(run.waits_for_key()) << c.name;
        run.type(c.key);
        int status = run.finish();
        EXPECT_EQ(exit_code(status), c.status) << c.name;
        EXPECT_TRUE(same_mode(run.mode(), run.mode_before)) << c.name;
        EXPECT_EQ(run.unread_input(), 0) << c.name << ": part of the key was left for the shell";
    }
}

TEST(InTerminal, TakesKeysTypedAhead)
{
    const struct {
        std::string typed;
        int status;
    } cases[] = {
        {"ciao\r7\rq", 113},
        {"ciao\r7\r\r", 13},  // the Enter arrives as a line feed, typed while in line mode
        {"ciao\r7\rxy", 120},
    };
    for (const auto &c : cases) {
        TerminalRun run;
        ASSERT_TRUE(run.start(esercizio(), {}));
        run.type(c.typed);
        EXPECT_EQ(exit_code(run.finish()), c.status) << c.typed;
        EXPECT_TRUE(same_mode(run.mode(), run.mode_before)) << c.typed;
    }
}

TEST(InTerminal, CtrlCAtAPromptEndsTheProgram)
{
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio(), {}));
    ASSERT_TRUE(run.shows("Dai stringa: "));
    run.type("\x03");
    int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(run.screen.find("Dai numero"), std::string::npos);
}

TEST(InTerminal, EndOfInputAtTheFirstPromptStillAsksForTheNumber)
{
    TerminalRun run;
    ASSERT_TRUE(run.start(esercizio(), {}));
    ASSERT_TRUE(run.shows("Dai stringa: "));
    run.type("\x04");
    ASSERT_TRUE(run.shows("Dai numero intero:  "));
    run.type("7\r");
    ASSERT_TRUE(run.waits_for_key());
    ASSERT_TRUE(run.shows("Il numero dato e' primo: 1"));
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_NE(run.screen.find("La stringa inverita risulta: \r\n\r\nIl numero dato e' pari:  0"), std::string::npos);
}

TEST(InTerminal, RedirectedOutputArrivesWholeAfterTheKey)
{
    TerminalRun run;
    TerminalRun::options how;
    how.output_to_pipe = true;
    ASSERT_TRUE(run.start(esercizio(), how));
    run.type("ciao\r7\r");
    ASSERT_TRUE(run.waits_for_key());
    std::string early;
    read_some(run.output, early, 100);
    EXPECT_EQ(early, "") << "output was written before the key press";
    run.type("a");
    EXPECT_EQ(exit_code(run.finish()), 97);
    EXPECT_EQ(run.redirected_output, DIALOGUE_CIAO_7);
    EXPECT_EQ(run.screen, "ciao\r\n7\r\n");  // the screen shows only what was typed
}

TEST(InTerminal, SignalDuringTheKeyWaitRestoresTheTerminalFirst)
{
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        TerminalRun run;
        TerminalRun::options how;
        how.piped_input = "ciao\n7\n";
        ASSERT_TRUE(run.start(esercizio(), how));
        ASSERT_TRUE(run.waits_for_key());
        kill(run.pid, signal_number);
        int status = run.finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
        EXPECT_TRUE(same_mode(run.mode(), run.mode_before)) << strsignal(signal_number);
    }
}

TEST(InTerminal, HangUpDuringTheKeyWaitEndsItWithMinusOne)
{
    TerminalRun run;
    TerminalRun::options how;
    how.piped_input = "ciao\n7\n";
    how.ignore_hangup = true;
    ASSERT_TRUE(run.start(esercizio(), how));
    ASSERT_TRUE(run.waits_for_key());
    close(run.keyboard);
    run.keyboard = -1;
    EXPECT_EQ(exit_code(wait_for_exit(run.pid)), 255);
    run.pid = -1;
}

}  // namespace
