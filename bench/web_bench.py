#!/usr/bin/env python3
"""Figures of the browser form, printed as rows of bench/RESULTS.md's table:
  - bytes to download (page, program, packed data)
  - page load to the first presented frame in headless Chromium (median of the runs)
  - frame time of variant A, menu hidden and shown, in the browser against the desktop build,
    paired: each run of the desktop's `kalvex --benchmark A` is followed by the page's
    `?benchmark=A`, so both meet the same machine load; the ratio of each pair's medians, its
    minimum and median, with the load.
Usage: bench/web_bench.py SITE DESKTOP_PROGRAM RUN_FOLDER RUNS   (under a display for the desktop)
"""
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser_test  # noqa: E402  (its server and browser settings)

# "benchmark A: 600 frames at 800 x 600: median 5.942 ms, ..." ("A with the menu" for A,menu)
REPORT = re.compile(r"benchmark A( with the menu)?[^:]*: (\d+) frames at (\d+) x (\d+): median ([0-9.]+) ms")


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def conditions(before, runs):
    return "load %.2f to %.2f, %d cores, LP_NUM_THREADS %s, %d reps" % (
        before, load(), os.cpu_count(), os.environ.get("LP_NUM_THREADS", "unset"), runs)


def desktop_median(program, folder, variant):
    out = subprocess.run([program, "--benchmark", variant], cwd=folder, capture_output=True, text=True,
                         env=dict(os.environ, KALVEX_NO_DIALOGS="1"), timeout=600)
    match = REPORT.search(out.stdout)
    if not match:
        raise SystemExit("desktop benchmark gave no report:\n" + out.stdout + out.stderr)
    return float(match.group(5))


def browser_median(driver, url, variant):
    page = browser_test.Page(driver, url + "?benchmark=" + variant)
    page.wait(lambda: page.state("state") in ("ended", "failed"), "the end of the benchmark")
    page.assert_state("ended")
    for line in page.collect_log():
        match = REPORT.search(line)
        if match:
            return float(match.group(5))
    raise SystemExit("browser benchmark gave no report:\n" + "\n".join(page.log[-20:]))


def main():
    site, program, folder, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    rows = []
    sizes = {name: os.path.getsize(os.path.join(site, name))
             for name in ("index.html", "page.js", "kalvex.js", "kalvex.wasm", "kalvex.data")}
    total = sum(sizes.values())
    rows.append(("browser: bytes to download", "%.2f MB (wasm %.2f, js %.2f, data %.2f, page %.0f kB)" % (
        total / 1e6, sizes["kalvex.wasm"] / 1e6, sizes["kalvex.js"] / 1e6, sizes["kalvex.data"] / 1e6,
        (sizes["index.html"] + sizes["page.js"]) / 1e3), "build-web/site/ as ./web.sh build writes it",
        "at most 8 MB"))

    server = browser_test.Server(site)
    driver = browser_test.browser()
    try:
        first_frames = []
        before = load()
        for _ in range(runs):
            page = browser_test.Page(driver, server.url)
            page.wait_running()
            first_frames.append(page.state("firstFrameMs") / 1000)
        rows.append(("browser: page load to the first presented frame, headless Chromium",
                     "%.2f s (median of %d; min %.2f, max %.2f)" % (
                         statistics.median(first_frames), runs, min(first_frames), max(first_frames)),
                     conditions(before, runs), "under 3 s"))

        # A,menu: about 1,380 GL calls a frame, 533 of them one-glyph draws, each a crossing into
        # JavaScript in the browser.
        for variant in ("A", "A,menu"):
            ratios, desktop, browser = [], [], []
            before = load()
            for _ in range(runs):
                d = desktop_median(program, folder, variant)
                b = browser_median(driver, server.url, variant)
                desktop.append(d)
                browser.append(b)
                ratios.append(b / d)
            rows.append(("browser: frame time %s (median of a run's 600 frames), browser / desktop" % variant,
                         "min %.2f, median %.2f (browser median %.2f ms on SwiftShader, desktop %.2f ms on llvmpipe)" % (
                             min(ratios), statistics.median(ratios), statistics.median(browser),
                             statistics.median(desktop)), conditions(before, runs), ""))
    finally:
        driver.quit()
        server.close()
    for measure, figure, condition, goal in rows:
        print("| %s | %s | %s | %s |" % (measure, figure, condition, goal))


if __name__ == "__main__":
    main()
