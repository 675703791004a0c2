/*
 * Keeps a set of extra reports in step with one scan. output_files_distinct has to run before
 * open_side_outputs, since opening empties a file. After that, record starts, repeats and
 * no-repeat lines gather in each report's own text buffer, side_outputs_send moves large buffers
 * to their files, and close_side_outputs writes the rest. A failed open or write ends the process,
 * so callers get no error to handle.
 */
#include "side_outputs.h"

#include "output_stream.h"
#include "record_formats.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file as the system knows it, when it exists.
struct file_identity {
    int exists = 0;
    dev_t device = 0;
    ino_t inode = 0;
    int regular = 0;
};

// stat follows symbolic links, so a link and its target get one identity. A null name or a failed
// stat leaves exists at 0, which same_file never matches.
file_identity identity_of(const char* name)
{
    file_identity id;
    struct stat info;
    if (name != nullptr && stat(name, &info) == 0) {
        id.exists = 1;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.regular = S_ISREG(info.st_mode) ? 1 : 0;
    }
    return id;
}

file_identity identity_of_stdout()
{
    file_identity id;
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) == 0) {
        id.exists = 1;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.regular = S_ISREG(info.st_mode) ? 1 : 0;
    }
    return id;
}

bool same_file(const file_identity& a, const file_identity& b)
{
    // Inode numbers are unique only within one device, so both must agree.
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

int refuse(const char* name, const char* reason)
{
    std::fprintf(stderr, "output file %s %s\n", name, reason);
    return 0;
}

[[noreturn]] void write_failed(const side_output& side, int error)
{
    std::fprintf(stderr, "error writing output file %s: %s\n", side.name, std::strerror(error));
    fatal_exit(1);
}

void send(side_output& side)
{
    std::string& text = side.out.text;
    // A short count means failure; EIO stands in when errno gives no reason. Text accepted here
    // may still sit in the stream's buffer until close_side_outputs flushes it.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), side.file) != text.size())
        write_failed(side, errno != 0 ? errno : EIO);
    text.clear();
}

} // namespace

int output_files_distinct(const char* input_name, const run_options& run)
{
    std::vector<const char*> names;
    if (run.stats_file != nullptr)
        names.push_back(run.stats_file);
    if (run.report_file != nullptr)
        names.push_back(run.report_file);
    for (const output_target& target : run.outputs)
        names.push_back(target.file);
    const file_identity input = identity_of(input_name);
    const file_identity standard_output = identity_of_stdout();
    std::vector<file_identity> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        const file_identity id = identity_of(names[i]);
        if ((input_name != nullptr && std::strcmp(names[i], input_name) == 0) || same_file(id, input))
            return refuse(names[i], "is the input file");
        // Names are compared as well because a file not yet created has no identity. seen[j]
        // exists for every earlier name, as a pass that does not return ends by adding its entry.
        for (size_t j = 0; j < i; ++j)
            if (std::strcmp(names[i], names[j]) == 0 || same_file(id, seen[j]))
                return refuse(names[i], "is named twice");
        // Two writers of one regular file would overwrite each other's
        // text; a terminal or /dev/null takes both.
        if (standard_output.regular && same_file(id, standard_output))
            return refuse(names[i], "is also standard output");
        seen.push_back(id);
    }
    return 1;
}

side_outputs open_side_outputs(const run_options& run, const settings& values)
{
    side_outputs sides;
    sides.reports.resize(run.outputs.size());
    for (size_t i = 0; i < run.outputs.size(); ++i) {
        side_output& side = sides.reports[i];
        // Only the pointer is kept, so the name must last until the reports are closed.
        side.name = run.outputs[i].file;
        side.values = values;
        side.values.output_format = run.outputs[i].format;
        // The summary and the page are counted once, by standard output's report.
        side.values.collect_stats = 0;
        side.values.collect_landscape = 0;
        side.file = std::fopen(side.name, "w");
        if (side.file == nullptr) {
            std::fprintf(stderr, "unable to open output file %s: %s\n", side.name, std::strerror(errno));
            fatal_exit(1);
        }
        // The header waits in the buffer until the first send.
        append_format_header(side.out.text, side.values);
    }
    return sides;
}

void side_outputs_begin_record(side_outputs& sides, const sequence_record& record)
{
    // The native format gets its record prefix together with its first repeat instead.
    for (side_output& side : sides.reports)
        if (side.values.output_format != format_native)
            append_format_record_start(side.out.text, record, side.values, side.declared_regions);
}

void side_outputs_repeat(side_outputs& sides, const sequence_record& record, const found_repeat& repeat,
                         int already_reported)
{
    // The reports all get the same already_reported, and the caller's own flag is not changed
    // here.
    for (side_output& side : sides.reports)
        report_repeat(record, repeat, already_reported, side.values, side.out);
}

void side_outputs_no_repeat(side_outputs& sides, const sequence_record& record)
{
    for (side_output& side : sides.reports)
        report_no_repeat(record, side.values, side.out);
}

void side_outputs_send(side_outputs& sides, size_t min_size)
{
    // With min_size 1000, a buffer of 999 bytes waits and one of 1000 is sent.
    for (side_output& side : sides.reports)
        if (side.out.text.size() >= min_size)
            send(side);
}

void close_side_outputs(side_outputs& sides)
{
    for (side_output& side : sides.reports) {
        send(side);
        bool failed = std::fflush(side.file) != 0 || std::ferror(side.file) != 0;
        // Saved before fclose, which may overwrite errno.
        int error = errno;
        // The file is closed even after a failed flush, but the earlier error is the one reported.
        if (std::fclose(side.file) != 0 && !failed) {
            failed = true;
            error = errno;
        }
        if (failed)
            write_failed(side, error != 0 ? error : EIO);
    }
    sides.reports.clear();
}
