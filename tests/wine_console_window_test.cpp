// The Windows build in a wine console window, on an X display of the test's own with an Italian
// keyboard layout, where keys arrive as real key presses and releases with their modifiers, as
// from a user at a Windows console. A batch file switches the console to code page 1252, runs the
// program with both inputs from a file and writes its exit status to a file. console_probe, a
// helper in the same console, tells when the key wait has begun and what the console's input
// mode is before and after, so nothing is read off the screen. The X server, the wine prefix and
// every process are the test's own, each wait has a deadline, and what was started is ended by
// its process id (the wine processes by `wineserver -k` for the test's prefix).
#include "deadline_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far beyond what a step takes (a few seconds, a wine prefix half a minute), as on a loaded
// machine a step can take many times as long; a deadline is waited out only when a step fails.
constexpr auto PREFIX_DEADLINE = 600s;  // a new wine prefix
constexpr auto STEP_DEADLINE = 120s;    // a window to appear, the wait to begin, the program to end

using text_list = std::vector<std::string>;

// The test's environment with the variables given set to the values given (NAME=value each).
text_list environment_with(const text_list &settings)
{
    text_list environment = settings;
    for (char **variable = environ; *variable != nullptr; ++variable) {
        std::string entry = *variable;
        bool overridden = false;
        for (const auto &setting : settings) {
            std::string name = setting.substr(0, setting.find('=') + 1);
            overridden = overridden || entry.rfind(name, 0) == 0;
        }
        if (!overridden)
            environment.push_back(entry);
    }
    return environment;
}

struct started_process {
    pid_t pid = -1;
    int output = -1;  // standard output's pipe, when it is read
};

// Starts argv (searched in PATH) in a session of its own without a terminal, in the directory
// given, standard input from /dev/null, standard error to /dev/null and standard output to a
// pipe if asked for, else to /dev/null. fd_3, if not -1, becomes the program's descriptor 3.
started_process start_process(const text_list &argv, const text_list &environment, const fs::path &directory,
                              bool read_output, int fd_3 = -1)
{
    int output[2] = {-1, -1};
    if (read_output && pipe(output) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(read_output ? output[1] : null, 1);
        dup2(null, 2);
        if (fd_3 != -1)
            dup2(fd_3, 3);
        std::vector<char *> args, envp;
        for (const auto &argument : argv)
            args.push_back(const_cast<char *>(argument.c_str()));
        args.push_back(nullptr);
        for (const auto &variable : environment)
            envp.push_back(const_cast<char *>(variable.c_str()));
        envp.push_back(nullptr);
        std::signal(SIGPIPE, SIG_DFL);
        if (chdir(directory.c_str()) == 0)
            execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (read_output)
        close(output[1]);
    return {pid, read_output ? output[0] : -1};
}

// Runs a command to its end within the deadline. Its standard output, or nullopt if it could not
// be run, overran the deadline (and was ended) or did not exit with status 0.
std::optional<std::string> run(const text_list &argv, const text_list &environment,
                               deadline_clock::duration deadline = STEP_DEADLINE)
{
    started_process process = start_process(argv, environment, fs::current_path(), true);
    if (process.pid == -1)
        return std::nullopt;
    std::string output;
    auto end = deadline_clock::now() + deadline;
    for (;;) {
        pollfd ready = {process.output, POLLIN, 0};
        if (poll(&ready, 1, milliseconds_left(end)) <= 0)
            break;
        char buffer[4096];
        ssize_t got = read(process.output, buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(process.output);
    std::optional<int> status = wait_within(process.pid, end - deadline_clock::now());
    if (!status) {
        end_process(process.pid);
        return std::nullopt;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return output;
}

// The file's contents, or nullopt while there is no such file.
std::optional<std::string> file_text(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the file to appear, at most until the deadline.
std::optional<std::string> await_file(const fs::path &file)
{
    auto end = deadline_clock::now() + STEP_DEADLINE;
    while (deadline_clock::now() < end) {
        if (auto text = file_text(file))
            return text;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// The number a file written by the batch file starts with (cmd writes "97 " and a line end).
std::optional<long> number_in(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    char *end = nullptr;
    long number = std::strtol(text->c_str(), &end, 10);
    return end != text->c_str() ? std::optional<long>(number) : std::nullopt;
}

// How the program's standard input and its key wait are set up in one console window.
enum class batch_kind {
    INPUT_FROM_FILE,     // both inputs from input.txt; console_probe tells when the wait begins
    INPUT_FROM_CONSOLE,  // both inputs typed into the console, so that the Enter of the integer is real
    INTERRUPTED,         // the program in the background, console_probe sends Ctrl+C during the wait
};

// The batch file run in a window of the title given. Code page 1252, where è is 0xe8 and AltGr+e
// gives € as 0x80: under wine, code page 65001 gives è a wrong code (see doc/platforms.md).
std::string batch_file(batch_kind kind, const std::string &title)
{
    std::string batch = "@echo off\r\ntitle " + title + "\r\nchcp 1252 >nul\r\n";
    batch += "..\\console_probe.exe mode > mode_before.txt\r\n";
    switch (kind) {
    case batch_kind::INPUT_FROM_FILE:
    case batch_kind::INPUT_FROM_CONSOLE:
        batch += "start /b ..\\console_probe.exe await-wait waiting.txt\r\n";
        batch += kind == batch_kind::INPUT_FROM_FILE ? "..\\esercizio.exe < input.txt\r\n" : "..\\esercizio.exe\r\n";
        batch += "echo %errorlevel% > status.txt\r\n..\\console_probe.exe mode > mode_after.txt\r\n";
        break;
    case batch_kind::INTERRUPTED:
        // Ctrl+C goes to every process in the console, cmd too, so the probe itself reports the
        // mode that the program's end leaves.
        batch += "start /b ..\\esercizio.exe < input.txt\r\n..\\console_probe.exe interrupt-wait mode_after.txt\r\n";
        break;
    }
    return batch;
}

class WineConsoleWindow : public testing::Test {
  protected:
    // The X server and the wine prefix, shared by all tests: set up once, ended once.
    static inline fs::path work;
    static inline pid_t x_server = -1;
    static inline std::string display;
    static inline std::string setup_failure;
    static inline int case_number = 0;

    static text_list wine_environment()
    {
        return environment_with({"WINEPREFIX=" + (work / "prefix").string(),
                                 "DISPLAY=" + display,
                                 "WINEDEBUG=-all",
                                 "WINEDLLOVERRIDES=mscoree,mshtml="});
    }

    static void SetUpTestSuite()
    {
        const char *program = std::getenv("ESERCIZIO_WINDOWS_EXE");
        const char *probe = std::getenv("ESERCIZIO_CONSOLE_PROBE_EXE");
        if (program == nullptr || probe == nullptr)
            return;
        char pattern[] = "/tmp/esercizio-console-window-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            setup_failure = "no working directory";
            return;
        }
        work = pattern;
        std::error_code error;
        fs::copy_file(program, work / "esercizio.exe", error);
        if (!error)
            fs::copy_file(probe, work / "console_probe.exe", error);
        if (error) {
            setup_failure = "cannot copy the programs: " + error.message();
            return;
        }
        if (!start_x_server())
            return;
        text_list x = environment_with({"DISPLAY=" + display});
        // No autorepeat, so that a key held down is not repeated however long its release takes.
        if (!run({"setxkbmap", "it"}, x) || !run({"xset", "r", "off"}, x)) {
            setup_failure = "cannot set the keyboard layout or turn autorepeat off";
            return;
        }
        // The prefix is made without a display, so that no installer dialogue waits for a click.
        text_list prefix_only = environment_with({"WINEPREFIX=" + (work / "prefix").string(),
                                                  "DISPLAY=",
                                                  "WINEDEBUG=-all",
                                                  "WINEDLLOVERRIDES=mscoree,mshtml="});
        if (!run({"wineboot", "-i"}, prefix_only, PREFIX_DEADLINE)) {
            setup_failure = "wineboot could not make the wine prefix";
            return;
        }
        // Then a server that stays, so that wine's own processes, once started with the display by
        // the first window, serve every window after it instead of starting again for each.
        if (!run({"wineserver", "-w"}, prefix_only) || !start_lasting_wine_server())
            setup_failure = "cannot start a lasting wine server";
    }

    // The server puts itself in the background, with the streams it was given: none of them is
    // a pipe that the test would wait on.
    static bool start_lasting_wine_server()
    {
        pid_t server = start_process({"wineserver", "-p"}, wine_environment(), work, false).pid;
        std::optional<int> status = server == -1 ? std::nullopt : wait_within(server, STEP_DEADLINE);
        if (!status && server != -1)
            end_process(server);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // Xvfb on a display it picks itself, kept from resetting (and losing the layout) between clients.
    static bool start_x_server()
    {
        int number[2];
        if (pipe(number) != 0) {
            setup_failure = "pipe failed";
            return false;
        }
        x_server =
            start_process({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                          environment_with({}),
                          work,
                          false,
                          number[1])
                .pid;
        close(number[1]);
        std::string said;
        auto end = deadline_clock::now() + STEP_DEADLINE;
        while (said.find('\n') == std::string::npos) {
            pollfd ready = {number[0], POLLIN, 0};
            char buffer[16];
            ssize_t got = 0;
            if (poll(&ready, 1, milliseconds_left(end)) <= 0 || (got = read(number[0], buffer, sizeof buffer)) <= 0)
                break;
            said.append(buffer, static_cast<std::size_t>(got));
        }
        close(number[0]);
        if (said.find('\n') == std::string::npos) {
            setup_failure = "Xvfb did not say its display";
            return false;
        }
        display = ":" + said.substr(0, said.find('\n'));
        return true;
    }

    static void TearDownTestSuite()
    {
        if (fs::exists(work / "prefix"))
            run({"wineserver", "-k"}, wine_environment());
        if (x_server != -1)
            end_process(x_server);
        if (!work.empty())
            fs::remove_all(work);
    }

    void SetUp() override
    {
        if (std::getenv("ESERCIZIO_WINDOWS_EXE") == nullptr || std::getenv("ESERCIZIO_CONSOLE_PROBE_EXE") == nullptr)
            GTEST_SKIP() << "ESERCIZIO_WINDOWS_EXE and ESERCIZIO_CONSOLE_PROBE_EXE name no Windows build; "
                            "make test-windows sets them";
        ASSERT_EQ(setup_failure, "");
    }

    // Runs xdotool on the test's display; false if it fails.
    static bool xdotool(const text_list &arguments)
    {
        text_list argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, environment_with({"DISPLAY=" + display})).has_value();
    }

    // One console window, from the start of its batch file to its end.
    struct window {
        fs::path directory;
        pid_t console = -1;
        std::string id;  // the X window
    };

    // Starts the batch file in a new console window and gives that window the keyboard focus.
    // The window's id is empty, and all is ended, if it did not appear or take the focus.
    static window open_window(batch_kind kind)
    {
        window opened;
        opened.directory = work / ("case-" + std::to_string(++case_number));
        fs::create_directory(opened.directory);
        // A title of its own, so that the window of a case before, still closing, is not taken for it.
        std::string title = "esercizio case " + std::to_string(case_number) + " window";
        std::ofstream(opened.directory / "input.txt", std::ios::binary) << "ciao\r\n7\r\n";
        std::ofstream(opened.directory / "run.bat", std::ios::binary) << batch_file(kind, title);
        opened.console =
            start_process({"wineconsole", "cmd", "/c", "run.bat"}, wine_environment(), opened.directory, false).pid;
        auto end = deadline_clock::now() + STEP_DEADLINE;
        while (opened.id.empty() && deadline_clock::now() < end) {
            std::optional<std::string> found =
                run({"xdotool", "search", "--onlyvisible", "--name", title}, environment_with({"DISPLAY=" + display}));
            if (found && !found->empty())
                opened.id = found->substr(0, found->find('\n'));
            else
                std::this_thread::sleep_for(100ms);
        }
        if (!opened.id.empty() && !xdotool({"windowfocus", "--sync", opened.id}))
            opened.id.clear();
        if (opened.id.empty())
            end_window(opened);
        return opened;
    }

    // Waits for the window's processes to end; ends them all if they overrun. True if they ended.
    static bool close_window(const window &opened)
    {
        if (opened.console != -1 && wait_within(opened.console, STEP_DEADLINE))
            return true;
        end_window(opened);
        return false;
    }

    static void end_window(const window &opened)
    {
        if (opened.console != -1)
            end_process(opened.console);
        run({"wineserver", "-k"}, wine_environment());
    }
};

struct key_case {
    const char *name;
    text_list keys;  // xdotool's arguments, given once the wait has begun
    int status;
};

// The keys leave the wait going on: q, pressed after them, ends it with 113. The console's events
// are read in the order they came, so that 113 shows that the keys before q did not end the wait.
constexpr int GOES_ON = 1000;

TEST_F(WineConsoleWindow, EndsWithTheCodeOfTheKeyPressed)
{
    const key_case cases[] = {
        {"a", {"key", "a"}, 97},
        {"Shift+a", {"key", "shift+a"}, 65},
        {"Enter", {"key", "Return"}, 13},
        {"Esc", {"key", "Escape"}, 27},
        {"Backspace", {"key", "BackSpace"}, 8},
        {"Ctrl+C, an ordinary key here", {"key", "ctrl+c"}, 3},
        {"F1", {"key", "F1"}, 0},
        {"Up", {"key", "Up"}, 0},
        {"Home", {"key", "Home"}, 0},
        {"è, 0xe8 in code page 1252", {"key", "egrave"}, -24},
        {"AltGr+e, € (0x80 in code page 1252)", {"key", "ISO_Level3_Shift+e"}, -128},
        {"Alt+a", {"key", "alt+a"}, 0},
        {"Alt+z, the last letter", {"key", "alt+z"}, 0},
        {"Alt+Shift+Z, the last letter", {"key", "alt+shift+z"}, 0},
        {"keypad Enter", {"key", "KP_Enter"}, 13},
        {"keypad +", {"key", "KP_Add"}, 43},
        {"Shift alone", {"key", "Shift_L"}, GOES_ON},
        {"Ctrl alone", {"key", "Control_L"}, GOES_ON},
        {"Alt alone", {"key", "Alt_L"}, GOES_ON},
        {"AltGr alone", {"key", "ISO_Level3_Shift"}, GOES_ON},
        {"Caps Lock, on and off again", {"key", "Caps_Lock", "Caps_Lock"}, GOES_ON},
        {"a mouse click in the window", {"click", "1"}, GOES_ON},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window opened = open_window(batch_kind::INPUT_FROM_FILE);
        ASSERT_NE(opened.id, "") << "no console window";
        ASSERT_TRUE(xdotool({"mousemove", "--window", opened.id, "40", "40"}));
        EXPECT_TRUE(await_file(opened.directory / "waiting.txt")) << "the key wait did not begin";
        EXPECT_TRUE(xdotool(c.keys));
        if (c.status == GOES_ON) {
            EXPECT_TRUE(xdotool({"key", "q"}));
        }
        EXPECT_TRUE(close_window(opened)) << "the console window did not close";
        EXPECT_EQ(number_in(file_text(opened.directory / "status.txt")), c.status == GOES_ON ? 113 : c.status);
        std::optional<long> mode_before = number_in(file_text(opened.directory / "mode_before.txt"));
        EXPECT_TRUE(mode_before);
        EXPECT_EQ(number_in(file_text(opened.directory / "mode_after.txt")), mode_before);
    }
}

// The Enter that confirms the integer goes down before the wait and comes up during it; q after
// it gives 113 only if its release left the wait going on.
TEST_F(WineConsoleWindow, TheReleaseOfTheEnterThatConfirmedTheIntegerLeavesTheWaitGoingOn)
{
    window opened = open_window(batch_kind::INPUT_FROM_CONSOLE);
    ASSERT_NE(opened.id, "") << "no console window";
    EXPECT_TRUE(xdotool({"key", "c", "i", "a", "o", "Return", "7"}));
    EXPECT_TRUE(xdotool({"keydown", "Return"}));
    EXPECT_TRUE(await_file(opened.directory / "waiting.txt")) << "the key wait did not begin";
    EXPECT_TRUE(xdotool({"keyup", "Return"}));
    EXPECT_TRUE(xdotool({"key", "q"}));
    EXPECT_TRUE(close_window(opened)) << "the console window did not close";
    EXPECT_EQ(number_in(file_text(opened.directory / "status.txt")), 113);
}

// Wine's console turns no key into Ctrl+Break and cannot send CTRL_BREAK_EVENT, but a Ctrl+C sent
// by another process during the wait is a control event too, ending the program by default.
TEST_F(WineConsoleWindow, AControlEventDuringTheWaitEndsTheProgramWithTheModePutBack)
{
    window opened = open_window(batch_kind::INTERRUPTED);
    ASSERT_NE(opened.id, "") << "no console window";
    std::optional<long> mode_after = number_in(await_file(opened.directory / "mode_after.txt"));
    EXPECT_TRUE(close_window(opened)) << "the program did not end";
    std::optional<long> mode_before = number_in(file_text(opened.directory / "mode_before.txt"));
    EXPECT_TRUE(mode_before);
    EXPECT_EQ(mode_after, mode_before) << "the console's input mode was not put back";
}

}  // namespace
