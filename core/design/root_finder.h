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
    // upper half plane (the others are their conjugates). The roots left out keep their
    // deflated values.
    enum class Polish { none, all, upperHalf };

    // What the polish takes from its last step, Newton's method in double-double: the refined
    // root, as exact as a double can hold it, or only a refinement beyond 1e-14 of the root,
    // so that designs recorded before that step keep their roots bit for bit where the double
    // precision polish already held them that closely.
    enum class Refinement { always, keepClose };

    // Throws std::logic_error("laguerre failed") when a root does not converge in 80
    // iterations. The degree must not exceed the capacity.
    void solve(int degree, Polish polish = Polish::all, bool doSort = true);
    // solve() polishes with Refinement::keepClose. The same polish, for count roots of the
    // polynomial of `degree` found elsewhere and written to root() by the caller; clears
    // coefLow() as solve() does.
    void polish(int degree, int count, Polish which, Refinement refinement);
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
    // Whether root j of root()[0 .. count) is to be polished: with Polish::upperHalf not when it
    // lies below the real axis and another root is nearer to its conjugate than it is itself
    // (a real root has no such partner).
    bool polished(int count, int j, Polish polish) const;
    // Newton's method on coef() + coefLow() in double-double, from a root close to convergence.
    void refine(int degree, complex_t& x, Refinement refinement) const;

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
