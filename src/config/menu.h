// Interactive menu and parmfile writer: the entry points the run driver and
// the menu call.
#pragma once

#include <cstdio>

struct options;
struct world;
struct data;

// The interactive main menu, run once before the run files are opened; its
// screens change the option record in place. With the menu off it only
// switches write_summary off for data type 'g'. The world and the data record
// are handed to the parmfile writer.
void get_menu(options *o, world *coldworld, data *d);

// Writes the whole option record back over the parmfile.
void write_parmfile(options *o, data *d);
