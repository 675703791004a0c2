// The formats as the tools of the field read them: bedtools sorts, merges
// and cuts out exactly the repeat's bases from the BED lines, and
// GenomeTools' gff3validator accepts the GFF3 (with Sequence Ontology
// type checking).  A missing tool fails the test: CI installs both.
#include "shell_run.h"

#include "file_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;

void require_tool(const std::string& name, const std::string& package)
{
    ASSERT_TRUE(have_tool(name)) << name << " not found on PATH: install Debian's " << package << " package";
}

std::string run_ok(const std::string& command)
{
    program_result r = run_shell(command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    return r.out;
}

// The repeat bases of the native report under -l -1: the line after each
// report line, in order.
std::vector<std::string> native_repeat_bases(const std::string& report)
{
    std::vector<std::string> bases;
    std::vector<std::string> lines = lines_of(report);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].find(" -- length ") != std::string::npos)
            bases.push_back(lines[i + 1]);
    return bases;
}

// The first 2000 records of the Drosophila upstream regions (4 MB): many
// records with names of their own, a run of well under a second.
std::string drosophila_part()
{
    return plain_data_file("dm3_upstream2000_first2000.fa");
}

// Genomes the formats are checked on: one record, and many records.
struct genome_case {
    std::string name; // a file of the test data folder, without its .gz
    std::string options;
};
const std::vector<genome_case> genomes = {
    {"ecoli_mg1655.fa", ""},
    {"dm3_upstream2000_first2000.fa", ""},
    {"lambda_virus.fa", "-v 1 -p"},
};

std::string genome_path(const genome_case& g)
{
    return plain_data_file(g.name);
}

} // namespace

TEST(format_tools, bedtools_getfasta_cuts_out_the_reported_bases)
{
    require_tool("bedtools", "bedtools");
    for (const genome_case& g : genomes) {
        std::string fasta = genome_path(g);
        std::string bed = scratch_path("getfasta.bed");
        run_ok(shell_quote(tandril) + " " + g.options + " --format=bed " + shell_quote(fasta) + " > " + shell_quote(bed));
        std::vector<std::string> expected =
            native_repeat_bases(run_ok(shell_quote(tandril) + " " + g.options + " -l -1 " + shell_quote(fasta)));
        ASSERT_FALSE(expected.empty()) << g.name;
        std::vector<std::string> cut = lines_of(
            run_ok("bedtools getfasta -tab -fi " + shell_quote(fasta) + " -bed " + shell_quote(bed)));
        ASSERT_EQ(cut.size(), expected.size()) << g.name;
        for (size_t i = 0; i < cut.size(); ++i) {
            std::string sequence = cut[i].substr(cut[i].find('\t') + 1);
            // getfasta keeps the file's case; the report writes upper case.
            for (char& c : sequence)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            ASSERT_EQ(sequence, expected[i]) << g.name << " repeat " << i << ": " << cut[i];
        }
    }
}

// Six BED columns and eight more: tools that count columns do not take
// the lines for BED12 (whose blocks they would look for), so the blocks
// of -split are the intervals themselves and bed12tobed6 keeps the first
// six columns as they are.
TEST(format_tools, getfasta_split_and_bed12_to_bed6_accept_the_bed)
{
    require_tool("bedtools", "bedtools");
    for (const genome_case& g : genomes) {
        std::string fasta = genome_path(g);
        std::string bed = scratch_path("split.bed");
        run_ok(shell_quote(tandril) + " " + g.options + " --format=bed " + shell_quote(fasta) + " > " + shell_quote(bed));
        std::string whole = run_ok("bedtools getfasta -tab -fi " + shell_quote(fasta) + " -bed " + shell_quote(bed));
        std::string split = run_ok("bedtools getfasta -split -tab -fi " + shell_quote(fasta) + " -bed " + shell_quote(bed));
        ASSERT_FALSE(whole.empty()) << g.name;
        EXPECT_TRUE(split == whole) << g.name;
        std::string six = run_ok("bedtools bed12tobed6 -i " + shell_quote(bed));
        EXPECT_TRUE(six == run_ok("cut -f1-6 " + shell_quote(bed))) << g.name;
    }
}

// docs/tandril.as describes every BED column, the first six as BED names
// them, so that bedToBigBed -type=bed6+8 takes the file with it.
TEST(format_tools, auto_sql_file_describes_every_bed_column)
{
    std::string as = read_file(std::string(SOURCE_DIR) + "/docs/tandril.as");
    std::vector<std::string> fields;
    for (const std::string& line : lines_of(as)) {
        std::istringstream words(line);
        std::string type, name;
        if (words >> type >> name && name.back() == ';' && line.find('"') != std::string::npos)
            fields.push_back(name.substr(0, name.size() - 1));
    }
    const std::vector<std::string> bed6 = {"chrom", "chromStart", "chromEnd", "name", "score", "strand"};
    ASSERT_EQ(fields.size(), 14u) << as;
    EXPECT_TRUE(std::equal(bed6.begin(), bed6.end(), fields.begin())) << as;
    std::string example = std::string(FIXTURE_DIR) + "/formats_example.fa";
    std::string bed = run_ok(shell_quote(tandril) + " --format=bed " + shell_quote(example));
    std::string columns = run_ok("printf '%s' " + shell_quote(bed) + " | awk -F'\\t' '{print NF}' | sort -u");
    EXPECT_EQ(columns, std::to_string(fields.size()) + "\n");
}

// The BED-like catalogs (0-based trgt, 1-based hipstr) sort and merge as
// BED: every locus is kept apart.
TEST(format_tools, bedtools_accept_the_tabular_catalogs)
{
    require_tool("bedtools", "bedtools");
    std::string fasta = drosophila_part();
    for (const char* format : {"trgt", "hipstr", "gangstr", "longtr"}) {
        std::string catalog = scratch_path("catalog.bed");
        run_ok(shell_quote(tandril) + " --format=" + format + " " + shell_quote(fasta) + " > " + shell_quote(catalog));
        size_t loci = lines_of(read_file(catalog)).size();
        ASSERT_GT(loci, 1000u) << format;
        EXPECT_EQ(lines_of(run_ok("bedtools sort -i " + shell_quote(catalog))).size(), loci) << format;
        EXPECT_EQ(lines_of(run_ok("bedtools merge -d -1 -i " + shell_quote(catalog))).size(), loci) << format;
    }
}

TEST(format_tools, bedtools_sort_and_merge_keep_every_repeat)
{
    require_tool("bedtools", "bedtools");
    for (const genome_case& g : genomes) {
        std::string fasta = genome_path(g);
        std::string bed = scratch_path("sort.bed");
        run_ok(shell_quote(tandril) + " " + g.options + " --format=bed " + shell_quote(fasta) + " > " + shell_quote(bed));
        std::string written = read_file(bed);
        // Repeats come by increasing start and never overlap: bedtools
        // sort only brings the records into name order, and merging the
        // file as written (merge refuses unsorted input) joins none.
        std::string sorted = run_ok("bedtools sort -i " + shell_quote(bed));
        std::string by_name = run_ok("LC_ALL=C sort -s -t \"$(printf '\\t')\" -k1,1 " + shell_quote(bed));
        EXPECT_TRUE(sorted == by_name) << g.name;
        std::string merged = run_ok("bedtools merge -d -1 -i " + shell_quote(bed));
        EXPECT_EQ(lines_of(merged).size(), lines_of(written).size()) << g.name;
        // Every field past the sixth is a number bedtools passes through.
        std::string columns = run_ok("awk -F'\\t' '{print NF}' " + shell_quote(bed) + " | sort -u");
        EXPECT_EQ(columns, "14\n") << g.name; // BED6+8: not read as BED12
    }
}

TEST(format_tools, gff3_validator_accepts_every_run)
{
    require_tool("gt", "genometools");
    std::string odd = scratch_path("odd_names.fa");
    // Odd names, a unit of one base, and a name used twice (one sequence
    // region only: a second one would be a GFF3 fault).
    write_file(odd, ">chr;1=a%b,c&d more\nACACACACACACACACACACAC\n>mono\nAAAAAAAAAAAAAAAAAAAAAAC\n"
                    ">twice\nAGAGAGAGAGAGAGAGAGAG\n>twice again\nAGAGAGAGAGAGAGAGAGAG\n");
    struct run_case {
        std::string file;
        std::string options;
    };
    std::vector<run_case> runs = {
        {std::string(TEST_DATA_DIR) + "/ecoli_mg1655.fa.gz", ""},
        {std::string(TEST_DATA_DIR) + "/ecoli_mg1655.fa.gz", "-p -x"},
        {drosophila_part(), ""},
        {drosophila_part(), "-v 1 -z"},
        {drosophila_part(), "--motif=reference --min-copies=4 --acgt-only"},
        {odd, "-v 1"},
        {odd, "-a -s 100"}, // no repeat at all: the header alone
    };
    for (const run_case& run : runs) {
        std::string gff = scratch_path("run.gff3");
        run_ok(shell_quote(tandril) + " " + run.options + " --format=gff3 " + shell_quote(run.file) + " > " +
               shell_quote(gff));
        program_result check = run_shell("gt gff3validator -typecheck so " + shell_quote(gff));
        EXPECT_EQ(check.status, 0) << run.file << " " << run.options << "\n" << check.err << check.out;
        // Every sequence is declared before its features: no warning at all.
        EXPECT_EQ(check.err, "") << run.file << " " << run.options;
    }
    std::string mono = run_ok(shell_quote(tandril) + " -v 1 --format=gff3 " + shell_quote(odd));
    EXPECT_NE(mono.find("\ttandem_repeat\t"), std::string::npos) << mono;
}

TEST(format_tools, tsv_rows_match_the_bed_lines)
{
    std::string genome = drosophila_part();
    std::vector<std::string> bed = lines_of(run_ok(shell_quote(tandril) + " --format=bed " + shell_quote(genome)));
    std::vector<std::string> tsv = lines_of(run_ok(shell_quote(tandril) + " --format=tsv " + shell_quote(genome)));
    ASSERT_EQ(tsv.size(), bed.size() + 1);
    for (size_t i = 0; i < bed.size(); ++i) {
        std::istringstream b(bed[i]), t(tsv[i + 1]);
        std::string b_name, b_unit, b_strand, t_name, t_type, t_unit;
        long b_start, b_end, b_per_mille, b_score, b_length, t_start, t_end, t_length, t_score;
        b >> b_name >> b_start >> b_end >> b_unit >> b_per_mille >> b_strand >> b_score >> b_length;
        t >> t_name >> t_type >> t_start >> t_end >> t_length >> t_score >> t_unit;
        EXPECT_EQ(t_name, b_name);
        EXPECT_EQ(t_start, b_start + 1);
        EXPECT_EQ(t_end, b_end);
        EXPECT_EQ(t_unit, b_unit);
        EXPECT_EQ(t_score, b_score);
        EXPECT_EQ(t_length, b_length);
    }
}
