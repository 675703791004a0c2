// What a tandril run writes of each record: the repeats the search found,
// handed in order to the writer of the chosen format, and counted for the
// summary (--stats) and the page (--report).  The search knows none of
// this; the writers know nothing of the search but the repeats it found.
#pragma once

#include "catalog_formats.h"
#include "engine/sequence_scan.h"
#include "fasta_reader.h"
#include "landscape.h"
#include "record_names.h"
#include "run_options.h"
#include "run_stats.h"
#include "settings.h"
#include "text_sink.h"

#include <cstdint>
#include <string>
#include <unordered_set>

// The writers' state over a run (or over the part of it one thread
// writes): what they are asked to do and what they have written.
struct run_output {
    output_format format = format_native; // how each repeat is written
    bool count_repeats = false;           // every reported repeat is counted in stats
    bool draw_landscape = false;          // and in shape
    text_sink sink;                       // where the text goes whenever it grows large (held: the caller sends it)
    std::string text;                     // written and not yet sent
    run_stats stats;                      // the summary's counts, under count_repeats
    landscape shape;                      // the page's counts, under draw_landscape
    std::unordered_set<std::string> declared_regions; // gff3: record names given a sequence region
    uint64_t records_begun = 0;           // records begun so far: the next one's place in the file
    record_name_book names;               // the names read so far, for catalog identifiers and the '#' warning
    catalog_state catalog;                // a catalog's locus waiting to be joined, and its JSON separator
};

// The writers a run asks for; nothing written yet.
run_output make_run_output(const run_options& run);

// The lines that open the output of a run (tsv and gff3 headers, the
// expansionhunter array's opening).
void write_run_header(run_output& out);

// The lines that close it (the expansionhunter array's end).
void write_run_footer(run_output& out);

// Before a record's repeats: counts the record and begins its profile,
// writes the gff3 sequence region for a name not yet declared, and notes
// the record's name (setting its name_seen_before, record_names.h).
void begin_record_output(run_output& out, sequence_record& record);

// After them: writes a catalog locus still waiting to be joined, and keeps
// the record's profile.
void end_record_output(run_output& out, const sequence_record& record, const report_settings& report);

// What comes before the first repeat of a record: its description line in
// the native report; nothing in the other formats.
void write_record_prefix(std::string& text, const sequence_record& record, output_format format);

// The native report of a repeat of more bases than this is sent to
// out.sink in pieces as it is written, unless the sink is held.
constexpr uint64_t streamed_repeat_bases = 1 << 20;

// Writes one found repeat (the record prefix first when already_reported
// is 0) and counts it.  Returns 1, or 0 (writing and counting nothing)
// when the repeat fails --min-copies, --min-span or --acgt-only.
int write_repeat(run_output& out, const sequence_record& record, const found_repeat& repeat,
                  const report_settings& report, int already_reported);

// The counts alone, for a run whose report is written elsewhere (the
// threaded run, whose workers write the text and whose writer counts the
// repeats that survive the join of a record's chunks).  tally_record
// counts a record as begin_record_output does; tally_repeat counts one
// found repeat as write_repeat does (and returns the same); tally_end_record
// keeps the record's profile as end_record_output does.
void tally_record(run_output& out, const sequence_record& record);
int tally_repeat(run_output& out, const sequence_record& record, const found_repeat& repeat,
                 const report_settings& report);
void tally_end_record(run_output& out);

// The line for a record without repeats under -a.
void write_no_repeat(run_output& out, const sequence_record& record, const report_settings& report);
