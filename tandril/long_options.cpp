#include "long_options.h"

#include "gzip_inflater.h"
#include "output_stream.h"

#include <cstring>
#include <string>

#ifndef TANDRIL_VERSION
#define TANDRIL_VERSION "unknown"
#endif

namespace {

enum long_option_id {
    long_help, long_version, long_progress, long_format, long_stats, long_report, long_threads, long_output,
};

struct long_option {
    const char* name;
    long_option_id id;
    int takes_value;
};

const long_option long_options[] = {
    {"help", long_help, 0},         {"version", long_version, 0}, {"progress", long_progress, 0},
    {"format", long_format, 1},     {"stats", long_stats, 1},     {"report", long_report, 1},
    {"threads", long_threads, 1},   {"output", long_output, 1},
};

const char* const format_names[] = {"native", "bed", "gff3", "tsv"};

// The help lines that follow the usage text.
const char* const long_option_lines[] = {
    "long options:\n",
    "--help          show this text on standard output and exit\n",
    "--version       show the name and version and exit\n",
    "--format=FMT    output format: native (the report above, the default),\n",
    "                bed, gff3 or tsv: one repeat a line and no bases;\n",
    "                -l and -F do not apply to them, -a adds a tsv row only\n",
    "--stats=FILE    write a tab-separated summary of the run to FILE\n",
    "--report=FILE   write the run's summary with plots as one HTML page\n",
    "                to FILE (self-contained: nothing is fetched)\n",
    "--output=FMT:FILE\n",
    "                also write the report in format FMT to FILE, from the\n",
    "                same scan (repeatable); FILE - is standard output, in\n",
    "                place of --format; a run with more than one report or\n",
    "                with --stats or --report runs on one thread\n",
    "--progress      show bases and records done on standard error,\n",
    "                only when standard error is a terminal\n",
    "--threads=N     scan on N threads (default 1), with the same output\n",
    "                byte for byte; --stats and --report run on one thread\n",
    "A file that begins with the gzip magic bytes (gzip, bgzip) is inflated.\n",
};

int set_format(const char* value, settings& values)
{
    for (int i = 0; i < static_cast<int>(sizeof format_names / sizeof format_names[0]); ++i) {
        if (std::strcmp(value, format_names[i]) == 0) {
            values.output_format = i;
            return 1;
        }
    }
    return 0;
}

// More threads than this only add overhead; a larger request is lowered to it.
constexpr int most_threads = 256;

// A thread count: decimal digits only, at least 1.  Returns 0 for any other text.
int read_thread_count(const char* text)
{
    if (*text == '\0')
        return 0;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        if (value > most_threads)
            value = most_threads;
    }
    return value;
}

// FORMAT:FILE of --output: a known format, a colon, a file name of at
// least one character (the first colon ends the format; the name may hold
// more).  "-" as the file sets the format of standard output, as --format
// does; standard output takes one of them only.
int add_output(const char* value, settings& values, run_options& run)
{
    const char* colon = std::strchr(value, ':');
    if (colon == nullptr || colon[1] == '\0')
        return 0;
    std::string format_name(value, static_cast<size_t>(colon - value));
    settings parsed;
    if (!set_format(format_name.c_str(), parsed))
        return 0;
    const char* file = colon + 1;
    if (std::strcmp(file, "-") == 0) {
        if (run.stdout_output || run.format_given)
            return 0;
        run.stdout_output = 1;
        values.output_format = parsed.output_format;
        return 1;
    }
    output_target target;
    target.format = parsed.output_format;
    target.file = file;
    run.outputs.push_back(target);
    return 1;
}

} // namespace

int take_long_option(option_scanner& scanner, int argc, char* const argv[], settings& values, run_options& run,
                     int& errors)
{
    if (scanner.group_position != nullptr && scanner.group_position[1] != '\0')
        return 0; // still inside a group such as -ajp
    if (scanner.option_index >= argc)
        return 0;
    const char* argument = argv[scanner.option_index];
    if (argument[0] != '-' || argument[1] != '-' || argument[2] == '\0')
        return 0;
    scanner.group_position = nullptr;
    ++scanner.option_index;

    const char* name = argument + 2;
    const char* equals = std::strchr(name, '=');
    size_t name_length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    const long_option* found = nullptr;
    for (const long_option& option : long_options)
        if (std::strlen(option.name) == name_length && std::strncmp(option.name, name, name_length) == 0)
            found = &option;
    if (found == nullptr) {
        ++errors;
        return 1;
    }
    const char* value = nullptr;
    if (found->takes_value) {
        if (equals != nullptr) {
            value = equals + 1;
        } else if (scanner.option_index < argc) {
            value = argv[scanner.option_index];
            ++scanner.option_index;
        } else {
            ++errors;
            return 1;
        }
    } else if (equals != nullptr) {
        ++errors; // a flag takes no value
        return 1;
    }
    switch (found->id) {
    case long_help: run.help = 1; break;
    case long_version: run.version = 1; break;
    case long_progress: run.progress = 1; break;
    case long_format:
        errors += !set_format(value, values) || run.stdout_output;
        run.format_given = 1;
        break;
    case long_output: errors += !add_output(value, values, run); break;
    case long_stats:
        run.stats_file = value;
        values.collect_stats = 1;
        errors += value[0] == '\0';
        break;
    case long_threads:
        run.threads = read_thread_count(value);
        if (run.threads < 1) {
            run.threads = 1;
            ++errors;
        }
        break;
    case long_report:
        run.report_file = value;
        values.collect_stats = 1;
        values.collect_landscape = 1;
        errors += value[0] == '\0';
        break;
    }
    return 1;
}

void print_help(const char* program_name)
{
    std::string text = usage_text(program_name);
    for (const char* line : long_option_lines)
        text.append(line);
    out_write(text);
    out_flush();
}

void print_version()
{
    std::string text = "tandril " TANDRIL_VERSION " (gzip input: ";
    text.append(inflater_library());
    text.append(")\n");
    out_write(text);
    out_flush();
}
