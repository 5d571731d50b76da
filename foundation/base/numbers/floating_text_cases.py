#!/usr/bin/env python3
"""Writes floating_text_cases.inc, the expected texts for floating_text_test.cpp.

The digits come from Python's decimal module, which holds the exact value of each double;
the choice of notation and digit count follows the same rules as floating_text.cpp, in
doubles where the rules are stated in doubles (resolution, last significant digit).

Run from this folder: python3 floating_text_cases.py > floating_text_cases.inc
"""

import math
import random
import sys
from decimal import ROUND_HALF_EVEN, Decimal, getcontext

getcontext().prec = 5000
DBL_MIN = 2.2250738585072014e-308


def resolution(x):
    a = abs(x)
    if a == 0 or math.isnan(a):
        return DBL_MIN
    return max(a - math.nextafter(a, 0.0), DBL_MIN)


def pow10(n):
    try:
        return math.pow(10.0, n)
    except OverflowError:
        return math.inf


def lsd(x, precision):
    r = resolution(x)
    p = r if math.isnan(precision) else max(precision, r)
    d = math.floor(math.log10(p / 0.95)) if p != math.inf else 400
    return int(min(max(d, -400), 400))


def exponent(a):
    return Decimal(a).adjusted()


def rounds_to_zero(a, L):
    return Decimal(a) <= Decimal(5).scaleb(L - 1)


def zero_text(L):
    return "0" + ("." + "0" * min(-L, 15) if L < 0 else "")


def exp_text(e):
    return "" if e == 0 else ("e-%d" % -e if e < 0 else "e+%d" % e)


def standard(v, p):
    if v == 0:
        return "0.0"
    sign = "-" if math.copysign(1, v) < 0 else ""
    a = abs(v)
    L = lsd(a, p)
    if rounds_to_zero(a, L):
        return sign + zero_text(L)
    e = max(exponent(a), 0)
    if e - 14 > 0:
        return None
    k = max(e - 14, L)
    # In doubles, as the notation is defined: halves go down, and at or above the units
    # the integer part goes up whenever a fraction remains.
    whole = int(a)
    fraction = a - float(whole)
    if k < 0 and fraction != 0:
        n = -k
        scaled = fraction * pow10(n)
        m = math.fmod(scaled, 2.0)
        correction = m - 2 if m - 1 > 0.5 else (m - 1 if m > 0.5 else m)
        digits = int(scaled - correction)
        if digits == 10 ** n:
            whole += 1
            digits = 0
        return sign + "%d.%0*d" % (whole, n, digits)
    if fraction != 0:
        whole += 1
    return sign + "%d.0" % whole


def scientific(v, p):
    if v == 0:
        return "0.0"
    sign = "-" if math.copysign(1, v) < 0 else ""
    a = abs(v)
    L = lsd(a, p)
    e = exponent(a)
    E = max(L, e)
    scale = pow10(E)
    mantissa = a / scale if scale != math.inf else 0.0
    ok = math.isfinite(scale) and scale != 0 and math.isfinite(mantissa) and mantissa != 0
    Lm = lsd(mantissa, p / scale) if ok else L - E
    if rounds_to_zero(a, Lm + E):
        return sign + zero_text(Lm) + exp_text(E)
    k = max(-14, Lm)
    if e < E:
        if k >= 0:
            return sign + "1.0" + exp_text(E)
        # The standard notation of the mantissa a / 10^E to -k fraction digits.
        q = Decimal(a).scaleb(-E).quantize(Decimal(1).scaleb(k), ROUND_HALF_EVEN)
        return sign + format(q, "f") + exp_text(E)
    whole = k >= 0 or mantissa == math.trunc(mantissa)
    text = format(Decimal(a), ".%de" % (0 if whole else -k))
    digits, _, ex = text.partition("e")
    return sign + digits + (".0" if whole else "") + exp_text(int(ex))


def make(v, p):
    a = abs(v)
    if a < 1e23 and lsd(a, p) >= -22:
        return standard(v, p)
    return scientific(v, p)


def default(v):
    t = make(v, 1e-15)
    if t is None or "e" in t or "." not in t:
        return t
    t = t.rstrip("0")
    return t[:-1] if t.endswith(".") else t


def c_string(t):
    return "nullptr" if t is None else '"%s"' % t


def values():
    fixed = [
        1.5, 2.3, 0.3, 1.25, 2.5, 0.5, 1.005, 2.675, 0.125, 0.1 + 0.2, 100.0, 105.0, 0.1,
        1e-20, 1e30, 1.5e30, 2.5e-30, 999999999999999.9, 1e15, 1e16, 1e22, 1e23,
        9.999999999999999e22, 1.7976931348623157e308, 5e-324, 1e-310, DBL_MIN, 123456.789,
        0.0001, 0.05, 0.95, 9.5, 99.95, 12345678901234.56, 3.0e-5, 7.3e25, 0.7, 1.0 / 3,
        2.0 / 3, 6.02214076e23, 1.602176634e-19, 4503599627370495.5, 8.5, 0.15, 0.25,
    ]
    precisions = [1e-15, 1.0, 0.1, 0.01, 0.001, 0.0096, 0.009, 100.0, 10.0, 1e-40, 1e-10,
                  1e25, 0.5, 1e-300]
    out = []
    for v in fixed:
        for p in precisions:
            out.append((v, p))
            out.append((-v, p))
    # Subnormal values, and precisions finer than their resolution or none at all (zero, NaN):
    # the mantissa keeps its digits below the leading one.
    tiny = [9.99e-311, 1e-310, 5e-324, 2.5e-320, 1.23456789e-309, DBL_MIN - 5e-324, 4.4e-322,
            9.99999999999995e-309, 1.5e-323, 3.14159e-315]
    fine = [0.0, math.nan, 1e-320, 1e-315, 5e-324, 1e-310, 1e-323, 1e-309]
    for v in tiny:
        for p in fine + [1e-300, DBL_MIN]:
            out.append((v, p))
            out.append((-v, p))
    for v in [1.5, 1e-300, DBL_MIN, 1e300, 123456.789, 0.0]:
        for p in [0.0, math.nan]:
            out.append((v, p))
            out.append((-v, p))
    rng = random.Random(20240501)
    for _ in range(400):
        mag = rng.uniform(-30, 30)
        v = rng.choice([1, -1]) * rng.random() * 10 ** mag
        p = 10.0 ** rng.randint(-20, 5) * rng.choice([1, 1, 0.97, 1.03, 0.5])
        out.append((v, p))
    for _ in range(200):
        # Values with a tie or near-tie at some decimal position.
        n = rng.randint(1, 6)
        v = (rng.randint(0, 10 ** 6) + 0.5) / 10 ** n
        out.append((v, 10.0 ** -n))
        out.append((v, 10.0 ** -(n + 1)))
    return out


def reads():
    fixed = ["1.50", "15000", "0", "100", "1.5e3", "15e3", "-.5", "1 000", "1e 5", "0.3",
             "0.000", "1e400", "1e-400", "1e-310", "123456789012345678901234567890",
             "0.1e1", " +7.25 ", "- 5", "2.2250738585072011e-308", "9007199254740993",
             "1." + "0" * 30 + "1", "0." + "0" * 400 + "1e400", "4.9e-324", "2e-324",
             "1.7976931348623157e308", "1.7976931348623159e308", "00012.3400", "5.", ".5"]
    # Exactly halfway between the subnormals 2 and 3 x 2^-1074 (ties go to even), and
    # just above it by a digit far beyond the 800 kept.
    half = str(Decimal(5) * Decimal(2) ** -1075)
    digits, _, ex = half.partition("E")
    fixed += [half, digits + "0" * 2000 + "1E" + ex]
    rng = random.Random(77)
    for _ in range(150):
        digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 25)))
        point = rng.randint(0, len(digits))
        text = digits[:point] + ("." if rng.random() < 0.7 else "") + digits[point:]
        if rng.random() < 0.5:
            text += "e%d" % rng.randint(-330, 330)
        if rng.random() < 0.3:
            text = "-" + text
        fixed.append(text)
    return fixed


def read_expect(text):
    t = text.replace(" ", "")
    mantissa, _, ex = t.lower().partition("e")
    has_exp = "e" in t.lower()
    exp = int(ex) if has_exp else 0
    sign = -1.0 if mantissa.startswith("-") else 1.0
    mantissa = mantissa.lstrip("+-")
    intpart, dot, frac = mantissa.partition(".")
    f = len(frac)
    value = sign * float(Decimal((intpart or "0") + "." + (frac or "0")).scaleb(exp))
    alldigits = intpart + frac
    z = len(alldigits) - len(alldigits.rstrip("0"))
    if dot or has_exp:
        q = exp - f
    else:
        q = min(z, len(intpart) - 1)
    q = min(max(q, -400), 400)
    precision = max(resolution(value), pow10(q) if q <= 308 else math.inf)
    flags = 0
    if math.isinf(value):
        flags = 0x08
    elif alldigits.strip("0") and (value == 0 or abs(value) < DBL_MIN):
        flags = 0x10
    if flags:
        flags |= 0x20
    return value, precision, flags


def hexf(x):
    if math.isnan(x):
        return "NAN"
    if math.isinf(x):
        return "HUGE_VAL" if x > 0 else "-HUGE_VAL"
    return x.hex()


def main():
    w = sys.stdout.write
    w("// Made by floating_text_cases.py; do not edit.\n")
    w("// value, precision, standard (nullptr: too large), scientific, choice, default\n")
    w("static const WriteCase kWriteCases[] = {\n")
    for v, p in values():
        w("    {%s, %s, %s, %s, %s, %s},\n" % (
            hexf(v), hexf(p), c_string(standard(v, p)), c_string(scientific(v, p)),
            c_string(make(v, p)), c_string(default(v))))
    w("};\n\n// text, value, precision, flags\n")
    w("static const ReadCase kReadCases[] = {\n")
    for t in reads():
        v, p, flags = read_expect(t)
        w('    {"%s", %s, %s, 0x%02x},\n' % (t, hexf(v), hexf(p), flags))
    w("};\n")


if __name__ == "__main__":
    main()
