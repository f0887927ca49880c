// The console on a POSIX system is the controlling terminal. Keys arrive there as bytes,
// which key_decoder turns into the codes a console keyboard would give.
#include "read_key.h"

#include "character_set.h"
#include "key_decoder.h"
#include "key_mode.h"
#include "signals_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the next byte of an escape sequence or a UTF-8 character may take before what came
// so far counts on its own (a lone ESC as Esc, say).
constexpr int SEQUENCE_WAIT_MS = 100;

// How long a paste may pause before it counts as ended without its end marker.
constexpr int PASTE_WAIT_MS = 500;

constexpr int NO_KEY = INT_MIN;

// The controlling terminal, opened at start-up; -1 if the process has none.
int console_fd = -1;

// Whether the terminal sends characters above 127 as UTF-8. Linux terminals say so themselves
// with IUTF8; otherwise the locale in the environment tells, as it does for other terminal
// programs, leaving the program's own locale alone.
bool terminal_reads_utf8(const termios &mode)
{
#ifdef IUTF8
    if ((mode.c_iflag & IUTF8) != 0)
        return true;
#endif
    const char *name = nullptr;
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name != nullptr && *name != '\0')
            break;
    }
    locale_t environment_locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    bool installed = environment_locale != static_cast<locale_t>(nullptr);
    bool utf8 = locale_reads_utf8(name, installed ? nl_langinfo_l(CODESET, environment_locale) : nullptr);
    if (installed)
        freelocale(environment_locale);
    return utf8;
}

// Reads one byte from the terminal, waiting at most timeout_ms, or for ever if it is negative.
// Returns 1 for a byte, 0 if none came in time, -1 if the terminal failed or hung up.
int read_console_byte(unsigned char *byte, int timeout_ms)
{
    for (;;) {
        int ready = wait_for_key_byte(timeout_ms);
        if (ready <= 0)
            return ready;
        ssize_t got = read(console_fd, byte, 1);
        if (got == 1)
            return 1;
        if (got == 0 || errno != EINTR)
            return -1;
    }
}

// Bytes read from the terminal and not decoded yet: the start of what comes next.
struct pending_bytes {
    unsigned char bytes[KEY_SEQUENCE_MAX];
    std::size_t count;
};

// Decodes what comes next, reading bytes as it needs them; the first may take idle_timeout_ms
// (for ever if negative). Returns 1 with *decoded set, 0 if no byte came in time, -1 if the
// terminal failed.
int read_decoding(pending_bytes &pending, const terminal_traits &traits, int idle_timeout_ms, key_decoding *decoded)
{
    for (;;) {
        if (pending.count > 0) {
            *decoded = decode_key(pending.bytes, pending.count, true, traits);
            if (decoded->kind != key_kind::incomplete)
                break;
        }
        int timeout_ms = pending.count == 0 ? idle_timeout_ms : SEQUENCE_WAIT_MS;
        int got = read_console_byte(&pending.bytes[pending.count], timeout_ms);
        if (got < 0)
            return -1;
        if (got == 1) {
            ++pending.count;
        } else if (pending.count == 0) {
            return 0;
        } else {
            *decoded = decode_key(pending.bytes, pending.count, false, traits);
            break;
        }
    }
    // A byte past what was decoded already belongs to what follows.
    pending.count -= decoded->length;
    std::memmove(pending.bytes, pending.bytes + decoded->length, pending.count);
    return 1;
}

// A bracketed paste is one action: its first key press is the key, and the rest of it is read
// up to its end (or until the terminal goes quiet), so that no pasted line is left for the
// shell. Returns the key's code, NO_KEY if the paste held none, or -1 if the terminal failed.
int read_paste(pending_bytes &pending, const terminal_traits &traits)
{
    int code = NO_KEY;
    for (;;) {
        key_decoding decoded;
        int got = read_decoding(pending, traits, PASTE_WAIT_MS, &decoded);
        if (got < 0)
            return -1;
        if (got == 0 || decoded.kind == key_kind::paste_end)
            return code;
        if (decoded.kind == key_kind::press && code == NO_KEY)
            code = decoded.code;
    }
}

// Reads until the bytes form a key press; reports, releases and modifiers alone are skipped.
// Returns the key's code, or -1 if the terminal failed.
int read_console_key(const terminal_traits &traits)
{
    pending_bytes pending = {};
    for (;;) {
        key_decoding decoded;
        if (read_decoding(pending, traits, -1, &decoded) != 1)
            return -1;
        if (decoded.kind == key_kind::press)
            return decoded.code;
        if (decoded.kind == key_kind::paste_start) {
            int code = read_paste(pending, traits);
            if (code != NO_KEY)
                return code;
        }
    }
}

}  // namespace

void open_console()
{
    // As shells and daemons do.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);  // the lowest free one: fd
    console_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    start_signals();
}

int read_key()
{
    termios saved_mode;
    if (console_fd < 0 || !enter_key_mode(console_fd, &saved_mode))
        return -1;
    cc_t erase = saved_mode.c_cc[VERASE];
    terminal_traits traits = {erase == _POSIX_VDISABLE ? -1 : erase, terminal_reads_utf8(saved_mode)};
    int code = read_console_key(traits);
    if (!leave_key_mode())
        code = -1;
    return code;
}
