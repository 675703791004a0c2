// Support shared by the fuzzing harnesses.
//
// Every fatal condition of the programs ends the process through
// fatal_exit().  A fuzzing process must go on to the next input, so the
// harnesses link their own fatal_exit (fuzz_support.cpp), which flushes the
// report like the real one and then throws fuzz_exit to the harness.  The
// programs themselves keep the definition in common/fatal_exit.cpp; nothing
// in their behaviour changes.
//
// A fatal condition in the middle of a record leaves the memory that the
// process would have released at exit.  The harness tracks every allocation
// made during one input and releases what is left after a fatal exit; after
// a normal end it demands that nothing is left (a leak on a normal path).
#pragma once

#include <cstddef>
#include <cstdint>

struct fuzz_exit {
    int status; // the exit status the program would have ended with
};

// Sends standard output to /dev/null, prepares the input file and builds
// the one-time tables, so that later allocations belong to single inputs.
void fuzz_setup();

// Writes the bytes into the harness's input file and returns its name.
const char* fuzz_input_file(const uint8_t* data, size_t size);

// Starts and ends the tracking of the allocations of one input.  With
// ended_by_fatal_exit 0, anything still allocated is reported as a leak
// (the harness aborts); with 1 it is released.
void fuzz_begin_tracking();
void fuzz_end_tracking(int ended_by_fatal_exit);

// Aborts the harness with a message: a property of the program failed.
[[noreturn]] void fuzz_fail(const char* what);
