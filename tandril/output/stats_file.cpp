#include "stats_file.h"

#include "common/fatal_exit.h"

#include <cerrno>
#include <cstring>

std::FILE* open_stats_file(const char* name)
{
    std::FILE* file = std::fopen(name, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "unable to open stats file %s: %s\n", name, std::strerror(errno));
        fatal_exit(1);
    }
    return file;
}

void close_stats_file(std::FILE* file, const char* name, const run_stats& stats, const search_params& search)
{
    write_stats(file, stats, search.min_unit, search.max_unit);
    bool failed = std::ferror(file) != 0;
    int error = errno;
    if (std::fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        std::fprintf(stderr, "error writing stats file %s: %s\n", name, std::strerror(error));
        fatal_exit(1);
    }
}
