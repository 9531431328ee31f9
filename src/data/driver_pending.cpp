// Empty stand-ins for services the run driver calls whose definitions have
// not landed yet, so that a run goes through the whole sequence. Delete a
// stand-in as soon as its real definition exists: the test
// PendingStubs.NoStandInShadowsARealDefinition fails while both are there.
#include "sampler/driver_services.h"

void fill_world_unassigned(world *, options *) {}
void reset_all_assigned_nodes(world *) {}
long swap_haplotypes(world *) { return 0; }
void report_unassigned(FILE *, world *) {}
void get_assignments(world *, options *) {}
void get_haplotypes(world *, options *) {}
void print_haplotype_stat(world *, data *) {}
void save_haplotypes(world *, long) {}
void reset_haplotypes(world *, long) {}
void swap_unassigned_nodecollection(world *, world *) {}
