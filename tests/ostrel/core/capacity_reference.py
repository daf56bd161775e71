#!/usr/bin/env python3
"""Independent single-precision reference of the capacity calculator.

Prints one case per line:
  disk hoursA days hoursB n ch1 br1 ... chn brn : days saturated gb mbps channels kbps
The C++ test feeds the inputs to the calculator and compares every figure.
Usage: capacity_reference.py SEED COUNT
"""
import random
import sys

try:
    import numpy as np
except ImportError:
    print("numpy missing", file=sys.stderr)
    sys.exit(2)

F = np.float32
INT_MAX = 2**31 - 1


def cut(value):
    """float32 cut toward zero into the int range: (int, saturated)."""
    if value >= F(2147483648.0):
        return INT_MAX, 1
    if value < F(-2147483648.0):
        return -(2**31), 1
    return int(value), 0


def hour_seconds(hours):
    return int(np.int32(np.int64(hours) * 3600))


def days(disk, hours, rows):
    s = sum(ch * br for ch, br in rows)
    if disk == 0 or hours == 0 or s == 0:
        return 0, 0
    num = F(disk) * F(0.9313225746) * F(8388608.0)
    den = F(float(hour_seconds(hours) * s))
    return cut(num / den)


def disk_gb(n, hours, rows):
    total = F(0.0)
    for ch, br in rows:
        p = ch * br
        if n == 0 or hours == 0 or p == 0:
            continue
        x = F(float(hour_seconds(hours) * p))
        total = total + x * F(n) * F(1.1920929e-07) * F(1.0737418)
    if total > 0:
        return cut((total * F(10.0) + F(10.0)) / F(10.0))[0]
    if total < 0:
        return cut((total * F(10.0) - F(10.0)) / F(10.0))[0]
    return 0


def mbps(rows):
    total = F(0.0)
    for ch, br in rows:
        total = total + F((ch * br) >> 10)
    if total > 0:
        return cut((total * F(10.0) + F(5.0)) / F(10.0))[0]
    if total < 0:
        return cut((total * F(10.0) - F(5.0)) / F(10.0))[0]
    return 0


def case(disk, ha, n, hb, rows):
    d, sat = days(disk, ha, rows)
    inputs = [disk, ha, n, hb, len(rows)] + [v for r in rows for v in r]
    outputs = [d, sat, disk_gb(n, hb, rows), mbps(rows), sum(ch for ch, _ in rows),
               sum(br for _, br in rows)]
    print(" ".join(map(str, inputs)), ":", " ".join(map(str, outputs)))


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    with np.errstate(all="ignore"):
        # Worked figures installers know: 4 x 2048 Kb/s.
        case(1000, 24, 30, 24, [(4, 2048)])
        case(1000, 24, 30, 24, [(4, 2048), (1, 1000)])
        case(999999999, 1, 366, 24, [(1, 1)])
        case(0, 24, 0, 24, [(4, 2048)])
        for _ in range(count):
            rows = [(rng.randint(1, 1024), rng.choice([rng.randint(1, 20480), rng.randint(1, 999)]))
                    for _ in range(rng.randint(0, 8))]
            disk = rng.choice([0, rng.randint(1, 100000), rng.randint(1, 999999999)])
            case(disk, rng.randint(0, 24), rng.randint(0, 366), rng.randint(0, 24), rows)


if __name__ == "__main__":
    main()
