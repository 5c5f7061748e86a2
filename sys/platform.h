// The small platform layer: memory measures, opening files without blocking,
// file identity, the program's data folders, advisory locks and interrupt
// masking. Everything else the program needs comes from the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Longest path (with its terminating NUL) the program handles; typed names
// are kept whole up to this size.
inline constexpr size_t PLATFORM_PATH_MAX = 4096;

// Bytes in the largest block the system can still allocate, capped at
// UINT32_MAX: the smaller of the memory the system reports available and the
// room left under the process's address-space limit.
uint32_t platform_largest_free_block(void);

// Bytes of free heap memory, for diagnostics (the same measure).
uint32_t platform_free_heap_size(void);

// Identity of a file: device and inode. `bValid` is 0 when unknown.
typedef struct tagFileId FILE_ID;
struct tagFileId {
    uint64_t nDevice;
    uint64_t nInode;
    int16_t bValid;
};

// Identity of an open stream; 1 on success, 0 (id invalid) otherwise.
int16_t platform_stream_id(FILE* fp, FILE_ID* lpId);
// Identity of the file a name designates (symbolic links followed); 1 when
// the name designates an existing file, 0 (id invalid) otherwise.
int16_t platform_name_id(const char* lpName, FILE_ID* lpId);
// 1 when both identities are valid and designate the same file.
int16_t platform_same_file(const FILE_ID* lpA, const FILE_ID* lpB);

// Opens an existing regular file for binary reading ("rb"). Never blocks on a
// FIFO or a device; a name that is not a regular file gives null.
FILE* platform_open_input(const char* lpName);

// Creates or truncates `lpName` for writing in text mode ("w"). Never blocks
// on a FIFO without a reader (gives null instead).
FILE* platform_open_output(const char* lpName);

// What keeps the name `lpName` from being an output of the run: "a symbolic
// link", "a FIFO", "a device", "a folder" or "not a regular file"; null when
// nothing is there or a regular file is (the name itself, never a link's
// target).
const char* platform_output_refusal(const char* lpName);

// Opens the regular file `lpName` for reading and writing ("w+" when
// bTruncate, else "r+" at its start), creating it (0666 less the umask) when
// absent. Never follows a symbolic link and never opens a FIFO, a device or a
// folder: such a name gives null, and so does any open failure.
FILE* platform_open_work(const char* lpName, int16_t bTruncate);

// Creates a new, empty file for writing in the folder of `lpBeside`, under a
// name no other file has (made with O_EXCL): "<folder>/.<name>.<6 letters>".
// Its name goes to lpTemp (nSize bytes). Null, with lpTemp empty, when the
// name does not fit or the file cannot be created.
FILE* platform_create_beside(const char* lpBeside, char* lpTemp, size_t nSize);

// Makes the file named lpFrom durable (fsync) and renames it to lpTo in one
// step, replacing lpTo. 1 on success, 0 on failure (lpFrom is then kept).
int16_t platform_replace_file(const char* lpFrom, const char* lpTo);

// Folder of the running program, without a trailing slash; 1 on success, 0
// when it cannot be found (lpDir is then empty).
int16_t platform_program_dir(char* lpDir, size_t nSize);

// Opens the data file `lpName` (a bare file name, no folder part) from the
// program's data folders: <program folder>/../share/marvek, then the
// installed data folder. Null when no folder holds a regular file of that
// name, or when lpName has a folder part.
FILE* platform_open_data_file(const char* lpName);

// Takes an exclusive advisory lock on the regular file `lpName`, creating it
// (empty) when absent, never truncating it, and never waiting. The lock is
// held on a descriptor of its own, stored in *lpfdLock, so that closing and
// reopening the file by name does not release it. Returns 1 when taken, -1
// when another process holds it, 0 when the file cannot be opened or locked.
// On a file system that has no advisory locks the file is held unlocked and
// the result is 1: such a folder cannot keep two runs apart.
int16_t platform_lock_name(const char* lpName, int* lpfdLock);

// Releases a lock taken by platform_lock_name and sets *lpfdLock to -1;
// does nothing when *lpfdLock is -1.
void platform_unlock(int* lpfdLock);

// Holds back, and lets through again, the interrupt signals (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE) around steps that must not be cut in two. Calls do not nest.
void platform_block_interrupts(void);
void platform_unblock_interrupts(void);
