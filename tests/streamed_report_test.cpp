// A repeat of many Mbp is sent on while its report is written, in pieces
// of a MiB, to standard output and to the files of --output (on the
// threaded run by the writer's join, past a chunk cut inside the repeat).
// The bytes must be those of the report written whole, in every layout
// of the bases, and a fatal error in a later record must still end the
// run as it always did.
#include "shell_run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const std::string tandril = TANDRIL_BIN;

// 2.5 Mbp of CATTC between random flanks: longer than a piece of the
// streamed text, and longer than a chunk and its reach, so that the
// threaded run's chunk is cut inside it and the join writes it.
constexpr size_t flank = 500;
constexpr size_t repeat_bases = 2500000;

const std::string& satellite_bases()
{
    static std::string bases;
    if (bases.empty()) {
        std::mt19937_64 rng(16);
        auto random_flank = [&] {
            std::string f;
            for (size_t i = 0; i < flank; ++i)
                f.push_back("ACGT"[rng() % 4]);
            return f;
        };
        bases = random_flank();
        for (size_t i = 0; i < repeat_bases / 5; ++i)
            bases += "CATTC";
        bases += random_flank();
    }
    return bases;
}

std::string folded(const std::string& bases, size_t width)
{
    std::string text;
    for (size_t at = 0; at < bases.size(); at += width)
        text += bases.substr(at, width) + "\n";
    return text;
}

const std::string short_record = ">short\nGATTACAACACACACACACACACACACACGGT\n";

// The satellite, then a short record with a repeat of its own.
std::string satellite_file()
{
    static std::string path;
    if (path.empty()) {
        path = scratch_path("satellite.fa");
        write_file(path, ">sat one\n" + folded(satellite_bases(), 70) + short_record);
    }
    return path;
}

program_result tandril_run(const std::string& arguments)
{
    return run_shell(shell_quote(tandril) + " " + arguments);
}

TEST(streamed_report, a_long_repeat_is_written_whole_in_every_layout)
{
    const std::string& bases = satellite_bases();
    const std::string repeat = bases.substr(flank, repeat_bases);
    const std::string line = "pentanucleotide 501 : 2500500 -- length 2500000 score 2499995 unit AATGG\n";
    struct layout {
        const char* options;
        std::string body; // what follows the report line
    };
    const layout layouts[] = {
        {"", folded(repeat, 60)},
        {"-l 7", folded(repeat, 7)},
        {"-l -1", repeat + "\n"},
        {"-l 0", ""},
        {"-F 20", bases.substr(flank - 20, 20) + ":" + repeat + ":" + bases.substr(flank + repeat_bases, 20) + "\n"},
    };
    const std::string side = scratch_path("side.txt");
    for (const layout& l : layouts) {
        const std::string options = l.options;
        program_result one = tandril_run(options + " " + shell_quote(satellite_file()));
        ASSERT_EQ(one.status, 0) << options << one.err;
        const std::string head = ">sat one\n" + line;
        ASSERT_EQ(one.out.compare(0, head.size(), head), 0) << options;
        EXPECT_TRUE(one.out.compare(head.size(), l.body.size(), l.body) == 0) << options << ": the bases differ";
        EXPECT_EQ(one.out.compare(head.size() + l.body.size(), 7, ">short\n"), 0) << options;
        // The threaded writer's join and a file of --output write the same bytes.
        program_result threaded = tandril_run("--threads 3 --output=native:" + shell_quote(side) + " " + options +
                                              " " + shell_quote(satellite_file()));
        EXPECT_EQ(threaded.status, 0) << options << threaded.err;
        EXPECT_TRUE(threaded.out == one.out) << options << ": threaded output differs";
        EXPECT_TRUE(read_file(side) == one.out) << options << ": the file of --output differs";
    }
}

TEST(streamed_report, a_fatal_error_after_a_streamed_repeat_ends_the_run_as_before)
{
    const std::string input = scratch_path("satellite_then_bad.fa");
    write_file(input, read_file(satellite_file()) + ">broken\nACACAC\x01GT\n");
    const std::string before = tandril_run(shell_quote(satellite_file())).out;
    const std::string side = scratch_path("earlier.txt");
    const std::string stats = scratch_path("fatal.stats");
    write_file(side, "an earlier report\n");
    for (const char* threads : {"", "--threads=3 "}) {
        program_result r = tandril_run(threads + std::string("--output=native:") + shell_quote(side) +
                                       " --stats=" + shell_quote(stats) + " " + shell_quote(input));
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.err, "bad char in sequence, file " + input + ": \x01\n") << threads;
        EXPECT_TRUE(r.out == before) << threads << ": the reports before the error differ";
        EXPECT_EQ(read_file(side), "an earlier report\n") << threads;
        EXPECT_NE(run_shell("test -e " + shell_quote(stats)).status, 0) << threads;
    }
    EXPECT_EQ(run_shell("ls " + shell_quote(scratch_path("")) + " | grep -c partial").out, "0\n")
        << "no temporary is left behind";
}

// A file of --output that cannot be written while the repeat is sent to
// it: standard output has the repeat's whole report first, on one thread
// as under threads.
TEST(streamed_report, a_file_that_cannot_be_written_ends_the_run_after_the_repeat)
{
    if (run_shell("test -w /dev/full").status != 0)
        GTEST_SKIP() << "no /dev/full";
    const std::string whole = tandril_run(shell_quote(satellite_file())).out;
    const std::string satellite_report = whole.substr(0, whole.find(">short\n"));
    for (const char* threads : {"", "--threads=3 "}) {
        program_result r = tandril_run(threads + std::string("--output=native:/dev/full ") + shell_quote(satellite_file()));
        EXPECT_EQ(r.status, 1) << threads;
        EXPECT_EQ(r.err, "error writing output file /dev/full: No space left on device\n") << threads;
        EXPECT_TRUE(r.out == satellite_report) << threads << ": " << r.out.size() << " bytes written, not "
                                               << satellite_report.size();
    }
}

} // namespace
