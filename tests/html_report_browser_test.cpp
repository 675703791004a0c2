// The HTML report of a real run (E. coli), opened in headless Chromium: the
// page renders, every chart is in the rendered page with the numbers of the
// --stats file, and the browser fetches nothing for it.
#include "file_text.h"
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first executable of the name in a directory of PATH, or "".
std::string find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The browser: $CHROMIUM, else chromium or chromium-browser on PATH.
std::string find_chromium()
{
    if (const char* setting = std::getenv("CHROMIUM"); setting != nullptr && *setting != '\0')
        return setting[0] == '/' ? setting : find_on_path(setting);
    for (const char* name : {"chromium", "chromium-browser"})
        if (std::string found = find_on_path(name); !found.empty())
            return found;
    return "";
}

// A number as the page writes it, without its thousands separators.
std::string plain(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ',')
            out.push_back(c);
    return out;
}

// The --stats file: its totals, and its rows keyed by scope, unit length
// and unit ("all . .", "unit_length 3 .", "unit 3 AGC").
struct stats_file {
    std::map<std::string, std::string> totals;
    std::map<std::string, std::vector<std::string>> rows;
    std::vector<std::vector<std::string>> unit_rows; // in file order
};

std::vector<std::string> split_tabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

stats_file read_stats(const std::string& path)
{
    stats_file s;
    std::istringstream in(read_file(path));
    std::string line;
    bool header_seen = false;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split_tabs(line);
        if (line.rfind("# ", 0) == 0) {
            s.totals[f[0].substr(2)] = f.at(1);
        } else if (!header_seen) {
            header_seen = true;
            EXPECT_EQ(line, "scope\tunit_length\tunit\trepeats\tbases_covered\trepeats_per_mbp\tbases_covered_per_mbp");
        } else {
            s.rows[f.at(0) + " " + f.at(1) + " " + f.at(2)] = f;
            if (f[0] == "unit")
                s.unit_rows.push_back(f);
        }
    }
    return s;
}

// The part of the page from the element with the given id to the end of
// the figure or table that holds it.
std::string element_text(const std::string& page, const std::string& id, const std::string& closing)
{
    size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "";
    size_t end = page.find(closing, at);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every quoted value that follows the key ("data-value=\"") in the text.
std::vector<std::string> quoted_values(const std::string& text, const std::string& key)
{
    std::vector<std::string> values;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t from = at + key.size();
        values.push_back(text.substr(from, text.find('"', from) - from));
    }
    return values;
}

std::vector<uint64_t> data_values(const std::string& figure)
{
    std::vector<uint64_t> values;
    for (const std::string& v : quoted_values(figure, "data-value=\""))
        values.push_back(std::stoull(v));
    return values;
}

uint64_t sum(const std::vector<uint64_t>& values)
{
    uint64_t total = 0;
    for (uint64_t v : values)
        total += v;
    return total;
}

// The cells of each table row that carries the given attribute, keyed by
// the attribute's value.
std::map<std::string, std::vector<std::string>> table_rows(const std::string& table, const std::string& attribute)
{
    std::map<std::string, std::vector<std::string>> rows;
    const std::string start = "<tr " + attribute + "=\"";
    for (size_t at = table.find(start); at != std::string::npos; at = table.find(start, at + 1)) {
        size_t key_from = at + start.size();
        size_t key_to = table.find('"', key_from);
        size_t row_end = table.find("</tr>", key_to);
        std::vector<std::string> cells;
        for (size_t c = table.find("<t", key_to); c < row_end; c = table.find("<t", c + 1)) {
            if (table[c + 2] != 'd' && table[c + 2] != 'h')
                continue;
            size_t text_from = table.find('>', c) + 1;
            cells.push_back(table.substr(text_from, table.find('<', text_from) - text_from));
        }
        rows[table.substr(key_from, key_to - key_from)] = cells;
    }
    return rows;
}

uint32_t big_endian(const std::string& bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// One genome's run: where its file is and which settings it is scanned with.
struct genome_case {
    const char* name;         // the test's name
    const char* file;         // in TEST_DATA_DIR
    std::vector<std::string> options;
    const char* first_record; // the name of the longest record
    size_t profiled;          // records with a profile on the page
};

void PrintTo(const genome_case& c, std::ostream* out)
{
    *out << c.name;
}

// What the run and the browser left behind.
struct browser_run {
    std::string failure; // why the run could not be made, or ""
    std::string genome, native, page, dom, net_log, screenshot;
    stats_file stats;
};

// Scans the genome and opens its page in the browser, once per genome.
const browser_run& run_in_browser(const genome_case& c, const std::string& chromium)
{
    static std::map<std::string, browser_run> done;
    static scratch_dir scratch;
    auto found = done.find(c.name);
    if (found != done.end())
        return found->second;
    browser_run& r = done[c.name];
    const std::string dir = scratch.path + "/" + c.name;
    ::mkdir(dir.c_str(), 0755);

    program_result unpacked = run_program(find_on_path("gzip"), {"gzip", "-cd", std::string(TEST_DATA_DIR "/") + c.file});
    if (unpacked.status != 0) {
        r.failure = "gzip -cd " + std::string(c.file) + " failed";
        return r;
    }
    r.genome = dir + "/genome.fa";
    std::ofstream(r.genome, std::ios::binary) << unpacked.out;
    std::vector<std::string> scan = {"tandril"};
    scan.insert(scan.end(), c.options.begin(), c.options.end());
    for (const std::string& a : {"--stats=" + dir + "/run.tsv", "--report=" + dir + "/run.html", r.genome})
        scan.push_back(a);
    program_result scanned = run_program(TANDRIL_BIN, scan);
    if (scanned.status != 0) {
        r.failure = "tandril failed: " + scanned.err;
        return r;
    }
    r.native = scanned.out;
    r.stats = read_stats(dir + "/run.tsv");
    r.page = read_file(dir + "/run.html");

    std::vector<std::string> browser = {"chromium", "--headless", "--disable-gpu", "--disable-quic",
                                        "--no-first-run", "--disable-background-networking",
                                        "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                                        "--window-size=900,3200"};
    // As root Chromium starts only without its sandbox.
    if (::geteuid() == 0)
        browser.push_back("--no-sandbox");
    const std::string url = "file://" + dir + "/run.html";
    std::vector<std::string> dump = browser;
    for (const std::string& a : {"--user-data-dir=" + dir + "/profile-dom", "--log-net-log=" + dir + "/net.json",
                                 std::string("--dump-dom"), url})
        dump.push_back(a);
    program_result dumped = run_program(chromium, dump);
    if (dumped.status != 0) {
        r.failure = "chromium --dump-dom failed: " + dumped.err;
        return r;
    }
    r.dom = dumped.out;
    r.net_log = read_file(dir + "/net.json");
    std::vector<std::string> shot = browser;
    for (const std::string& a : {"--user-data-dir=" + dir + "/profile-shot", "--screenshot=" + dir + "/report.png", url})
        shot.push_back(a);
    program_result shown = run_program(chromium, shot);
    if (shown.status != 0) {
        r.failure = "chromium --screenshot failed: " + shown.err;
        return r;
    }
    r.screenshot = read_file(dir + "/report.png");
    return r;
}

// Repeats of each record in the native report: the report lines after its
// description line.
std::map<std::string, uint64_t> repeats_by_record(const std::string& native)
{
    std::map<std::string, uint64_t> counts;
    std::istringstream in(native);
    std::string line, record;
    while (std::getline(in, line)) {
        if (line.rfind(">", 0) == 0)
            record = line.substr(1, line.find_first_of(" \t") == std::string::npos ? std::string::npos
                                                                                    : line.find_first_of(" \t") - 1);
        else if (line.find(" -- length ") != std::string::npos)
            ++counts[record];
    }
    return counts;
}

class report_in_browser : public testing::TestWithParam<genome_case> {
protected:
    void SetUp() override
    {
        std::string chromium = find_chromium();
        ASSERT_FALSE(chromium.empty()) << "no chromium on PATH and CHROMIUM not set";
        run = &run_in_browser(GetParam(), chromium);
        if (!run->failure.empty())
            FAIL() << run->failure;
    }

    const browser_run* run = nullptr;
};

TEST_P(report_in_browser, page_renders_and_the_screenshot_shows_it)
{
    EXPECT_NE(run->dom.find("<h1>Tandem repeats in " + run->genome + "</h1>"), std::string::npos);
    EXPECT_NE(run->dom.find("</body></html>"), std::string::npos) << "the browser did not finish the page";
    const std::string& png = run->screenshot;
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(big_endian(png, 16), 900u);
    EXPECT_EQ(big_endian(png, 20), 3200u);
    // An empty white page of this size compresses to a few kilobytes.
    EXPECT_GT(png.size(), 100000u) << "the screenshot looks blank";
}

TEST_P(report_in_browser, nothing_is_fetched)
{
    for (const char* pattern :
         {"<script", "src=", "href=", "url(", "@import", "http://", "https://", "<link", "<iframe", "<img"})
        EXPECT_EQ(run->page.find(pattern), std::string::npos) << "the page holds " << pattern;
    // The browser's own background requests carry no origin; a request of
    // the page would carry the file page's origin, "null".
    ASSERT_NE(run->net_log.find("\"events\""), std::string::npos) << "no network log was written";
    for (const std::string& initiator : quoted_values(run->net_log, "\"initiator\":\""))
        EXPECT_EQ(initiator, "not an origin") << "the page made a request";
}

TEST_P(report_in_browser, summary_equals_the_stats_file)
{
    const stats_file& stats = run->stats;
    auto rows = table_rows(element_text(run->dom, "summary-table", "</table>"), "data-key");
    const std::vector<std::string>& all = stats.rows.at("all . .");
    const std::pair<const char*, std::string> expected[] = {
        {"file", run->genome},
        {"records", stats.totals.at("records")},
        {"bases_scanned", stats.totals.at("bases_scanned")},
        {"n_bases", stats.totals.at("n_bases")},
        {"repeats", all.at(3)},
        {"bases_in_repeats", all.at(4)},
        {"repeats_per_mbp", all.at(5)},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(rows[key].size(), 2u) << key;
        EXPECT_EQ(plain(rows[key][1]), value) << key;
    }
    std::string command = "<code>tandril";
    for (const std::string& o : GetParam().options)
        command += " " + o;
    EXPECT_NE(run->dom.find(command + " --stats="), std::string::npos) << "the settings used";
    std::string settings = element_text(run->dom, "settings-list", "</dl>");
    EXPECT_NE(settings.find("<dt>min_unit (-v)</dt><dd>2</dd>"), std::string::npos);
    EXPECT_NE(settings.find("<dt>max_unit (-u)</dt><dd>5</dd>"), std::string::npos);
}

TEST_P(report_in_browser, charts_by_unit_length_hold_the_stats_numbers)
{
    const stats_file& stats = run->stats;
    const std::string& dom = run->dom;
    auto rows = table_rows(element_text(dom, "unit-length-table", "</table>"), "data-unit-length");
    std::vector<uint64_t> bars = data_values(element_text(dom, "chart-unit-lengths", "</figure>"));
    std::vector<uint64_t> shares = data_values(element_text(dom, "chart-perfection", "</figure>"));
    ASSERT_EQ(bars.size(), 4u);
    ASSERT_EQ(shares.size(), 2u * 5);
    uint64_t perfect = 0, imperfect = 0;
    for (int u = 2; u <= 5; ++u) {
        const std::vector<std::string>& s = stats.rows.at("unit_length " + std::to_string(u) + " .");
        const std::vector<std::string>& r = rows[std::to_string(u)];
        ASSERT_EQ(r.size(), 6u);
        EXPECT_EQ(plain(r[1]), s[3]) << u;
        EXPECT_EQ(plain(r[2]), s[4]) << u;
        EXPECT_EQ(r[3], s[5]) << u;
        uint64_t repeats = std::stoull(s[3]);
        EXPECT_EQ(bars[static_cast<size_t>(u - 2)], repeats) << u;
        // Perfect and imperfect add up to the repeats, in the table and the chart.
        EXPECT_EQ(std::stoull(plain(r[4])) + std::stoull(plain(r[5])), repeats) << u;
        EXPECT_EQ(shares[2 * static_cast<size_t>(u - 2)], std::stoull(plain(r[4]))) << u;
        EXPECT_EQ(shares[2 * static_cast<size_t>(u - 2) + 1], std::stoull(plain(r[5]))) << u;
        perfect += std::stoull(plain(r[4]));
        imperfect += std::stoull(plain(r[5]));
        // Every repeat of the unit length stands in one column of its lengths.
        std::string lengths = element_text(dom, "chart-lengths-" + std::to_string(u), "</figure>");
        EXPECT_EQ(sum(data_values(lengths)), repeats) << u;
        // Counts of whole genomes span orders of magnitude: a log scale.
        EXPECT_NE(lengths.find("repeats (log scale)"), std::string::npos) << u;
    }
    EXPECT_EQ(shares[8], perfect);
    EXPECT_EQ(shares[9], imperfect);
    EXPECT_GT(perfect, 0u);
    EXPECT_GT(imperfect, 0u);
}

// Falling counts; equal counts keep the order of the statistics file.
bool more_repeats(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return std::stoull(a[3]) > std::stoull(b[3]);
}

TEST_P(report_in_browser, most_frequent_units_are_those_of_the_stats_file)
{
    std::vector<std::vector<std::string>> units = run->stats.unit_rows;
    std::stable_sort(units.begin(), units.end(), more_repeats);
    ASSERT_GE(units.size(), 20u);
    auto rows = table_rows(element_text(run->dom, "top-unit-table", "</table>"), "data-unit");
    ASSERT_EQ(rows.size(), 20u);
    std::vector<uint64_t> bars = data_values(element_text(run->dom, "chart-top-units", "</figure>"));
    ASSERT_EQ(bars.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        const std::vector<std::string>& s = units[i];
        const std::vector<std::string>& r = rows[s[2]];
        ASSERT_EQ(r.size(), 4u) << s[2];
        EXPECT_EQ(plain(r[1]), s[3]) << s[2];
        EXPECT_EQ(plain(r[2]), s[4]) << s[2];
        EXPECT_EQ(r[3], s[5]) << s[2];
        EXPECT_EQ(bars[i], std::stoull(s[3])) << "bar " << i;
    }
}

TEST_P(report_in_browser, repeats_along_each_record_are_its_repeats_of_the_native_report)
{
    std::map<std::string, uint64_t> native = repeats_by_record(run->native);
    const genome_case& c = GetParam();
    uint64_t longest_length = 0;
    for (size_t i = 1; i <= c.profiled; ++i) {
        std::string figure = element_text(run->dom, "chart-record-" + std::to_string(i), "</figure>");
        ASSERT_NE(figure, "") << "record chart " << i;
        std::string caption = figure.substr(figure.find("<figcaption>") + 12);
        caption = caption.substr(0, caption.find(" ("));
        if (i == 1) {
            EXPECT_EQ(caption, c.first_record);
        }
        std::vector<uint64_t> bins = data_values(figure);
        EXPECT_EQ(bins.size(), 100u) << caption;
        EXPECT_EQ(sum(bins), native[caption]) << caption;
        // Longest first.
        size_t of = figure.find(" (") + 2;
        uint64_t length = std::stoull(plain(figure.substr(of, figure.find(" bases", of) - of)));
        if (i > 1) {
            EXPECT_LE(length, longest_length) << caption;
        }
        longest_length = length;
        EXPECT_NE(figure.find("position along the record"), std::string::npos);
    }
    EXPECT_EQ(element_text(run->dom, "chart-record-" + std::to_string(c.profiled + 1), "</figure>"), "");
}

// E. coli with settings that let imperfect repeats through, so that both
// shares show; 2,000 of Drosophila's upstream regions, with the extension
// bounded to five mismatch penalties below its best.
INSTANTIATE_TEST_SUITE_P(genomes, report_in_browser,
                         testing::Values(genome_case{"ecoli", "ecoli_mg1655.fa.gz", {"-r", "3", "-s", "6", "-n", "-3"},
                                                     "K-12-MG1655", 1},
                                         genome_case{"drosophila", "dm3_upstream2000_first2000.fa.gz", {"-d", "5"},
                                                     "NM_078863_up_2000_chr2L_16764737_f", 20}),
                         [](const testing::TestParamInfo<genome_case>& info) { return std::string(info.param.name); });

} // namespace

// Without a browser nothing here can run: the whole test reports itself
// skipped (status 77) rather than passing with every case left out.
int main(int argc, char** argv)
{
    if (find_chromium().empty()) {
        std::printf("chromium not found (PATH, or CHROMIUM): install Debian's chromium package; skipped\n");
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
