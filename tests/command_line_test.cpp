// The command line of tandril: what each argument vector makes of the
// settings, and what the real program does with a wrong command line.
#include "command_line.h"
#include "parsed_words.h"

#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Every field, so that a wrong value anywhere shows in one readable line.
std::string describe(const settings& values)
{
    // Both sides of a comparison go through this function, so the order of the fields matters to
    // the reader alone. A field added to settings has to be added here too, or the table test
    // compares the two texts without noticing a difference in it.
    std::string t;
    // Takes long long because recursion_gate can exceed 32 bits: the row with -R 1, a saturated -m
    // and -j expects 2 * 2147483647 = 4294967294.
    auto field = [&t](const char* name, long long value) {
        t += name;
        t += '=';
        t += std::to_string(value);
        t += ' ';
    };
    field("min_unit", values.search.min_unit);
    field("max_unit", values.search.max_unit);
    field("match_score", values.search.match_score);
    field("mismatch_score", values.search.mismatch_score);
    field("min_score", values.search.min_score);
    field("fail_score", values.search.fail_score);
    field("max_recursion", values.search.max_recursion);
    field("line_width", values.report.line_width);
    field("find_unit", values.report.find_unit);
    field("errors_per_100", values.search.errors_per_100);
    field("max_degrade", values.search.max_degrade);
    field("collapse_strand", values.report.collapse_strand);
    field("show_all", values.report.show_all);
    field("adjust_first_unit", values.search.adjust_first_unit);
    field("percent_score", values.report.percent_score);
    field("recursion_gate", values.search.recursion_gate);
    field("auto_recursion", values.search.auto_recursion);
    field("min_length", values.search.min_length);
    field("flank_length", values.report.flank_length);
    return t;
}

// The brackets keep word borders visible in a failure message: -m3 shows as [-m3], -m with a
// separate 3 as [-m][3], and an empty argument as [].
std::string joined(const std::vector<std::string>& args)
{
    std::string t;
    for (const std::string& a : args)
        t += "[" + a + "]";
    return t;
}

// One argument vector and what parsing makes of it. The settings are expected for failing vectors
// as well, so a row also fixes how far the scan got and which values were stored before the run
// was refused.
struct parse_case {
    std::vector<std::string> args; // after the program name
    int ok;                         // 1: the run may start
    // Fields not named in a row keep their defaults. For -aqj this is show_all alone: a was
    // applied, q is unknown and j was dropped with the rest of the group.
    settings expected;              // the settings as the options left them
    // Rows with ok 0 hold nullptr here, and the test does not look at it.
    const char* file_name;          // the operand when ok
};

// Typed as 32-bit values, so a row that doubles int_max has to widen it to int64_t before the
// multiplication.
constexpr int32_t int_max = INT32_MAX;
constexpr int32_t int_min = INT32_MIN;

// Some rows show order and timing. In -m 0 -m 3 the first value fails its range test, yet scanning
// goes on and 3 is stored, so the row expects ok 0 together with match_score 3. Derived values
// depend on the final settings: -r 0 -n -2 ends with mismatch_score -60000, while -r 0 -r 3 -n -2
// keeps -2 because recursion is on again. With -R 1 -m 2 the gate is 2, and -j doubles it to 4
// whether it comes before or after; -A does not double it.
const parse_case parse_cases[] = {
    // Defaults and every flag.
    {{"seq.fa"}, 1, settings{}, "seq.fa"},
    {{"-a", "-x", "-z", "-j", "-p", "-A", "seq.fa"}, 1,
     settings{.search = {.adjust_first_unit = 1, .auto_recursion = 1}, .report = {.find_unit = 0, .collapse_strand = 0, .show_all = 1, .percent_score = 1}},
     "seq.fa"},

    // Grouped flags, attached and separate arguments, the '/' prefix.
    {{"-ajp", "seq.fa"}, 1, settings{.search = {.adjust_first_unit = 1}, .report = {.show_all = 1, .percent_score = 1}}, "seq.fa"},
    {{"-xzA", "seq.fa"}, 1, settings{.search = {.auto_recursion = 1}, .report = {.find_unit = 0, .collapse_strand = 0}}, "seq.fa"},
    {{"-m3", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {}}, "seq.fa"},
    {{"-m", "3", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {}}, "seq.fa"},
    {{"-am3", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {.show_all = 1}}, "seq.fa"},
    {{"-am", "3", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {.show_all = 1}}, "seq.fa"},
    {{"-ma", "seq.fa"}, 0, settings{.search = {.match_score = 0}, .report = {}}, nullptr},
    {{"/a", "seq.fa"}, 1, settings{.search = {}, .report = {.show_all = 1}}, "seq.fa"},
    {{"/ajp", "seq.fa"}, 1, settings{.search = {.adjust_first_unit = 1}, .report = {.show_all = 1, .percent_score = 1}}, "seq.fa"},
    {{"/m3", "/L", "7", "seq.fa"}, 1, settings{.search = {.match_score = 3, .min_length = 7}, .report = {}}, "seq.fa"},
    {{"-a", "/x", "-z", "seq.fa"}, 1, settings{.search = {}, .report = {.find_unit = 0, .collapse_strand = 0, .show_all = 1}}, "seq.fa"},

    // The argument of an option is taken whatever it begins with.
    {{"-n", "-3", "seq.fa"}, 1, settings{.search = {.mismatch_score = -3}, .report = {}}, "seq.fa"},
    {{"-n-3", "seq.fa"}, 1, settings{.search = {.mismatch_score = -3}, .report = {}}, "seq.fa"},
    {{"-l", "-a", "seq.fa"}, 1, settings{.search = {}, .report = {.line_width = 0}}, "seq.fa"},
    {{"-l", "--", "seq.fa"}, 1, settings{.search = {}, .report = {.line_width = 0}}, "seq.fa"},
    {{"-l", "/x/y", "seq.fa"}, 1, settings{.search = {}, .report = {.line_width = 0}}, "seq.fa"},
    {{"-m", "-a", "seq.fa"}, 0, settings{.search = {.match_score = 0}, .report = {}}, nullptr},

    // Reading numbers: leading white space, one sign, digits up to the first
    // non-digit, none at all reads as 0.
    {{"-m", "3x", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {}}, "seq.fa"},
    {{"-m", " \t\n\v\f\r7", "seq.fa"}, 1, settings{.search = {.match_score = 7}, .report = {}}, "seq.fa"},
    {{"-m", "+4", "seq.fa"}, 1, settings{.search = {.match_score = 4}, .report = {}}, "seq.fa"},
    {{"-m", "x", "seq.fa"}, 0, settings{.search = {.match_score = 0}, .report = {}}, nullptr},
    {{"-m", "", "seq.fa"}, 0, settings{.search = {.match_score = 0}, .report = {}}, nullptr},
    {{"-m", "+-4", "seq.fa"}, 0, settings{.search = {.match_score = 0}, .report = {}}, nullptr},
    {{"-m", "3 4", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {}}, "seq.fa"},
    {{"-m", "007", "seq.fa"}, 1, settings{.search = {.match_score = 7}, .report = {}}, "seq.fa"},

    // Numbers beyond 32 bits saturate, then meet the option's test.
    {{"-m", "2147483647", "seq.fa"}, 1, settings{.search = {.match_score = int_max}, .report = {}}, "seq.fa"},
    {{"-m", "2147483648", "seq.fa"}, 1, settings{.search = {.match_score = int_max}, .report = {}}, "seq.fa"},
    {{"-m", "99999999999", "seq.fa"}, 1, settings{.search = {.match_score = int_max}, .report = {}}, "seq.fa"},
    {{"-d", "99999999999999999999999999999999999999", "seq.fa"}, 1, settings{.search = {.max_degrade = int_max}, .report = {}}, "seq.fa"},
    {{"-n", "-2147483648", "seq.fa"}, 1, settings{.search = {.mismatch_score = int_min}, .report = {}}, "seq.fa"},
    {{"-n", "-2147483649", "seq.fa"}, 1, settings{.search = {.mismatch_score = int_min}, .report = {}}, "seq.fa"},
    {{"-e", "-99999999999", "seq.fa"}, 1, settings{.search = {.errors_per_100 = int_min}, .report = {}}, "seq.fa"},
    {{"-f", "-99999999999999999999", "seq.fa"}, 1, settings{.search = {.fail_score = int_min}, .report = {}}, "seq.fa"},
    {{"-r", "-99999999999", "seq.fa"}, 0, settings{.search = {.max_recursion = int_min}, .report = {}}, nullptr},
    {{"-e", "99999999999", "seq.fa"}, 0, settings{.search = {.errors_per_100 = int_max}, .report = {}}, nullptr},
    {{"-F", "4294967296", "seq.fa"}, 0, settings{.search = {}, .report = {.flank_length = int_max}}, nullptr},
    {{"-R", "1", "-m", "99999999999", "-j", "seq.fa"}, 1,
     settings{.search = {.match_score = int_max, .max_recursion = 1, .recursion_gate = 2 * static_cast<int64_t>(int_max), .adjust_first_unit = 1}, .report = {}},
     "seq.fa"},

    // The range of every option, at both ends.
    {{"-v", "1", "-u", "1", "seq.fa"}, 1, settings{.search = {.min_unit = 1, .max_unit = 1}, .report = {}}, "seq.fa"},
    {{"-u", "5", "seq.fa"}, 1, settings{.search = {.max_unit = 5}, .report = {}}, "seq.fa"},
    {{"-u", "0", "seq.fa"}, 0, settings{.search = {.max_unit = 0}, .report = {}}, nullptr},
    {{"-u", "6", "seq.fa"}, 0, settings{.search = {.max_unit = 6}, .report = {}}, nullptr},
    {{"-v", "5", "seq.fa"}, 1, settings{.search = {.min_unit = 5}, .report = {}}, "seq.fa"},
    {{"-v", "0", "seq.fa"}, 0, settings{.search = {.min_unit = 0}, .report = {}}, nullptr},
    {{"-v", "6", "-u", "5", "seq.fa"}, 0, settings{.search = {.min_unit = 6}, .report = {}}, nullptr},
    {{"-m", "1", "seq.fa"}, 1, settings{.search = {.match_score = 1}, .report = {}}, "seq.fa"},
    {{"-m", "0", "seq.fa"}, 0, settings{.search = {.match_score = 0}, .report = {}}, nullptr},
    {{"-n", "-1", "seq.fa"}, 1, settings{.search = {.mismatch_score = -1}, .report = {}}, "seq.fa"},
    {{"-n", "0", "seq.fa"}, 0, settings{.search = {.mismatch_score = 0}, .report = {}}, nullptr},
    {{"-s", "1", "seq.fa"}, 1, settings{.search = {.min_score = 1}, .report = {}}, "seq.fa"},
    {{"-s", "0", "seq.fa"}, 0, settings{.search = {.min_score = 0}, .report = {}}, nullptr},
    {{"-e", "-5", "seq.fa"}, 1, settings{.search = {.errors_per_100 = -5}, .report = {}}, "seq.fa"},
    {{"-e", "100", "seq.fa"}, 1, settings{.search = {.errors_per_100 = 100}, .report = {}}, "seq.fa"},
    {{"-e", "101", "seq.fa"}, 0, settings{.search = {.errors_per_100 = 101}, .report = {}}, nullptr},
    {{"-f", "-1", "seq.fa"}, 1, settings{.search = {.fail_score = -1}, .report = {}}, "seq.fa"},
    {{"-f", "0", "seq.fa"}, 0, settings{.search = {.fail_score = 0}, .report = {}}, nullptr},
    {{"-d", "1", "seq.fa"}, 1, settings{.search = {.max_degrade = 1}, .report = {}}, "seq.fa"},
    {{"-d", "0", "seq.fa"}, 0, settings{.search = {.max_degrade = 0}, .report = {}}, nullptr},
    {{"-r", "200", "seq.fa"}, 1, settings{.search = {.max_recursion = 200}, .report = {}}, "seq.fa"},
    {{"-r", "-1", "seq.fa"}, 0, settings{.search = {.max_recursion = -1}, .report = {}}, nullptr},
    {{"-R", "-1", "seq.fa"}, 0, settings{.search = {.max_recursion = -1, .recursion_gate = 1}, .report = {}}, nullptr},
    {{"-F", "0", "seq.fa"}, 1, settings{.search = {}, .report = {.flank_length = 0}}, "seq.fa"},
    {{"-F", "1000", "seq.fa"}, 1, settings{.search = {}, .report = {.flank_length = 1000}}, "seq.fa"},
    {{"-F", "1001", "seq.fa"}, 0, settings{.search = {}, .report = {.flank_length = 1001}}, nullptr},
    {{"-F", "-1", "seq.fa"}, 0, settings{.search = {}, .report = {.flank_length = -1}}, nullptr},
    {{"-L", "0", "seq.fa"}, 1, settings{.search = {.min_length = 0}, .report = {}}, "seq.fa"},
    {{"-L", "-1", "seq.fa"}, 0, settings{.search = {.min_length = -1}, .report = {}}, nullptr},
    {{"-l", "-1", "seq.fa"}, 1, settings{.search = {}, .report = {.line_width = -1}}, "seq.fa"},
    {{"-l", "0", "seq.fa"}, 1, settings{.search = {}, .report = {.line_width = 0}}, "seq.fa"},
    {{"-l", "-2", "seq.fa"}, 0, settings{.search = {}, .report = {.line_width = -2}}, nullptr},

    // The unit range itself.
    {{"-u", "1", "seq.fa"}, 0, settings{.search = {.max_unit = 1}, .report = {}}, nullptr},
    {{"-v", "4", "-u", "3", "seq.fa"}, 0, settings{.search = {.min_unit = 4, .max_unit = 3}, .report = {}}, nullptr},
    {{"-u", "3", "-v", "3", "seq.fa"}, 1, settings{.search = {.min_unit = 3, .max_unit = 3}, .report = {}}, "seq.fa"},

    // The last occurrence wins; every occurrence is tested by itself.
    {{"-m", "2", "-m", "3", "seq.fa"}, 1, settings{.search = {.match_score = 3}, .report = {}}, "seq.fa"},
    {{"-m", "0", "-m", "3", "seq.fa"}, 0, settings{.search = {.match_score = 3}, .report = {}}, nullptr},

    // Derived values: the recursion gate under -R, the mismatch under no recursion.
    {{"-r", "0", "seq.fa"}, 1, settings{.search = {.mismatch_score = -60000, .max_recursion = 0}, .report = {}}, "seq.fa"},
    {{"-r", "0", "-n", "-2", "seq.fa"}, 1, settings{.search = {.mismatch_score = -60000, .max_recursion = 0}, .report = {}}, "seq.fa"},
    {{"-R", "0", "seq.fa"}, 1, settings{.search = {.mismatch_score = -60000, .max_recursion = 0, .recursion_gate = 1}, .report = {}}, "seq.fa"},
    {{"-r", "0", "-r", "3", "-n", "-2", "seq.fa"}, 1, settings{.search = {.mismatch_score = -2, .max_recursion = 3}, .report = {}}, "seq.fa"},
    {{"-R", "1", "-m", "2", "-j", "seq.fa"}, 1,
     settings{.search = {.match_score = 2, .max_recursion = 1, .recursion_gate = 4, .adjust_first_unit = 1}, .report = {}}, "seq.fa"},
    {{"-j", "-R", "1", "-m", "2", "seq.fa"}, 1,
     settings{.search = {.match_score = 2, .max_recursion = 1, .recursion_gate = 4, .adjust_first_unit = 1}, .report = {}}, "seq.fa"},
    {{"-R", "1", "-m", "2", "seq.fa"}, 1, settings{.search = {.match_score = 2, .max_recursion = 1, .recursion_gate = 2}, .report = {}}, "seq.fa"},
    {{"-A", "-R", "1", "-m", "2", "seq.fa"}, 1,
     settings{.search = {.match_score = 2, .max_recursion = 1, .recursion_gate = 2, .auto_recursion = 1}, .report = {}}, "seq.fa"},
    {{"-m", "2", "-j", "seq.fa"}, 1, settings{.search = {.match_score = 2, .adjust_first_unit = 1}, .report = {}}, "seq.fa"},
    {{"-R", "1", "-r", "3", "seq.fa"}, 1, settings{.search = {.max_recursion = 3, .recursion_gate = 1}, .report = {}}, "seq.fa"},
    {{"-R", "2", "-r", "0", "seq.fa"}, 1,
     settings{.search = {.mismatch_score = -60000, .max_recursion = 0, .recursion_gate = 1}, .report = {}}, "seq.fa"},

    // Faults of the scanner.
    {{"-h", "seq.fa"}, 0, settings{}, nullptr},
    {{"-q", "seq.fa"}, 0, settings{}, nullptr},
    {{"-?", "seq.fa"}, 0, settings{}, nullptr},
    {{"-:", "seq.fa"}, 0, settings{}, nullptr},
    {{"-a:", "seq.fa"}, 0, settings{.search = {}, .report = {.show_all = 1}}, nullptr},
    {{"-/", "seq.fa"}, 0, settings{}, nullptr},
    {{"--a", "seq.fa"}, 0, settings{}, nullptr},
    {{"-a-j", "seq.fa"}, 0, settings{.search = {}, .report = {.show_all = 1}}, nullptr},
    {{"/", "seq.fa"}, 0, settings{}, nullptr},
    {{"-aqj", "seq.fa"}, 0, settings{.search = {}, .report = {.show_all = 1}}, nullptr},
    {{"-m"}, 0, settings{}, nullptr},
    {{"seq.fa", "-m"}, 0, settings{}, nullptr},
    {{"-a", "-m"}, 0, settings{.search = {}, .report = {.show_all = 1}}, nullptr},

    // The operand: exactly one, after the options.
    {{}, 0, settings{}, nullptr},
    {{"-a"}, 0, settings{.search = {}, .report = {.show_all = 1}}, nullptr},
    {{"a.fa", "b.fa"}, 0, settings{}, nullptr},
    {{"seq.fa", "-a"}, 0, settings{}, nullptr},
    {{"--", "-odd.fa"}, 1, settings{}, "-odd.fa"},
    {{"-", "seq.fa"}, 1, settings{}, "seq.fa"},
    {{"-a", "--", "-a"}, 1, settings{.search = {}, .report = {.show_all = 1}}, "-a"},
    {{"--"}, 0, settings{}, nullptr},
    {{"-"}, 0, settings{}, nullptr},
    {{"--", "--", "seq.fa"}, 0, settings{}, nullptr},
    {{"-", "-a", "seq.fa"}, 0, settings{}, nullptr},
    {{""}, 1, settings{}, ""},

    // Absolute paths: a second '/' makes the argument the operand.
    {{"/data/genome.fa"}, 1, settings{}, "/data/genome.fa"},
    {{"-a", "/data/genome.fa"}, 1, settings{.search = {}, .report = {.show_all = 1}}, "/data/genome.fa"},
    {{"/data/genome.fa", "-a"}, 0, settings{}, nullptr},
    {{"/data/genome.fa", "seq.fa"}, 0, settings{}, nullptr},
    {{"/l/x"}, 1, settings{}, "/l/x"},
    {{"//"}, 1, settings{}, "//"},
    {{"/genome.fa"}, 0, settings{}, nullptr},
    {{"/a", "/data/genome.fa"}, 1, settings{.search = {}, .report = {.show_all = 1}}, "/data/genome.fa"},
    {{"--", "/genome.fa"}, 1, settings{}, "/genome.fa"},
};

// Covers flags, number reading, ranges, derived values and the choice of the operand in one pass
// over the table. A slash shows how the rows differ: /m3 is an option group, /genome.fa fails
// because g is no option, and /data/genome.fa is a file name since it holds a second slash. After
// -l even /x/y is taken as the option's argument and reads as 0.
TEST(parse_command_line, table_of_argument_vectors)
{
    for (const parse_case& c : parse_cases) {
        // Names the row in the message of a failed check, since the checks below share the same
        // lines for the whole table.
        SCOPED_TRACE(joined(c.args));
        command_line got = parse_words(c.args);
        EXPECT_EQ(got.ok, c.ok);
        // Compared for failing rows too. The rejected value itself is expected in the settings: -u
        // 6 leaves max_unit 6, and -m x leaves match_score 0, the value that its range test then
        // refuses.
        EXPECT_EQ(describe(got.values), describe(c.expected));
        // Failing rows include vectors with no operand and with two. A lone - or -- ends the
        // options, so -- -- seq.fa leaves two operands, the second -- and the file name, and is
        // refused.
        if (c.ok) {
            // An ASSERT leaves the whole test function, so a null name here also skips the rows
            // that follow; the EXPECT checks let the loop go on.
            ASSERT_NE(got.file_name, nullptr);
            // Compares the characters and not the address. An empty string is a valid operand at
            // this stage: the row with one empty argument expects ok 1 and an empty name.
            EXPECT_STREQ(got.file_name, c.file_name);
        }
    }
}

// The file name is the argument itself, not a copy: it stays the operand
// the scanner stopped at.
TEST(parse_command_line, operand_is_the_argument_left_after_the_options)
{
    // Named strings give argv writable characters that outlive the call, which the address check
    // at the end needs. In -ajm the letters a and j are flags and m takes the following word, 4;
    // -- then ends the options and leaves x.fa.
    std::string a0 = "tandril", a1 = "-ajm", a2 = "4", a3 = "--", a4 = "x.fa";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    // The count is 5, without the null pointer that closes argv.
    command_line got = parse_command_line(5, argv);
    EXPECT_EQ(got.ok, 1);
    // Both sides are character pointers, so this compares addresses. A copy with the same text
    // would fail.
    EXPECT_EQ(got.file_name, argv[4]);
}

// With a count of 0 there is not even a program name, and argv[0] is the closing null pointer. The
// parser has to refuse this without an operand to point at.
TEST(parse_command_line, empty_argument_vector_fails)
{
    char* argv[] = {nullptr};
    EXPECT_EQ(parse_command_line(0, argv).ok, 0);
}

// The scanner object carries the position between calls, both the word and the place inside a
// group, so the calls have to be made in this order. The vector yields a and j from one word, m
// with its attached 3, n with the separate word -2, and then the end at the lone dash.
TEST(next_option, scans_groups_and_arguments_in_order)
{
    std::string args[] = {"tandril", "-aj", "-m3", "/n", "-2", "-", "seq.fa"};
    char* argv[8];
    for (int i = 0; i < 7; ++i)
        argv[i] = args[i].data();
    argv[7] = nullptr;
    // A colon after a letter marks an option that takes an argument: m: accepts the 3 of -m3,
    // while a and j stand without one.
    const char* options = "hAajpxzd:u:v:m:n:s:e:f:r:F:R:l:L:";
    option_scanner s;
    EXPECT_EQ(next_option(s, 7, argv, options), 'a');
    // A flag reports no argument; a caller can tell it from an option with an empty argument,
    // which would be a non-null pointer.
    EXPECT_EQ(s.option_argument, nullptr);
    EXPECT_EQ(next_option(s, 7, argv, options), 'j');
    EXPECT_EQ(next_option(s, 7, argv, options), 'm');
    EXPECT_STREQ(s.option_argument, "3");
    EXPECT_EQ(next_option(s, 7, argv, options), 'n');
    // The address of the next word itself, taken although -2 begins with a dash and could
    // otherwise be read as an option group.
    EXPECT_EQ(s.option_argument, argv[4]);
    EXPECT_EQ(next_option(s, 7, argv, options), -1);
    // Index 5 holds the dash, so 6 points at seq.fa, the first word a caller should treat as an
    // operand.
    EXPECT_EQ(s.option_index, 6); // past the consumed "-"
    // The end of the options clears the argument, so the -2 of the previous call does not linger.
    EXPECT_EQ(s.option_argument, nullptr);
}

// Words are not reordered: -j stands behind seq.fa, and although j is in the option string it is
// not returned.
TEST(next_option, stops_at_the_first_operand_without_consuming_it)
{
    std::string args[] = {"tandril", "-a", "seq.fa", "-j"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
    option_scanner s;
    const char* options = "aj";
    EXPECT_EQ(next_option(s, 4, argv, options), 'a');
    EXPECT_EQ(next_option(s, 4, argv, options), -1);
    // Still the index of seq.fa. Compare the lone dash in the test above, which is stepped over; a
    // plain operand is left for the caller.
    EXPECT_EQ(s.option_index, 2);
}

// Shows where the scan goes on after an unknown letter. From -aqj come a and then the question
// mark for q; the next call moves to the following word and returns p.
TEST(next_option, unknown_letter_drops_the_rest_of_its_group)
{
    std::string args[] = {"tandril", "-aqj", "-p"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
    option_scanner s;
    const char* options = "ajp";
    EXPECT_EQ(next_option(s, 3, argv, options), 'a');
    EXPECT_EQ(next_option(s, 3, argv, options), '?');
    EXPECT_EQ(next_option(s, 3, argv, options), 'p'); // 'j' of the same group is dropped
    // The scan stays usable after the unknown letter and ends normally once the words run out.
    EXPECT_EQ(next_option(s, 3, argv, options), -1);
}

// Reads an optional sign and digits, and clamps to the 32-bit range instead of wrapping. The large
// rows are picked so that wrapping would show: 18446744073709551616 is 2 to the power 64, which a
// 64-bit wrap turns into 0, and one beyond it with a minus sign would become -1. The long row of
// zeros before a 5 shows that the clamp must follow the value and not the number of digits.
TEST(read_number, reads_and_saturates)
{
    struct {
        const char* text;
        int32_t value;
    } const cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"  \t42", 42},
        {"42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"--1", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"18446744073709551616", INT32_MAX},
        {"-18446744073709551617", INT32_MIN},
        {"000000000000000000000000000005", 5},
        {"99999999999999999999999999999999999999999999999999", INT32_MAX},
    };
    for (const auto& c : cases) {
        // The empty text also has a row; it reads as 0, like a lone sign or a text that begins
        // with a letter. In --1 the second sign is already a non-digit, so that gives 0 as well.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_number(c.text), c.value);
    }
}

// ---- The real program ----------------------------------------------------

std::string usage_text(const std::string& program_name)
{
    // Compared with standard error as a whole, so each space counts, including the one before the
    // line feed after "how long". The name is joined in as plain text, which lets the test with
    // percent signs in the name expect them unchanged.
    return "Usage: " + program_name + " -umnsfr _fasta_file\n"
           "where:\n"
           "-a      show all (even when there is no repeat)\n"
           "-x      dont bother finding the canonical repeat unit\n"
           "-u int  max unit length [-v, 5]\n"
           "-v int  min unit length [1, -u]\n"
           "-m int  points for a match [1,)\n"
           "-n int  points for a mis-match (,-1]\n"
           "-s int  min score [5,)\n"
           "-j      adjust scores for the first unit cell.\n"
           "-e int  errors per 100 bases, -ve means ignore [-1,100].\n"
           "-p      report score as percent perfection.\n"
           "-f int  fail score (,-1]\n"
           "-d int  max degrade and still continue, in bases.\n"
           "-r int  max recursion [0, 100] (0 ==> perfect only)\n"
           "-R int  max recursion [0, 100], and do recursions only if\n"
           "        score is at least unit length times score for a match.\n"
           "        Zero implies only perfect repeats will be found.\n"
           "-A      set -r automatically (by unit cell), and set -j.\n"
           "-F int  output this many bases flanking the repeat [0, 1000].\n"
           "-L int  min length of SSR to report.\n"
           "-l int  max chars on an output line [-1,).\n"
           "        -1 means no limit, or one line no matter how long \n"
           "        0 means dont output the repeat sequence at all\n"
           "-z      do not collapse unit cell to canonical strand\n";
}

// A file with a repeat: if a wrong command line ever reached the driver, the
// report would show on standard output.
const char repeat_file[] = ">r\nACACACACACACACACACACACACACACAC\n";

// One run of the real binary. Unlike a parse_case it sees the outcome alone: the exit status and
// the two output streams.
struct program_case {
    std::vector<std::string> args; // after the program name; "@" stands for the scratch directory
    // The rows use 2 for a refused command line, 1 for a file that cannot be opened and 0 for a
    // completed run.
    int status;
    // The null pointer and the empty string differ here: nullptr asks for the usage text, "" asks
    // for a silent standard error.
    const char* err;               // expected standard error; nullptr: the usage text
};

// The row /seq.fa is refused because a single slash makes it an option group: s takes the attached
// eq.fa as its number, reads 0 and fails its range. The same file through @/seq.fa is expected to
// work as an operand. In -l @/seq.fa seq.fa the first path is consumed as the line width, so there
// is still one operand. An empty file name passes the parser and fails on opening, hence status 1
// and not 2.
const program_case program_cases[] = {
    {{}, 2, nullptr},
    {{"-a"}, 2, nullptr},
    {{"-h"}, 2, nullptr},
    {{"-h", "seq.fa"}, 2, nullptr},
    {{"-q", "seq.fa"}, 2, nullptr},
    {{"-?", "seq.fa"}, 2, nullptr},
    {{"-:", "seq.fa"}, 2, nullptr},
    {{"/", "seq.fa"}, 2, nullptr},
    {{"seq.fa", "-m"}, 2, nullptr},
    {{"-m"}, 2, nullptr},
    {{"-u", "1", "seq.fa"}, 2, nullptr},
    {{"-v", "4", "-u", "3", "seq.fa"}, 2, nullptr},
    {{"-m", "x", "seq.fa"}, 2, nullptr},
    {{"-s", "0", "seq.fa"}, 2, nullptr},
    {{"-e", "101", "seq.fa"}, 2, nullptr},
    {{"-F", "1001", "seq.fa"}, 2, nullptr},
    {{"-l", "-2", "seq.fa"}, 2, nullptr},
    {{"-r", "-99999999999", "seq.fa"}, 2, nullptr},
    {{"seq.fa", "-a"}, 2, nullptr},
    {{"seq.fa", "seq.fa"}, 2, nullptr},
    {{"--", "--", "seq.fa"}, 2, nullptr},
    {{"@/seq.fa", "-a"}, 2, nullptr},
    {{"/seq.fa"}, 2, nullptr},

    {{"seq.fa"}, 0, ""},
    {{"-ajp", "-m3", "-n", "-3", "seq.fa"}, 0, ""},
    {{"/a", "seq.fa"}, 0, ""},
    {{"--", "-odd.fa"}, 0, ""},
    {{"-", "seq.fa"}, 0, ""},
    {{"-r", "0", "seq.fa"}, 0, ""},
    {{"-R", "2", "-j", "seq.fa"}, 0, ""},
    {{"@/seq.fa"}, 0, ""},
    {{"-a", "@/seq.fa"}, 0, ""},
    {{"-l", "@/seq.fa", "seq.fa"}, 0, ""},
    {{"-m", "99999999999", "seq.fa"}, 0, ""},
    {{"-e", "-99999999999", "-d", "99999999999", "seq.fa"}, 0, ""},

    {{"/no-such-directory/x.fa"}, 1, "unable to open file /no-such-directory/x.fa\n"},
    {{"missing.fa"}, 1, "unable to open file missing.fa\n"},
    {{"--", "-missing.fa"}, 1, "unable to open file -missing.fa\n"},
    {{""}, 1, "unable to open file \n"},
};

// GoogleTest builds a new fixture object for each test, so a test gets its own directory and fresh
// files, and files written by one test are not seen by another.
struct command_line_program : ::testing::Test {
    scratch_dir dir;
    void SetUp() override
    {
        dir.write("seq.fa", repeat_file);
        // The leading dash makes this name an option group unless the options were ended before
        // it, as the row with -- does.
        dir.write("-odd.fa", repeat_file);
    }
};

TEST_F(command_line_program, table_of_command_lines)
{
    for (const program_case& c : program_cases) {
        // The first word is the program name as the binary sees it, which is why the usage text
        // below is built from the same TANDRIL_BIN.
        std::vector<std::string> argv = {TANDRIL_BIN};
        // Taken by value because the word may be rewritten below while the table is const.
        for (std::string a : c.args) {
            // Searching backwards from position 0 can match at the very start alone, so this tests
            // for a prefix. substr(1) keeps the slash: @/seq.fa becomes dir.path followed by
            // /seq.fa.
            if (a.rfind("@", 0) == 0)
                a = dir.path + a.substr(1);
            argv.push_back(a);
        }
        // Shows the words after the scratch directory was put in, so a failing command can be read
        // as it was run.
        SCOPED_TRACE(joined(argv));
        // Runs inside the scratch directory, so that plain names such as seq.fa and missing.fa are
        // looked up there.
        program_result r = run_program(TANDRIL_BIN, argv, dir.path);
        EXPECT_EQ(r.status, c.status);
        // Has to be decided first, since a null err is a marker and not a text to compare with.
        // The empty standard output shows that no report was begun before the command line was
        // refused.
        if (c.err == nullptr) {
            EXPECT_EQ(r.err, usage_text(TANDRIL_BIN));
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        // The files written by SetUp hold a repeat, so an empty output would mean the operand was
        // not the file that was read. What the report says is left open here, because the options
        // of these rows change it.
        if (c.status == 0) {
            EXPECT_NE(r.out, "") << "the file with a repeat was not read";
        }
        // A file that cannot be opened must leave no partial report, only the message checked
        // above.
        if (c.status == 1) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// The usage text names the program as it was invoked, whatever that is.
TEST_F(command_line_program, usage_names_the_program_as_invoked)
{
    // The name is passed apart from the path of the binary, so it can be anything: one with a
    // space, an empty one, and one with percent signs that would change the text if it were used
    // as a format string.
    for (const char* name : {"tandril", "./bin/my tandril", "x", "", "a%sb%n%d"}) {
        SCOPED_TRACE(name);
        program_result r = run_program(TANDRIL_BIN, {name, "-h"}, dir.path);
        // Asking for help with -h ends like a refused command line: status 2, with the text on
        // standard error and nothing on standard output.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, usage_text(name));
        EXPECT_EQ(r.out, "");
    }
}

// An empty file: nothing on either stream, status 0.
TEST_F(command_line_program, empty_file_runs_silently)
{
    dir.write("empty.fa", "");
    program_result r = run_program(TANDRIL_BIN, {"tandril", "empty.fa"}, dir.path);
    // A file without records is a normal run, not a fault: it gives neither the status 1 of a file
    // that cannot be opened nor the usage text.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

} // namespace
