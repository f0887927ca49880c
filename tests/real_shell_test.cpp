// The program as a job of real interactive shells, each leading a pseudo-terminal of the test's
// own: stopped at its key wait, sent to the background and brought back as a user types it, it
// must resume its wait in the foreground and end with the key's code, or, where the shell starts
// it so that no stop can happen, end at once with -1 once in the background; either as the shell
// reports it, using little processor time at every wait, and leaving a shell that still reads and
// runs a command.
#include "deadline_wait.h"
#include "dialogue_fixture.h"
#include "program_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
// yash's default startup file sets a prompt of its own. The line as echoed does not show PROMPT.
const std::string YASH_PROMPT_SETUP = "YASH_PS1='" + PROMPT.substr(0, 1) + "''" + PROMPT.substr(1) + "'";
// The status of a job that ended in the background, before the shell has reported it.
const std::string WAIT_FOR_THE_JOB = "wait %1; ";

// How the shell starts a command, which decides what a stop can do to it.
enum class command_start {
    job_control,           // in a process group of its own, the stop signals at their defaults
    stop_signals_ignored,  // the same with SIGTTOU and SIGTTIN ignored: no stop in the background
    // In the shell's own group, which has the terminal and, its leader's parent being outside the
    // session, is orphaned: the kernel discards SIGTSTP there.
    no_job_control,
};

struct shell_kind {
    std::string label;       // in the rows' names
    std::string executable;  // looked up in PATH
    std::vector<std::string> arguments;
    std::vector<int> ignored_at_its_start = {};  // signals the shell is started with ignored
    std::string prompt_setup = {};               // typed first where its startup sets a prompt of its own
    std::string status_command = POSIX_STATUS_COMMAND;
    std::string stop_report = "Stopped";  // a word of the shell's report of a stopped job; empty: no report
    bool reports_stops_at_once = false;   // a background job's stop as it happens, not at the next prompt
    // fg sends SIGCONT only to a job the shell has seen stop, so an fg right after bg, or right
    // after the job stopped in the background, is lost when the shell has not taken in that stop
    // yet, as for any job that reads the terminal there (cat, say): the shell reports the stop,
    // and a second fg resumes it.
    bool fg_misses_a_stop_it_has_not_seen = false;
    // The job may run before the shell has handed it the terminal, so that the program, reaching
    // its key wait first, stops as any program that reads the terminal would; fg resumes it.
    bool may_stop_at_its_start = false;
    command_start commands = command_start::job_control;
};

// Each executable is in the Debian package of its name.
const shell_kind SHELLS[] = {
    {.label = "bash",
     .executable = "bash",
     .arguments = {"--norc", "--noprofile", "-i"},
     .fg_misses_a_stop_it_has_not_seen = true},
    {.label = "dash", .executable = "dash", .arguments = {"-i"}},
    {.label = "zsh",
     .executable = "zsh",
     .arguments = {"-f", "-i"},
     .stop_report = "suspended",
     .reports_stops_at_once = true,
     .fg_misses_a_stop_it_has_not_seen = true},
    {.label = "fish",
     .executable = "fish",
     .arguments = {"--no-config", "-i", "-C", FISH_SETUP},
     .status_command = FISH_STATUS_COMMAND,
     .stop_report = "has stopped",
     .reports_stops_at_once = true,
     .may_stop_at_its_start = true},
    {.label = "mksh", .executable = "mksh", .arguments = {"-i"}},
    {.label = "busybox", .executable = "busybox", .arguments = {"sh", "-i"}},
    // Both yashes started with SIGTTOU and SIGTTIN ignored, which yash hands on to its commands
    // unless a startup file puts them back, as its default one does.
    {.label = "yash",
     .executable = "yash",
     .arguments = {"-i"},
     .ignored_at_its_start = {SIGTTOU, SIGTTIN},
     .prompt_setup = YASH_PROMPT_SETUP},
    {.label = "yashWithoutStartupFile",
     .executable = "yash",
     .arguments = {"--norcfile", "--noprofile", "-i"},
     .ignored_at_its_start = {SIGTTOU, SIGTTIN},
     .commands = command_start::stop_signals_ignored},
    // posh hands its commands the stop signals as it got them; its jobs never leave the foreground.
    {.label = "posh",
     .executable = "posh",
     .arguments = {"-i"},
     .stop_report = "",
     .commands = command_start::no_job_control},
};

enum class step {
    start,                   // in the foreground, until the key wait
    start_in_background,     // with &
    start_holding_its_stop,  // with the shim, which holds the call by which the program stops
    // The same with SIGTTOU ignored (and SIGTTIN at its default), so that it stops by reading.
    start_holding_its_stop_by_reading,
    stop,       // SIGTSTP during the key wait, as Ctrl+Z in a shell's terminal
    hard_stop,  // SIGSTOP, which no handler sees
    // SIGTSTP in an orphaned group, whose stop the kernel discards: the key wait goes on.
    stop_that_cannot_happen,
    bg,
    continue_without_fg,  // SIGCONT from outside the shell, as kill -CONT
    own_stop,             // the program stops itself, continued in the background
    held_stop,            // the shim holds that stop
    fg,
    fg_inside_the_hold,  // fg while the shim holds the stop, which is released then
    bg_and_fg_on_one_line,
    key_wait_resumes,   // continued where its group has the terminal
    ends_with_no_stop,  // in the background where no stop can happen: it ends at once
};

// A sequence under one way of starting commands: its steps and the exit status that ends it, or
// why the sequence means nothing there.
struct outcome {
    std::vector<step> steps;
    int status = 0;
    const char *skipped_because = nullptr;
};

outcome skipped(const char *reason)
{
    return {{}, 0, reason};
}

struct sequence {
    const char *name;
    outcome under_job_control;
    outcome with_stop_signals_ignored;
    outcome without_job_control;
};

const outcome &expected_for(const sequence &order, command_start commands)
{
    switch (commands) {
    case command_start::job_control:
        return order.under_job_control;
    case command_start::stop_signals_ignored:
        return order.with_stop_signals_ignored;
    case command_start::no_job_control:
        break;
    }
    return order.without_job_control;
}

const char *const NO_BG_OR_FG = "posh has no job control: no bg and no fg";
const char *const BOTH_READ_THE_KEYS = "posh keeps a job started with & in its own process group, which has the "
                                       "terminal: the program's key wait and posh's prompt read the same keys";
const char *const NO_STOP_TO_FG = "bg continues it where no stop can happen, so it ends at once, before or after "
                                  "the fg of the same line lands: no one outcome holds";
const char *const NO_STOP_TO_HOLD = "with both stop signals ignored the program makes no call to stop that the shim "
                                    "could hold: it ends after bg, as in StopBgThenFg";

constexpr int KEY_CODE = 97;         // of the key typed, a
constexpr int NO_STOP_STATUS = 255;  // -1: no stop can happen in the background

const sequence SEQUENCES[] = {
    {"StopThenFg",
     {{step::start, step::stop, step::fg}, KEY_CODE},
     {{step::start, step::stop, step::fg}, KEY_CODE},
     skipped(NO_BG_OR_FG)},
    {"StopBgThenFg",
     {{step::start, step::stop, step::bg, step::own_stop, step::fg}, KEY_CODE},
     {{step::start, step::stop, step::bg, step::ends_with_no_stop}, NO_STOP_STATUS},
     skipped(NO_BG_OR_FG)},
    {"StartedWithAmpersandThenFg",
     {{step::start_in_background, step::own_stop, step::fg}, KEY_CODE},
     {{step::start_in_background, step::ends_with_no_stop}, NO_STOP_STATUS},
     skipped(BOTH_READ_THE_KEYS)},
    {"StopThenBgAndFgOnOneLine",
     {{step::start, step::stop, step::bg_and_fg_on_one_line}, KEY_CODE},
     skipped(NO_STOP_TO_FG),
     skipped(NO_BG_OR_FG)},
    // fg while the stop the program decided in the background is still to come: the shell finds
    // the job running, and a stop after that would come in the foreground.
    {"FgBeforeItsOwnStopInTheBackground",
     {{step::start_holding_its_stop, step::stop, step::bg, step::held_stop, step::fg_inside_the_hold}, KEY_CODE},
     skipped(NO_STOP_TO_HOLD),
     skipped(NO_BG_OR_FG)},
    {"FgBeforeItsOwnStopByReadingInTheBackground",
     {{step::start_holding_its_stop_by_reading, step::stop, step::bg, step::held_stop, step::fg_inside_the_hold},
      KEY_CODE},
     {{step::start_holding_its_stop_by_reading, step::stop, step::bg, step::held_stop, step::fg_inside_the_hold},
      KEY_CODE},
     skipped(NO_BG_OR_FG)},
    {"StopThenContinueWithoutFg",
     {{step::start, step::stop, step::continue_without_fg, step::own_stop, step::fg}, KEY_CODE},
     {{step::start, step::stop, step::continue_without_fg, step::ends_with_no_stop}, NO_STOP_STATUS},
     {{step::start, step::stop_that_cannot_happen, step::continue_without_fg, step::key_wait_resumes}, KEY_CODE}},
    {"HardStopThenContinueWithoutFg",
     {{step::start, step::hard_stop, step::continue_without_fg, step::own_stop, step::fg}, KEY_CODE},
     {{step::start, step::hard_stop, step::continue_without_fg, step::ends_with_no_stop}, NO_STOP_STATUS},
     {{step::start, step::hard_stop, step::continue_without_fg, step::key_wait_resumes}, KEY_CODE}},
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
        "YASH_PS1=" + PROMPT,  // yash without a startup file takes its prompt from there only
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
        for (int signal_number : kind.ignored_at_its_start)
            std::signal(signal_number, SIG_IGN);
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

// The program in the shell's session: its child, or under yash a subshell's.
std::optional<pid_t> find_program(pid_t shell)
{
    static const std::filesystem::path program = std::filesystem::canonical(ESERCIZIO_PATH);
    for (pid_t pid : all_processes()) {
        std::optional<process_status> status = read_process_status(pid);
        std::error_code error;  // it may have ended meanwhile
        if (status && status->session == shell &&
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
    return !status || status->state == 'Z' || status->session != session.shell;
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

// Waits after the line typed from there that brings the program to the foreground. Whether its
// key wait resumed, or nothing by the deadline. false: it stopped again after fg, which only a
// second fg would resume. The shell shows that by taking the terminal back from it, or, when that
// is too quick to see and the screen held nothing more to come when the line was typed, by its
// prompt.
std::optional<bool> key_wait_resumed(shell_session &session, std::size_t typed, bool prompt_tells)
{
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

std::optional<bool> bring_to_foreground(shell_session &session, const std::string &line, bool prompt_tells)
{
    return key_wait_resumed(session, type_line(session, line), prompt_tells);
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

// The processor time of the children that the process has waited for: a shell's, once the
// program has ended and the shell has reported it, the program's whole run, as the shells run
// nothing else meanwhile but builtins and, for yash's default prompt, a short subshell.
std::chrono::milliseconds reaped_children_cpu(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t name_end = text.rfind(')');  // the name may hold blanks and parentheses
    std::istringstream fields(name_end == std::string::npos ? "" : text.substr(name_end + 1));
    std::string skipped;
    for (int field = 3; field < 16; ++field)  // from the state to the process's own system time
        fields >> skipped;
    unsigned long user_ticks = 0, system_ticks = 0;
    fields >> user_ticks >> system_ticks;
    auto ticks_per_second = static_cast<unsigned long>(sysconf(_SC_CLK_TCK));
    return std::chrono::milliseconds((user_ticks + system_ticks) * 1000 / ticks_per_second);
}

// The files by which the shim tells that it holds the program's stop and the test lets it go.
struct stop_hold {
    std::filesystem::path marker;
    std::filesystem::path release;
};

bool holding(const stop_hold &hold)
{
    return std::filesystem::exists(hold.marker);
}

// Lets the held call go on. Whether the shim has left the hold by the deadline.
bool release(shell_session &session, const stop_hold &hold)
{
    std::ofstream(hold.release).close();
    return wait_until(session, [&] { return !holding(hold); });
}

// The command line that starts the program at the step given.
std::string start_line(step start, const stop_hold &hold)
{
    const std::string program = quoted(ESERCIZIO_PATH) + " < input";
    const std::string shim = "LD_PRELOAD=" + quoted(STOP_DELAY_SHIM_PATH) +
                             " STOP_HOLD_MARKER=" + quoted(hold.marker.string()) +
                             " STOP_HOLD_RELEASE=" + quoted(hold.release.string()) + " ";
    switch (start) {
    case step::start_in_background:
        return program + " &";
    case step::start_holding_its_stop:
        return "env " + shim + program;
    case step::start_holding_its_stop_by_reading:
        return "env --default-signal=TTIN --ignore-signal=TTOU " + shim + program;
    default:
        return program;
    }
}

using row = std::tuple<shell_kind, sequence>;

class RealShell : public testing::TestWithParam<row> {};

TEST_P(RealShell, KeyWaitResumesOrEndsAndTheShellGoesOn)
{
    // Not a structured binding: clang before 16 cannot capture one in a lambda.
    const shell_kind &kind = std::get<0>(GetParam());
    const sequence &order = std::get<1>(GetParam());
    const outcome &expected = expected_for(order, kind.commands);
    if (expected.skipped_because != nullptr)
        GTEST_SKIP() << expected.skipped_because;
    std::optional<std::filesystem::path> shell_path = find_in_path(kind.executable);
    if (!shell_path)
        GTEST_SKIP() << kind.executable << " is missing (apt-get install " << kind.executable << ")";
    shell_session session;
    ASSERT_TRUE(start_shell(session, *shell_path, kind));
    if (!kind.prompt_setup.empty())
        type_line(session, kind.prompt_setup);
    ASSERT_TRUE(wait_until(session, [&] { return shown_from(session, PROMPT, 0); })) << "no prompt:\n"
                                                                                     << session.screen;
    const stop_hold hold = {session.folder / "held", session.folder / "released"};
    const std::chrono::milliseconds cpu_before = reaped_children_cpu(session.shell);
    const auto started = deadline_clock::now();
    std::size_t last_command = 0;
    std::size_t sent_to_background = 0;  // where the screen stood then
    bool stopped_itself = false;
    bool shell_continued_it = false;             // or a continue that the shell never saw, and reports no stop after
    std::size_t resumed_at = std::string::npos;  // where the screen stood when the key wait resumed
    long switches_at_stop = 0;
    auto found = [&] {
        session.program = find_program(session.shell).value_or(-1);
        return session.program > 0;
    };
    // The key wait resumed: marked on the screen, so that a stop reported after it shows.
    auto mark_resumed = [&] {
        resumed_at = mark_screen(session, RESUMED_MARK);
        return resumed_at != std::string::npos;
    };

    for (step next : expected.steps) {
        switch (next) {
        case step::start:
        case step::start_holding_its_stop:
        case step::start_holding_its_stop_by_reading: {
            last_command = type_line(session, start_line(next, hold));
            ASSERT_TRUE(wait_until(session, found)) << "the program did not start:\n" << session.screen;
            // A hold at the start comes of a shell that has not handed it the terminal yet: not
            // the one that the sequence is about, so it goes on at once.
            bool held = false, stopped_at_start = false;
            do {
                ASSERT_TRUE(wait_until(
                    session,
                    [&] {
                        held = holding(hold);
                        stopped_at_start = stopped(session) && stop_reported_from(session, kind, last_command);
                        return held || stopped_at_start ||
                               (shown_from(session, LAST_LINE, last_command) && waits_for_key(session));
                    }))
                    << "no key wait:\n"
                    << session.screen;
                ASSERT_TRUE(!held || release(session, hold)) << "the hold at its start did not end:\n"
                                                             << session.screen;
            } while (held);
            if (stopped_at_start) {
                ASSERT_TRUE(kind.may_stop_at_its_start) << "it stopped before any stop was sent:\n" << session.screen;
                std::optional<bool> resumed = bring_to_foreground(session, "fg", true);
                ASSERT_TRUE(resumed && *resumed) << "fg did not resume a stop at its start:\n" << session.screen;
            }
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            break;
        }
        case step::start_in_background: {
            last_command = type_line(session, start_line(next, hold));
            sent_to_background = last_command;
            shell_continued_it = true;
            // One that ends at once may be gone before it is seen; its output shows that it ran.
            bool ran = false;
            ASSERT_TRUE(wait_until(session,
                                   [&] {
                                       ran = shown_from(session, LAST_LINE, last_command);
                                       return found() || ran;
                                   }))
                << "the program did not start:\n"
                << session.screen;
            break;
        }
        case step::stop:
        case step::hard_stop: {
            std::size_t before = session.screen.size();
            kill(session.program, next == step::stop ? SIGTSTP : SIGSTOP);
            ASSERT_TRUE(wait_until(session,
                                   [&] {
                                       return stopped(session) &&
                                              (kind.stop_report.empty() || stop_reported_from(session, kind, before));
                                   }))
                << "no stop reported:\n"
                << session.screen;
            switches_at_stop = context_switches(session.program);
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            break;
        }
        case step::stop_that_cannot_happen:
            kill(session.program, SIGTSTP);
            ASSERT_TRUE(wait_until(session,
                                   [&] { return !signal_pending(session.program, SIGTSTP) && waits_for_key(session); }))
                << "the key wait did not go on after a stop that cannot happen:\n"
                << session.screen;
            ASSERT_FALSE(stopped(session)) << session.screen;
            switches_at_stop = context_switches(session.program);
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            break;
        case step::bg:
        case step::continue_without_fg:
            // Not the prompt: busybox may leave it unwritten when the job stops again meanwhile.
            sent_to_background = session.screen.size();
            shell_continued_it = next == step::bg;
            if (shell_continued_it) {
                last_command = type_line(session, "bg");
            } else {
                kill(session.program, SIGCONT);
            }
            ASSERT_TRUE(wait_until(
                session, [&] { return ended(session) || context_switches(session.program) > switches_at_stop; }))
                << "it was not continued:\n"
                << session.screen;
            break;
        case step::own_stop:
            ASSERT_TRUE(wait_until(session, [&] { return stopped(session); })) << "it did not stop in the background:\n"
                                                                               << session.screen;
            // Its report first, so that it cannot come after the fg.
            if (kind.reports_stops_at_once && shell_continued_it) {
                ASSERT_TRUE(wait_until(session, [&] { return stop_reported_from(session, kind, sent_to_background); }))
                    << "no stop reported:\n"
                    << session.screen;
            }
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            break;
        case step::held_stop:
            ASSERT_TRUE(wait_until(session, [&] { return holding(hold) || stopped(session) || ended(session); }))
                << "it did not come to its stop in the background:\n"
                << session.screen;
            ASSERT_TRUE(holding(hold)) << "the shim did not hold its stop:\n" << session.screen;
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            break;
        case step::fg:
        case step::bg_and_fg_on_one_line: {
            bool may_be_lost =
                kind.fg_misses_a_stop_it_has_not_seen && (next == step::bg_and_fg_on_one_line || stopped_itself);
            // The prompt after the last line first, so that the next prompt tells that the shell
            // has run this one.
            if (may_be_lost) {
                ASSERT_TRUE(wait_until(session, [&] { return prompt_after_line(session, last_command); }))
                    << "no prompt:\n"
                    << session.screen;
            }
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
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            ASSERT_TRUE(mark_resumed()) << "the mark did not show:\n" << session.screen;
            break;
        }
        case step::fg_inside_the_hold: {
            std::size_t typed = type_line(session, "fg");
            ASSERT_TRUE(wait_until(session, [&] { return in_foreground(session) || !holding(hold); }))
                << "fg did not hand it the terminal:\n"
                << session.screen;
            ASSERT_TRUE(holding(hold)) << "the hold ended before fg came:\n" << session.screen;
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            ASSERT_TRUE(release(session, hold)) << "the hold did not end when released:\n" << session.screen;
            std::optional<bool> resumed = key_wait_resumed(session, typed, false);
            ASSERT_TRUE(resumed) << "the key wait did not resume:\n" << session.screen;
            ASSERT_TRUE(*resumed) << "stopped after fg, which a second fg would have to resume:\n" << session.screen;
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            ASSERT_TRUE(mark_resumed()) << "the mark did not show:\n" << session.screen;
            break;
        }
        case step::key_wait_resumes:
            ASSERT_TRUE(wait_until(session, [&] { return waits_for_key(session); })) << "the key wait did not resume:\n"
                                                                                     << session.screen;
            ASSERT_TRUE(stays_idle(session.program)) << session.screen;
            ASSERT_TRUE(mark_resumed()) << "the mark did not show:\n" << session.screen;
            break;
        case step::ends_with_no_stop:
            // Watched a moment at a time until it ends: a spin shows in the first one.
            ASSERT_TRUE(wait_until(session, [&] { return ended(session) || !stays_idle(session.program); }) &&
                        ended(session))
                << "it did not end where no stop can happen:\n"
                << session.screen;
            // Until its shell has waited for it, and so knows its status.
            ASSERT_TRUE(wait_until(session, [&] { return !read_process_status(session.program); }))
                << "its shell did not wait for it:\n"
                << session.screen;
            break;
        }
    }

    bool ended_in_background = expected.steps.back() == step::ends_with_no_stop;
    if (!ended_in_background) {
        std::size_t before_key = session.screen.size();
        type(session, "a");
        ASSERT_TRUE(wait_until(session, [&] { return ended(session) || stopped(session); }))
            << "the key did not end it:\n"
            << session.screen;
        ASSERT_TRUE(ended(session)) << "stopped again after fg, which a second fg would have to resume:\n"
                                    << session.screen;
        ASSERT_TRUE(wait_until(session, [&] { return shown_from(session, PROMPT, before_key); }))
            << "no prompt after the program:\n"
            << session.screen;
    }
    std::size_t before_status = type_line(session, (ended_in_background ? WAIT_FOR_THE_JOB : "") + kind.status_command);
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
    EXPECT_EQ(status[1], std::to_string(expected.status)) << session.screen;
    expect_little_processor_time(reaped_children_cpu(session.shell) - cpu_before, deadline_clock::now() - started);
    EXPECT_TRUE(kind.stop_report.empty() || !shown_from(session, kind.stop_report, resumed_at))
        << "the shell reported a stop after the key wait resumed:\n"
        << session.screen;
}

// The names in GoogleTest's messages, rather than the rows' bytes.
void PrintTo(const shell_kind &kind, std::ostream *out)
{
    *out << kind.label;
}

void PrintTo(const sequence &order, std::ostream *out)
{
    *out << order.name;
}

std::string row_name(const testing::TestParamInfo<row> &info)
{
    return std::get<0>(info.param).label + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(JobControl, RealShell,
                         testing::Combine(testing::ValuesIn(SHELLS), testing::ValuesIn(SEQUENCES)), row_name);

}  // namespace
