#!/usr/bin/env python3
"""Writes easing_table.csv: expected values of every ease code at several points.

The curves are written out here from their textbook definitions, independently of the C++
code. Inputs are single-precision values, the time ratio t/d is a single-precision quotient,
and the half-pi of the sine family is the single-precision constant; everything else is
evaluated in double precision. The C++ side works in single precision for the polynomial
families, so the test compares with a tolerance of a few single-precision steps of |b|+|c|.

Usage: make_easing_table.py > easing_table.csv
"""
import math
import struct


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


HALF_PI_F = f32(math.pi / 2)  # 1.5707964
TWO_PI = 2 * math.pi
BACK_S = 1.70158


def ratio(t, d):
    return f32(t / d)


def half_ratio(t, d):
    return f32(t / f32(d / 2))


def linear(t, b, c, d):
    return c * ratio(t, d) + b


def quad_in(t, b, c, d):
    p = ratio(t, d)
    return c * p * p + b


def quad_out(t, b, c, d):
    p = ratio(t, d)
    return -c * p * (p - 2) + b


def quad_inout(t, b, c, d):
    q = half_ratio(t, d)
    if q < 1:
        return c / 2 * q * q + b
    r = q - 1
    return -c / 2 * (r * (r - 2) - 1) + b


def power_in(n):
    return lambda t, b, c, d: c * ratio(t, d) ** n + b


def power_out(n):
    # odd powers: c((p-1)^n + 1) + b; even powers: -c((p-1)^n - 1) + b
    sign = 1 if n % 2 else -1
    return lambda t, b, c, d: sign * c * ((ratio(t, d) - 1) ** n + sign) + b


def power_inout(n):
    sign = 1 if n % 2 else -1

    def f(t, b, c, d):
        q = half_ratio(t, d)
        if q < 1:
            return c / 2 * q ** n + b
        return sign * c / 2 * ((q - 2) ** n + 2 * sign) + b
    return f


def sine_in(t, b, c, d):
    return -c * math.cos(f32(ratio(t, d) * HALF_PI_F)) + c + b


def sine_out(t, b, c, d):
    return c * math.sin(f32(ratio(t, d) * HALF_PI_F)) + b


def sine_inout(t, b, c, d):
    return -c / 2 * (math.cos(math.pi * ratio(t, d)) - 1) + b


def circ_in(t, b, c, d):
    p = ratio(t, d)
    return -c * (math.sqrt(1 - p * p) - 1) + b


def circ_out(t, b, c, d):
    p = ratio(t, d) - 1
    return c * math.sqrt(1 - p * p) + b


def circ_inout(t, b, c, d):
    q = half_ratio(t, d)
    if q < 1:
        return -c / 2 * (math.sqrt(1 - q * q) - 1) + b
    r = q - 2
    return c / 2 * (math.sqrt(1 - r * r) + 1) + b


def expo_in(t, b, c, d):
    if t == 0:
        return b
    return c * 2 ** (10 * (ratio(t, d) - 1)) + b - c * 0.001


def expo_out(t, b, c, d):
    if t == d:
        return b + c
    return c * (1 - 2 ** (-10 * ratio(t, d))) + b


def expo_inout(t, b, c, d):
    if t == 0:
        return b
    if t == d:
        return b + c
    q = half_ratio(t, d)
    if q < 1:
        return c / 2 * 2 ** (10 * (q - 1)) + b
    return c / 2 * (2 - 2 ** (-10 * (q - 1))) + b


def back_in(t, b, c, d):
    s = BACK_S
    p = ratio(t, d)
    return c * p * p * ((s + 1) * p - s) + b


def back_out(t, b, c, d):
    s = BACK_S
    r = ratio(t, d) - 1
    return c * (r * r * ((s + 1) * r + s) + 1) + b


def back_inout(t, b, c, d):
    s = BACK_S * 1.525
    q = half_ratio(t, d)
    if q < 1:
        return c / 2 * (q * q * ((s + 1) * q - s)) + b
    r = q - 2
    return c / 2 * (r * r * ((s + 1) * r + s) + 2) + b


def bounce_out(t, b, c, d):
    p = ratio(t, d)
    if p < 1 / 2.75:
        return c * (7.5625 * p * p) + b
    if p < 2 / 2.75:
        r = p - 1.5 / 2.75
        return c * (7.5625 * r * r + 0.75) + b
    if p < 2.5 / 2.75:
        r = p - 2.25 / 2.75
        return c * (7.5625 * r * r + 0.9375) + b
    r = p - 2.625 / 2.75
    return c * (7.5625 * r * r + 0.984375) + b


def bounce_in(t, b, c, d):
    return c - f32(bounce_out(f32(d - t), 0, c, d)) + b


def bounce_inout(t, b, c, d):
    if t < d / 2:
        return f32(bounce_in(t * 2, 0, c, d)) * 0.5 + b
    return f32(bounce_out(t * 2 - d, 0, c, d)) * 0.5 + c * 0.5 + b


def elastic_in(t, b, c, d):
    if t == 0:
        return b
    p = ratio(t, d)
    if p == 1:
        return b + c
    P = 0.3 * d
    S = P / 4
    r = p - 1
    return b - c * 2 ** (10 * r) * math.sin((r * d - S) * TWO_PI / P)


def elastic_out(t, b, c, d):
    if t == 0:
        return b
    p = ratio(t, d)
    if p == 1:
        return b + c
    P = 0.3 * d
    S = P / 4
    return c * 2 ** (-10 * p) * math.sin((p * d - S) * TWO_PI / P) + c + b


def elastic_inout(t, b, c, d):
    if t == 0:
        return b
    q = half_ratio(t, d)
    if q == 2:
        return b + c
    P = 0.45 * d
    S = P / 4
    r = q - 1
    wave = math.sin((r * d - S) * TWO_PI / P)
    if q < 1:
        return -0.5 * c * 2 ** (10 * r) * wave + b
    return 0.5 * c * 2 ** (-10 * r) * wave + c + b


QUINT = (power_in(5), power_out(5), power_inout(5))
TABLE = [
    ("LINEAR_IN", linear), ("LINEAR_OUT", linear), ("LINEAR_INOUT", linear),
    ("BOUNCE_IN", bounce_in), ("BOUNCE_OUT", bounce_out), ("BOUNCE_INOUT", bounce_inout),
    ("EXPO_IN", expo_in), ("EXPO_OUT", expo_out), ("EXPO_INOUT", expo_inout),
    ("ELASTIC_IN", elastic_in), ("ELASTIC_OUT", elastic_out), ("ELASTIC_INOUT", elastic_inout),
    ("QUART_IN", power_in(4)), ("QUART_OUT", power_out(4)), ("QUART_INOUT", power_inout(4)),
    ("QUINT_IN", QUINT[0]), ("QUINT_OUT", QUINT[1]), ("QUINT_INOUT", QUINT[2]),
    ("QUAD_IN", quad_in), ("QUAD_OUT", quad_out), ("QUAD_INOUT", quad_inout),
    ("BACK_IN", back_in), ("BACK_OUT", back_out), ("BACK_INOUT", back_inout),
    ("CUBIC_IN", power_in(3)), ("CUBIC_OUT", power_out(3)), ("CUBIC_INOUT", power_inout(3)),
    ("STRONG_IN", QUINT[0]), ("STRONG_OUT", QUINT[1]), ("STRONG_INOUT", QUINT[2]),
    ("CIRC_IN", circ_in), ("CIRC_OUT", circ_out), ("CIRC_INOUT", circ_inout),
    ("SINE_IN", sine_in), ("SINE_OUT", sine_out), ("SINE_INOUT", sine_inout),
]

# (b, c, d): a plain 0..100 over one second, and a falling change from a non-zero start over
# two seconds, so that a lost sign, offset or division by d shows.
PARAMS = [(0.0, 100.0, 1.0), (10.0, -50.0, 2.0)]
# Fractions of d that are exact in single precision and reach every branch of every curve
# (bounce segments, both halves of the in-out curves, both ends).
FRACTIONS = [0.0, 0.125, 0.3125, 0.5, 0.6875, 0.8125, 0.9375, 1.0]


def main():
    print("# code,name,t,b,c,d,expected (made by make_easing_table.py)")
    for code, (name, fn) in enumerate(TABLE):
        for b, c, d in PARAMS:
            for frac in FRACTIONS:
                t = frac * d
                print("%d,%s,%.9g,%.9g,%.9g,%.9g,%.9g" % (code, name, t, b, c, d, fn(t, b, c, d)))


if __name__ == "__main__":
    main()
