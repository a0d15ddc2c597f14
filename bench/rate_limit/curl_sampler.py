#!/usr/bin/env python3
"""Runs N curl processes at once, each with --limit-rate RATE/N, on one address;
samples the bytes in their output files every 10 ms and prints what
bench_rate_limit prints: the bytes, the seconds from the start to the last byte,
the average rate and the most bytes in any one second.

usage: curl_sampler.py <address> <folder> <bytes per second> <transfers>
"""
import os
import subprocess
import sys
import time


def largest_second(samples):
    largest, start = 0, 0
    for seconds, total in samples:
        while samples[start][0] < seconds - 1.0:
            start += 1
        before = samples[start - 1][1] if start > 0 else 0
        largest = max(largest, total - before)
    return largest


def main():
    address, folder, rate, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    outputs = [os.path.join(folder, "curl%d.bin" % i) for i in range(count)]
    began = time.monotonic()
    processes = [subprocess.Popen(["curl", "-s", "--limit-rate", str(rate // count), "-o", out, address])
                 for out in outputs]
    samples = []
    while True:
        last = all(p.poll() is not None for p in processes)
        total = sum(os.path.getsize(out) if os.path.exists(out) else 0 for out in outputs)
        samples.append((time.monotonic() - began, total))
        if last:
            break
        time.sleep(0.01)
    seconds, total = samples[-1]
    print("%d %.3f %.0f %d" % (total, seconds, total / seconds, largest_second(samples)))
    return max(p.returncode for p in processes)


if __name__ == "__main__":
    sys.exit(main())
