// tandril-classic reads gzip input through the shared input stream: a
// gzip and a BGZF copy give the report of the plain file, and a damaged
// copy ends the run with the message naming it and status 1.
#include "shell_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string classic = TANDRIL_CLASSIC_BIN;

} // namespace

TEST(classic_gzip, compressed_copies_give_the_plain_report)
{
    ASSERT_TRUE(have_tool("bgzip")) << "bgzip not found on PATH: install Debian's tabix package";
    for (const char* name : {"lambda_virus.fa", "ecoli_mg1655.fa"}) {
        std::string plain = plain_data_file(name);
        program_result expected = run_shell(shell_quote(classic) + " " + shell_quote(plain));
        ASSERT_EQ(expected.status, 0) << name << expected.err;
        ASSERT_FALSE(expected.out.empty()) << name;
        std::string blocked = scratch_path(std::string(name) + ".bgz");
        ASSERT_EQ(run_shell("bgzip -c " + shell_quote(plain) + " > " + shell_quote(blocked)).status, 0);
        for (const std::string& copy : {std::string(TEST_DATA_DIR) + "/" + name + ".gz", blocked}) {
            program_result got = run_shell(shell_quote(classic) + " " + shell_quote(copy));
            EXPECT_EQ(got.status, 0) << copy << got.err;
            EXPECT_TRUE(got.out == expected.out) << copy;
        }
    }
}

TEST(classic_gzip, truncated_copy_is_an_input_error)
{
    std::string shipped = read_file(std::string(TEST_DATA_DIR) + "/lambda_virus.fa.gz");
    std::string cut = scratch_path("lambda_cut.fa.gz");
    write_file(cut, shipped.substr(0, shipped.size() / 2));
    program_result r = run_shell(shell_quote(classic) + " " + shell_quote(cut));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error in compressed file " + cut + ": unexpected end of file (truncated)\n");
}
