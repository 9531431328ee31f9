// Recognises data files written for other programs (FASTA, PHYLIP, NEXUS),
// which the reader would otherwise take apart as populations and loci.
#pragma once

#include <cstdio>
#include <string>

// The name of the foreign format the first lines are in, or "" when they
// may be this program's own format.
std::string foreign_data_format(const std::string &first_line, const std::string &second_line);

// The number of populations the header line of the data file `name`
// declares, for the menu, which runs before the data are read; 0 when the
// file cannot be read or its header gives none.
long data_file_population_count(const std::string &name);

// Reads the first two non-blank lines of `infile` and rewinds it; a file in
// a foreign format is a user error that names the format and says what is
// read instead. Streams that cannot be rewound are not checked.
void check_data_format(FILE *infile);
