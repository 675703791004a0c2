/*
 * Keeps the counts of a run and prints them as a table. Records and repeats are added to a
 * run_stats one at a time, and counts kept apart are joined by addition. write_stats then derives
 * the totals from the same arrays, so the rows agree with one another. All densities share one
 * divisor, the bases scanned, N included.
 */
#include "run_stats.h"

#include "canonical_unit.h"

#include <cstring>
#include <string>

namespace {

// Occurrences per million bases scanned, with two decimals.
void append_density(std::string& text, uint64_t count, uint64_t bases)
{
    char number[64];
    // 50 repeats in 2,000,000 bases give 25.00; a run without bases gives 0.00 instead of a
    // division by zero.
    double per_mbp = bases > 0 ? static_cast<double>(count) * 1e6 / static_cast<double>(bases) : 0.0;
    std::snprintf(number, sizeof number, "%.2f", per_mbp);
    text.append(number);
}

// The order of the fields must match the header line in write_stats. Both densities are taken over
// the same bases, the first of the repeats, the second of the bases they cover.
void append_row(std::string& text, const char* scope, const std::string& unit_length, const char* unit,
                uint64_t repeats, uint64_t covered, uint64_t bases)
{
    text.append(scope);
    text.push_back('\t');
    text.append(unit_length);
    text.push_back('\t');
    text.append(unit);
    text.push_back('\t');
    text.append(std::to_string(repeats));
    text.push_back('\t');
    text.append(std::to_string(covered));
    text.push_back('\t');
    append_density(text, repeats, bases);
    text.push_back('\t');
    append_density(text, covered, bases);
    text.push_back('\n');
}

} // namespace

void count_record(run_stats& stats, const sequence_record& record)
{
    ++stats.records;
    stats.bases_scanned += record.length;
    uint64_t n = 0;
    // Only a capital N counts here.
    for (uint32_t i = 0; i < record.length; ++i)
        n += record.bases[i] == 'N';
    stats.n_bases += n;
}

void count_repeat(run_stats& stats, int unit_length, int unit_index, uint32_t start, uint32_t end)
{
    // The arrays have rows for lengths 0 to 5 only, so another length would write outside them;
    // row 0 stays empty.
    if (unit_length < 1 || unit_length > 5)
        return;
    // An index of -1, or of 204 and above, lands in the last slot, so no repeat is lost from the
    // totals.
    int slot = unit_index >= 0 && unit_index < unknown_unit_slot ? unit_index : unknown_unit_slot;
    ++stats.repeats[unit_length][slot];
    // The interval is half open: [10, 25) adds 15. The subtraction is unsigned, so end must not
    // lie before start.
    stats.bases_covered[unit_length][slot] += end - start;
}

void add_stats(run_stats& total, const run_stats& part)
{
    total.records += part.records;
    total.bases_scanned += part.bases_scanned;
    total.n_bases += part.n_bases;
    for (int l = 1; l <= 5; ++l) {
        for (int k = 0; k < unit_slots; ++k) {
            total.repeats[l][k] += part.repeats[l][k];
            total.bases_covered[l][k] += part.bases_covered[l][k];
        }
    }
}

// Length 0 asks for all lengths together; a length outside 0 to 5 matches no row and gives 0.
uint64_t total_repeats(const run_stats& stats, int unit_length)
{
    uint64_t sum = 0;
    for (int l = 1; l <= 5; ++l)
        if (unit_length == 0 || unit_length == l)
            for (int k = 0; k < unit_slots; ++k)
                sum += stats.repeats[l][k];
    return sum;
}

uint64_t total_bases_covered(const run_stats& stats, int unit_length)
{
    uint64_t sum = 0;
    for (int l = 1; l <= 5; ++l)
        if (unit_length == 0 || unit_length == l)
            for (int k = 0; k < unit_slots; ++k)
                sum += stats.bases_covered[l][k];
    return sum;
}

void write_stats(std::FILE* file, const run_stats& stats, int min_unit, int max_unit)
{
    std::string text;
    text.append("# records\t" + std::to_string(stats.records) + "\n");
    text.append("# bases_scanned\t" + std::to_string(stats.bases_scanned) + "\n");
    text.append("# n_bases\t" + std::to_string(stats.n_bases) + "\n");
    text.append("scope\tunit_length\tunit\trepeats\tbases_covered\trepeats_per_mbp\tbases_covered_per_mbp\n");
    uint64_t bases = stats.bases_scanned;
    append_row(text, "all", ".", ".", total_repeats(stats, 0), total_bases_covered(stats, 0), bases);
    // min_unit and max_unit must stay within 1 to 5, since they index the count arrays below. The
    // "all" row above does not depend on them.
    for (int l = min_unit; l <= max_unit; ++l)
        append_row(text, "unit_length", std::to_string(l), ".", total_repeats(stats, l), total_bases_covered(stats, l),
                   bases);
    for (int l = min_unit; l <= max_unit; ++l) {
        const auto& list = unit_list(l);
        for (int k = 0; k < unit_slots; ++k) {
            // Skipping empty slots also keeps the list below from being read past its end where it
            // has fewer entries than there are slots.
            if (stats.repeats[l][k] == 0)
                continue;
            const char* name = k == unknown_unit_slot ? "unk" : list[static_cast<size_t>(k)].c_str();
            append_row(text, "unit", std::to_string(l), name, stats.repeats[l][k], stats.bases_covered[l][k], bases);
        }
    }
    std::fwrite(text.data(), 1, text.size(), file);
}
