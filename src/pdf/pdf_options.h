// PDF "Options" block: the settings of the run, the connection and distance
// matrices and the order of the estimated parameters.
#pragma once

struct data;
struct options;
struct world;

// Draws the block from *page_height on; writes the final running position
// back and leaves *left_margin at the text margin.
void pdf_print_options(world *w, options *o, data *d, float *page_height, float *left_margin);
// The custom-migration matrix with its legend.
void pdf_print_connection_table(float *y, world *w, options *o, data *d);
// The geographic distances among populations; nothing without geo.
void pdf_print_distance_table(float *y, options *o, data *d);
// The estimated parameters in vector order with their equality links.
void pdf_print_param_order(float *y, world *w);
