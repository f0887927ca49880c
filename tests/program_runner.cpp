/*
 * Runs a program under test on pipes, on a pseudo-terminal, or as a job of a small shell that
 * run_job_shell plays, and watches it from outside. Each way forks, arranges the descriptors and
 * signals in the child and ends in exec_program; the test side then reads output and polls /proc
 * or the terminal until a condition holds or DEADLINE passes. TerminalRun and JobRun keep the
 * terminal's two ends, the process ids and the screen text between calls, so start comes first and
 * finish last. When a run ends, its processor time is compared with its lifetime, which exposes a
 * program that spins instead of waiting.
 */
#include "program_runner.h"

#include "deadline_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A wait watched this long must use at most IDLE_LIMIT of processor time: one that spins uses
// nearly all of it, even on a loaded machine.
constexpr auto IDLE_WATCH = 150ms;
constexpr auto IDLE_LIMIT = 40ms;
// A whole run may use this much for its start (more under an emulator or a sanitizer), and a
// quarter of its life beside.
constexpr auto START_ALLOWANCE = 200ms;

// Starts the program in the child after fork; never returns.
[[noreturn]] void exec_program(const command &program)
{
    // These pointers lead into the strings of program, which must stay alive until execve has
    // copied them. Both lists need a closing null pointer.
    std::vector<char *> argv, envp;
#ifdef ESERCIZIO_EMULATOR
    // A cross build's program is started by what runs the target's code here (qemu-user, say).
    for (const char *argument : {ESERCIZIO_EMULATOR})
        argv.push_back(const_cast<char *>(argument));
#endif
    for (const auto &argument : program.argv)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto &variable : program.environment)
        envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    // With a core size limit of 0, a program that aborts leaves no core file in its folder.
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(SIGPIPE, SIG_DFL);  // the tests ignore it, and an ignored signal is inherited
    // execve does not search PATH, so argv[0] must be a usable path, such as one from
    // find_in_path.
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit rather than exit, so that the child does not flush
    // output buffers or run exit handlers it copied from the test process.
    _exit(127);
}

// Reads one int from fd within the deadline, and no byte more.
std::optional<int> read_int(int fd)
{
    int value = 0;
    auto bytes = reinterpret_cast<char *>(&value);
    std::size_t got = 0;
    // One deadline covers the whole int, however many parts it arrives in.
    auto end = deadline_clock::now() + DEADLINE;
    while (got < sizeof value) {
        pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, milliseconds_left(end)) <= 0)
            return std::nullopt;
        // Asking only for the missing bytes leaves the next int in the pipe for the next call. A
        // result of 0 means the writer has gone, and gives nullopt as a timeout does.
        ssize_t part = read(fd, bytes + got, sizeof value - got);
        if (part <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(part);
    }
    return value;
}

void write_int(int fd, int value)
{
    ssize_t put = write(fd, &value, sizeof value);
    (void)put;  // the test reads it within its deadline, or fails there
}

// The shell of a JobRun, in the child after fork; never returns. It ignores the job-control
// signals as an interactive shell does, and sets them back to their defaults for the job.
[[noreturn]] void run_job_shell(const command &program, int device, int input, const JobRun::job_options &how,
                                int orders, int events)
{
    // TIOCSCTTY needs a session leader without a controlling terminal, which setsid makes of this
    // child.
    setsid();
    ioctl(device, TIOCSCTTY, 0);
    const int job_control_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
    // Ignoring SIGTTOU is essential: once the job has the foreground, the shell's own tcsetattr
    // and tcsetpgrp calls below come from a background group and would stop it.
    for (int signal_number : job_control_signals)
        std::signal(signal_number, SIG_IGN);
    if (how.shell_ignores_hang_up)
        std::signal(SIGHUP, SIG_IGN);
    termios shell_mode;
    tcgetattr(device, &shell_mode);
    // The flags are cleared only in this copy. The terminal gets them when the copy is applied: at
    // once through the editing mode of a background job, otherwise at an 'f' or 'r' order.
    shell_mode.c_iflag &= ~how.shell_clears_input_flags;
    // The job blocks on this pipe until the shell has set up its group and the terminal.
    // Close-on-exec keeps both ends out of the program.
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0)
        _exit(127);
    pid_t job = fork();
    if (job == 0) {
        // Shell and job both make this call, so the group exists whichever of them runs first.
        setpgid(0, 0);
        char start;
        if (read(go[0], &start, 1) != 1)  // the shell has placed the job's group
            _exit(127);
        // Ignored signals stay ignored across execve, so without this reset the program could not
        // be stopped from the keyboard. The test's own choices are applied afterwards and win.
        for (int signal_number : job_control_signals)
            std::signal(signal_number, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        for (int signal_number : how.ignored_signals)
            std::signal(signal_number, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : how.blocked_signals)
            sigaddset(&blocked, signal_number);
        // The mask of blocked signals also survives execve, so the program starts with these
        // blocked.
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        // Descriptors made by dup2 do not carry close-on-exec, so streams 0 to 2 stay open in the
        // program even though input was opened with that flag.
        dup2(how.input_from_terminal ? device : input, 0);
        dup2(device, 1);
        dup2(device, 2);
        close(input);
        close(device);
        exec_program(program);
    }
    setpgid(job, job);
    // A background job leaves the shell in the foreground with the terminal in line-editing mode,
    // as at a prompt; otherwise the job gets the foreground before it is released.
    if (how.background) {
        termios editing = line_editor_mode(shell_mode);
        tcsetattr(device, TCSANOW, &editing);
    } else {
        tcsetpgrp(device, job);
    }
    if (write(go[1], "x", 1) != 1)
        _exit(127);
    // What goes through events has a fixed order that JobRun relies on: the job's process id, then
    // one wait status per change, and after the final status the processor time in ms.
    write_int(events, job);
    bool stopped = false;
    for (;;) {
        int status = 0;
        rusage usage = {};
        // WNOHANG lets the loop serve orders as well. WUNTRACED and WCONTINUED make stops and
        // continuations show up as statuses, not just the end.
        if (wait4(job, &status, WNOHANG | WUNTRACED | WCONTINUED, &usage) == job) {
            stopped = WIFSTOPPED(status);
            // A stopped job loses the terminal to the shell, as under an interactive shell. The
            // terminal's mode stays as the job left it until an order restores it.
            if (stopped)
                tcsetpgrp(device, getpgrp());
            write_int(events, status);
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                write_int(events, static_cast<int>(processor_time(usage).count()));
                _exit(0);
            }
        }
        // The 2 ms timeout paces the loop: a change of the job is noticed within about that time
        // without the shell spinning.
        pollfd ready = {orders, POLLIN, 0};
        if (poll(&ready, 1, 2) <= 0)
            continue;
        char order = 0;
        if (read(orders, &order, 1) != 1) {  // the test has gone
            kill(-job, SIGKILL);
            _exit(1);
        }
        if (order == 'f') {
            // Mode and foreground are set before SIGCONT. A job woken earlier could touch the
            // terminal while still in the background and be stopped again.
            tcsetattr(device, TCSANOW, &shell_mode);
            tcsetpgrp(device, job);
            if (stopped)
                kill(-job, SIGCONT);
        } else if (order == 'b') {
            kill(-job, SIGCONT);
        } else if (order == 'r') {
            tcsetattr(device, TCSANOW, &shell_mode);
        }
    }
}

// In the child that leads the terminal's session: a process of a new group in the same session
// takes the terminal's foreground and keeps it until the session ends, which hangs it up.
void hand_foreground_to_another_group(int device, int keyboard)
{
    int taken[2];
    if (pipe(taken) != 0)
        _exit(127);
    if (fork() == 0) {
        // The new process outlives this step, and a copy of the master side kept here would
        // prevent the hang-up when the test closes its own.
        close(keyboard);
        setpgid(0, 0);
        std::signal(SIGTTOU, SIG_IGN);  // tcsetpgrp from the background
        tcsetpgrp(device, getpgrp());
        if (write(taken[1], "x", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char done;
    // Waits until the foreground has really moved, so that the program cannot start while its
    // group still holds it.
    if (read(taken[0], &done, 1) != 1)
        _exit(127);
    close(taken[0]);
    close(taken[1]);
}

// The bytes the process has read so far, from any file, or -1 if it cannot be told.
long long bytes_read_by(pid_t pid)
{
    // The count includes what the program read while loading, so only its growth between two calls
    // tells anything.
    std::string count = proc_field(pid, "io", "rchar: ");
    return count.empty() ? -1 : std::stoll(count);
}

// Appends everything fd still has, until it stays quiet for a moment.
void drain(int fd, std::string &into)
{
    // Ends on silence (0) as well as on end of file (-1). The test keeps its own descriptor of the
    // terminal device open, so there it is silence that ends the loop.
    while (read_some(fd, into, 50) > 0) {
    }
}

// For a message on a program that runs on: whether it waited or spun meanwhile.
std::string processor_time_so_far(pid_t pid)
{
    std::optional<process_status> status = read_process_status(innermost_process(pid));
    return status ? " (it has used " + std::to_string(status->cpu.count()) + " ms of processor time)" : "";
}

// Opens the pseudo-terminal in the mode the options ask for, and notes that mode.
bool open_terminal(TerminalRun &run, const TerminalRun::options &how)
{
    if (openpty(&run.keyboard, &run.device, nullptr, nullptr, how.window ? &*how.window : nullptr) != 0)
        return false;
    termios initial_mode;
    tcgetattr(run.device, &initial_mode);
    if (how.raw)
        cfmakeraw(&initial_mode);
    // Clearing comes after setting, so a flag named in both ends up off. raw is applied before
    // this and change_mode after it, which gives change_mode the last word.
    initial_mode.c_iflag = (initial_mode.c_iflag | how.set_input_flags) & ~how.clear_input_flags;
    if (how.change_mode != nullptr)
        how.change_mode(initial_mode);
    tcsetattr(run.device, TCSANOW, &initial_mode);
    // Read back instead of copied, so that mode_before holds what the terminal really accepted.
    tcgetattr(run.device, &run.mode_before);
    return true;
}

}  // namespace

// Returns the first executable match in the order of PATH, or nullopt, also when PATH is unset. An
// empty entry means the current folder: for "a::b" it tries a/name, ./name and b/name.
std::optional<std::string> find_in_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Returns the raw wait status, to be read with exit_code or the W macros, or -1 with a test
// failure if the deadline passed. started must be the time of the fork, as the allowed processor
// time grows with the lifetime.
int wait_for_exit(pid_t pid, deadline_clock::time_point started)
{
    std::chrono::milliseconds cpu_used{0};
    std::optional<int> status = wait_within(pid, DEADLINE, &cpu_used);
    if (!status) {
        // The message is built before the process is ended, because it reads the processor time
        // from /proc.
        ADD_FAILURE() << "the program did not end before the deadline" << processor_time_so_far(pid);
        end_process(pid);
        return -1;
    }
    expect_little_processor_time(cpu_used, deadline_clock::now() - started);
    return *status;
}

// Gives the rest of the first line that begins with label, so the label must include its
// separator, as in "rchar: ". A missing file, an ended process and an absent label all give an
// empty string.
std::string proc_field(pid_t pid, const char *file, const std::string &label)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(label, 0) == 0)
            return line.substr(label.size());
    return "";
}

// Gives -1 for a program killed by a signal, and also for the -1 that wait_for_exit returns on a
// timeout.
int exit_code(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

bool signal_pending(pid_t pid, int signal_number)
{
    // Signal n is bit n - 1 of the hexadecimal mask: SIGTERM, 15, is 0x4000. SigPnd holds signals
    // pending for the thread and ShdPnd those for the whole process, so both are checked.
    unsigned long long bit = 1ULL << (signal_number - 1);
    bool pending = false;
    for (const char *label : {"SigPnd:\t", "ShdPnd:\t"}) {
        std::string mask = proc_field(pid, "status", label);
        pending = pending || (!mask.empty() && (std::stoull(mask, nullptr, 16) & bit) != 0);
    }
    return pending;
}

// Read with plain read(2): a process can end while it is read, which is no error here.
std::optional<process_status> read_process_status(pid_t pid)
{
    int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0)
        return std::nullopt;
    std::string text(buffer, static_cast<std::size_t>(got));
    // Searching from the end finds the right parenthesis: in "42 (a) b) S 1", the fields start
    // after the second one.
    std::size_t name_end = text.rfind(')');  // the name may hold blanks and parentheses
    if (name_end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(name_end + 1));
    process_status status = {};
    int terminal = 0;
    unsigned long skipped = 0, user_ticks = 0, system_ticks = 0, children_user_ticks = 0, children_system_ticks = 0;
    fields >> status.state >> status.parent >> status.group >> status.session >> terminal >> status.terminal_group;
    for (int field = 0; field < 5; ++field)  // flags and page faults
        fields >> skipped;
    fields >> user_ticks >> system_ticks >> children_user_ticks >> children_system_ticks;
    // A short or malformed line leaves the stream failed, and no half-filled status is returned.
    if (!fields)
        return std::nullopt;
    auto ticks_per_second = static_cast<unsigned long>(sysconf(_SC_CLK_TCK));
    auto in_milliseconds = [&](unsigned long ticks) {
        // Multiplying first keeps the fraction of a second: 7 ticks at 100 a second give 70 ms,
        // where dividing first would give 0.
        return std::chrono::milliseconds(ticks * 1000 / ticks_per_second);
    };
    status.cpu = in_milliseconds(user_ticks + system_ticks);
    status.children_cpu = in_milliseconds(children_user_ticks + children_system_ticks);
    return status;
}

bool has_exited(const process_status &status)
{
    return status.state == 'Z' || status.state == 'X';
}

// Takes one snapshot of /proc, without the leader and without processes that have ended. A process
// forked during the scan can be missed, so a caller who needs the session empty must ask again.
std::vector<pid_t> others_in_session(pid_t leader)
{
    std::vector<pid_t> members;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return members;
    while (const dirent *entry = readdir(proc)) {
        char *end = nullptr;
        auto pid = static_cast<pid_t>(std::strtol(entry->d_name, &end, 10));
        // Names such as "self" are not wholly numeric, so end does not reach their terminating
        // null and they are passed over.
        std::optional<process_status> status = *end == '\0' ? read_process_status(pid) : std::nullopt;
        if (pid != leader && status && status->session == leader && !has_exited(*status))
            members.push_back(pid);
    }
    closedir(proc);
    return members;
}

// Follows the chain of only children, so that a program started through a wrapper is measured
// itself. If 100 has the one child 101, which has none, the result is 101; if 100 has two
// children, it is 100.
pid_t innermost_process(pid_t pid)
{
    for (;;) {
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        pid_t child = 0, another = 0;
        if (!(children >> child) || children >> another)
            return pid;
        pid = child;
    }
}

bool stays_idle(pid_t pid)
{
    std::optional<process_status> before = read_process_status(pid);
    std::this_thread::sleep_for(IDLE_WATCH);
    std::optional<process_status> after = read_process_status(pid);
    // A process that could not be read at either moment counts as idle, since its end is for other
    // checks to judge. Growth from 20 to 60 ms still passes; from 20 to 70 ms fails.
    if (!before || !after || after->cpu - before->cpu <= IDLE_LIMIT)
        return true;
    ADD_FAILURE() << "the program used " << (after->cpu - before->cpu).count() << " ms of processor time in "
                  << IDLE_WATCH.count() << " ms of a wait: it spins";
    return false;
}

// The allowance is fixed plus proportional: a run of 2000 ms may use 200 + 500 = 700 ms.
void expect_little_processor_time(std::chrono::milliseconds used, deadline_clock::duration lifetime)
{
    auto limit = START_ALLOWANCE + std::chrono::duration_cast<std::chrono::milliseconds>(lifetime) / 4;
    EXPECT_LE(used.count(), limit.count())
        << "the program used " << used.count() << " ms of processor time in a run of "
        << std::chrono::duration_cast<std::chrono::milliseconds>(lifetime).count() << " ms: it spun instead of waiting";
}

// Appends at most one read of up to 4096 bytes and returns its size. 0 means that nothing came
// within timeout_ms, so the caller may try again; -1 means end of file or a read error.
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

// One loop writes the input and reads both outputs in turn, each step brief, so neither side can
// block the other on a full pipe.
piped_run run_without_terminal(const command &program, const std::string &input, const piped_options &how)
{
    std::signal(SIGPIPE, SIG_IGN);  // the program may stop reading before all input is written
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {-1, "", "pipe failed"};
    std::size_t filler = 0;
    if (how.output_full) {
        // Non-blocking mode lets the filling stop when the pipe is full. The mode belongs to the
        // open pipe end, not to the descriptor, so the program's standard output is non-blocking
        // too.
        fcntl(out[1], F_SETFL, O_NONBLOCK);
        const std::string block(4096, 'f');
        for (ssize_t put; (put = write(out[1], block.data(), block.size())) > 0;)
            filler += static_cast<std::size_t>(put);
    }
    auto started = deadline_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // In a new session the program has no controlling terminal, so it cannot reach the
        // tester's through /dev/tty.
        setsid();
        if (how.file_size_limit >= 0) {
            rlimit limit = {static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        dup2(how.input_file != nullptr ? open(how.input_file, O_RDONLY) : in[0], 0);
        dup2(how.output_file != nullptr ? open(how.output_file, O_WRONLY) : out[1], 1);
        dup2(err[1], 2);
        // The program must not keep the write end of its own input, or it would never see the end
        // of it.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        exec_program(program);
    }
    // The parent gives up its copies of the program's ends. While it held out[1] or err[1],
    // reading would never come to an end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (how.output_closed)
        close(out[0]);
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    piped_run run = {0, "", ""};
    std::size_t written = 0;
    int input_fd = in[1];
    bool output_open = !how.output_closed, errors_open = true;
    auto start = deadline_clock::now();
    auto end = start + DEADLINE;
    while ((output_open || errors_open) && deadline_clock::now() < end) {
        if (input_fd >= 0 && written < input.size()) {
            ssize_t put = write(input_fd, input.data() + written, input.size() - written);
            // A full pipe (EAGAIN) is retried in the next round. Another error, such as EPIPE when
            // the program closed its input, counts the rest as written so that the input is closed
            // below.
            if (put > 0)
                written += static_cast<std::size_t>(put);
            else if (errno != EAGAIN)
                written = input.size();
        }
        // Closing is what gives the program its end of input. With an empty input this happens in
        // the first round.
        if (input_fd >= 0 && written == input.size()) {
            close(input_fd);
            input_fd = -1;
        }
        // A full pipe is left unread for the first 300 ms, so the program has to cope with output
        // that cannot be written yet.
        if (output_open && (!how.output_full || deadline_clock::now() - start >= 300ms))
            output_open = read_some(out[0], run.output, 1) >= 0;
        if (errors_open)
            errors_open = read_some(err[0], run.errors, 1) >= 0;
    }
    if (input_fd >= 0)
        close(input_fd);
    if (!how.output_closed)
        close(out[0]);
    close(err[0]);
    run.status = wait_for_exit(pid, started);
    // The filler went in first and so comes out first: with 65536 bytes of it and 65541 read, the
    // last 5 are the program's. The minimum covers a run cut off before all the filler was read.
    run.output.erase(0, std::min(filler, run.output.size()));
    return run;
}

// True means only that the fork succeeded; a program that could not be executed shows up later as
// exit status 127.
bool TerminalRun::start(const command &program, const options &how)
{
    if (!open_terminal(*this, how))
        return false;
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
    started = deadline_clock::now();
    pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(device, TIOCSCTTY, 0);
        if (how.background_in_orphaned_group)
            hand_foreground_to_another_group(device, keyboard);
        dup2(how.piped_input ? in[0] : device, 0);
        dup2(how.output_to_pipe ? out[1] : device, 1);
        dup2(device, 2);
        // Unused pipe ends are still -1, and the test for fd > 2 passes over them as well as over
        // the standard streams just set.
        for (int fd : {keyboard, device, in[0], out[0], out[1]})
            if (fd > 2)
                close(fd);
        // The flag is shared by all descriptors duplicated from the same open terminal, so setting
        // it on 0 affects output and errors there too.
        if (how.nonblocking_terminal)
            fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        for (int fd : how.closed_streams)
            close(fd);
        for (int signal_number : how.ignored_signals)
            std::signal(signal_number, SIG_IGN);
        if (!how.working_folder.empty() && chdir(how.working_folder.c_str()) != 0)
            _exit(127);
        exec_program(program);
    }
    if (how.piped_input)
        close(in[0]);
    if (how.output_to_pipe) {
        close(out[1]);
        // This pipe is read only in finish, after the program has ended, so the redirected output
        // must fit in the pipe.
        output = out[0];
    }
    return pid > 0;
}

void TerminalRun::type(const std::string &keys)
{
    // The mark is taken before the write, and only for the first keys since the last
    // reads_everything_typed, so that a later growth of the count proves a read after the typing
    // began.
    if (bytes_read_before_typing < 0 && !keys.empty())
        bytes_read_before_typing = bytes_read_by(innermost_process(pid));
    ASSERT_EQ(write(keyboard, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// Collects the screen text between checks, which also keeps the terminal's output from filling up
// and blocking the program. False means the deadline passed or the terminal could not be read.
bool TerminalRun::wait_until(const std::function<bool()> &done)
{
    auto end = deadline_clock::now() + DEADLINE;
    while (!done()) {
        if (deadline_clock::now() > end || read_some(keyboard, screen, 2) < 0)
            return false;
    }
    return true;
}

// Searches all the text collected since the start, so something shown earlier matches as well.
bool TerminalRun::shows(const std::string &text, std::string (*as_text)(const std::string &screen))
{
    return wait_until([&] { return (as_text != nullptr ? as_text(screen) : screen).find(text) != std::string::npos; });
}

bool TerminalRun::waits_for_key()
{
    termios now;
    // The program turning ICANON off is the sign that it wants single keys; only then is it
    // watched for spinning.
    return wait_until([&] { return tcgetattr(device, &now) == 0 && (now.c_lflag & ICANON) == 0; }) &&
           stays_idle(innermost_process(pid));
}

termios TerminalRun::mode() const
{
    termios now = {};
    tcgetattr(device, &now);
    return now;
}

int TerminalRun::unread_input() const
{
    int count = -1;
    ioctl(device, FIONREAD, &count);
    return count;
}

bool TerminalRun::reads_everything_typed()
{
    // What is typed reaches the terminal's input queue a moment later, all of one write at once:
    // once the program has read since, and the queue is empty, it has read it all.
    long long before = bytes_read_before_typing;
    // Reset so that the next type call takes a new mark. Without a mark nothing was typed, and the
    // answer is true at once.
    bytes_read_before_typing = -1;
    pid_t program = innermost_process(pid);
    return before < 0 || wait_until([&] { return bytes_read_by(program) > before && unread_input() == 0; });
}

bool TerminalRun::sleeps()
{
    pid_t program = innermost_process(pid);
    return wait_until([&] {
        std::optional<process_status> status = read_process_status(program);
        return status && status->state == 'S';
    });
}

int TerminalRun::finish()
{
    int status = wait_for_exit(pid, started);
    // The process has been waited for, so its id may be reused; -1 keeps the destructor from
    // killing a stranger.
    pid = -1;
    drain(keyboard, screen);
    if (output >= 0)
        drain(output, redirected_output);
    return status;
}

TerminalRun::~TerminalRun()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        // The leader stays a zombie until it is waited for, so its session id is not reused
        // meanwhile; a process of the session may be forking as it is killed.
        auto end = deadline_clock::now() + DEADLINE;
        // Kills and looks again until no living process of the session is left, which catches one
        // forked between the scan and the kill.
        for (std::vector<pid_t> left; !(left = others_in_session(pid)).empty() && deadline_clock::now() < end;)
            for (pid_t other : left)
                kill(other, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (int fd : {keyboard, device, output})
        if (fd >= 0)
            close(fd);
}

// Compares the flags and control characters only; the line speeds are left out.
bool same_mode(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The shell is the test's child and the job its grandchild, so the test learns of the job only
// through events. Waits for the job's id, the first int sent.
bool JobRun::start(const command &program, const std::string &input, const job_options &how)
{
    if (!open_terminal(*this, {}))
        return false;
    started = deadline_clock::now();
    int in[2], to_shell[2], from_shell[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(to_shell, O_CLOEXEC) != 0 || pipe2(from_shell, O_CLOEXEC) != 0)
        return false;
    // small: fits in the pipe at once
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return false;
    close(in[1]);
    shell = fork();
    if (shell == 0) {
        close(keyboard);
        close(to_shell[1]);
        close(from_shell[0]);
        run_job_shell(program, device, in[0], how, to_shell[0], from_shell[1]);
    }
    close(in[0]);
    close(to_shell[0]);
    close(from_shell[1]);
    orders = to_shell[1];
    events = from_shell[0];
    std::optional<int> job = read_int(events);
    pid = job.value_or(-1);
    return shell > 0 && pid > 0;
}

// Each call consumes one status. After the final one the next int is the processor time, which
// finish reads itself.
std::optional<int> JobRun::next_status() const
{
    return read_int(events);
}

void JobRun::foreground() const
{
    // Returns once the order is in the pipe; the shell acts on it a little later.
    ASSERT_EQ(write(orders, "f", 1), 1);
}

void JobRun::background() const
{
    ASSERT_EQ(write(orders, "b", 1), 1);
}

void JobRun::restore_shell_mode() const
{
    ASSERT_EQ(write(orders, "r", 1), 1);
}

int JobRun::finish()
{
    // Statuses of stops and continuations that the test did not read are passed over until the
    // final one.
    for (std::optional<int> status; (status = next_status());) {
        if (WIFEXITED(*status) || WIFSIGNALED(*status)) {
            pid = -1;
            std::optional<int> cpu_used = next_status();
            if (cpu_used)
                expect_little_processor_time(std::chrono::milliseconds(*cpu_used), deadline_clock::now() - started);
            waitpid(shell, nullptr, 0);
            shell = -1;
            drain(keyboard, screen);
            return *status;
        }
    }
    // pid and shell keep their values here, so the destructor still kills both.
    ADD_FAILURE() << "the job did not end before the deadline" << processor_time_so_far(pid);
    return -1;
}

JobRun::~JobRun()
{
    // The negative id reaches the job's whole group. pid is then cleared because the TerminalRun
    // destructor would otherwise treat the job as a child of its own and wait for it.
    if (pid > 0)
        kill(-pid, SIGKILL);
    pid = -1;
    if (shell > 0) {
        kill(shell, SIGKILL);
        waitpid(shell, nullptr, 0);
    }
    for (int fd : {orders, events})
        if (fd >= 0)
            close(fd);
}

termios line_editor_mode(const termios &shell_mode)
{
    termios editing = shell_mode;
    editing.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Without ICRNL, Enter arrives as a carriage return and not as a newline, which a program that
    // inherits this mode has to face.
    editing.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    return editing;
}
