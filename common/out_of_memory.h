// Memory exhausted: the stage of the run that found it, and its message.
//
// The heap's operator new reports exhaustion by throwing std::bad_alloc;
// each thread of a run catches it where the thread begins (main, a worker,
// the writer) and ends the run with the message of the stage it was in,
// status 1, after the reports completed before it are written.  A thread
// marks the stage it enters; marking costs a call and one store to a
// thread-local (a few times a record).
#pragma once

enum memory_stage {
    stage_reader,   // reading a record: "unable to malloc() memory for sequence."
    stage_scan,     // the search over a record's bases: "... for the scan."
    stage_report,   // the report text, its counts and profiles: "... for the report."
    stage_output,   // putting the reports of several threads in order: "... for the output."
    stage_threads,  // starting the threads and handing records on: "... for the threads."
    stage_stats,    // the --stats summary: "... for the stats file."
    stage_page,     // the --report page: "... for the report page."
};

// Marks the stage this thread enters, and the stage it is in.
void enter_stage(memory_stage stage);
memory_stage current_stage();

// The message of a stage, with its line feed.
const char* out_of_memory_message(memory_stage stage);

// Prints the stage's message and ends the process with status 1, as
// fatal_exit does (what was written before is kept, held reports first),
// but without running static destructors that other threads may need.  When threads run out at
// once, only the first prints its message.
[[noreturn]] void out_of_memory(memory_stage stage);

// The same with a message of the caller's (the reader's "Unable to realloc
// to N bytes.").
[[noreturn]] void out_of_memory_saying(const char* message);
