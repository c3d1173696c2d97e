#!/usr/bin/env python3
"""The browser form of the demonstration in headless Chromium (WebGL2 on SwiftShader).

Serves the built site (build-web/site/ unless KALVEX_WEB_SITE names another folder) on a free port of
127.0.0.1, drives the page with keys as a user would, and checks what the canvas shows. Every
wait is for a state of the page (frames presented, the program ended), bounded only so that a
hang fails instead of blocking the run.

  KALVEX_CHROMIUM      the browser (default: chromium on PATH)
  KALVEX_CHROMEDRIVER  its driver (default: chromedriver on PATH)
  KALVEX_WEB_SHOTS     a folder to keep the canvas pictures in, for a look
"""
import functools
import http.server
import io
import os
import re
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.environ.get("KALVEX_WEB_SITE", os.path.join(ROOT, "build-web", "site"))
# The device probes ./web.sh builds beside the site (tests/web/*_probe.cpp).
PROBES = os.environ.get("KALVEX_WEB_PROBES", os.path.join(ROOT, "build-web", "probes"))
# Everything the page loads, and all that the site folder may hold: the build's other trees
# (the browser's libraries, CMake's files) stay out of what is served.
SITE_FILES = {"index.html", "page.js", "model_files.js", "controls.js", "kalvex.js", "kalvex.wasm", "kalvex.data"}
# A bound on every wait: a healthy page reaches each state in seconds, a busy machine may take
# many times that; only a page that is stuck gets here.
PATIENCE = 180.0

# Frame 30 of the frame benchmark (?benchmark=A): its camera and light move by fixed steps per
# frame, so that frame is one picture on every machine. The page holds the program there
# (?pauseAtFrame=30). The crate's shadow then falls to its right, across one floor tile: these
# two points lie on that tile, inside the shadow and beside it.
PAUSED_FRAME = 30
SHADOWED_FLOOR = (328, 438)
LIT_FLOOR = (352, 438)
MENU = (220, 90, 780, 540)  # the menu's frame when shown
MENU_TEXT = (130, 90, 690, 480)  # the lines of the menu shown at start, inside its frame


class Server:
    """The site on a free port of 127.0.0.1, in a thread of this process."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def browser(extra_flags=()):
    options = Options()
    options.binary_location = os.environ.get("KALVEX_CHROMIUM") or shutil.which("chromium") or "chromium"
    flags = [
        "--headless=new",
        "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-quic",
        "--no-first-run",
        "--window-size=1024,800",
        "--user-data-dir=" + tempfile.mkdtemp(prefix="kalvex-chromium-"),
    ]
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags + list(extra_flags):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver_path = os.environ.get("KALVEX_CHROMEDRIVER") or shutil.which("chromedriver") or "chromedriver"
    return webdriver.Chrome(service=Service(driver_path), options=options)


class Page:
    """One page of the site in one browser, and what a user does with it."""

    def __init__(self, driver, url):
        self.driver = driver
        self.log = []
        driver.get(url)

    def state(self, expression):
        return self.driver.execute_script("return window.kalvex ? kalvex." + expression + " : null")

    def wait(self, test, what):
        deadline = time.monotonic() + PATIENCE
        while True:
            value = test()
            if value:
                return value
            if time.monotonic() > deadline:
                self.collect_log()
                raise AssertionError("waited in vain for " + what + "; console:\n" + "\n".join(self.log[-20:]))
            time.sleep(0.05)

    def frames(self):
        return self.state("frames") or 0

    def wait_frames(self, count):
        """Until `count` more frames are presented: a key pressed before it has been seen."""
        target = self.frames() + count
        self.wait(lambda: self.frames() >= target, "%d frames" % target)

    def wait_running(self):
        self.wait(lambda: self.state("state") in ("running", "ended", "failed") and self.frames() >= 3, "the first frames")
        self.assert_state("running")

    def assert_state(self, wanted):
        state = self.state("state")
        if state != wanted:
            self.collect_log()
            raise AssertionError("page is %s, not %s; console:\n%s" % (state, wanted, "\n".join(self.log[-20:])))

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def chord(self, modifier, key):
        ActionChains(self.driver).key_down(modifier).send_keys(key).key_up(modifier).perform()

    def full_screen_element(self):
        return self.driver.execute_script("return document.fullscreenElement ? document.fullscreenElement.id : ''")

    def enter_full_screen(self):
        """F4, then the key that lets the rebuilt window take the page's full screen."""
        self.keys(Keys.F4)
        self.wait_frames(3)
        # The browser grants full screen during a key or click: the next one (Shift, which only
        # slows the camera while held) takes the rebuilt window full screen.
        ActionChains(self.driver).key_down(Keys.SHIFT).key_up(Keys.SHIFT).perform()
        self.wait(lambda: self.full_screen_element() == "canvas", "the canvas full screen")
        self.wait_frames(3)

    def leave_full_screen(self):
        self.keys(Keys.F4)
        self.wait(lambda: self.full_screen_element() == "", "the page back from full screen")
        self.wait_frames(3)

    def picture(self, name):
        """The canvas as shown, after the frame after the next has been presented."""
        self.wait_frames(2)
        return self.canvas_image(name)

    def canvas_image(self, name):
        """The canvas as shown now (kept under KALVEX_WEB_SHOTS when that names a folder)."""
        png = self.driver.find_element("id", "canvas").screenshot_as_png
        image = Image.open(io.BytesIO(png)).convert("RGB")
        keep = os.environ.get("KALVEX_WEB_SHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            image.save(os.path.join(keep, name + ".png"))
        return image

    def collect_log(self):
        for entry in self.driver.get_log("browser"):
            self.log.append("%s %s" % (entry["level"], entry["message"]))
        return self.log

    def errors(self):
        return [line for line in self.collect_log() if line.startswith("SEVERE")]


def brightness(image, point):
    return sum(image.getpixel(point))


def changed_share(first, second, box, threshold=40):
    """Share of the pixels in `box` whose red + green + blue moved by more than `threshold`."""
    a = list(first.crop(box).getdata())
    b = list(second.crop(box).getdata())
    moved = sum(1 for p, q in zip(a, b) if abs(sum(p) - sum(q)) > threshold)
    return moved / len(a)


def darkened_share(before, after, box):
    """Share of the pixels in `box` that keep less than 40 % of their brightness."""
    a = list(before.crop(box).getdata())
    b = list(after.crop(box).getdata())
    return sum(1 for p, q in zip(a, b) if sum(q) * 10 < sum(p) * 4) / len(a)


def reddish_share(image, box):
    pixels = list(image.crop(box).getdata())
    return sum(1 for r, g, b in pixels if r > g + 25 and r > b + 25) / len(pixels)


# A pillar open at its foot (no bottom face), the kind of mesh the textbook construction of shadow
# volumes cannot take; in a material library of its own, with a texture that is not there.
PILLAR_OBJ = (
    "mtllib pillar.mtl\nusemtl stone\n"
    "v -0.5 0 -0.5\nv 0.5 0 -0.5\nv 0.5 0 0.5\nv -0.5 0 0.5\n"
    "v -0.5 3 -0.5\nv 0.5 3 -0.5\nv 0.5 3 0.5\nv -0.5 3 0.5\n"
    "f 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nf 5 6 7 8\n")
PILLAR_MTL = "newmtl stone\nKd 0.2 0.6 0.9\n"
# At frames 30 and 31 of the benchmark the pillar's shadow falls to its right, across a tile that
# the stock box leaves lit: a point inside that shadow and one beside it on the same tile.
PILLAR_SHADOWED_FLOOR = (400, 506)
PILLAR_LIT_FLOOR = (400, 488)


WHOLE = (0, 0, 800, 600)
BELOW_OVERLAY = (0, 30, 800, 600)  # the frame-rate line at the top left changes every frame
CAPTION = (0, 500, 800, 600)  # a held frame's caption, at the bottom
ABOVE_CAPTION = (0, 30, 800, 480)
BESIDE_MENU = (0, 30, 120, 480)  # left of the menu, above the caption


# Counts the WebGL frame buffers and render buffers the page holds and the bytes behind the render
# buffers (4 per sample: RGBA8 and DEPTH24_STENCIL8 alike), in window.kalvexGlObjects.
COUNT_GL_OBJECTS = """
(() => {
  const proto = WebGL2RenderingContext.prototype;
  const counts = (window.kalvexGlObjects = { framebuffers: 0, renderbuffers: 0, renderbufferBytes: 0 });
  const sizes = new Map();
  let bound = null;
  const after = (name, then) => {
    const call = proto[name];
    proto[name] = function (...args) {
      const result = call.apply(this, args);
      then(result, args);
      return result;
    };
  };
  const store = (renderbuffer, bytes) => {
    counts.renderbufferBytes += bytes - (sizes.get(renderbuffer) || 0);
    sizes.set(renderbuffer, bytes);
  };
  after('createFramebuffer', (made) => { if (made) ++counts.framebuffers; });
  after('deleteFramebuffer', (_, [framebuffer]) => { if (framebuffer) --counts.framebuffers; });
  after('createRenderbuffer', (made) => { if (made) { ++counts.renderbuffers; sizes.set(made, 0); } });
  after('deleteRenderbuffer', (_, [renderbuffer]) => {
    if (renderbuffer && sizes.has(renderbuffer)) {
      --counts.renderbuffers;
      store(renderbuffer, 0);
      sizes.delete(renderbuffer);
    }
  });
  after('bindRenderbuffer', (_, [, renderbuffer]) => { bound = renderbuffer; });
  after('renderbufferStorage', (_, [, , width, height]) => { if (bound) store(bound, 4 * width * height); });
  after('renderbufferStorageMultisample', (_, [, samples, , width, height]) => {
    if (bound) store(bound, 4 * Math.max(samples, 1) * width * height);
  });
})();
"""


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("index.html", "page.js", "kalvex.js", "kalvex.wasm", "kalvex.data"):
            if not os.path.isfile(os.path.join(SITE, name)):
                raise unittest.SkipTest("the browser form is not built (./web.sh build): no " + name)
        # The site with a model beside the page: links to the built files in a folder of its own.
        cls.site = tempfile.mkdtemp(prefix="kalvex-site-")
        for name in os.listdir(SITE):
            os.symlink(os.path.join(os.path.abspath(SITE), name), os.path.join(cls.site, name))
        cls.models = tempfile.mkdtemp(prefix="kalvex-models-")
        for folder in (cls.site, cls.models):
            with open(os.path.join(folder, "pillar.obj"), "w") as out:
                out.write(PILLAR_OBJ)
            with open(os.path.join(folder, "pillar.mtl"), "w") as out:
                out.write(PILLAR_MTL)
        with open(os.path.join(cls.models, "cut.gltf"), "w") as out:
            out.write('{"asset": {"version": "2.0"}, "meshes": [{"primitives": [')
        cls.server = Server(cls.site)
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()
        shutil.rmtree(cls.site, ignore_errors=True)
        shutil.rmtree(cls.models, ignore_errors=True)

    def open(self, query=""):
        """The page with the menu hidden and the light held where it starts (the first frames move
        it by a few degrees at most). With the menu shown, a letter would become a menu item's key."""
        page = Page(self.driver, self.server.url + query)
        page.wait_running()
        page.keys(Keys.F1)
        page.keys("j")
        return page

    def paused_frame(self, query):
        page = Page(self.driver, self.server.url + "?benchmark=A&pauseAtFrame=%d%s" % (PAUSED_FRAME, query))
        page.wait(lambda: page.state("paused") or page.state("state") in ("ended", "failed"), "frame %d" % PAUSED_FRAME)
        page.assert_state("running")
        self.assertEqual(page.frames(), PAUSED_FRAME)
        png = page.driver.find_element("id", "canvas").screenshot_as_png
        image = Image.open(io.BytesIO(png)).convert("RGB")
        keep = os.environ.get("KALVEX_WEB_SHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            image.save(os.path.join(keep, "frame%d%s.png" % (PAUSED_FRAME, query.replace("&", "-").replace("=", ""))))
        self.assertEqual(page.errors(), [], query)
        # The room fills the canvas.
        self.assertLess(sum(1 for p in image.getdata() if sum(p) < 6) / (800 * 600), 0.02, query)
        self.paused_page = page
        return image


    def assert_pillar_shadow(self, page, stock, picture):
        """Where the pillar's shadow falls the floor keeps its ambient light only; beside it, on
        the same tile, the floor is lit as it was without the model."""
        self.assertEqual(page.state("messages.length"), 0, page.state("messages"))
        shadowed, lit = brightness(picture, PILLAR_SHADOWED_FLOOR), brightness(picture, PILLAR_LIT_FLOOR)
        self.assertLess(shadowed * 10, brightness(stock, PILLAR_SHADOWED_FLOOR) * 6, "no shadow of the model")
        self.assertLess(abs(lit - brightness(stock, PILLAR_LIT_FLOOR)), 20)
        self.assertEqual(page.errors(), [])

    def test_a_model_named_in_the_address_stands_in_the_box_place(self):
        # Frames 30 of the benchmark, without and with the model (read at the program's start).
        stock = self.paused_frame("")
        picture = self.paused_frame("&model=pillar.obj")
        page = self.paused_page
        self.assertEqual(sorted(page.state("models[0].files")), ["pillar.mtl", "pillar.obj"])
        self.assertTrue(page.state("models[0].taken"))
        self.assert_pillar_shadow(page, stock, picture)

    def test_a_model_chosen_with_the_button_replaces_the_box(self):
        # Held at frame 30 of the benchmark, the model chosen, one frame on: frame 31 has it.
        stock = self.paused_frame("")
        page = self.paused_page
        chooser = page.driver.find_element("id", "model-files")
        chooser.send_keys("\n".join(os.path.join(self.models, name) for name in ("pillar.obj", "pillar.mtl")))
        page.wait(lambda: page.state("models.length"), "the model handed over")
        self.assertEqual(sorted(page.state("models[0].files")), ["pillar.mtl", "pillar.obj"])
        page.driver.execute_script("kalvex.step()")
        page.wait(lambda: page.frames() == PAUSED_FRAME + 1 and page.state("paused"), "frame %d" % (PAUSED_FRAME + 1))
        self.assertTrue(page.state("models[0].taken"))
        self.assert_pillar_shadow(page, stock, page.canvas_image("chosen-model"))

    def test_a_damaged_model_leaves_the_box_with_its_message(self):
        # A glTF cut short: the JSON parser's error comes back as a message, never as an
        # exception the browser build could not catch.
        page = self.open()
        chooser = page.driver.find_element("id", "model-files")
        chooser.send_keys(os.path.join(self.models, "cut.gltf"))
        page.wait(lambda: page.state("messages.length"), "the model's message")
        message = page.state("messages[0]")
        self.assertEqual(message["caption"], "Model file")
        self.assertIn("cut.gltf cannot be used: it is damaged", message["text"])
        page.wait_frames(5)
        page.assert_state("running")
        self.assertEqual(page.errors(), [])

    def test_the_room_with_the_box_shadows(self):
        # Inside the crate's shadow the floor keeps its ambient light only; beside it, on the same
        # tile, the light falls.
        picture = self.paused_frame("")
        shadowed, lit = brightness(picture, SHADOWED_FLOOR), brightness(picture, LIT_FLOOR)
        self.assertGreater(lit, 2 * shadowed + 30, "shadowed %d, lit %d" % (shadowed, lit))

    def test_without_pixel_shaders_the_dot3_path_draws(self):
        shaders = self.paused_frame("")
        dot3 = self.paused_frame("&pixelShaderVersion=0")
        # The same shadow, the same ambient light in it; outside it the DOT3 fallback lights the
        # floor without the shader path's attenuation, so more brightly.
        shadowed, lit = brightness(dot3, SHADOWED_FLOOR), brightness(dot3, LIT_FLOOR)
        self.assertGreater(lit, 2 * shadowed + 30, "shadowed %d, lit %d" % (shadowed, lit))
        self.assertLess(abs(shadowed - brightness(shaders, SHADOWED_FLOOR)), 15)
        self.assertGreater(lit, brightness(shaders, LIT_FLOOR) + 60)

    def test_keys_change_the_picture_and_escape_ends(self):
        page = self.open()
        self.assertEqual(page.driver.execute_script("return [canvas.width, canvas.height]"), [800, 600])
        self.assertIsNotNone(page.state("firstFrameMs"))
        self.assertEqual(page.state("messages.length"), 0)

        room = page.picture("room")
        # The room fills the canvas.
        self.assertLess(sum(1 for p in room.getdata() if sum(p) < 6) / (800 * 600), 0.02)
        # V shows the shadow volumes, tinted red where the eye looks through them; V again hides them.
        page.keys("v")
        volumes = page.picture("volumes")
        self.assertGreater(reddish_share(volumes, BELOW_OVERLAY), reddish_share(room, BELOW_OVERLAY) + 0.01)
        page.keys("v")
        self.assertLess(changed_share(room, page.picture("volumes-hidden"), BELOW_OVERLAY), 0.01)

        # P draws every pass as lines (WebGL's polygon mode, or triangle edges where it is
        # missing); P again fills them.
        page.keys("p")
        self.assertGreater(changed_share(room, page.picture("wire-frame"), BELOW_OVERLAY), 0.2)
        page.keys("p")
        self.assertLess(changed_share(room, page.picture("filled"), BELOW_OVERLAY), 0.01)
        # H held shows the help over the room.
        ActionChains(page.driver).key_down("h").perform()
        help_shown = page.picture("help")
        ActionChains(page.driver).key_up("h").perform()
        self.assertGreater(changed_share(room, help_shown, BELOW_OVERLAY), 0.05)

        # F1 brings the menu back over the room.
        page.keys(Keys.F1)
        english = page.picture("english")
        self.assertGreater(changed_share(room, english, MENU), 0.05)
        self.assertLess(changed_share(room, english, (0, 560, 800, 600)), 0.01)
        # Ctrl+L switches the menu to Slovak: only the menu's text changes.
        page.chord(Keys.CONTROL, "l")
        slovak = page.picture("slovak")
        self.assertGreater(changed_share(english, slovak, MENU), 0.01)
        self.assertLess(changed_share(english, slovak, (0, 560, 800, 600)), 0.01)
        page.chord(Keys.CONTROL, "l")
        self.assertLess(changed_share(english, page.picture("english-again"), MENU), 0.01)

        self.assertEqual(page.errors(), [])
        # Escape ends the program, and the page says so.
        page.keys(Keys.ESCAPE)
        page.wait(lambda: page.state("state") == "ended", "the end of the program")
        self.assertEqual(page.state("exitCode"), 0)
        self.assertIn("ended", page.driver.find_element("id", "status").text)

    def test_mouse_look_turns_the_camera_and_back(self):
        # With the menu hidden the mouse turns the camera; the page cannot move the pointer, so the
        # program's cursor carries on from where it was when the pointer comes over the canvas.
        page = self.open()
        room = page.picture("look-before")
        canvas = page.driver.find_element("id", "canvas")
        # (A pixel of the pointer's way in, rounded from the page's coordinates, may turn the camera
        # by a pixel's worth, changing a few edges; a jump to where the pointer came in changes
        # most of the picture.)
        ActionChains(page.driver).move_to_element(canvas).perform()
        self.assertLess(changed_share(room, page.picture("look-entered"), BELOW_OVERLAY), 0.1)
        ActionChains(page.driver).move_by_offset(120, 0).perform()
        self.assertGreater(changed_share(room, page.picture("look-turned"), BELOW_OVERLAY), 0.3)
        ActionChains(page.driver).move_by_offset(-120, 0).perform()
        self.assertLess(changed_share(room, page.picture("look-back"), BELOW_OVERLAY), 0.1)
        # A click grants the Pointer Lock that mouse look asked for; the menu lets it go.
        locked = "return document.pointerLockElement ? document.pointerLockElement.id : ''"
        ActionChains(page.driver).click(canvas).perform()
        page.wait(lambda: page.driver.execute_script(locked) == "canvas", "the pointer locked to the canvas")
        page.keys(Keys.F1)
        page.wait(lambda: page.driver.execute_script(locked) == "", "the pointer let go")
        self.assertEqual(page.errors(), [])

    def test_f12_offers_the_screenshot_as_a_bitmap(self):
        page = self.open()
        room = page.picture("before-f12")
        ActionChains(page.driver).key_down(Keys.F12).perform()
        page.wait(lambda: page.state("screenshots.length"), "a screenshot")
        ActionChains(page.driver).key_up(Keys.F12).perform()
        shot = page.state("screenshots[0]")
        self.assertEqual(shot["name"], "screen000.bmp")
        # The file behind the offered link: the described headers, then 24-bit rows bottom-up.
        data = bytes(page.driver.execute_script("return Array.from(kalvex.readScreenshot(kalvex.screenshots[0].name))"))
        width, height = page.driver.execute_script("return [screen.width, screen.height]")
        stride = (width * 3 + 3) // 4 * 4
        self.assertEqual(data[:2], b"BM")
        self.assertEqual(struct.unpack_from("<IHHI", data, 2), (54 + stride * height, 0, 0, 54))
        self.assertEqual(struct.unpack_from("<IiiHHII", data, 14), (40, width, height, 1, 24, 0, stride * height))
        self.assertEqual(len(data), 54 + stride * height)
        keep = os.environ.get("KALVEX_WEB_SHOTS")
        if keep:
            with open(os.path.join(keep, "screen000.bmp"), "wb") as out:
                out.write(data)
        link = page.driver.find_element("css selector", "#downloads a")
        self.assertEqual(link.get_attribute("download"), "screen000.bmp")

        # The window's picture stands at the screen's top left: the shadowed and the lit floor
        # pixels as the canvas showed them (rows are stored bottom-up, blue first).
        def pixel(x, y):
            at = 54 + (height - 1 - y) * stride + 3 * x
            return data[at] + data[at + 1] + data[at + 2]

        for point in ((440, 480), (620, 480), (400, 60)):
            self.assertLess(abs(pixel(*point) - brightness(room, point)), 30, point)
        self.assertEqual(page.errors(), [])

    def test_f12_held_past_the_last_name_keeps_the_pages_memory_bounded(self):
        # The menu stays shown: the cursor is the pointer itself and nothing asks for Pointer Lock.
        page = Page(self.driver, self.server.url)
        page.wait_running()
        # Every name but the last is taken (one byte each): from the first frame on, F12 writes
        # screen998.bmp over, once a frame.
        page.driver.execute_script(
            "for (let i = 0; i < 998; ++i) Module.FS.writeFile('screen' + String(i).padStart(3, '0') + '.bmp', new Uint8Array(1));")

        def memory():
            """The page's JavaScript heap with the bytes behind its arrays (the program's files)."""
            page.driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            usage = page.driver.execute_cdp_cmd("Runtime.getHeapUsage", {})
            return usage["usedSize"] + usage.get("backingStorageSize", 0)

        ActionChains(page.driver).key_down(Keys.F12).perform()
        page.wait(lambda: page.state("screenshots.length") == 999, "the last name written")
        page.wait_frames(5)
        before = memory()
        page.wait_frames(60)
        after = memory()
        ActionChains(page.driver).key_up(Keys.F12).perform()
        page.wait_frames(3)
        shot = page.driver.execute_script("return kalvex.readScreenshot('screen998.bmp').length")
        # Sixty pictures of the screen kept would be 60 times this; one is rewritten in place.
        self.assertGreater(shot, 1000000)
        sys.stderr.write("page memory with F12 held past the last name: %d bytes, 60 frames later %d\n" % (before, after))
        self.assertLess(after - before, 10 * shot, "memory grew from %d to %d bytes" % (before, after))
        names = page.state("screenshots.map(s => s.name)")
        self.assertEqual(len(names), 999)
        self.assertEqual(len(set(names)), 999)
        # The copy made for the download at the press is let go.
        self.assertLessEqual(page.state("downloadCopies"), 1)
        page.wait(lambda: page.state("downloadCopies") == 0, "the download's copy let go")
        page.assert_state("running")

    def test_the_frame_held_and_stepped_with_keys_and_buttons(self):
        page = self.open()

        def controls():
            return page.state("controls") or {}

        def click(name, expect, what):
            page.driver.find_element("id", "control-" + name).click()
            page.wait(lambda: expect(controls()), what)

        page.wait(lambda: controls().get("menu") == 0, "the panel's first state")
        running = page.picture("passes-running")
        # F8 holds the frame: the same picture, with the caption at the bottom.
        page.keys(Keys.F8)
        page.wait(lambda: controls().get("held") == 1, "the frame held")
        count = controls()["passes"]
        self.assertEqual(controls()["pass"], count)
        held = page.picture("passes-held")
        self.assertLess(changed_share(running, held, ABOVE_CAPTION), 0.01)
        self.assertGreater(changed_share(running, held, CAPTION), 0.05)
        # F8 again: the frame after its first pass, the ambient light alone, darker everywhere lit.
        page.keys(Keys.F8)
        page.wait(lambda: controls().get("pass") == 1, "pass 1")
        ambient = page.picture("passes-ambient")
        self.assertIn("ambient", controls()["name"])
        self.assertGreater(darkened_share(held, ambient, ABOVE_CAPTION), 0.01)
        self.assertLess(darkened_share(ambient, held, ABOVE_CAPTION), 0.001)
        # The page's buttons do what the keys do, and show where the frame stands. They are for a
        # pointer that is free: with the menu shown (F1), mouse look lets the pointer go.
        page.keys(Keys.F1)
        page.wait(lambda: controls().get("menu") == 1, "the menu shown")
        locked = "return document.pointerLockElement ? document.pointerLockElement.id : ''"
        page.wait(lambda: page.driver.execute_script(locked) == "", "the pointer let go")
        click("back", lambda c: c.get("pass") == count, "back round to the last pass")
        self.assertLess(changed_share(held, page.picture("passes-back"), BESIDE_MENU), 0.01)
        click("hold", lambda c: c.get("pass") == 1, "on to the first pass")
        self.assertLess(changed_share(ambient, page.picture("passes-first-again"), BESIDE_MENU), 0.01)
        self.assertEqual(page.driver.find_element("css selector", "#control-hold b").text, "pass 1 of %d" % count)
        self.assertIn("pass 1 of %d" % count, page.driver.find_element("id", "controls-held").text)
        # The views and the other switches work on the held frame.
        click("hold", lambda c: c.get("pass") == 2, "the first stencil pass")
        normal = page.picture("passes-stencil-pass")
        click("view", lambda c: c.get("view") == "stencil", "the stencil view")
        counts = page.picture("passes-stencil-view")
        self.assertGreater(changed_share(normal, counts, BESIDE_MENU), 0.2)
        click("view", lambda c: c.get("view") == "silhouettes", "the silhouettes view")
        click("view", lambda c: c.get("view") == "normal", "the normal view")
        click("volumes", lambda c: c.get("volumes") == 1 and c.get("passes") == count + 2, "the volumes shown")
        click("volumes", lambda c: c.get("volumes") == 0, "the volumes hidden")
        click("counting", lambda c: c.get("counting") == "depth-pass", "depth-pass counting")
        click("stencil", lambda c: c.get("stencil") == "two-sided", "two-sided stencil")
        click("extrusion", lambda c: c.get("extrusion") == "gpu", "the volumes extruded by the program")
        click("eye", lambda c: c.get("eye") == 1, "the eye in the shadow")
        click("eye", lambda c: c.get("eye") == 0, "the eye back")
        # Go on: the frame runs again; the menu button hides the menu.
        click("go", lambda c: c.get("held") == 0, "the frame let go")
        self.assertEqual(page.driver.find_element("id", "controls-held").text, "")
        with_menu = page.picture("passes-menu")
        click("menu", lambda c: c.get("menu") == 0, "the menu hidden")
        self.assertGreater(changed_share(with_menu, page.picture("passes-menu-hidden"), MENU), 0.05)
        self.assertEqual(page.errors(), [])

    def test_the_device_draws_straight_into_the_canvas(self):
        # The canvas has the depth and stencil buffers the device draws with, so the device keeps
        # no frame buffer or render buffer of its own, windowed or (F4) in the page's full screen,
        # which scales the canvas, and the pictures are whole.
        counter = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": COUNT_GL_OBJECTS})
        try:
            page = self.open()
            none = {"framebuffers": 0, "renderbuffers": 0, "renderbufferBytes": 0}
            objects = lambda: page.driver.execute_script("return window.kalvexGlObjects")
            canvas = page.driver.execute_script(
                "const a = document.getElementById('canvas').getContext('webgl2').getContextAttributes();"
                "return [a.depth, a.stencil, a.antialias]")
            self.assertEqual(canvas, [True, True, False])
            self.assertEqual(objects(), none)
            room = page.picture("direct")
            self.assertLess(sum(1 for p in room.getdata() if sum(p) < 6) / (800 * 600), 0.02)
            page.enter_full_screen()
            self.assertEqual(objects(), none)
            # The way back: the windowed device is made while the page is still leaving full
            # screen, and still at the window's own size, the canvas's.
            page.leave_full_screen()
            self.assertEqual(objects(), none)
            again = page.picture("direct-again")
            self.assertLess(sum(1 for p in again.getdata() if sum(p) < 6) / (800 * 600), 0.02)
            self.assertEqual(page.errors(), [])
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", counter)

    def test_f4_rebuilds_in_the_pages_full_screen_and_back(self):
        # The menu stays shown, as every rebuild shows it: its text is the same picture before
        # and after, whatever the light does meanwhile.
        self.driver.get_log("browser")  # what earlier pages wrote
        page = Page(self.driver, self.server.url + "?trace=1")
        page.wait_running()
        windowed = page.picture("before-f4")
        page.enter_full_screen()
        page.leave_full_screen()
        page.assert_state("running")
        room = page.picture("after-f4")
        self.assertLess(sum(1 for p in room.getdata() if sum(p) < 6) / (800 * 600), 0.02)
        # Each device has the settings' size, the windowed one too, although the page was still
        # full screen when it was made; the canvas is as large.
        sizes = [re.search(r"back buffer (\d+x\d+)", line).group(1)
                 for line in page.collect_log() if "trace: device created" in line]
        self.assertEqual(sizes, ["800x600"] * 3, page.log)
        self.assertEqual(page.driver.execute_script("return [canvas.width, canvas.height]"), [800, 600])
        # Nothing stretched or squeezed: the menu's white text covers the same pixels.
        text = lambda image: [sum(p) > 600 for p in image.crop(MENU_TEXT).getdata()]
        before, after = text(windowed), text(room)
        moved = sum(1 for a, b in zip(before, after) if a != b)
        self.assertGreater(sum(before), 2000)
        self.assertLess(moved, sum(before) * 0.02, "%d of %d text pixels moved" % (moved, sum(before)))
        self.assertEqual(page.errors(), [])


class SiteTest(unittest.TestCase):
    def test_the_site_folder_holds_what_the_page_loads_and_nothing_else(self):
        if not os.path.isfile(os.path.join(SITE, "kalvex.wasm")):
            self.skipTest("the browser form is not built")
        self.assertEqual(set(os.listdir(SITE)), SITE_FILES)
        with open(os.path.join(SITE, "index.html")) as page:
            loaded = set(re.findall(r'<script[^>]* src="([^"]+)"', page.read()))
        self.assertTrue(loaded <= SITE_FILES and "kalvex.js" in loaded, loaded)
        with open(os.path.join(SITE, "kalvex.js")) as program:
            text = program.read()
        for name in ("kalvex.wasm", "kalvex.data"):
            self.assertIn(name, text)


# The page of a probe: its canvas, and the lines it prints kept in window.probeLines.
PROBE_PAGE = """<!doctype html>
<html><head><link rel="icon" href="data:,"></head>
<body><canvas id="canvas" width="64" height="64"></canvas>
<script>
window.probeLines = [];
window.probeEnded = false;
var Module = {
  canvas: document.getElementById('canvas'),
  print: (line) => window.probeLines.push(line),
  printErr: (line) => console.error(line),
  onExit: () => { window.probeEnded = true; },
};
</script>
<script src="%s.js"></script>
</body></html>
"""


class DeviceProbeTest(unittest.TestCase):
    """Probes that draw through the device in a page of their own and print what they read back."""

    def run_probe(self, name):
        if not os.path.isfile(os.path.join(PROBES, name + ".wasm")):
            self.skipTest("the probes are not built (./web.sh build): no " + name)
        folder = tempfile.mkdtemp(prefix="kalvex-probe-")
        for suffix in (".js", ".wasm"):
            os.symlink(os.path.join(os.path.abspath(PROBES), name + suffix), os.path.join(folder, name + suffix))
        with open(os.path.join(folder, "index.html"), "w") as out:
            out.write(PROBE_PAGE % name)
        server = Server(folder)
        driver = browser()
        try:
            page = Page(driver, server.url)
            page.wait(lambda: driver.execute_script("return window.probeEnded"), "the probe's end")
            self.assertEqual(page.errors(), [])
            return driver.execute_script("return window.probeLines")
        finally:
            driver.quit()
            server.close()
            shutil.rmtree(folder, ignore_errors=True)

    def test_16_bit_index_65535_is_a_vertex_as_in_direct3d_8(self):
        # WebGL2 restarts every primitive at 16-bit index 0xFFFF. Which thirds of the back buffer
        # each draw colours (bits: red, green, blue), as Direct3D 8 draws them.
        lines = self.run_probe("index_probe")
        self.assertEqual(lines[-1], "index draws done", lines)
        drawn = dict(line[len("index draw "):].split(": ") for line in lines[:-1])
        self.assertEqual(drawn, {
            "base-0": "1",  # 65533, 65534, 65535 from base 0: red
            "base-6": "2",  # the same from base 6: green
            "both-from-base-12": "4",  # 0, 1, 2 and the same from base 12: blue twice
            "before-65535": "2",
            "65535-written": "3",  # the first 65535 written into a buffer in use
            "rewritten-after": "5",  # a later write reaches the widened indices
        })


class WithoutWebGl2Test(unittest.TestCase):
    """A browser without WebGL2: the program's message box shows on the page and as the desktop's
    standard-error line, takes its button, and the program ends."""

    def test_the_message_box_shows_and_the_program_ends(self):
        if not os.path.isfile(os.path.join(SITE, "kalvex.wasm")):
            self.skipTest("the browser form is not built")
        server = Server(SITE)
        driver = browser(["--disable-webgl2"])
        try:
            page = Page(driver, server.url)
            page.wait(lambda: page.state("state") in ("ended", "failed"), "the end of the program")
            page.assert_state("ended")
            messages = page.state("messages")
            self.assertEqual(len(messages), 1, messages)
            self.assertEqual(messages[0]["caption"], "Error")
            self.assertTrue(messages[0]["text"].startswith("Couldn't initialize Direct3D"), messages)
            self.assertEqual(messages[0]["answer"], "OK")
            self.assertIn("Couldn't initialize Direct3D", driver.find_element("id", "messages").text)
            line = "MessageBox: Error: Couldn't initialize Direct3D\\\\nMake sure"
            self.assertTrue(any(line in entry for entry in page.collect_log()), page.log)
        finally:
            driver.quit()
            server.close()


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print("browser: %d passed, %d failed" % (result.testsRun - failed - len(result.skipped), failed))
    sys.exit(1 if failed or not result.wasSuccessful() else 0)
