// tandril: finds short tandem repeats in the records of a FASTA file.
#include "command_line.h"
#include "driver.h"
#include "output_stream.h"

#include <malloc.h>

int main(int argc, char* argv[])
{
    command_line parsed = parse_command_line(argc, argv);
    if (!parsed.ok) {
        print_usage(argc > 0 ? argv[0] : nullptr);
        return 2;
    }
    // Record buffers grow in 1 MiB steps: keep them mapped so that growing
    // a long record remaps pages instead of copying its bases.
    mallopt(M_MMAP_THRESHOLD, 1 << 19);
    int status = run_file(parsed.file_name, parsed.values, parsed.threads);
    fatal_exit(status);
}
