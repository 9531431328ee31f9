// The run driver: command line, run of the sampler over loci, replicates,
// steps and increments, and the update dispatch.
#pragma once

#include <string>

#include "sampler/world.h"

// Longest parmfile name the option record's slot holds.
constexpr size_t PARMFILE_NAME_MAX = 1025;

// Reads the command line: the last word not starting with '-' names the
// parmfile; switches are judged by their second character. Returns the menu
// decision: 0 none, 1 "-menu", 2 "-nomenu". "-help" and "-version" print
// their text and end the process with status -1.
int check_parmfile(int argc, char **argv, std::string &parmfile);

// The menu setting from the decision and the parmfile's own value.
int set_usemenu(int decision, int parmfile_menu);

// The texts of "-help" and "-version".
void print_help_text(FILE *out);
void print_version_text(FILE *out);
