// The catalogs of loci that short-tandem-repeat genotypers read, written
// by --format=trgt, hipstr, gangstr, longtr and expansionhunter: one line
// (or JSON object) per reported repeat, in report order, no header line.
//
// Every locus is named by its motif as it reads in the reference
// (reference_motif.h) and identified by CHROM-START-END-MOTIF, START
// 0-based and END exclusive.  Identifiers are unique within a run: the
// loci of the second, third, ... record of a name already seen carry
// "_2", "_3", ... after the motif (record_names.h counts them).
//
//   trgt             CHROM START0 END ID=ID;MOTIFS=M;STRUC=(M)n
//                    (0-based half-open; ';', '=', ',' and '%' of the
//                    record name are written %3B, %3D, %2C and %25 in ID)
//   hipstr           CHROM START1 END PERIOD NCOPIES ID (1-based inclusive;
//                    NCOPIES = span / period with one decimal)
//   gangstr          CHROM START1 END PERIOD M (1-based inclusive)
//   longtr           CHROM START1 END M ID (1-based inclusive)
//   expansionhunter  a JSON array of {"LocusId": ID, "LocusStructure":
//                    "(M)*", "ReferenceRegion": "CHROM:START0-END",
//                    "VariantType": "Repeat"}, one object a line
//
// Under --merge-adjacent the loci of one record with the same motif whose
// gap (bases between one's end and the next one's start) is at most the
// given number become one locus from the first's start to the last's end;
// loci of different motifs stay apart in every format (no compound loci).
#pragma once

#include "fasta_reader.h"
#include "engine/repeat_state.h"
#include "settings.h"

#include <cstdint>
#include <string>

// One locus of a catalog: a reported repeat, or several joined.
struct catalog_locus {
    uint32_t start = 0;  // first base, 0-based
    uint32_t end = 0;    // one past the last base
    int32_t period = 0;  // unit length
    std::string motif;   // motif of the first repeat, as it reads in the reference
};

// What a catalog carries from one repeat to the next.
struct catalog_state {
    int has_pending = 0;          // under --merge-adjacent: a locus waits for its neighbour
    catalog_locus pending;        // that locus
    int first_object_pending = 0; // expansionhunter: the next object is the run's first (set by one-thread runs)
};

// Takes one reported (trimmed, filtered) repeat: writes its locus, or
// under --merge-adjacent joins it to the waiting locus or writes that one
// and keeps this one waiting.
void catalog_add_repeat(std::string& text, const sequence_record& record, const repeat_state& state,
                        output_format format, const report_settings& report, catalog_state& catalog);

// After a record's last repeat: writes the waiting locus, if any.
void catalog_end_record(std::string& text, const sequence_record& record, output_format format,
                        const report_settings& report, catalog_state& catalog);

// "[" for expansionhunter; nothing for the other catalogs.
void append_catalog_header(std::string& text, output_format format);

// "]" for expansionhunter, after a line feed when objects_written is 1.
void append_catalog_footer(std::string& text, output_format format, int objects_written);

// For a run whose records are written by another thread than the one that
// formats them, where every expansionhunter object is written after ",\n":
// drops that separator before the run's first object.  objects_written
// becomes 1 once text holding an object has passed.
void catalog_prepare_write(std::string& text, output_format format, int& objects_written);

// The locus identifier CHROM-START0-END-MOTIF, with "_N" for the Nth
// record of that name (seen_before is N - 1).
std::string catalog_locus_id(const std::string& chrom, uint32_t seen_before, const catalog_locus& locus);
