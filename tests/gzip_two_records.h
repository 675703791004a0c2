// Both programs, and a small gzip file of two records, for the tests of
// compressed input.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct program {
    const char* name;
    const char* path;
};

inline std::vector<program> programs()
{
    return {{"tandril", TANDRIL_BIN}, {"tandril-classic", TANDRIL_CLASSIC_BIN}};
}

// gzip -n of ">r1\nCACACACACACACACACACA\n>r2\nGATAGATAGATAGATAGATA\n".
inline const std::string two_records_gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x2b\x32\xe4\x72\x76\xc4\x84\x5c\x76"
                                        "\x45\x46\x5c\xee\x8e\x21\x8e\xe8\x98\x0b\x00\xb1\x29\xd2\x99\x32\x00\x00\x00",
                                        39);
