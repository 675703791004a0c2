/*
 * Runs the extra reports of a scan side by side, each with a run_output, a text buffer and a file
 * of its own. After the clash check the files are opened; each record then goes through begin,
 * repeat and end, with full buffers sent between. Closing comes before placing, so no file gets
 * its name until all are complete. The reports share with the main output only the warning flag
 * and the record's name count.
 */
#include "side_outputs.h"

#include "common/fatal_exit.h"
#include "record_formats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void refuse(const char* name, const char* reason)
{
    std::fprintf(stderr, "unable to write report %s: %s\n", name, reason);
    fatal_exit(1);
}

// 1 when the name leads to the regular file that standard output writes.
int is_standard_output_file(const char* name)
{
    struct stat out;
    struct stat named;
    // Device and inode are compared, so another path or a link to the same file is recognised too.
    // A name that does not exist yet fails stat and gives 0.
    return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && stat(name, &named) == 0 &&
           named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

// The error number is passed in, so that a caller can put EIO where errno holds nothing.
[[noreturn]] void write_failed(const side_output& side, int error)
{
    output_file_failed(side.name, error);
}

void send(side_output& side)
{
    send_text(side.out.text, side.out.sink);
}

} // namespace

void refuse_clashing_files(const char* input_name, const run_options& run)
{
    std::vector<const char*> names;
    if (run.stats_file != nullptr)
        names.push_back(run.stats_file);
    if (run.report_file != nullptr)
        names.push_back(run.report_file);
    for (const output_target& target : run.outputs)
        names.push_back(target.file);
    // Each name is compared with those before it, so every pair is checked once: the third name
    // against the first and the second.
    for (size_t i = 0; i < names.size(); ++i) {
        if (input_name != nullptr && same_file(input_name, names[i]))
            refuse(names[i], "it is the input file");
        // Comparing the text catches a name given twice even when no such file exists yet;
        // same_file is there for different spellings of one file.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(names[i], names[j]) == 0 || same_file(names[i], names[j]))
                refuse(names[i], "it is named for two outputs");
        // A terminal, a pipe or /dev/null takes both writers; a regular
        // file would be replaced under standard output's feet.
        if (is_standard_output_file(names[i]))
            refuse(names[i], "it is standard output");
    }
}

side_outputs open_side_outputs(const run_options& run)
{
    side_outputs sides;
    sides.reports.resize(run.outputs.size());
    for (size_t i = 0; i < run.outputs.size(); ++i) {
        side_output& side = sides.reports[i];
        // Only the pointer is kept, here and in the sink, so the run options must outlive the
        // reports.
        side.name = run.outputs[i].file;
        // The summary and the page are counted once, by standard output's report.
        side.out.format = run.outputs[i].format;
        side.out.catalog.first_object_pending = 1;
        if (!open_replaced_file(side.file, side.name)) {
            std::fprintf(stderr, "unable to open output file %s: %s\n", side.name, std::strerror(errno));
            fatal_exit(1);
        }
        // A repeat of many Mbp goes to the file as it is written.
        side.out.sink.kind = sink_file;
        // The stream can be handed over only after the open above has succeeded.
        side.out.sink.file = side.file.stream;
        side.out.sink.name = side.name;
        write_run_header(side.out);
    }
    return sides;
}

// Must run after the main output has begun the record, because it starts from the warning flag and
// the name count found there.
void side_outputs_begin_record(side_outputs& sides, sequence_record& record, run_output& main_output)
{
    // Every catalog counts the same names in the same order, so any
    // catalog's count is the record's; the other formats set it to 0.
    uint32_t name_seen_before = record.name_seen_before;
    int warned = main_output.names.warned_comment;
    for (side_output& side : sides.reports) {
        // The flag passes from report to report: if the second one warns, the third starts with 1
        // and stays quiet, and the main output takes it over for later records.
        side.out.names.warned_comment = warned;
        begin_record_output(side.out, record);
        warned = side.out.names.warned_comment;
        if (is_catalog_format(side.out.format))
            name_seen_before = record.name_seen_before;
        // Cleared for each record, so that its first repeat brings the record prefix with it.
        side.already_reported = 0;
    }
    record.name_seen_before = name_seen_before;
    main_output.names.warned_comment = warned;
}

void side_outputs_repeat(side_outputs& sides, const sequence_record& record, const found_repeat& repeat,
                         const report_settings& report)
{
    // A repeat that fails the filters returns 0 and leaves the flag alone, so the prefix still
    // waits for the first repeat that is written.
    for (side_output& side : sides.reports)
        if (write_repeat(side.out, record, repeat, report, side.already_reported))
            side.already_reported = 1;
}

void side_outputs_end_record(side_outputs& sides, const sequence_record& record, const report_settings& report)
{
    for (side_output& side : sides.reports) {
        // A record whose repeats all failed the filters counts as one without repeats. The line
        // must come before the record is ended.
        if (!side.already_reported && report.show_all)
            write_no_repeat(side.out, record, report);
        end_record_output(side.out, record, report);
    }
}

void side_outputs_send(side_outputs& sides, size_t min_size)
{
    for (side_output& side : sides.reports)
        if (side.out.text.size() >= min_size)
            send(side);
}

void close_side_outputs(side_outputs& sides)
{
    for (side_output& side : sides.reports) {
        write_run_footer(side.out);
        send(side);
        // The footer and the remaining text must be out before the file is closed. A failure that
        // leaves errno at 0 is reported as EIO.
        if (!close_replaced_file(side.file))
            write_failed(side, errno != 0 ? errno : EIO);
    }
}

void place_side_outputs(side_outputs& sides)
{
    for (side_output& side : sides.reports) {
        // A failure here ends the process, with the files placed before it already under their
        // final names.
        if (!place_replaced_file(side.file))
            write_failed(side, errno != 0 ? errno : EIO);
    }
    sides.reports.clear();
}
