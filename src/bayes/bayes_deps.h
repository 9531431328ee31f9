// Foundation services used by the Bayesian modules, gathered in one place.
#pragma once

struct world;
struct bayes;
struct options;

double randum();
long random_integer(long a, long b);
double incompletegamma(double x, double alpha);
double logincompletegamma(double x, double alpha);
double trunc_gamma_rand(double shape, double scale, double lo, double hi);
void warning(const char *format, ...);
[[noreturn]] void sig_error(const char *message, const char *module, long line);
void record_warnings(world *w, const char *format, ...);
int shortcut(long position, bayes *b, long *target);
void m2mm(long position, long numpop, long *first, long *second);
long mm2m(long from, long to, long numpop);
long m2mmm(long from, long to, long numpop);
void onepass_mean_std_calc(double *mean, double *sum, long *count, double x);
void onepass_mean_std_end(double *mean, double *sum, long *count);
void onepass_mean_std_start(double *mean, double *sum, long *count);
long set_paramstr(char *buffer, long position, world *w);
void get_time(char *text, const char *format);
void set_updating_choices(double *cumulative, options *opt, int mode);
