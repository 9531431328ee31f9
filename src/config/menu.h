// Interactive menu and parmfile writer: the entry points the run driver and
// the menu call.
#pragma once

#include <cstdio>

#include "config/parmfile_writer.h"

struct options;
struct world;
struct data;

// The interactive main menu, run once before the run files are opened; its
// screens change the option record in place. With the menu off it only
// switches write_summary off for data type 'g'. The world and the data record
// are handed to the parmfile writer.
void get_menu(options *o, world *coldworld, data *d);

// write_parmfile (the menu's write command) is declared in
// config/parmfile_writer.h.
