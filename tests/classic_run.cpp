/*
 * Writes the input to a scratch file and runs the program there.
 */
#include "classic_run.h"

#include "scratch_dir.h"

program_result classic_run_on(const std::string& input)
{
    scratch_dir dir;
    dir.write("in.fa", input);
    return run_program(TANDRIL_CLASSIC_BIN, {"tandril-classic", "in.fa"}, dir.path);
}
