/*
 * Takes the summary file through its three steps, which must come in the order open, close, place;
 * a step that fails prints its reason and ends the process.
 */
#include "stats_file.h"

#include "common/fatal_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Reads errno itself, so it must be called straight after the failed step, before another call can
// change it.
[[noreturn]] void stats_write_failed(const char* name)
{
    std::fprintf(stderr, "error writing stats file %s: %s\n", name, std::strerror(errno));
    fatal_exit(1);
}

} // namespace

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
    if (!close_replaced_file(file))
        stats_write_failed(name);
}

void place_stats_file(replaced_file& file, const char* name)
{
    if (!place_replaced_file(file))
        stats_write_failed(name);
}
