#include "pdf/pdf_options.h"

void pdf_print_options(world *, options *, data *, float *, float *) {}
void pdf_print_connection_table(float *, world *, options *, data *) {}
void pdf_print_distance_table(float *, options *, data *) {}
void pdf_print_param_order(float *, world *) {}
