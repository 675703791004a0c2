// The rows of a bounds window made eight phases at a time against the same
// rows made by the plain rounds, for every position and phase: units of 1
// to 5 bases (with letters repeated in them, so that a base matches
// several phases, or none), bases holding N with and without stepping
// over it, long runs of bases outside the unit (deletion chains all the
// way around it), and scores from the mildest to ones whose sums only just
// fit the 32-bit rows.
#include "engine/extension_bounds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct rows_case {
    const char* unit;
    int64_t match, mismatch;
    bool skip_n;
};

const rows_case cases[] = {
    {"A", 1, -6, false},     {"AC", 1, -6, true},      {"ACG", 2, -7, false},   {"ACGT", 1, -6, true},
    {"CATTC", 1, -6, false}, {"CATTC", 3, -1, true},   {"AACAA", 1, -1, false}, {"AAAC", 5, -2, true},
    {"ACAC", 2, -9, false},  {"TTTTT", 1, -60000, true}, {"GT", 1000, -3000, false},
    {"ACGTA", 4095, -4095, true}, // large steps: the window's rows come close to the 32-bit limit
};

// Random bases with runs of the unit (some perfect, some with errors), of
// one letter outside it, and of N.
std::string draw_bases(std::mt19937_64& rng, const std::string& unit, size_t length)
{
    std::string out;
    std::uniform_int_distribution<int> kind(0, 4), letter(0, 3), run(1, 40);
    while (out.size() < length) {
        const int n = run(rng);
        switch (kind(rng)) {
        case 0:
        case 1:
            for (int i = 0; i < n; ++i)
                out += letter(rng) == 0 ? "ACGT"[letter(rng)] : unit[static_cast<size_t>(i) % unit.size()];
            break;
        case 2: out.append(static_cast<size_t>(n), "ACGT"[letter(rng)]); break;
        case 3: out.append(static_cast<size_t>(n % 4 + 1), 'N'); break;
        default:
            for (int i = 0; i < n; ++i)
                out += "ACGT"[letter(rng)];
        }
    }
    out.resize(length);
    return out;
}

struct window_rows {
    std::vector<bounds_row> rows; // by position, then phase
};

window_rows rows_of(const extension_params& p, bool vector_rows, int checkpoint_shift, uint32_t low, uint32_t high)
{
    score_bounds b;
    b.vector_rows = vector_rows;
    b.checkpoint_shift = checkpoint_shift;
    b.block_count = 2; // blocks are evicted and made again from their checkpoints
    choose_bounds_unit(p, b);
    build_score_bounds(p, b, low, high);
    window_rows out;
    for (uint32_t end = low; end < high; ++end)
        for (int phase = 0; phase < p.unit_length; ++phase)
            out.rows.push_back(bounds_at(p, b, end, phase));
    return out;
}

TEST(score_bounds, rows_eight_phases_at_a_time_equal_the_plain_rounds)
{
    std::mt19937_64 rng(20261230);
    for (const rows_case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            const std::string unit = c.unit;
            const size_t length = std::uniform_int_distribution<size_t>(unit.size(), 3000)(rng);
            std::string bases = unit + draw_bases(rng, unit, length);
            extension_params p{};
            p.bases = bases.data();
            p.length = static_cast<uint32_t>(bases.size());
            p.unit = bases.data();
            p.unit_length = static_cast<int>(unit.size());
            p.match = c.match;
            p.mismatch = c.mismatch;
            p.skip_n = c.skip_n;
            const uint32_t high = std::uniform_int_distribution<uint32_t>(1, p.length)(rng);
            const uint32_t low = std::uniform_int_distribution<uint32_t>(0, high - 1)(rng);
            const int shift = std::uniform_int_distribution<int>(0, 6)(rng);
            const window_rows fast = rows_of(p, true, shift, low, high);
            const window_rows plain = rows_of(p, false, shift, low, high);
            ASSERT_EQ(fast.rows.size(), plain.rows.size());
            for (size_t i = 0; i < fast.rows.size(); ++i) {
                const bounds_row& f = fast.rows[i];
                const bounds_row& q = plain.rows[i];
                ASSERT_TRUE(f.gain == q.gain && f.reach == q.reach && f.fixed_gain == q.fixed_gain &&
                            f.fixed_reach == q.fixed_reach)
                    << "unit " << unit << " scores " << c.match << "/" << c.mismatch << " skip N " << c.skip_n
                    << " window [" << low << ", " << high << ") position " << low + i / unit.size() << " phase "
                    << i % unit.size() << ": " << f.gain << " " << f.reach << " " << f.fixed_gain << " "
                    << f.fixed_reach << " against " << q.gain << " " << q.reach << " " << q.fixed_gain << " "
                    << q.fixed_reach;
            }
        }
    }
}


size_t windows_kept(const score_bounds& b)
{
    size_t n = 0;
    for (const bounds_window& w : b.windows)
        n += w.checkpoints.capacity() != 0;
    return n;
}

// Windows past a workspace's own limit are kept on bytes drawn from the
// room that workspaces scanning at once share; a workspace refused room
// drops its older windows, and the end of a scan gives every byte back.
TEST(score_bounds, windows_past_the_limit_are_kept_on_the_shared_room)
{
    std::mt19937_64 rng(7);
    std::string bases = draw_bases(rng, "AC", 3000);
    bases.replace(0, 4, "ACGT");
    auto params_of = [&](uint32_t at) {
        extension_params p{};
        p.bases = bases.data();
        p.length = static_cast<uint32_t>(bases.size());
        p.unit = bases.data() + at;
        p.unit_length = 1;
        p.match = 1;
        p.mismatch = -6;
        return p;
    };
    auto keep_two_windows = [&](score_bounds& b) {
        b.keep = true;
        for (uint32_t at : {0u, 1u}) {
            const extension_params p = params_of(at);
            choose_bounds_unit(p, b);
            build_score_bounds(p, b, 0, p.length);
        }
    };
    bounds_room room;
    score_bounds alone;
    alone.kept_bytes_limit = 0;
    alone.room = &room;
    keep_two_windows(alone);
    EXPECT_EQ(windows_kept(alone), 2u);
    EXPECT_EQ(alone.drawn, alone.kept_bytes);
    EXPECT_EQ(room.drawn.load(), alone.drawn);

    room.limit = room.drawn.load(); // full: the next workspace gets nothing past its own limit
    score_bounds refused;
    refused.kept_bytes_limit = 0;
    refused.room = &room;
    keep_two_windows(refused);
    EXPECT_EQ(windows_kept(refused), 1u);
    EXPECT_EQ(refused.drawn, 0u);

    give_back_bounds_room(alone);
    EXPECT_EQ(alone.drawn, 0u);
    EXPECT_EQ(room.drawn.load(), 0u);
    EXPECT_EQ(windows_kept(alone), 0u);
}

} // namespace
