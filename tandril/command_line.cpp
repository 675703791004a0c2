/*
 * Turns the arguments into settings in one pass over long and short options, which share one
 * scanner. Wrong values are counted rather than stopping the scan; the checks between options and
 * the derived values come after the loop, when the order of the options no longer matters. The
 * file name and ok are set last, and only when no error was counted.
 */
#include "command_line.h"

#include "long_options.h"

#include <cstring>

namespace {

const char tandril_option_string[] = "hAajpxzd:u:v:m:n:s:e:f:r:F:R:l:L:";

} // namespace

command_line parse_command_line(int argc, char* const argv[])
{
    command_line result;
    search_params& search = result.values.search;
    report_settings& report = result.values.report;
    option_scanner scanner;
    int errors = 0;
    int gate_wanted = 0;
    for (;;) {
        // A long option taken here restarts the loop, so next_option sees only what is left.
        if (take_long_option(scanner, argc, argv, result.values.report, result.run, errors))
            continue;
        int option = next_option(scanner, argc, argv, tandril_option_string);
        if (option == -1)
            break;
        const char* argument = scanner.option_argument;
        // Options without an argument get 0, which their cases ignore.
        int32_t n = argument != nullptr ? read_number(argument) : 0;
        switch (option) {
        case 'a': report.show_all = 1; break;
        case 'x': report.find_unit = 0; break;
        case 'z': report.collapse_strand = 0; break;
        case 'j': search.adjust_first_unit = 1; break;
        case 'p': report.percent_score = 1; break;
        case 'A': search.auto_recursion = 1; break;
        // Asking for help counts as an error, so ok stays 0.
        case 'h': ++errors; break;
        case '?': ++errors; break;
        // The value is stored even when out of range; the error count alone keeps the settings
        // from being used.
        case 'u': search.max_unit = n; errors += n < 1 || n > 5; break;
        case 'v': search.min_unit = n; errors += n < 1 || n > 5; break;
        case 'm': search.match_score = n; errors += n < 1; break;
        case 'n': search.mismatch_score = n; errors += n > -1; break;
        case 's': search.min_score = n; errors += n < 1; break;
        case 'e': search.errors_per_100 = n; errors += n > 100; break;
        case 'f': search.fail_score = n; errors += n > -1; break;
        case 'd': search.max_degrade = n; errors += n < 1; break;
        case 'r': search.max_recursion = n; errors += n < 0; break;
        case 'R': search.max_recursion = n; gate_wanted = 1; errors += n < 0; break;
        case 'F': report.flank_length = n; errors += n < 0 || n > 1000; break;
        case 'L': search.min_length = n; errors += n < 0; break;
        case 'l': report.line_width = n; errors += n < -1; break;
        default: break;
        }
    }
    // With -u 2 -v 3 each value passes its own test and only this one fails.
    if (search.min_unit > search.max_unit)
        ++errors;
    // Waits for the final match score and -j: -R 3 -m 5 -j gives a gate of 10.
    if (gate_wanted) {
        // Kept in 64 bits: twice the largest match score does not fit in 32.
        search.recursion_gate = search.match_score;
        if (search.adjust_first_unit)
            search.recursion_gate *= 2;
    }
    // Overrides a value given by -n, so it has to follow the loop.
    if (search.max_recursion == 0)
        search.mismatch_score = -60000;
    if (result.run.input_file != nullptr) {
        // Named by --input: no operand may follow.  "-" is standard input.
        if (errors == 0 && scanner.option_index == argc) {
            const char* name = result.run.input_file;
            result.file_name = std::strcmp(name, "-") == 0 ? "/dev/stdin" : name;
            result.ok = 1;
        }
    } else if (errors == 0 && scanner.option_index == argc - 1) {
        result.file_name = argv[scanner.option_index];
        result.ok = 1;
    }
    return result;
}
