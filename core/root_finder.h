// Finds all roots of a complex polynomial with Laguerre's method, deflation, polishing and a
// sort by imaginary part. Shared by the Bessel and Legendre prototypes. The polish ends with
// Newton steps evaluated in double-double arithmetic, against coefficients that may carry more
// than double precision, so that the roots are as exact as a double can hold them even where
// they are ill-conditioned.
#pragma once

#include <complex>

namespace Dsp {

class RootFinderBase {
public:
    using complex_t = std::complex<double>;

    int getMaxDegree() const { return maxDegree; }
    // Coefficients 0 to degree, ascending powers; written by the caller before solve().
    complex_t* coef() { return coefArray; }
    // What each coefficient has beyond its double: the polish refines the roots of the
    // polynomial with coefficients coef()[i] + coefLow()[i]. Zero unless the caller writes it
    // for a solve(), which clears it again, so that it never outlives its polynomial.
    complex_t* coefLow() { return coefLowArray; }
    // Roots 0 to degree - 1 after solve().
    complex_t* root() { return rootArray; }

    // The roots solve() polishes against the undeflated polynomial. The polish takes most of a
    // solve, and of a polynomial with real coefficients a design uses only the roots of the
    // upper half plane (the others are their conjugates), of a polynomial in s^2 only those of
    // the upper left quarter. The roots left out keep their deflated values.
    enum class Polish { none, all, upperHalf, upperLeftQuarter };

    // Throws std::logic_error("laguerre failed") when a root does not converge in 80
    // iterations. The degree must not exceed the capacity.
    void solve(int degree, Polish polish = Polish::all, bool doSort = true);
    complex_t eval(int degree, const complex_t& x);
    // Orders root[0 .. degree - 1] by imaginary part, largest first; equal keys keep their order.
    void sort(int degree);

protected:
    RootFinderBase(int maxDegree_, complex_t* coefArray_, complex_t* coefLowArray_,
                   complex_t* workArray_, complex_t* rootArray_)
        : maxDegree(maxDegree_),
          coefArray(coefArray_),
          coefLowArray(coefLowArray_),
          workArray(workArray_),
          rootArray(rootArray_) {}

private:
    static void laguerre(int degree, complex_t a[], complex_t& x, int& its);
    // Whether root j is to be polished: not when the mirror image that `polish` leaves out has
    // another root nearer to it than to root j itself (a real root has no such partner).
    bool polished(int degree, int j, Polish polish) const;
    // Newton's method on coef() + coefLow() in double-double, from a root close to convergence.
    void refine(int degree, complex_t& x) const;

    int maxDegree;
    complex_t* coefArray;
    complex_t* coefLowArray;
    complex_t* workArray;
    complex_t* rootArray;
};

// Storage for polynomials up to degree N.
template <int N>
class RootFinder : public RootFinderBase {
public:
    RootFinder() : RootFinderBase(N, m_coef, m_coefLow, m_work, m_root) {}
    RootFinder(const RootFinder&) = delete;
    RootFinder& operator=(const RootFinder&) = delete;

private:
    complex_t m_coef[N + 1] = {};
    complex_t m_coefLow[N + 1] = {};
    complex_t m_work[N + 1] = {};
    complex_t m_root[N] = {};
};

}  // namespace Dsp
