// Interactive menu and parmfile writer: the entry points the run driver and
// the readers call. Built separately; declared here so callers can link
// against a stable seam.
#pragma once

#include <cstdio>

#include "config/parmfile_writer.h"

struct options;
struct world;
struct data;

// The interactive main menu; with the menu off it only switches
// write_summary off for data type 'g'.
void get_menu(options *o, world *coldworld, data *d);

// write_parmfile (the menu's write command) is declared in
// config/parmfile_writer.h.
