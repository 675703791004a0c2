#include "chunked_scan.h"

#include "engine/sequence_scan.h"
#include "output/record_output.h"

#include <algorithm>

namespace {

// The found repeats of a scan written into out's text (without the record
// prefix, which the join writes); text_ends[i] is the text's size once the
// i-th is written.
void write_found(const sequence_record& record, const settings& values, const std::vector<found_repeat>& found,
                 run_output& out, std::vector<uint64_t>* text_ends)
{
    for (const found_repeat& repeat : found) {
        write_repeat(out, record, repeat, values.report, 1);
        if (text_ends != nullptr)
            text_ends->push_back(out.text.size());
    }
}

// Index of the first jump that starts at or after q.
size_t first_jump_from(const chunk_scan& chunk, uint64_t q)
{
    auto at = std::lower_bound(chunk.jumps.begin(), chunk.jumps.end(), q,
                               [](const chunk_jump& j, uint64_t value) { return j.start < value; });
    return static_cast<size_t>(at - chunk.jumps.begin());
}

void append_report(const sequence_record& record, output_format format, record_join& join, std::string& text,
                   const char* from, size_t count)
{
    if (count == 0)
        return;
    if (!join.already_reported) {
        write_record_prefix(text, record, format);
        join.already_reported = 1;
    }
    text.append(from, count);
}

} // namespace

void scan_chunk(const sequence_record& record, const settings& values, output_format format, chunk_scan& chunk,
                search_workspace& workspace)
{
    // Each step's repeats are final once the step is done (a step that
    // meets the end of the bases seen is dropped), so they are written as
    // each step ends: only one step's found repeats and jumps are held at a
    // time, not the whole chunk's beside its text (under -A a chunk of 1 Mbp
    // finds thousands of repeats, and fifteen workers hold theirs at once).
    std::vector<found_repeat> found;
    std::vector<repeat_jump> jumps;
    std::vector<uint64_t> text_ends;
    const base_sequence whole = bases_of(record);
    base_sequence seen = whole;
    if (chunk.reach < whole.length && chunk.stop < whole.length - chunk.reach)
        seen.length = static_cast<uint32_t>(chunk.stop + chunk.reach);
    const uint64_t step = std::max<uint64_t>(chunk.step, 1);
    const uint64_t flank = static_cast<uint64_t>(std::max(values.report.flank_length, 0));
    run_output out;
    out.format = format;
    out.text = std::move(chunk.text); // a first scan's text (on fewer bases): its room is used again
    out.text.clear();
    chunk.jumps.clear();
    chunk.found.clear();
    chunk.reached_end = 0;
    chunk.cut = chunk.stop;
    uint64_t found_before = 0; // repeats found in the steps before
    uint64_t position = chunk.first;
    while (position < chunk.stop) {
        found.clear();
        jumps.clear();
        workspace.reached_end = false;
        const uint64_t step_stop = chunk.stop - position > step ? position + step : chunk.stop;
        const uint64_t next = scan_starts(seen, values.search, position, step_stop, workspace, found, &jumps);
        if (workspace.reached_end) {
            if (seen.length < whole.length) {
                // Depends on bases past the reach: the join goes on from here.
                chunk.cut = position;
                break;
            }
            chunk.reached_end = 1;
        }
        position = next;
        for (const found_repeat& repeat : found)
            if (static_cast<uint64_t>(repeat.state.end) + flank >= record.length)
                chunk.reached_end = 1;
        const uint64_t text_before = out.text.size();
        text_ends.clear();
        write_found(record, values, found, out, &text_ends);
        for (const repeat_jump& j : jumps)
            chunk.jumps.push_back(chunk_jump{j.start, static_cast<uint32_t>(found_before + j.found_end), j.next,
                                             j.found_end == 0 ? text_before : text_ends[j.found_end - 1]});
        found_before += found.size();
        if (chunk.keep_found)
            chunk.found.insert(chunk.found.end(), found.begin(), found.end());
    }
    chunk.exit = position;
    chunk.text = std::move(out.text);
}

int chunk_visits(const chunk_scan& chunk, uint64_t q)
{
    size_t i = first_jump_from(chunk, q);
    if (i == 0)
        return 1;
    const chunk_jump& before = chunk.jumps[i - 1]; // the last jump that starts before q
    return q < before.next ? 0 : 1;
}

void join_chunk(const sequence_record& record, const settings& values, output_format format, const chunk_scan& chunk,
                record_join& join, std::string& text, std::vector<found_repeat>* kept)
{
    while (join.position < chunk.stop) {
        std::vector<found_repeat> found;
        search_workspace workspace;
        if (join.position >= chunk.cut) {
            // Past the chunk's cut: the true scan, by itself, up to the chunk's stop.
            join.position = scan_starts(bases_of(record), values.search, join.position, chunk.stop, workspace, found);
        } else if (chunk_visits(chunk, join.position)) {
            size_t i = first_jump_from(chunk, join.position);
            size_t text_begin = i == 0 ? 0 : static_cast<size_t>(chunk.jumps[i - 1].text_end);
            append_report(record, format, join, text, chunk.text.data() + text_begin, chunk.text.size() - text_begin);
            if (kept != nullptr) {
                size_t found_begin = i == 0 ? 0 : chunk.jumps[i - 1].found_end;
                kept->insert(kept->end(), chunk.found.begin() + static_cast<std::ptrdiff_t>(found_begin),
                             chunk.found.end());
            }
            join.position = chunk.exit;
            continue;
        } else {
            // Inside one of the chunk's jumps: one step of the true scan.
            join.position =
                scan_starts(bases_of(record), values.search, join.position, join.position + 1, workspace, found);
        }
        // Written straight into text: a satellite's report can be tens of MB.
        if (!found.empty() && !join.already_reported) {
            write_record_prefix(text, record, format);
            join.already_reported = 1;
        }
        run_output step;
        step.format = format;
        step.sink = join.sink;
        step.text = std::move(text);
        write_found(record, values, found, step, nullptr);
        text = std::move(step.text);
        if (kept != nullptr)
            kept->insert(kept->end(), found.begin(), found.end());
    }
}

void finish_join(const sequence_record& record, const settings& values, output_format format, const record_join& join,
                 std::string& text)
{
    if (!join.already_reported && values.report.show_all) {
        run_output out;
        out.format = format;
        write_no_repeat(out, record, values.report);
        text += out.text;
    }
}

void scan_sequence_in_chunks(const sequence_record& record, const settings& values, output_format format,
                             uint64_t chunk_bases, std::string& text, uint64_t reach, uint64_t step)
{
    uint64_t starts = static_cast<uint64_t>(record.length) + 1;
    if (chunk_bases == 0)
        chunk_bases = 1;
    std::vector<chunk_scan> chunks;
    for (uint64_t first = 0; first < starts; first += chunk_bases) {
        chunk_scan chunk;
        chunk.first = first;
        chunk.stop = std::min(starts, first + chunk_bases);
        if (reach != 0)
            chunk.reach = reach;
        if (step != 0)
            chunk.step = step;
        chunks.push_back(std::move(chunk));
    }
    // Scanned in reverse order, so that no chunk's scan can lean on another's.
    search_workspace workspace;
    for (size_t i = chunks.size(); i-- > 0;)
        scan_chunk(record, values, format, chunks[i], workspace);
    record_join join;
    for (const chunk_scan& chunk : chunks)
        join_chunk(record, values, format, chunk, join, text);
    finish_join(record, values, format, join, text);
}
