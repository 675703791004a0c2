// The HTML report of a real run (E. coli), opened in headless Chromium: the
// page renders, every chart is in the rendered page with the numbers of the
// --stats file, and the browser fetches nothing for it.
#include "scratch_dir.h"
#include "subprocess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

class report_in_browser : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        chromium = find_chromium();
        if (chromium.empty())
            return;
        scratch = new scratch_dir;
        const std::string& dir = scratch->path;
        program_result unpacked = run_program(find_on_path("gzip"), {"gzip", "-cd", SHARED_DATA_DIR "/ecoli_mg1655.fa.gz"});
        ASSERT_EQ(unpacked.status, 0);
        genome = scratch->write("ecoli_mg1655.fa", unpacked.out);
        // Settings that let imperfect repeats through, so that both shares show.
        program_result scan = run_program(TANDRIL_BIN, {"tandril", "-r", "3", "-s", "6", "-n", "-3",
                                                         "--stats=" + dir + "/run.tsv", "--report=" + dir + "/run.html",
                                                         genome});
        ASSERT_EQ(scan.status, 0) << scan.err;
        stats = read_stats(dir + "/run.tsv");
        page = read_file(dir + "/run.html");

        std::vector<std::string> browser = {"chromium", "--headless", "--disable-gpu", "--disable-quic",
                                            "--no-first-run", "--disable-background-networking",
                                            "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                                            "--window-size=900,3200"};
        // As root Chromium starts only without its sandbox.
        if (::geteuid() == 0)
            browser.push_back("--no-sandbox");
        std::string url = "file://" + dir + "/run.html";

        std::vector<std::string> dump = browser;
        for (const std::string& a : {"--user-data-dir=" + dir + "/profile-dom", "--log-net-log=" + dir + "/net.json",
                                     std::string("--dump-dom"), url})
            dump.push_back(a);
        program_result dumped = run_program(chromium, dump);
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        dom = dumped.out;
        net_log = read_file(dir + "/net.json");

        std::vector<std::string> shot = browser;
        for (const std::string& a : {"--user-data-dir=" + dir + "/profile-shot", "--screenshot=" + dir + "/report.png", url})
            shot.push_back(a);
        program_result shown = run_program(chromium, shot);
        ASSERT_EQ(shown.status, 0) << shown.err;
        screenshot = read_file(dir + "/report.png");
    }

    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }

    void SetUp() override
    {
        if (chromium.empty())
            GTEST_SKIP() << "no chromium on PATH and CHROMIUM not set";
    }

    static scratch_dir* scratch;
    static std::string chromium, genome, page, dom, net_log, screenshot;
    static stats_file stats;
};

scratch_dir* report_in_browser::scratch = nullptr;
std::string report_in_browser::chromium, report_in_browser::genome,
    report_in_browser::page, report_in_browser::dom, report_in_browser::net_log, report_in_browser::screenshot;
stats_file report_in_browser::stats;

TEST_F(report_in_browser, page_renders_and_the_screenshot_shows_it)
{
    EXPECT_NE(dom.find("<h1>Tandem repeats in " + genome + "</h1>"), std::string::npos);
    EXPECT_NE(dom.find("</body></html>"), std::string::npos) << "the browser did not finish the page";
    ASSERT_GE(screenshot.size(), 24u);
    EXPECT_EQ(screenshot.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(big_endian(screenshot, 16), 900u);
    EXPECT_EQ(big_endian(screenshot, 20), 3200u);
    // An empty white page of this size compresses to a few kilobytes.
    EXPECT_GT(screenshot.size(), 100000u) << "the screenshot looks blank";
}

TEST_F(report_in_browser, nothing_is_fetched)
{
    for (const char* pattern :
         {"<script", "src=", "href=", "url(", "@import", "http://", "https://", "<link", "<iframe", "<img"})
        EXPECT_EQ(page.find(pattern), std::string::npos) << "the page holds " << pattern;
    // The browser's own background requests carry no origin; a request of
    // the page would carry the file page's origin, "null".
    ASSERT_NE(net_log.find("\"events\""), std::string::npos) << "no network log was written";
    for (const std::string& initiator : quoted_values(net_log, "\"initiator\":\""))
        EXPECT_EQ(initiator, "not an origin") << "the page made a request";
}

TEST_F(report_in_browser, summary_equals_the_stats_file)
{
    auto rows = table_rows(element_text(dom, "summary-table", "</table>"), "data-key");
    const std::vector<std::string>& all = stats.rows.at("all . .");
    const std::pair<const char*, std::string> expected[] = {
        {"file", genome},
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
    EXPECT_NE(dom.find("<code>tandril -r 3 -s 6 -n -3 --stats="), std::string::npos) << "the settings used";
    std::string settings = element_text(dom, "settings-list", "</dl>");
    EXPECT_NE(settings.find("<dt>mismatch_score (-n)</dt><dd>-3</dd>"), std::string::npos);
    EXPECT_NE(settings.find("<dt>min_score (-s)</dt><dd>6</dd>"), std::string::npos);
}

TEST_F(report_in_browser, charts_by_unit_length_hold_the_stats_numbers)
{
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
        EXPECT_EQ(sum(data_values(element_text(dom, "chart-lengths-" + std::to_string(u), "</figure>"))), repeats)
            << u;
    }
    EXPECT_EQ(shares[8], perfect);
    EXPECT_EQ(shares[9], imperfect);
    EXPECT_GT(perfect, 0u);
    EXPECT_GT(imperfect, 0u);
    // Counts of E. coli span orders of magnitude: the lengths are drawn on a log scale.
    EXPECT_NE(element_text(dom, "chart-lengths-3", "</figure>").find("repeats (log scale)"), std::string::npos);
}

TEST_F(report_in_browser, most_frequent_units_are_those_of_the_stats_file)
{
    std::vector<std::vector<std::string>> units = stats.unit_rows;
    std::stable_sort(units.begin(), units.end(),
                     [](const auto& a, const auto& b) { return std::stoull(a[3]) > std::stoull(b[3]); });
    ASSERT_GE(units.size(), 20u);
    std::string table = element_text(dom, "top-unit-table", "</table>");
    auto rows = table_rows(table, "data-unit");
    ASSERT_EQ(rows.size(), 20u);
    std::vector<uint64_t> bars = data_values(element_text(dom, "chart-top-units", "</figure>"));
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

TEST_F(report_in_browser, repeats_along_the_record_add_up_to_all_repeats)
{
    // E. coli is one record: its profile holds every repeat once.
    std::string figure = element_text(dom, "chart-record-1", "</figure>");
    std::vector<uint64_t> bins = data_values(figure);
    EXPECT_EQ(bins.size(), 100u);
    EXPECT_EQ(sum(bins), std::stoull(stats.rows.at("all . .").at(3)));
    EXPECT_NE(figure.find("K-12-MG1655 (4,639,675 bases, "), std::string::npos);
    EXPECT_NE(figure.find("position along the record (Mbp)"), std::string::npos);
    EXPECT_EQ(element_text(dom, "chart-record-2", "</figure>"), "");
}

} // namespace
