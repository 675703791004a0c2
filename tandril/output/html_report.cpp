/*
 * Builds a run's report as one self-contained HTML string and puts it in a file. html_report_text
 * writes the page head with its style sheet, then calls one append function per section; each adds
 * finished markup to the same string, so call order is page order. The sections read counts
 * through the stats, values and shape pointers of the input, which must be set, and pass bars,
 * columns or shares to the SVG chart functions. Output takes three steps in order:
 * open_html_report, write_html_report, place_html_report; a failure in one ends the program.
 */
#include "html_report.h"

#include "canonical_unit.h"
#include "common/fatal_exit.h"
#include "svg_chart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#ifndef TANDRIL_VERSION
// Has to be a string literal, because the page footer joins it to the neighbouring literals by
// plain concatenation.
#define TANDRIL_VERSION "unknown"
#endif

namespace {

// Indexed directly by unit length; the empty entry keeps index 0 occupied so that 1 to 5 need no
// offset.
const char* const unit_length_names[] = {
    "", "mononucleotide", "dinucleotide", "trinucleotide", "tetranucleotide", "pentanucleotide",
};

// Bins of reported lengths, counted in copies of the unit (a trimmed repeat
// holds whole copies): one bin per copy count up to 12, then wider bins;
// the last is open above.
const uint64_t copy_bin_starts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 21, 31, 51, 101, 201, 501};
// Taken from the table, so a changed boundary reaches the binning, the labels and the panel widths
// together. The starts must keep rising, since the bin search stops at the first one above the
// copy count.
constexpr size_t copy_bin_count = sizeof copy_bin_starts / sizeof copy_bin_starts[0];

// Units shown in the chart of the most frequent ones.
constexpr size_t top_unit_count = 20;

// Written unchanged into the page's style element. The class names num, lead, empty, table-wrap,
// multiples and settings are repeated in the markup below, so renaming one means changing both
// places.
const char page_style[] = R"(
:root { color-scheme: light; }
body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
       color: #1a1a1a; background: #fff; margin: 0 auto; padding: 0 1rem 2rem; max-width: 52rem; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 1.2rem 0 0.4rem; overflow-wrap: anywhere; }
h2 { font-size: 1.2rem; margin: 1.8rem 0 0.5rem; border-bottom: 1px solid #ccc; padding-bottom: 0.2rem; }
h3 { font-size: 1rem; margin: 1rem 0 0.3rem; }
p.lead { margin: 0 0 1rem; color: #444; }
.table-wrap { overflow-x: auto; }
table { border-collapse: collapse; margin: 0.3rem 0 0.8rem; font-variant-numeric: tabular-nums; }
th, td { border-bottom: 1px solid #ddd; padding: 0.2rem 0.7rem 0.2rem 0; text-align: left; vertical-align: top; }
td.num, th.num { text-align: right; }
code { font-size: 0.9em; overflow-wrap: anywhere; }
figure.chart { margin: 0.5rem 0 1.2rem; break-inside: avoid; page-break-inside: avoid; }
figcaption { font-weight: 600; margin-bottom: 0.2rem; }
svg { display: block; height: auto; }
svg text { font-size: 11px; fill: #1a1a1a; font-family: inherit; }
svg text.axis-label { font-weight: 600; }
svg text.note { fill: #333; }
svg text.on-dark { fill: #fff; }
svg line.axis { stroke: #333; stroke-width: 1; }
svg line.grid { stroke: #ccc; stroke-width: 0.6; }
dl.settings { display: grid; grid-template-columns: repeat(auto-fill, minmax(15rem, 1fr)); gap: 0 1.5rem;
              margin: 0.3rem 0 0.8rem; font-variant-numeric: tabular-nums; }
dl.settings div { display: flex; justify-content: space-between; border-bottom: 1px solid #ddd; padding: 0.15rem 0; }
dl.settings dt { font-weight: 600; }
dl.settings dd { margin: 0 0 0 1rem; }
.multiples { display: grid; grid-template-columns: repeat(auto-fill, minmax(19rem, 1fr)); gap: 0 1rem; }
.empty { color: #666; font-style: italic; }
@media print {
  body { max-width: none; padding: 0; font-size: 10pt; }
  h2 { break-after: avoid; page-break-after: avoid; }
  section { break-inside: auto; }
  .table-wrap { overflow: visible; }
}
)";

// Escapes its text, so callers pass raw names and must not escape them first. The numeric flag
// selects the right-aligned column style.
std::string cell(const std::string& text, bool numeric = false)
{
    return std::string(numeric ? "<td class=\"num\">" : "<td>") + escape_markup(text) + "</td>";
}

// Occurrences per million bases scanned, with the two decimals of the
// statistics file.
std::string per_megabase_text(uint64_t count, uint64_t bases_scanned)
{
    // A run that scanned no bases gives 0.00 instead of a division by zero. 50 repeats in
    // 2,000,000 bases give 25.00.
    double per_mbp = bases_scanned > 0 ? static_cast<double>(count) * 1e6 / static_cast<double>(bases_scanned) : 0.0;
    return format_decimal(per_mbp, 2);
}

// One canonical unit's counts.
struct unit_count {
    // The displayed name, which for the unknown slot already carries the unit length in brackets.
    std::string name;
    uint64_t repeats = 0;
    uint64_t bases = 0;
};

// Needs u within the name table, 0 to 5; callers clamp their loops to 1 to 5. A 3 becomes
// "trinucleotide (3)".
std::string unit_length_label(int u)
{
    return std::string(unit_length_names[u]) + " (" + std::to_string(u) + ")";
}

// Base positions in the unit that suits the record's length.
std::string position_text(uint64_t position, uint64_t record_length)
{
    // The record's length picks the scale, not the position, so all labels of one chart share a
    // unit: in a record of 3,000,000 bases position 50,000 reads "0.05M". append_record_profiles
    // uses the same two limits for its axis title, and they must stay equal.
    if (record_length >= 2000000)
        return format_decimal(static_cast<double>(position) / 1e6, 2) + "M";
    if (record_length >= 20000)
        return format_decimal(static_cast<double>(position) / 1e3, 1) + "k";
    return std::to_string(position);
}

// Writes the totals table, then the settings the run used, both inside the summary section.
void append_summary(std::string& out, const html_report_input& in)
{
    const run_stats& t = *in.stats;
    out += "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"table-wrap\"><table id=\"summary-table\">\n";
    // The key goes into the row's data-key attribute, where a script can find the row whatever its
    // visible heading says. Key and heading are literals written unescaped; the value passes
    // through cell.
    struct row {
        const char* key;
        const char* name;
        std::string value;
        bool numeric;
    };
    const row rows[] = {
        {"file", "File", in.file_name, false},
        {"records", "Records", format_count(t.records), true},
        {"bases_scanned", "Bases scanned", format_count(t.bases_scanned), true},
        {"n_bases", "N bases", format_count(t.n_bases), true},
        {"repeats", "Repeats", format_count(total_repeats(t, 0)), true},
        {"bases_in_repeats", "Bases in repeats", format_count(total_bases_covered(t, 0)), true},
        {"repeats_per_mbp", "Repeats per Mbp", per_megabase_text(total_repeats(t, 0), t.bases_scanned), true},
    };
    for (const row& r : rows)
        out += "<tr data-key=\"" + std::string(r.key) + "\"><th>" + r.name + "</th>" + cell(r.value, r.numeric) +
               "</tr>\n";
    out += "</table></div>\n";

    const settings& values = *in.values;
    out += "<h3>Settings used</h3>\n";
    // With no command line the paragraph is left out. The program name is added here, so the input
    // holds just the arguments.
    if (!in.command_line.empty())
        out += "<p>Command line: <code>tandril " + escape_markup(in.command_line) + "</code></p>\n";
    // Holding the values as int64_t lets one loop print search and report settings alike.
    const std::pair<const char*, int64_t> fields[] = {
        {"min_unit (-v)", values.search.min_unit},
        {"max_unit (-u)", values.search.max_unit},
        {"match_score (-m)", values.search.match_score},
        {"mismatch_score (-n)", values.search.mismatch_score},
        {"min_score (-s)", values.search.min_score},
        {"fail_score (-f)", values.search.fail_score},
        {"max_recursion (-r, -R)", values.search.max_recursion},
        {"recursion_gate (-R)", values.search.recursion_gate},
        {"auto_recursion (-A)", values.search.auto_recursion},
        {"adjust_first_unit (-j)", values.search.adjust_first_unit},
        {"max_degrade (-d)", values.search.max_degrade},
        {"errors_per_100 (-e)", values.search.errors_per_100},
        {"min_length (-L)", values.search.min_length},
        {"collapse_strand (-z clears)", values.report.collapse_strand},
        {"find_unit (-x clears)", values.report.find_unit},
        {"percent_score (-p)", values.report.percent_score},
        {"show_all (-a)", values.report.show_all},
        {"flank_length (-F)", values.report.flank_length},
        {"line_width (-l)", values.report.line_width},
    };
    out += "<dl class=\"settings\" id=\"settings-list\">\n";
    for (const auto& f : fields)
        out += "<div><dt>" + escape_markup(f.first) + "</dt><dd>" + std::to_string(f.second) + "</dd></div>\n";
    out += "</dl>\n</section>\n";
}

// Shows the same counts twice, as a bar chart and as a table that adds covered bases and the
// perfect and imperfect split.
void append_unit_lengths(std::string& out, const html_report_input& in)
{
    const run_stats& t = *in.stats;
    const settings& values = *in.values;
    const landscape& l = *in.shape;
    out += "<section id=\"unit-lengths\">\n<h2>Repeats by unit length</h2>\n";
    std::vector<chart_bar> bars;
    // The range is clamped to 1 to 5 because u indexes the name table and the per-unit counts;
    // settings of 0 to 6 would give five bars. The same clamp recurs in the other sections, so
    // they cover the same unit lengths.
    for (int u = std::max(values.search.min_unit, 1); u <= std::min(values.search.max_unit, 5); ++u) {
        uint64_t repeats = total_repeats(t, u);
        chart_bar b;
        b.label = unit_length_label(u);
        // The double sets the bar's size, while the exact integer is kept as text beside it.
        b.value = static_cast<double>(repeats);
        b.value_text = std::to_string(repeats);
        b.note = format_count(repeats) + " (" + per_megabase_text(repeats, t.bases_scanned) + " per Mbp)";
        bars.push_back(b);
    }
    append_bar_chart(out, "chart-unit-lengths", "Repeats of each unit length", bars, "unit length", "repeats");
    out += "<div class=\"table-wrap\"><table id=\"unit-length-table\">\n<tr><th>Unit length</th>"
           "<th class=\"num\">Repeats</th><th class=\"num\">Bases in repeats</th>"
           "<th class=\"num\">Repeats per Mbp</th><th class=\"num\">Perfect</th>"
           "<th class=\"num\">Imperfect</th></tr>\n";
    for (int u = std::max(values.search.min_unit, 1); u <= std::min(values.search.max_unit, 5); ++u) {
        uint64_t repeats = total_repeats(t, u);
        out += "<tr data-unit-length=\"" + std::to_string(u) + "\">" + cell(unit_length_label(u)) +
               cell(format_count(repeats), true) + cell(format_count(total_bases_covered(t, u)), true) +
               cell(per_megabase_text(repeats, t.bases_scanned), true) + cell(format_count(l.perfect[u]), true) +
               cell(format_count(l.imperfect[u]), true) + "</tr>\n";
    }
    out += "</table></div>\n</section>\n";
}

// Repeats of unit length u in each bin of copy counts.
std::vector<uint64_t> binned_lengths(const landscape& l, int u)
{
    // Starts with a zero for each bin, so unit lengths without repeats still return a full-sized
    // vector.
    std::vector<uint64_t> bins(copy_bin_count, 0);
    const std::vector<uint64_t>& counts = l.length_counts[u];
    for (size_t n = 0; n < counts.size(); ++n) {
        if (counts[n] == 0)
            continue;
        // The index n is a length in bases, so dividing by the unit length gives whole copies: 42
        // bases of a unit of 3 are 14 copies.
        uint64_t copies = n / static_cast<uint64_t>(u);
        size_t bin = 0;
        // Moves on while the next bin's start is also reached: 14 copies pass 13 but not 16 and
        // land in bin 12. Testing the index first keeps the lookup inside the table and leaves
        // large counts in the last bin.
        while (bin + 1 < copy_bin_count && copies >= copy_bin_starts[bin + 1])
            ++bin;
        bins[bin] += counts[n];
    }
    return bins;
}

// A bin's reported lengths in bases.
std::string length_bin_label(size_t bin, int u)
{
    uint64_t from = copy_bin_starts[bin] * static_cast<uint64_t>(u);
    // Must come before the upper limit is computed, since the last bin has no following start to
    // read. For a unit of 2 it reads "1002+".
    if (bin + 1 == copy_bin_count)
        return std::to_string(from) + "+";
    uint64_t to = copy_bin_starts[bin + 1] * static_cast<uint64_t>(u) - 1;
    // Steps back from the last base before the next bin to the last whole-copy length. Bin 12 with
    // a unit of 3 runs from 39 to 47 bases, which becomes "39-45", that is 13, 14 or 15 copies. A
    // bin of one copy count collapses to a single number.
    if (u > 1)
        to = to + 1 - static_cast<uint64_t>(u); // whole copies only
    return from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
}

// Works in two passes: the first bins all unit lengths and gathers their counts, the second draws
// the panels. The split is needed because the common axis depends on the counts of all panels.
void append_length_distribution(std::string& out, const html_report_input& in)
{
    const settings& values = *in.values;
    const landscape& l = *in.shape;
    out += "<section id=\"length-distribution\">\n<h2>Lengths of repeats</h2>\n"
           "<p class=\"lead\">Reported length in bases, by unit length; one count scale for all panels.</p>\n";
    int first_unit = std::max(values.search.min_unit, 1), last_unit = std::min(values.search.max_unit, 5);
    // Six slots allow indexing by unit length directly. Slots outside the clamped range stay
    // unfilled, so both loops must use the same limits.
    std::vector<std::vector<uint64_t>> binned(6);
    size_t first_bin[6], last_bin[6];
    std::vector<double> all_counts;
    for (int u = first_unit; u <= last_unit; ++u) {
        binned[u] = binned_lengths(l, u);
        // Starting with first above last marks a unit length without repeats; the first filled bin
        // replaces both values.
        first_bin[u] = copy_bin_count;
        last_bin[u] = 0;
        for (size_t b = 0; b < copy_bin_count; ++b) {
            if (binned[u][b] == 0)
                continue;
            first_bin[u] = std::min(first_bin[u], b);
            last_bin[u] = std::max(last_bin[u], b);
            // Zero counts are skipped, so an empty list afterwards means that nothing was reported
            // in the displayed range.
            all_counts.push_back(static_cast<double>(binned[u][b]));
        }
    }
    if (all_counts.empty()) {
        out += "<p class=\"empty\">No repeats were reported.</p>\n</section>\n";
        return;
    }
    count_axis axis = choose_count_axis(all_counts);
    out += "<div class=\"multiples\">\n";
    for (int u = first_unit; u <= last_unit; ++u) {
        std::vector<chart_bar> columns;
        // From the first bin with repeats to the last, at least four bins wide.
        size_t from = first_bin[u], to = last_bin[u];
        // A unit length without repeats still gets a panel, with zero-height columns from bin 0
        // on.
        if (from > to)
            from = to = 0;
        // Repeats in bin 5 alone give bins 5 to 8. The cap at the last bin wins over the width:
        // from bin 18 the range would reach 21 and is cut to 19.
        to = std::min(std::max(to, from + 3), copy_bin_count - 1);
        for (size_t b = from; b <= to; ++b) {
            chart_bar c;
            c.label = length_bin_label(b, u);
            c.value = static_cast<double>(binned[u][b]);
            c.value_text = std::to_string(binned[u][b]);
            c.note = format_count(binned[u][b]) + " repeats";
            columns.push_back(c);
        }
        append_column_chart(out, "chart-lengths-" + std::to_string(u), unit_length_label(u), columns, axis,
                            "reported length (bases)", "repeats", column_layout{320, 130});
    }
    out += "</div>\n</section>\n";
}

// Orders units by falling count; stable, so equal counts keep the order of
// the statistics file.
bool more_repeats(const unit_count& a, const unit_count& b)
{
    // The comparison must be strict: with >= two equal units would each precede the other, which
    // std::stable_sort does not allow.
    return a.repeats > b.repeats;
}

// Every unit that occurred, in the order of the statistics file: by unit
// length, then by list index.
std::vector<unit_count> occurring_units(const run_stats& t, const settings& values)
{
    std::vector<unit_count> units;
    for (int u = std::max(values.search.min_unit, 1); u <= std::min(values.search.max_unit, 5); ++u) {
        for (int k = 0; k < unit_slots; ++k) {
            // Units that never occurred are dropped here, so an empty result means no repeats in
            // the displayed range.
            if (t.repeats[u][k] == 0)
                continue;
            unit_count c;
            // The slot for unknown units has no list index, so unit_name is given -1 in its place.
            c.name = unit_name(u, k == unknown_unit_slot ? -1 : k);
            if (k == unknown_unit_slot) // "unk" of several unit lengths apart
                c.name += " (" + std::to_string(u) + ")";
            c.repeats = t.repeats[u][k];
            c.bases = t.bases_covered[u][k];
            units.push_back(c);
        }
    }
    return units;
}

// Ranks the occurring units, keeps the leading ones and shows them as chart and table from the
// same shortened list.
void append_top_units(std::string& out, const html_report_input& in)
{
    const run_stats& t = *in.stats;
    std::vector<unit_count> units = occurring_units(t, *in.values);
    std::stable_sort(units.begin(), units.end(), more_repeats);
    // Cutting after the sort settles ties at the limit by list order: of two equal units competing
    // for place 20, the earlier one stays.
    if (units.size() > top_unit_count)
        units.resize(top_unit_count);
    out += "<section id=\"top-units\">\n<h2>The most frequent units</h2>\n";
    if (units.empty()) {
        out += "<p class=\"empty\">No repeats were reported.</p>\n</section>\n";
        return;
    }
    std::vector<chart_bar> bars;
    for (const unit_count& r : units) {
        chart_bar b;
        b.label = r.name;
        b.value = static_cast<double>(r.repeats);
        b.value_text = std::to_string(r.repeats);
        b.note = format_count(r.repeats) + " (" + per_megabase_text(r.repeats, t.bases_scanned) + " per Mbp)";
        bars.push_back(b);
    }
    // The title counts the units left after the cut, so a run with 7 different units says 7.
    append_bar_chart(out, "chart-top-units",
                     "The " + std::to_string(units.size()) + " most frequent canonical units", bars, "unit",
                     "repeats");
    out += "<div class=\"table-wrap\"><table id=\"top-unit-table\">\n<tr><th>Unit</th><th class=\"num\">Repeats</th>"
           "<th class=\"num\">Bases in repeats</th><th class=\"num\">Repeats per Mbp</th></tr>\n";
    // The attribute is escaped here because it is built by hand; the visible name is escaped by
    // cell.
    for (const unit_count& r : units)
        out += "<tr data-unit=\"" + escape_markup(r.name) + "\">" + cell(r.name) + cell(format_count(r.repeats), true) +
               cell(format_count(r.bases), true) + cell(per_megabase_text(r.repeats, t.bases_scanned), true) +
               "</tr>\n";
    out += "</table></div>\n</section>\n";
}

void append_perfection(std::string& out, const html_report_input& in)
{
    const settings& values = *in.values;
    const landscape& l = *in.shape;
    out += "<section id=\"perfection\">\n<h2>Perfect and imperfect repeats</h2>\n"
           "<p class=\"lead\">A repeat is perfect when it has no mismatch, insertion, deletion or N.</p>\n";
    std::vector<share_row> rows;
    // Sums the rows as they are built, so the final row agrees with those above it and leaves out
    // unit lengths that are not displayed.
    share_row all;
    all.label = "all unit lengths";
    for (int u = std::max(values.search.min_unit, 1); u <= std::min(values.search.max_unit, 5); ++u) {
        share_row r;
        r.label = unit_length_label(u);
        r.first = l.perfect[u];
        r.second = l.imperfect[u];
        all.first += r.first;
        all.second += r.second;
        rows.push_back(r);
    }
    rows.push_back(all);
    append_share_chart(out, "chart-perfection", "Share of perfect repeats by unit length", rows, "perfect",
                       "imperfect");
    out += "</section>\n";
}

// Draws one density chart per profiled record, in the order the landscape holds them.
void append_record_profiles(std::string& out, const html_report_input& in)
{
    const landscape& l = *in.shape;
    out += "<section id=\"along-records\">\n<h2>Repeats along the longest records</h2>\n"
           "<p class=\"lead\">Repeats starting in each hundredth of the record, per Mbp of that stretch.</p>\n";
    if (l.longest.empty()) {
        out += "<p class=\"empty\">No records were scanned.</p>\n</section>\n";
        return;
    }
    for (size_t i = 0; i < l.longest.size(); ++i) {
        const record_profile& p = l.longest[i];
        std::vector<chart_bar> columns;
        double largest = 0;
        uint64_t repeats = 0;
        for (size_t b = 0; b < p.repeats.size(); ++b) {
            // Widened before multiplying so that the position is computed in 64 bits.
            uint64_t from = static_cast<uint64_t>(b) * p.bin_bases;
            // The last stretch may be shorter than the rest. With 1,050 bases and bins of 11, bin
            // 95 covers 1,045 to 1,050, so one repeat there counts as 200,000 per Mbp rather than
            // about 90,909.
            uint64_t to = std::min(from + p.bin_bases, p.length);
            // The test also covers bins starting at or past the record's end, where the unsigned
            // difference would be zero or wrap around; their density is 0.
            double density = to > from ? static_cast<double>(p.repeats[b]) * 1e6 / static_cast<double>(to - from) : 0;
            chart_bar c;
            c.label = position_text(from, p.length);
            c.value = density;
            c.value_text = std::to_string(p.repeats[b]);
            // Positions are shown 1-based and inclusive: adding 1 to the 0-based start suffices,
            // as the exclusive end already equals the last base's 1-based number.
            c.note = "bases " + format_count(from + 1) + " to " + format_count(to) + ": " +
                     format_count(p.repeats[b]) + " repeats, " + format_decimal(density, 1) + " per Mbp";
            largest = std::max(largest, density);
            repeats += p.repeats[b];
            columns.push_back(c);
        }
        std::string caption = p.name + " (" + format_count(p.length) + " bases, " + format_count(repeats) +
                              " repeats)";
        std::string unit = p.length >= 2000000 ? "Mbp" : p.length >= 20000 ? "kbp" : "bp";
        // Each record gets an axis scaled to its own largest density, unlike the length panels, so
        // column heights cannot be compared between records. Chart ids count from 1.
        append_column_chart(out, "chart-record-" + std::to_string(i + 1), caption, columns, linear_axis(largest),
                            "position along the record (" + unit + ")", "per Mbp", column_layout{400, 70});
    }
    out += "</section>\n";
}

// Tells whether a POSIX shell could split, expand or otherwise reinterpret the argument if it
// stood bare.
bool needs_quotes(const char* text)
{
    // An empty argument needs quotes to remain visible as an argument at all.
    if (*text == '\0')
        return true;
    // Stopping at the terminator matters for more than the end: std::strchr finds the terminating
    // null too and would report a match for it.
    for (const char* p = text; *p != '\0'; ++p)
        if (std::strchr(" \t\n'\"\\$`*?[]{}()<>|&;!#~", *p) != nullptr)
            return true;
    return false;
}

// Takes the error number as a parameter so that callers can pass one saved before later calls
// changed errno. It does not return, so callers need no failure path of their own.
[[noreturn]] void report_write_failed(const char* path, int error)
{
    std::fprintf(stderr, "unable to write report %s: %s\n", path, std::strerror(error));
    fatal_exit(1);
}

} // namespace

// Builds the whole page in memory without touching a file. The file name is escaped for both title
// and heading.
std::string html_report_text(const html_report_input& in)
{
    std::string out;
    // Starts with 64 KiB of room to spare the string repeated early growth; longer pages still
    // grow as needed.
    out.reserve(1 << 16);
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>Tandem repeats in " + escape_markup(in.file_name) + "</title>\n<style>" + page_style +
           "</style>\n</head>\n<body>\n<h1>Tandem repeats in " + escape_markup(in.file_name) + "</h1>\n"
           "<p class=\"lead\">Short tandem repeats found by tandril.</p>\n";
    append_summary(out, in);
    append_unit_lengths(out, in);
    append_length_distribution(out, in);
    append_top_units(out, in);
    append_perfection(out, in);
    append_record_profiles(out, in);
    out += "<footer><p class=\"lead\">Written by tandril " TANDRIL_VERSION ".</p></footer>\n</body>\n</html>\n";
    return out;
}

// Being separate from the writing step, it lets a caller learn of an unusable path before there
// are results to report.
void open_html_report(replaced_file& file, const char* path)
{
    if (!open_replaced_file(file, path))
        report_write_failed(path, errno);
}

// Expects a file opened by open_html_report and closes it, so it can be called once per opening.
void write_html_report(replaced_file& file, const char* path, const html_report_input& input)
{
    std::string text = html_report_text(input);
    // Cleared so that a short write which sets no error number is not blamed on an older failure.
    errno = 0;
    const size_t written = std::fwrite(text.data(), 1, text.size(), file.stream);
    // Saved before closing, which may overwrite errno. If the write left no number, the one from
    // the failed close is reported instead.
    const int write_error = written != text.size() ? errno : 0;
    // A failed write leaves the stream's error set: closing then fails and
    // removes the temporary.
    if (!close_replaced_file(file))
        report_write_failed(path, write_error != 0 ? write_error : errno);
}

// The final step, valid after write_html_report has closed the file.
void place_html_report(replaced_file& file, const char* path)
{
    if (!place_replaced_file(file))
        report_write_failed(path, errno);
}

// Skips the program name in argv[0] and joins the rest so that the line can be pasted into a
// shell. Without arguments the result is empty.
std::string joined_arguments(int argc, char* const argv[])
{
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            out.push_back(' ');
        const char* a = argv[i];
        // Plain arguments stay unquoted, which keeps ordinary options readable.
        if (!needs_quotes(a)) {
            out += a;
            continue;
        }
        // Inside single quotes a shell takes each character literally except the single quote
        // itself. That one is written by closing the quotes, adding an escaped quote and opening
        // them again: it's becomes 'it'\''s'.
        out.push_back('\'');
        for (const char* p = a; *p != '\0'; ++p) {
            if (*p == '\'')
                out += "'\\''";
            else
                out.push_back(*p);
        }
        out.push_back('\'');
    }
    return out;
}
