#include "chunked_scan.h"

#include "engine/sequence_scan.h"
#include "repeat_report.h"

#include <algorithm>

void scan_chunk(const sequence_record& record, const settings& v, chunk_scan& chunk, search_workspace& workspace)
{
    std::vector<found_repeat> found;
    std::vector<repeat_jump> jumps;
    chunk.exit = scan_starts(bases_of(record), search_params_of(v), chunk.first, chunk.stop, workspace, found, &jumps);
    // Reported without the description line, which the join writes.
    report_buffer out;
    std::vector<uint64_t> text_ends;
    text_ends.reserve(found.size());
    for (const found_repeat& repeat : found) {
        report_repeat(record, repeat, 1, v, out);
        text_ends.push_back(out.text.size());
    }
    chunk.jumps.clear();
    chunk.jumps.reserve(jumps.size());
    for (const repeat_jump& j : jumps)
        chunk.jumps.push_back(chunk_jump{j.start, j.next, j.found_end == 0 ? 0 : text_ends[j.found_end - 1]});
    chunk.text = std::move(out.text);
}

namespace {

// Index of the first jump that starts at or after q.
size_t first_jump_from(const chunk_scan& chunk, uint64_t q)
{
    auto at = std::lower_bound(chunk.jumps.begin(), chunk.jumps.end(), q,
                               [](const chunk_jump& j, uint64_t value) { return j.start < value; });
    return static_cast<size_t>(at - chunk.jumps.begin());
}

void append_report(const sequence_record& record, const settings& v, record_join& join, std::string& text,
                   const char* from, size_t count)
{
    if (count == 0)
        return;
    if (!join.already_reported) {
        append_first_report_prefix(text, record, v);
        join.already_reported = 1;
    }
    text.append(from, count);
}

} // namespace

int chunk_visits(const chunk_scan& chunk, uint64_t q)
{
    size_t i = first_jump_from(chunk, q);
    if (i == 0)
        return 1;
    const chunk_jump& before = chunk.jumps[i - 1]; // the last jump that starts before q
    return q < before.next ? 0 : 1;
}

void join_chunk(const sequence_record& record, const settings& v, const chunk_scan& chunk, record_join& join,
                std::string& text)
{
    while (join.position < chunk.stop) {
        if (chunk_visits(chunk, join.position)) {
            size_t i = first_jump_from(chunk, join.position);
            size_t text_begin = i == 0 ? 0 : static_cast<size_t>(chunk.jumps[i - 1].text_end);
            append_report(record, v, join, text, chunk.text.data() + text_begin, chunk.text.size() - text_begin);
            join.position = chunk.exit;
            return;
        }
        // Inside one of the chunk's jumps: one step of the true scan.
        std::vector<found_repeat> found;
        search_workspace workspace;
        join.position = scan_starts(bases_of(record), search_params_of(v), join.position, join.position + 1,
                                    workspace, found);
        report_buffer step;
        for (const found_repeat& repeat : found)
            report_repeat(record, repeat, 1, v, step);
        append_report(record, v, join, text, step.text.data(), step.text.size());
    }
}

void finish_join(const sequence_record& record, const settings& v, const record_join& join, std::string& text)
{
    if (!join.already_reported && v.show_all) {
        report_buffer out;
        report_no_repeat(record, v, out);
        text += out.text;
    }
}

void scan_sequence_in_chunks(const sequence_record& record, const settings& v, uint64_t chunk_bases, std::string& text)
{
    uint64_t starts = static_cast<uint64_t>(record.length) + 1;
    if (chunk_bases == 0)
        chunk_bases = 1;
    std::vector<chunk_scan> chunks;
    for (uint64_t first = 0; first < starts; first += chunk_bases) {
        chunk_scan chunk;
        chunk.first = first;
        chunk.stop = std::min(starts, first + chunk_bases);
        chunks.push_back(std::move(chunk));
    }
    // Scanned in reverse order, so that no chunk's scan can lean on another's.
    search_workspace workspace;
    for (size_t i = chunks.size(); i-- > 0;)
        scan_chunk(record, v, chunks[i], workspace);
    record_join join;
    for (const chunk_scan& chunk : chunks)
        join_chunk(record, v, chunk, join, text);
    finish_join(record, v, join, text);
}
