// The console: what the run writes to the standard error stream, passed on
// in few writes.
//
// Invariants: the bytes passed on are those written, in their order; none is
// dropped or added. Bytes waiting are always whole, so an interrupt handler
// may pass them on at any moment (console_pass_on_at_interrupt). A console
// that cannot be written is not an error: its bytes are dropped silently, as
// an unbuffered stream's would be.
#pragma once

// From now on, what is written to the standard error stream is passed on to
// it in few writes: whenever a line ends, when 8,192 bytes are waiting, at
// console_flush, at exit, and on an interrupt ahead of its message. The
// bytes stay the same and in their order. Where the platform offers no way
// to do this, the stream stays as it is.
void console_buffer(void);
// Passes on what the standard error stream holds; call it before reading an
// answer, so that the prompt shows first.
void console_flush(void);

// Writes the bytes waiting straight to the standard error descriptor, for a
// signal handler about to end the process: only async-signal-safe calls, and
// nothing is marked as passed on.
void console_pass_on_at_interrupt(void);
