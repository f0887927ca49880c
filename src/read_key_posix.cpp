// The console on a POSIX system is the controlling terminal. Keys arrive there as bytes,
// which key_decoder turns into the codes a console keyboard would give.
#include "read_key.h"

#include "key_decoder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the next byte of an escape sequence may take before a lone ESC counts as Esc.
constexpr int SEQUENCE_WAIT_MS = 100;

// Signals that may end the process during the key wait; each restores the terminal first.
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr std::size_t ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

// The controlling terminal, opened at start-up; -1 if the process has none.
int console_fd = -1;

// The terminal's mode before the key wait, where the signal handler can reach it.
termios saved_mode;

// Puts the terminal back, then lets the signal take its default effect (the handler was reset
// to it on entry). Uses only async-signal-safe calls.
extern "C" void restore_mode_and_reraise(int signal_number)
{
    tcsetattr(console_fd, TCSANOW, &saved_mode);
    raise(signal_number);
}

// Installs the restoring handler for each ending signal that has its default effect; one the
// process was started to ignore, such as SIGHUP under nohup, stays ignored.
void catch_ending_signals(struct sigaction previous[ENDING_SIGNAL_COUNT])
{
    struct sigaction restoring = {};
    restoring.sa_handler = restore_mode_and_reraise;
    restoring.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_DFL)
            sigaction(ENDING_SIGNALS[i], &restoring, nullptr);
    }
}

void release_ending_signals(const struct sigaction previous[ENDING_SIGNAL_COUNT])
{
    for (std::size_t i = 0; i < ENDING_SIGNAL_COUNT; ++i)
        sigaction(ENDING_SIGNALS[i], &previous[i], nullptr);
}

// Whether a locale name such as "it_IT.UTF-8" or "en_US.utf8" names UTF-8.
bool names_utf8(const char *name)
{
    for (; *name != '\0'; ++name)
        if (strncasecmp(name, "utf-8", 5) == 0 || strncasecmp(name, "utf8", 4) == 0)
            return true;
    return false;
}

// Whether the terminal sends characters above 127 as UTF-8, judged as terminal programs do by
// the environment's locale (LC_ALL, LC_CTYPE, LANG), leaving the program's own locale alone.
// A locale that is not installed here is judged by its name.
bool terminal_uses_utf8()
{
    locale_t environment_locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (environment_locale != static_cast<locale_t>(nullptr)) {
        bool utf8 = std::strcmp(nl_langinfo_l(CODESET, environment_locale), "UTF-8") == 0;
        freelocale(environment_locale);
        return utf8;
    }
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *name = std::getenv(variable);
        if (name != nullptr && *name != '\0')
            return names_utf8(name);
    }
    return false;
}

// Reads one byte from the terminal, waiting at most timeout_ms, or for ever if it is negative.
// Returns 1 for a byte, 0 if none came in time, -1 if the terminal failed or hung up.
int read_console_byte(unsigned char *byte, int timeout_ms)
{
    for (;;) {
        pollfd ready = {console_fd, POLLIN, 0};
        int polled = poll(&ready, 1, timeout_ms);
        if (polled == 0)
            return 0;
        if (polled > 0) {
            ssize_t got = read(console_fd, byte, 1);
            if (got == 1)
                return 1;
            if (got == 0 || errno != EINTR)
                return -1;
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

// Reads bytes until they form one key. Returns its code, or -1 if the terminal failed.
int read_console_key(const terminal_traits &traits)
{
    unsigned char bytes[KEY_SEQUENCE_MAX];
    std::size_t count = 0;
    for (;;) {
        int got = read_console_byte(&bytes[count], count == 0 ? -1 : SEQUENCE_WAIT_MS);
        if (got < 0)
            return -1;
        count += static_cast<std::size_t>(got);
        key_decoding key = decode_key(bytes, count, got == 1, traits);
        if (key.complete)
            return key.code;
    }
}

}  // namespace

void start_console()
{
    // A closed pipe on standard output must fail a write quietly, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    struct stat output;
    bool character_device = fstat(STDOUT_FILENO, &output) == 0 && S_ISCHR(output.st_mode);
    std::setvbuf(stdout, nullptr, character_device ? _IONBF : _IOFBF, BUFSIZ);
    console_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

int read_key()
{
    if (console_fd < 0 || tcgetattr(console_fd, &saved_mode) != 0)
        return -1;
    termios key_mode = saved_mode;
    // No line editing and no echo; Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+V arrive as plain keys.
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    // Ctrl+S and Ctrl+Q are keys too, and CR and LF arrive as the keyboard sent them.
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;

    cc_t erase = saved_mode.c_cc[VERASE];
    terminal_traits traits = {erase == _POSIX_VDISABLE ? -1 : erase, terminal_uses_utf8()};

    struct sigaction previous[ENDING_SIGNAL_COUNT];
    catch_ending_signals(previous);
    // TCSANOW, never a flush: keys typed ahead are taken like new ones.
    int code = -1;
    if (tcsetattr(console_fd, TCSANOW, &key_mode) == 0) {
        code = read_console_key(traits);
        if (tcsetattr(console_fd, TCSANOW, &saved_mode) != 0)
            code = -1;
    }
    release_ending_signals(previous);
    return code;
}
