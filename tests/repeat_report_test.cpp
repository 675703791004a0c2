// The report: tests/fixtures/worked_example.fa (two records) through the real program, byte
// for byte, under each settings variation; then write_repeat and
// write_no_repeat on hand-made states for the trimming, the percent score,
// the folding of the bases and the flanks.
#include "output/record_output.h"
#include "search_test_support.h"
#include "subprocess.h"

#include <gtest/gtest.h>

namespace {

// The lines of the default output for tests/fixtures/worked_example.fa.
const std::string line1 = ">chr1 test\n";
// The search ends this repeat one base further on, at 19 with score 15. The odd base is cut off
// and gives back its match, which leaves 3 : 18 and 14. The unit reads AC although the bases read
// TG, because the strands are collapsed by default.
const std::string line2 = "dinucleotide 3 : 18 -- length 16 score 14 unit AC\n";
const std::string line3 = "TGTGTGTGTGTGTGTG\n";
// The search reaches 48 with score 16; three bases beyond the last whole unit of four are cut off,
// so 45 and 13 are printed.
const std::string line4 = "tetranucleotide 22 : 45 -- length 24 score 13 unit AGAT\n";
const std::string line5 = "GATAGATAGACAGATAGATAGATA\n";
// The second record has no repeat and leaves no trace here, not even its description line; only -a
// brings it in.
const std::string default_output = line1 + line2 + line3 + line4 + line5;

// The options are a list because run_program takes separate arguments and no shell splits them.
struct run_case {
    std::vector<std::string> options;
    std::string output;
};

} // namespace

// Checks the whole path from option parsing to printed text, so a failure here with the hand-made
// cases below still passing points to the search or the command line rather than to the writing.
TEST(repeat_report, worked_example_through_the_program)
{
    // With -x the closing "unit none" has to go as well, not only the unit of a real repeat.
    const std::string second_record_no_unit = ">chr2 none\nzeronucleotide 0 : 0 -- length 0 score 0\n";
    // Three bases are asked for on each side, but only two lie before a repeat that starts at
    // index 2, so the left flank is shorter.
    const std::string line3_f3 = "AA:TGTGTGTGTGTGTGTG:TCC\n";
    // The GAT on the right is the partial unit that was cut off; flanks are taken around the
    // trimmed repeat.
    const std::string line5_f3 = "TCC:GATAGATAGACAGATAGATAGATA:GAT\n";
    // Once -F is given, -l has no effect, whether it is 0, 1 or -1. With -F 10 the left flank of
    // the second repeat reaches back into the first, and its right flank ends with the record
    // after five bases.
    const std::vector<run_case> cases = {
        {{}, default_output},
        {{"-a"}, default_output + ">chr2 none\nzeronucleotide 0 : 0 -- length 0 score 0 unit none\n"},
        {{"-a", "-x"},
         line1 + "dinucleotide 3 : 18 -- length 16 score 14\n" + line3 +
             "tetranucleotide 22 : 45 -- length 24 score 13\n" + line5 + second_record_no_unit},
        {{"-z"}, line1 + "dinucleotide 3 : 18 -- length 16 score 14 unit GT\n" + line3 + line4 + line5},
        {{"-p"},
         line1 + "dinucleotide 3 : 18 -- length 16 score 100 unit AC\n" + line3 +
             "tetranucleotide 22 : 45 -- length 24 score 95 unit AGAT\n" + line5},
        {{"-l", "10"},
         line1 + line2 + "TGTGTGTGTG\nTGTGTG\n" + line4 + "GATAGATAGA\nCAGATAGATA\nGATA\n"},
        {{"-l", "0"}, line1 + line2 + line4},
        {{"-l", "-1"}, default_output},
        {{"-F", "3"}, line1 + line2 + line3_f3 + line4 + line5_f3},
        {{"-F", "3", "-l", "0"}, line1 + line2 + line3_f3 + line4 + line5_f3},
        {{"-F", "3", "-l", "1"}, line1 + line2 + line3_f3 + line4 + line5_f3},
        {{"-F", "3", "-l", "-1"}, line1 + line2 + line3_f3 + line4 + line5_f3},
        {{"-F", "10"},
         line1 + line2 + "AA:TGTGTGTGTGTGTGTG:TCCGATAGAT\n" + line4 + "GTGTGTGTCC:GATAGATAGACAGATAGATAGATA:GATCC\n"},
    };
    const std::string fasta = std::string(FIXTURE_DIR) + "/worked_example.fa";
    for (const run_case& c : cases) {
        // The list starts with the program's name, as argv does; the options and then the input
        // file follow.
        std::vector<std::string> arguments = {"tandril"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(fasta);
        program_result run = run_program(TANDRIL_BIN, arguments);
        // Joined only to label a failure; the program gets the separate arguments.
        std::string shown;
        for (const std::string& o : c.options)
            shown += o + " ";
        EXPECT_EQ(run.status, 0) << shown;
        EXPECT_EQ(run.err, "") << shown;
        EXPECT_EQ(run.out, c.output) << "options: " << shown;
    }
}

namespace {

// One hand-made state: its partial last unit cut off, then reported.
struct report_case {
    const char* name;
    std::vector<std::string> options;
    std::string bases;
    // The state as the search would leave it, before any trimming.
    repeat_state given;
    // Non-zero suppresses the description line, which belongs before a record's first report only.
    int already_reported;
    std::string output;
    uint32_t end_after;  // the state's end after the call
    int64_t score_after; // the state's score after the call
};

// Builds a state from the values a report depends on. The four counts are positional and share one
// type, so a swapped pair compiles without complaint: the order is mismatches, insertions,
// deletions, skipped N.
repeat_state state_of(uint32_t start, uint32_t end, int32_t unit_length, int64_t score, int64_t mismatches = 0,
                      int64_t insertions = 0, int64_t deletions = 0, int64_t skipped_n = 0)
{
    repeat_state s{};
    s.start = start;
    s.end = end;
    s.unit_length = unit_length;
    s.score = score;
    s.mismatches = mismatches;
    s.insertions = insertions;
    s.deletions = deletions;
    s.skipped_n = skipped_n;
    s.phase = 1; // the report must not read phase or depth
    s.depth = 7;
    return s;
}

// Follows the order the steps need: work out the length, cut the partial unit, then write. The cut
// changes both the state and the length, so writing first would print an end and a score that are
// out of date.
void check(const report_case& c)
{
    SCOPED_TRACE(std::string(c.name) + ": bases " + c.bases);
    owned_record r(">t", c.bases);
    settings values = settings_from(c.options);
    repeat_state s = c.given;
    int64_t length = reported_length(s);
    // The match score is handed in because each cut-off base that equals the first unit's base at
    // its offset gives that much back.
    cut_partial_unit(bases_of(r.record), s, length, values.search.match_score);
    run_output out;
    write_repeat(out, r.record, found_repeat{s, length}, values.report, c.already_reported);
    EXPECT_EQ(out.text, c.output);
    // Starts from the state as given and replaces just end and score, so a change to any other
    // field, the error counts included, fails the comparison.
    repeat_state expected = c.given;
    expected.end = c.end_after;
    expected.score = c.score_after;
    EXPECT_EQ(s, expected) << "got " << s << "\nwanted " << expected;
}

// Gives an empty string for zero times.
std::string repeated(const std::string& unit, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

} // namespace

// Each case fixes the printed line and the state afterwards, since the end left behind matters
// beyond the text itself.
TEST(repeat_report, trimming)
{
    // What a cut costs depends on equality, not on how many bases go. CACACACACAC with match score
    // 3 loses its last C and drops from 27 to 24, while in the ACGT case both T differ from the A
    // and C at the start of the unit, so 20 stays 20. In the worked second repeat all three bases
    // of GAT are equal, and 16 becomes 13.
    const std::vector<report_case> cases = {
        {"length a multiple of the unit keeps end and score", {}, "CACACACACACA", state_of(0, 12, 2, 10), 1,
         "dinucleotide 1 : 12 -- length 12 score 10 unit AC\nCACACACACACA\n", 12, 10},
        {"description line before the record's first report", {}, "CACACACACACA", state_of(0, 12, 2, 10), 0,
         ">t\ndinucleotide 1 : 12 -- length 12 score 10 unit AC\nCACACACACACA\n", 12, 10},
        {"mononucleotide never trimmed", {}, "AAAAAAAAAAA", state_of(0, 11, 1, 9), 1,
         "mononucleotide 1 : 11 -- length 11 score 9 unit A\nAAAAAAAAAAA\n", 11, 9},
        {"mononucleotide with an insertion", {"-v", "1"}, "AAAAAACAAAAA", state_of(0, 12, 1, 4, 0, 1), 1,
         "mononucleotide 1 : 12 -- length 11 score 4 unit A\nAAAAAACAAAAA\n", 12, 4},
        {"cut-off base equal: score down by the match score", {}, "CACACACACAC", state_of(0, 11, 2, 9), 1,
         "dinucleotide 1 : 10 -- length 10 score 8 unit AC\nCACACACACA\n", 10, 8},
        {"equal, match score 3", {"-m", "3"}, "CACACACACAC", state_of(0, 11, 2, 27), 1,
         "dinucleotide 1 : 10 -- length 10 score 24 unit AC\nCACACACACA\n", 10, 24},
        // The N at index 15 stands where G would; the A at 16 matches the A
        // at index 1: only the A gives its match score back.
        {"cut-off N differs, the A equals", {}, "GATGATGATGATGATNA", state_of(0, 17, 3, 13, 0, 0, 0, 1), 1,
         "trinucleotide 1 : 15 -- length 15 score 12 unit ATC\nGATGATGATGATGAT\n", 15, 12},
        {"differs and equals, match score 3", {"-m", "3"}, "GATGATGATGATGATNA",
         state_of(0, 17, 3, 39, 0, 0, 0, 1), 1,
         "trinucleotide 1 : 15 -- length 15 score 36 unit ATC\nGATGATGATGATGAT\n", 15, 36},
        {"both cut-off bases differ", {"-m", "2"}, "ACGTACGTACGTACGTTT", state_of(0, 18, 4, 20), 1,
         "tetranucleotide 1 : 16 -- length 16 score 20 unit ACGT\nACGTACGTACGTACGT\n", 16, 20},
        // The reported length counts unit positions: an insertion is not
        // one, a deletion is; the remainder is taken of that length.
        {"insertion: length 21, no remainder", {}, "GATGATGATGATTGATGATGAT", state_of(0, 22, 3, 12, 0, 1), 1,
         "trinucleotide 1 : 22 -- length 21 score 12 unit ATC\nGATGATGATGATTGATGATGAT\n", 22, 12},
        {"deletion: length 24, no remainder", {}, "GATGATGATGAGATGATGATGAT", state_of(0, 23, 3, 14, 0, 0, 1), 1,
         "trinucleotide 1 : 23 -- length 24 score 14 unit ATC\nGATGATGATGAGATGATGATGAT\n", 23, 14},
        {"the worked first repeat", {}, "AATGTGTGTGTGTGTGTGTCCGATAGATAGACAGATAGATAGATAGATCC",
         state_of(2, 19, 2, 15), 0, ">t\ndinucleotide 3 : 18 -- length 16 score 14 unit AC\nTGTGTGTGTGTGTGTG\n", 18,
         14},
        {"the worked second repeat", {}, "AATGTGTGTGTGTGTGTGTCCGATAGATAGACAGATAGATAGATAGATCC",
         state_of(21, 48, 4, 16, 1), 1,
         "tetranucleotide 22 : 45 -- length 24 score 13 unit AGAT\nGATAGATAGACAGATAGATAGATA\n", 45, 13},
    };
    for (const report_case& c : cases)
        check(c);
}

// (length - errors) * 100 / length, truncated; the trimmed length, the
// counts as handed over; the state's score is still trimmed.
TEST(repeat_report, percent_score)
{
    // The same fifty bases as in the trimming test, so both repeats can be followed through with
    // and without -p.
    const std::string worked = "AATGTGTGTGTGTGTGTGTCCGATAGATAGACAGATAGATAGATAGATCC";
    // Width 0 leaves out the bases and keeps each expected text to one line. In the case with
    // every kind of error the length is 40 - 2 + 2 = 40 and the errors add up to 1 + 2 + 2 + 1 =
    // 6, giving 34 * 100 / 40 = 85. The score in the state is not replaced by the percentage: the
    // first case prints 100 but leaves 14.
    const std::vector<report_case> cases = {
        {"no errors", {"-p", "-l", "0"}, worked, state_of(2, 19, 2, 15), 1,
         "dinucleotide 3 : 18 -- length 16 score 100 unit AC\n", 18, 14},
        {"24 with one mismatch", {"-p", "-l", "0"}, worked, state_of(21, 48, 4, 16, 1), 1,
         "tetranucleotide 22 : 45 -- length 24 score 95 unit AGAT\n", 45, 13},
        // The N is cut off with the partial unit but still counts: 14 * 100 / 15.
        {"a cut-off N still counts", {"-p", "-l", "0"}, "GATGATGATGATGATNA", state_of(0, 17, 3, 13, 0, 0, 0, 1), 1,
         "trinucleotide 1 : 15 -- length 15 score 93 unit ATC\n", 15, 12},
        {"every kind of error", {"-p", "-l", "0"}, repeated("CA", 20), state_of(0, 40, 2, 5, 1, 2, 2, 1), 1,
         "dinucleotide 1 : 40 -- length 40 score 85 unit AC\n", 40, 5},
        // Truncation toward zero: 20 * 100 / 21 = 95.2.
        {"an insertion", {"-p", "-l", "0"}, "GATGATGATGATTGATGATGAT", state_of(0, 22, 3, 12, 0, 1), 1,
         "trinucleotide 1 : 22 -- length 21 score 95 unit ATC\n", 22, 12},
    };
    for (const report_case& c : cases)
        check(c);
}

// The edges are a width equal to the length, one below it and one that divides it, where a
// misplaced break would show up as an empty or a missing line.
TEST(repeat_report, folding_of_the_bases)
{
    const std::string twelve = "CACACACACACA";
    const std::string head = "dinucleotide 1 : 12 -- length 12 score 10 unit AC\n";
    // Long enough to fold twice at the default width, into 60, 60 and 30 bases.
    const std::string long_run = repeated("CA", 75); // 150 bases
    const std::string long_head = "dinucleotide 1 : 150 -- length 150 score 148 unit AC\n";
    // In the last case the repeat starts at index 3 and loses one base to trimming, so ten bases
    // remain and fold as 4, 4 and 2. Folding by position in the record would break after the first
    // base instead.
    const std::vector<report_case> cases = {
        {"width 1: a base a line", {"-l", "1"}, twelve, state_of(0, 12, 2, 10), 1,
         head + "C\nA\nC\nA\nC\nA\nC\nA\nC\nA\nC\nA\n", 12, 10},
        {"width equal to the length: one line", {"-l", "12"}, twelve, state_of(0, 12, 2, 10), 1,
         head + twelve + "\n", 12, 10},
        {"width one less", {"-l", "11"}, twelve, state_of(0, 12, 2, 10), 1, head + "CACACACACAC\nA\n", 12, 10},
        {"width dividing the length: no empty line", {"-l", "6"}, twelve, state_of(0, 12, 2, 10), 1,
         head + "CACACA\nCACACA\n", 12, 10},
        {"width 5", {"-l", "5"}, twelve, state_of(0, 12, 2, 10), 1, head + "CACAC\nACACA\nCA\n", 12, 10},
        {"width 0: no bases", {"-l", "0"}, twelve, state_of(0, 12, 2, 10), 1, head, 12, 10},
        {"width -1: one line however long", {"-l", "-1"}, long_run, state_of(0, 150, 2, 148), 1,
         long_head + long_run + "\n", 150, 148},
        {"default width 60", {}, long_run, state_of(0, 150, 2, 148), 1,
         long_head + long_run.substr(0, 60) + "\n" + long_run.substr(60, 60) + "\n" + long_run.substr(120) + "\n",
         150, 148},
        {"folding starts at the repeat's first base", {"-l", "4"}, "GGGCACACACACACTT", state_of(3, 14, 2, 9), 1,
         "dinucleotide 4 : 13 -- length 10 score 8 unit AC\nCACA\nCACA\nCA\n", 13, 8},
    };
    for (const report_case& c : cases)
        check(c);
}

// The flank line takes the place of the folded bases and always carries both colons, so an empty
// side can still be told apart.
TEST(repeat_report, flanks)
{
    const std::string head = "dinucleotide 1 : 12 -- length 12 score 10 unit AC\n";
    // For the cases with two bases in front of the repeat, index 2 prints as 3.
    const std::string tail_head = "dinucleotide 3 : 14 -- length 12 score 10 unit AC\n";
    // Both sides are clipped to the record: with 15 bases, an end at 12 and a flank of 5, the
    // right side stops at 15 and shows three bases. In the last case the length of 13 is cut to
    // 12, so the end moves from 15 to 14 and the right flank begins with the C that was removed.
    const std::vector<report_case> cases = {
        {"at the first base: empty left flank", {"-F", "3"}, "CACACACACACAGTTA", state_of(0, 12, 2, 10), 1,
         head + ":CACACACACACA:GTT\n", 12, 10},
        {"right flank cut at the last base, not padded", {"-F", "5"}, "CACACACACACAGTT", state_of(0, 12, 2, 10), 1,
         head + ":CACACACACACA:GTT\n", 12, 10},
        {"flank one longer than the bases left", {"-F", "4"}, "CACACACACACAGTT", state_of(0, 12, 2, 10), 1,
         head + ":CACACACACACA:GTT\n", 12, 10},
        {"at the last base: empty right flank", {"-F", "3"}, "GTCACACACACACA", state_of(2, 14, 2, 10), 1,
         tail_head + "GT:CACACACACACA:\n", 14, 10},
        {"both flanks empty", {"-F", "1000"}, "CACACACACACA", state_of(0, 12, 2, 10), 1,
         head + ":CACACACACACA:\n", 12, 10},
        {"flank line with width 0", {"-F", "2", "-l", "0"}, "GTCACACACACACAGT", state_of(2, 14, 2, 10), 1,
         tail_head + "GT:CACACACACACA:GT\n", 14, 10},
        {"flank line never folded", {"-F", "2", "-l", "1"}, "GTCACACACACACAGT", state_of(2, 14, 2, 10), 1,
         tail_head + "GT:CACACACACACA:GT\n", 14, 10},
        // The right flank starts behind the trimmed end: the cut-off C is in it.
        {"flank behind the trimmed end", {"-F", "2"}, "GTCACACACACACACTT", state_of(2, 15, 2, 11), 1,
         tail_head + "GT:CACACACACACA:CT\n", 14, 10},
    };
    for (const report_case& c : cases)
        check(c);
}

// Calls the writer directly, without a search, so the bases of the record play no part in the
// expected text.
TEST(repeat_report, no_repeat_form)
{
    owned_record r(">chr2 none", "ACGTTGCA");
    // Each call gets an output of its own, so the two texts are compared whole and neither can
    // hide behind the other.
    run_output with_unit;
    write_no_repeat(with_unit, r.record, settings_from({"-a"}).report);
    EXPECT_EQ(with_unit.text, ">chr2 none\nzeronucleotide 0 : 0 -- length 0 score 0 unit none\n");
    run_output without_unit;
    // Only -x differs from the first call, and only the ending " unit none" may differ in the
    // text.
    write_no_repeat(without_unit, r.record, settings_from({"-a", "-x"}).report);
    EXPECT_EQ(without_unit.text, ">chr2 none\nzeronucleotide 0 : 0 -- length 0 score 0\n");
}
