#include "common/out_of_memory.h"

#include "common/output_hold.h"
#include "common/output_stream.h"
#include "common/replaced_file.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

thread_local memory_stage stage_now = stage_reader;

} // namespace

void enter_stage(memory_stage stage) { stage_now = stage; }

memory_stage current_stage() { return stage_now; }

const char* out_of_memory_message(memory_stage stage)
{
    switch (stage) {
    case stage_reader: return "unable to malloc() memory for sequence.\n";
    case stage_scan: return "unable to malloc() memory for the scan.\n";
    case stage_report: return "unable to malloc() memory for the report.\n";
    case stage_output: return "unable to malloc() memory for the output.\n";
    case stage_threads: return "unable to malloc() memory for the threads.\n";
    case stage_stats: return "unable to malloc() memory for the stats file.\n";
    case stage_page: return "unable to malloc() memory for the report page.\n";
    }
    return "unable to malloc() memory for sequence.\n";
}

void out_of_memory(memory_stage stage) { out_of_memory_saying(out_of_memory_message(stage)); }

void out_of_memory_saying(const char* message)
{
    // Threads may run out at once: one message, that of the first.  A reader
    // already ending the run on its own fatal condition has printed its own.
    static std::atomic<int> told{0};
    if (told.exchange(1) == 0 && !reader_is_ending()) {
        // Standard error is unbuffered: the message needs no memory.
        std::fputs(message, stderr);
    }
    // As fatal_exit, but without running the destructors of static objects:
    // other threads may still be scanning with them.
    wait_for_held_output();
    out_flush();
    remove_uncommitted_files();
    std::fflush(stderr);
    std::_Exit(1);
}
