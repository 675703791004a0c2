/*
 * Gathers the counts that the HTML report draws. A record goes through begin, one add for each
 * repeat reported, then end: begin sizes the stretches of current, add raises the per-unit totals
 * and one stretch, and end moves current into the ordered list of longest records. Merging adds
 * totals and offers the other list's profiles to this one, but leaves current aside, so a record
 * has to be ended before its landscape is merged.
 */
#include "landscape.h"

#include "record_formats.h" // record_name

#include <algorithm>

namespace {

bool longer_first(const record_profile& a, const record_profile& b)
{
    // The index breaks ties between equal lengths, so the order in which profiles arrive or
    // landscapes are merged does not decide which are kept.
    if (a.length != b.length)
        return a.length > b.length;
    return a.index < b.index;
}

// Puts a profile among the longest, dropping the shortest beyond the limit.
void keep_if_long(std::vector<record_profile>& longest, record_profile&& profile)
{
    if (longest.size() >= landscape_profiled_records && !longer_first(profile, longest.back()))
        return;
    auto at = std::upper_bound(longest.begin(), longest.end(), profile, longer_first);
    longest.insert(at, std::move(profile));
    if (longest.size() > landscape_profiled_records)
        longest.pop_back();
}

} // namespace

void landscape_begin_record(landscape& l, const sequence_record& record, uint64_t index)
{
    record_profile& p = l.current;
    p.name = record_name(record);
    p.index = index;
    p.length = record.length;
    uint64_t bins = std::min<uint64_t>(landscape_record_bins, std::max<uint64_t>(p.length, 1));
    // Rounded up, so the stretches cover the whole record: 250 bases in 100 stretches give 3 bases
    // each, and then 84 stretches are enough. An empty record counts as one base, which avoids a
    // division by zero.
    p.bin_bases = (std::max<uint64_t>(p.length, 1) + bins - 1) / bins;
    // As many stretches as it takes to hold the last base.
    bins = (std::max<uint64_t>(p.length, 1) + p.bin_bases - 1) / p.bin_bases;
    p.repeats.assign(static_cast<size_t>(bins), 0);
}

void landscape_add_repeat(landscape& l, const repeat_state& s, int64_t length)
{
    if (s.unit_length < 1 || s.unit_length > 5)
        return;
    std::vector<uint64_t>& counts = l.length_counts[s.unit_length];
    // A negative length is counted as 0, and lengths beyond the cap share the last slot, which
    // bounds the size of the vector.
    uint64_t n = length < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(length), landscape_length_cap);
    if (counts.size() <= n)
        counts.resize(static_cast<size_t>(n) + 1, 0);
    ++counts[static_cast<size_t>(n)];
    if (s.mismatches + s.insertions + s.deletions + s.skipped_n == 0)
        ++l.perfect[s.unit_length];
    else
        ++l.imperfect[s.unit_length];
    record_profile& p = l.current;
    if (!p.repeats.empty()) {
        uint64_t bin = std::min<uint64_t>(s.start / p.bin_bases, p.repeats.size() - 1);
        ++p.repeats[static_cast<size_t>(bin)];
    }
}

void landscape_end_record(landscape& l)
{
    keep_if_long(l.longest, std::move(l.current));
    // The move leaves current unspecified. Resetting it empties its stretches, so add skips the
    // profile until the next begin.
    l.current = record_profile();
}

void landscape_merge(landscape& into, const landscape& from)
{
    for (int u = 1; u <= 5; ++u) {
        const std::vector<uint64_t>& src = from.length_counts[u];
        std::vector<uint64_t>& dst = into.length_counts[u];
        if (dst.size() < src.size())
            dst.resize(src.size(), 0);
        for (size_t n = 0; n < src.size(); ++n)
            dst[n] += src[n];
        into.perfect[u] += from.perfect[u];
        into.imperfect[u] += from.imperfect[u];
    }
    for (const record_profile& p : from.longest) {
        record_profile copy = p;
        keep_if_long(into.longest, std::move(copy));
    }
}
