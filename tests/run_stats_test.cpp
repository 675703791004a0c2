// The --stats summary: exact for tests/fixtures/worked_example.fa, N bases counted,
// consistent with the BED lines of a real genome, and its file faults.
#include "output/run_stats.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;
const std::string example = std::string(FIXTURE_DIR) + "/formats_example.fa";

// Splits text into lines and each line into its tab-separated fields. An empty field between two
// tabs is kept as an empty string, while an empty line gives a row with no fields, so callers may
// read row[0] only when the text holds no empty lines.
std::vector<std::vector<std::string>> tab_rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

} // namespace

TEST(run_stats, worked_example_summary)
{
    std::string stats = scratch_path("example.stats");
    program_result r = run_shell(shell_quote(tandril) + " --stats=" + shell_quote(stats) + " " + shell_quote(example));
    ASSERT_EQ(r.status, 0) << r.err;
    // The rates are counts scaled to a million scanned bases: 1 repeat in 58 bases gives 1 / 58 *
    // 1000000 = 17241.38, and 16 covered bases give 275862.07. Unit lengths 3 and 5 get a row
    // although nothing was found for them, whereas the unit rows name just the units that occur.
    EXPECT_EQ(read_file(stats),
              "# records\t2\n"
              "# bases_scanned\t58\n"
              "# n_bases\t0\n"
              "scope\tunit_length\tunit\trepeats\tbases_covered\trepeats_per_mbp\tbases_covered_per_mbp\n"
              "all\t.\t.\t2\t40\t34482.76\t689655.17\n"
              "unit_length\t2\t.\t1\t16\t17241.38\t275862.07\n"
              "unit_length\t3\t.\t0\t0\t0.00\t0.00\n"
              "unit_length\t4\t.\t1\t24\t17241.38\t413793.10\n"
              "unit_length\t5\t.\t0\t0\t0.00\t0.00\n"
              "unit\t2\tAC\t1\t16\t17241.38\t275862.07\n"
              "unit\t4\tAGAT\t1\t24\t17241.38\t413793.10\n");
}

TEST(run_stats, units_follow_the_naming_options_and_n_bases_are_counted)
{
    std::string fasta = scratch_path("with_n.fa");
    // Under -x the units are still named for the summary; -z keeps strands apart.
    write_file(fasta, ">a\nGTGTGTGTGTGTGTGTGTGTNNNN\n>b\nACACACACACACACACACAC\n>c\nNNNNNNNN\n");
    std::string stats = scratch_path("with_n.stats");
    // The stats path is a separate argument here, where the other tests join it with =. Without -z
    // both runs would count under AC, leaving one row with 2 instead of two rows with 1.
    program_result r = run_shell(shell_quote(tandril) + " -x -z -l 0 --stats " + shell_quote(stats) + " " +
                               shell_quote(fasta));
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = tab_rows(read_file(stats));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"# records", "3"}));
    // The records hold 24 + 20 + 8 bases: N counts as scanned too, and the third record counts
    // although it is nothing but N. The N total below is 4 + 8.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"# bases_scanned", "52"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"# n_bases", "12"}));
    std::map<std::string, std::string> units;
    for (const auto& row : rows)
        if (row[0] == "unit")
            units[row[2]] = row[3];
    EXPECT_EQ(units, (std::map<std::string, std::string>{{"AC", "1"}, {"GT", "1"}}));
}

TEST(run_stats, agrees_with_the_bed_lines_of_a_genome)
{
    std::string genome = std::string(TEST_DATA_DIR) + "/ecoli_mg1655.fa.gz";
    std::string stats = scratch_path("ecoli.stats");
    program_result bed =
        run_shell(shell_quote(tandril) + " --format=bed --stats=" + shell_quote(stats) + " " + shell_quote(genome));
    ASSERT_EQ(bed.status, 0) << bed.err;
    uint64_t lines = 0, covered = 0;
    std::map<std::string, uint64_t> per_unit;
    for (const auto& row : tab_rows(bed.out)) {
        ++lines;
        // BED intervals are half-open, so end minus start is the length with no 1 added.
        covered += std::stoull(row[2]) - std::stoull(row[1]);
        ++per_unit[row[3]];
    }
    ASSERT_GT(lines, 10u);
    uint64_t unit_rows_total = 0;
    for (const auto& row : tab_rows(read_file(stats))) {
        if (row[0] == "# records") {
            EXPECT_EQ(row[1], "1");
        }
        if (row[0] == "# bases_scanned") {
            EXPECT_EQ(row[1], "4639675");
        }
        if (row[0] == "all") {
            EXPECT_EQ(std::stoull(row[3]), lines);
            EXPECT_EQ(std::stoull(row[4]), covered);
        }
        if (row[0] == "unit") {
            // A unit that no BED line named is inserted here with 0, so it fails the comparison
            // instead of throwing.
            EXPECT_EQ(std::stoull(row[3]), per_unit[row[2]]) << row[2];
            unit_rows_total += std::stoull(row[3]);
        }
    }
    // The loop checks just the units that have a row; a unit found in the BED lines but missing
    // from the summary shows up here as a smaller sum.
    EXPECT_EQ(unit_rows_total, lines);
}

TEST(run_stats, adding_parts_gives_the_sum)
{
    run_stats a, b;
    a.records = 1;
    a.bases_scanned = 10;
    a.repeats[2][0] = 3;
    a.bases_covered[2][0] = 30;
    b.records = 2;
    b.n_bases = 4;
    b.repeats[2][0] = 1;
    b.repeats[5][unknown_unit_slot] = 2;
    add_stats(a, b);
    EXPECT_EQ(a.records, 3u);
    EXPECT_EQ(a.n_bases, 4u);
    // Length 0 asks for the total over the unit lengths: 3 + 1 of length 2 and the 2 of length 5
    // in the unknown slot make 6.
    EXPECT_EQ(total_repeats(a, 0), 6u);
    EXPECT_EQ(total_repeats(a, 2), 4u);
    EXPECT_EQ(total_bases_covered(a, 0), 30u);
}

TEST(run_stats, a_file_that_cannot_be_written_ends_the_run_before_the_scan)
{
    std::string stats = scratch_path("no/such/dir/x.stats");
    program_result r = run_shell(shell_quote(tandril) + " --stats=" + shell_quote(stats) + " " + shell_quote(example));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unable to open stats file " + stats + ": No such file or directory\n");
    // /dev/full can be opened but refuses data with a no-space error, so this run reaches the
    // fault at writing instead of the one at opening.
    program_result full = run_shell(shell_quote(tandril) + " --stats=/dev/full " + shell_quote(example));
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "error writing stats file /dev/full: No space left on device\n");
}
