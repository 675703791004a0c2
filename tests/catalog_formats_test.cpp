// The genotyper catalogs against the native report and the reference
// bases read here by a reader of the test's own: for every format, on
// real genomes and cuts of them, on a seeded repeat-rich genome with odd and
// repeated record names, and on a planted record, each locus has the
// native report's coordinates (in the format's own base), period and
// copies, the motif as it reads in the reference, and an identifier that
// no other locus of the run shares.  The planted record pins every line,
// the catalog filters and --merge-adjacent; the JSON parses; threads give
// the same bytes.
#include "shell_run.h"

#include "file_text.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string tandril = TANDRIL_BIN;
const std::vector<std::string> catalog_formats = {"trgt", "hipstr", "gangstr", "longtr", "expansionhunter"};

struct fasta_record {
    std::string description; // the line after '>'
    std::string name;        // its first word
    std::string bases;       // upper case; letters other than A, C, G, T as N; X dropped
};

// The test's own FASTA reader: enough for the files written here and the
// fixtures (no gzip, no Ctrl-Z).
std::vector<fasta_record> read_fasta(const std::string& path)
{
    std::vector<fasta_record> records;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '>') {
            fasta_record r;
            r.description = line.substr(1);
            size_t from = r.description.find_first_not_of(" \t");
            size_t to = from == std::string::npos ? from : r.description.find_first_of(" \t", from);
            r.name = from == std::string::npos ? "." : r.description.substr(from, to - from);
            records.push_back(r);
            continue;
        }
        for (char c : line) {
            char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            if (u == 'A' || u == 'C' || u == 'G' || u == 'T')
                records.back().bases.push_back(u);
            else if (u >= 'A' && u <= 'Z' && u != 'X')
                records.back().bases.push_back('N');
        }
    }
    return records;
}

// One repeat of the native report: 1-based first and last base.
struct native_locus {
    const fasta_record* record;
    uint64_t first;
    uint64_t last;
    int period;
    std::string bases; // the line after the report line, under -l -1
};

int period_of(const std::string& type)
{
    const std::vector<std::string> names = {"mononucleotide", "dinucleotide", "trinucleotide", "tetranucleotide",
                                            "pentanucleotide"};
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == type)
            return static_cast<int>(i) + 1;
    return 0;
}

std::vector<native_locus> native_report(const std::string& fasta, const std::string& options,
                                        const std::vector<fasta_record>& records)
{
    program_result r = run_shell(shell_quote(tandril) + " -l -1 " + options + " " + shell_quote(fasta));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<native_locus> loci;
    std::vector<std::string> lines = lines_of(r.out);
    size_t record = 0;
    const fasta_record* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line[0] == '>') {
            while (record < records.size() && ">" + records[record].description != line)
                ++record;
            EXPECT_LT(record, records.size()) << line;
            if (record == records.size())
                return loci;
            current = &records[record++];
            continue;
        }
        std::istringstream words(line);
        std::string type, colon, dashes;
        native_locus locus{current, 0, 0, 0, ""};
        words >> type >> locus.first >> colon >> locus.last >> dashes;
        locus.period = period_of(type);
        if (locus.period == 0)
            continue; // a line of bases read with its report line below
        locus.bases = i + 1 < lines.size() ? lines[i + 1] : "";
        loci.push_back(locus);
    }
    return loci;
}

// The motif as the rule has it: of the words of one period read at the
// repeat's first base and every period after it, wholly inside the
// repeat and of A, C, G, T only, the most frequent, the first seen on a
// tie; the first word when none counts.
std::string motif_of(const std::string& bases, uint64_t start0, uint64_t end, int period)
{
    std::vector<std::string> order;
    std::map<std::string, int> counts;
    for (uint64_t at = start0; at + period <= end; at += period) {
        std::string word = bases.substr(at, period);
        if (word.find_first_not_of("ACGT") != std::string::npos)
            continue;
        if (counts[word]++ == 0)
            order.push_back(word);
    }
    std::string best = bases.substr(start0, period);
    int best_count = 0;
    for (const std::string& word : order)
        if (counts[word] > best_count) {
            best = word;
            best_count = counts[word];
        }
    return best;
}

// span / period to one decimal, halves up.
std::string copies_of(uint64_t span, int period)
{
    uint64_t tenths = span * 10 / period;
    if ((span * 10 % period) * 2 >= static_cast<uint64_t>(period))
        ++tenths;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string percent_encoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == ';' || c == '=' || c == ',' || c == '%' || c < 32 || c == 127) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string json_quoted(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 32 || c == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            std::string h = hex;
            std::transform(h.begin() + 2, h.end(), h.begin() + 2, ::toupper);
            out += h;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

// What each format writes for the loci of the native report, built from
// the rule for each format and the bases read here.
std::string expected_catalog(const std::string& format, const std::vector<native_locus>& loci)
{
    std::map<std::string, int> records_of_name;
    std::map<const fasta_record*, int> ordinal; // the Nth record of its name
    std::string text = format == "expansionhunter" ? "[\n" : "";
    bool first_object = true;
    for (const native_locus& l : loci) {
        if (!ordinal.count(l.record))
            ordinal[l.record] = ++records_of_name[l.record->name];
        const std::string chrom = l.record->name;
        const uint64_t start0 = l.first - 1;
        const std::string s0 = std::to_string(start0), s1 = std::to_string(l.first), e = std::to_string(l.last);
        const std::string period = std::to_string(l.period);
        const std::string motif = motif_of(l.record->bases, start0, l.last, l.period);
        std::string id = chrom + "-" + s0 + "-" + e + "-" + motif;
        if (ordinal[l.record] > 1) {
            id.push_back('_');
            id.append(std::to_string(ordinal[l.record]));
        }
        if (format == "trgt")
            text += chrom + "\t" + s0 + "\t" + e + "\tID=" + percent_encoded(id) + ";MOTIFS=" + motif + ";STRUC=(" +
                    motif + ")n\n";
        else if (format == "hipstr")
            text += chrom + "\t" + s1 + "\t" + e + "\t" + period + "\t" + copies_of(l.last - start0, l.period) +
                    "\t" + id + "\n";
        else if (format == "gangstr")
            text += chrom + "\t" + s1 + "\t" + e + "\t" + period + "\t" + motif + "\n";
        else if (format == "longtr")
            text += chrom + "\t" + s1 + "\t" + e + "\t" + motif + "\t" + id + "\n";
        else {
            text += first_object ? "" : ",\n";
            text += "  {\"LocusId\": " + json_quoted(id) + ", \"LocusStructure\": \"(" + motif +
                    ")*\", \"ReferenceRegion\": " + json_quoted(chrom + ":" + s0 + "-" + e) +
                    ", \"VariantType\": \"Repeat\"}";
        }
        first_object = false;
    }
    if (format == "expansionhunter")
        text += loci.empty() ? "]\n" : "\n]\n";
    return text;
}

// The identifier column of each line (trgt: the ID= value; gangstr has none).
std::vector<std::string> identifiers(const std::string& format, const std::string& catalog)
{
    std::vector<std::string> ids;
    for (const std::string& line : lines_of(catalog)) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        std::string field;
        while (std::getline(in, field, '\t'))
            fields.push_back(field);
        if (format == "trgt")
            ids.push_back(fields[3].substr(3, fields[3].find(';') - 3));
        else if (format == "hipstr")
            ids.push_back(fields[5]);
        else if (format == "longtr")
            ids.push_back(fields[4]);
    }
    return ids;
}

// A seeded genome rich in repeats of units of 1 to 5 bases (some with
// errors and N), with a record name used three times and names holding
// the bytes that each format must escape.
std::string repeat_rich_genome(unsigned seed)
{
    std::mt19937 rng(seed);
    const char letters[] = "ACGT";
    const std::vector<std::string> names = {"chr1", "odd;name=1,%", "q\"uote\\d", "chr1", "tab\001ctl", "chr1"};
    std::string text;
    for (const std::string& name : names) {
        text += ">" + name + " a record\n";
        std::string bases;
        while (bases.size() < 3000) {
            if (rng() % 2 == 0) {
                for (int i = 0, n = 1 + static_cast<int>(rng() % 20); i < n; ++i)
                    bases.push_back(letters[rng() % 4]);
                continue;
            }
            std::string unit;
            for (int i = 0, n = 1 + static_cast<int>(rng() % 5); i < n; ++i)
                unit.push_back(letters[rng() % 4]);
            for (int c = 0, copies = 3 + static_cast<int>(rng() % 10); c < copies; ++c)
                for (char b : unit) {
                    int roll = static_cast<int>(rng() % 100);
                    bases.push_back(roll < 3 ? letters[rng() % 4] : roll < 5 ? 'N' : b);
                    if (roll == 99)
                        bases.push_back(letters[rng() % 4]);
                }
        }
        for (size_t at = 0; at < bases.size(); at += 70)
            text += bases.substr(at, 70) + "\n";
    }
    return text;
}

std::vector<std::string> genome_files()
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(FIXTURE_DIR)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_cut.fa") == 0)
                files.push_back(std::string(FIXTURE_DIR) + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    for (const char* genome : {"lambda_virus.fa", "pseudopig.fa", "dm3_upstream2000_first2000.fa"})
        files.push_back(plain_data_file(genome));
    std::string rich = scratch_path("repeat_rich.fa");
    write_file(rich, repeat_rich_genome(14));
    files.push_back(rich);
    return files;
}

std::string run_catalog(const std::string& options, const std::string& fasta, int expected_status = 0)
{
    program_result r = run_shell(shell_quote(tandril) + " " + options + " " + shell_quote(fasta));
    EXPECT_EQ(r.status, expected_status) << options << " " << fasta << "\n" << r.err;
    return r.out;
}

} // namespace

TEST(catalog_formats, every_format_agrees_with_the_native_report_and_the_bases)
{
    std::vector<std::string> files = genome_files();
    ASSERT_GE(files.size(), 4u) << "the genome cuts in " << FIXTURE_DIR;
    // -p, -x and -z change the native report's numbers and names, never a
    // catalog; -v 1 and -r 0 change the repeats found.
    for (const std::string options : {"", "-v 1", "-v 1 -u 3 -r 0", "-p -x -z -A"}) {
        size_t found = 0;
        for (const std::string& fasta : files) {
            std::vector<fasta_record> records = read_fasta(fasta);
            std::vector<native_locus> loci = native_report(fasta, options, records);
            found += loci.size();
            for (const native_locus& l : loci) {
                // The coordinates of the report are those of the bases read here.
                ASSERT_LE(l.last, l.record->bases.size());
                EXPECT_EQ(l.record->bases.substr(l.first - 1, l.last - l.first + 1), l.bases) << fasta << " " << l.first;
            }
            for (const std::string& format : catalog_formats) {
                std::string catalog = run_catalog(options + " --format=" + format, fasta);
                EXPECT_EQ(catalog, expected_catalog(format, loci)) << format << " " << options << " " << fasta;
                std::vector<std::string> ids = identifiers(format, catalog);
                EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size())
                    << "identifiers repeat in " << format << " " << fasta;
            }
        }
        EXPECT_GT(found, 100u) << options;
    }
}

namespace {

std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

} // namespace

// BED, GFF3 and TSV tell of the same loci in their own coordinate bases,
// with the period, the copies and (under --motif=reference, and always in
// the TSV motif column) the motif read from the bases.
TEST(catalog_formats, bed_gff3_and_tsv_agree_with_the_native_report_and_the_bases)
{
    for (const std::string options : {"", "-v 1"}) {
        for (const std::string& fasta : genome_files()) {
            std::vector<fasta_record> records = read_fasta(fasta);
            std::vector<native_locus> loci = native_report(fasta, options, records);
            std::vector<std::string> bed = lines_of(run_catalog(options + " --motif=reference --format=bed", fasta));
            std::vector<std::string> tsv = lines_of(run_catalog(options + " --format=tsv", fasta));
            std::vector<std::string> gff3;
            for (const std::string& line : lines_of(run_catalog(options + " --motif=reference --format=gff3", fasta)))
                if (line[0] != '#')
                    gff3.push_back(line);
            ASSERT_EQ(bed.size(), loci.size()) << fasta;
            ASSERT_EQ(tsv.size(), loci.size() + 1) << fasta;
            ASSERT_EQ(gff3.size(), loci.size()) << fasta;
            for (size_t i = 0; i < loci.size(); ++i) {
                const native_locus& l = loci[i];
                const uint64_t start0 = l.first - 1;
                const std::string motif = motif_of(l.record->bases, start0, l.last, l.period);
                const std::string copies = copies_of(l.last - start0, l.period);
                std::vector<std::string> b = fields_of(bed[i]);
                ASSERT_EQ(b.size(), 14u) << bed[i];
                EXPECT_EQ(b[1] + " " + b[2] + " " + b[3] + " " + b[12] + " " + b[13],
                          std::to_string(start0) + " " + std::to_string(l.last) + " " + motif + " " +
                              std::to_string(l.period) + " " + copies)
                    << fasta << ": " << bed[i];
                std::vector<std::string> t = fields_of(tsv[i + 1]);
                ASSERT_EQ(t.size(), 14u) << tsv[i + 1];
                EXPECT_EQ(t[2] + " " + t[3] + " " + t[11] + " " + t[12] + " " + t[13],
                          std::to_string(l.first) + " " + std::to_string(l.last) + " " + std::to_string(l.period) +
                              " " + copies + " " + motif)
                    << fasta << ": " << tsv[i + 1];
                std::vector<std::string> g = fields_of(gff3[i]);
                ASSERT_EQ(g.size(), 9u) << gff3[i];
                EXPECT_EQ(g[3] + " " + g[4] + " " + g[8].substr(0, g[8].find(';')),
                          std::to_string(l.first) + " " + std::to_string(l.last) + " Name=" + motif)
                    << fasta << ": " << gff3[i];
            }
        }
    }
}

TEST(catalog_formats, expansion_hunter_catalog_is_a_json_array_of_unique_loci)
{
    ASSERT_TRUE(have_tool("python3")) << "python3 not found on PATH";
    std::string check = scratch_path("check.py");
    write_file(check, "import json, sys\n"
                      "loci = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                      "assert isinstance(loci, list)\n"
                      "ids = [l['LocusId'] for l in loci]\n"
                      "assert len(set(ids)) == len(ids), 'identifiers repeat'\n"
                      "for l in loci:\n"
                      "    assert sorted(l) == ['LocusId', 'LocusStructure', 'ReferenceRegion', 'VariantType']\n"
                      "    assert l['VariantType'] == 'Repeat'\n"
                      "    motif = l['LocusStructure'][1:-2]\n"
                      "    assert l['LocusStructure'] == '(' + motif + ')*' and set(motif) <= set('ACGT')\n"
                      "    chrom, span = l['ReferenceRegion'].rsplit(':', 1)\n"
                      "    start, end = map(int, span.split('-'))\n"
                      "    assert l['LocusId'].startswith('%s-%d-%d-%s' % (chrom, start, end, motif))\n"
                      "    assert 0 <= start < end\n"
                      "print(len(loci))\n");
    std::string bad_utf8 = scratch_path("bytes.fa");
    write_file(bad_utf8, ">caf\xc3\xa9 well-formed\nACACACACACACACACACAC\n>raw\xff\xfe byte\nACACACACACACACACACAC\n"
                         ">none\nACGTTGCA\n");
    std::string empty = scratch_path("empty.fa");
    write_file(empty, "");
    for (const std::string& fasta : genome_files()) {
        for (const std::string threads : {"", "--threads=3"}) {
            std::string json = scratch_path("loci.json");
            write_file(json, run_catalog(threads + " -v 1 --format=expansionhunter", fasta));
            program_result r = run_shell("python3 " + shell_quote(check) + " " + shell_quote(json));
            EXPECT_EQ(r.status, 0) << fasta << "\n" << r.err;
        }
    }
    for (const auto& [fasta, count] : std::vector<std::pair<std::string, std::string>>{{bad_utf8, "2\n"}, {empty, "0\n"}}) {
        std::string json = scratch_path("loci.json");
        write_file(json, run_catalog("--format=expansionhunter", fasta));
        program_result r = run_shell("python3 " + shell_quote(check) + " " + shell_quote(json));
        EXPECT_EQ(r.status, 0) << fasta << "\n" << r.err;
        EXPECT_EQ(r.out, count) << fasta;
    }
    // A well-formed UTF-8 name is kept; a stray byte is written as the code
    // point of its number.
    std::string json = run_catalog("--format=expansionhunter", bad_utf8);
    EXPECT_NE(json.find("\"caf\xc3\xa9-0-20-AC\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"raw\\u00FF\\u00FE-0-20-AC\""), std::string::npos) << json;
}

namespace {

// Two records: TG x 6, a gap of one A, TG x 6 again, a gap of two bases,
// CA x 7; then CAG x 6 with an N inside; and a record of the same name
// with TC x 8.
const char planted[] =
    ">p1 planted\n"
    "GGCTTGACCT"                 // 0-9
    "TGTGTGTGTGTG" "A" "TGTGTGTGTGTG" // 10-21, 22, 23-34
    "GC" "CACACACACACACA"        // 35-36, 37-50
    "GGTCTTAGCCTTGACGT"          // 51-67
    "CAGCAGCAGCNGCAGCAG"         // 68-85
    "TTGACCTGAC\n"
    ">p1 again\n"
    "GGCATCTCTCTCTCTCTCTCTGGCATG\n";

} // namespace

TEST(catalog_formats, planted_record_in_every_format)
{
    std::string fasta = scratch_path("planted.fa");
    write_file(fasta, planted);
    // Perfect repeats only, so that the gaps stay gaps.
    struct planted_case {
        std::string options;
        std::string expected;
    };
    const std::vector<planted_case> cases = {
        {"--format=trgt",
         "p1\t10\t22\tID=p1-10-22-TG;MOTIFS=TG;STRUC=(TG)n\n"
         "p1\t23\t35\tID=p1-23-35-TG;MOTIFS=TG;STRUC=(TG)n\n"
         "p1\t37\t51\tID=p1-37-51-CA;MOTIFS=CA;STRUC=(CA)n\n"
         "p1\t4\t20\tID=p1-4-20-TC_2;MOTIFS=TC;STRUC=(TC)n\n"},
        {"--format=hipstr",
         "p1\t11\t22\t2\t6.0\tp1-10-22-TG\n"
         "p1\t24\t35\t2\t6.0\tp1-23-35-TG\n"
         "p1\t38\t51\t2\t7.0\tp1-37-51-CA\n"
         "p1\t5\t20\t2\t8.0\tp1-4-20-TC_2\n"},
        {"--format=gangstr",
         "p1\t11\t22\t2\tTG\n"
         "p1\t24\t35\t2\tTG\n"
         "p1\t38\t51\t2\tCA\n"
         "p1\t5\t20\t2\tTC\n"},
        {"--format=longtr",
         "p1\t11\t22\tTG\tp1-10-22-TG\n"
         "p1\t24\t35\tTG\tp1-23-35-TG\n"
         "p1\t38\t51\tCA\tp1-37-51-CA\n"
         "p1\t5\t20\tTC\tp1-4-20-TC_2\n"},
        {"--format=expansionhunter",
         "[\n"
         "  {\"LocusId\": \"p1-10-22-TG\", \"LocusStructure\": \"(TG)*\", \"ReferenceRegion\": \"p1:10-22\", "
         "\"VariantType\": \"Repeat\"},\n"
         "  {\"LocusId\": \"p1-23-35-TG\", \"LocusStructure\": \"(TG)*\", \"ReferenceRegion\": \"p1:23-35\", "
         "\"VariantType\": \"Repeat\"},\n"
         "  {\"LocusId\": \"p1-37-51-CA\", \"LocusStructure\": \"(CA)*\", \"ReferenceRegion\": \"p1:37-51\", "
         "\"VariantType\": \"Repeat\"},\n"
         "  {\"LocusId\": \"p1-4-20-TC_2\", \"LocusStructure\": \"(TC)*\", \"ReferenceRegion\": \"p1:4-20\", "
         "\"VariantType\": \"Repeat\"}\n"
         "]\n"},
        // The two TG loci one base apart join; CA stays apart (another
        // motif, and two bases away).
        {"--merge-adjacent --format=trgt",
         "p1\t10\t35\tID=p1-10-35-TG;MOTIFS=TG;STRUC=(TG)n\n"
         "p1\t37\t51\tID=p1-37-51-CA;MOTIFS=CA;STRUC=(CA)n\n"
         "p1\t4\t20\tID=p1-4-20-TC_2;MOTIFS=TC;STRUC=(TC)n\n"},
        {"--merge-adjacent=1 --format=hipstr",
         "p1\t11\t35\t2\t12.5\tp1-10-35-TG\n"
         "p1\t38\t51\t2\t7.0\tp1-37-51-CA\n"
         "p1\t5\t20\t2\t8.0\tp1-4-20-TC_2\n"},
        {"--merge-adjacent=0 --format=gangstr",
         "p1\t11\t22\t2\tTG\n"
         "p1\t24\t35\t2\tTG\n"
         "p1\t38\t51\t2\tCA\n"
         "p1\t5\t20\t2\tTC\n"},
        {"--merge-adjacent=2 --format=expansionhunter",
         "[\n"
         "  {\"LocusId\": \"p1-10-35-TG\", \"LocusStructure\": \"(TG)*\", \"ReferenceRegion\": \"p1:10-35\", "
         "\"VariantType\": \"Repeat\"},\n"
         "  {\"LocusId\": \"p1-37-51-CA\", \"LocusStructure\": \"(CA)*\", \"ReferenceRegion\": \"p1:37-51\", "
         "\"VariantType\": \"Repeat\"},\n"
         "  {\"LocusId\": \"p1-4-20-TC_2\", \"LocusStructure\": \"(TC)*\", \"ReferenceRegion\": \"p1:4-20\", "
         "\"VariantType\": \"Repeat\"}\n"
         "]\n"},
        // Filters test each repeat as found, before any joining.
        {"--min-copies=6.5 --format=gangstr", "p1\t38\t51\t2\tCA\np1\t5\t20\t2\tTC\n"},
        {"--min-copies=6 --merge-adjacent --format=gangstr",
         "p1\t11\t35\t2\tTG\n"
         "p1\t38\t51\t2\tCA\n"
         "p1\t5\t20\t2\tTC\n"},
        {"--min-span=13 --format=gangstr", "p1\t38\t51\t2\tCA\np1\t5\t20\t2\tTC\n"},
        {"--min-span=12 --format=gangstr",
         "p1\t11\t22\t2\tTG\n"
         "p1\t24\t35\t2\tTG\n"
         "p1\t38\t51\t2\tCA\n"
         "p1\t5\t20\t2\tTC\n"},
    };
    for (const planted_case& c : cases) {
        EXPECT_EQ(run_catalog("-r 0 " + c.options, fasta), c.expected) << c.options;
        EXPECT_EQ(run_catalog("-r 0 --threads=2 " + c.options, fasta), c.expected) << "threads " << c.options;
    }
    // With substitutions allowed the CAG repeat steps over its N, which
    // --acgt-only then drops, here and in the native report alike.
    std::string cag = run_catalog("-u 3 --format=gangstr", fasta);
    EXPECT_NE(cag.find("p1\t69\t86\t3\tCAG\n"), std::string::npos) << cag;
    std::string acgt = run_catalog("-u 3 --acgt-only --format=gangstr", fasta);
    EXPECT_EQ(acgt.find("\t3\tCAG\n"), std::string::npos) << acgt;
    EXPECT_EQ(lines_of(acgt).size() + 1, lines_of(cag).size()) << acgt;
    std::string native = run_catalog("-u 3 --acgt-only", fasta);
    EXPECT_EQ(native.find("trinucleotide"), std::string::npos) << native;
}

TEST(catalog_formats, filters_apply_to_every_format_and_keep_the_scan)
{
    std::string fasta = scratch_path("planted.fa");
    write_file(fasta, planted);
    // A dropped repeat leaves the next ones where they were: each filter
    // keeps a subset of the unfiltered lines, in order.
    for (const std::string format : {"native", "bed", "gff3", "tsv", "trgt"}) {
        std::vector<std::string> all = lines_of(run_catalog("-l 0 -u 3 --format=" + format, fasta));
        for (const std::string filter : {"--min-copies=6.5", "--min-span=15", "--acgt-only", "--min-copies=0"}) {
            std::vector<std::string> kept = lines_of(run_catalog("-l 0 -u 3 " + filter + " --format=" + format, fasta));
            size_t at = 0;
            for (const std::string& line : kept) {
                while (at < all.size() && all[at] != line)
                    ++at;
                EXPECT_LT(at, all.size()) << format << " " << filter << ": " << line;
            }
            if (filter != "--min-copies=0")
                EXPECT_LT(kept.size(), all.size()) << format << " " << filter;
            else
                EXPECT_EQ(kept, all) << format;
        }
    }
}

// A record whose repeats are all dropped is a record without repeats: no
// description line in the native report, and the line of -a instead.
TEST(catalog_formats, record_with_every_repeat_dropped_reports_none)
{
    std::string fasta = scratch_path("planted.fa");
    write_file(fasta, planted);
    EXPECT_EQ(run_catalog("--min-span=1000", fasta), "");
    EXPECT_EQ(run_catalog("--min-copies=1000 --format=bed", fasta), "");
    EXPECT_EQ(run_catalog("--min-copies=1000 --format=trgt", fasta), "");
    EXPECT_EQ(run_catalog("--min-copies=1000 --format=expansionhunter", fasta), "[\n]\n");
    EXPECT_EQ(run_catalog("-a --min-span=1000", fasta),
              ">p1 planted\nzeronucleotide 0 : 0 -- length 0 score 0 unit none\n"
              ">p1 again\nzeronucleotide 0 : 0 -- length 0 score 0 unit none\n");
    EXPECT_EQ(run_catalog("-a --min-span=1000 --threads=2", fasta), run_catalog("-a --min-span=1000", fasta));
}

TEST(catalog_formats, comment_like_record_name_is_warned_of_once)
{
    std::string fasta = scratch_path("hash.fa");
    write_file(fasta, ">#one\nACACACACACACACACACAC\n>#two\nACACACACACACACACACAC\n>plain\nACACACACACACACACACAC\n");
    const std::string warning = "warning: record name #one begins with '#': BED readers such as bedtools take its "
                                "lines for comments and skip them\n";
    for (const std::string format : {"bed", "trgt", "hipstr", "gangstr", "longtr"}) {
        program_result r = run_shell(shell_quote(tandril) + " --format=" + format + " " + shell_quote(fasta));
        EXPECT_EQ(r.status, 0) << format;
        EXPECT_EQ(r.err, warning) << format;
        EXPECT_EQ(lines_of(r.out).size(), 3u) << "the lines are written all the same: " << format;
        program_result threads = run_shell(shell_quote(tandril) + " --threads=2 --format=" + format + " " + shell_quote(fasta));
        EXPECT_EQ(threads.err, warning) << format;
        EXPECT_EQ(threads.out, r.out) << format;
    }
    for (const std::string format : {"native", "gff3", "tsv", "expansionhunter"}) {
        program_result r = run_shell(shell_quote(tandril) + " --format=" + format + " " + shell_quote(fasta));
        EXPECT_EQ(r.status, 0) << format;
        EXPECT_EQ(r.err, "") << format;
    }
}

TEST(catalog_formats, threads_and_chunks_give_the_same_bytes)
{
    // One record longer than a chunk of the threaded run, then short ones.
    std::mt19937 rng(77);
    std::string genome = ">long\n";
    std::string rich = repeat_rich_genome(5);
    std::string bases;
    for (const fasta_record& r : read_fasta([&] {
             std::string p = scratch_path("rich5.fa");
             write_file(p, rich);
             return p;
         }()))
        bases += r.bases;
    std::string long_bases;
    while (long_bases.size() < (3u << 20))
        long_bases += bases.substr(rng() % 1000, 2000 + rng() % 4000);
    for (size_t at = 0; at < long_bases.size(); at += 80)
        genome += long_bases.substr(at, 80) + "\n";
    genome += rich;
    std::string fasta = scratch_path("long.fa");
    write_file(fasta, genome);
    for (const std::string& format : catalog_formats) {
        std::string one = run_catalog("--format=" + format, fasta);
        EXPECT_GT(one.size(), 100000u) << format;
        EXPECT_TRUE(one == run_catalog("--threads=4 --format=" + format, fasta)) << format;
    }
    // The filters drop repeats inside chunks and at their borders alike.
    for (const std::string options : {"-l 0 --min-copies=4.5 --acgt-only", "--format=tsv --min-span=20 --motif=reference",
                                      "--format=hipstr --min-copies=6"}) {
        std::string one = run_catalog(options, fasta);
        EXPECT_GT(one.size(), 10000u) << options;
        EXPECT_TRUE(one == run_catalog("--threads=4 " + options, fasta)) << options;
    }
}
