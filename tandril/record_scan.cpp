#include "record_scan.h"

#include "common/out_of_memory.h"

#include <algorithm>

namespace {

// Reports written so far are sent out once they pass this size.
constexpr size_t streaming_flush_size = 1 << 20;

// Start positions scanned before the repeats found among them are
// reported, so that the found repeats held at once stay few.
constexpr uint64_t starts_per_pass = 1 << 16;

// The found repeats of each pass go to out and, when given, to the side
// reports, in order.
void scan_and_write(const sequence_record& record, const settings& values, run_output& out, side_outputs* sides,
                    search_workspace& workspace, std::vector<accepted_repeat>* accepted,
                    std::vector<found_repeat>* kept = nullptr)
{
    const base_sequence sequence = bases_of(record);
    const uint64_t starts = static_cast<uint64_t>(record.length) + 1;
    std::vector<found_repeat> found;
    int already_reported = 0;
    for (uint64_t at = 0; at < starts;) {
        found.clear();
        enter_stage(stage_scan);
        at = scan_starts(sequence, values.search, at, std::min(starts, at + starts_per_pass), workspace, found, nullptr,
                         accepted);
        enter_stage(stage_report);
        for (const found_repeat& repeat : found) {
            if (write_repeat(out, record, repeat, values.report, already_reported))
                already_reported = 1;
            if (sides != nullptr) {
                // A repeat sent on in pieces reaches standard output whole
                // before the files of --output have it, so that a file that
                // cannot be written ends the run after the same report as
                // when the text was held (and as under threads).
                if (repeat.state.end - repeat.state.start > streamed_repeat_bases)
                    send_text(out.text, out.sink);
                side_outputs_repeat(*sides, record, repeat, values.report);
            }
        }
        if (kept != nullptr)
            kept->insert(kept->end(), found.begin(), found.end());
        if (out.text.size() >= streaming_flush_size)
            send_text(out.text, out.sink);
        if (sides != nullptr)
            side_outputs_send(*sides, streaming_flush_size);
    }
    if (!already_reported && values.report.show_all)
        write_no_repeat(out, record, values.report);
}

} // namespace

void scan_sequence(const sequence_record& record, const settings& values, run_output& out,
                   search_workspace& workspace, std::vector<accepted_repeat>* accepted)
{
    scan_and_write(record, values, out, nullptr, workspace, accepted);
}

void scan_sequence(const sequence_record& record, const settings& values, run_output& out, side_outputs& sides,
                   search_workspace& workspace)
{
    scan_and_write(record, values, out, &sides, workspace, nullptr);
}

void scan_sequence_keeping(const sequence_record& record, const settings& values, run_output& out,
                           search_workspace& workspace, std::vector<found_repeat>& found)
{
    scan_and_write(record, values, out, nullptr, workspace, nullptr, &found);
}

void scan_sequence(const sequence_record& record, const settings& values, run_output& out,
                   std::vector<accepted_repeat>* accepted)
{
    search_workspace workspace;
    scan_sequence(record, values, out, workspace, accepted);
}
