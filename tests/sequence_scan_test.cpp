// scan_sequence on small records worked out by hand: the states it hands
// to the report
// (untrimmed end, phase, score and counts, read through the scan's record
// of accepted repeats), whether each was reported, and where the scan went
// on behind it; and, where it matters, the text the scan made the report
// write.  is_trivial_unit on its own table.
#include "search_test_support.h"
#include "record_scan.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// One accepted repeat as expected; depth is always 0 for the scan.
struct expected_repeat {
    uint32_t start;
    uint32_t end;
    int32_t unit_length;
    int32_t phase;
    int64_t score;
    uint32_t resumed_at;
    int64_t mismatches = 0;
    int64_t insertions = 0;
    int64_t deletions = 0;
    int64_t skipped_n = 0;
    int reported = 1;
};

struct scan_case {
    const char* name;
    std::vector<std::string> options;
    std::string bases;
    std::vector<expected_repeat> accepted;
    const char* output = nullptr; // when given, the exact text written for the record
};

std::string describe(const std::vector<accepted_repeat>& list)
{
    std::ostringstream os;
    for (const accepted_repeat& a : list)
        os << a.handed_over << " reported " << a.reported << " resumed " << a.resumed_at << "\n";
    return os.str();
}

std::string describe(const std::vector<expected_repeat>& list)
{
    std::vector<accepted_repeat> as_accepted;
    for (const expected_repeat& e : list) {
        repeat_state s{};
        s.start = e.start;
        s.end = e.end;
        s.unit_length = e.unit_length;
        s.phase = e.phase;
        s.score = e.score;
        s.mismatches = e.mismatches;
        s.insertions = e.insertions;
        s.deletions = e.deletions;
        s.skipped_n = e.skipped_n;
        as_accepted.push_back({s, e.reported, e.resumed_at});
    }
    return describe(as_accepted);
}

// Scans the record once and returns what it wrote; checks the accepted repeats.
std::string check(const scan_case& c)
{
    SCOPED_TRACE(std::string(c.name) + ": bases " + c.bases);
    owned_record r(">t", c.bases);
    settings values = settings_from(c.options);
    run_output out;
    std::vector<accepted_repeat> accepted;
    scan_sequence(r.record, values, out, &accepted);
    EXPECT_EQ(describe(accepted), describe(c.accepted));
    if (c.output != nullptr) {
        EXPECT_EQ(out.text, c.output);
    }
    // Nothing reported means nothing written, unless show_all asks for it.
    bool any_reported = false;
    for (const accepted_repeat& a : accepted)
        any_reported = any_reported || a.reported;
    if (!any_reported && values.report.show_all == 0) {
        EXPECT_EQ(out.text, "");
    }
    return out.text;
}

void check_all(const std::vector<scan_case>& cases)
{
    for (const scan_case& c : cases)
        check(c);
}

std::string with_substitutions_every_tenth(const std::string& unit, int units, char replacement)
{
    std::string bases;
    for (int i = 0; i < units; ++i)
        bases += unit;
    for (size_t i = 10; i <= 90; i += 10)
        bases[i] = replacement;
    return bases;
}

} // namespace

TEST(trivial_unit, table)
{
    struct row {
        const char* unit;
        int trivial;
    };
    const row rows[] = {
        {"A", 0},     {"N", 1},     {"AN", 1},    {"NA", 1},     {"AA", 1},       {"AC", 0},
        {"CCC", 1},   {"CCA", 0},   {"ACC", 0},   {"GGGG", 1},   {"GGGT", 0},     {"TGGG", 0},
        {"ACCC", 0},  {"TTTTT", 1}, {"TTTTA", 0}, {"TTTTN", 1},  {"NTTTT", 1},    {"CACAC", 0},
    };
    for (const row& r : rows) {
        // The unit stands in the middle of a record; the other fields of the
        // state hold values that the test must not read.
        std::string bases = std::string("ACGT") + r.unit + "TGCA";
        owned_record rec(">t", bases);
        repeat_state s{};
        s.start = 4;
        s.unit_length = static_cast<int32_t>(std::string(r.unit).size());
        s.end = 1;
        s.phase = 3;
        s.score = -99;
        EXPECT_EQ(is_trivial_unit(bases_of(rec.record), s), r.trivial) << r.unit;
    }
}

// Default settings: min_unit 2, max_unit 5, match 1, mismatch -6,
// min_score 8, fail -1, max_recursion 5, no error filter, min_length 0.
TEST(sequence_scan, default_settings_table)
{
    check_all({
        {"every unit of one base is trivial", {}, "AAAAAAAAAA", {}},
        {"a hundred A's", {}, std::string(100, 'A'), {}},
        {"the only candidate ends at the last base with score 0", {}, "CA", {}},
        {"perfect", {}, "CACACACACACA", {{0, 12, 2, 0, 10, 12}}},
        {"resumes at the trimmed end", {}, "CACACACACAC", {{0, 11, 2, 1, 9, 10}},
         ">t\ndinucleotide 1 : 10 -- length 10 score 8 unit AC\nCACACACACA\n"},
        {"score 8 at best", {}, "CACACACACA", {}},
        {"unit 2 fails, unit 3 found", {}, "GATGATGATGATGATGAT", {{0, 18, 3, 0, 15, 18}}},
        {"units 2 and 3 fail, unit 4 found", {}, "ACGTACGTACGTACGTAC", {{0, 18, 4, 2, 14, 16}},
         ">t\ntetranucleotide 1 : 16 -- length 16 score 12 unit ACGT\nACGTACGTACGTACGT\n"},
        {"found after failing starts", {}, "TTTTTTTTCACACACACACACTTTT", {{8, 21, 2, 1, 11, 20}}},
        {"two repeats", {}, "CACACACACACAGTTTTCACACACACACACACA", {{0, 12, 2, 0, 10, 12}, {17, 33, 2, 0, 14, 33}}},
        {"the first record of tests/fixtures/worked_example.fa",
         {},
         "AATGTGTGTGTGTGTGTGTCCGATAGATAGACAGATAGATAGATAGATCC",
         {{2, 19, 2, 1, 15, 18}, {21, 48, 4, 3, 16, 45, 1}}},
        // The A cut off the first repeat at index 10 is the first base of the next.
        {"a cut-off base starts the next repeat",
         {},
         "ACACACACACAGAGAGAGAGAGA",
         {{0, 11, 2, 1, 9, 10}, {10, 23, 2, 1, 11, 22}},
         ">t\ndinucleotide 1 : 10 -- length 10 score 8 unit AC\nACACACACAC\n"
         "dinucleotide 11 : 22 -- length 12 score 10 unit AG\nAGAGAGAGAGAG\n"},
        // Units 2 to 4 of AAAAC are trivial; unit 5 is still tried.
        {"trivial units passed over, unit 5 tried", {}, "AAAACAAAACAAAACAAAAC", {{0, 20, 5, 0, 15, 20}}},
        // Every unit at start 0 holds the N.
        {"a unit holding N is passed over", {}, "NACACACACACACA", {{1, 14, 2, 1, 11, 13}}},
    });
}

TEST(sequence_scan, mononucleotides_with_min_unit_one)
{
    check_all({
        {"ten A's", {"-v", "1"}, "AAAAAAAAAA", {{0, 10, 1, 0, 9, 10}},
         ">t\nmononucleotide 1 : 10 -- length 10 score 9 unit A\nAAAAAAAAAA\n"},
        {"nine A's", {"-v", "1"}, "AAAAAAAAA", {}},
        {"N stepped over", {"-v", "1"}, "AAAAAAAAAANAAAAAAAAAA", {{0, 21, 1, 0, 19, 21, 0, 0, 0, 1}}},
        // Start 0: N is trivial for unit 1 too; A then C fails as unit 1.
        {"N trivial as a unit of one", {"-v", "1"}, "NACACACACACACA", {{1, 14, 2, 1, 11, 13}}},
        {"a run of N", {"-v", "1"}, "NNNNNNNNNNNN", {}},
        {"unit 1 fails, unit 5 found", {"-v", "1"}, "AAAACAAAACAAAACAAAAC", {{0, 20, 5, 0, 15, 20}}},
    });
}

TEST(sequence_scan, min_length)
{
    const std::string two = "CACACACACACAGTTTTCACACACACACACACA";
    const std::string worked = "AATGTGTGTGTGTGTGTGTCCGATAGATAGACAGATAGATAGATAGATCC";
    check_all({
        // The short first repeat is passed over whole; the second gets the
        // description line as the record's first report.
        {"first too short",
         {"-L", "13"},
         two,
         {{0, 12, 2, 0, 10, 12, 0, 0, 0, 0, 0}, {17, 33, 2, 0, 14, 33}},
         ">t\ndinucleotide 18 : 33 -- length 16 score 14 unit AC\nCACACACACACACACA\n"},
        // The length is measured before trimming: 17 is enough for -L 17
        // although 16 is printed.
        {"untrimmed length counts",
         {"-L", "17", "-l", "0"},
         worked,
         {{2, 19, 2, 1, 15, 18}, {21, 48, 4, 3, 16, 45, 1}},
         ">t\ndinucleotide 3 : 18 -- length 16 score 14 unit AC\n"
         "tetranucleotide 22 : 45 -- length 24 score 13 unit AGAT\n"},
        // Not reported, so not trimmed: the scan goes on at 19, not 18.
        {"resumes at the untrimmed end",
         {"-L", "18", "-l", "0"},
         worked,
         {{2, 19, 2, 1, 15, 19, 0, 0, 0, 0, 0}, {21, 48, 4, 3, 16, 45, 1}},
         ">t\ntetranucleotide 22 : 45 -- length 24 score 13 unit AGAT\n"},
    });
}

TEST(sequence_scan, show_all)
{
    check_all({
        {"no repeat", {"-a"}, "ACGTTGCA", {}, ">t\nzeronucleotide 0 : 0 -- length 0 score 0 unit none\n"},
        {"no repeat, no unit", {"-a", "-x"}, "ACGTTGCA", {}, ">t\nzeronucleotide 0 : 0 -- length 0 score 0\n"},
        {"found but shorter than min_length",
         {"-a", "-L", "13"},
         "CACACACACACA",
         {{0, 12, 2, 0, 10, 12, 0, 0, 0, 0, 0}},
         ">t\nzeronucleotide 0 : 0 -- length 0 score 0 unit none\n"},
        {"a reported repeat: no zeronucleotide line",
         {"-a", "-l", "0"},
         "CACACACACACA",
         {{0, 12, 2, 0, 10, 12}},
         ">t\ndinucleotide 1 : 12 -- length 12 score 10 unit AC\n"},
    });
}

// The allowed number of errors is (span * errors_per_100 + 50) / 100.
TEST(sequence_scan, error_rate_filter)
{
    const std::string one_substitution = "CACACACACAGACACACACA"; // span 20
    check_all({
        {"-e 4 allows 1", {"-e", "4"}, one_substitution, {{0, 20, 2, 0, 11, 20, 1}}},
        {"-e 5 allows 1", {"-e", "5"}, one_substitution, {{0, 20, 2, 0, 11, 20, 1}}},
        {"-e 2 allows 0: rejected, and no other start yields one", {"-e", "2"}, one_substitution, {}},
        {"-e 0 rejects any error", {"-e", "0"}, one_substitution, {}},
        {"-e 0 keeps a perfect repeat", {"-e", "0"}, "CACACACACACA", {{0, 12, 2, 0, 10, 12}}},
        {"-e -5 is no filter", {"-e", "-5"}, one_substitution, {{0, 20, 2, 0, 11, 20, 1}}},
        // Halves round upward: span 25 at 2 per 100 allows (50 + 50) / 100 = 1.
        {"span 25 allows 1", {"-e", "2"}, "CACACACACAGACACACACACACAC", {{0, 25, 2, 1, 16, 24, 1}}},
        // Span 24 allows (48 + 50) / 100 = 0: every start up to 10 holds
        // the substitution (unit 4 ACAC walks like unit 2 and is rejected
        // too); the first clean run starts behind the G.
        {"span 24 allows 0", {"-e", "2"}, "CACACACACAGACACACACACACA", {{11, 24, 2, 1, 11, 23}}},
        // An N stepped over is an error.
        {"N counts as an error", {"-e", "2"}, "CACACACACANACACACACA", {}},
        {"N allowed at 4 per 100", {"-e", "4"}, "CACACACACANACACACACA", {{0, 20, 2, 0, 17, 20, 0, 0, 0, 1}}},
    });
}

TEST(sequence_scan, adjust_first_unit_and_auto_recursion)
{
    const std::string one_substitution = "CACACACACAGACACACACA";
    check_all({
        {"-j starts with the first unit's score", {"-j"}, one_substitution, {{0, 20, 2, 0, 13, 20, 1}}},
        {"-A: max_recursion 1 for units of 2", {"-A"}, one_substitution, {{0, 20, 2, 0, 13, 20, 1}}},
        // After -r 0 the mismatch costs 60000 although -A sets max_recursion:
        // the G ends the walk, and the part behind it is a repeat of its own.
        {"-A after -r 0: the G splits the run",
         {"-A", "-r", "0"},
         one_substitution,
         {{0, 10, 2, 0, 10, 10}, {11, 20, 2, 1, 9, 19}},
         ">t\ndinucleotide 1 : 10 -- length 10 score 10 unit AC\nCACACACACA\n"
         "dinucleotide 12 : 19 -- length 8 score 8 unit AC\nACACACAC\n"},
        // ... while an N is stepped over, as max_recursion is then above 0.
        {"-A after -r 0: N stepped over",
         {"-A", "-r", "0"},
         "CACACACACANACACACACA",
         {{0, 20, 2, 0, 19, 20, 0, 0, 0, 1}}},
        // Under -A units of 2 nest 1 deep, units of 3 to 5 nest 2 deep:
        // of nine substitutions 1 or 2 count (5 under the defaults).
        {"defaults: five substitutions count",
         {},
         with_substitutions_every_tenth("CA", 50, 'G'),
         {{0, 100, 2, 0, 35, 100, 5}}},
        {"-A, unit 2", {"-A"}, with_substitutions_every_tenth("CA", 50, 'G'), {{0, 100, 2, 0, 37, 100, 1}}},
        {"defaults, unit 3",
         {},
         with_substitutions_every_tenth("GAT", 34, 'C'),
         {{0, 102, 3, 0, 36, 102, 5}}},
        {"-A, unit 3", {"-A"}, with_substitutions_every_tenth("GAT", 34, 'C'), {{0, 102, 3, 0, 39, 102, 2}}},
    });
}

// -A sets only nesting and the first unit's points, by unit length; the
// gate and the mismatch score keep what the command line derived.
TEST(sequence_scan, auto_recursion_rewrites_only_its_two_settings)
{
    const search_params search = settings_from({"-A", "-R", "1", "-m", "2"}).search;
    ASSERT_EQ(search.recursion_gate, 2);
    for (int unit = 1; unit <= 5; ++unit) {
        const unit_rule rule = rule_for_unit(search, unit);
        EXPECT_EQ(rule.max_recursion, unit < 3 ? 1 : 2) << unit;
        EXPECT_EQ(rule.start_score, 2 * unit) << unit;
        EXPECT_EQ(rule.gate, search.fail_score + 2 * unit) << unit;
        EXPECT_TRUE(rule.skip_n) << unit;
    }

    const search_params perfect_only = settings_from({"-A", "-r", "0"}).search;
    ASSERT_EQ(perfect_only.mismatch_score, -60000);
    for (int unit = 1; unit <= 5; ++unit)
        EXPECT_GT(rule_for_unit(perfect_only, unit).max_recursion, 0) << unit;
}

// A candidate whose first unit reaches past the last base is passed over:
// nothing is read beyond the last base (the records hold exactly their
// bases, so a sanitizer build would flag such a read) and nothing that
// ends beyond it is handed over.  Candidates inside the record are tried,
// also one that ends at the last base.
TEST(sequence_scan, candidates_at_the_end_of_the_record)
{
    check_all({
        // -j -m 5: a unit of 2 starts with 10, above min_score, so a
        // candidate that takes no step is found.
        // No list entry occurs in CA (only AC does), so the unit is unk.
        {"first unit ends at the last base", {"-j", "-m", "5"}, "CA", {{0, 2, 2, 0, 10, 2}},
         ">t\ndinucleotide 1 : 2 -- length 2 score 10 unit unk\nCA\n"},
        // Starts 4 and 5 have first units reaching past the end.
        {"start 4 of 5 passed over",
         {"-j", "-m", "5", "-l", "0"},
         "ACGTA",
         {{0, 2, 2, 0, 10, 2}, {2, 4, 2, 0, 10, 4}},
         ">t\ndinucleotide 1 : 2 -- length 2 score 10 unit AC\ndinucleotide 3 : 4 -- length 2 score 10 unit AC\n"},
        // Trimmed from 3 to 2: the scan resumes at 2, where no unit fits.
        {"resume near the end", {"-j", "-m", "5"}, "CAC", {{0, 3, 2, 1, 15, 2}},
         ">t\ndinucleotide 1 : 2 -- length 2 score 10 unit unk\nCA\n"},
        // With units of 1, every base is a candidate inside the record.
        {"units of one to the last base",
         {"-v", "1", "-u", "1", "-j", "-m", "9", "-l", "0"},
         "AC",
         {{0, 1, 1, 0, 9, 1}, {1, 2, 1, 0, 9, 2}},
         ">t\nmononucleotide 1 : 1 -- length 1 score 9 unit A\nmononucleotide 2 : 2 -- length 1 score 9 unit C\n"},
        {"a record of one base", {"-j", "-m", "9"}, "A", {}},
    });
}

// The description line stands once, before the record's first report.
TEST(sequence_scan, one_description_line_per_record)
{
    std::string text = check({"two repeats",
                              {"-l", "0"},
                              "CACACACACACAGTTTTCACACACACACACACA",
                              {{0, 12, 2, 0, 10, 12}, {17, 33, 2, 0, 14, 33}},
                              ">t\ndinucleotide 1 : 12 -- length 12 score 10 unit AC\n"
                              "dinucleotide 18 : 33 -- length 16 score 14 unit AC\n"});
    EXPECT_EQ(text.find(">t"), text.rfind(">t"));
}
