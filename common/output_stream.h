// Buffered writing of the report to standard output, with every write
// checked: a failed write ends the run with "error writing output: REASON"
// and status 1 instead of reporting success.  A closed pipe under the
// default SIGPIPE disposition still ends the process by the signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends bytes to the standard-output buffer, writing it out when full.
void out_write(const char* text, size_t count);
inline void out_write(const std::string& text) { out_write(text.data(), text.size()); }

// Writes out everything buffered so far.
void out_flush();

// Flushes standard output and ends the process with the given status.
// Every fatal condition of both programs ends the process through here, so
// that the report written before it is never lost.
[[noreturn]] void fatal_exit(int status);

// While reports are written by a thread other than the reader, a fatal
// condition met by the reader must not lose the reports of the records
// read before it.  The reader marks itself with begin_output_hold, counts
// each record handed on with hold_output, and the writer calls
// release_output with the number of records whose reports it has written;
// fatal_exit called by the reader then waits until every held record is
// released.
void begin_output_hold();
void end_output_hold();
void hold_output();
void release_output(uint64_t count);
// Called by fatal_exit: waits, on the reader's thread, for the held records.
void wait_for_held_output();
// 1 while the reader waits so, its message printed: another thread that
// must end the run then ends it without a message of its own.
int reader_is_ending();

// Appends the decimal form of a number to a text.
void append_number(std::string& text, int64_t value);
void append_unsigned(std::string& text, uint64_t value);
