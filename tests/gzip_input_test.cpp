// Gzip input: the inflated text must reach the readers byte for byte as
// the plain file does (so every report is the same), in one member, many
// members or BGZF blocks; a damaged file must end the run with a message
// naming it, status 1, after the report of the records read before.
#include "common/input_stream.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;

// Everything the input stream delivers for a file.
std::string drain(const std::string& path)
{
    open_input(path.c_str());
    reset_input();
    std::string text;
    unsigned char c;
    while (next_char(&c))
        text.push_back(static_cast<char>(c));
    return text;
}

std::string gzip_of(const std::string& plain, const std::string& name, const std::string& level = "-6")
{
    std::string path = scratch_path(name);
    program_result r = run_shell("gzip -c " + level + " " + shell_quote(plain) + " > " + shell_quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

std::string bgzip_of(const std::string& plain, const std::string& name)
{
    EXPECT_TRUE(have_tool("bgzip")) << "bgzip not found on PATH: install Debian's tabix package";
    std::string path = scratch_path(name);
    program_result r = run_shell("bgzip -c " + shell_quote(plain) + " > " + shell_quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// Every genome of the test data folder; each run is quick enough to
// compare the reports too.
const std::vector<std::string> data_files = {
    "lambda_virus.fa", "pseudocat.fa", "pseudopig.fa", "trf_test_seqs.fa", "ecoli_mg1655.fa",
    "dm3_upstream2000_first2000.fa",
};

} // namespace

TEST(gzip_input, genomes_inflate_to_the_plain_bytes_as_gzip_and_bgzf)
{
    for (const std::string& name : data_files) {
        std::string plain = plain_data_file(name);
        std::string expected = drain(plain);
        ASSERT_FALSE(expected.empty()) << name;
        std::string shipped = std::string(TEST_DATA_DIR) + "/" + name + ".gz";
        EXPECT_TRUE(drain(shipped) == expected) << name << " as shipped";
        std::string blocked = bgzip_of(plain, name + ".bgz");
        EXPECT_TRUE(drain(blocked) == expected) << name << " as BGZF";
    }
}

TEST(gzip_input, reports_of_gzip_and_bgzf_copies_equal_the_plain_report)
{
    for (const std::string& name : data_files) {
        std::string plain = plain_data_file(name);
        program_result expected = run_shell(shell_quote(tandril) + " " + shell_quote(plain));
        ASSERT_EQ(expected.status, 0) << name;
        std::string copies[] = {std::string(TEST_DATA_DIR) + "/" + name + ".gz", bgzip_of(plain, name + ".bgz")};
        for (const std::string& copy : copies) {
            program_result got = run_shell(shell_quote(tandril) + " " + shell_quote(copy));
            EXPECT_EQ(got.status, 0) << copy << got.err;
            EXPECT_TRUE(got.out == expected.out) << copy;
            EXPECT_EQ(got.err, expected.err) << copy;
        }
    }
}

TEST(gzip_input, members_in_a_row_read_as_one_text)
{
    std::string plain = plain_data_file("trf_test_seqs.fa");
    std::string whole = read_file(plain);
    // Cut points inside a line, inside a description and at a record start.
    std::vector<size_t> cuts = {1, 10239, 10240, whole.find('>', 100), 777777, whole.size() - 3};
    std::sort(cuts.begin(), cuts.end());
    std::string pieces_gz = scratch_path("pieces.gz");
    write_file(pieces_gz, "");
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        size_t to = i < cuts.size() ? cuts[i] : whole.size();
        std::string piece = scratch_path("piece");
        write_file(piece, whole.substr(from, to - from));
        ASSERT_EQ(run_shell("gzip -c " + shell_quote(piece) + " >> " + shell_quote(pieces_gz)).status, 0);
        if (i == 2) { // an empty member, as some tools write, is no fault
            ASSERT_EQ(run_shell("gzip -c </dev/null >> " + shell_quote(pieces_gz)).status, 0);
        }
        from = to;
    }
    EXPECT_TRUE(drain(pieces_gz) == drain(plain));
}

TEST(gzip_input, text_rules_apply_to_the_inflated_text)
{
    struct text_case {
        std::string stored;
        std::string delivered;
    };
    std::string long_line(10237, 'A'); // puts a CR LF pair across the stream's block boundary
    const std::vector<text_case> cases = {
        {">a\r\nACGT\r\n", ">a\nACGT\n"},
        {">a\rb\nAC\r", ">a\rb\nAC\r"},
        {">a\nACGT\x1aGGGG\n", ">a\nACGT"},
        {">" + long_line + "\r\nAC\r\n", ">" + long_line + "\nAC\n"},
        {"", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string plain = scratch_path("text" + std::to_string(i));
        write_file(plain, cases[i].stored);
        EXPECT_EQ(drain(gzip_of(plain, "text" + std::to_string(i) + ".gz")), cases[i].delivered) << "case " << i;
    }
}

TEST(gzip_input, files_that_only_look_compressed_stay_plain)
{
    // One magic byte, or the magic bytes later in the file: plain text.
    std::string one = scratch_path("one_magic_byte");
    write_file(one, "\x1f>a\nAC\n");
    EXPECT_EQ(drain(one), "\x1f>a\nAC\n");
    std::string later = scratch_path("magic_later");
    write_file(later, ">a\n\x1f\x8b\n");
    EXPECT_EQ(drain(later), ">a\n\x1f\x8b\n");
}

TEST(gzip_input, reads_from_a_pipe)
{
    std::string plain = plain_data_file("pseudopig.fa");
    std::string shipped = std::string(TEST_DATA_DIR) + "/pseudopig.fa.gz";
    program_result expected = run_shell(shell_quote(tandril) + " " + shell_quote(plain));
    program_result piped =
        run_shell("cat " + shell_quote(shipped) + " | " + shell_quote(tandril) + " /dev/stdin");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == expected.out);
    // The first read of a pipe may bring a single byte: the kind of the
    // file is decided on two.
    program_result trickled = run_shell("{ head -c 1 " + shell_quote(shipped) + "; sleep 0.3; tail -c +2 " +
                                      shell_quote(shipped) + "; } | " + shell_quote(tandril) + " /dev/stdin");
    EXPECT_EQ(trickled.status, 0) << trickled.err;
    EXPECT_TRUE(trickled.out == expected.out);
}

// A damaged copy of a file with a repeat in its first record, and a second
// record long enough that the damage falls after its description line.
class damaged_gzip : public ::testing::Test {
protected:
    std::string first_report; // the report of the first record alone
    std::string whole_gz;     // both records, gzip
    std::string whole_text;

    void SetUp() override
    {
        std::string first = ">first\nAATGTGTGTGTGTGTGTGTCCG\n";
        std::string second = ">second\n";
        unsigned state = 12345; // fixed pseudo-random bases: not compressible to nothing
        for (int i = 0; i < 400000; ++i) {
            state = state * 1103515245u + 12345u;
            second.push_back("ACGT"[(state >> 16) & 3]);
            if (i % 60 == 59)
                second.push_back('\n');
        }
        std::string first_path = scratch_path("first.fa");
        write_file(first_path, first);
        first_report = run_shell(shell_quote(tandril) + " " + shell_quote(first_path)).out;
        ASSERT_FALSE(first_report.empty());
        whole_text = first + second;
        std::string whole_path = scratch_path("whole.fa");
        write_file(whole_path, whole_text);
        whole_gz = read_file(gzip_of(whole_path, "whole.fa.gz"));
    }

    void expect_fault(const std::string& damaged, const std::string& name, const std::string& reason)
    {
        std::string path = scratch_path(name);
        write_file(path, damaged);
        program_result r = run_shell(shell_quote(tandril) + " " + shell_quote(path));
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, "error in compressed file " + path + ": " + reason + "\n") << name;
        EXPECT_EQ(r.out, first_report) << name;
    }
};

TEST_F(damaged_gzip, truncated_inside_the_data_or_the_trailer)
{
    expect_fault(whole_gz.substr(0, whole_gz.size() * 3 / 4), "cut_data.gz", "unexpected end of file (truncated)");
    expect_fault(whole_gz.substr(0, whole_gz.size() - 4), "cut_trailer.gz", "unexpected end of file (truncated)");
}

TEST_F(damaged_gzip, wrong_checksum_or_length)
{
    std::string crc = whole_gz;
    crc[crc.size() - 8] = static_cast<char>(crc[crc.size() - 8] ^ 0x55);
    expect_fault(crc, "bad_crc.gz", "checksum mismatch");
    std::string length = whole_gz;
    length[length.size() - 1] = static_cast<char>(length[length.size() - 1] ^ 0x01);
    expect_fault(length, "bad_length.gz", "checksum mismatch");
}

TEST_F(damaged_gzip, garbage_after_the_last_member)
{
    expect_fault(whole_gz + "trailing text\n", "trailing.gz", "data after the last gzip member");
}

TEST_F(damaged_gzip, corrupt_deflate_data)
{
    // Flipped bits deep in the data: an invalid block, symbol or distance,
    // or, when the damage still decodes, the checksum.  Either way status 1
    // and the file named.
    std::string corrupt = whole_gz;
    for (size_t i = corrupt.size() * 3 / 4; i < corrupt.size() * 3 / 4 + 64; ++i)
        corrupt[i] = static_cast<char>(~corrupt[i]);
    std::string path = scratch_path("corrupt.gz");
    write_file(path, corrupt);
    program_result r = run_shell(shell_quote(tandril) + " " + shell_quote(path));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error in compressed file " + path + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, first_report);
}

TEST(gzip_input, magic_bytes_alone_are_a_truncated_file)
{
    std::string path = scratch_path("magic_only.gz");
    write_file(path, "\x1f\x8b");
    program_result r = run_shell(shell_quote(tandril) + " " + shell_quote(path));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error in compressed file " + path + ": unexpected end of file (truncated)\n");
    EXPECT_EQ(r.out, "");
}
