// Empty stand-ins for services the run driver calls whose definitions have
// not landed yet, so that a run goes through the whole sequence. Delete a
// stand-in as soon as its real definition exists: the test
// PendingStubs.NoStandInShadowsARealDefinition fails while both are there.
#include "sampler/driver_services.h"

void pdf_master_init(world *, options *, data *) {}
void pdf_histogram_legend() {}
void pdf_bayes_print_ess(world *) {}
void pdf_print_averageheat(world **, options *) {}
void pdf_print_stored_warnings(world *) {}
void pdf_report_unassigned(world *) {}
void pdf_print_end_time() {}
void pdf_write_file(options *) {}
