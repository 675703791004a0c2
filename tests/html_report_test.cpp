// The landscape gathered for the HTML report, and the report as tandril
// writes it for small inputs: the same counts as --stats, markup escaped,
// empty runs, and a report file that cannot be written.
#include "file_text.h"
#include "output/landscape.h"
#include "output/svg_chart.h"

#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A record of the given length and description; bases are not read.
sequence_record make_record(const std::string& description, uint32_t length)
{
    // string::copy writes no terminating zero. The value-initialised record supplies it, and
    // stopping one short of description_size leaves room for it.
    sequence_record r{};
    description.copy(r.description, description_size - 1);
    r.bases = nullptr;
    r.length = length;
    return r;
}

// The repeat always spans four units from start to end, but its length goes to
// landscape_add_repeat separately and need not agree: make_repeat(10, 2) ends at 18 and is later
// counted with length 12.
repeat_state make_repeat(uint32_t start, int unit_length, int64_t mismatches = 0, int64_t skipped_n = 0)
{
    repeat_state s;
    s.start = start;
    s.end = start + 4 * static_cast<uint32_t>(unit_length);
    s.unit_length = unit_length;
    s.mismatches = mismatches;
    s.skipped_n = skipped_n;
    return s;
}

TEST(landscape, keeps_the_twenty_longest_records_longest_first_and_in_file_order_on_ties)
{
    landscape l;
    // 25 records: lengths 100, 200, ..., with every fifth one 1000 long.
    for (uint32_t i = 0; i < 25; ++i) {
        // Records 0, 5, 10, 15 and 20 tie at 1000; the others grow by 10 with the index, from 110
        // for r1 to 340 for r24. The expected names show that the '>' and the text after the space
        // are left out.
        sequence_record r = make_record(">r" + std::to_string(i) + " text", i % 5 == 0 ? 1000 : 100 + 10 * i);
        landscape_begin_record(l, r, i);
        landscape_end_record(l);
    }
    ASSERT_EQ(l.longest.size(), landscape_profiled_records);
    // The five ties come first in file order, then the rest by falling length: r24 (340) down to
    // r21 (310), then r19 (290), since r20 already stands among the ties.
    const char* first[] = {"r0", "r5", "r10", "r15", "r20", "r24", "r23", "r22", "r21", "r19"};
    for (size_t i = 0; i < sizeof first / sizeof first[0]; ++i)
        EXPECT_EQ(l.longest[i].name, first[i]) << i;
    // The five shortest (r1 to r4, r6) are dropped.
    for (const record_profile& p : l.longest)
        EXPECT_TRUE(p.name != "r1" && p.name != "r2" && p.name != "r3" && p.name != "r4" && p.name != "r6")
            << p.name;
}

TEST(landscape, repeats_fall_into_the_stretch_of_their_first_base)
{
    struct stretch_case {
        uint32_t length;
        uint64_t bin_bases;
        size_t bins;
    };
    // A stretch is a hundredth of the length rounded up, and the stretches are then as many as
    // needed. For 1001 that is 11 bases, and 1001 / 11 gives 91 stretches; below 100 bases each
    // base has its own.
    const stretch_case cases[] = {
        {1, 1, 1},       {7, 1, 7},       {100, 1, 100},     {1000, 10, 100},
        {1001, 11, 91},  {4639675, 46397, 100}, {UINT32_MAX, 42949673, 100},
    };
    for (const stretch_case& c : cases) {
        landscape l;
        landscape_begin_record(l, make_record(">x", c.length), 0);
        EXPECT_EQ(l.current.bin_bases, c.bin_bases) << c.length;
        ASSERT_EQ(l.current.repeats.size(), c.bins) << c.length;
        // The stretches cover the record, and the last one holds its last base.
        EXPECT_GE(c.bin_bases * c.bins, c.length);
        // One stretch fewer must fall short of the record, so the last is never empty. The
        // products are 64-bit because 42949673 * 100 is 4294967300, which no longer fits in 32
        // bits.
        EXPECT_LT(c.bin_bases * (c.bins - 1), c.length);
        landscape_add_repeat(l, make_repeat(0, 2), 8);
        // For the UINT32_MAX record the end of this repeat wraps round to 6, so the count lands in
        // the last stretch only if the start alone decides.
        landscape_add_repeat(l, make_repeat(c.length - 1, 2), 8);
        // A one-base record has a single stretch, which is both front and back and takes both
        // repeats.
        EXPECT_EQ(l.current.repeats.front(), c.bins == 1 ? 2u : 1u) << c.length;
        EXPECT_EQ(l.current.repeats.back(), c.bins == 1 ? 2u : 1u) << c.length;
        landscape_end_record(l);
        EXPECT_EQ(l.longest.at(0).name, "x");
    }
}

TEST(landscape, counts_lengths_and_perfection_by_unit_length_and_merges)
{
    // Each landscape gathers one record on its own; the record indices 0 and 1 keep the file order
    // across the two.
    landscape a, b;
    // 1000 bases give stretches of 10, so the repeats at 10, 50 and 90 fall into stretches 1, 5
    // and 9.
    landscape_begin_record(a, make_record(">a", 1000), 0);
    landscape_add_repeat(a, make_repeat(10, 2), 12);
    landscape_add_repeat(a, make_repeat(50, 2, 1), 12);
    landscape_add_repeat(a, make_repeat(90, 3, 0, 1), 15);
    landscape_end_record(a);
    landscape_begin_record(b, make_record(">b", 2000), 1);
    landscape_add_repeat(b, make_repeat(10, 2), 40);
    landscape_add_repeat(b, make_repeat(10, 5), int64_t(landscape_length_cap) + 5);
    landscape_end_record(b);

    landscape_merge(a, b);
    // The table is indexed by length, so a longest length of 40 needs 41 entries. Before the merge
    // a had seen nothing beyond 12 for this unit length, so merging has to widen its table.
    EXPECT_EQ(a.length_counts[2].size(), 41u);
    // Perfect and imperfect repeats share the length counts: one of these two has a mismatch.
    EXPECT_EQ(a.length_counts[2][12], 2u);
    EXPECT_EQ(a.length_counts[2][40], 1u);
    EXPECT_EQ(a.length_counts[3][15], 1u);
    EXPECT_EQ(a.length_counts[5].back(), 1u); // lengths beyond the cap count at the cap
    EXPECT_EQ(a.length_counts[5].size(), landscape_length_cap + 1);
    EXPECT_EQ(a.perfect[2], 2u);
    EXPECT_EQ(a.imperfect[2], 1u);
    EXPECT_EQ(a.perfect[3], 0u);
    EXPECT_EQ(a.imperfect[3], 1u); // an N stepped over makes a repeat imperfect
    EXPECT_EQ(a.perfect[5], 1u);
    ASSERT_EQ(a.longest.size(), 2u);
    // Length outranks file order here: b has 2000 bases and goes ahead of a, though a was added
    // first.
    EXPECT_EQ(a.longest[0].name, "b");
    EXPECT_EQ(a.longest[1].name, "a");
    // The merge must carry the stretch counts along with the profile and keep b's repeats out of
    // them.
    EXPECT_EQ(a.longest[1].repeats[1] + a.longest[1].repeats[5] + a.longest[1].repeats[9], 3u);
}

TEST(svg_chart, counts_and_markup_are_written_for_reading)
{
    const std::pair<uint64_t, const char*> counts[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {4639675, "4,639,675"}, {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : counts)
        EXPECT_EQ(format_count(value), text);
    // The single quote is left as it is; the double quote is escaped, so the text also fits inside
    // a double-quoted attribute.
    EXPECT_EQ(escape_markup("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
    EXPECT_EQ(format_decimal(364.0337, 2), "364.03");
    // A log axis only where counts span two orders of magnitude.
    EXPECT_EQ(choose_count_axis({1, 50}).logarithmic, 0);
    // A ratio of exactly 100 is enough for the log axis, and a highest count that is itself a
    // power of ten stays the top.
    EXPECT_EQ(choose_count_axis({1, 100}).logarithmic, 1);
    EXPECT_EQ(choose_count_axis({1, 100}).top, 100);
    // 1001 is just past 1000, so the top moves up to the next power of ten; the zero in the list
    // must not disturb this.
    EXPECT_EQ(choose_count_axis({3, 0, 1001}).top, 10000);
    EXPECT_EQ(choose_count_axis({}).logarithmic, 0);
}

// The figure's data-value attributes, in order.
std::vector<std::string> data_values(const std::string& page, const std::string& id)
{
    std::vector<std::string> values;
    // The closing quote is part of the search, so chart-record-1 does not match chart-record-10.
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return values;
    size_t end = page.find("</figure>", at);
    const std::string key = "data-value=\"";
    // A failed search gives npos, the largest size_t, so p < end also stops the loop when no value
    // is left, even if the closing tag was not found.
    for (size_t p = page.find(key, at); p < end; p = page.find(key, p + 1))
        values.push_back(page.substr(p + key.size(), page.find('"', p + key.size()) - p - key.size()));
    return values;
}

TEST(html_report_run, worked_example_page_holds_its_two_repeats)
{
    scratch_dir dir;
    program_result r = run_program(TANDRIL_BIN, {"tandril", "--stats=" + dir.path + "/s.tsv",
                                                 "--report=" + dir.path + "/r.html", FIXTURE_DIR "/worked_example.fa"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The native report is unchanged by the page.
    program_result plain = run_program(TANDRIL_BIN, {"tandril", FIXTURE_DIR "/worked_example.fa"});
    EXPECT_EQ(r.out, plain.out);
    std::string page = read_file(dir.path + "/r.html");
    std::string stats = read_file(dir.path + "/s.tsv");
    // One repeat of 16 bases; the closing tab keeps a longer number such as 160 from matching.
    EXPECT_NE(stats.find("unit_length\t2\t.\t1\t16\t"), std::string::npos) << stats;
    EXPECT_NE(stats.find("unit_length\t4\t.\t1\t24\t"), std::string::npos) << stats;
    EXPECT_NE(page.find("<tr data-key=\"records\"><th>Records</th><td class=\"num\">2</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr data-key=\"repeats\"><th>Repeats</th><td class=\"num\">2</td></tr>"), std::string::npos);
    // The 16 and 24 bases of the two repeats together.
    EXPECT_NE(page.find("<tr data-key=\"bases_in_repeats\"><th>Bases in repeats</th><td class=\"num\">40</td></tr>"),
              std::string::npos);
    // The bars run over unit lengths 2 to 5, so the repeats of unit 2 and unit 4 fill the first
    // and third.
    EXPECT_EQ(data_values(page, "chart-unit-lengths"), (std::vector<std::string>{"1", "0", "1", "0"}));
    // Lengths 16 (8 copies of 2) and 24 (6 copies of 4), each the first bin of its panel.
    EXPECT_EQ(data_values(page, "chart-lengths-2").at(0), "1");
    EXPECT_NE(page.find(">16</text>"), std::string::npos);
    EXPECT_EQ(data_values(page, "chart-lengths-4").at(0), "1");
    EXPECT_NE(page.find(">24</text>"), std::string::npos);
    // The second repeat has a mismatch.
    EXPECT_EQ(data_values(page, "chart-perfection"),
              (std::vector<std::string>{"1", "0", "0", "0", "0", "1", "0", "0", "1", "1"}));
    // chr1 (50 bases, one base a stretch) holds the repeats at bases 3 and 22; chr2 none.
    std::vector<std::string> chr1 = data_values(page, "chart-record-1");
    ASSERT_EQ(chr1.size(), 50u);
    // Bases are numbered from 1 in the text and stretches from 0, so base 3 is at index 2 and base
    // 22 at index 21.
    EXPECT_EQ(chr1[2], "1");
    EXPECT_EQ(chr1[21], "1");
    EXPECT_NE(page.find("chr1 (50 bases, 2 repeats)"), std::string::npos);
    EXPECT_EQ(data_values(page, "chart-record-2"), std::vector<std::string>(8, "0"));
    EXPECT_NE(page.find("<code>tandril --stats="), std::string::npos);
}

TEST(html_report_run, names_with_markup_are_escaped)
{
    scratch_dir dir;
    // Both the file name and the record name carry markup, because the page shows each in a
    // different place.
    std::string fasta = dir.write("a&b.fa", ">x<y>&\"z\nACACACACACACACACACACACAC\n");
    program_result r = run_program(TANDRIL_BIN, {"tandril", "--report=" + dir.path + "/r.html", fasta});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string page = read_file(dir.path + "/r.html");
    EXPECT_NE(page.find("x&lt;y&gt;&amp;&quot;z (24 bases, 1 repeats)"), std::string::npos);
    // dir.path is compared unescaped, so this holds only while the scratch path has no markup
    // characters.
    EXPECT_NE(page.find("<h1>Tandem repeats in " + dir.path + "/a&amp;b.fa</h1>"), std::string::npos);
    EXPECT_EQ(page.find("x<y>"), std::string::npos);
}

TEST(html_report_run, empty_input_still_gives_a_page)
{
    scratch_dir dir;
    std::string fasta = dir.write("empty.fa", "");
    program_result r = run_program(TANDRIL_BIN, {"tandril", "--report=" + dir.path + "/r.html", fasta});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string page = read_file(dir.path + "/r.html");
    EXPECT_NE(page.find("No repeats were reported."), std::string::npos);
    EXPECT_NE(page.find("No records were scanned."), std::string::npos);
    // With no bases scanned a ratio must still print as a number.
    EXPECT_NE(page.find("<td class=\"num\">0.00</td>"), std::string::npos);
    // The closing tag shows that the page was written to its end.
    EXPECT_NE(page.find("</html>"), std::string::npos);
}

TEST(html_report_run, a_report_that_cannot_be_written_ends_the_run_before_the_scan)
{
    scratch_dir dir;
    const std::string missing = dir.path + "/no/such/dir/r.html";
    program_result r = run_program(TANDRIL_BIN, {"tandril", "--report=" + missing, FIXTURE_DIR "/worked_example.fa"});
    EXPECT_EQ(r.status, 1);
    // Empty output shows that the failure came before any repeat was printed, although the input
    // holds two.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unable to write report " + missing + ": No such file or directory\n");

    program_result no_name = run_program(TANDRIL_BIN, {"tandril", "--report=", FIXTURE_DIR "/worked_example.fa"});
    // An empty report name is a usage error with status 2, unlike the status 1 of a path that
    // cannot be opened.
    EXPECT_EQ(no_name.status, 2);
    EXPECT_EQ(no_name.out, "");
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // message and leaves the rest of the usage text free.
    EXPECT_EQ(no_name.err.rfind("Usage: tandril", 0), 0u);
}

} // namespace
