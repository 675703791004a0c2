#include "reference_motif.h"

#include <cstring>

namespace {

constexpr int longest_motif = 5;
constexpr int word_count = 1 << (2 * longest_motif); // every word of A, C, G, T up to the longest

// The two-bit code of a base, or -1 for any other letter.
int base_code(char base)
{
    switch (base) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return -1;
    }
}

// The code of the word at `at`, or -1 when it holds another letter.
int word_code(const char* bases, uint64_t at, int length)
{
    int code = 0;
    for (int i = 0; i < length; ++i) {
        int b = base_code(bases[at + i]);
        if (b < 0)
            return -1;
        code = code * 4 + b;
    }
    return code;
}

} // namespace

std::string reference_motif(const char* bases, uint32_t start, uint32_t end, int unit_length)
{
    if (unit_length < 1 || unit_length > longest_motif)
        return std::string(bases + start, unit_length > 0 ? static_cast<size_t>(unit_length) : 0);
    uint32_t counts[word_count];
    std::memset(counts, 0, sizeof(uint32_t) * (1u << (2 * unit_length)));
    // Words in the order they were first seen, so that a tie goes to the first.
    int seen[word_count];
    int seen_count = 0;
    const uint64_t step = static_cast<uint64_t>(unit_length);
    for (uint64_t at = start; at + step <= end; at += step) {
        int code = word_code(bases, at, unit_length);
        if (code < 0)
            continue;
        if (counts[code]++ == 0)
            seen[seen_count++] = code;
    }
    if (seen_count == 0)
        return std::string(bases + start, static_cast<size_t>(unit_length));
    int best = seen[0];
    for (int i = 1; i < seen_count; ++i)
        if (counts[seen[i]] > counts[best])
            best = seen[i];
    std::string motif(static_cast<size_t>(unit_length), 'A');
    for (int i = unit_length - 1; i >= 0; --i) {
        motif[static_cast<size_t>(i)] = "ACGT"[best & 3];
        best >>= 2;
    }
    return motif;
}

int is_acgt_only(const char* bases, uint32_t start, uint32_t end)
{
    for (uint64_t at = start; at < end; ++at)
        if (base_code(bases[at]) < 0)
            return 0;
    return 1;
}
