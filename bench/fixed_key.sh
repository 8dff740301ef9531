#!/usr/bin/env bash
# Writes the benchmarks' key file to standard output: one key of ten records with
# ordinary fractions (divisors below 10^7), the same every time: block_length,
# Real_divisor, Real_numerator, IF_divisor, IF_numerator, SABV, select_digit, 2 spare.
exec perl -e 'srand(1300);
    for (1..10) {
        print pack("V5C4", 0, 1000 + int(rand(9999000)), int(rand(4294967295)),
                   1000 + int(rand(9999000)), int(rand(4294967295)),
                   int(rand(256)), int(rand(10)), 0, 0);
    }'
