#include "command_line.h"

#include "long_options.h"

#include <cstdio>
#include <cstring>

namespace {

const char tandril_option_string[] = "hAajpxzd:u:v:m:n:s:e:f:r:F:R:l:L:";

// Line 1 is shown with "%s" for reference: usage_text builds it with the
// program name in its place.
const char* const usage_lines[] = {
    "Usage: %s -umnsfr _fasta_file\n",
    "where:\n",
    "-a      show all (even when there is no repeat)\n",
    "-x      dont bother finding the canonical repeat unit\n",
    "-u int  max unit length [-v, 5]\n",
    "-v int  min unit length [1, -u]\n",
    "-m int  points for a match [1,)\n",
    "-n int  points for a mis-match (,-1]\n",
    "-s int  min score [5,)\n",
    "-j      adjust scores for the first unit cell.\n",
    "-e int  errors per 100 bases, -ve means ignore [-1,100].\n",
    "-p      report score as percent perfection.\n",
    "-f int  fail score (,-1]\n",
    "-d int  max degrade and still continue, in bases.\n",
    "-r int  max recursion [0, 100] (0 ==> perfect only)\n",
    "-R int  max recursion [0, 100], and do recursions only if\n",
    "        score is at least unit length times score for a match.\n",
    "        Zero implies only perfect repeats will be found.\n",
    "-A      set -r automatically (by unit cell), and set -j.\n",
    "-F int  output this many bases flanking the repeat [0, 1000].\n",
    "-L int  min length of SSR to report.\n",
    "-l int  max chars on an output line [-1,).\n",
    "        -1 means no limit, or one line no matter how long \n",
    "        0 means dont output the repeat sequence at all\n",
    "-z      do not collapse unit cell to canonical strand\n",
};

// A letter that the option string lists; ':' itself is never a letter.
const char* find_letter(const char* option_string, char letter)
{
    if (letter == '\0' || letter == ':')
        return nullptr;
    return std::strchr(option_string, letter);
}

} // namespace

int next_option(option_scanner& s, int argc, char* const argv[], const char* option_string)
{
    const char* letter = nullptr;
    if (s.group_position != nullptr) {
        ++s.group_position;
        if (*s.group_position != '\0')
            letter = s.group_position;
        else
            s.group_position = nullptr;
    }
    if (letter == nullptr) {
        if (s.option_index >= argc)
            return -1;
        const char* candidate = argv[s.option_index];
        ++s.option_index;
        bool is_option = candidate[0] == '-' || candidate[0] == '/';
        // "/data/genome.fa": an absolute path, not a group of option letters.
        bool is_path = candidate[0] == '/' && std::strchr(candidate + 1, '/') != nullptr;
        if (!is_option || is_path) {
            --s.option_index;
            s.option_argument = nullptr;
            return -1;
        }
        if (std::strcmp(candidate, "-") == 0 || std::strcmp(candidate, "--") == 0) {
            s.option_argument = nullptr;
            return -1;
        }
        letter = candidate + 1;
    }
    if (*letter == ':')
        return '?';
    const char* entry = find_letter(option_string, *letter);
    if (entry == nullptr) {
        // Also "/" alone: it names no letter.
        s.option_argument = nullptr;
        s.group_position = nullptr;
        return '?';
    }
    if (entry[1] == ':') {
        if (letter[1] != '\0') {
            s.option_argument = letter + 1;
        } else if (s.option_index < argc) {
            s.option_argument = argv[s.option_index];
            ++s.option_index;
        } else {
            s.option_argument = nullptr;
            s.group_position = nullptr;
            return '?';
        }
        s.group_position = nullptr;
        return *letter;
    }
    s.option_argument = nullptr;
    s.group_position = letter;
    return *letter;
}

int32_t read_number(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate with saturation: one past the 32-bit range is enough to know.
    const int64_t limit = static_cast<int64_t>(INT32_MAX) + 1;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
        ++p;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<int32_t>(value);
}

std::string usage_text(const char* program_name)
{
    std::string text = "Usage: ";
    text.append(program_name != nullptr ? program_name : "(null)");
    text.append(" -umnsfr _fasta_file\n");
    for (size_t i = 1; i < sizeof usage_lines / sizeof usage_lines[0]; ++i)
        text.append(usage_lines[i]);
    return text;
}

void print_usage(const char* program_name)
{
    std::string text = usage_text(program_name);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

command_line parse_command_line(int argc, char* const argv[])
{
    command_line result;
    search_params& search = result.values.search;
    report_settings& report = result.values.report;
    option_scanner scanner;
    int errors = 0;
    int gate_wanted = 0;
    for (;;) {
        if (take_long_option(scanner, argc, argv, result.values.report, result.run, errors))
            continue;
        int option = next_option(scanner, argc, argv, tandril_option_string);
        if (option == -1)
            break;
        const char* argument = scanner.option_argument;
        int32_t n = argument != nullptr ? read_number(argument) : 0;
        switch (option) {
        case 'a': report.show_all = 1; break;
        case 'x': report.find_unit = 0; break;
        case 'z': report.collapse_strand = 0; break;
        case 'j': search.adjust_first_unit = 1; break;
        case 'p': report.percent_score = 1; break;
        case 'A': search.auto_recursion = 1; break;
        case 'h': ++errors; break;
        case '?': ++errors; break;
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
    if (search.min_unit > search.max_unit)
        ++errors;
    if (gate_wanted) {
        // Kept in 64 bits: twice the largest match score does not fit in 32.
        search.recursion_gate = search.match_score;
        if (search.adjust_first_unit)
            search.recursion_gate *= 2;
    }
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
