#pragma once
// Finds the rate r at which a function F(r) is zero, for RATE, IRR and XIRR,
// which have no closed form. A guarded Newton iteration with a central
// difference starts from the caller's guess; whenever it fails for any
// reason, a fixed table of candidate rates is scanned for the sign change
// nearest the guess, which is then bisected. The guess thus steers which of
// several roots is found, both ways.
//
// F is a template parameter so that the cash-flow sums inline into the loop.

#include <cmath>
#include <optional>
#include <utility>

namespace tavlo::RateSolver {

// Rates at or below this lose the meaning of a rate ((1 + r) reaches 0).
inline constexpr double lowerBound = -0.9999999999;
// Upper bounds (exclusive) of the search.
inline constexpr double rateUpperBound = 10;           // RATE
inline constexpr double returnUpperBound = 1'000'000;  // IRR, XIRR

inline constexpr int newtonStepLimit = 100;
inline constexpr int bisectionLimit = 200;
inline constexpr double bisectionWidth = 1e-16;

inline constexpr double candidates[] = {-0.999, -0.99, -0.9, -0.5, -0.2, -0.1, -0.05, -0.01, 0,   0.001, 0.01,
                                        0.05,   0.1,   0.2,  0.5,  1,    2,    5,     10,    100, 1000};

// The central-difference step at r.
inline double derivativeStep(double r) {
  double h = std::fabs(r) * 1e-6;
  return h <= 1e-9 ? 1e-9 : h;
}

// True when the step from r to next is small enough to stop: relative for
// rates above 0.001 in size, absolute (one unit above 1e-16) below.
inline bool converged(double r, double next) {
  double change = std::fabs(next - r);
  if (std::fabs(next) > 0.001) return change <= std::fabs(next) * 1e-13;
  return change <= 0.001 * 1e-13;
}

// Newton from the guess; none when any step fails or 100 steps do not settle.
template <class F>
std::optional<double> newton(F& f, double guess, double upperBound) {
  double r = guess;
  for (int step = 0; step < newtonStepLimit; ++step) {
    double value = f(r);
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return r;
    double h = derivativeStep(r);
    double slope = (f(r + h) - f(r - h)) / (h + h);
    if (slope == 0 || !std::isfinite(slope)) return std::nullopt;
    double next = r - value / slope;
    if (!std::isfinite(next) || !(next > lowerBound) || !(next < upperBound)) return std::nullopt;
    if (converged(r, next)) return next;
    r = next;
  }
  return std::nullopt;
}

// The table scan and bisection; none when no adjacent pair of candidates
// inside the bounds brackets a root.
template <class F>
std::optional<double> bracketAndBisect(F& f, double guess, double upperBound) {
  std::optional<std::pair<double, double>> kept;
  double keptDistance = 0;
  const double* previous = nullptr;
  double previousValue = 0;
  for (const double& candidate : candidates) {
    if (!(candidate > lowerBound && candidate < upperBound)) continue;
    double value = f(candidate);
    if (previous) {
      double a = *previous;
      double fa = previousValue;
      bool finite = std::isfinite(fa) && std::isfinite(value);
      if (finite && (fa == 0 || value == 0 || (fa < 0) != (value < 0))) {
        double distance = std::fabs((a + candidate) * 0.5 - guess);
        if (!kept || distance < keptDistance) {
          kept = {a, candidate};
          keptDistance = distance;
        }
      }
    }
    previous = &candidate;
    previousValue = value;
  }
  if (!kept) return std::nullopt;

  auto [a, b] = *kept;
  double fa = f(a);
  // A candidate that is itself a root is the answer. Halving by signs alone
  // would treat its zero as a sign and could walk to the other end, a rate
  // where F is not zero at all.
  if (fa == 0) return a;
  if (f(b) == 0) return b;
  for (int i = 0; i < bisectionLimit; ++i) {
    double m = (a + b) * 0.5;
    double fm = f(m);
    if (fm == 0 || b - a < bisectionWidth) return m;
    if (std::signbit(fm) != std::signbit(fa)) {
      b = m;
    } else {
      a = m;
      fa = fm;
    }
  }
  return (a + b) * 0.5;
}

// The rate where f is zero, in (lowerBound, upperBound) for the Newton
// stage; none when neither stage finds one.
template <class F>
std::optional<double> solve(F&& f, double guess, double upperBound) {
  if (auto root = newton(f, guess, upperBound)) return root;
  return bracketAndBisect(f, guess, upperBound);
}

}  // namespace tavlo::RateSolver
