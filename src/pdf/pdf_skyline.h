// Skyline plot pages: per parameter the smoothed expected values through
// time with a grey band of +-1.96 standard errors, a strip whose darkness
// shows how many values each bin holds, and blue marks at the sampling dates.
#pragma once

struct world;

// One set of skyline pages over the whole time range (recent 0) or the
// recent part only (recent 1); positions is the length of the parameter
// vector.
void pdf_skyline_histogram(long loci, long positions, world *world, int recent);

// One skyline plot of `count` bins. x_max is the upper end of the time range
// or the code -9999 (cut where the upper band reaches 99% of its values); cap
// limits the vertical scale; shades holds the grey of each bin's sample
// strip; population chooses whose sampling dates are marked.
void pdf_histogram_plus(const float *values, const double *halfbands, long count, float bin_width,
                        float x_min, float x_max, float left, float bottom, float width,
                        float height, float cap, world *world, const float *shades, long population);

// The grey of a bin's sample strip for a number of values (1 is white).
float skyline_shade(long count);
