#!/usr/bin/env python3
"""GL calls per frame of the browser form, printed as rows of bench/RESULTS.md's table: every
WebGL2 call of the page counted (the context's methods wrapped before the page loads), between
the frames 100 and 300 of the frame benchmark's fixed path, for A with the menu shown and hidden,
and with the menu shown and the device's batching off.
Usage: bench/web_calls.py SITE
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser_test  # noqa: E402  (its server and browser settings)

# Wraps every method of the WebGL2 context's prototype with a counter; draws counted apart.
COUNTER = """
(() => {
  window.kalvexGlCalls = 0;
  window.kalvexGlDraws = 0;
  const proto = WebGL2RenderingContext.prototype;
  for (const name of Object.getOwnPropertyNames(proto)) {
    const described = Object.getOwnPropertyDescriptor(proto, name);
    if (!described || typeof described.value !== 'function' || name === 'constructor') continue;
    const original = described.value;
    const draw = name.startsWith('draw');
    proto[name] = function (...args) {
      window.kalvexGlCalls++;
      if (draw) window.kalvexGlDraws++;
      return original.apply(this, args);
    };
  }
})();
"""


def counts_at(page, frame):
    """Calls and draws so far, read when the page has presented `frame` frames."""
    page.wait(lambda: page.frames() >= frame, "frame %d" % frame)
    return page.driver.execute_script("return [kalvex.frames, window.kalvexGlCalls, window.kalvexGlDraws]")


def main():
    site = sys.argv[1]
    server = browser_test.Server(site)
    driver = browser_test.browser()
    rows = []
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": COUNTER})
        # The last one as the device drew before it batched (KALVEX_NO_BATCHING=1).
        for variant in ("A,menu", "A", "A,menu&noBatching=1"):
            page = browser_test.Page(driver, server.url + "?benchmark=" + variant)
            first = counts_at(page, 100)
            last = counts_at(page, 300)
            frames = last[0] - first[0]
            calls = (last[1] - first[1]) / frames
            draws = (last[2] - first[2]) / frames
            rows.append(("browser: WebGL calls per frame of %s (frames %d to %d)" % (variant, first[0], last[0]),
                         "%.0f in all, %.0f of them draws" % (calls, draws), "headless Chromium, one run",
                         "at most 200 in all" if variant == "A,menu" else ""))
            time.sleep(0.1)
    finally:
        driver.quit()
        server.close()
    for measure, figure, condition, goal in rows:
        print("| %s | %s | %s | %s |" % (measure, figure, condition, goal))


if __name__ == "__main__":
    main()
