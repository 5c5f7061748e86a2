/*
 * Wraps the POSIX calls through which the program opens, identifies, locks and replaces files.
 * Input, work and lock files are opened first and then checked with fstat on the descriptor, so
 * the kind that is tested belongs to the file really opened, whatever happens to its name
 * meanwhile. A descriptor passes to the returned stream or to *lpfdLock, and failure paths close
 * it. A file made by platform_create_beside is meant to be written, closed and then handed to
 * platform_replace_file. The only state kept between calls is the seed for temporary names.
 */
#include "sys/platform.h"

#include "sys/memory.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MARVEK_DATA_DIR
#define MARVEK_DATA_DIR "/usr/local/share/marvek"
#endif

// Goes past both the cache and an installed probe, so each call reads the system again and is too
// costly for a tight loop.
uint32_t platform_largest_free_block(void) { return measure_free_memory(); }

uint32_t platform_free_heap_size(void) { return platform_largest_free_block(); }

static void set_id(FILE_ID* lpId, const struct stat* st) {
    lpId->nDevice = static_cast<uint64_t>(st->st_dev);
    lpId->nInode = static_cast<uint64_t>(st->st_ino);
    lpId->bValid = 1;
}

static void clear_id(FILE_ID* lpId) {
    lpId->nDevice = 0;
    lpId->nInode = 0;
    lpId->bValid = 0;
}

int16_t platform_stream_id(FILE* fp, FILE_ID* lpId) {
    clear_id(lpId);
    struct stat st;
    if (fp == nullptr || fstat(fileno(fp), &st) != 0) return 0;
    set_id(lpId, &st);
    return 1;
}

int16_t platform_name_id(const char* lpName, FILE_ID* lpId) {
    clear_id(lpId);
    struct stat st;
    if (lpName == nullptr || stat(lpName, &st) != 0) return 0;
    set_id(lpId, &st);
    return 1;
}

// The bValid tests matter because two cleared identities are both 0/0 and would otherwise compare
// equal. The device is compared too, since inode numbers are unique only within one file system.
int16_t platform_same_file(const FILE_ID* lpA, const FILE_ID* lpB) {
    return lpA->bValid && lpB->bValid && lpA->nDevice == lpB->nDevice &&
           lpA->nInode == lpB->nInode;
}

// Opens with O_NONBLOCK so that a FIFO or device cannot hold the open, then
// clears the flag again so that the stream reads and writes normally.
static int open_nonblocking(const char* lpName, int nFlags) {
    int fd;
    do fd = open(lpName, nFlags | O_NONBLOCK | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int nStatus = fcntl(fd, F_GETFL);
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK is taken out.
    if (nStatus < 0 || fcntl(fd, F_SETFL, nStatus & ~O_NONBLOCK) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* platform_open_input(const char* lpName) {
    if (lpName == nullptr) return nullptr;
    int fd = open_nonblocking(lpName, O_RDONLY);
    if (fd < 0) return nullptr;
    struct stat st;
    // Opening a folder read-only succeeds, as does opening a FIFO without a writer; both are
    // turned away here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* fp = fdopen(fd, "rb");
    if (fp == nullptr) close(fd);
    return fp;
}

FILE* platform_open_output(const char* lpName) {
    if (lpName == nullptr) return nullptr;
    // O_TRUNC empties an existing file during the open itself, so its old contents are gone even
    // if fdopen then fails. The file kind is not tested here.
    int fd = open_nonblocking(lpName, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return nullptr;
    FILE* fp = fdopen(fd, "w");
    if (fp == nullptr) close(fd);
    return fp;
}

const char* platform_output_refusal(const char* lpName) {
    struct stat st;
    // A failed lstat also gives null, whatever its cause, so null means no objection to the name,
    // not that opening it will succeed.
    if (lpName == nullptr || lstat(lpName, &st) != 0 || S_ISREG(st.st_mode)) return nullptr;
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISDIR(st.st_mode)) return "a folder";
    return "not a regular file";
}

// Opens with O_NOFOLLOW and O_NONBLOCK, and keeps the descriptor only when
// it is a regular file: a FIFO or a device is never read, written or
// truncated, a link never followed.
static int open_regular(const char* lpName, int nFlags) {
    // Testing the name first keeps a FIFO or device from being opened at all; the fstat below
    // covers a name that changes between the two steps.
    if (platform_output_refusal(lpName) != nullptr) return -1;
    int fd = open_nonblocking(lpName, nFlags | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

FILE* platform_open_work(const char* lpName, int16_t bTruncate) {
    if (lpName == nullptr) return nullptr;
    int fd = open_regular(lpName, O_RDWR | O_CREAT);
    if (fd < 0) return nullptr;
    // Emptying waits until the file is known to be regular, and needs its own call because fdopen
    // does not truncate in any mode.
    if (bTruncate && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* fp = fdopen(fd, "r+");
    if (fp == nullptr) close(fd);
    return fp;
}

FILE* platform_create_beside(const char* lpBeside, char* lpTemp, size_t nSize) {
    if (lpTemp == nullptr || nSize == 0) return nullptr;
    lpTemp[0] = '\0';
    if (lpBeside == nullptr || lpBeside[0] == '\0') return nullptr;
    const char* lpSlash = strrchr(lpBeside, '/');
    // Length of the folder part with its slash: "out/list.txt" gives 4 and the base "list.txt",
    // hence a name like "out/.list.txt.k3x9ab"; without a slash it is 0. Staying in the same
    // folder lets a later rename work, as rename cannot cross file systems.
    int nDir = lpSlash != nullptr ? static_cast<int>(lpSlash - lpBeside) + 1 : 0;
    const char* lpBase = lpBeside + nDir;
    static const char szLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static uint32_t nSeed = 0;
    nSeed ^= static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
    for (int nTry = 0; nTry < 100; nTry++) {
        char szTail[7];
        for (int i = 0; i < 6; i++) {
            nSeed = nSeed * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat quickly. The
            // array holds 36 characters and a NUL, so the index runs from 0 to 35.
            szTail[i] = szLetters[(nSeed >> 16) % (sizeof szLetters - 1)];
        }
        szTail[6] = '\0';
        int n = snprintf(lpTemp, nSize, "%.*s.%s.%s", nDir, lpBeside, lpBase, szTail);
        // The count leaves out the NUL, so n equal to nSize is already cut short. Another try
        // would have the same length, so the loop ends.
        if (n < 0 || static_cast<size_t>(n) >= nSize) break;
        int fd;
        do fd = open(lpTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        // Only a name already taken is worth another try; other errors would recur with any tail.
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        FILE* fp = fdopen(fd, "w");
        if (fp != nullptr) return fp;
        close(fd);
        // The empty file was made here and the caller receives no name for it, so it is removed
        // now.
        unlink(lpTemp);
        break;
    }
    lpTemp[0] = '\0';
    return nullptr;
}

int16_t platform_replace_file(const char* lpFrom, const char* lpTo) {
    int fd = open(lpFrom, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    int nSync;
    // This flushes what the kernel holds, not what a stdio stream still buffers, so the writer
    // must have closed its stream. Syncing before the rename keeps a crash from leaving the final
    // name on incomplete data.
    do nSync = fsync(fd);
    while (nSync != 0 && errno == EINTR);
    close(fd);
    if (nSync != 0 && errno != EINVAL) return 0;  // EINVAL: a file system without fsync
    return rename(lpFrom, lpTo) == 0 ? 1 : 0;
}

int16_t platform_program_dir(char* lpDir, size_t nSize) {
    if (lpDir == nullptr || nSize == 0) return 0;
    lpDir[0] = '\0';
    char szPath[PLATFORM_PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (n <= 0) return 0;
    szPath[n] = '\0';
    char* lpSlash = strrchr(szPath, '/');
    if (lpSlash == nullptr) return 0;
    // "/usr/local/bin/marvek" gives 14, which keeps "/usr/local/bin".
    size_t nLen = static_cast<size_t>(lpSlash - szPath);
    if (nLen == 0) nLen = 1;  // the program lies in "/"
    if (nLen >= nSize) return 0;
    memcpy(lpDir, szPath, nLen);
    lpDir[nLen] = '\0';
    return 1;
}

// Opens <lpDir>/<lpName> when the whole path fits.
static FILE* open_in_folder(const char* lpDir, const char* lpSuffix, const char* lpName) {
    char szPath[PLATFORM_PATH_MAX];
    int n = snprintf(szPath, sizeof szPath, "%s%s/%s", lpDir, lpSuffix, lpName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof szPath) return nullptr;
    return platform_open_input(szPath);
}

FILE* platform_open_data_file(const char* lpName) {
    if (lpName == nullptr || lpName[0] == '\0' || strchr(lpName, '/') != nullptr) return nullptr;
    char szDir[PLATFORM_PATH_MAX];
    FILE* fp = nullptr;
    if (platform_program_dir(szDir, sizeof szDir))
        fp = open_in_folder(szDir, "/../share/marvek", lpName);
    if (fp == nullptr) fp = open_in_folder(MARVEK_DATA_DIR, "", lpName);
    return fp;
}

int16_t platform_lock_name(const char* lpName, int* lpfdLock) {
    *lpfdLock = -1;
    // A holder that is just finishing removes the name while it still holds
    // the lock; a lock won on such a removed file is worthless, so try again
    // with whatever the name designates now.
    for (int nTry = 0; nTry < 8; nTry++) {
        int fd = open_regular(lpName, O_RDWR | O_CREAT);
        if (fd < 0) return 0;
        struct stat stOpen;
        if (fstat(fd, &stOpen) != 0 || !S_ISREG(stOpen.st_mode)) {
            close(fd);
            return 0;
        }
        int n;
        // A flock lock belongs to this one open of the file, so closing another descriptor of the
        // same file does not drop it.
        do n = flock(fd, LOCK_EX | LOCK_NB);
        while (n != 0 && errno == EINTR);
        if (n != 0) {
            int nError = errno;
            // A file system without advisory locks (some network and FUSE
            // mounts) cannot keep two runs apart; run unprotected there
            // rather than refuse every run.
            bool bNoLocks = nError == ENOLCK || nError == EOPNOTSUPP || nError == ENOTSUP ||
                            nError == ENOSYS || nError == EINVAL;
            if (!bNoLocks) {
                close(fd);
                return nError == EWOULDBLOCK ? -1 : 0;
            }
        }
        struct stat stName;
        // The lock counts only if the name still leads to the locked inode; if it was removed or
        // recreated, another run could lock the new file at the same time.
        if (stat(lpName, &stName) == 0 && stName.st_dev == stOpen.st_dev &&
            stName.st_ino == stOpen.st_ino) {
            *lpfdLock = fd;
            return 1;
        }
        close(fd);
    }
    return -1;
}

void platform_unlock(int* lpfdLock) {
    if (*lpfdLock < 0) return;
    // Closing drops the lock, so a caller that removes the lock file must do so before this call.
    close(*lpfdLock);
    *lpfdLock = -1;
}

static sigset_t interrupt_set(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGPIPE);
    return set;
}

void platform_block_interrupts(void) {
    sigset_t set = interrupt_set();
    // Blocked signals stay pending and arrive once unblocked. The mask keeps no depth, so an inner
    // unblock would also end an outer block.
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void platform_unblock_interrupts(void) {
    sigset_t set = interrupt_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
