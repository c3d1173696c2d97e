#!/usr/bin/env python3
"""Figures of the browser form, printed as rows of bench/RESULTS.md's table:
  - bytes to download (page, program, packed data)
  - page load to the first presented frame in headless Chromium (median of the runs)
  - frame time of variant A, menu hidden and shown, in the browser against the desktop build,
    and the page's A,menu against its A, paired: each repetition runs the desktop's
    `kalvex --benchmark A` and the page's `?benchmark=A`, then both with the menu, so all meet the
    same machine load; the ratio of each pair's medians, its minimum and median, with the load.
  - with an earlier build's site, the page's frame time of A there against this build's, paired
Usage: bench/web_bench.py SITE DESKTOP_PROGRAM RUN_FOLDER RUNS [BEFORE_SITE [BEFORE_NAME]]
       (under a display for the desktop)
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
    # An earlier build's site to compare the page's frame time with, and its name in the table.
    before_site = sys.argv[5] if len(sys.argv) > 5 else ""
    before_name = sys.argv[6] if len(sys.argv) > 6 else before_site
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

        # Each repetition runs every side in turn, so that all meet the same machine load: the
        # desktop's and the page's A and A,menu, and with an earlier site the page's A there.
        sides = [("desktop", "A"), ("browser", "A"), ("desktop", "A,menu"), ("browser", "A,menu")]
        before_server = browser_test.Server(before_site) if before_site else None
        if before_server:
            sides.append(("before", "A"))
        times = {side: [] for side in sides}
        before = load()
        try:
            for _ in range(runs):
                for side in sides:
                    where, variant = side
                    if where == "desktop":
                        times[side].append(desktop_median(program, folder, variant))
                    else:
                        url = server.url if where == "browser" else before_server.url
                        times[side].append(browser_median(driver, url, variant))
        finally:
            if before_server:
                before_server.close()
        measured = conditions(before, runs)

        def paired(top, bottom):
            ratios = [a / b for a, b in zip(times[top], times[bottom])]
            return "min %.3f, median %.3f (median %.2f ms against %.2f ms)" % (
                min(ratios), statistics.median(ratios), statistics.median(times[top]),
                statistics.median(times[bottom]))

        for variant in ("A", "A,menu"):
            rows.append(("browser: frame time %s (median of a run's 600 frames), browser / desktop" % variant,
                         paired(("browser", variant), ("desktop", variant)) +
                         " (browser on SwiftShader, desktop on llvmpipe)", measured, ""))
        rows.append(("browser: frame time A,menu / A", paired(("browser", "A,menu"), ("browser", "A")),
                     measured, "at most 1.15"))
        if before_server:
            rows.append(("browser: frame time A, this build / %s" % before_name,
                         paired(("browser", "A"), ("before", "A")), measured, "at most 0.95"))
    finally:
        driver.quit()
        server.close()
    for measure, figure, condition, goal in rows:
        print("| %s | %s | %s | %s |" % (measure, figure, condition, goal))


if __name__ == "__main__":
    main()
