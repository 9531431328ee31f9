// Empty stand-ins for services the run driver calls whose definitions have
// not landed yet, so that a run goes through the whole sequence. Delete a
// stand-in as soon as its real definition exists: the test
// PendingStubs.NoStandInShadowsARealDefinition fails while both are there.
#include "sampler/driver_services.h"

void fill_world_seqerror(world *, options *) {}
void change_freq(world *) {}
void seqerror_report(world *, const char *) {}
void get_seqerror(world *, options *) {}
