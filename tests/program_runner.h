// Runs a program for end-to-end tests with no controlling terminal or in a pseudo-terminal of the
// test's own; a program that outlives a wait's deadline is killed.
#pragma once

#include "deadline_wait.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

// How long any one wait of a test may take: far beyond what each takes, so that it holds on a
// loaded machine.
constexpr std::chrono::seconds DEADLINE{20};

struct command {
    std::vector<std::string> argv;  // the program's path first
    std::vector<std::string> environment;
};

// The program's path as a shell would find it in PATH; nothing if it is not there.
std::optional<std::string> find_in_path(const std::string &name);

// Waits for the program, started at started, to end, killing it at the deadline, and checks that
// it used little processor time meanwhile. Returns its wait status.
int wait_for_exit(pid_t pid, deadline_clock::time_point started);

// The exit status of a program that exited, -1 if it was ended by a signal.
int exit_code(int wait_status);

// A line of /proc/<pid>/<file> that starts with the label, without the label; empty if none.
std::string proc_field(pid_t pid, const char *file, const std::string &label);

// Whether the signal waits for the process, sent but not yet taken.
bool signal_pending(pid_t pid, int signal_number);

// What /proc tells of a process.
struct process_status {
    char state;  // S when asleep in a wait, T when stopped, Z or X when it has exited
    pid_t parent;
    pid_t group;
    pid_t session;
    pid_t terminal_group;                    // the foreground group of its terminal
    std::chrono::milliseconds cpu;           // processor time used so far, user and system
    std::chrono::milliseconds children_cpu;  // that of the children it has waited for
};

// Nothing if the process has gone.
std::optional<process_status> read_process_status(pid_t pid);

// Whether it has exited: a zombie, or (X) being reaped by its parent right now, which /proc shows
// for a moment before the process is gone.
bool has_exited(const process_status &status);

// The processes still running in the session whose leader is given, the leader left out.
std::vector<pid_t> others_in_session(pid_t leader);

// The process that runs the program: the one given, or, when that one runs a launcher such as
// unshare, its child's child and so on, as long as each has just one.
pid_t innermost_process(pid_t pid);

// Watches the process for a moment in which it is meant to wait, asleep: true if it used only a
// small part of that moment in processor time (or has gone); otherwise a failure names the time.
bool stays_idle(pid_t pid);

// A whole run's processor time against its length: a program that waits must not spin meanwhile.
// Adds a failure if it used more than a start-up's allowance and a small part of its life.
void expect_little_processor_time(std::chrono::milliseconds used, deadline_clock::duration lifetime);

// Appends what fd offers within timeout_ms. Returns the number of bytes appended, 0 if none
// came in time, -1 at end of file or on an error.
long read_some(int fd, std::string &into, int timeout_ms);

struct piped_run {
    int status;
    std::string output;
    std::string errors;
};

struct piped_options {
    const char *input_file = nullptr;   // standard input from this file instead of the input given
    const char *output_file = nullptr;  // standard output to this file instead of a pipe
    bool output_closed = false;         // standard output a pipe that nobody reads
    // Standard output a non-blocking pipe, full when the program starts and read only from 300 ms
    // on, as by a reader that is slow to start; what filled it is not part of the output.
    bool output_full = false;
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, or -1 to leave it
};

// Runs the program with no controlling terminal and standard input, output and error on pipes.
piped_run run_without_terminal(const command &program, const std::string &input, const piped_options &how = {});

// A program running in a pseudo-terminal of the test's own, which is its controlling terminal:
// the program itself, or an interactive shell that runs it as a job.
struct TerminalRun {
    pid_t pid = -1;
    int keyboard = -1;  // the terminal's master side: what is written is typed, what is read is shown
    int device = -1;    // the terminal itself, held open to read its mode and its input queue
    int output = -1;    // standard output's pipe, when it is not the terminal
    std::string screen;
    std::string redirected_output;
    termios mode_before = {};
    long long bytes_read_before_typing = -1;  // by the program, when keys were first typed since the last look
    deadline_clock::time_point started;

    struct options {
        std::optional<std::string> piped_input;  // standard input from a pipe instead of the terminal
        bool output_to_pipe = false;
        std::vector<int> ignored_signals;   // ignored when the program starts, as SIGHUP under nohup
        bool raw = false;                   // the terminal in raw mode before the program starts
        tcflag_t set_input_flags = 0;       // input flags set on the terminal before the program starts
        tcflag_t clear_input_flags = 0;     // and cleared
        bool nonblocking_terminal = false;  // the terminal's open file left non-blocking
        std::vector<int> closed_streams;    // standard streams closed when the program starts
        // Another process group holds the terminal's foreground, and the program's group, which
        // leads the session, is orphaned: a stop signal sent to it is discarded.
        bool background_in_orphaned_group = false;
        void (*change_mode)(termios &mode) = nullptr;  // changes the terminal's mode before the start
        std::optional<winsize> window;                 // the terminal's size, if not the default
        std::string working_folder;                    // the program's, if not the test's
    };

    bool start(const command &program, const options &how);
    void type(const std::string &keys);
    // Reads the screen until done() holds; false if it does not by the deadline. Processes change
    // state without a word on the screen, so done() is asked again every few milliseconds.
    bool wait_until(const std::function<bool()> &done);
    // Reads the screen until it shows text. With as_text, the text is looked for in
    // as_text(screen), for a screen painted with escape sequences.
    bool shows(const std::string &text, std::string (*as_text)(const std::string &screen) = nullptr);
    // Waits until the program has switched the terminal out of line mode for its key wait, and
    // checks that it waits there without spinning.
    bool waits_for_key();
    termios mode() const;
    // Bytes typed but not read by anyone.
    int unread_input() const;
    // Waits until everything typed since the last call has been read.
    bool reads_everything_typed();
    // Waits until the program sleeps, waiting for something.
    bool sleeps();
    // Waits for the program to end and collects what it showed and wrote. Returns its wait status.
    int finish();
    // Kills what still runs in its session, such as a shell's jobs.
    ~TerminalRun();
};

// A program run as a job by a shell of the test's own, which leads a session on the
// pseudo-terminal, as an interactive shell does: the program gets a process group of its own in
// the foreground or the background, so stop signals work as they do under a real shell. The
// shell takes the terminal back when the job stops and reports each change of the job.
struct JobRun : TerminalRun {
    pid_t shell = -1;
    int orders = -1;  // to the shell
    int events = -1;  // from the shell: the job's pid, then every wait status it sees, then its processor time

    struct job_options {
        bool background = false;  // and the shell's line editor waits for a command meanwhile
        std::vector<int> ignored_signals;
        bool input_from_terminal = false;    // standard input the terminal instead of the pipe
        bool shell_ignores_hang_up = false;  // the shell outlives a hang-up, as a supervisor does
        // The shell's own mode, which it puts back at a stop and on fg, with these input flags
        // cleared: the job starts with the terminal's mode as it was.
        tcflag_t shell_clears_input_flags = 0;
        std::vector<int> blocked_signals;  // blocked in the signal mask the job starts with
    };

    // Starts the program with its standard input from a pipe that holds input, or from the
    // terminal.
    bool start(const command &program, const std::string &input, const job_options &how);
    // The next change the shell saw in the job: a wait status (stopped, continued or ended),
    // or nothing by the deadline.
    std::optional<int> next_status() const;
    // fg: the shell's own mode back (its line editor is done), the terminal to the job, and, as
    // bash does, SIGCONT only if the shell saw the job stop.
    void foreground() const;
    void background() const;          // bg: SIGCONT alone
    void restore_shell_mode() const;  // the shell puts its own mode back, as bash does on a stop
    // Waits for the job to end, and checks that it used little processor time. Returns its wait
    // status, or -1 at the deadline.
    int finish();
    ~JobRun();
};

bool same_mode(const termios &a, const termios &b);

// The mode a line editor such as bash's puts on the terminal while it reads a command.
termios line_editor_mode(const termios &shell_mode);
