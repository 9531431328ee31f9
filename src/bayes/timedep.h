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
