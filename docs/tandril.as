table tandrilRepeats
"Short tandem repeats found by tandril (--format=bed): BED6+8"
    (
    string  chrom;          "Record name: the first word of the FASTA description"
    uint    chromStart;     "First base of the repeat, 0-based"
    uint    chromEnd;       "One past the last base of the repeat"
    string  name;           "Unit name as --motif chooses (unit type under -x)"
    uint    score;          "Perfection in per mille: (length - errors) * 1000 / length"
    char[1] strand;         "Always ."
    int     printedScore;   "The report's score (percent perfection under -p)"
    uint    length;         "Unit positions covered: bases - insertions + deletions"
    uint    mismatches;     "Substituted bases"
    uint    insertions;     "Extra bases"
    uint    deletions;      "Missing bases"
    uint    nBases;         "N bases stepped over"
    uint    period;         "Unit length, 1 to 5"
    float   copies;         "Span / period, one decimal"
    )
