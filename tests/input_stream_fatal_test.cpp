// The fatal ends of the input stream: a file that cannot be opened and a
// read that fails, called directly and through the program.
#include "common/input_stream.h"

#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(input_stream_fatal, unopenable_file_ends_with_status_1)
{
    EXPECT_EXIT(open_input("/no-such-directory/in.fa"), testing::ExitedWithCode(1),
                "^unable to open file /no-such-directory/in\\.fa\n$");
}

// A directory opens for reading on this platform; the read is what fails.
TEST(input_stream_fatal, directory_fails_at_the_first_read)
{
    scratch_dir dir;
    EXPECT_EXIT(
        {
            open_input(dir.path.c_str());
            reset_input();
            unsigned char c;
            next_char(&c);
        },
        testing::ExitedWithCode(1), "^error reading file! errno = 21\n$");
}

TEST(input_stream_fatal, program_reports_both_failures)
{
    scratch_dir dir;
    ::mkdir((dir.path + "/sub").c_str(), 0700);
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"tandril", "sub"}, "error reading file! errno = 21\n"},
        {{"tandril", dir.path + "/sub"}, "error reading file! errno = 21\n"},
        {{"tandril", "-a", "--", "sub"}, "error reading file! errno = 21\n"},
        {{"tandril", "absent.fa"}, "unable to open file absent.fa\n"},
        {{"tandril", dir.path + "/absent.fa"}, "unable to open file " + dir.path + "/absent.fa\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        program_result r = run_program(TANDRIL_BIN, c.args, dir.path);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
