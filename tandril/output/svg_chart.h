// Charts drawn as inline SVG text: horizontal bars, columns over bins with
// a linear or logarithmic count axis, and shares of two kinds.  Every chart
// scales with the width of the page (viewBox, width 100%) and carries its
// numbers both as visible labels or tooltips (<title>) and as data-value
// attributes, so that a reader and a program see the same figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One bar or column: its label, its size, the size as written (also its
// data-value), and the text shown beside a bar or in a column's tooltip.
struct chart_bar {
    std::string label;
    double value = 0;
    std::string value_text;
    std::string note;
};

// One row of a share chart: the two parts of a whole.
struct share_row {
    std::string label;
    uint64_t first = 0;
    uint64_t second = 0;
};

// The axis of a column chart: from 0, or logarithmic from 1 when the
// counts span orders of magnitude.
struct count_axis {
    int logarithmic = 0;
    double top = 1; // value at the top of the axis
};

// Chooses the count axis for a set of columns: logarithmic when the largest
// value is at least 100 times the smallest nonzero one.
count_axis choose_count_axis(const std::vector<double>& values);

// A linear axis from 0 to a round value at or above the largest.
count_axis linear_axis(double largest);

// Horizontal bars, one row per entry, on a linear axis from 0.
void append_bar_chart(std::string& out, const std::string& id, const std::string& caption,
                      const std::vector<chart_bar>& bars, const std::string& category_label,
                      const std::string& value_label);

// The size of a column chart in SVG units: narrower for charts that stand
// side by side, lower for charts that stand in a long column.
struct column_layout {
    double width = 400;
    double plot_height = 130;
};

// Columns over bins, on the given count axis.
void append_column_chart(std::string& out, const std::string& id, const std::string& caption,
                         const std::vector<chart_bar>& columns, const count_axis& axis,
                         const std::string& bin_label, const std::string& count_label, const column_layout& layout);

// For each row a bar of 100 %, split into the share of the first and the
// second part, with both counts and percentages written.
void append_share_chart(std::string& out, const std::string& id, const std::string& caption,
                        const std::vector<share_row>& rows, const std::string& first_name,
                        const std::string& second_name);

// Text with &, <, > and " escaped for HTML and SVG.
std::string escape_markup(const std::string& text);

// A count with thousands separated by commas: 4,641,652.
std::string format_count(uint64_t value);

// A number with the given count of decimals, rounded as printf rounds.
std::string format_decimal(double value, int decimals);
