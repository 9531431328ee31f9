// Time-dependent parameters: a piecewise-constant multiplier for every Theta
// and immigration rate over the chain's time elements (w->timeelements,
// w->timeelement_bounds, w->timeparams[position][element]).
//
// In element e Theta_j acts as Theta_j x sky(e, j) and an immigration rate
// M_i as M_i x sky(e, i). The genealogy proposal draws its events with these
// rates, so the density of the genealogy given the parameters uses them too
// (probg_treetimes switches to probg_treetimes_sky while a multiplier is not
// 1): the parameter update, the heated swaps and the multiplier update then
// all target the same model.
//
// Element 0 (from the present to the first bin boundary) keeps its
// multipliers at 1, so Theta and M are the present-day values and the later
// elements scale them. The last element starts at the largest double and is
// never reached. Every free multiplier m has a prior uniform in ln m on
// [timeparam_min, timeparam_max], symmetric about 1 (no direction of change
// is favoured), and is changed by a uniform window move on ln m with one
// reflection at the bounds, so it stays positive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bayes/histogram.h"

struct world;

inline constexpr double timeparam_min = 0.01;
inline constexpr double timeparam_max = 100.0;
inline constexpr double timeparam_window = 2.0;  // width of the move on ln m

// One multiplier update: draws a free element and a parameter position that
// is estimated, proposes a new multiplier for it (and for every position that
// shares its value), and accepts by the change of ln P(G | parameters,
// multipliers). *accepted is 1 on acceptance (a rejected step counts as
// accepted with NODATA, whose run ignores the genealogy's density too).
// Returns the chain's ln P(G | parameters) after the step. Without a free
// element or an estimated position nothing changes and *accepted is 0.
double bayes_update_timeparam(world *chain, long *accepted);

// 1 when some multiplier of the chain differs from 1.
int timeparams_active(const world *chain);

// ln P(G | parameters, multipliers) from the chain's time list: as
// probg_treetimes, with every waiting interval cut at the element bounds and
// every coalescence and migration rate scaled by the multiplier of the
// element it falls in.
double probg_treetimes_sky(world *chain);

// Multiplier of parameter position `position` at age t (1 outside the table).
double timeparam_at(const world *chain, long position, double t);

// ---------------------------------------------------------------------------
// Recorded multipliers: one bayesallfile column and one row of the
// "Bayesian estimates" table per free element and estimated position (a
// position carrying another's value shares its multiplier and its column).
// Columns run over the positions in parameter order and, within each, over
// the elements from the present back. Element numbers are 1-based: element
// j covers ages (j-1) x bin to j x bin, the last free one is open-ended, and
// element 1 (the present) is the parameter itself.

inline constexpr long timeparam_bins = 1500;  // histogram bins over [min, max]

struct timeparam_record {
  bool ready = false;                  // columns taken from the chain
  std::vector<long> position, element; // per column (from the chain)
  std::vector<std::string> names;      // bayesallfile column names, "Sky_Theta_1_e2", "Sky_M_2_1_e2"
  // Per locus and, with more than one locus, one for all loci (last): bins
  // of every column in column order, samples counted and running means
  // while recording, the summaries after timeparam_summarize.
  std::vector<bayeshistogram> histograms;
  std::vector<double> row;  // one sample's values (sized once)
};

// Columns of the chain (filled once; none without free elements).
const timeparam_record &timeparam_columns(world *chain);
// "\tname" of every column, for the bayesallfile header.
void timeparam_header(std::string &text, world *chain);
// "\tvalue" of every column with the chain's current multipliers.
void timeparam_line_values(std::string &line, world *chain);
// Table name of a column name: "Sky_M_2_1_e2" is "Sky_M_2->1_e2".
std::string timeparam_table_name(const std::string &column);

// Takes the column names a bayesallfile header gives (those starting with
// "Sky_"), dropping whatever was counted before.
void timeparam_reader_columns(world *chain, const std::vector<std::string> &names);
// Adds one sample (one value per column) to the histogram of `locus`.
void timeparam_add_sample(world *chain, long locus, const double *values);
// Adds the chain's current multipliers as one sample of its locus.
void timeparam_record_sample(world *chain);
// Smooths and summarises every locus's multipliers and combines the loci
// (product of the loci's densities over the prior's, as for the parameters).
void timeparam_summarize(world *chain);
// Rows of histogram record `row` (a locus, or all loci) in the text table,
// `label` the row's locus label.
void print_timeparam_rows(FILE *file, world *chain, long row, const char *label);
