#include "record_names.h"

#include "record_formats.h"

#include <cstdio>

namespace {

// The formats whose lines start with the record name and are read by
// tools that take a line beginning with '#' for a comment.
bool is_bed_like(output_format format)
{
    return format == format_bed || format == format_trgt || format == format_hipstr || format == format_gangstr ||
           format == format_longtr;
}

} // namespace

void note_record_name(sequence_record& record, output_format format, record_name_book& book)
{
    record.name_seen_before = 0;
    const bool catalog = is_catalog_format(format);
    const bool bed_like = is_bed_like(format);
    if (!catalog && !(bed_like && !book.warned_comment))
        return;
    std::string name = record_name(record);
    if (catalog) {
        if (book.seen.empty())
            book.seen.reserve(1 << 15); // genomes of many small records grow the table less often
        record.name_seen_before = book.seen.try_emplace(name, 0).first->second++;
    }
    if (bed_like && !book.warned_comment && name[0] == '#') {
        book.warned_comment = 1;
        std::fprintf(stderr,
                     "warning: record name %s begins with '#': BED readers such as bedtools take its lines for "
                     "comments and skip them\n",
                     name.c_str());
    }
}
