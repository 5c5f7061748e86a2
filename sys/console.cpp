#include "sys/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Once console_buffer has been called, what the run writes to the standard
// error stream is gathered in achConsole and passed on whole: when a line
// ends, when the area is full, before an answer is read, at exit and ahead
// of the interrupt message. The bytes are those written, in their order;
// only the progress lines, which end in a carriage return, now go out many
// at a time instead of one write each.

static char achConsole[8192];
// Bytes waiting in achConsole. Raised only after the bytes are in place, so
// that the interrupt handler always finds whole bytes below it.
static volatile sig_atomic_t nConsole = 0;

static void write_console(const char* p, size_t n) {
    while (n > 0) {
        ssize_t k = write(STDERR_FILENO, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return;  // as before: a console that cannot be written is not an error
        p += k;
        n -= static_cast<size_t>(k);
    }
}

void console_flush(void) {
    size_t n = static_cast<size_t>(nConsole);
    if (n == 0) return;
    write_console(achConsole, n);
    nConsole = 0;
}

void console_pass_on_at_interrupt(void) {
    write_console(achConsole, static_cast<size_t>(nConsole));
}

#if defined(__GLIBC__)
static ssize_t console_cookie_write(void*, const char* lpData, size_t nData) {
    bool bLineEnd = memchr(lpData, '\n', nData) != nullptr;
    for (size_t nDone = 0; nDone < nData;) {
        size_t nHeld = static_cast<size_t>(nConsole);
        if (nHeld == sizeof achConsole) {
            console_flush();
            continue;
        }
        size_t k = nData - nDone;
        if (k > sizeof achConsole - nHeld) k = sizeof achConsole - nHeld;
        memcpy(achConsole + nHeld, lpData + nDone, k);
        nConsole = static_cast<sig_atomic_t>(nHeld + k);
        nDone += k;
    }
    if (bLineEnd) console_flush();
    return static_cast<ssize_t>(nData);
}

static int console_cookie_close(void*) {
    console_flush();
    return 0;
}
#endif

void console_buffer(void) {
#if defined(__GLIBC__)
    static bool bDone = false;
    if (bDone) return;
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    io.write = console_cookie_write;
    io.close = console_cookie_close;
    FILE* fp = fopencookie(nullptr, "w", io);
    if (fp == nullptr) return;  // stays unbuffered
    setvbuf(fp, nullptr, _IONBF, 0);
    fflush(stderr);
    stderr = fp;
    atexit(console_flush);
    bDone = true;
#endif
}
