// Empty stand-ins for services the run driver calls whose definitions have
// not landed yet, so that a run goes through the whole sequence. Delete a
// stand-in as soon as its real definition exists: the test
// PendingStubs.NoStandInShadowsARealDefinition fails while both are there.
#include "sampler/driver_services.h"

void pdf_histogram_legend() {}
void pdf_bayes_print_hyperpriors(world *) {}
void pdf_bayes_print_accept(world *) {}
void pdf_bayes_factor_header() {}
void pdf_bayes_factor_rawscores_header() {}
void pdf_bayes_factor_rawscores(long, double, double, double) {}
void pdf_bayes_factor_rawscores_harmo(long, double) {}
void pdf_bayes_factor(world *, double, double, double, double) {}
