// Reads a file through the shared input stream and discards it: the cost
// of reading, inflating and the text rules, without the search.  Prints
// the number of bytes delivered and the inflate library.
#include "common/gzip_inflater.h"
#include "common/input_stream.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s file\n", argv[0]);
        return 2;
    }
    open_input(argv[1]);
    reset_input();
    unsigned long long delivered = 0;
    while (!the_input.at_end) {
        fill_buffer();
        if (!the_input.at_end)
            delivered += static_cast<unsigned long long>(the_input.filled);
    }
    std::printf("%llu bytes (%s)\n", delivered, inflater_library());
    return 0;
}
