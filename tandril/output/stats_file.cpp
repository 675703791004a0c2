#include "stats_file.h"

#include "common/fatal_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void open_stats_file(replaced_file& file, const char* name)
{
    if (!open_replaced_file(file, name)) {
        std::fprintf(stderr, "unable to open stats file %s: %s\n", name, std::strerror(errno));
        fatal_exit(1);
    }
}

void close_stats_file(replaced_file& file, const char* name, const run_stats& stats, const search_params& search)
{
    write_stats(file.stream, stats, search.min_unit, search.max_unit);
    if (!commit_replaced_file(file)) {
        std::fprintf(stderr, "error writing stats file %s: %s\n", name, std::strerror(errno));
        fatal_exit(1);
    }
}
