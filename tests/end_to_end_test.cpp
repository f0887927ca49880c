// The real program, run as a user would run it: with pipes and no terminal at all, and inside a
// pseudo-terminal that each test opens and types into. Every wait here has a deadline, and a
// program that outlives its deadline is killed, so no test can hang.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr auto DEADLINE = 10s;

const std::string DIALOGUE_CIAO_7 =
    "Dai stringa: Dai numero intero:  La stringa inverita risulta: oaic"
    "\n\nIl numero dato e' pari:  0\n\nIl numero dato e' primo: 1";

int milliseconds_left(clock_type::time_point end)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Starts the program in the child after fork; never returns.
[[noreturn]] void exec_program(const std::vector<std::string> &arguments, const std::vector<std::string> &environment)
{
    std::vector<char *> argv = {const_cast<char *>(ESERCIZIO_PATH)};
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const auto &variable : environment)
        envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    execve(ESERCIZIO_PATH, argv.data(), envp.data());
    _exit(127);
}

// Waits for the program to end; kills it at the deadline. Returns its wait status.
int wait_for_exit(pid_t pid)
{
    auto end = clock_type::now() + DEADLINE;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (clock_type::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end before the deadline";
            return -1;
        }
        std::this_thread::sleep_for(2ms);
    }
    return status;
}

int exit_code(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends what fd offers within timeout_ms. Returns the number of bytes appended, 0 if none
// came in time, -1 at end of file or on an error.
long read_some(int fd, std::string &into, int timeout_ms)
{
    pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0)
        return 0;
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0)
        return -1;
    into.append(buffer, static_cast<std::size_t>(got));
    return got;
}

// Appends everything fd still has, until it stays quiet for a moment.
void drain(int fd, std::string &into)
{
    while (read_some(fd, into, 50) > 0) {
    }
}

struct piped_run {
    int status;
    std::string output;
    std::string errors;
};

// Runs the program in a session of its own, so it has no controlling terminal, with standard
// input, output and error on pipes.
piped_run run_without_terminal(const std::string &input, const std::vector<std::string> &arguments = {})
{
    std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading before all input is written
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        exec_program(arguments, {"LC_ALL=C.UTF-8"});
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    piped_run run = {0, "", ""};
    std::size_t written = 0;
    int input_fd = in[1];
    bool output_open = true, errors_open = true;
    auto end = clock_type::now() + DEADLINE;
    while ((output_open || errors_open) && clock_type::now() < end) {
        if (input_fd >= 0 && written < input.size()) {
            ssize_t put = write(input_fd, input.data() + written, input.size() - written);
            if (put > 0)
                written += static_cast<std::size_t>(put);
            else if (errno != EAGAIN)
                written = input.size();
        }
        if (input_fd >= 0 && written == input.size()) {
            close(input_fd);
            input_fd = -1;
        }
        if (output_open)
            output_open = read_some(out[0], run.output, 1) >= 0;
        if (errors_open)
            errors_open = read_some(err[0], run.errors, 1) >= 0;
    }
    if (input_fd >= 0)
        close(input_fd);
    close(out[0]);
    close(err[0]);
    run.status = wait_for_exit(pid);
    return run;
}

TEST(WithoutTerminal, WritesTheDialogueExactlyAndEndsWithMinusOne)
{
    piped_run run = run_without_terminal("ciao\n7\n");
    EXPECT_EQ(run.output, DIALOGUE_CIAO_7);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(exit_code(run.status), 255);  // -1: there is no console to read a key from
}

TEST(WithoutTerminal, IgnoresItsArguments)
{
    piped_run run = run_without_terminal("ciao\n7\n", {"--help", "-v", "file.txt"});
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
        {"no input at all", "", "", "1", "0"},
        {"bytes above 127", "\xe0\xe8\n1\n", "\xe8\xe0", "0", "0"},
    };
    for (const auto &c : cases) {
        piped_run run = run_without_terminal(c.input);
        EXPECT_EQ(run.output, "Dai stringa: Dai numero intero:  La stringa inverita risulta: " + c.text +
                                  "\n\nIl numero dato e' pari:  " + c.even + "\n\nIl numero dato e' primo: " + c.prime)
            << c.name;
        EXPECT_EQ(run.errors, "") << c.name;
        EXPECT_EQ(exit_code(run.status), 255) << c.name;
    }
}

// A program running in a pseudo-terminal of the test's own, which is its controlling terminal.
struct TerminalRun {
    pid_t pid = -1;
    int keyboard = -1;  // the terminal's master side: what is written is typed, what is read is shown
    int device = -1;    // the terminal itself, held open to read its mode and its input queue
    int output = -1;    // standard output's pipe, when it is not the terminal
    std::string screen;
    std::string redirected_output;
    termios mode_before = {};

    struct options {
        std::optional<std::string> piped_input;  // standard input from a pipe instead of the terminal
        bool output_to_pipe = false;
        std::string locale = "C.UTF-8";
        bool ignore_hangup = false;  // as under nohup
    };

    bool start(const options &how)
    {
        if (openpty(&keyboard, &device, nullptr, nullptr, nullptr) != 0)
            return false;
        tcgetattr(device, &mode_before);
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (how.piped_input) {
            if (pipe(in) != 0)
                return false;
            std::string input = *how.piped_input;  // small: fits in the pipe at once
            if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
                return false;
            close(in[1]);
        }
        if (how.output_to_pipe && pipe(out) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(device, TIOCSCTTY, 0);
            dup2(how.piped_input ? in[0] : device, 0);
            dup2(how.output_to_pipe ? out[1] : device, 1);
            dup2(device, 2);
            for (int fd : {keyboard, device, in[0], out[0], out[1]})
                if (fd > 2)
                    close(fd);
            if (how.ignore_hangup)
                std::signal(SIGHUP, SIG_IGN);
            exec_program({}, {"LC_ALL=" + how.locale});
        }
        if (how.piped_input)
            close(in[0]);
        if (how.output_to_pipe) {
            close(out[1]);
            output = out[0];
        }
        return pid > 0;
    }

    void type(const std::string &keys) const
    {
        ASSERT_EQ(write(keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the screen until it shows text; false if it does not by the deadline.
    bool shows(const std::string &text)
    {
        auto end = clock_type::now() + DEADLINE;
        while (screen.find(text) == std::string::npos) {
            if (clock_type::now() > end || read_some(keyboard, screen, milliseconds_left(end)) < 0)
                return false;
        }
        return true;
    }

    // Waits until the program has switched the terminal out of line mode for its key wait.
    bool waits_for_key() const
    {
        auto end = clock_type::now() + DEADLINE;
        for (termios now; clock_type::now() < end; std::this_thread::sleep_for(2ms))
            if (tcgetattr(device, &now) == 0 && (now.c_lflag & ICANON) == 0)
                return true;
        return false;
    }

    termios mode() const
    {
        termios now = {};
        tcgetattr(device, &now);
        return now;
    }

    // Bytes typed but not read by anyone.
    int unread_input() const
    {
        int count = -1;
        ioctl(device, FIONREAD, &count);
        return count;
    }

    // Waits for the program to end and collects what it showed and wrote. Returns its wait status.
    int finish()
    {
        int status = wait_for_exit(pid);
        pid = -1;
        drain(keyboard, screen);
        if (output >= 0)
            drain(output, redirected_output);
        return status;
    }

    ~TerminalRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {keyboard, device, output})
            if (fd >= 0)
                close(fd);
    }
};

bool same_mode(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(InTerminal, ShowsEachPromptBeforeItWaitsAndTheResultsBeforeTheKey)
{
    TerminalRun run;
    ASSERT_TRUE(run.start({}));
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
        how.locale = c.locale;
        ASSERT_TRUE(run.start(how)) << c.name;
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
        ASSERT_TRUE(run.start({}));
        run.type(c.typed);
        EXPECT_EQ(exit_code(run.finish()), c.status) << c.typed;
        EXPECT_TRUE(same_mode(run.mode(), run.mode_before)) << c.typed;
    }
}

TEST(InTerminal, CtrlCAtAPromptEndsTheProgram)
{
    TerminalRun run;
    ASSERT_TRUE(run.start({}));
    ASSERT_TRUE(run.shows("Dai stringa: "));
    run.type("\x03");
    int status = run.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(run.screen.find("Dai numero"), std::string::npos);
}

TEST(InTerminal, EndOfInputAtTheFirstPromptStillAsksForTheNumber)
{
    TerminalRun run;
    ASSERT_TRUE(run.start({}));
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
    ASSERT_TRUE(run.start(how));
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
        ASSERT_TRUE(run.start(how));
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
    ASSERT_TRUE(run.start(how));
    ASSERT_TRUE(run.waits_for_key());
    close(run.keyboard);
    run.keyboard = -1;
    EXPECT_EQ(exit_code(wait_for_exit(run.pid)), 255);
    run.pid = -1;
}

}  // namespace
