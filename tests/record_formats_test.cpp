// The BED, GFF3 and TSV lines for tests/fixtures/formats_example.fa (a
// dinucleotide and a tetranucleotide repeat, and a record without
// repeats), under the options
// that change them and those that must not; the record name and the
// per-mille score by themselves.
#include "output/record_formats.h"
#include "shell_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The path of the built program comes in as a macro, so every run here goes through the real
// command line, while record_name and perfection_per_mille are called directly further down.
const std::string tandril = TANDRIL_BIN;
const std::string example = std::string(FIXTURE_DIR) + "/formats_example.fa";

// Runs the program on the fixture and hands back its standard output. The options go into the
// command unquoted so that the shell splits "-p --format=bed" into two arguments; the two paths
// are quoted and survive blanks. A failed status or any text on standard error is reported with
// the options, but the output is still returned for comparison.
std::string run_on_example(const std::string& options)
{
    program_result r = run_shell(shell_quote(tandril) + " " + options + " " + shell_quote(example));
    EXPECT_EQ(r.status, 0) << options << r.err;
    EXPECT_EQ(r.err, "") << options;
    return r.out;
}

// One string serves both the worked example and the empty input, so a change to the columns has to
// be made here and in the expected rows together.
const std::string tsv_header =
    "record\ttype\tstart_1based\tend_1based_inclusive\tlength\tscore\tunit\tmismatches\tinsertions\tdeletions\t"
    "n_bases\tperiod\tcopies\tmotif\n";
// Neither repeat of the example has an insertion, a deletion or an N, so these attributes are the
// same in each line. The mismatches attribute stays outside because it is 0 for the first repeat
// and 1 for the second.
const std::string gff3_attributes_tail = ";insertions=0;deletions=0;n_bases=0\n";

} // namespace

// The same two repeats appear in each format with different coordinates: BED counts the start from
// 0 and excludes the end (2 to 18), while GFF3 and TSV count from 1 and include it (3 to 18). Both
// describe 16 bases.
TEST(record_formats, worked_example_in_each_format)
{
    struct format_case {
        std::string options;
        std::string expected;
    };
    // The fifth BED column is the per-mille perfection, (24 - 1) * 1000 / 24 = 958 for the second
    // repeat, and does not react to -p. The seventh holds the score, which -p turns from 13 into
    // 23 * 100 / 24 = 95. In GFF3 a sequence-region line is expected for chr2 although it has no
    // feature; in TSV that record gets a row only with -a.
    const std::vector<format_case> cases = {
        {"--format=bed",
         "chr1\t2\t18\tAC\t1000\t.\t14\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\tAGAT\t958\t.\t13\t24\t1\t0\t0\t0\t4\t6.0\n"},
        {"-p --format=bed",
         "chr1\t2\t18\tAC\t1000\t.\t100\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\tAGAT\t958\t.\t95\t24\t1\t0\t0\t0\t4\t6.0\n"},
        {"-x --format=bed",
         "chr1\t2\t18\tdinucleotide\t1000\t.\t14\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\ttetranucleotide\t958\t.\t13\t24\t1\t0\t0\t0\t4\t6.0\n"},
        {"-z --format=bed",
         "chr1\t2\t18\tGT\t1000\t.\t14\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\tAGAT\t958\t.\t13\t24\t1\t0\t0\t0\t4\t6.0\n"},
        // --motif names the repeat as it reads (TG on the + strand of
        // TGTG..., GATA in the phase of GATAGATA...) or by its own strand.
        {"--motif=reference --format=bed",
         "chr1\t2\t18\tTG\t1000\t.\t14\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\tGATA\t958\t.\t13\t24\t1\t0\t0\t0\t4\t6.0\n"},
        {"--motif=strand --format=bed",
         "chr1\t2\t18\tGT\t1000\t.\t14\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\tAGAT\t958\t.\t13\t24\t1\t0\t0\t0\t4\t6.0\n"},
        {"-x --motif=reference --format=bed", // -x names no unit, whichever
         "chr1\t2\t18\tdinucleotide\t1000\t.\t14\t16\t0\t0\t0\t0\t2\t8.0\n"
         "chr1\t21\t45\ttetranucleotide\t958\t.\t13\t24\t1\t0\t0\t0\t4\t6.0\n"},
        {"--motif=reference --format=tsv", tsv_header + "chr1\tdinucleotide\t3\t18\t16\t14\tTG\t0\t0\t0\t0\t2\t8.0\tTG\n"
                                                        "chr1\ttetranucleotide\t22\t45\t24\t13\tGATA\t1\t0\t0\t0\t4\t6.0\tGATA\n"},
        {"--motif=reference --format=gff3",
         "##gff-version 3\n##sequence-region chr1 1 50\n"
         "chr1\ttandril\tmicrosatellite\t3\t18\t14\t.\t.\tName=TG;unit_type=dinucleotide;length=16;mismatches=0" +
             gff3_attributes_tail +
             "chr1\ttandril\tmicrosatellite\t22\t45\t13\t.\t.\tName=GATA;unit_type=tetranucleotide;length=24;"
             "mismatches=1" +
             gff3_attributes_tail + "##sequence-region chr2 1 8\n"},
        {"--format=gff3",
         "##gff-version 3\n##sequence-region chr1 1 50\n"
         "chr1\ttandril\tmicrosatellite\t3\t18\t14\t.\t.\tName=AC;unit_type=dinucleotide;length=16;mismatches=0" +
             gff3_attributes_tail +
             "chr1\ttandril\tmicrosatellite\t22\t45\t13\t.\t.\tName=AGAT;unit_type=tetranucleotide;length=24;"
             "mismatches=1" +
             gff3_attributes_tail + "##sequence-region chr2 1 8\n"},
        {"-p -x --format=gff3",
         "##gff-version 3\n##sequence-region chr1 1 50\n"
         "chr1\ttandril\tmicrosatellite\t3\t18\t100\t.\t.\tName=dinucleotide;unit_type=dinucleotide;length=16;"
         "mismatches=0" +
             gff3_attributes_tail +
             "chr1\ttandril\tmicrosatellite\t22\t45\t95\t.\t.\tName=tetranucleotide;unit_type=tetranucleotide;"
             "length=24;mismatches=1" +
             gff3_attributes_tail + "##sequence-region chr2 1 8\n"},
        {"--format=tsv", tsv_header + "chr1\tdinucleotide\t3\t18\t16\t14\tAC\t0\t0\t0\t0\t2\t8.0\tTG\n"
                                      "chr1\ttetranucleotide\t22\t45\t24\t13\tAGAT\t1\t0\t0\t0\t4\t6.0\tGATA\n"},
        {"-a --format=tsv", tsv_header + "chr1\tdinucleotide\t3\t18\t16\t14\tAC\t0\t0\t0\t0\t2\t8.0\tTG\n"
                                         "chr1\ttetranucleotide\t22\t45\t24\t13\tAGAT\t1\t0\t0\t0\t4\t6.0\tGATA\n"
                                         "chr2\tzeronucleotide\t0\t0\t0\t0\tnone\t0\t0\t0\t0\t0\t0.0\t.\n"},
        {"-a -x -p --format=tsv", tsv_header + "chr1\tdinucleotide\t3\t18\t16\t100\t.\t0\t0\t0\t0\t2\t8.0\tTG\n"
                                               "chr1\ttetranucleotide\t22\t45\t24\t95\t.\t1\t0\t0\t0\t4\t6.0\tGATA\n"
                                               "chr2\tzeronucleotide\t0\t0\t0\t0\t.\t0\t0\t0\t0\t0\t0.0\t.\n"},
    };
    // The options are printed with a mismatch because the table rows have no names of their own.
    for (const format_case& c : cases)
        EXPECT_EQ(run_on_example(c.options), c.expected) << c.options;
}

// Line width and flanks shape the bases printed in the text report. The line formats print no
// bases of the repeat beyond its unit, so the output must stay byte for byte the same.
TEST(record_formats, base_options_do_not_change_the_line_formats)
{
    for (const char* format : {"bed", "gff3", "tsv"}) {
        std::string plain = run_on_example(std::string("--format=") + format);
        // The list covers bases switched off, folded and unfolded, then flanks alone, and finally
        // a flank far longer than the record together with width 0.
        for (const char* options : {"-l 0", "-l 10", "-l -1", "-F 3", "-F 1000 -l 0"})
            EXPECT_EQ(run_on_example(std::string(options) + " --format=" + format), plain) << format << " " << options;
        // -a adds nothing where a line means a feature.
        if (std::string(format) != "tsv") {
            // TSV is left out because there -a does add a row, the zeronucleotide one for chr2.
            EXPECT_EQ(run_on_example(std::string("-a --format=") + format), plain) << format;
        }
    }
}

// With no records in the file, only what belongs to the format as a whole may be written.
TEST(record_formats, headers_stand_alone_for_an_empty_input)
{
    std::string empty = scratch_path("empty.fa");
    write_file(empty, "");
    // GFF3 keeps its version line but has no sequence-region line, as those come with records. TSV
    // keeps its header, and expansionhunter still opens and closes its array, so the result parses
    // as an empty JSON list.
    for (const auto& [format, expected] : std::vector<std::pair<std::string, std::string>>{
             {"bed", ""},
             {"gff3", "##gff-version 3\n"},
             {"tsv", tsv_header},
             {"trgt", ""},
             {"hipstr", ""},
             {"gangstr", ""},
             {"longtr", ""},
             {"expansionhunter", "[\n]\n"}}) {
        program_result r = run_shell(shell_quote(tandril) + " --format=" + format + " " + shell_quote(empty));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, expected) << format;
    }
}

// Blanks after the mark are skipped and the name runs to the next white space, which includes a
// tab and the carriage return of a Windows line end. Where no word is left the name is a single
// dot, so a column is never empty.
TEST(record_formats, record_name_is_the_first_word_after_the_mark)
{
    struct name_case {
        const char* description;
        const char* name;
    };
    const std::vector<name_case> cases = {
        {">chr1 test", "chr1"},
        {">chr1", "chr1"},
        {">chr1\tsecond word", "chr1"},
        {">  chr2 after blanks", "chr2"},
        {">gi|9626243|ref|NC_001416.1| Enterobacteria", "gi|9626243|ref|NC_001416.1|"},
        {">name\r", "name"},
        {">", "."},
        {"> ", "."},
    };
    for (const name_case& c : cases) {
        // The zeroed record supplies the terminator: memcpy copies only the strlen bytes, without
        // the final null.
        sequence_record record{};
        std::memcpy(record.description, c.description, std::strlen(c.description));
        EXPECT_EQ(record_name(record), c.name) << c.description;
    }
    // A description that fills the whole field has no terminator.
    sequence_record full{};
    // Here no null byte is left in the field, so record_name has to stop at description_size by
    // itself. Without the mark, description_size - 1 letters remain.
    std::memset(full.description, 'x', description_size);
    full.description[0] = '>';
    EXPECT_EQ(record_name(full), std::string(description_size - 1, 'x'));
}

// The value is (length - errors) * 1000 / length, truncated, with skipped N counted as errors and
// a negative result raised to 0.
TEST(record_formats, perfection_per_mille_stays_within_the_bed_range)
{
    struct score_case {
        int64_t length, mismatches, insertions, deletions, skipped_n, expected;
    };
    // In the third case four errors in ten positions give 6 * 1000 / 10 = 600, which shows that
    // each kind of error weighs the same.
    const std::vector<score_case> cases = {
        {16, 0, 0, 0, 0, 1000}, {24, 1, 0, 0, 0, 958}, {10, 1, 1, 1, 1, 600},
        {3, 2, 2, 0, 0, 0},     // more errors than positions: kept at 0
        {7, 0, 0, 0, 7, 0},
    };
    for (const score_case& c : cases) {
        repeat_state s;
        s.mismatches = c.mismatches;
        s.insertions = c.insertions;
        s.deletions = c.deletions;
        s.skipped_n = c.skipped_n;
        EXPECT_EQ(perfection_per_mille(s, c.length), c.expected) << c.length;
    }
}

// Characters with a meaning in GFF3 are percent-encoded in the sequence-region line as well as in
// the first column, so that the two still name the same sequence.
TEST(record_formats, gff3_escapes_the_sequence_identifier)
{
    std::string odd = scratch_path("odd_names.fa");
    // The first name ends at the blank, so "more" must not show up. Its percent sign has to become
    // %25, or a reader would take it for the start of an escape. The second name has only
    // characters that stay as they are.
    write_file(odd, ">chr;1=a%b,c&d more\nACACACACACACACACACACAC\n>ok.name|x+y:z\nACACACACACACACACACACAC\n");
    program_result r = run_shell(shell_quote(tandril) + " --format=gff3 " + shell_quote(odd));
    // An assertion rather than an expectation: after a failed run the searches in the output would
    // only add noise.
    ASSERT_EQ(r.status, 0);
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(r.out.find("\n##sequence-region chr%3B1%3Da%25b%2Cc%26d 1 22\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nchr%3B1%3Da%25b%2Cc%26d\ttandril\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nok.name|x+y:z\ttandril\t"), std::string::npos) << r.out;
}
