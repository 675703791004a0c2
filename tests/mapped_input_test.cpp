// A plain input file is mapped for threaded runs; one cut short while it
// is read must end the run as a failed read does, not by a signal.
#include "common/input_stream.h"
#include "common/stored_input.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

TEST(mapped_input, file_cut_short_while_read_ends_as_a_failed_read)
{
    scratch_dir dir;
    // Several pages, so that the page read after the cut lies past the
    // file's new end.
    const std::string path = dir.write("cut.fa", ">cut\n" + std::string(4 * 65536, 'A') + "\n");
    EXPECT_EXIT(
        {
            open_input(path.c_str());
            stored_input stored;
            if (!map_stored_input(stored))
                _exit(3);
            if (truncate(path.c_str(), 0) != 0)
                _exit(4);
            volatile unsigned char last = stored.data[stored.size - 1];
            (void)last;
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "^error reading file! errno = 5\n$");
}
