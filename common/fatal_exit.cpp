// The one way a fatal condition ends the process.  Kept in a file of its
// own so that the fuzzing harnesses can link their own definition, which
// returns to the harness instead of ending the process (tests/fuzz).
#include "common/fatal_exit.h"

#include "common/output_hold.h"
#include "common/output_stream.h"
#include "common/replaced_file.h"

#include <cstdio>
#include <cstdlib>

void fatal_exit(int status)
{
    // Reports of earlier records still on worker threads are written first.
    wait_for_held_output();
    out_flush();
    remove_uncommitted_files();
    std::fflush(stderr);
    std::exit(status);
}
