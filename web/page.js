// The page around the program: options read from the address, the frame gate through which the
// program's message loop runs once per animation frame, message boxes shown on the page,
// screenshots offered as downloads, and the end of the program. window.kalvex holds the state
// the page shows (frames drawn, messages, screenshots, running or ended) for anyone who asks.
'use strict';
(function () {
  const statusLine = document.getElementById('status');
  const messageList = document.getElementById('messages');
  const downloadList = document.getElementById('downloads');
  const canvas = document.getElementById('canvas');

  const kalvex = (window.kalvex = {
    state: 'loading', // loading, running, ended or failed
    frames: 0, // frames presented
    firstFrameMs: null, // time from the start of navigation to the first presented frame
    exitCode: null,
    messages: [], // message boxes: {caption, text, answer}
    screenshots: [], // {name, bytes}; the file itself through readScreenshot(name)
    paused: false,
    frameListeners: [], // called after every presented frame
    endListeners: [], // called when the program has ended or stopped
    pauseAtFrame: 0, // the program stops after this many frames until resume() or step()
    resume() {
      kalvex.paused = false;
      kalvex.pauseAtFrame = 0;
      releaseFrame();
    },
    step() {
      // One more frame, then paused again.
      kalvex.pauseAtFrame = kalvex.frames + 1;
      kalvex.paused = false;
      releaseFrame();
    },
  });

  function setStatus(text, kind) {
    statusLine.textContent = text;
    statusLine.className = kind || '';
  }

  // ?frames=N and ?benchmark=V are the program's options; ?pauseAtFrame=N is the page's;
  // every other name is an environment variable of the stand-in, KALVEX_ and the camel-case
  // name in capitals with underscores (pixelShaderVersion: KALVEX_PIXEL_SHADER_VERSION).
  const programArguments = [];
  const environment = {};
  for (const [name, value] of new URLSearchParams(location.search)) {
    if (name === 'frames' || name === 'benchmark') {
      programArguments.push('--' + name, value);
    } else if (name === 'pauseAtFrame') {
      kalvex.pauseAtFrame = Math.max(0, parseInt(value, 10) || 0);
    } else if (/^[a-z][A-Za-z0-9]*$/.test(name)) {
      environment['KALVEX_' + name.replace(/[A-Z]/g, (c) => '_' + c).toUpperCase()] = value;
    }
  }

  // The frame gate. The program waits here each time its message queue runs dry, which is once
  // per pass of its loop; the browser draws the canvas and delivers input meanwhile.
  let waiting = null;
  function releaseFrame() {
    if (waiting !== null && !kalvex.paused) {
      const wakeUp = waiting;
      waiting = null;
      requestAnimationFrame(() => wakeUp());
    }
  }

  // F12 held: the program writes screenNNN.bmp into its current folder, one per frame; every new
  // one is offered as a download, and the first of each press is downloaded at once. The page
  // keeps no copy: a link reads the file when it is clicked (so screen998.bmp, written over once
  // every name is taken, gives its latest picture) and lets the copy go soon after.
  let f12Held = false;
  let framesSinceF12 = Infinity;
  let firstOfPress = false;
  const offered = new Set();
  const downloadCopySeconds = 5;
  function screenshotPath(name) {
    const folder = Module.FS.cwd();
    return (folder === '/' ? '' : folder) + '/' + name;
  }
  kalvex.readScreenshot = (name) => Module.FS.readFile(screenshotPath(name));
  kalvex.downloadCopies = 0; // copies made for downloads and not yet let go
  function download(event) {
    const link = event.currentTarget;
    const url = URL.createObjectURL(new Blob([kalvex.readScreenshot(link.download)], { type: 'image/bmp' }));
    link.href = url;
    ++kalvex.downloadCopies;
    setTimeout(() => {
      URL.revokeObjectURL(url);
      link.removeAttribute('href');
      --kalvex.downloadCopies;
    }, downloadCopySeconds * 1000);
  }
  function offerScreenshots() {
    for (const name of Module.FS.readdir(Module.FS.cwd()).sort()) {
      if (!/^screen\d{3,}\.bmp$/.test(name) || offered.has(name)) {
        continue;
      }
      offered.add(name);
      const link = document.createElement('a');
      link.download = name;
      link.textContent = name;
      link.tabIndex = 0;
      link.addEventListener('click', download);
      downloadList.appendChild(link);
      kalvex.screenshots.push({ name, bytes: Module.FS.stat(screenshotPath(name)).size });
      if (firstOfPress) {
        firstOfPress = false;
        link.click();
      }
    }
  }

  function framePresented() {
    if (++kalvex.frames === 1) {
      kalvex.firstFrameMs = performance.now();
      kalvex.state = 'running';
      setStatus(
        'Running. F1 shows or hides the menu; F2 the views, F3 the eye in the shadow, F5 to F7 the ' +
          'shadow technique, F8 holds the frame and shows it pass by pass (F9 back, Enter goes on); ' +
          'Escape ends the program.'
      );
    }
    // A file is complete once the frame that wrote it is over.
    if (f12Held || framesSinceF12++ < 2) {
      offerScreenshots();
    }
    if (kalvex.pauseAtFrame > 0 && kalvex.frames >= kalvex.pauseAtFrame) {
      kalvex.paused = true;
    }
    for (const listener of kalvex.frameListeners) {
      listener();
    }
  }

  // Keys the browser would take for itself: help, search, reload (F5 switches the program's
  // shadow technique), address bar, its developer tools. F11 stays the browser's full screen.
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'F12') {
        if (!f12Held) {
          firstOfPress = true;
        }
        f12Held = true;
      }
      const functionKey = /^F([1-9]|1[0-2])$/.test(event.key) && event.key !== 'F11';
      if (functionKey || (event.ctrlKey && (event.key === 'l' || event.key === 'L'))) {
        event.preventDefault();
      }
    },
    true
  );
  window.addEventListener(
    'keyup',
    (event) => {
      if (event.key === 'F12') {
        f12Held = false;
        framesSinceF12 = 0;
      }
    },
    true
  );
  canvas.addEventListener('mousedown', () => canvas.focus());

  window.Module = {
    canvas,
    arguments: programArguments,
    preRun: [
      () => {
        Object.assign(Module.ENV, environment);
      },
    ],
    print: (text) => console.log(text),
    // Standard error, as the desktop program writes it (message boxes, traces, reports).
    printErr: (text) => console.warn(text),
    setStatus: (text) => {
      if (text && kalvex.state === 'loading') {
        setStatus(text);
      }
    },
    onExit: (code) => {
      kalvex.exitCode = code;
      kalvex.state = 'ended';
      kalvex.endListeners.forEach((listener) => listener());
      setStatus('The demonstration has ended (exit code ' + code + '). Reload the page to start it again.', 'ended');
    },
    onAbort: (what) => {
      kalvex.state = 'failed';
      kalvex.endListeners.forEach((listener) => listener());
      setStatus('The program stopped with an error: ' + what, 'failed');
    },
    // Called by the stand-in.
    kalvexFrame(presented, wakeUp) {
      for (let n = 0; n < presented; ++n) {
        framePresented();
      }
      waiting = wakeUp;
      releaseFrame();
    },
    kalvexMessageBox(caption, text, answer) {
      kalvex.messages.push({ caption, text, answer });
      const box = document.createElement('div');
      const title = document.createElement('b');
      title.textContent = caption;
      box.appendChild(title);
      box.appendChild(document.createTextNode(text + '\n(answered: ' + answer + ')'));
      messageList.appendChild(box);
    },
  };

  window.addEventListener('error', (event) => {
    if (event.error && event.error.stack) {
      console.error(event.error.stack);
    }
    if (kalvex.state !== 'ended') {
      kalvex.state = 'failed';
      setStatus('The page stopped with an error: ' + event.message, 'failed');
    }
  });
  if (!('WebGL2RenderingContext' in window)) {
    setStatus('This browser has no WebGL2, which the demonstration needs.', 'failed');
  }
})();
