// tandril: finds short tandem repeats in the records of a FASTA file.
#include "command_line.h"
#include "driver.h"
#include "long_options.h"
#include "output_stream.h"

#include <malloc.h>

int main(int argc, char* argv[])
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
    // Record buffers grow in 1 MiB steps: keep them mapped so that growing
    // a long record remaps pages instead of copying its bases.
    mallopt(M_MMAP_THRESHOLD, 1 << 19);
    int status = run_file(parsed.file_name, parsed.values, parsed.run);
    fatal_exit(status);
}
