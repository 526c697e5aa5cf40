"""The library's natural logarithm and exponential, step for step in
Python's binary64 arithmetic: the argument reduced by a power of two (ln 2
in two parts) and a fixed series. These are the bits every front end's
logarithm gives on every platform; their accuracy is checked against long
double in the library's own tests, and against Python's math here."""

import math

import numpy as np

LN2_HIGH, LN2_LOW = 0.693147180369123816490, 1.90821492927058770002e-10


def log_of(x):
    """ln x of a finite x > 0."""
    m, e = math.frexp(x)
    if m < 0.70710678118654752440:
        m, e = m * 2.0, e - 1
    s = (m - 1.0) / (m + 1.0)
    s2 = s * s
    total = 1.0 / 23.0
    for k in range(21, 0, -2):
        total = 1.0 / k + s2 * total
    return (e * LN2_HIGH + 2.0 * s * total) + e * LN2_LOW


def exp_of(x):
    """e^x; NaN stays NaN, past the range of a double infinity or 0."""
    if not x > -746.0:
        return 0.0 if x == x else x
    if x > 710.0:
        return math.inf
    k = math.floor(x * 1.44269504088896340736 + 0.5)
    r = (x - k * LN2_HIGH) - k * LN2_LOW
    total = 1.0
    for j in range(20, 0, -1):
        total = 1.0 + total * r / j
    return math.ldexp(total, int(k))


def log(values):
    """ln of every value of an array (NaN stays NaN)."""
    return np.array([log_of(float(v)) if v == v else math.nan for v in np.ravel(values)]).reshape(np.shape(values))


def exp(values):
    """e to every value of an array (NaN stays NaN)."""
    return np.array([exp_of(float(v)) for v in np.ravel(values)]).reshape(np.shape(values))
