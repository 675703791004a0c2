// canonical_unit and its unit lists: regions named by hand under both strand
// settings, the five lists letter for letter as the generation rule gives
// them, and the counting of occurrences inside the region only.
#include "output/canonical_unit.h"
#include "search_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "A/T C/G" -> A, T, C, G.
std::vector<std::string> pairs_of(const std::string& text)
{
    std::vector<std::string> list;
    for (const std::string& pair : words_of(text)) {
        size_t slash = pair.find('/');
        list.push_back(pair.substr(0, slash));
        list.push_back(pair.substr(slash + 1));
    }
    return list;
}

std::string reverse_complement(const std::string& word)
{
    std::string out(word.rbegin(), word.rend());
    for (char& c : out)
        c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
    return out;
}

const char* name_of(int unit_length, const std::string& region, int collapse_strand)
{
    owned_record r(">t", region);
    return canonical_unit(unit_length, 0, r.record.length, r.record.bases, collapse_strand);
}

} // namespace

TEST(canonical_unit, regions_named_by_hand)
{
    auto times = [](const std::string& word, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += word;
        return out;
    };
    struct row {
        int unit_length;
        std::string region;
        const char* collapsed;
        const char* as_found;
    };
    const row rows[] = {
        {2, "TGTGTGTGTGTGTGTG", "AC", "GT"},
        {4, "GATAGATAGACAGATAGATAGATA", "AGAT", "AGAT"},
        {3, "CAGCAGCAGCAG", "AGC", "AGC"},
        {4, "TATCTATCTATC", "AGAT", "ATCT"},
        {4, "CGATCGATCGAT", "ATCG", "CGAT"}, // ATCG 2, CGAT 3: the second member wins
        {1, "TTTTTTTTTT", "A", "T"},
        {1, "GGGGGGGGG", "C", "G"},
        {1, "AAAAGAAAA", "A", "A"},
        {2, "ACACAGAG", "AC", "AC"}, // AC 2, AG 2: the earlier entry stays
        {2, "AGAGACAC", "AC", "AC"}, // the same when the later entry occurs first
        {3, "CTTCTTAAGAAG", "AAG", "AAG"}, // CTT 2 before AAG 2: the pair's first entry
        {5, "GTTTTAAAAC", "AAAAC", "AAAAC"}, // GTTTT 1 before AAAAC 1: the pair's first entry
        // Long regions, counted entry by entry: the same ties.
        {2, times("AG", 60) + times("AC", 60), "AC", "AC"},
        {3, times("CTT", 50) + times("AAG", 50), "AAG", "AAG"},
        {5, times("TTTTG", 40) + "A" + times("AAAAC", 41), "AAAAC", "AAAAC"},
        {5, times("CAAAA", 40), "AAAAC", "AAAAC"},
        {4, "ATAG", "unk", "unk"},
    };
    for (const row& r : rows) {
        EXPECT_STREQ(name_of(r.unit_length, r.region, 1), r.collapsed) << r.region;
        EXPECT_STREQ(name_of(r.unit_length, r.region, 0), r.as_found) << r.region;
    }
}

TEST(canonical_unit, list_sizes)
{
    const size_t sizes[] = {0, 4, 8, 20, 66, 204};
    for (int l = 1; l <= 5; ++l)
        EXPECT_EQ(unit_list(l).size(), sizes[l]) << "L = " << l;
}

TEST(canonical_unit, lists_letter_for_letter)
{
    EXPECT_EQ(unit_list(1), pairs_of("A/T C/G"));
    EXPECT_EQ(unit_list(2), pairs_of("AC/GT AG/CT AT/AT CG/CG"));
    EXPECT_EQ(unit_list(3), pairs_of("AAC/GTT AAG/CTT AAT/ATT ACC/GGT ACG/CGT ACT/AGT AGC/GCT AGG/CCT ATC/GAT "
                                     "CCG/CGG"));
    EXPECT_EQ(unit_list(4),
              pairs_of("AAAC/GTTT AAAG/CTTT AAAT/ATTT AACC/GGTT AACG/CGTT AACT/AGTT AAGC/GCTT AAGG/CCTT "
                       "AAGT/ACTT AATC/GATT AATG/CATT AATT/AATT ACAG/CTGT ACAT/ATGT ACCC/GGGT ACCG/CGGT "
                       "ACCT/AGGT ACGC/GCGT ACGG/CCGT ACGT/ACGT ACTC/GAGT ACTG/CAGT AGAT/ATCT AGCC/GGCT "
                       "AGCG/CGCT AGCT/AGCT AGGC/GCCT AGGG/CCCT ATCC/GGAT ATCG/CGAT ATGC/GCAT CCCG/CGGG "
                       "CCGG/CCGG"));
    const std::vector<std::string> firsts = words_of(
        "AAAAC AAAAG AAAAT AAACC AAACG AAACT AAAGC AAAGG AAAGT AAATC AAATG AAATT AACAC AACAG AACAT AACCC "
        "AACCG AACCT AACGC AACGG AACGT AACTC AACTG AACTT AAGAC AAGAG AAGAT AAGCC AAGCG AAGCT AAGGC AAGGG "
        "AAGGT AAGTC AAGTG AATAC AATAG AATAT AATCC AATCG AATCT AATGC AATGG AATGT AATTC ACACC ACACG ACACT "
        "ACAGC ACAGG ACAGT ACATC ACATG ACCAG ACCAT ACCCC ACCCG ACCCT ACCGC ACCGG ACCGT ACCTC ACCTG ACGAG "
        "ACGAT ACGCC ACGCG ACGCT ACGGC ACGGG ACGTC ACTAG ACTAT ACTCC ACTCG ACTCT ACTGC ACTGG AGAGC AGAGG "
        "AGATC AGATG AGCAT AGCCC AGCCG AGCCT AGCGC AGCGG AGCTC AGGAT AGGCC AGGCG AGGGC AGGGG ATATC ATCCC "
        "ATCCG ATCGC ATGCC CCCCG CCCGG CCGCG");
    ASSERT_EQ(firsts.size(), 102u);
    std::vector<std::string> five;
    for (const std::string& f : firsts) {
        five.push_back(f);
        five.push_back(reverse_complement(f));
    }
    EXPECT_EQ(unit_list(5), five);
    const std::vector<std::string>& list = unit_list(5);
    ASSERT_EQ(list.size(), 204u);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 10),
              pairs_of("AAAAC/GTTTT AAAAG/CTTTT AAAAT/ATTTT AAACC/GGTTT AAACG/CGTTT"));
    EXPECT_EQ(std::vector<std::string>(list.end() - 8, list.end()),
              pairs_of("ATGCC/GGCAT CCCCG/CGGGG CCCGG/CCGGG CCGCG/CGCGG"));
}

// Two occurrences of one entry never overlap: no entry has a proper
// beginning that is also its ending.
TEST(canonical_unit, no_entry_has_a_border)
{
    for (int l = 1; l <= 5; ++l)
        for (const std::string& entry : unit_list(l))
            for (size_t k = 1; k < entry.size(); ++k)
                EXPECT_NE(entry.substr(0, k), entry.substr(entry.size() - k)) << entry;
}

// Every rotation of a unit, on either strand, written three times, is
// named by the smallest word of its class: the property the naming exists
// for, over every word of every length.
TEST(canonical_unit, rotations_and_both_strands_name_alike)
{
    const char letters[] = "ACGT";
    for (int l = 1; l <= 5; ++l) {
        for (int code = 0; code < (1 << (2 * l)); ++code) {
            std::string word;
            for (int i = l - 1; i >= 0; --i)
                word.push_back(letters[(code >> (2 * i)) & 3]);
            bool periodic = false;
            for (int p = 1; p < l; ++p)
                periodic = periodic || (l % p == 0 && word.substr(p) + word.substr(0, p) == word);
            if (periodic)
                continue;
            std::string smallest = word;
            const std::string other = reverse_complement(word);
            for (int r = 0; r < l; ++r)
                smallest = std::min({smallest, word.substr(r) + word.substr(0, r), other.substr(r) + other.substr(0, r)});
            EXPECT_EQ(name_of(l, word + word + word, 1), smallest) << word;
        }
    }
}

TEST(canonical_unit, occurrences_inside_the_region_only)
{
    // N breaks occurrences: CANC holds no AC, and NNNN no base at all.
    EXPECT_STREQ(name_of(2, "CANC", 1), "unk");
    EXPECT_STREQ(name_of(3, "AANC", 1), "unk");
    EXPECT_STREQ(name_of(1, "NNNN", 1), "unk");
    EXPECT_STREQ(name_of(1, "GNGNA", 0), "G");
    // AT occurs twice in ATNAT, though ATAT would hold it twice too.
    EXPECT_STREQ(name_of(2, "CGNATNAT", 0), "AT");

    // ATC begins inside the region TAT but would need the C behind its end.
    owned_record tatcg(">t", "TATCG");
    EXPECT_STREQ(canonical_unit(3, 0, 3, tatcg.record.bases, 1), "unk");
    EXPECT_STREQ(canonical_unit(3, 1, 4, tatcg.record.bases, 1), "ATC");
    // AG would need the G behind the end of CA.
    owned_record cagt(">t", "CAGT");
    EXPECT_STREQ(canonical_unit(2, 0, 2, cagt.record.bases, 0), "unk");
    EXPECT_STREQ(canonical_unit(2, 1, 3, cagt.record.bases, 0), "AG");

    // A region that ends at the last base is read up to it and no further
    // (the record holds exactly its bases), and nothing is changed.
    owned_record tail(">t", "GGAGCAGCAGC");
    EXPECT_STREQ(canonical_unit(3, 2, tail.record.length, tail.record.bases, 1), "AGC");
    EXPECT_EQ(std::string(tail.record.bases, tail.record.length), "GGAGCAGCAGC");
    // The region starts at start: GG before it is not counted.
    EXPECT_STREQ(canonical_unit(2, 2, tail.record.length, tail.record.bases, 0), "AG");
}
