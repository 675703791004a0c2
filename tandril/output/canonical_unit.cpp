#include "canonical_unit.h"

#include "common/fatal_exit.h"

#include <algorithm>
#include <cstdio>

namespace {

const char letters[] = "ACGT";

std::string reverse_complement(const std::string& word)
{
    std::string out(word.rbegin(), word.rend());
    for (char& c : out)
        c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
    return out;
}

// A word that is a shorter word written more than once (AA, ACAC).
bool is_repeated_shorter_word(const std::string& word)
{
    size_t n = word.size();
    for (size_t period = 1; period < n; ++period) {
        if (n % period != 0)
            continue;
        if (word.substr(period) + word.substr(0, period) == word)
            return true;
    }
    return false;
}

std::string smallest_of_class(const std::string& word)
{
    std::string best = word;
    std::string other = reverse_complement(word);
    for (size_t r = 0; r < word.size(); ++r) {
        std::string a = word.substr(r) + word.substr(0, r);
        std::string b = other.substr(r) + other.substr(0, r);
        best = std::min({best, a, b});
    }
    return best;
}

std::vector<std::string> build_list(int unit_length)
{
    std::vector<std::string> firsts;
    int words = 1 << (2 * unit_length);
    for (int code = 0; code < words; ++code) {
        std::string word;
        for (int i = unit_length - 1; i >= 0; --i)
            word.push_back(letters[(code >> (2 * i)) & 3]);
        if (is_repeated_shorter_word(word))
            continue;
        if (smallest_of_class(word) == word)
            firsts.push_back(word); // words come in byte order, so firsts stay sorted
    }
    std::vector<std::string> list;
    for (const std::string& first : firsts) {
        list.push_back(first);
        list.push_back(reverse_complement(first));
    }
    return list;
}

struct unit_lists {
    std::vector<std::string> by_length[6];
    std::vector<int> index_of[6]; // by 2-bit code of a word: its entry, or -1
    unit_lists()
    {
        for (int l = 1; l <= 5; ++l) {
            by_length[l] = build_list(l);
            index_of[l].assign(size_t{1} << (2 * l), -1);
            for (size_t k = 0; k < by_length[l].size(); ++k) {
                int code = 0;
                for (char c : by_length[l][k])
                    code = code * 4 + static_cast<int>(std::string(letters).find(c));
                index_of[l][static_cast<size_t>(code)] = static_cast<int>(k);
            }
        }
    }
};

const unit_lists& lists()
{
    static const unit_lists built;
    return built;
}

// 2-bit codes of A, C, G and T, -1 for every other byte: read from a table,
// as a branch on the letter would be mispredicted at nearly every base.
struct base_codes {
    signed char of[256];
    constexpr base_codes() : of()
    {
        for (signed char& c : of)
            c = -1;
        of[static_cast<unsigned char>('A')] = 0;
        of[static_cast<unsigned char>('C')] = 1;
        of[static_cast<unsigned char>('G')] = 2;
        of[static_cast<unsigned char>('T')] = 3;
    }
};

constexpr base_codes codes_of_bases;

inline int base_code(char c)
{
    return codes_of_bases.of[static_cast<unsigned char>(c)];
}

// The words of L letters of A, C, G and T in a region, one per position at
// which a whole word begins, as 2-bit codes.
struct word_reader {
    const char* bases;
    uint32_t at, end;
    int mask;
    int code = 0;
    int valid = 0; // letters of A, C, G, T since the last other base
    int unit_length;
};

inline bool next_word(word_reader& r)
{
    while (r.at < r.end) {
        const int b = base_code(r.bases[r.at++]);
        if (b < 0) {
            r.valid = 0;
            continue;
        }
        r.code = ((r.code << 2) | b) & r.mask;
        if (r.valid < r.unit_length)
            ++r.valid;
        if (r.valid == r.unit_length)
            return true;
    }
    return false;
}

} // namespace

const std::vector<std::string>& unit_list(int unit_length)
{
    return lists().by_length[unit_length];
}

const char* canonical_unit(int unit_length, uint32_t start, uint32_t end, const char* bases, int collapse_strand)
{
    return unit_name(unit_length, canonical_unit_index(unit_length, start, end, bases, collapse_strand));
}

const char* unit_name(int unit_length, int unit_index)
{
    if (unit_index < 0)
        return "unk";
    return lists().by_length[unit_length][static_cast<size_t>(unit_index)].c_str();
}

int canonical_unit_index(int unit_length, uint32_t start, uint32_t end, const char* bases, int collapse_strand)
{
    if (unit_length < 1 || unit_length > 5) {
        std::fputs("INTERNAL error. We handle only up to penta\n", stderr);
        fatal_exit(3);
    }
    const unit_lists& all = lists();
    // Every position at which a whole word of L letters begins counts for
    // that word.  As no list entry overlaps itself, this equals the count
    // of non-overlapping occurrences found from the left.
    const word_reader region{bases, start, end, (1 << (2 * unit_length)) - 1, 0, 0, unit_length};
    const std::vector<int>& index_of = all.index_of[unit_length];
    const size_t entries = all.by_length[unit_length].size();
    int chosen = -1;
    uint32_t best = 0;
    if (6 * static_cast<uint64_t>(end - start) < entries) {
        // A region short against the list (most found repeats are a few
        // units long): only the counts of words that occur are set and
        // read, and the entry of most occurrences is the first in the list
        // among equals.
        uint32_t counts[1024];
        for (word_reader r = region; next_word(r);)
            counts[r.code] = 0;
        for (word_reader r = region; next_word(r);)
            ++counts[r.code];
        for (word_reader r = region; next_word(r);) {
            const int k = index_of[static_cast<size_t>(r.code)];
            const uint32_t c = counts[r.code];
            if (k >= 0 && (c > best || (c == best && k < chosen))) {
                best = c;
                chosen = k;
            }
        }
    } else {
        // Counted by entry: the list is read in order, the first of most
        // occurrences kept.
        uint32_t counts[256];
        std::fill(counts, counts + entries, 0u);
        for (word_reader r = region; next_word(r);) {
            const int k = index_of[static_cast<size_t>(r.code)];
            if (k >= 0)
                ++counts[k];
        }
        for (size_t k = 0; k < entries; ++k) {
            if (counts[k] > best) {
                best = counts[k];
                chosen = static_cast<int>(k);
            }
        }
    }
    if (chosen < 0)
        return -1;
    return collapse_strand ? (chosen & ~1) : chosen;
}
