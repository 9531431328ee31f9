// Empty stand-ins for services the run driver calls whose definitions have
// not landed yet, so that a run goes through the whole sequence. Delete a
// stand-in as soon as its real definition exists: the test
// PendingStubs.NoStandInShadowsARealDefinition fails while both are there.
#include "sampler/driver_services.h"

void pdf_histogram_legend() {}

void pdf_print_options(world *, options *, data *, float *, float *) {}
void pdf_print_data_summary(world *, options *, data *, float *, float *) {}
void pdf_print_data(world *, options *, data *, float *, float *) {}
void pdf_print_mutationrate_weights(const std::vector<double> &, const std::vector<long> &,
                                    const std::vector<double> &, long) {}
