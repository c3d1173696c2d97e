#!/usr/bin/env python3
"""Frame time of the stencil view against the normal view in the browser, paired: each run is the
page's `?benchmark=A,views`, which draws every other frame in the stencil view on the benchmark's
fixed frames and reports both views' medians; the ratio of each run's two medians, its minimum and
median over the runs, with the load.
Usage: bench/web_views.py SITE RUNS"""
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser_test  # noqa: E402  (its server and browser settings)

REPORT = re.compile(r"stencil view: median ([0-9.]+) ms over \d+ frames, normal view: median ([0-9.]+) ms")


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def main():
    site, runs = sys.argv[1], int(sys.argv[2])
    server = browser_test.Server(site)
    driver = browser_test.browser()
    ratios, before = [], load()
    try:
        for _ in range(runs):
            page = browser_test.Page(driver, server.url + "?benchmark=A,views")
            page.wait(lambda: page.state("state") in ("ended", "failed"), "the end of the benchmark")
            page.assert_state("ended")
            found = [REPORT.search(line) for line in page.collect_log()]
            match = next((m for m in found if m), None)
            if match is None:
                raise SystemExit("no views report:\n" + "\n".join(page.log[-20:]))
            stencil, normal = float(match.group(1)), float(match.group(2))
            ratios.append(stencil / normal)
            print("stencil %.2f ms, normal %.2f ms, ratio %.3f" % (stencil, normal, stencil / normal), file=sys.stderr)
    finally:
        driver.quit()
        server.close()
    print("| browser: frame time stencil view / normal view, A, frames in turn | min %.3f, median %.3f | "
          "load %.2f to %.2f, %d cores, %d runs of ?benchmark=A,views | at most 1.1 on the desktop |"
          % (min(ratios), statistics.median(ratios), before, load(), os.cpu_count(), runs))


if __name__ == "__main__":
    main()
