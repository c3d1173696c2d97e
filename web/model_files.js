// Models for the box's place, handed to the program by the page: files dropped on the picture or
// chosen with the button (an OBJ with its MTL and textures, a .glb, a .gltf with its files), and
// ?model=NAME, a model served beside the page (with the files it names), which the program reads
// at its start as it reads --model. Files are written into the program's file system, a fresh
// folder /models/N/ for each model; the path of a handed model waits for the program's next
// frame (Module.kalvexTakeModel). kalvex.models lists what was handed: {path, files, taken}.
'use strict';
(function () {
  const kalvex = window.kalvex;
  const Module = window.Module;
  const chooser = document.getElementById('model-files');
  const status = document.getElementById('model-status');
  const canvas = document.getElementById('canvas');
  // The program's arguments as the page gave them (this script runs before the program's).
  const programArguments = Module.arguments;
  kalvex.models = [];

  function say(text) {
    status.textContent = text;
  }

  const modelName = /\.(glb|gltf|obj)$/i;
  // The model among the files: a .glb first, then a .gltf, then an .obj.
  function mainFile(names) {
    for (const kind of [/\.glb$/i, /\.gltf$/i, /\.obj$/i]) {
      const found = names.find((name) => kind.test(name));
      if (found) {
        return found;
      }
    }
    return null;
  }

  // A relative path inside the model's folder: no empty, '.' or '..' parts, no scheme.
  function safeRelative(name) {
    const parts = name.replace(/\\/g, '/').split('/');
    if (/^[a-z][a-z0-9+.-]*:/i.test(name) || parts.some((p) => p === '' || p === '.' || p === '..')) {
      return null;
    }
    return parts.join('/');
  }

  let folders = 0;
  // Writes {name: bytes} into a new folder; the path of the model file in it.
  function writeModel(files, main) {
    const FS = Module.FS;
    const folder = '/models/' + folders++;
    FS.mkdirTree(folder);
    for (const [name, bytes] of Object.entries(files)) {
      const slash = name.lastIndexOf('/');
      if (slash > 0) {
        FS.mkdirTree(folder + '/' + name.slice(0, slash));
      }
      FS.writeFile(folder + '/' + name, bytes);
    }
    return folder + '/' + main;
  }

  // Handed over while the program runs: taken at its next frame.
  let pending = null;
  Module.kalvexTakeModel = () => {
    const entry = pending;
    pending = null;
    if (!entry) {
      return null;
    }
    entry.taken = true;
    return entry.path;
  };

  let waiting = null; // files that came before the program's file system was ready
  function hand(files) {
    const main = mainFile(Object.keys(files));
    if (!main) {
      say('No model among these files: choose an .obj (with its .mtl and textures), a .glb, or a .gltf with its files.');
      return;
    }
    if (kalvex.state !== 'running') {
      waiting = files;
      say('The model ' + main + ' waits for the program to start.');
      return;
    }
    const entry = { path: writeModel(files, main), files: Object.keys(files), taken: false };
    kalvex.models.push(entry);
    pending = entry;
    say('The model ' + main + ' is in the box\'s place (messages below say what could not be used).');
  }
  setInterval(() => {
    if (waiting && kalvex.state === 'running') {
      const files = waiting;
      waiting = null;
      hand(files);
    }
  }, 100);

  // Files from the chooser or a drop keep only their names: a model's folder is flat, and the
  // program finds a texture named with a folder by its name alone.
  async function handFileList(list) {
    const files = {};
    for (const file of list) {
      const name = safeRelative(file.name);
      if (name) {
        files[name] = new Uint8Array(await file.arrayBuffer());
      }
    }
    hand(files);
  }
  chooser.addEventListener('change', () => {
    if (chooser.files.length > 0) {
      handFileList(Array.from(chooser.files));
    }
  });
  canvas.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  canvas.addEventListener('drop', (event) => {
    event.preventDefault();
    handFileList(Array.from(event.dataTransfer.files));
  });

  // ?model=NAME: the file from beside the page, and the material libraries, textures and
  // buffers it names, fetched before the program starts; names leaving the page's folder are
  // not fetched.
  const named = new URLSearchParams(location.search).get('model');
  if (!named) {
    return;
  }
  const base = new URL('.', location.href);
  function sameSite(name) {
    const relative = safeRelative(name);
    if (!relative) {
      return null;
    }
    const url = new URL(relative, base);
    return url.origin === base.origin && url.href.startsWith(base.href) ? url : null;
  }
  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) {
      throw new Error(url + ': ' + response.status);
    }
    return new Uint8Array(await response.arrayBuffer());
  }
  function namesIn(text, pattern) {
    const names = [];
    for (const line of text.split(/\r?\n/)) {
      const match = pattern.exec(line.trim());
      if (match) {
        names.push(match[1].trim().split(/\s+/).pop());
      }
    }
    return names;
  }
  async function fetchModel(name) {
    const url = sameSite(name);
    if (!url || !modelName.test(name)) {
      throw new Error('?model= names no .obj, .gltf or .glb beside the page');
    }
    const folder = name.includes('/') ? name.slice(0, name.lastIndexOf('/') + 1) : '';
    const main = name.slice(folder.length);
    const files = { [main]: await fetchBytes(url) };
    const companion = async (relative) => {
      const inside = safeRelative(relative);
      const at = inside && sameSite(folder + inside);
      if (at && !(inside in files)) {
        try {
          files[inside] = await fetchBytes(at);
        } catch (e) {
          // The program reports what is missing.
        }
      }
      return inside;
    };
    const text = (bytes) => new TextDecoder().decode(bytes);
    if (/\.obj$/i.test(main)) {
      for (const library of namesIn(text(files[main]), /^mtllib\s+(.+)$/)) {
        const inside = await companion(library);
        if (inside && files[inside]) {
          for (const texture of namesIn(text(files[inside]), /^(?:map_Kd|map_Bump|map_bump|bump)\s+(.+)$/)) {
            await companion(texture);
          }
        }
      }
    } else if (/\.gltf$/i.test(main)) {
      try {
        const json = JSON.parse(text(files[main]));
        for (const item of [...(json.buffers || []), ...(json.images || [])]) {
          if (typeof item.uri === 'string' && !item.uri.startsWith('data:')) {
            await companion(decodeURIComponent(item.uri));
          }
        }
      } catch (e) {
        // A damaged file is the program's to report.
      }
    }
    return { files, main };
  }
  Module.preRun.push(() => {
    Module.addRunDependency('kalvex-model');
    fetchModel(named)
      .then(({ files, main }) => {
        const path = writeModel(files, main);
        kalvex.models.push({ path, files: Object.keys(files), taken: true });
        programArguments.push('--model', path);
        say('The model ' + main + ' stands in the box\'s place.');
      })
      .catch((error) => say('The model could not be fetched: ' + error.message))
      .finally(() => Module.removeRunDependency('kalvex-model'));
  });
})();
