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
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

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

// A sequence under one way of starting commands: its steps and the exit status that ends it.
struct outcome {
    std::vector<step> steps;
    int status = 0;
};

// Under each way of starting commands, or nothing where the sequence means nothing there: that
// sequence has no row for the shells that start commands so.
struct sequence {
    const char *name;
    std::optional<outcome> under_job_control;
    std::optional<outcome> with_stop_signals_ignored = std::nullopt;
    // posh has no job control, so no bg and no fg: only the sequences without them.
    std::optional<outcome> without_job_control = std::nullopt;
};

const std::optional<outcome> &expected_for(const sequence &order, command_start commands)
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

constexpr int KEY_CODE = 97;         // of the key typed, a
constexpr int NO_STOP_STATUS = 255;  // -1: no stop can happen in the background

const sequence SEQUENCES[] = {
    {.name = "StopThenFg",
     .under_job_control = outcome{.steps = {step::start, step::stop, step::fg}, .status = KEY_CODE},
     .with_stop_signals_ignored = outcome{.steps = {step::start, step::stop, step::fg}, .status = KEY_CODE}},
    {.name = "StopBgThenFg",
     .under_job_control =
         outcome{.steps = {step::start, step::stop, step::bg, step::own_stop, step::fg}, .status = KEY_CODE},
     .with_stop_signals_ignored =
         outcome{.steps = {step::start, step::stop, step::bg, step::ends_with_no_stop}, .status = NO_STOP_STATUS}},
    {.name = "StartedWithAmpersandThenFg",
     .under_job_control = outcome{.steps = {step::start_in_background, step::own_stop, step::fg}, .status = KEY_CODE},
     .with_stop_signals_ignored =
         outcome{.steps = {step::start_in_background, step::ends_with_no_stop}, .status = NO_STOP_STATUS}},
    // Not with the stop signals ignored: bg continues it where no stop can happen, so it ends at
    // once, before or after the fg of the same line lands, and no one outcome holds.
    {.name = "StopThenBgAndFgOnOneLine",
     .under_job_control = outcome{.steps = {step::start, step::stop, step::bg_and_fg_on_one_line}, .status = KEY_CODE}},
    // fg while the stop the program decided in the background is still to come: the shell finds
    // the job running, and a stop after that would come in the foreground. Not with the stop
    // signals ignored: the program then makes no call to stop that the shim could hold, and ends
    // after bg, as in StopBgThenFg.
    {.name = "FgBeforeItsOwnStopInTheBackground",
     .under_job_control =
         outcome{
             .steps = {step::start_holding_its_stop, step::stop, step::bg, step::held_stop, step::fg_inside_the_hold},
             .status = KEY_CODE}},
    {.name = "FgBeforeItsOwnStopByReadingInTheBackground",
     .under_job_control = outcome{.steps = {step::start_holding_its_stop_by_reading,
                                            step::stop,
                                            step::bg,
                                            step::held_stop,
                                            step::fg_inside_the_hold},
                                  .status = KEY_CODE},
     .with_stop_signals_ignored = outcome{.steps = {step::start_holding_its_stop_by_reading,
                                                    step::stop,
                                                    step::bg,
                                                    step::held_stop,
                                                    step::fg_inside_the_hold},
                                          .status = KEY_CODE}},
    {.name = "StopThenContinueWithoutFg",
     .under_job_control =
         outcome{.steps = {step::start, step::stop, step::continue_without_fg, step::own_stop, step::fg},
                 .status = KEY_CODE},
     .with_stop_signals_ignored =
         outcome{.steps = {step::start, step::stop, step::continue_without_fg, step::ends_with_no_stop},
                 .status = NO_STOP_STATUS},
     .without_job_control =
         outcome{
             .steps = {step::start, step::stop_that_cannot_happen, step::continue_without_fg, step::key_wait_resumes},
             .status = KEY_CODE}},
    {.name = "HardStopThenContinueWithoutFg",
     .under_job_control =
         outcome{.steps = {step::start, step::hard_stop, step::continue_without_fg, step::own_stop, step::fg},
                 .status = KEY_CODE},
     .with_stop_signals_ignored =
         outcome{.steps = {step::start, step::hard_stop, step::continue_without_fg, step::ends_with_no_stop},
                 .status = NO_STOP_STATUS},
     .without_job_control =
         outcome{.steps = {step::start, step::hard_stop, step::continue_without_fg, step::key_wait_resumes},
                 .status = KEY_CODE}},
};

// A folder of the test's own, removed with all that it holds at the end.
struct scratch_folder {
    std::filesystem::path path;

    ~scratch_folder()
    {
        std::error_code error;
        if (!path.empty())
            std::filesystem::remove_all(path, error);
    }
};

// An interactive shell leading the session of a pseudo-terminal, in a folder of its own that is
// also its HOME, so that it reads no user's configuration.
struct shell_session {
    scratch_folder folder;  // first, so that it is removed once the shell and its jobs have gone
    TerminalRun shell;
    pid_t program = -1;
};

bool start_shell(shell_session &session, const std::string &shell_path, const shell_kind &kind)
{
    std::string folder = (std::filesystem::temp_directory_path() / "esercizio-shell-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
        return false;
    session.folder.path = folder;
    std::ofstream(session.folder.path / "input") << "ciao\n7\n";
    const char *path = std::getenv("PATH");
    command shell = {{shell_path},
                     {
                         "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                         "HOME=" + folder,
                         "TERM=dumb",
                         "PS1=" + PROMPT,
                         "YASH_PS1=" + PROMPT,  // yash without a startup file takes its prompt from there only
                         "LC_ALL=C.UTF-8",
#ifdef ESERCIZIO_SANITIZED
                         // The shim comes before the sanitizer's run-time in the program's libraries.
                         "ASAN_OPTIONS=verify_asan_link_order=0",
#endif
                     }};
    shell.argv.insert(shell.argv.end(), kind.arguments.begin(), kind.arguments.end());
    TerminalRun::options how;
    how.window = winsize{50, 1000, 0, 0};  // wide, so that no line editor scrolls or wraps a command as it echoes it
    how.working_folder = folder;
    how.ignored_signals = kind.ignored_at_its_start;
    return session.shell.start(shell, how);
}

// Types a command line and returns where the screen stood before it.
std::size_t type_line(TerminalRun &shell, const std::string &line)
{
    std::size_t before = shell.screen.size();
    shell.type(line + "\r");
    return before;
}

std::size_t find_from(const shell_session &session, const std::string &text, std::size_t from)
{
    return from == std::string::npos ? std::string::npos : session.shell.screen.find(text, from);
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
    for (pid_t pid : others_in_session(shell)) {
        std::error_code error;  // it may have ended meanwhile
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program)
            return pid;
    }
    return std::nullopt;
}

// How often the process has left the processor: a stopped one never does, so a count that has
// grown since its stop shows that it was continued, even if it has stopped again since.
long context_switches(pid_t pid)
{
    long total = 0;
    for (const char *label : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        std::string count = proc_field(pid, "status", label);
        total += count.empty() ? 0 : std::stol(count);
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
    return !status || has_exited(*status) || status->session != session.shell.pid;
}

// Its group has the terminal.
bool in_foreground(const shell_session &session)
{
    std::optional<process_status> status = read_process_status(session.program);
    return status && status->terminal_group == status->group;
}

// Running in the foreground with the terminal in key mode: only the program sets that mode while
// the shell has handed it the terminal.
bool in_key_wait(const shell_session &session)
{
    std::optional<process_status> status = read_process_status(session.program);
    termios mode = {};
    return status && status->state != 'T' && !has_exited(*status) && status->terminal_group == status->group &&
           tcgetattr(session.shell.device, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

// Waits after the line typed from there that brings the program to the foreground. Whether its
// key wait resumed, or nothing by the deadline. false: it stopped again after fg, which only a
// second fg would resume. The shell shows that by taking the terminal back from it, or, when that
// is too quick to see and the screen held nothing more to come when the line was typed, by its
// prompt.
std::optional<bool> key_wait_resumed(shell_session &session, std::size_t typed, bool prompt_tells)
{
    bool handed_over = false, resumed = false, stopped_again = false;
    if (!session.shell.wait_until([&] {
            handed_over = handed_over || in_foreground(session);
            resumed = in_key_wait(session);
            stopped_again = stopped(session) && !in_foreground(session) &&
                            (handed_over || (prompt_tells && prompt_after_line(session, typed)));
            return resumed || stopped_again;
        }))
        return std::nullopt;
    return resumed;
}

std::optional<bool> bring_to_foreground(shell_session &session, const std::string &line, bool prompt_tells)
{
    return key_wait_resumed(session, type_line(session.shell, line), prompt_tells);
}

// Writes the text on the terminal's screen, as the program would, and returns where it ends
// once it shows, npos if it does not by the deadline. The terminal shows what is written on it
// in order, so all that the shell wrote before is on the screen by then; it may arrive late
// otherwise, as the terminal passes it on a moment after the write.
std::size_t mark_screen(shell_session &session, const std::string &text)
{
    std::size_t before = session.shell.screen.size();
    if (write(session.shell.device, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        !session.shell.wait_until([&] { return shown_from(session, text, before); }))
        return std::string::npos;
    return find_from(session, text, before) + text.size();
}

std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}

// The processor time of the children that the shell has waited for: once the program has ended
// and the shell has reported it, the program's whole run, as the shells run nothing else
// meanwhile but builtins and, for yash's default prompt, a short subshell.
std::chrono::milliseconds reaped_children_cpu(pid_t shell)
{
    std::optional<process_status> status = read_process_status(shell);
    return status ? status->children_cpu : std::chrono::milliseconds(0);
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
    return session.shell.wait_until([&] { return !holding(hold); });
}

// The command line that starts the program at the step given. The loader parts LD_PRELOAD at
// blanks and LD_LIBRARY_PATH only at colons and semicolons: the shim is named there by its file
// name alone and found in its folder, so that a build under a path with blanks preloads it too.
std::string start_line(step start, const stop_hold &hold)
{
    const std::filesystem::path shim_path = STOP_DELAY_SHIM_PATH;
    const std::string program = quoted(ESERCIZIO_PATH) + " < input";
    const std::string shim = "LD_PRELOAD=" + quoted(shim_path.filename().string()) +
                             " LD_LIBRARY_PATH=" + quoted(shim_path.parent_path().string()) +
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
    const outcome &expected = *expected_for(order, kind.commands);
    std::optional<std::string> shell_path = find_in_path(kind.executable);
    if (!shell_path)
        GTEST_SKIP() << "install " << kind.executable << ": " << kind.executable << " is not in PATH";
    shell_session session;
    ASSERT_TRUE(start_shell(session, *shell_path, kind));
    TerminalRun &shell = session.shell;
    if (!kind.prompt_setup.empty())
        type_line(shell, kind.prompt_setup);
    ASSERT_TRUE(shell.wait_until([&] { return shown_from(session, PROMPT, 0); })) << "no prompt:\n" << shell.screen;
    const stop_hold hold = {session.folder.path / "held", session.folder.path / "released"};
    const std::chrono::milliseconds cpu_before = reaped_children_cpu(shell.pid);
    const auto started = deadline_clock::now();
    std::size_t last_command = 0;
    std::size_t sent_to_background = 0;  // where the screen stood then
    bool stopped_itself = false;
    bool shell_continued_it = false;             // or a continue that the shell never saw, and reports no stop after
    std::size_t resumed_at = std::string::npos;  // where the screen stood when the key wait resumed
    long switches_at_stop = 0;
    auto found = [&] {
        session.program = find_program(shell.pid).value_or(-1);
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
            last_command = type_line(shell, start_line(next, hold));
            ASSERT_TRUE(shell.wait_until(found)) << "the program did not start:\n" << shell.screen;
            // A hold at the start comes of a shell that has not handed it the terminal yet: not
            // the one that the sequence is about, so it goes on at once.
            bool held = false, stopped_at_start = false;
            do {
                ASSERT_TRUE(shell.wait_until([&] {
                    held = holding(hold);
                    stopped_at_start = stopped(session) && stop_reported_from(session, kind, last_command);
                    return held || stopped_at_start ||
                           (shown_from(session, LAST_LINE, last_command) && in_key_wait(session));
                })) << "no key wait:\n"
                    << shell.screen;
                ASSERT_TRUE(!held || release(session, hold)) << "the hold at its start did not end:\n" << shell.screen;
            } while (held);
            if (stopped_at_start) {
                ASSERT_TRUE(kind.may_stop_at_its_start) << "it stopped before any stop was sent:\n" << shell.screen;
                std::optional<bool> resumed = bring_to_foreground(session, "fg", true);
                ASSERT_TRUE(resumed && *resumed) << "fg did not resume a stop at its start:\n" << shell.screen;
            }
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            break;
        }
        case step::start_in_background: {
            last_command = type_line(shell, start_line(next, hold));
            sent_to_background = last_command;
            shell_continued_it = true;
            // One that ends at once may be gone before it is seen; its output shows that it ran.
            bool ran = false;
            ASSERT_TRUE(shell.wait_until([&] {
                ran = shown_from(session, LAST_LINE, last_command);
                return found() || ran;
            })) << "the program did not start:\n"
                << shell.screen;
            break;
        }
        case step::stop:
        case step::hard_stop: {
            std::size_t before = shell.screen.size();
            kill(session.program, next == step::stop ? SIGTSTP : SIGSTOP);
            ASSERT_TRUE(shell.wait_until([&] {
                return stopped(session) && (kind.stop_report.empty() || stop_reported_from(session, kind, before));
            })) << "no stop reported:\n"
                << shell.screen;
            switches_at_stop = context_switches(session.program);
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            break;
        }
        case step::stop_that_cannot_happen:
            kill(session.program, SIGTSTP);
            ASSERT_TRUE(shell.wait_until([&] {
                return !signal_pending(session.program, SIGTSTP) && in_key_wait(session);
            })) << "the key wait did not go on after a stop that cannot happen:\n"
                << shell.screen;
            ASSERT_FALSE(stopped(session)) << shell.screen;
            switches_at_stop = context_switches(session.program);
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            break;
        case step::bg:
        case step::continue_without_fg:
            // Not the prompt: busybox may leave it unwritten when the job stops again meanwhile.
            sent_to_background = shell.screen.size();
            shell_continued_it = next == step::bg;
            if (shell_continued_it) {
                last_command = type_line(shell, "bg");
            } else {
                kill(session.program, SIGCONT);
            }
            ASSERT_TRUE(shell.wait_until([&] {
                return ended(session) || context_switches(session.program) > switches_at_stop;
            })) << "it was not continued:\n"
                << shell.screen;
            break;
        case step::own_stop:
            ASSERT_TRUE(shell.wait_until([&] { return stopped(session); })) << "it did not stop in the background:\n"
                                                                            << shell.screen;
            stopped_itself = true;
            // Its report first, so that it cannot come after the fg.
            if (kind.reports_stops_at_once && shell_continued_it) {
                ASSERT_TRUE(shell.wait_until([&] { return stop_reported_from(session, kind, sent_to_background); }))
                    << "no stop reported:\n"
                    << shell.screen;
            }
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            break;
        case step::held_stop:
            ASSERT_TRUE(shell.wait_until([&] { return holding(hold) || stopped(session) || ended(session); }))
                << "it did not come to its stop in the background:\n"
                << shell.screen;
            ASSERT_TRUE(holding(hold)) << "the shim did not hold its stop:\n" << shell.screen;
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            break;
        case step::fg:
        case step::bg_and_fg_on_one_line: {
            bool may_be_lost =
                kind.fg_misses_a_stop_it_has_not_seen && (next == step::bg_and_fg_on_one_line || stopped_itself);
            // The prompt after the last line first, so that the next prompt tells that the shell
            // has run this one.
            if (may_be_lost) {
                ASSERT_TRUE(shell.wait_until([&] { return prompt_after_line(session, last_command); }))
                    << "no prompt:\n"
                    << shell.screen;
            }
            std::size_t typed = shell.screen.size();
            std::optional<bool> resumed = bring_to_foreground(session, next == step::fg ? "fg" : "bg; fg", may_be_lost);
            ASSERT_TRUE(resumed) << "the key wait did not resume:\n" << shell.screen;
            if (!*resumed && may_be_lost) {
                ASSERT_TRUE(shell.wait_until([&] { return stop_reported_from(session, kind, typed); }))
                    << "no stop reported:\n"
                    << shell.screen;
                resumed = bring_to_foreground(session, "fg", true);
                ASSERT_TRUE(resumed) << "the key wait did not resume:\n" << shell.screen;
            }
            ASSERT_TRUE(*resumed) << "stopped again after fg, which a second fg would have to resume:\n"
                                  << shell.screen;
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            ASSERT_TRUE(mark_resumed()) << "the mark did not show:\n" << shell.screen;
            break;
        }
        case step::fg_inside_the_hold: {
            std::size_t typed = type_line(shell, "fg");
            ASSERT_TRUE(shell.wait_until([&] { return in_foreground(session) || !holding(hold); }))
                << "fg did not hand it the terminal:\n"
                << shell.screen;
            ASSERT_TRUE(holding(hold)) << "the hold ended before fg came:\n" << shell.screen;
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            ASSERT_TRUE(release(session, hold)) << "the hold did not end when released:\n" << shell.screen;
            std::optional<bool> resumed = key_wait_resumed(session, typed, false);
            ASSERT_TRUE(resumed) << "the key wait did not resume:\n" << shell.screen;
            ASSERT_TRUE(*resumed) << "stopped after fg, which a second fg would have to resume:\n" << shell.screen;
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            ASSERT_TRUE(mark_resumed()) << "the mark did not show:\n" << shell.screen;
            break;
        }
        case step::key_wait_resumes:
            ASSERT_TRUE(shell.wait_until([&] { return in_key_wait(session); })) << "the key wait did not resume:\n"
                                                                                << shell.screen;
            ASSERT_TRUE(stays_idle(session.program)) << shell.screen;
            ASSERT_TRUE(mark_resumed()) << "the mark did not show:\n" << shell.screen;
            break;
        case step::ends_with_no_stop:
            // Watched a moment at a time until it ends: a spin shows in the first one.
            ASSERT_TRUE(shell.wait_until([&] { return ended(session) || !stays_idle(session.program); }) &&
                        ended(session))
                << "it did not end where no stop can happen:\n"
                << shell.screen;
            // Until its shell has waited for it, and so knows its status.
            ASSERT_TRUE(shell.wait_until([&] { return !read_process_status(session.program); }))
                << "its shell did not wait for it:\n"
                << shell.screen;
            break;
        }
    }

    bool ended_in_background = expected.steps.back() == step::ends_with_no_stop;
    if (!ended_in_background) {
        std::size_t before_key = shell.screen.size();
        shell.type("a");
        ASSERT_TRUE(shell.wait_until([&] { return ended(session) || stopped(session); })) << "the key did not end it:\n"
                                                                                          << shell.screen;
        ASSERT_TRUE(ended(session)) << "stopped again after fg, which a second fg would have to resume:\n"
                                    << shell.screen;
        ASSERT_TRUE(shell.wait_until([&] { return shown_from(session, PROMPT, before_key); }))
            << "no prompt after the program:\n"
            << shell.screen;
    }
    std::size_t before_status = type_line(shell, (ended_in_background ? WAIT_FOR_THE_JOB : "") + kind.status_command);
    const std::regex status_line("\nSTATUS=(-?[0-9]+) MARK2\r");
    std::smatch status;
    ASSERT_TRUE(shell.wait_until([&] {
        return std::regex_search(shell.screen.cbegin() + static_cast<std::ptrdiff_t>(before_status),
                                 shell.screen.cend(),
                                 status,
                                 status_line);
    })) << "the shell did not run a command after the program:\n"
        << shell.screen;
    EXPECT_EQ(status[1], std::to_string(expected.status)) << shell.screen;
    expect_little_processor_time(reaped_children_cpu(shell.pid) - cpu_before, deadline_clock::now() - started);
    EXPECT_TRUE(kind.stop_report.empty() || !shown_from(session, kind.stop_report, resumed_at))
        << "the shell reported a stop after the key wait resumed:\n"
        << shell.screen;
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

// Each shell with each sequence that means something under it.
std::vector<row> rows_that_apply()
{
    std::vector<row> rows;
    for (const shell_kind &kind : SHELLS) {
        for (const sequence &order : SEQUENCES) {
            if (expected_for(order, kind.commands))
                rows.emplace_back(kind, order);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(JobControl, RealShell, testing::ValuesIn(rows_that_apply()), row_name);

}  // namespace
