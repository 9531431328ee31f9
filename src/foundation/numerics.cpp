// Special functions and running statistics.
#include "foundation/numerics.h"

#include <cmath>

#include "foundation/errors.h"

namespace {

// ln(k!) for k = 0 .. 30, written out: lgamma is not exact to the last bit.
constexpr double logfac_table[31] = {
    0.0, 0.0, 0.6931471805599453, 1.791759469228055,
    3.1780538303479458, 4.787491742782046, 6.579251212010101, 8.525161361065415,
    10.60460290274525, 12.801827480081469, 15.104412573075516, 17.502307845873887,
    19.987214495661885, 22.552163853123425, 25.19122118273868, 27.89927138384089,
    30.671860106080672, 33.50507345013689, 36.39544520803305, 39.339884187199495,
    42.335616460753485, 45.38013889847691, 48.47118135183523, 51.60667556776438,
    54.78472939811232, 58.00360522298052, 61.261701761002, 64.55753862700634,
    67.88974313718154, 71.25703896716801, 74.65823634883016};

// Settings of the incomplete gamma (AS 239).
constexpr double gamma_tol = 1e-14;
// When a numerator of the continued fraction reaches this size, all four running terms are divided
// by it; their ratios stay the same and the doubles do not overflow.
constexpr double gamma_oflo = 1e37;
constexpr double gamma_xbig = 1e8;
constexpr double gamma_elimit = -88.0;
constexpr double gamma_plimit = 1000.0;
constexpr double gamma_xsmall = 2.220446049250313e-16;  // 2^-52
// The continued fraction converges in far fewer terms for every x up to
// gamma_xbig; the bound only stops a fraction that cannot converge.
constexpr long gamma_fraction_terms = 100000;

// Which road AS 239 takes, and the log of its series or fraction term.
enum class gamma_road { undefined, zero, normal, one, series, fraction };

struct gamma_step {
  gamma_road road;
  double value;  // normal: z; series: ln P; fraction: ln(1 - P)
};

// Chooses the method for all three gamma functions and stops at a log or a z, so that a caller can
// form either tail without first rounding P to 0 or 1. The order of the tests matters: an x of 0
// leaves before any log(x) is taken, and a large shape goes to the normal road before the cut at
// gamma_xbig.
gamma_step incomplete_gamma_step(double x, double shape) {
  if (x < 0.0 || shape <= 0.0) SIG_ERROR("failed in imcompletegamma(): wrong alpha or x\n");
  // NaN arguments, and both infinite, have no value; no series can find one.
  if (std::isnan(x) || std::isnan(shape) || (std::isinf(x) && std::isinf(shape)))
    return {gamma_road::undefined, NAN};
  if (std::fabs(x) < gamma_xsmall) return {gamma_road::zero, 0.0};
  if (std::isinf(x)) return {gamma_road::one, 0.0};
  if (std::isinf(shape)) return {gamma_road::zero, 0.0};
  if (shape > gamma_plimit) {
    // Wilson-Hilferty: the cube root of x / shape is close to normal with mean 1 - 1/(9 shape) and
    // variance 1/(9 shape).
    double z = 3.0 * std::sqrt(shape) * (std::pow(x / shape, 1.0 / 3.0) + 1.0 / (9.0 * shape) - 1.0);
    return {gamma_road::normal, z};
  }
  if (x > gamma_xbig) return {gamma_road::one, 0.0};
  // Under this test x / a is below 1 from the first term on, so the series terms shrink steadily.
  // For x = 1 and shape = 1 the sum 1 + 1/2 + 1/6 + ... approaches e - 1, and with arg = -1 the
  // result is ln(1 - 1/e).
  if (x <= 1.0 || x < shape) {
    double arg = shape * std::log(x) - x - std::lgamma(shape + 1.0);
    double c = 1.0;
    double value = 1.0;
    double a = shape;
    do {
      a += 1.0;
      c *= x / a;
      value += c;
    } while (c > gamma_tol);
    return {gamma_road::series, arg + std::log(value)};
  }
  double arg = shape * std::log(x) - x - std::lgamma(shape);
  double a = 1.0 - shape;
  double b = a + x + 1.0;
  double c = 0.0;
  // The pairs (pn1, pn2), (pn3, pn4) and (pn5, pn6) are numerators and denominators of successive
  // convergents. For x = 2 and shape = 1 the start is 3/6 and the next is 14/28, so the loop ends
  // at 0.5 and the result is ln 2 - 2 + ln 0.5 = -2.
  double pn1 = 1.0, pn2 = x, pn3 = x + 1.0, pn4 = x * b;
  double value = pn3 / pn4;
  for (long term = 0; term < gamma_fraction_terms; ++term) {
    a += 1.0;
    b += 2.0;
    c += 1.0;
    double an = a * c;
    double pn5 = b * pn3 - an * pn1;
    double pn6 = b * pn4 - an * pn2;
    if (pn6 != 0.0) {
      double rn = pn5 / pn6;
      if (std::fabs(value - rn) <= std::fmin(gamma_tol, gamma_tol * rn)) break;
      value = rn;
    }
    pn1 = pn3;
    pn2 = pn4;
    pn3 = pn5;
    pn4 = pn6;
    if (std::fabs(pn5) >= gamma_oflo) {
      pn1 /= gamma_oflo;
      pn2 /= gamma_oflo;
      pn3 /= gamma_oflo;
      pn4 /= gamma_oflo;
    }
  }
  return {gamma_road::fraction, arg + std::log(value)};
}

}  // namespace

double logfac(long n) {
  // A negative n gives 0, the same as 0!; the two tests together keep the table index within 0 to
  // 30.
  if (n <= 30) return n < 0 ? 0.0 : logfac_table[n];
  return std::lgamma(static_cast<double>(n) + 1.0);
}

void onepass_mean_std_start(double *mean, double *m2, long *n) {
  *mean = 0.0;
  *m2 = 0.0;
  *n = 0;
}

void onepass_mean_std_calc(double *mean, double *m2, long *n, double x) {
  *n += 1;
  // The sum of squares grows by the product of the distances to the new and the old mean, so the
  // old one is saved before the update. The values 2 and 4 give mean 3 and m2 = (4 - 3)(4 - 2) =
  // 2, from which _end makes sqrt(2 / 1).
  double old_mean = *mean;
  *mean = old_mean + (x - old_mean) / static_cast<double>(*n);
  *m2 += (x - *mean) * (x - old_mean);
}

// Overwrites the sum in `m2` with the result, so _calc cannot go on afterwards without a new
// _start.
void onepass_mean_std_end(double *mean, double *m2, long *n) {
  (void)mean;
  *m2 = *n >= 2 ? std::sqrt(*m2 / static_cast<double>(*n - 1)) : MISSING_VALUE;
}

double incompletegamma(double x, double shape) {
  gamma_step step = incomplete_gamma_step(x, shape);
  switch (step.road) {
    case gamma_road::undefined:
      return step.value;
    case gamma_road::zero:
      return 0.0;
    case gamma_road::normal:
      return alnorm(step.value, 0);
    case gamma_road::one:
      return 1.0;
    case gamma_road::series:
      return step.value >= gamma_elimit ? std::exp(step.value) : 0.0;
    case gamma_road::fraction:
      return step.value >= gamma_elimit ? 1.0 - std::exp(step.value) : 1.0;
  }
  return 0.0;
}

double logincompletegamma(double x, double shape) {
  gamma_step step = incomplete_gamma_step(x, shape);
  switch (step.road) {
    case gamma_road::undefined:
      return step.value;
    case gamma_road::zero:
      return IMPOSSIBLE_FLOAT;
    case gamma_road::normal: {
      double tail = alnorm(step.value, 0);
      return tail > 0.0 ? std::log(tail) : IMPOSSIBLE_FLOAT;
    }
    case gamma_road::one:
      return 0.0;
    case gamma_road::series:
      return step.value;
    case gamma_road::fraction:
      // log1p keeps the digits of a tiny exp(step.value), which forming 1 - exp(...) first would
      // round away.
      return std::log1p(-std::exp(step.value));
  }
  return IMPOSSIBLE_FLOAT;
}

double logupperincompletegamma(double x, double shape) {
  if (std::isinf(x) && shape > 0.0 && std::isfinite(shape)) return IMPOSSIBLE_FLOAT;
  // Here incomplete_gamma_step would only answer that P is 1, which leaves no log of the upper
  // tail, so the tail is worked out directly. For shape = 1 the formula reduces to -x, the exact
  // log of exp(-x).
  if (x > gamma_xbig && shape <= gamma_plimit) {
    // Leading term of the asymptotic series of the upper tail.
    return shape * std::log(x) - x - std::lgamma(shape) - std::log(x);
  }
  gamma_step step = incomplete_gamma_step(x, shape);
  switch (step.road) {
    case gamma_road::undefined:
      return step.value;
    case gamma_road::zero:
      return 0.0;
    case gamma_road::normal: {
      double tail = alnorm(step.value, 1);
      return tail > 0.0 ? std::log(tail) : IMPOSSIBLE_FLOAT;
    }
    case gamma_road::one:
      return IMPOSSIBLE_FLOAT;
    case gamma_road::series:
      return std::log1p(-std::exp(step.value));
    case gamma_road::fraction:
      return step.value;
  }
  return IMPOSSIBLE_FLOAT;
}

double alnorm(double x, int upper) {
  constexpr double ltone = 7.0, utzero = 18.66, con = 1.28;
  constexpr double p = 0.398942280444, q = 0.39990348504, r = 0.398942280385;
  constexpr double a1 = 5.75885480458, a2 = 2.62433121679, a3 = 5.92885724438;
  constexpr double b1 = -29.8213557807, b2 = 48.6959930692;
  constexpr double c1 = -3.8052e-8, c2 = 3.98064794e-4, c3 = -0.151679116635, c4 = 4.8385912808,
                   c5 = 0.742380924027, c6 = 3.99019417011;
  constexpr double d1 = 1.00000615302, d2 = 1.98615381364, d3 = 5.29330324926,
                   d4 = -15.1508972451, d5 = 30.789933034;
  if (std::isnan(x)) return x;
  bool up = upper != 0;
  double z = x;
  // The density is symmetric, so the tail below -z equals the tail above z: x = -1 with upper = 0
  // becomes the upper tail at 1, about 0.1587. It is returned without a subtraction from 1, which
  // keeps small tails precise.
  if (z < 0.0) {
    up = !up;
    z = -z;
  }
  double tail;
  // Beyond 7 the larger side is returned as 1, while the small tail is followed out to 18.66 and
  // is 0 after that.
  if (z <= ltone || (up && z <= utzero)) {
    double y = 0.5 * z * z;
    if (z > con) {
      tail = r * std::exp(-y) /
             (z + c1 + d1 / (z + c2 + d2 / (z + c3 + d3 / (z + c4 + d4 / (z + c5 + d5 / (z + c6))))));
    } else {
      tail = 0.5 - z * (p - q * y / (y + a1 + b1 / (y + a2 + b2 / (y + a3))));
    }
  } else {
    tail = 0.0;
  }
  return up ? tail : 1.0 - tail;
}

double inverse_cumstd_normal(double p) {
  constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                          1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                          6.680131188771972e+01, -1.328068155288572e+01};
  constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                          -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                          3.754408661907416e+00};
  constexpr double plow = 0.02425;
  constexpr double phigh = 1.0 - plow;
  // The ends are the infinite quantiles; outside [0, 1] there is none.
  if (!(p > 0.0 && p < 1.0)) {
    if (p == 0.0) return -HUGE_VAL;
    if (p == 1.0) return HUGE_VAL;
    return NAN;
  }
  if (p < plow) {
    double q = std::sqrt(-2.0 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  if (p <= phigh) {
    // The central fit is odd in q, so p = 0.5 gives exactly 0.
    double q = p - 0.5;
    double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  // The upper end mirrors the lower one: the same fit at 1 - p with the sign reversed, so 0.99
  // gives minus the value for 0.01, up to rounding.
  double q = std::sqrt(-2.0 * std::log(1.0 - p));
  return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
}

double erfinv(double x) {
  if (x < -1.0 || x > 1.0) {
    warning("erfinv received illegal value");
    return IMPOSSIBLE_FLOAT;
  }
  // Follows from erf(y) = 2 Phi(y sqrt(2)) - 1, with Phi the normal distribution function. x = 0
  // asks for the quantile of 0.5 and gives 0; x = -1 and x = 1 give the infinities.
  return inverse_cumstd_normal((x + 1.0) / 2.0) / 1.4142135623730951;
}
