/*
 * Generates records and option sets for randomised comparisons, and reads the limits of such runs
 * from the environment. Records are strung together from flanks and planted repeats; option sets
 * go through tandril's own parser, and draw_settings redraws until one is accepted and in range.
 * Everything random comes from the caller's generator, so a seed repeats its cases within one
 * build, and adding, dropping or reordering a draw changes those that follow.
 */
#include "random_cases.h"

#include <cstdlib>

namespace {

const char dna[] = "ACGT";

// Both ends are inclusive, and low must not exceed high.
int pick(std::mt19937_64& rng, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// The draw lies in [0, 1), so p = 0 never succeeds; planted_repeat relies on this for its perfect
// repeats.
bool chance(std::mt19937_64& rng, double p)
{
    return std::uniform_real_distribution<double>(0, 1)(rng) < p;
}

void random_flank(std::mt19937_64& rng, std::string& out, int length)
{
    for (int i = 0; i < length; ++i)
        out += chance(rng, 0.03) ? 'N' : dna[pick(rng, 0, 3)];
}

void planted_repeat(std::mt19937_64& rng, std::string& out, int copies_max)
{
    int unit_length = pick(rng, 1, 6);
    std::string unit;
    for (int i = 0; i < unit_length; ++i)
        unit += dna[pick(rng, 0, 3)];
    int bases = unit_length * pick(rng, 2, copies_max);
    double error_rate = chance(rng, 0.3) ? 0.0 : std::uniform_real_distribution<double>(0, 0.2)(rng);
    // i counts positions in the perfect repeat, not bases written, so the unit keeps its phase
    // across an error: with unit ACG, a deletion at i = 1 gives AGACG over the first two copies.
    for (int i = 0; i < bases; ++i) {
        char base = unit[static_cast<size_t>(i % unit_length)];
        if (chance(rng, error_rate)) {
            switch (pick(rng, 0, 3)) {
            // The base is drawn from all four, so one time in four it equals the one it replaces.
            case 0: out += dna[pick(rng, 0, 3)]; break;        // substitution
            case 1: break;                                     // deletion
            case 2: out += base; out += dna[pick(rng, 0, 3)]; break; // insertion
            default: out += 'N'; break;
            }
        } else {
            out += base;
        }
    }
}

} // namespace

std::string random_record_bases(std::mt19937_64& rng, size_t max_length)
{
    std::string out;
    int pieces = pick(rng, 1, 6);
    for (int p = 0; p < pieces && out.size() < max_length; ++p) {
        if (chance(rng, 0.7))
            random_flank(rng, out, pick(rng, 0, 40));
        if (chance(rng, 0.8))
            planted_repeat(rng, out, chance(rng, 0.2) ? 30 : 12);
    }
    // The loop checks the length only before a piece, so the last piece can overshoot and is cut
    // here.
    if (out.size() > max_length)
        out.resize(max_length);
    // Each piece may skip both its parts, and deletions can empty a short repeat; a record still
    // gets one base.
    if (out.empty())
        out = dna[pick(rng, 0, 3)];
    return out;
}

std::vector<std::string> random_options(std::mt19937_64& rng)
{
    std::vector<std::string> args;
    auto number = [&](const char* option, int value) {
        args.push_back(option);
        args.push_back(std::to_string(value));
    };
    // Drawing max_unit from min_unit upwards keeps the pair in order when both options are given.
    // Both draws are made even if neither is used.
    int min_unit = pick(rng, 1, 5);
    int max_unit = pick(rng, min_unit, 5);
    if (chance(rng, 0.5)) {
        number("-v", min_unit);
        number("-u", max_unit);
    } else if (chance(rng, 0.3)) {
        number("-v", 1);
    }
    // Values are mostly small with a rarer wide tail: here 1 to 4 four times in five, otherwise 5
    // to 1000.
    if (chance(rng, 0.4))
        number("-m", chance(rng, 0.8) ? pick(rng, 1, 4) : pick(rng, 5, 1000));
    if (chance(rng, 0.4))
        number("-n", chance(rng, 0.8) ? -pick(rng, 1, 10) : -pick(rng, 11, 100000));
    if (chance(rng, 0.4))
        number("-s", chance(rng, 0.3) ? pick(rng, 1, 4) : pick(rng, 5, 40));
    if (chance(rng, 0.4))
        number("-f", chance(rng, 0.7) ? -pick(rng, 1, 10) : -pick(rng, 11, 2000));
    if (chance(rng, 0.5)) {
        int depth = chance(rng, 0.85) ? pick(rng, 0, 6) : pick(rng, 7, 40);
        number(chance(rng, 0.3) ? "-R" : "-r", depth);
    }
    if (chance(rng, 0.3))
        number("-d", chance(rng, 0.5) ? pick(rng, 1, 3) : pick(rng, 4, 2000));
    if (chance(rng, 0.3))
        number("-e", pick(rng, -3, 20));
    if (chance(rng, 0.3))
        number("-L", pick(rng, 0, 30));
    if (chance(rng, 0.3))
        number("-F", pick(rng, 0, 15));
    if (chance(rng, 0.3))
        number("-l", pick(rng, -1, 20));
    const char* flags[] = {"-a", "-x", "-z", "-j", "-p", "-A"};
    for (const char* flag : flags)
        if (chance(rng, 0.15))
            args.push_back(flag);
    return args;
}

command_line parse_options(const std::vector<std::string>& options)
{
    std::vector<std::string> all = {"tandril"};
    all.insert(all.end(), options.begin(), options.end());
    all.push_back("x.fa");
    // Pointers are taken only once all is complete, since a later push_back could move the
    // strings.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(all.size()), argv.data());
}

drawn_settings draw_settings(std::mt19937_64& rng, draw_range range)
{
    for (;;) {
        std::vector<std::string> args = random_options(rng);
        auto add = [&](const char* option, long long value) {
            args.push_back(option);
            args.push_back(std::to_string(value));
        };
        // These come on top of what random_options drew, so one command line can hold the same
        // option more than once, such as -d.
        if (range == draw_range::engine_extremes) {
            if (chance(rng, 0.15))
                add(chance(rng, 0.5) ? "-r" : "-R", pick(rng, 7, 60));
            if (chance(rng, 0.1))
                add("-f", chance(rng, 0.5) ? -2147483648LL : -pick(rng, 100, 100000));
            if (chance(rng, 0.1))
                add("-m", chance(rng, 0.3) ? 2147483647LL : pick(rng, 2, 100000));
            if (chance(rng, 0.1))
                add("-d", pick(rng, 1, 3));
            if (chance(rng, 0.05))
                add("-n", chance(rng, 0.5) ? -2147483648LL : -1);
            if (chance(rng, 0.05))
                add("-s", 1);
            if (chance(rng, 0.08))
                add("-d", 2147483647); // no degrade bound, as in tandril-classic
            if (chance(rng, 0.05))
                args.push_back(chance(rng, 0.5) ? "-A" : "-j");
        }
        command_line parsed = parse_options(args);
        if (!parsed.ok)
            continue;
        const search_params& search = parsed.values.search;
        // The test reads the parsed settings, not the arguments, so defaults of options that were
        // not drawn count too. A fail score of -3 is kept and -4 is redrawn.
        if (range == draw_range::quick_search &&
            (search.fail_score < -3 || search.max_recursion > 3 || search.match_score > 2 ||
             search.mismatch_score > -3 || search.max_degrade > 5))
            continue;
        drawn_settings d{parsed.values, {}};
        for (const std::string& a : args)
            d.text += a + " ";
        return d;
    }
}

// Text that does not start with a number gives 0, and time_left is then false from its first call.
double differential_seconds(double fallback)
{
    const char* text = std::getenv("TANDRIL_DIFF_SECONDS");
    return text != nullptr ? std::atof(text) : fallback;
}

uint64_t differential_cases(uint64_t fallback)
{
    const char* text = std::getenv("TANDRIL_DIFF_CASES");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : fallback;
}

bool time_left(std::chrono::steady_clock::time_point begin, double seconds)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() < seconds;
}

// Multiplying by 1000 keeps the runs of different processes apart as long as the fallbacks stay
// below 1000: TANDRIL_DIFF_SEED=2 with fallback 7 gives 2007.
uint64_t differential_seed(uint64_t fallback)
{
    const char* text = std::getenv("TANDRIL_DIFF_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 10) * 1000 + fallback : fallback;
}
