// End-to-end runs of the real program on small real sequences under a few
// option sets, compared byte for byte with stored output.  Set
// TANDRIL_UPDATE_GOLDEN=1 to rewrite the stored files from the current
// program instead; review the change with git diff before committing it.
//
// Fixtures (cut from the genomes of tests/data):
//   lambda_cut.fa     bases 20931-27300 of phage lambda, one record
//   pseudocat_cut.fa  the first 9600 bases of the cat record, lower case
//   pseudopig_cut.fa  the first 2500 bases of each of the three pig records
//
// Lines checked by hand, step by step through the extension, the scan and
// the report (indexes 0-based in the record):
//   lambda_cut.default.out, "trinucleotide 3147 : 3158 -- length 12 score 9
//     unit AAT": bases 3146-3157 are TATTATTATTAT.  Units 2 at 3145 and 3146
//     fail at once; unit TAT at 3146 scores nothing for its first unit and
//     9 for the matches behind it; the C at 3158 takes it to 3 and no
//     alternative climbs above 9, so the best stays at 3158, 9 > 8.  Twelve
//     is a multiple of 3: no trimming.  ATT occurs 3 times (TAT and TTA are
//     no list entries), and its pair's first member is AAT.
//   lambda_cut.loose.out (-v 1 -s 5 -p), "mononucleotide 2837 : 2843 --
//     length 7 score 100 unit A": seven T's, 6 matches behind the first
//     base, 6 > 5; no errors, so 100; T is the second member of A/T.
//     "trinucleotide 1912 : 1920 -- length 9 score 100 unit AAT": ATTATTATT,
//     units 1 and 2 fail at the second and third base, unit 3 scores 6.
//   pseudopig_cut.auto.out (-A -e 10 -L 12 -a -z -F 5), pig2: TTCATTCAGTCATTCA
//     at 1753-1768 starts at 4 (-A credits the first unit), reaches 8, the G
//     takes it to 2, the substitution goes on to 9 at 1769; 1 error in a span
//     of 16 is within (160 + 50) / 100 = 2; 16 >= 12; no trimming; CATT
//     occurs twice, CAGT once, and -z keeps CATT itself; the flank line has
//     5 bases each side (GTTCG, GATGA) and no sequence lines follow.  pig1 and
//     pig3 get the no-repeat form with " unit none".
//   pseudocat_cut.perfect.out (-r 0 -s 6 -x -l 20), "pentanucleotide 3289 :
//     3298 -- length 10 score 5": AGCAG AGCAG AG matches to 3300 with score
//     7 > 6, the C at 3300 costs 60000; the remainder 2 of length 12 is cut
//     and both cut-off bases (A, G) equal the first unit's, so 7 - 2 = 5.
//     "tetranucleotide 9558 : 9565 -- length 8 score 4": AAGCAAGCAAG scores 7,
//     remainder 3 cut, AAG equals AAG, 7 - 3 = 4.  No unit under -x; the
//     bases stand on one line as 10 and 8 are within 20.
//   pseudocat_cut: the bases are lower case in the file and upper case in
//     every sequence line, since the reader upper-cases them.
#include "search_test_support.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

struct golden_case {
    const char* fixture; // file in the fixture directory, without .fa
    const char* tag;     // names the option set in the golden file name
    std::vector<std::string> options;
};

const std::vector<std::string> loose = {"-v", "1", "-s", "5", "-p"};
const std::vector<std::string> automatic = {"-A", "-e", "10", "-L", "12", "-a", "-z", "-F", "5"};
const std::vector<std::string> perfect = {"-r", "0", "-s", "6", "-x", "-l", "20"};
const std::vector<std::string> scored = {"-v", "1", "-u", "3", "-m", "2", "-n", "-3", "-s", "12", "-j", "-l", "-1"};

const golden_case cases[] = {
    {"lambda_cut", "default", {}},       {"lambda_cut", "loose", loose},       {"lambda_cut", "auto", automatic},
    {"lambda_cut", "perfect", perfect},  {"lambda_cut", "scored", scored},     {"pseudocat_cut", "default", {}},
    {"pseudocat_cut", "loose", loose},   {"pseudocat_cut", "auto", automatic}, {"pseudocat_cut", "perfect", perfect},
    {"pseudocat_cut", "scored", scored}, {"pseudopig_cut", "default", {}},     {"pseudopig_cut", "loose", loose},
    {"pseudopig_cut", "auto", automatic}, {"pseudopig_cut", "perfect", perfect}, {"pseudopig_cut", "scored", scored},
};

bool updating()
{
    const char* flag = std::getenv("TANDRIL_UPDATE_GOLDEN");
    return flag != nullptr && *flag != '\0' && std::string(flag) != "0";
}

} // namespace

TEST(golden_output, real_sequences)
{
    for (const golden_case& c : cases) {
        std::string dir = FIXTURE_DIR;
        std::vector<std::string> arguments = {"tandril"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(dir + "/" + c.fixture + ".fa");
        program_result run = run_program(TANDRIL_BIN, arguments);
        std::string golden = dir + "/" + c.fixture + "." + c.tag + ".out";
        SCOPED_TRACE(golden);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        if (updating()) {
            std::ofstream(golden, std::ios::binary | std::ios::trunc) << run.out;
            std::printf("rewrote %s\n", golden.c_str());
            continue;
        }
        std::ifstream probe(golden);
        ASSERT_TRUE(probe.good()) << "no golden file; run with TANDRIL_UPDATE_GOLDEN=1";
        EXPECT_EQ(run.out, read_file(golden));
    }
}
