/*
 * Recognises the "--word" options of the command line, stores their values in the run and report
 * settings, and prints the help and version texts. take_long_option takes one argument from the
 * scanner, finds its name in a table, settles where its value comes from, and converts and stores
 * it in a switch. The small readers above it signal bad text by their return value, which becomes
 * an addition to the error total, so parsing goes on. format_given and stdout_output tie --format
 * and --output together, so that only one of them sets the format of standard output.
 */
#include "long_options.h"

#include "common/gzip_inflater.h"
#include "common/output_stream.h"
#include "usage_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef TANDRIL_VERSION
// A build may define this itself, but it must be a quoted string literal: print_version joins it
// to the literals beside it at compile time.
#define TANDRIL_VERSION "unknown"
#endif

namespace {

// The order here is free, because a table row names its id explicitly. A new option needs an id, a
// row in long_options and a case in the switch of take_long_option; without the case it would be
// accepted and do nothing.
enum long_option_id {
    long_help,
    long_version,
    long_progress,
    long_format,
    long_stats,
    long_report,
    long_threads,
    long_motif,
    long_min_copies,
    long_min_span,
    long_acgt_only,
    long_merge_adjacent,
    long_input,
    long_output,
};

// How an option takes its value.
enum value_rule { no_value, needs_value, attached_value_only };

struct long_option {
    const char* name;
    long_option_id id;
    // Decides whether the switch may read the value: under needs_value it is a non-null pointer,
    // though perhaps to empty text, and under attached_value_only it may be null.
    value_rule value;
};

// Names stand without their leading dashes and are matched whole, so an abbreviation such as
// "--min" is unknown.
const long_option long_options[] = {
    {"help", long_help, no_value},
    {"version", long_version, no_value},
    {"progress", long_progress, no_value},
    {"format", long_format, needs_value},
    {"stats", long_stats, needs_value},
    {"report", long_report, needs_value},
    {"threads", long_threads, needs_value},
    {"motif", long_motif, needs_value},
    {"min-copies", long_min_copies, needs_value},
    {"min-span", long_min_span, needs_value},
    {"acgt-only", long_acgt_only, no_value},
    {"merge-adjacent", long_merge_adjacent, attached_value_only}, // "--merge-adjacent 3" would read 3 as the file
    {"input", long_input, needs_value},
    {"output", long_output, needs_value},
};

// In the order of the output_format values.
const char* const format_names[] = {"native", "bed",    "gff3",    "tsv",   "trgt",
                                    "hipstr", "gangstr", "longtr", "expansionhunter"};

// In the order of the motif_kind values.
const char* const motif_names[] = {"canonical", "reference", "strand"};

// The help text: every option with its default and the values it accepts,
// as parse_command_line tests them.
const char help_text[] =
    "Usage: %s [options] fasta_file\n"
    "       %s [options] --input=FILE      (FILE - reads standard input)\n"
    "Finds short tandem repeats (units of 1 to 5 bases) in the records of a\n"
    "FASTA file (plain or gzip) and writes one report per repeat.\n"
    "\n"
    "Each option with (default; accepted values).  The numbers of letter\n"
    "options are decimal digits after an optional sign; text after them is\n"
    "ignored.  Those of long options are digits alone.  Values beyond\n"
    "-2147483648 to 2147483647 count as the nearer end.\n"
    "\n"
    "Search:\n"
    "-v N    shortest unit searched, in bases        (2; 1 to 5, at most -u)\n"
    "-u N    longest unit searched, in bases         (5; 1 to 5)\n"
    "-m N    points for a match                      (1; 1 and above)\n"
    "-n N    points for a mismatch                   (-6; -1 and below)\n"
    "-s N    a repeat must score above N             (8; 1 and above)\n"
    "-f N    an extension gives up at this score     (-1; -1 and below)\n"
    "-r N    nesting of substitution, deletion and insertion trials;\n"
    "        0 finds perfect repeats only            (5; 0 and above)\n"
    "-R N    as -r, and branch only while the score exceeds the fail\n"
    "        score by the unit length times the match points (twice\n"
    "        that with -j)                           (off; 0 and above)\n"
    "-d N    an extension goes on while less than N mismatch penalties\n"
    "        below its best                          (1000; 1 and above)\n"
    "-e N    errors allowed per 100 bases; negative: no filter\n"
    "                                                (-1; 100 and below)\n"
    "-j      the first unit earns match points       (off)\n"
    "-A      -r by unit length (1 below 3 bases, else 2), and -j (off)\n"
    "        With -r 0 or -R 0 a mismatch costs -60000 whatever -n says.\n"
    "\n"
    "Report:\n"
    "-L N    shortest repeat reported, in bases      (0; 0 and above)\n"
    "-F N    flanking bases printed beside the repeat, one flank line\n"
    "        instead of the bases                    (0; 0 to 1000)\n"
    "-l N    bases per output line; -1 no limit, 0 no bases\n"
    "                                                (60; -1 and above)\n"
    "-a      a line also for a record without repeats (off)\n"
    "-x      do not name the canonical unit          (off)\n"
    "-z      name the unit on its own strand         (off)\n"
    "-p      print the score as percent perfection   (off)\n"
    "-h      the short usage text on standard error, status 2\n"
    "\n"
    "Long options (--name=VALUE or --name VALUE, except --merge-adjacent):\n"
    "--format=FMT      native (default, with bases), bed, gff3, tsv (one\n"
    "                  repeat a line), or a genotyper's catalog: trgt,\n"
    "                  hipstr, gangstr, longtr, expansionhunter (JSON)\n"
    "--motif=WHICH     the unit name in bed, gff3 and tsv: canonical (the\n"
    "                  default; on its own strand under -z), reference (as\n"
    "                  it reads on the + strand) or strand\n"
    "--min-copies=N    report repeats of at least N copies, span / unit\n"
    "                  length (0: no test; 0 to 1000000, up to 3 decimals)\n"
    "--min-span=BP     report repeats of at least BP bases, first to last\n"
    "                  (0; 0 and above)\n"
    "--acgt-only       report only repeats without N bases (off)\n"
    "--merge-adjacent[=GAP]  catalogs: join loci of the same motif at most\n"
    "                  GAP bases apart (off; GAP 1 when not given; 0 and\n"
    "                  above); runs on one thread\n"
    "--input=FILE      the input file; - for standard input\n"
    "--stats=FILE      write a tab-separated summary of the run to FILE\n"
    "--report=FILE     write the run's summary with plots as one HTML page\n"
    "                  to FILE (self-contained: nothing is fetched)\n"
    "--output=FMT:FILE also write the repeats in format FMT to FILE, from\n"
    "                  the same scan (repeatable); FILE - is standard\n"
    "                  output, in place of --format; runs on one thread\n"
    "--threads=N       scan on N threads, with the same output byte for\n"
    "                  byte (1; 1 and above, more than 256 count as 256);\n"
    "                  --stats and --report run on one thread\n"
    "--progress        bases and records done on standard error, only\n"
    "                  when it is a terminal (off)\n"
    "--help            this text on standard output, status 0\n"
    "--version         the name and version, status 0\n"
    "A file that begins with the gzip magic bytes (gzip, bgzip) is inflated.\n";

// The index of value among names, or -1.
int choice_of(const char* value, const char* const* names, int count)
{
    // The match is exact and case-sensitive: "gff3" gives 2, while "GFF3" and empty text give -1.
    // Callers cast the index straight to an enum, so a name list in another order than its enum
    // would silently select the wrong value.
    for (int i = 0; i < count; ++i)
        if (std::strcmp(value, names[i]) == 0)
            return i;
    return -1;
}

// FORMAT:FILE of --output: a known format, a colon, a file name of at
// least one character (the first colon ends the format; the name may hold
// more).  "-" as the file sets the format of standard output, as --format
// does; standard output takes one of them only.
int add_output(const char* value, run_options& run)
{
    const char* colon = std::strchr(value, ':');
    // "bed" and "bed:" both fail here, while "bed:a:b.txt" goes on with format "bed" and file
    // "a:b.txt".
    if (colon == nullptr || colon[1] == '\0')
        return 0;
    // The format is copied out because choice_of compares whole terminated strings, and in value
    // the name runs on into the colon. With ":x" the copy is empty and matches no format.
    const std::string format_name(value, static_cast<size_t>(colon - value));
    const int choice = choice_of(format_name.c_str(), format_names, sizeof format_names / sizeof format_names[0]);
    if (choice < 0)
        return 0;
    const char* file = colon + 1;
    if (std::strcmp(file, "-") == 0) {
        // Refuses a second "-" target as well as one that follows --format. The opposite order,
        // --format after a "-" target, is caught in the long_format case, so the conflict is found
        // whichever comes first.
        if (run.stdout_output || run.format_given)
            return 0;
        // Standard output gets no entry in run.outputs; it is described by run.format and this
        // flag alone.
        run.stdout_output = 1;
        run.format = static_cast<output_format>(choice);
        return 1;
    }
    output_target target;
    target.format = static_cast<output_format>(choice);
    target.file = file;
    run.outputs.push_back(target);
    return 1;
}

// More threads than this only add overhead; a larger request is lowered to it.
constexpr int most_threads = 256;

// A count: decimal digits only, at least one, saturating at `most`.
// Returns 0 for any other text.
int read_count(const char* text, int64_t most, int64_t& value)
{
    if (*text == '\0')
        return 0;
    // The result is built in place, so after a return of 0 it may hold the digits read before the
    // bad character. Callers use it only after a return of 1.
    value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Digits are still checked once the value has reached its limit, so "999x" fails even with
        // a limit of 256.
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + (*p - '0');
        // Lowering at each digit, not at the end, keeps the next multiplication by ten within
        // int64_t for the limits used here, however long the text is. With a limit of 256, "3000"
        // goes 3, 30, 300 lowered to 256, then 2560 lowered to 256.
        if (value > most)
            value = most;
    }
    return 1;
}

// Most copies --min-copies accepts, and the decimals it reads.
constexpr int64_t most_copies = 1000000;
// The scaling in read_copies multiplies by a literal 1000, which has to stay ten to this power.
constexpr int copy_decimals = 3;

// A number of copies: digits, optionally '.' and up to three more digits,
// at most most_copies; stored in thousandths.  Returns 0 for other text.
int read_copies(const char* text, int64_t& milli)
{
    const char* p = text;
    int64_t whole = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        whole = whole * 10 + (*p - '0');
        // Unlike read_count, too large a number is refused, not lowered. Leaving at the first
        // excess also keeps whole small, whatever the number of digits.
        if (whole > most_copies)
            return 0;
    }
    int64_t fraction = 0;
    int decimals = 0;
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            // A fourth decimal is an error, not rounded away, even when it is a zero: "2.5000"
            // fails.
            if (++decimals > copy_decimals)
                return 0;
            fraction = fraction * 10 + (*p - '0');
        }
        // A point must have a digit after it, so "2." fails; ".5" fails below because digits is
        // still 0.
        if (decimals == 0)
            return 0;
    }
    if (*p != '\0' || digits == 0)
        return 0;
    // Pads the fraction to thousandths: "2.5" has fraction 5 and one decimal, becomes 500 in two
    // steps, and gives 2500. "0.05" has two decimals and becomes 50.
    for (int i = decimals; i < copy_decimals; ++i)
        fraction *= 10;
    milli = whole * 1000 + fraction;
    // The test on whole lets 1000000 through with a fraction, so the sum is tested again:
    // "1000000.001" is 1000000001 thousandths and fails. milli is already written by then, and
    // counts only when the return is 1.
    return milli <= most_copies * 1000;
}

} // namespace

// Once the argument is recognised as a long option the return is 1 even at a fault, because the
// argument has been consumed; faults show only in errors, which is added to and never reset here.
int take_long_option(option_scanner& scanner, int argc, char* const argv[], report_settings& report,
                     run_options& run, int& errors)
{
    if (scanner.group_position != nullptr && scanner.group_position[1] != '\0')
        return 0; // still inside a group such as -ajp
    if (scanner.option_index >= argc)
        return 0;
    const char* argument = argv[scanner.option_index];
    // The tests run left to right and stop at the first mismatch, so an empty argument or a lone
    // "-" is not read past its end. A bare "--" is left to the caller.
    if (argument[0] != '-' || argument[1] != '-' || argument[2] == '\0')
        return 0;
    // A group whose last letter was reached is finished; clearing the pointer leaves the scanner
    // between arguments, at the one after this option.
    scanner.group_position = nullptr;
    ++scanner.option_index;

    const char* name = argument + 2;
    const char* equals = std::strchr(name, '=');
    // The length is compared along with the letters because the name may be followed by "=VALUE",
    // and strncmp alone would let a longer name in the table match a shorter one typed.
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
    if (found->value == needs_value) {
        if (equals != nullptr) {
            value = equals + 1;
        } else if (scanner.option_index < argc) {
            // The next argument is taken whatever it looks like, which lets "--input -" work; it
            // also means that in "--format --help" the second word is read as a format name.
            value = argv[scanner.option_index];
            ++scanner.option_index;
        } else {
            ++errors;
            return 1;
        }
    } else if (found->value == attached_value_only) {
        // Null means no gap was given. "--merge-adjacent=" is different: it gives empty text,
        // which read_count refuses.
        value = equals != nullptr ? equals + 1 : nullptr;
    } else if (equals != nullptr) {
        ++errors; // a flag takes no value
        return 1;
    }
    int64_t number = 0;
    switch (found->id) {
    case long_help: run.help = 1; break;
    case long_version: run.version = 1; break;
    case long_progress: run.progress = 1; break;
    case long_format: {
        int choice = choice_of(value, format_names, sizeof format_names / sizeof format_names[0]);
        if (choice >= 0)
            run.format = static_cast<output_format>(choice);
        // The condition is a single truth value, so an unknown format after a "-" target adds one
        // error, not two.
        errors += choice < 0 || run.stdout_output;
        // Set even for an unknown name. A repeated --format is accepted and the last known name
        // stands.
        run.format_given = 1;
        break;
    }
    case long_output: errors += !add_output(value, run); break;
    case long_motif: {
        int choice = choice_of(value, motif_names, sizeof motif_names / sizeof motif_names[0]);
        if (choice >= 0)
            report.motif_name = static_cast<motif_kind>(choice);
        errors += choice < 0;
        break;
    }
    case long_stats:
        run.stats_file = value;
        errors += value[0] == '\0';
        break;
    case long_threads:
        // "0" is a valid count to read_count, so the lower bound is tested separately; "300" is
        // accepted and becomes 256.
        if (read_count(value, most_threads, number) && number >= 1) {
            run.threads = static_cast<int>(number);
        } else {
            run.threads = 1;
            ++errors;
        }
        break;
    case long_report:
        run.report_file = value;
        errors += value[0] == '\0';
        break;
    case long_min_copies:
        if (read_copies(value, number))
            report.min_copies_milli = number;
        else
            ++errors;
        break;
    case long_min_span:
        // read_count lowers its result to INT32_MAX, so the cast to 32 bits loses nothing:
        // 3000000000 is stored as 2147483647.
        if (read_count(value, INT32_MAX, number))
            report.min_span = static_cast<int32_t>(number);
        else
            ++errors;
        break;
    case long_acgt_only: report.acgt_only = 1; break;
    case long_merge_adjacent:
        if (value == nullptr)
            report.merge_gap = 1;
        else if (read_count(value, INT32_MAX, number))
            report.merge_gap = static_cast<int32_t>(number);
        else
            ++errors;
        break;
    case long_input:
        run.input_file = value;
        // "--input=" passes the needs_value test with empty text, so an empty file name is counted
        // as a fault here, as for --stats and --report.
        errors += value[0] == '\0';
        break;
    }
    return 1;
}

void print_help(const char* program_name)
{
    // main passes null when the argument list is empty, and a std::string must not be built from a
    // null pointer.
    const std::string name = program_name != nullptr ? program_name : "tandril";
    std::string text;
    for (const char* p = help_text; *p != '\0'; ++p) {
        // The name is put in by hand at each "%s", so help_text is not a printf format: another
        // percent sign in it would be copied as it stands and needs no doubling. Looking at p[1]
        // is within bounds because p[0] is not the terminator.
        if (p[0] == '%' && p[1] == 's') {
            text.append(name);
            ++p;
        } else {
            text.push_back(*p);
        }
    }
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
