#include "sys/interrupts.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "sys/console.h"

// Read by the signal handler: the name is stored before the flag is raised,
// and the flag takes only whole-word stores.
static const char* apszHeldName[HELD_COUNT];
static volatile sig_atomic_t abHeld[HELD_COUNT];

void hold_file(int nSlot, const char* lpName) {
    apszHeldName[nSlot] = lpName;
    abHeld[nSlot] = 1;
}

int16_t file_is_held(int nSlot) { return abHeld[nSlot] ? 1 : 0; }

void release_held_file(int nSlot) { abHeld[nSlot] = 0; }

void remove_held_file(int nSlot) {
    if (!abHeld[nSlot]) return;
    unlink(apszHeldName[nSlot]);
    abHeld[nSlot] = 0;
}

// Removes the files this run holds, the lock file last, and ends the
// process. Only async-signal-safe calls.
static void on_interrupt(int nSignal) {
    static const char szMsg[] = "\nMARVEK:  run interrupted.\n";
    for (int i = 0; i < HELD_COUNT; i++)
        if (abHeld[i]) unlink(apszHeldName[i]);
    console_pass_on_at_interrupt();  // what the run wrote comes first
    ssize_t n = write(STDERR_FILENO, szMsg, sizeof szMsg - 1);
    (void)n;
    _exit(128 + nSignal);
}

void catch_interrupts(void) {
    // SIGPIPE: the console went away (its output piped into a program that
    // has ended), which ends the run as a closed terminal does.
    static const int anSignal[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    // A write past the file-size limit (ulimit -f) then fails with EFBIG like
    // any other write failure, and the run ends with that file's message
    // instead of dying without one.
    signal(SIGXFSZ, SIG_IGN);
    for (int nSignal : anSignal) {
        struct sigaction saOld;
        if (sigaction(nSignal, nullptr, &saOld) == 0 && saOld.sa_handler == SIG_IGN)
            continue;  // started with the signal ignored (nohup): keep it so
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_interrupt;
        sigfillset(&sa.sa_mask);
        sigaction(nSignal, &sa, nullptr);
    }
}
