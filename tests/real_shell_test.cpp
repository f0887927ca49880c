// The program as a job of real interactive shells, each leading a pseudo-terminal of the test's
// own with job control on: stopped at its key wait, sent to the background and brought back as a
// user types it, it must resume its wait in the foreground, end with the key's code as the shell
// reports it, and leave a shell that still reads and runs a command.
#include "deadline_wait.h"
#include "dialogue_fixture.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Far beyond what each step takes, so that it holds on a loaded machine.
constexpr auto DEADLINE = 20s;

// mksh run by root keeps a PS1 from the environment only if it has a '#' in it.
const std::string PROMPT = "READY# ";
const std::string LAST_LINE = dialogue_last_line(dialogue_fixture());
const std::string RESUMED_MARK = "(the test saw the key wait resume)";

// Prints "STATUS=<the last job's exit status> MARK2": the sum shows that the shell ran the
// command, which its echo alone would not.
const std::string POSIX_STATUS_COMMAND = "echo STATUS=$? MARK$((1+1))";
// fish's fg leaves $status 0, so a handler keeps each process's exit status instead.
const std::string FISH_STATUS_COMMAND = "echo STATUS=$job_status MARK(math 1+1)";
const std::string FISH_SETUP = "function fish_prompt; echo -n '" + PROMPT +
                               "'; end; function keep_status --on-process-exit 0; set -g job_status $argv[3]; end";

struct shell_kind {
    std::string name;  // the executable, looked up in PATH
    std::vector<std::string> arguments;
    std::string package;
    std::string status_command;
    std::string stop_report;     // a word of the shell's report of a stopped job
    bool reports_stops_at_once;  // a background job's stop as it happens, not at the next prompt
    // fg sends SIGCONT only to a job the shell has seen stop, so an fg right after bg is lost when
    // the job stops in the background meanwhile, as any job that reads the terminal there would
    // (cat, say): the shell reports the stop, and a second fg resumes it.
    bool loses_fg_right_after_bg;
};

const shell_kind SHELLS[] = {
    {"bash", {"--norc", "--noprofile", "-i"}, "bash", POSIX_STATUS_COMMAND, "Stopped", false, true},
    {"dash", {"-i"}, "dash", POSIX_STATUS_COMMAND, "Stopped", false, false},
    {"zsh", {"-f", "-i"}, "zsh", POSIX_STATUS_COMMAND, "suspended", true, true},
    {"fish", {"--no-config", "-i", "-C", FISH_SETUP}, "fish", FISH_STATUS_COMMAND, "has stopped", true, false},
    {"mksh", {"-i"}, "mksh", POSIX_STATUS_COMMAND, "Stopped", false, false},
    {"busybox", {"sh", "-i"}, "busybox", POSIX_STATUS_COMMAND, "Stopped", false, false},
};

enum class step {
    start,                    // in the foreground, until the key wait
    start_in_background,      // with &
    start_with_delayed_stop,  // with the shim, which holds back the calls by which the program stops
    stop,                     // SIGTSTP during the key wait, as Ctrl+Z in a shell's terminal
    bg,
    own_stop,               // the program stops itself, continued in the background
    own_stop_or_its_start,  // or, with the shim, is about to
    fg,
    bg_and_fg_on_one_line,
};

struct sequence {
    const char *name;
    std::vector<step> steps;
};

const sequence SEQUENCES[] = {
    {"StopThenFg", {step::start, step::stop, step::fg}},
    {"StopBgThenFg", {step::start, step::stop, step::bg, step::own_stop, step::fg}},
    {"StartedWithAmpersandThenFg", {step::start_in_background, step::own_stop, step::fg}},
    {"StopThenBgAndFgOnOneLine", {step::start, step::stop, step::bg_and_fg_on_one_line}},
    // fg while the stop the program decided in the background is still to come: the shell finds
    // the job running, and a stop after that would come in the foreground.
    {"FgBeforeItsOwnStopInTheBackground",
     {step::start_with_delayed_stop, step::stop, step::bg, step::own_stop_or_its_start, step::fg}},
};

// Every process there is now, as /proc lists them.
std::vector<pid_t> all_processes()
{
    std::vector<pid_t> processes;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return processes;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0)
            processes.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return processes;
}

// The processes still running in the session whose leader is given, the leader left out.
std::vector<pid_t> others_in_session(pid_t leader)
{
    std::vector<pid_t> members;
    for (pid_t pid : all_processes()) {
        std::optional<process_status> status = read_process_status(pid);
        if (pid != leader && status && status->session == leader && status->state != 'Z')
            members.push_back(pid);
    }
    return members;
}

std::optional<std::filesystem::path> find_in_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// An interactive shell leading the session of a pseudo-terminal, in a folder of its own that is
// also its HOME, so that it reads no user's configuration.
struct shell_session {
    pid_t shell = -1;
    int keyboard = -1;  // the terminal's master side: what is written is typed, what is read is shown
    int device = -1;    // the terminal itself, held open to read its mode from outside
    std::string screen;
    std::filesystem::path folder;
    pid_t program = -1;

    ~shell_session()
    {
        if (shell > 0) {
            kill(shell, SIGKILL);
            // The shell stays a zombie until it is waited for, so its session id is not reused
            // meanwhile; a job may be forking as it is killed.
            auto end = deadline_clock::now() + DEADLINE;
            for (std::vector<pid_t> left; !(left = others_in_session(shell)).empty() && deadline_clock::now() < end;)
                for (pid_t pid : left)
                    kill(pid, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
        for (int fd : {keyboard, device})
            if (fd >= 0)
                close(fd);
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
};

bool start_shell(shell_session &session, const std::filesystem::path &shell_path, const shell_kind &kind)
{
    std::string folder_template = (std::filesystem::temp_directory_path() / "esercizio-shell-XXXXXX").string();
    if (mkdtemp(folder_template.data()) == nullptr)
        return false;
    session.folder = folder_template;
    std::ofstream(session.folder / "input") << "ciao\n7\n";
    // Wide, so that no line editor scrolls or wraps a command as it echoes it.
    winsize size = {50, 1000, 0, 0};
    if (openpty(&session.keyboard, &session.device, nullptr, nullptr, &size) != 0)
        return false;
    const char *path = std::getenv("PATH");
    std::vector<std::string> environment = {
        "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + session.folder.string(),
        "TERM=dumb",
        "PS1=" + PROMPT,
        "LC_ALL=C.UTF-8",
#ifdef ESERCIZIO_SANITIZED
        // The shim comes before the sanitizer's run-time in the program's libraries.
        "ASAN_OPTIONS=verify_asan_link_order=0",
#endif
    };
    std::vector<std::string> arguments = {shell_path.string()};
    arguments.insert(arguments.end(), kind.arguments.begin(), kind.arguments.end());
    std::vector<char *> argv, envp;
    for (auto &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    session.shell = fork();
    if (session.shell == 0) {
        setsid();
        ioctl(session.device, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            dup2(session.device, fd);
        close(session.device);
        close(session.keyboard);
        if (chdir(session.folder.c_str()) != 0)
            _exit(127);
        std::signal(SIGPIPE, SIG_DFL);  // an ignored signal is inherited
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return session.shell > 0;
}

void type(const shell_session &session, const std::string &keys)
{
    ASSERT_EQ(write(session.keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Types a command line and returns where the screen stood before it.
std::size_t type_line(const shell_session &session, const std::string &line)
{
    std::size_t before = session.screen.size();
    type(session, line + "\r");
    return before;
}

// Reads the screen until done() holds; false if it does not by the deadline. Processes change
// state without a word on the screen, so done() is asked again every few milliseconds.
bool wait_until(shell_session &session, const std::function<bool()> &done)
{
    auto end = deadline_clock::now() + DEADLINE;
    while (!done()) {
        if (deadline_clock::now() > end || read_some(session.keyboard, session.screen, 2) < 0)
            return false;
    }
    return true;
}

std::size_t find_from(const shell_session &session, const std::string &text, std::size_t from)
{
    return from == std::string::npos ? std::string::npos : session.screen.find(text, from);
}

bool shown_from(const shell_session &session, const std::string &text, std::size_t from)
{
    return find_from(session, text, from) != std::string::npos;
}

// A prompt after the end of the line typed from there: one shown before the shell ran the line,
// as fish's repainted at each key, is not counted.
bool prompt_after_line(const shell_session &session, std::size_t typed_from)
{
    return shown_from(session, PROMPT, find_from(session, "\n", typed_from));
}

// The shell's report of a stopped job after that point, then its prompt.
bool stop_reported_from(const shell_session &session, const shell_kind &kind, std::size_t from)
{
    return shown_from(session, PROMPT, find_from(session, kind.stop_report, from));
}

std::optional<pid_t> find_program(pid_t shell)
{
    static const std::filesystem::path program = std::filesystem::canonical(ESERCIZIO_PATH);
    for (pid_t pid : all_processes()) {
        std::optional<process_status> status = read_process_status(pid);
        std::error_code error;  // it may have ended meanwhile
        if (status && status->parent == shell &&
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
            return pid;
    }
    return std::nullopt;
}

// How often the process has left the processor: a stopped one never does, so a count that has
// grown since its stop shows that it was continued, even if it has stopped again since.
long context_switches(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        long count = 0;
        if (fields >> name >> count && (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:"))
            total += count;
    }
    return total;
}

bool stopped(const shell_session &session)
{
    std::optional<process_status> status = read_process_status(session.program);
    return status && status->state == 'T';
}

bool ended(const shell_session &session)
{
    std::optional<process_status> status = read_process_status(session.program);
    return !status || status->state == 'Z' || status->parent != session.shell;
}

// Its group has the terminal.
bool in_foreground(const shell_session &session)
{
    std::optional<process_status> status = read_process_status(session.program);
    return status && status->terminal_group == status->group;
}

// Running in the foreground with the terminal in key mode: only the program sets that mode while
// the shell has handed it the terminal.
bool waits_for_key(const shell_session &session)
{
    std::optional<process_status> status = read_process_status(session.program);
    termios mode = {};
    return status && status->state != 'T' && status->state != 'Z' && status->terminal_group == status->group &&
           tcgetattr(session.device, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// Types the line that brings the program to the foreground. Whether its key wait resumed, or
// nothing by the deadline. false: it stopped again after fg, which only a second fg would
// resume. The shell shows that by taking the terminal back from it, or, when that is too quick
// to see and the screen held nothing more to come when the line was typed, by its prompt.
std::optional<bool> bring_to_foreground(shell_session &session, const std::string &line, bool prompt_tells)
{
    std::size_t typed = type_line(session, line);
    bool handed_over = false, resumed = false, stopped_again = false;
    if (!wait_until(session, [&] {
            handed_over = handed_over || in_foreground(session);
            resumed = waits_for_key(session);
            stopped_again = stopped(session) && !in_foreground(session) &&
                            (handed_over || (prompt_tells && prompt_after_line(session, typed)));
            return resumed || stopped_again;
        }))
        return std::nullopt;
    return resumed;
}

// Writes the text on the terminal's screen, as the program would, and returns where it ends
// once it shows, npos if it does not by the deadline. The terminal shows what is written on it
// in order, so all that the shell wrote before is on the screen by then; it may arrive late
// otherwise, as the terminal passes it on a moment after the write.
std::size_t mark_screen(shell_session &session, const std::string &text)
{
    std::size_t before = session.screen.size();
    if (write(session.device, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        !wait_until(session, [&] { return shown_from(session, text, before); }))
        return std::string::npos;
    return find_from(session, text, before) + text.size();
}

std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}

using row = std::tuple<shell_kind, sequence>;

class RealShell : public testing::TestWithParam<row> {};

TEST_P(RealShell, KeyWaitResumesInTheForegroundAndTheShellGoesOn)
{
    // Not a structured binding: clang before 16 cannot capture one in a lambda.
    const shell_kind &kind = std::get<0>(GetParam());
    const sequence &order = std::get<1>(GetParam());
    std::optional<std::filesystem::path> shell_path = find_in_path(kind.name);
    if (!shell_path)
        GTEST_SKIP() << kind.name << " is missing (apt-get install " << kind.package << ")";
    shell_session session;
    ASSERT_TRUE(start_shell(session, *shell_path, kind));
    ASSERT_TRUE(wait_until(session, [&] { return shown_from(session, PROMPT, 0); })) << "no prompt:\n"
                                                                                     << session.screen;
    const std::string program = quoted(ESERCIZIO_PATH) + " < input";
    const std::filesystem::path marker = session.folder / "marker";
    std::size_t last_command = 0;
    std::size_t resumed_at = std::string::npos;  // where the screen stood when the key wait resumed
    long switches_at_stop = 0;
    auto found = [&] {
        session.program = find_program(session.shell).value_or(-1);
        return session.program > 0;
    };

    for (step next : order.steps) {
        switch (next) {
        case step::start:
        case step::start_with_delayed_stop:
            last_command =
                type_line(session,
                          next == step::start ? program
                                              : "env LD_PRELOAD=" + quoted(STOP_DELAY_SHIM_PATH) +
                                                    " STOP_DELAY_MARKER=" + quoted(marker.string()) + " " + program);
            ASSERT_TRUE(wait_until(session, found)) << "the program did not start:\n" << session.screen;
            ASSERT_TRUE(wait_until(
                session, [&] { return shown_from(session, LAST_LINE, last_command) && waits_for_key(session); }))
                << "no key wait:\n"
                << session.screen;
            break;
        case step::start_in_background:
            last_command = type_line(session, program + " &");
            ASSERT_TRUE(wait_until(session, found)) << "the program did not start:\n" << session.screen;
            break;
        case step::stop: {
            std::size_t before = session.screen.size();
            kill(session.program, SIGTSTP);
            ASSERT_TRUE(
                wait_until(session, [&] { return stopped(session) && stop_reported_from(session, kind, before); }))
                << "no stop reported:\n"
                << session.screen;
            switches_at_stop = context_switches(session.program);
            break;
        }
        case step::bg:
            // Not the prompt: busybox may leave it unwritten when the job stops again meanwhile.
            last_command = type_line(session, "bg");
            ASSERT_TRUE(wait_until(session, [&] { return context_switches(session.program) > switches_at_stop; }))
                << "bg did not continue it:\n"
                << session.screen;
            break;
        case step::own_stop:
        case step::own_stop_or_its_start:
            ASSERT_TRUE(wait_until(session,
                                   [&] {
                                       return stopped(session) ||
                                              (next == step::own_stop_or_its_start && std::filesystem::exists(marker));
                                   }))
                << "it did not stop in the background:\n"
                << session.screen;
            // Its report first, so that it cannot come after the fg.
            if (stopped(session) && kind.reports_stops_at_once) {
                ASSERT_TRUE(wait_until(session, [&] { return stop_reported_from(session, kind, last_command); }))
                    << "no stop reported:\n"
                    << session.screen;
            }
            break;
        case step::fg:
        case step::bg_and_fg_on_one_line: {
            // There the line follows the stop's report and prompt, so the next prompt tells that
            // the shell has run the line.
            bool may_be_lost = next == step::bg_and_fg_on_one_line && kind.loses_fg_right_after_bg;
            std::size_t typed = session.screen.size();
            std::optional<bool> resumed = bring_to_foreground(session, next == step::fg ? "fg" : "bg; fg", may_be_lost);
            ASSERT_TRUE(resumed) << "the key wait did not resume:\n" << session.screen;
            if (!*resumed && may_be_lost) {
                ASSERT_TRUE(wait_until(session, [&] { return stop_reported_from(session, kind, typed); }))
                    << "no stop reported:\n"
                    << session.screen;
                resumed = bring_to_foreground(session, "fg", true);
                ASSERT_TRUE(resumed) << "the key wait did not resume:\n" << session.screen;
            }
            ASSERT_TRUE(*resumed) << "stopped again after fg, which a second fg would have to resume:\n"
                                  << session.screen;
            resumed_at = mark_screen(session, RESUMED_MARK);
            ASSERT_NE(resumed_at, std::string::npos) << "the mark did not show:\n" << session.screen;
            break;
        }
        }
    }

    std::size_t before_key = session.screen.size();
    type(session, "a");
    ASSERT_TRUE(wait_until(session, [&] { return ended(session) || stopped(session); })) << "the key did not end it:\n"
                                                                                         << session.screen;
    ASSERT_TRUE(ended(session)) << "stopped again after fg, which a second fg would have to resume:\n"
                                << session.screen;
    ASSERT_TRUE(wait_until(session, [&] { return shown_from(session, PROMPT, before_key); }))
        << "no prompt after the program:\n"
        << session.screen;
    std::size_t before_status = type_line(session, kind.status_command);
    const std::regex status_line("\nSTATUS=(-?[0-9]+) MARK2\r");
    std::smatch status;
    ASSERT_TRUE(wait_until(session,
                           [&] {
                               return std::regex_search(session.screen.cbegin() +
                                                            static_cast<std::ptrdiff_t>(before_status),
                                                        session.screen.cend(),
                                                        status,
                                                        status_line);
                           }))
        << "the shell did not run a command after the program:\n"
        << session.screen;
    EXPECT_EQ(status[1], "97") << session.screen;
    EXPECT_FALSE(shown_from(session, kind.stop_report, resumed_at))
        << "the shell reported a stop after the key wait resumed:\n"
        << session.screen;
}

// The names in GoogleTest's messages, rather than the rows' bytes.
void PrintTo(const shell_kind &kind, std::ostream *out)
{
    *out << kind.name;
}

void PrintTo(const sequence &order, std::ostream *out)
{
    *out << order.name;
}

std::string row_name(const testing::TestParamInfo<row> &info)
{
    return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(JobControl, RealShell,
                         testing::Combine(testing::ValuesIn(SHELLS), testing::ValuesIn(SEQUENCES)), row_name);

}  // namespace
