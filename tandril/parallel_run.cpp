#include "parallel_run.h"

#include "common/fatal_exit.h"
#include "common/input_stream.h"
#include "common/out_of_memory.h"
#include "common/output_hold.h"
#include "common/output_stream.h"
#include "fasta_reader.h"
#include "run_queue.h"
#include "common/stored_input.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

void run_parallel(const char* file_name, const settings& values, run_output& out, side_outputs& sides,
                  progress_meter& progress, const parallel_options& options)
{
    enter_stage(stage_threads);
    // Shared with threads that a fatal exit leaves running: never destroyed then.
    auto* q = new run_queue;
    q->options = options;
    q->options.threads = std::max(options.threads, 1);
    q->options.batch_records = std::max(options.batch_records, 1);
    q->options.chunk_bases = std::max<uint64_t>(options.chunk_bases, 1);
    q->options.lead_bases = std::min(options.lead_bases, UINT64_MAX - q->options.chunk_bases);
    q->format = out.format;
    q->values = values;
    // The writer counts; the reader's out only begins each record.
    q->tally.count_repeats = out.count_repeats;
    q->tally.draw_landscape = out.draw_landscape;
    out.count_repeats = false;
    out.draw_landscape = false;
    q->sides = &sides;
    q->heads.reports.resize(sides.reports.size());
    for (size_t i = 0; i < sides.reports.size(); ++i) {
        q->heads.reports[i].name = sides.reports[i].name;
        q->heads.reports[i].out.format = sides.reports[i].out.format;
    }
    q->keep_found = q->tally.count_repeats || q->tally.draw_landscape || !sides.reports.empty();
    // A plain file is mapped and its records parsed on the workers; a
    // catalog names each record by the records of the same name before it
    // while it is scanned, so it is read through the stream.
    stored_input stored;
    uint64_t first_record = UINT64_MAX;
    q->options.piece_bytes = std::max<uint64_t>(options.piece_bytes, 1);
    if (options.map_input && !is_catalog_format(q->format) && map_stored_input(stored)) {
        first_record = first_record_offset(stored);
        if (first_record == UINT64_MAX)
            unmap_stored_input(stored); // the stream's reader says what is wrong with its start
    }
    if (stored.data != nullptr) {
        q->stored = &stored;
        q->begin_out = &out;
        q->file_name = file_name;
    }
    // From here on the writer thread writes: what came before goes first.
    out_write(out.text);
    out.text.clear();
    begin_output_hold();
    // A thread that cannot be started (no memory for its stack) ends the
    // run before any record is read.
    std::vector<std::vector<taken_entry>> batches; // each worker's room for a batch
    std::vector<std::thread> workers;
    std::thread writer;
    try {
        batches.resize(static_cast<size_t>(q->options.threads));
        for (std::vector<taken_entry>& batch : batches)
            batch.reserve(static_cast<size_t>(q->options.batch_records));
        workers.reserve(batches.size());
        q->workers_running = static_cast<int>(batches.size());
        for (std::vector<taken_entry>& batch : batches)
            workers.emplace_back(work, std::ref(*q), std::ref(batch));
        writer = std::thread(write_in_order, std::ref(*q), std::ref(progress));
    } catch (const std::bad_alloc&) {
        out_of_memory(stage_threads);
    } catch (const std::system_error&) {
        out_of_memory(stage_threads);
    }

    std::vector<sequence_record*> spare; // frames for the next records, this thread's
    // Memory exhausted on this thread stops the reading; the writer writes
    // what was handed on before and then ends the run with the message.
    try {
        if (q->stored != nullptr) {
            read_stored_records(*q, stored, first_record, spare, out);
            the_input.at_end = 1;
        }
        while (!the_input.at_end) {
            enter_stage(stage_threads);
            sequence_record* record = take_frame(*q, spare);
            if (record == nullptr)
                break;
            enter_stage(stage_reader);
            if (!begin_record(record) || !read_and_hand_on(*q, file_name, record, out)) {
                enter_stage(stage_threads);
                keep_frame(*q, spare, record);
            }
        }
    } catch (const std::bad_alloc&) {
        std::unique_lock<std::mutex> guard = lock_queue(*q);
        q->reader_failed = 1;
        q->reader_failed_stage = current_stage();
    }
    {
        std::unique_lock<std::mutex> guard = lock_queue(*q);
        q->reading_done = 1;
        q->work_ready.notify_all();
        q->entry_done.notify_all();
        q->record_read.notify_all();
    }
    for (std::thread& t : workers)
        t.join();
    writer.join();
    if (q->stopped) {
        // Every report before the record that ends the run is written;
        // its message comes last, as on one thread.
        end_output_hold();
        if (q->stop_memory)
            out_of_memory(q->stop_stage);
        if (q->stop_error == stored_bad_char)
            say_bad_char(file_name, q->stop_bad);
        else
            say_too_long(file_name);
        fatal_exit(1);
    }
    if (q->objects_written)
        out.catalog.first_object_pending = 0;
    out.count_repeats = q->tally.count_repeats;
    out.draw_landscape = q->tally.draw_landscape;
    out.stats = q->tally.stats;
    out.shape = std::move(q->tally.shape);
    for (sequence_record* frame : spare)
        free_record(frame);
    for (sequence_record* frame : q->returned)
        free_record(frame);
    for (record_batch* batch : q->returned_batches)
        free_batch(batch);
    unmap_stored_input(stored);
    end_output_hold();
    delete q;
}
