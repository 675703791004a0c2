// tandril: finds short tandem repeats in the records of a FASTA file.
#include "command_line.h"
#include "common/out_of_memory.h"
#include "common/output_stream.h"
#include "common/standard_streams.h"
#include "driver.h"
#include "long_options.h"

#include <cstdio>
#include <malloc.h>
#include <new>

namespace {

// Returns the exit status of the run.
int run(int argc, char* argv[])
{
    command_line parsed = parse_command_line(argc, argv);
    parsed.run.argument_count = argc;
    parsed.run.arguments = argv;
    const char* program_name = argc > 0 ? argv[0] : nullptr;
    if (parsed.run.help) {
        print_help(program_name);
        return 0;
    }
    if (parsed.run.version) {
        print_version();
        return 0;
    }
    if (!parsed.ok) {
        print_usage(program_name);
        return 2;
    }
    // A record's bases start in a 1 MiB buffer that is shrunk to the record's
    // length once it is read.  That first buffer comes from the heap (a
    // mapping of its own would cost a map, a remap and an unmap for every
    // record, and a lock of the address space that other threads wait on),
    // and the heap keeps its free top instead of returning it after each
    // shrink.  A buffer grown past the first step is mapped, so that growing
    // a long record remaps pages instead of copying its bases.
    mallopt(M_MMAP_THRESHOLD, (1 << 20) + (1 << 16));
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
    // Each thread's heap starts with room for 1 MiB.  It would otherwise
    // grow a page or two at a time as the reports of its scans grow, and
    // every step takes the process's address-space lock for writing, which
    // stalls the other threads' page faults: some 2,000 steps in a run of
    // 15 threads over 100 Mbp.
    mallopt(M_TOP_PAD, 1 << 20);
    return run_file(parsed.file_name, parsed.values, parsed.run);
}

} // namespace

int main(int argc, char* argv[])
{
    guard_standard_streams();
    // Memory exhausted on this thread ends the run with the message of the
    // stage it was in, after the reports written before it (the threads of
    // --threads catch it themselves).
    int status = 0;
    try {
        status = run(argc, argv);
    } catch (const std::bad_alloc&) {
        out_of_memory(current_stage());
    }
    out_flush();
    return status;
}
