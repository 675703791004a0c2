// While reports are written by a thread other than the reader, a fatal
// condition met by the reader must not lose the reports of the records
// read before it.  The reader marks itself with begin_output_hold, counts
// each record handed on with hold_output, and the writer calls
// release_output with the number of records whose reports it has written;
// fatal_exit called by the reader then waits until every held record is
// released.
#pragma once

#include <cstdint>

void begin_output_hold();
void end_output_hold();
void hold_output();
void release_output(uint64_t count);

// Called by fatal_exit: waits, on the reader's thread, for the held records.
void wait_for_held_output();
// 1 while the reader waits so, its message printed: another thread that
// must end the run then ends it without a message of its own.
int reader_is_ending();
