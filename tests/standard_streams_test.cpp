// The standard descriptors as a caller may leave them: closed.  A closed
// standard output ends the run at once with the message of a failed write
// and status 1, before any file is created; a closed standard input or
// error is filled with /dev/null, so that the files the run opens never
// take their numbers and the run is that of an open one.
#include "shell_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

const std::string tandril = TANDRIL_BIN;
const std::string classic = TANDRIL_CLASSIC_BIN;

// A record with repeats, an empty one (its notice goes to standard error)
// and one without repeats.
const std::string input = ">r1\nCACACACACACACACACACAGATAGATAGATAGATAGATA\n>empty\n>r3\nACGTTGCA\n";

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST(standard_streams, closed_output_ends_the_run_before_any_file_is_created)
{
    const std::string fasta = scratch_path("closed_out.fa");
    write_file(fasta, input);
    const std::string stats = scratch_path("closed_out.stats.tsv");
    const std::string page = scratch_path("closed_out.html");
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"tandril", shell_quote(tandril) + " " + shell_quote(fasta)},
        {"tandril with side files", shell_quote(tandril) + " --stats=" + shell_quote(stats) +
                                        " --report=" + shell_quote(page) + " " + shell_quote(fasta)},
        {"tandril with threads", shell_quote(tandril) + " --threads 3 " + shell_quote(fasta)},
        {"tandril --help", shell_quote(tandril) + " --help"},
        {"tandril-classic", shell_quote(classic) + " " + shell_quote(fasta)},
        {"tandril-classic, nothing to report", shell_quote(classic) + " /dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program_result r = run_shell(c.command + " >&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "error writing output: Bad file descriptor\n");
        EXPECT_FALSE(exists(stats));
        EXPECT_FALSE(exists(page));
    }
}

TEST(standard_streams, closed_input_or_error_leaves_the_run_as_with_them_open)
{
    const std::string fasta = scratch_path("closed_in.fa");
    write_file(fasta, input);
    const std::string stats = scratch_path("closed_in.stats.tsv");
    const std::string expected_stats = scratch_path("expected.stats.tsv");
    program_result open_run =
        run_shell(shell_quote(tandril) + " -a --stats=" + shell_quote(expected_stats) + " " + shell_quote(fasta));
    ASSERT_EQ(open_run.status, 0) << open_run.err;
    ASSERT_NE(open_run.err, "");
    program_result classic_open = run_shell(shell_quote(classic) + " " + shell_quote(fasta));
    ASSERT_EQ(classic_open.status, 0) << classic_open.err;
    for (const char* closing : {"2>&-", "<&- 2>&-", "<&-"}) {
        SCOPED_TRACE(closing);
        std::remove(stats.c_str());
        program_result r =
            run_shell(shell_quote(tandril) + " -a --stats=" + shell_quote(stats) + " " + shell_quote(fasta) + " " + closing);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, open_run.out);
        // The notice of the empty record went to /dev/null, not into the summary.
        EXPECT_EQ(read_file(stats), read_file(expected_stats));
        program_result c = run_shell(shell_quote(classic) + " " + shell_quote(fasta) + " " + closing);
        EXPECT_EQ(c.status, 0);
        EXPECT_EQ(c.out, classic_open.out);
    }
}
