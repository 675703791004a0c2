// tandril-classic as a whole: the real binary on small files, checked for
// its standard output, standard error and exit status.
#include "classic_run.h"
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct run_case {
    const char* name;
    std::string input;
    std::string out;
    std::string err;
    int status;
};

void expect_run(const run_case& c)
{
    SCOPED_TRACE(c.name);
    program_result r = classic_run_on(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

const std::string null_sequence = "? Null sequence encountered in file in.fa (ignored)\n";
const std::string eleven_ca = "dinucleotide 1 : 11 -- length 11 score 9\nCACACACACAC\n";

std::string bad_char(const std::string& byte) { return "bad char in sequence, file in.fa: " + byte + "\n"; }

std::string repeated(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

// A file of three records (a dinucleotide repeat, a record without bases,
// a lower-case trinucleotide repeat), record by record.
TEST(classic_program, three_record_example)
{
    expect_run({"three records",
                ">seq1 example\nGGCACACACACACAGTTT\n>empty\n>seq3\nttcagcagcagcagcagtt\n",
                ">seq1 example\n"
                "dinucleotide 3 : 14 -- length 12 score 10\n"
                "CACACACACACA\n"
                ">seq3\n"
                "trinucleotide 3 : 17 -- length 15 score 12\n"
                "CAGCAGCAGCAGCAG\n",
                null_sequence + "  >empty\n", 0});
}

TEST(classic_program, reads_records_by_its_own_rules)
{
    const std::string long_description = ">" + std::string(1029, 'd');
    const std::string full_description = ">" + std::string(1023, 'e');
    const run_case cases[] = {
        {"empty file", "", "", "", 0},
        {"blank lines only", "\n  \n\t\n\n", "", "", 0},
        {"description 6 characters too long", long_description + "\nCACACACACAC\n",
         long_description.substr(0, 1024) + "\n" + eleven_ca, repeated("warning: description line truncated\n", 6),
         0},
        {"description of exactly 1024 characters", full_description + "\nCACACACACAC\n",
         full_description + "\n" + eleven_ca, "", 0},
        {"blanks before the description, blanks inside it", "\n \t\n  \t>a b\tc \nCACACACACAC\n",
         ">a b\tc \n" + eleven_ca, "", 0},
        {"every letter is a base, upper-cased", ">s\nacgtnnxr\ncacacacacac\n",
         ">s\ndinucleotide 9 : 19 -- length 11 score 9\nCACACACACAC\n", "", 0},
        {"blanks and tabs inside the sequence", ">s\nCA CA\tCA\n\nCA CAC\n", ">s\n" + eleven_ca, "", 0},
        {"a record without bases, then one with", ">a\n>b\nCACACACACAC\n", ">b\n" + eleven_ca,
         null_sequence + "  >a\n", 0},
        {"a record without bases whose description holds a zero byte, then a longer one",
         std::string(">a\0bcd\n>567\nCACACACACAC\n", 24), ">567\n" + eleven_ca, null_sequence + "  >a\n", 0},
        {"last line >x without a line feed", ">a\nCACACACACAC\n>x", ">a\n" + eleven_ca, "", 0},
        {"last line >x with a line feed", ">x\n", "", null_sequence + "  >x\n", 0},
        {"first line without '>'", "ACGT\n", "", "format error in input file:  missing '>'\n", 1},
        {"only bases, no line feed", "ACGT", "", "", 0},
        {"'>' inside a sequence line begins the next record", ">a\nCACACACACAC>next\nGAGAGAGAGAG\n",
         ">a\n" + eleven_ca + ">next\ndinucleotide 1 : 11 -- length 11 score 9\nGAGAGAGAGAG\n", "", 0},
        {"carriage return and line feed line ends", ">a x\r\nCACACA\r\nCACAC\r\n", ">a x\n" + eleven_ca, "", 0},
        {"dash", ">s\nAC-GT\n", "", bad_char("-"), 1},
        {"star", ">s\nAC*GT\n", "", bad_char("*"), 1},
        {"dot", ">s\nAC.GT\n", "", bad_char("."), 1},
        {"digit", ">s\nAC1GT\n", "", bad_char("1"), 1},
        {"lone carriage return", ">s\nAC\rGT\n", "", bad_char("\r"), 1},
        {"zero byte", std::string(">s\nAC\0GT\n", 8), "", bad_char(std::string(1, '\0')), 1},
        {"byte above 127", ">s\nAC\xc3GT\n", "", bad_char("\xc3"), 1},
        {"report written before a fatal error stays written", ">a\nCACACACACAC\n>b\nAC-GT\n",
         ">a\n" + eleven_ca, bad_char("-"), 1},
    };
    for (const run_case& c : cases)
        expect_run(c);
}

TEST(classic_program, argument_count_and_file_errors)
{
    const std::string usage = "Usage: my-classic <fasta format sequence file name>\n";
    scratch_dir dir;
    const std::string file = dir.write("in.fa", ">s\nCACACACACAC\n");
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"no argument", {"my-classic"}, usage},
        {"two arguments", {"my-classic", file, file}, usage},
        {"file not found", {"my-classic", "/nonexistent/none.fa"}, "unable to open file /nonexistent/none.fa\n"},
        {"a directory cannot be read", {"my-classic", "/"}, "error reading file! errno = 21\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_program(TANDRIL_CLASSIC_BIN, c.arguments);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

// A report that cannot be written ends the run with a message and status 1
// instead of a silent success.
TEST(classic_program, write_error_on_standard_output)
{
    scratch_dir dir;
    const std::string file = dir.write("in.fa", ">s\nCACACACACAC\n");
    program_result r =
        run_program("/bin/sh", {"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", TANDRIL_CLASSIC_BIN, file});
    EXPECT_EQ(r.err, "error writing output: No space left on device\n");
    EXPECT_EQ(r.status, 1);
}

// One record per case: ">s", the bases on one line; the expected output
// without the description line (empty when nothing is found).
TEST(classic_program, finds_and_prints_repeats)
{
    const struct {
        const char* bases;
        std::string report;
    } cases[] = {
        {"CACACACACAC", eleven_ca},
        {"CACACACACA", ""},
        {"CAGCAGCAGCAG", "trinucleotide 1 : 12 -- length 12 score 9\nCAGCAGCAGCAG\n"},
        {"CAGTCAGTCAGTC", "tetranucleotide 1 : 13 -- length 13 score 9\nCAGTCAGTCAGTC\n"},
        {"CAGTACAGTACAGT", "pentanucleotide 1 : 14 -- length 14 score 9\nCAGTACAGTACAGT\n"},
        {"AAAAAAAAAAAAAAAAAAAA", ""},
        {"ACGTACGTACGTACGTACGT", "tetranucleotide 1 : 20 -- length 20 score 16\nACGTACGTACGTACGTACGT\n"},
        {"ATATATATATATATAT", "dinucleotide 1 : 16 -- length 16 score 14\nATATATATATATATAT\n"},
        {"CACACANACACACAC", "dinucleotide 1 : 15 -- length 15 score 12\nCACACANACACACAC\n"},
        {"NACACACACACACAC", "dinucleotide 2 : 15 -- length 14 score 12\nACACACACACACAC\n"},
        {"CACACACACACXCACACACACAC", "dinucleotide 1 : 23 -- length 23 score 14\nCACACACACACXCACACACACAC\n"},
        {"CACACACACACACGTTCAGCAGCAGCAGCAG",
         "dinucleotide 1 : 13 -- length 13 score 11\nCACACACACACAC\n"
         "trinucleotide 17 : 31 -- length 15 score 12\nCAGCAGCAGCAGCAG\n"},
        {"CACACACACACACACACACANNNN", "dinucleotide 1 : 20 -- length 20 score 18\nCACACACACACACACACACA\n"},
        // The three alternatives: substitution, insertion, deletion.
        {"CACACACACACATACACACACACA", "dinucleotide 1 : 24 -- length 24 score 15\nCACACACACACATACACACACACA\n"},
        {"CACACACACACAGCACACACACACA",
         "dinucleotide 1 : 25 -- length 25 score 16\nCACACACACACAGCACACACACACA\n"},
        {"CACACACACACAACACACACACA", "dinucleotide 1 : 23 -- length 23 score 15\nCACACACACACAACACACACACA\n"},
        // Equal scores keep the earlier alternative: in the first record a
        // deletion ties with the substitution (taking it would give score
        // 18), in the second an insertion ties with the choice before it
        // (taking it would give score 10).
        {"CTCTCTCTCTCCTCACTCTCTCTCTCTCTCCTCTCCTTCTCCTCTCTCTCTCTCTCT",
         "dinucleotide 1 : 57 -- length 57 score 17\nCTCTCTCTCTCCTCACTCTCTCTCTCTCTCCTCTCCTTCTCCTCTCTCTCTCTCTCT\n"},
        {"CGCGCGCGCGCCGCGGCGCGCGCCGCGCGGGCGCGGCGCGGCGCGCGCGC",
         "dinucleotide 1 : 50 -- length 50 score 11\nCGCGCGCGCGCCGCGGCGCGCGCCGCGCGGGCGCGGCGCGGCGCGCGCGC\n"},
        // No bound on how far a walk may fall below its best point: a walk
        // that stopped three mismatches below it would end with score 51.
        {"CACACACACACACACACACACACACACACACACACACAAGACACTACACCACGACTACACACACACACACACACACACACACACACACACACA",
         "dinucleotide 1 : 93 -- length 93 score 50\n"
         "CACACACACACACACACACACACACACACACACACACAAGACACTACACCACGACTACAC\n"
         "ACACACACACACACACACACACACACACACACA\n"},
        // Lines of 60 bases, no empty line.
        {"CACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACACA",
         "dinucleotide 1 : 80 -- length 80 score 78\n"
         "CACACACACACACACACACACACACACACACACACACACACACACACACACACACACACA\nCACACACACACACACACACA\n"},
        {"CACACACACACACACACACACACACACACACACACACACACACACACACACACACACACA",
         "dinucleotide 1 : 60 -- length 60 score 58\n"
         "CACACACACACACACACACACACACACACACACACACACACACACACACACACACACACA\n"},
        {"CACACACACACACACACACACACACACACACACACACACACACACACACACACACACACAC",
         "dinucleotide 1 : 61 -- length 61 score 59\n"
         "CACACACACACACACACACACACACACACACACACACACACACACACACACACACACACA\nC\n"},
        // A repeat that ends on the last base; the scan then reaches the end.
        {"GTCACACACACACAC", "dinucleotide 3 : 15 -- length 13 score 11\nCACACACACACAC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bases);
        const std::string input = std::string(">s\n") + c.bases + "\n";
        expect_run({c.bases, input, c.report.empty() ? "" : ">s\n" + c.report, "", 0});
    }
}

// Records longer than the first storage obtained keep every base: repeats
// on the border of the first storage and far behind it are found with
// their positions.
TEST(classic_program, long_records_keep_every_base)
{
    const uint32_t capacity = 819200;
    std::string bases = std::string(capacity - 5, 'T') + "CACACACACACACA" + std::string(1000000, 'T') +
                        "GAGAGAGAGAGAGA" + std::string(3, 'T');
    std::string input = ">long\n";
    for (size_t at = 0; at < bases.size(); at += 60)
        input += bases.substr(at, 60) + "\n";
    input += ">short\nCACACACACAC\n";
    expect_run({"two repeats in a record of 1.8 million bases, then a short record", input,
                ">long\n"
                "dinucleotide 819196 : 819209 -- length 14 score 12\nCACACACACACACA\n"
                "dinucleotide 1819210 : 1819223 -- length 14 score 12\nGAGAGAGAGAGAGA\n"
                ">short\n" +
                    eleven_ca,
                "", 0});
}

} // namespace
