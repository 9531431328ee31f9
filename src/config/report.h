// Start-up banner, title block of the text report and the options echo.
#pragma once

#include <cstddef>
#include <cstdio>

struct options;
struct world;
struct data;
struct prior;

// Prior-kind labels, rows 0..7 ("All" ... "-").
extern const char prior_kind_labels[8][20];

// Banner on `stream` (standard output or the log file); nothing when both
// the menu and the progress output are off.
void print_menu_title(FILE *stream, options *o);
// Title block at the top of the chain's text report; returns the file
// position of the reserved finishing-time line, or -1.
long print_title(world *w, options *o);

// The "Options in use:" block.
void print_options(FILE *file, world *w, options *o, data *d);
// The same on standard output (and the log file) when progress is on.
void print_menu_options(world *w, options *o, data *d);
// "Acceptance-ratio = a/t (r)" on standard output with progress on, and in
// the log file with logging on.
void print_menu_accratio(long accepted, long tried, world *w);
void print_arbitrary_migration_table(FILE *file, world *w, options *o, data *d);
void print_distance_table(FILE *file, world *w, options *o, data *d);

// "Slice sampling" for 1, else "Metropolis sampling".
const char *is_proposaltype(int kind);
// Label row of the kind most records of `type` have, from `list` to the end.
int is_priortype(const prior *list, int type);

// One prior value as "%f " (delta: "-" for the exponential kind), bins as
// "%li "; each writes at most `size` bytes into `buffer` and returns it.
char *show_priormin(char *buffer, size_t size, const prior *p);
char *show_priormean(char *buffer, size_t size, const prior *p);
char *show_priormax(char *buffer, size_t size, const prior *p);
char *show_priordelta(char *buffer, size_t size, const prior *p);
char *show_priorbins(char *buffer, size_t size, const prior *p);
