#!/usr/bin/env python3
"""Writes RandGaussGolden.h: the first values of randGauss in a fresh process.

Worked out apart from the library, in exact rational arithmetic: the drand48
generator from the C library's (glibc's) unseeded state, the polar method with every
single-precision operation rounded once (to nearest, ties to even) from its
exact result, and the double-precision logarithm, division and square root
of the C library. Run once; the header is committed.
    python3 tests/golden/make_rand_gauss_golden.py > tests/golden/RandGaussGolden.h
"""
from fractions import Fraction
import math

A, C, M = 0x5DEECE66D, 0xB, 1 << 48
state = 0  # glibc's drand48 state before any seeding (POSIX leaves it open)


def drand48():
    global state
    state = (A * state + C) % M
    return Fraction(state, M)


def f32(q):
    """q (a Fraction) rounded to the nearest single-precision value."""
    if q == 0:
        return Fraction(0)
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    assert -126 <= e <= 127, "outside the normal range"
    scaled = q / Fraction(2) ** (e - 23)
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and n % 2 == 1):
        n += 1
    return sign * n * Fraction(2) ** (e - 23)


EPS = f32(Fraction(1e-6))
ONE_MINUS_EPS = f32(1 - EPS)


def pairs():
    while True:
        while True:
            v1 = f32(2 * drand48() - 1)
            v2 = f32(2 * drand48() - 1)
            rsq = f32(f32(v1 * v1) + f32(v2 * v2))
            if not (rsq > ONE_MINUS_EPS or abs(rsq) < EPS):
                break
        r = float(rsq)  # exact
        fac = f32(Fraction(math.sqrt(-2.0 * math.log(r) / r)))
        yield f32(v2 * fac)
        yield f32(v1 * fac)


COUNT = 256
gen = pairs()
values = [float(next(gen)) for _ in range(COUNT)]
print("// Made by tests/golden/make_rand_gauss_golden.py; do not edit.")
print("#ifndef BALMOT_RAND_GAUSS_GOLDEN_H")
print("#define BALMOT_RAND_GAUSS_GOLDEN_H")
print()
print("// The first %d values of randGauss in a process that has not drawn from" % COUNT)
print("// drand48 before.")
print("constexpr float kRandGaussGolden[%d] = {" % COUNT)
for i in range(0, COUNT, 4):
    print("    " + " ".join("%sf," % v.hex() for v in values[i:i + 4]))
print("};")
print()
print("#endif")
