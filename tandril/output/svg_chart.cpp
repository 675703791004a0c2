/*
 * Draws the page's charts by appending figures with inline SVG to a string; nothing is kept
 * between calls. Each chart first measures its labels to set the margins and derives its scale,
 * then opens the figure, draws grid and marks, and closes it. Later elements paint over earlier
 * ones, so the grid comes before the bars. Captions, labels and tooltips pass through
 * escape_markup, while colours, classes and ready-made attributes go in as they are.
 */
#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Width of a full-width chart in SVG units; the page scales it to its
// column, so text keeps about its size up to a column of this many pixels.
constexpr double chart_width = 400;
// Width of one character of the 11-unit chart text, a little generous.
constexpr double char_width = 7.0;

const char* const first_fill = "#1f4e79";  // dark: stays dark in grey print
const char* const second_fill = "#a6c8e6"; // light: stays light in grey print

// One decimal is enough for coordinates and keeps the page small: 12.345 becomes 12.3.
std::string num(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// An estimate for the layout, not a measurement. It counts bytes, so a letter that takes several
// bytes in UTF-8 is given more room than it needs.
double text_width(const std::string& text)
{
    return static_cast<double>(text.size()) * char_width;
}

// A step of 1, 2 or 5 times a power of ten that cuts 0..top into about four.
double nice_step(double top)
{
    // Zero has no logarithm, so an empty chart gets a step of 1.
    if (top <= 0)
        return 1;
    double raw = top / 4;
    // For a top of 730, raw is 182.5, power 100 and scaled 1.825, which rounds up to 2: the step
    // is 200.
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    double scaled = raw / power;
    double step = scaled <= 1 ? 1 : scaled <= 2 ? 2 : scaled <= 5 ? 5 : 10;
    // The lower bound keeps the step above zero, since the tick loops add it until they pass the
    // top.
    return std::max(step * power, 1e-9);
}

std::string tick_text(double value)
{
    // Whole numbers are grouped, so 2000 reads 2,000; 2.5 stays 2.5 and 0.5 becomes 0.50. The
    // upper bound keeps the cast within the range of the integer.
    if (value >= 1 && std::floor(value) == value && value < 1e15)
        return format_count(static_cast<uint64_t>(value));
    if (value == 0)
        return "0";
    return format_decimal(value, value < 1 ? 2 : 1);
}

// Leaves both the figure and the svg element open; each call needs a close_svg after the drawing.
void open_svg(std::string& out, const std::string& id, const std::string& caption, double width, double height)
{
    out += "<figure class=\"chart\" id=\"" + escape_markup(id) + "\">\n";
    out += "<figcaption>" + escape_markup(caption) + "</figcaption>\n";
    // Never wider than 1.35 times its units, so that text stays below 15 px.
    out += "<svg viewBox=\"0 0 " + num(width) + " " + num(height) + "\" width=\"100%\" style=\"max-width:" +
           num(width * 1.35) + "px\" role=\"img\" aria-label=\"" + escape_markup(caption) +
           "\" preserveAspectRatio=\"xMinYMin meet\">\n";
}

void close_svg(std::string& out)
{
    out += "</svg>\n</figure>\n";
}

// extra is inserted unescaped inside the tag, so it must be a finished attribute with a space in
// front.
void append_text(std::string& out, double x, double y, const std::string& text, const char* anchor,
                 const char* extra = "")
{
    out += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
           escape_markup(text) + "</text>\n";
}

void append_line(std::string& out, double x1, double y1, double x2, double y2, const char* css_class)
{
    out += "<line class=\"" + std::string(css_class) + "\" x1=\"" + num(x1) + "\" y1=\"" + num(y1) +
           "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\"/>\n";
}

// Negative sizes are raised to 0, as SVG does not allow them. value_text is the plain value kept
// in data-value, and tooltip is the text shown on hovering; both are escaped here, so callers pass
// them raw.
void append_rect(std::string& out, double x, double y, double w, double h, const char* fill,
                 const std::string& value_text, const std::string& tooltip)
{
    out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(w, 0.0)) + "\" height=\"" +
           num(std::max(h, 0.0)) + "\" fill=\"" + fill + "\" data-value=\"" + escape_markup(value_text) +
           "\"><title>" + escape_markup(tooltip) + "</title></rect>\n";
}

// The foot of a logarithmic axis lies at half a count, so that a column of
// one repeat stands as high as the step from 1 to 2 and does not vanish.
constexpr double log_axis_foot = 0.5;

// Height of a column of the given value on the axis.
double column_height(const count_axis& axis, double plot_height, double value)
{
    // A value of 0 has no logarithm and gets no column on either kind of axis.
    if (value <= 0)
        return 0;
    if (axis.logarithmic) {
        // With a top of 1000 the span is 3 + 0.301 = 3.301 decades. A value of 1 then stands at
        // 0.301 / 3.301, about 9 % of the height, and 10 at about 39 %.
        double span = std::log10(axis.top) - std::log10(log_axis_foot);
        return plot_height * (std::log10(std::max(value, log_axis_foot)) - std::log10(log_axis_foot)) / span;
    }
    // Needs a top above 0, which linear_axis provides even for a chart without values.
    return plot_height * value / axis.top;
}

} // namespace

// Single quotes are left alone, so an attribute filled with this text must stand in double quotes.
// Text that is already escaped would be escaped again, its & turning into &amp;.
std::string escape_markup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

std::string format_count(uint64_t value)
{
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. In 1234567
        // that is before the 2 and before the 5, giving 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string format_decimal(double value, int decimals)
{
    char text[64];
    // The precision is held to 0 to 9 digits, and a number too long for the buffer is cut off
    // rather than written past it.
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), value);
    return text;
}

count_axis choose_count_axis(const std::vector<double>& values)
{
    double largest = 0;
    double smallest = 0;
    for (double v : values) {
        if (v <= 0)
            continue;
        largest = std::max(largest, v);
        // 0 stands for "none yet", which works because only values above 0 get this far.
        smallest = smallest == 0 ? v : std::min(smallest, v);
    }
    // Logarithmic only when the largest value is at least 100 times the smallest positive one, and
    // that one is at least 1. Values 3 and 250 stay linear (250 < 300); 2 and 250 do not. Zeros
    // are ignored in the choice.
    if (!(smallest > 0 && largest >= 100 * smallest && smallest >= 1))
        return linear_axis(largest);
    count_axis axis;
    axis.logarithmic = 1;
    // Rounded up to a whole power of ten, so the last grid line is the top edge: 250 gives 1000,
    // and 100 stays 100.
    axis.top = std::max(std::pow(10.0, std::ceil(std::log10(largest))), 10.0);
    return axis;
}

count_axis linear_axis(double largest)
{
    count_axis axis;
    double step = nice_step(largest);
    // For 730 the step is 200 and 3.65 steps round up to 4, so the top is 800. Without values the
    // top is one step, never 0, as heights are divided by it.
    axis.top = std::max(std::ceil(largest / step) * step, step);
    return axis;
}

void append_bar_chart(std::string& out, const std::string& id, const std::string& caption,
                      const std::vector<chart_bar>& bars, const std::string& category_label,
                      const std::string& value_label)
{
    double label_space = text_width(category_label);
    double note_space = 0;
    double largest = 0;
    for (const chart_bar& b : bars) {
        label_space = std::max(label_space, text_width(b.label));
        note_space = std::max(note_space, text_width(b.note));
        largest = std::max(largest, b.value);
    }
    // The caps leave at least 400 - 170 - 180 = 50 units for the bars, however long the labels and
    // notes are.
    const double left = std::min(label_space + 10, 170.0);
    const double right = std::min(note_space + 8, 180.0);
    const double top = 18, row = 18, bar = 12;
    const double plot_width = chart_width - left - right;
    const double plot_height = row * static_cast<double>(bars.size());
    const double height = top + plot_height + 40;
    // The same rule as linear_axis, worked out here because the tick loop needs the step as well
    // as the top.
    double step = nice_step(largest);
    double axis_top = std::max(std::ceil(largest / step) * step, step);

    open_svg(out, id, caption, chart_width, height);
    append_text(out, left - 6, top - 6, category_label, "end", " class=\"axis-label\"");
    // Adding the step again and again can end a hair above the top; the small tolerance keeps the
    // last tick from being dropped.
    for (double t = 0; t <= axis_top * 1.0000001; t += step) {
        double x = left + plot_width * t / axis_top;
        append_line(out, x, top, x, top + plot_height, t == 0 ? "axis" : "grid");
        append_text(out, x, top + plot_height + 13, tick_text(t), "middle");
    }
    append_text(out, left + plot_width / 2, top + plot_height + 32, value_label, "middle", " class=\"axis-label\"");
    for (size_t i = 0; i < bars.size(); ++i) {
        const chart_bar& b = bars[i];
        double y = top + row * static_cast<double>(i);
        double w = plot_width * b.value / axis_top;
        append_text(out, left - 6, y + bar - 2, b.label, "end");
        append_rect(out, left, y + (row - bar) / 2, w, bar, first_fill, b.value_text, b.label + ": " + b.note);
        // The note starts 4 units past the end of its bar. The right margin is the widest note
        // plus 8, so it fits beside a full-length bar too, unless the margin was capped.
        append_text(out, left + w + 4, y + bar - 2, b.note, "start", " class=\"note\"");
    }
    close_svg(out);
}

void append_column_chart(std::string& out, const std::string& id, const std::string& caption,
                         const std::vector<chart_bar>& columns, const count_axis& axis,
                         const std::string& bin_label, const std::string& count_label, const column_layout& layout)
{
    const double width = layout.width;
    size_t longest_label = 0;
    for (const chart_bar& c : columns)
        longest_label = std::max(longest_label, c.label.size());
    const double left = 62, right = 10, top = 10;
    // The labels are turned by 45 degrees, so they reach down by about 0.72 of their length. Ten
    // characters need 70 * 0.72 + 12 = 62.4 units; from twelve on the cap of 70 holds.
    const double label_drop = std::min(static_cast<double>(longest_label) * char_width * 0.72 + 12, 70.0);
    const double plot_width = width - left - right;
    const double plot_height = layout.plot_height;
    const double height = top + plot_height + label_drop + 22;
    // Without columns the slot is the whole plot, which avoids dividing by zero; the loops over
    // the columns then draw nothing.
    const double slot = columns.empty() ? plot_width : plot_width / static_cast<double>(columns.size());
    // Slots of 6 units or less get no gap, so that narrow columns touch instead of growing thinner
    // still.
    const double gap = slot > 6 ? slot * 0.15 : 0;
    // At most about sixteen bin labels, at a round step.
    size_t label_every = 1;
    // Takes the first step that needs no more than 16 labels: 100 columns get 10, since 5 * 16 is
    // only 80. Beyond 1600 columns the step stays at 100 and the labels exceed sixteen.
    for (size_t step : {1, 2, 5, 10, 20, 25, 50, 100}) {
        label_every = step;
        if (step * 16 >= columns.size())
            break;
    }

    open_svg(out, id, caption, width, height);
    if (axis.logarithmic) {
        // The foot is not a power of ten, so the loop below never draws it and the base line needs
        // a call of its own.
        append_line(out, left, top + plot_height, left + plot_width, top + plot_height, "axis");
        for (double t = 1; t <= axis.top * 1.0000001; t *= 10) {
            double y = top + plot_height - column_height(axis, plot_height, t);
            append_line(out, left, y, left + plot_width, y, "grid");
            append_text(out, left - 4, y + 4, tick_text(t), "end");
        }
    } else {
        // Derived again from the rounded top: a top of 800 gives 200, the step that led to it.
        double step = nice_step(axis.top);
        for (double t = 0; t <= axis.top * 1.0000001; t += step) {
            double y = top + plot_height - column_height(axis, plot_height, t);
            append_line(out, left, y, left + plot_width, y, t == 0 ? "axis" : "grid");
            append_text(out, left - 4, y + 4, tick_text(t), "end");
        }
    }
    std::string y_label = count_label + (axis.logarithmic ? " (log scale)" : "");
    // Moved into place first and then turned about its own origin, so the label reads upwards,
    // centred on the plot.
    out += "<text class=\"axis-label\" text-anchor=\"middle\" transform=\"translate(12 " +
           num(top + plot_height / 2) + ") rotate(-90)\">" + escape_markup(y_label) + "</text>\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        const chart_bar& c = columns[i];
        double x = left + slot * static_cast<double>(i);
        double h = column_height(axis, plot_height, c.value);
        // SVG counts y downwards, so a column starts its own height above the base line and is
        // drawn down to it.
        append_rect(out, x + gap / 2, top + plot_height - h, slot - gap, h, first_fill, c.value_text,
                    c.label + ": " + c.note);
        // The last column gets a label off the step only when it is far enough from the label
        // before it. At a step of 10, column index 99 leaves 9, at least 6, and is labelled; index
        // 92 leaves 2 and is not.
        bool last = i + 1 == columns.size() && i % label_every >= label_every / 2 + 1;
        if (i % label_every == 0 || last || (label_every == 1 && i + 1 == columns.size())) {
            double lx = x + slot / 2;
            double ly = top + plot_height + 10;
            // Anchored at its end and turned, the label finishes just under the middle of its
            // column and runs down to the left.
            out += "<text text-anchor=\"end\" transform=\"translate(" + num(lx + 3) + " " + num(ly) +
                   ") rotate(-45)\">" + escape_markup(c.label) + "</text>\n";
        }
    }
    append_text(out, left + plot_width / 2, height - 6, bin_label, "middle", " class=\"axis-label\"");
    close_svg(out);
}

void append_share_chart(std::string& out, const std::string& id, const std::string& caption,
                        const std::vector<share_row>& rows, const std::string& first_name,
                        const std::string& second_name)
{
    // Each row: its label and counts on a line, the bar of 100 % below.
    const double left = 8, right = 12, top = 26, row = 36, bar = 14;
    const double plot_width = chart_width - left - right;
    const double plot_height = row * static_cast<double>(rows.size());
    const double height = top + plot_height + 34;

    open_svg(out, id, caption, chart_width, height);
    out += "<rect x=\"" + num(left) + "\" y=\"4\" width=\"12\" height=\"12\" fill=\"" + first_fill + "\"/>\n";
    append_text(out, left + 16, 14, first_name, "start");
    // The second legend entry follows the estimated width of the first name, so a long name pushes
    // it to the right.
    double second_x = left + 16 + text_width(first_name) + 18;
    out += "<rect x=\"" + num(second_x) + "\" y=\"4\" width=\"12\" height=\"12\" fill=\"" + second_fill +
           "\" stroke=\"#555\" stroke-width=\"0.5\"/>\n";
    append_text(out, second_x + 16, 14, second_name, "start");

    for (int pct = 0; pct <= 100; pct += 25) {
        double x = left + plot_width * pct / 100.0;
        append_line(out, x, top + 14, x, top + plot_height, pct == 0 ? "axis" : "grid");
        // The outer labels are anchored inwards, so that "0 %" and "100 %" do not stick out past
        // the plot.
        append_text(out, x, top + plot_height + 13, std::to_string(pct) + " %", pct == 100 ? "end" : pct == 0 ? "start" : "middle");
    }
    append_text(out, left + plot_width / 2, top + plot_height + 29, "share of the repeats", "middle",
                " class=\"axis-label\"");
    for (size_t i = 0; i < rows.size(); ++i) {
        const share_row& r = rows[i];
        double y = top + row * static_cast<double>(i);
        double bar_y = y + 16;
        uint64_t whole = r.first + r.second;
        // A row with both counts at 0 takes a share of 0 instead of dividing by zero.
        double first_share = whole == 0 ? 0 : static_cast<double>(r.first) / static_cast<double>(whole);
        double w1 = plot_width * first_share;
        // The second part is what the first leaves, so the two meet without a gap. Counts of 3 and
        // 1 on 380 units give 285 and 95, labelled 75.0 % and 25.0 %.
        double w2 = plot_width - w1;
        std::string first_pct = format_decimal(100 * first_share, 1) + " %";
        std::string second_pct = format_decimal(whole == 0 ? 0 : 100 - 100 * first_share, 1) + " %";
        append_text(out, left, y + 11, r.label, "start", " class=\"axis-label\"");
        append_text(out, left + plot_width, y + 11,
                    format_count(r.first) + " " + first_name + ", " + format_count(r.second) + " " + second_name,
                    "end", " class=\"note\"");
        append_rect(out, left, bar_y, w1, bar, first_fill, std::to_string(r.first),
                    r.label + ", " + first_name + ": " + format_count(r.first) + " (" + first_pct + ")");
        // Written out here because append_rect has no outline, and the light fill needs one to
        // stand out from the page.
        out += "<rect x=\"" + num(left + w1) + "\" y=\"" + num(bar_y) + "\" width=\"" + num(w2) + "\" height=\"" +
               num(bar) + "\" fill=\"" + second_fill + "\" stroke=\"#555\" stroke-width=\"0.5\" data-value=\"" +
               std::to_string(r.second) + "\"><title>" +
               escape_markup(r.label + ", " + second_name + ": " + format_count(r.second) + " (" + second_pct + ")") +
               "</title></rect>\n";
        // Shares written on the bar where they fit, light on dark and dark on light.
        if (r.first > 0 && w1 >= text_width(first_pct) + 6)
            append_text(out, left + 4, bar_y + bar - 3, first_pct, "start", " class=\"on-dark\"");
        // A text of six characters needs 6 * 7 + 6 = 48 units of bar. Testing the count as well
        // keeps a percentage off a row without repeats.
        if (r.second > 0 && w2 >= text_width(second_pct) + 6)
            append_text(out, left + plot_width - 4, bar_y + bar - 3, second_pct, "end");
    }
    close_svg(out);
}
