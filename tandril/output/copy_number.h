// The number of copies of a repeat's unit: its span (bases from its first
// to its last, end - start) over its unit length, as catalogs print it and
// as --min-copies tests it.
#pragma once

#include <cstdint>
#include <string>

// span / unit_length with one decimal, halves rounded up: 25 bases of a
// unit of 2 are 12.5 copies, 26 of 3 are 8.7.
void append_copies(std::string& text, uint64_t span, int32_t unit_length);

// 1 when span / unit_length is at least least_milli / 1000, compared exactly.
int has_copies(uint64_t span, int32_t unit_length, int64_t least_milli);
