// Empty stand-ins for services the run driver calls whose definitions have
// not landed yet, so that a run goes through the whole sequence. Delete a
// stand-in as soon as its real definition exists: the test
// PendingStubs.NoStandInShadowsARealDefinition fails while both are there.
#include "sampler/driver_services.h"

void store_events(world *, timelist *) {}
void setup_mighist(world *, options *) {}
void setup_expected_events(world *) {}
void print_expected_values(world *) {}
void print_event_values(world *) {}
