// The panel under the picture: a button for each of the program's own controls a learner of the
// shadows uses (the menu, the volumes, the three shadow-technique switches, the views, the eye in
// the shadow, and holding the frame to step through its passes), each showing its state as the
// program reports it after every frame. A button presses the program's key: the same key events
// a keyboard sends reach the same window procedure; only the volumes' display, whose letter the
// menu would take while it is shown, goes through the program's entry that works its menu item.
// kalvex.controls holds the last state read: {menu, volumes, counting, used, stencil, extrusion,
// view, eye, held, pass, passes, name}.
'use strict';
(function () {
  const kalvex = window.kalvex;
  const Module = window.Module;
  const panel = document.getElementById('controls');
  const heldLine = document.getElementById('controls-held');
  const canvas = document.getElementById('canvas');
  kalvex.controls = null;

  // Each button: its program key (code and key as the browser names them) or entry, its label,
  // and what it shows of the state.
  const buttons = [
    { id: 'menu', code: 'F1', label: 'Menu (F1)', shows: (s) => (s.menu ? 'shown' : 'hidden') },
    { id: 'volumes', entry: '_kalvexToggleVolumes', label: 'Volumes (V)', shows: (s) => (s.volumes ? 'shown' : 'hidden') },
    {
      id: 'counting',
      code: 'F5',
      label: 'Counting (F5)',
      shows: (s) => (s.counting === 'auto' ? 'auto: ' + s.used : s.counting),
    },
    { id: 'stencil', code: 'F6', label: 'Stencil (F6)', shows: (s) => s.stencil },
    { id: 'extrusion', code: 'F7', label: 'Extrusion (F7)', shows: (s) => s.extrusion },
    { id: 'view', code: 'F2', label: 'View (F2)', shows: (s) => s.view },
    { id: 'eye', code: 'F3', label: 'Eye in the shadow (F3)', shows: (s) => (s.eye ? 'on' : 'off') },
    {
      id: 'hold',
      code: 'F8',
      label: 'Hold / next pass (F8)',
      shows: (s) => (s.held ? 'pass ' + s.pass + ' of ' + s.passes : 'running'),
    },
    { id: 'back', code: 'F9', label: 'Pass back (F9)', shows: () => '' },
    { id: 'go', code: 'Enter', key: 'Enter', label: 'Go on (Enter)', shows: (s) => (s.held ? '' : 'going') },
  ];

  // Keys pressed by buttons, let go once the program has drawn two frames since (it reads its
  // keys once a frame, and a key down and up before it looks would not be seen).
  const releases = [];
  function press(code, key) {
    const init = { code, key: key || code, bubbles: true, cancelable: true };
    window.dispatchEvent(new KeyboardEvent('keydown', init));
    releases.push({ init, frame: kalvex.frames + 2 });
  }

  function parse(text) {
    const state = {};
    for (const word of text.split(' ')) {
      const at = word.indexOf('=');
      if (at > 0) {
        const value = word.slice(at + 1);
        state[word.slice(0, at)] = /^-?\d+$/.test(value) ? parseInt(value, 10) : value;
      }
    }
    // The pass's name is the rest of the line.
    const named = text.indexOf(' name=');
    state.name = named >= 0 ? text.slice(named + 6) : '';
    return state;
  }

  const elements = new Map();
  for (const b of buttons) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'control-' + b.id;
    button.disabled = true;
    const label = document.createElement('span');
    label.textContent = b.label;
    const state = document.createElement('b');
    button.append(label, state);
    // The picture keeps the keyboard: a button takes no focus, so Enter or Space typed later
    // never clicks it again.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      if (kalvex.state !== 'running') {
        return;
      }
      if (b.entry) {
        Module[b.entry]();
      } else {
        press(b.code, b.key);
      }
      canvas.focus();
    });
    panel.appendChild(button);
    elements.set(b.id, state);
  }

  let shownText = null;
  function frameDrawn() {
    while (releases.length && releases[0].frame <= kalvex.frames) {
      window.dispatchEvent(new KeyboardEvent('keyup', releases.shift().init));
    }
    const text = Module.UTF8ToString(Module._kalvexControls());
    if (text === shownText || text === '') {
      return;
    }
    shownText = text;
    const state = parse(text);
    kalvex.controls = state;
    for (const b of buttons) {
      elements.get(b.id).textContent = b.shows(state);
      document.getElementById('control-' + b.id).disabled = false;
    }
    panel.classList.toggle('held', !!state.held);
    heldLine.textContent = state.held ? 'Held: pass ' + state.pass + ' of ' + state.passes + ' - ' + state.name : '';
  }
  kalvex.frameListeners.push(frameDrawn);
  kalvex.endListeners.push(() => {
    for (const b of buttons) {
      document.getElementById('control-' + b.id).disabled = true;
    }
  });
})();
