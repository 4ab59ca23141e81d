#pragma once

#include <cmath>

// The rulers' value-to-pixel rounding: the nearest integer of units * pixelsPerUnit, halves
// to even, the product taken at extended precision (64-bit mantissa) and never rounded to a
// double first. The range slider converts positions with it and the zoomed view maps its
// pixels back with it, so picture blocks, ruler pixels and guide lines line up.
//
// The same as std::nearbyint in the default rounding mode, without a library call: the
// zoomed view calls it for every pixel along its edges on each paint. A NaN product gives 0;
// products beyond 2^62 (no fraction left) give +-2^62, so the integer cast cannot overflow.
inline long long rulerPixel(long long units, double pixelsPerUnit)
{
    constexpr long long Far = 1LL << 62;
    const long double p = static_cast<long double>(units) * pixelsPerUnit;
    if (!(std::fabs(p) < static_cast<long double>(Far)))
        return std::isnan(p) ? 0 : p < 0 ? -Far : Far;
    auto whole = static_cast<long long>(p);
    if (p < whole)
        --whole; // floor for negative products
    const long double fraction = p - whole; // exact: the integer part of p is dropped
    if (fraction > 0.5L || (fraction == 0.5L && (whole & 1)))
        ++whole;
    return whole;
}
