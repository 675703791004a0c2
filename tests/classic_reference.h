// A plain, literal model of the classic search and report, kept apart from
// the program so that the two can be compared on random records: the
// recursive extension with fixed scores, the scan over start positions and
// unit lengths 2 to 5, and the printed text.
#pragma once

#include <string>

// The text tandril-classic prints for one record with this description line
// and these bases (upper-case letters).
std::string classic_reference_report(const std::string& description, const std::string& bases);
