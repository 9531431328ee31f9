// Screens and dialogs of the interactive menu. Each screen edits the option
// record in place and reads its answers through menu_reader.h.
#pragma once

#include <string>

struct options;
struct prior;

// Main menu helpers: the name of the current data type; some types are
// normalised on the way (an unknown type becomes 's', or 'g' when an old run
// is to be summarised).
void setup_datatype(std::string &text, options *o);

// Data menu and its dialogs.
void menuData(options *o, std::string &datatype_text);
void start_data_method(options *o);
void menu_msat_submodel(options *o);
void menu_haplotyping(options *o);
void menu_sequence_submodel(options *o);
void current_datatype_text(std::string &text, const options *o);
void display_allele_options(std::string &text, const options *o);
void display_brownian_options(std::string &text, const options *o);
void display_stepwise_options(std::string &text, const options *o);
void display_seq_mutationmodel(std::string &text, const options *o);

// Entries of the data menu shared by every data type. `answer` is the data
// menu's answer buffer (MENU_LINE bytes): after a completed dialog it holds
// "X", after a cancelled one the user's C.
void display_inheritance_option(const options *o, int n);
void display_random_subset_option(const options *o, int n);
void display_assignment_option(const options *o, int n);
void display_sampledate_option(std::string &text, const options *o, int date_entry, int rate_entry,
                               int generation_entry);
void change_inheritance(char *answer, options *o);
void change_randomsubset(char *answer, options *o);
void change_assignment(char *answer, options *o);
void change_tipdate(char *answer, options *o);
void change_mutationrate(char *answer, options *o);
void change_generationtime(char *answer, options *o);

// Input and output menu.
void menuInput(options *o);

// Parameters menu and its dialogs.
void menuParameters(options *o);
void set_menu_ownstartvalue(options *o, long numpop);
void set_menu_localities(options *o);
void read_custom_menu_migration(options *o);
// Name of a migration-model code.
const char *migration_model_name(long code);

// Search-strategy menu.
void display_bayes_mcmc(options *o);
// Reads and handles one answer; 1 when the user leaves the screen.
int menuStrategy_bayes(options *o);
void set_proposal(std::string &text, const int *slice_flags, int rate_estimated);
void menuProposal(options *o);
void set_autotuning(options *o);
void menuHeat(options *o, char *answer);
void read_heatvalues(options *o);

// Prior menu.
void menuPrior(options *o);
// 1 when a record was edited and the user left with Y; 0 otherwise.
int set_prior_menu(int type, options *o);
// The record to edit; null when the input ended before one was chosen.
prior *set_theta_priormenu(options *o);
prior *set_mig_priormenu(options *o);
prior *set_split_priormenu(options *o, int type);
