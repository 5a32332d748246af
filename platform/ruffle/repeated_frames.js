// Leaves out a frame that Ruffle draws with the very calls of the frame on screen. Ruffle draws
// every frame in full, a still picture too, and without a GPU each drawing costs the web engine
// a fresh bitmap handed to the program: most of what a still movie costs.
//
// While Ruffle's frame (an animation-frame callback) runs, calls on a context of a canvas in the
// page are held back and noted, with what each argument was made of; at the frame's end they are
// made, unless the notes equal those of the frame last drawn. Anything that could tell the held
// calls from made ones (a read of the context, a change to an object or canvas they use) makes
// them first, so a frame is either drawn exactly as Ruffle asked or not at all.
(() => {
  "use strict";
  const Context = CanvasRenderingContext2D.prototype;
  const canvasOf = Object.getOwnPropertyDescriptor(Context, "canvas").get;
  const connected = Object.getOwnPropertyDescriptor(Node.prototype, "isConnected").get;
  const NativePath = Path2D;

  const onPage = new WeakSet();  // contexts of canvases in the page
  const ids = new WeakMap();     // object -> its id, the times it changed, its note
  // Objects made during this frame -> what each was made of, and of how many steps. A path made
  // in many steps is a shape Ruffle keeps: it is told apart by its id from the next frame on.
  let recipes = new Map();
  const kMostSteps = 64;
  const sources = new WeakMap(); // pattern -> its canvas
  const heldIn = new WeakMap();  // object -> the frame whose held calls use it
  let nextId = 1;
  let frame = 0;
  let inFrame = false;
  let made = false;  // this frame's calls are being made as they come
  let stale = true;  // the canvas shows something other than the last frame's notes
  // The held calls, this frame's notes and those of the frame on screen stay from frame to frame,
  // each with a count of the entries in use: fresh arrays each frame were most of the garbage a
  // still movie made, and the web process grew by it until the next collection.
  let held = [];
  let heldCount = 0;
  let notes = [];
  let noteCount = 0;
  let shown = [];
  let shownCount = -1;  // -1: no frame's notes are on screen

  const idOf = (object) => {
    let id = ids.get(object);
    if (!id) ids.set(object, (id = {id: nextId++, times: 0, note: null}));
    return id;
  };
  const ref = (object) => {
    const id = idOf(object);
    return id.note || (id.note = "\0#" + id.id + "@" + id.times);
  };
  const changed = (object) => {
    const id = idOf(object);
    id.times++;
    id.note = null;
  };
  const madeThisFrame = (object) => {
    const recipe = recipes.get(object);
    return recipe ? recipe.text : null;
  };

  // What an argument stands for, so that equal notes mean an equal picture; null for a thing
  // that cannot be told apart from another (pixels, images, plain objects): its call is made.
  const noteOf = (value) => {
    if (typeof value !== "object" || value === null) return value;
    if (value instanceof HTMLCanvasElement) return ref(value);
    if (value instanceof NativePath || value instanceof CanvasGradient) {
      return madeThisFrame(value) || ref(value);
    }
    if (value instanceof CanvasPattern) {
      const source = sources.get(value);
      if (source) heldIn.set(source, frame);
      return (madeThisFrame(value) || ref(value)) + (source ? "~" + ref(source) : "");
    }
    if (value instanceof DOMMatrixReadOnly) return "\0M" + value.toFloat64Array().join(",");
    if (Array.isArray(value) && value.every((v) => typeof v !== "object")) {
      return "\0[" + value.join(",") + "]";
    }
    return null;
  };
  const noteAll = (values) => {
    let note = "";
    for (const value of values) {
      const n = noteOf(value);
      if (n === null) return null;
      note += "," + (typeof n === "string" ? JSON.stringify(n) : String(n));
    }
    return note;
  };

  const makeHeld = () => {
    const count = heldCount;
    heldCount = 0;
    for (let i = 0; i < count; i += 3) {
      // Ruffle lets a failed drawing call pass; so does a held one, and the rest are made.
      try {
        held[i].apply(held[i + 1], held[i + 2]);
      } catch (error) {
        console.error(error);
      }
    }
  };
  // From now on this frame's calls are made as they come.
  const makeNow = () => {
    if (!inFrame) return;
    made = true;
    makeHeld();
  };

  const onPageContext = (context) => {
    if (onPage.has(context)) return true;
    if (!connected.call(canvasOf.call(context))) return false;
    onPage.add(context);
    return true;
  };

  // A call that draws or changes the state of a context (or the colour filter it uses).
  const draw = (target, call, args, context) => {
    if (context && !onPageContext(context)) {
      // A canvas off the page (a bitmap's): held calls that use it are made first.
      const canvas = canvasOf.call(context);
      if (heldIn.get(canvas) === frame) makeNow();
      changed(canvas);
      return call.apply(target, args);
    }
    if (!inFrame) {
      stale = true;
      return call.apply(target, args);
    }
    notes[noteCount++] = target;
    notes[noteCount++] = call;
    notes[noteCount++] = args.length;
    for (let i = 0; i < args.length; i++) {
      const value = args[i];
      let note = noteOf(value);
      if (note === null) {
        note = ref({}); // never equal: this frame is drawn
        makeNow();
      } else if (typeof value === "object" && value !== null) {
        heldIn.set(value, frame);
        // A matrix can change after the call; the call keeps the one it was given.
        if (value instanceof DOMMatrixReadOnly) args[i] = DOMMatrix.fromMatrix(value);
      }
      notes[noteCount++] = note;
    }
    if (made) return call.apply(target, args);
    held[heldCount++] = call;
    held[heldCount++] = target;
    held[heldCount++] = args;
    return undefined;
  };

  const reads = ["getImageData", "isPointInPath", "isPointInStroke", "measureText",
    "getTransform", "getLineDash", "getContextAttributes", "isContextLost"];
  const makers = ["createLinearGradient", "createRadialGradient", "createConicGradient",
    "createPattern", "createImageData"];
  for (const name of Object.getOwnPropertyNames(Context)) {
    const property = Object.getOwnPropertyDescriptor(Context, name);
    if (name === "constructor" || name === "canvas" || !property.configurable) continue;
    if (typeof property.value === "function") {
      const call = property.value;
      let wrapped;
      if (reads.includes(name)) {
        wrapped = function (...args) {
          if (onPageContext(this)) makeNow();
          return call.apply(this, args);
        };
      } else if (makers.includes(name)) {
        wrapped = function (...args) {
          const source = args[0];
          // A pattern copies its canvas now: the held calls show on a canvas in the page.
          if (source instanceof HTMLCanvasElement && connected.call(source)) makeNow();
          const object = call.apply(this, args);
          if (object && inFrame) {
            const note = noteAll(args);
            if (note !== null) recipes.set(object, {text: "\0" + name + "(" + note + ")", steps: 1});
          }
          if (object instanceof CanvasPattern && source instanceof HTMLCanvasElement) {
            sources.set(object, source);
          }
          return object;
        };
      } else {
        wrapped = function (...args) {
          return draw(this, call, args, this);
        };
      }
      Object.defineProperty(Context, name, {...property, value: wrapped});
    } else if (property.get && property.set) {
      const get = property.get;
      const set = property.set;
      Object.defineProperty(Context, name, {
        ...property,
        get() {
          if (onPageContext(this)) makeNow();
          return get.call(this);
        },
        set(value) {
          draw(this, set, [value], this);
        },
      });
    }
  }

  // Paths, gradients and patterns: a change to one that held calls use makes them first; one
  // made during this frame is noted by what it was made of, so that a frame that makes its
  // paths anew (strokes, masks) still equals the last one.
  const noteChange = (object, name, args) => {
    if (heldIn.get(object) === frame) makeNow();
    const recipe = recipes.get(object);
    const note = recipe && recipe.steps < kMostSteps ? noteAll(args) : null;
    if (note !== null) {
      recipe.text += "." + name + "(" + note + ")";
      recipe.steps++;
    } else {
      recipes.delete(object);
      changed(object);
    }
  };
  for (const prototype of [NativePath.prototype, CanvasGradient.prototype, CanvasPattern.prototype]) {
    for (const name of Object.getOwnPropertyNames(prototype)) {
      const property = Object.getOwnPropertyDescriptor(prototype, name);
      if (name === "constructor" || typeof property.value !== "function") continue;
      const call = property.value;
      Object.defineProperty(prototype, name, {
        ...property,
        value: function (...args) {
          noteChange(this, name, args);
          return call.apply(this, args);
        },
      });
    }
  }
  const Path = function Path2D(...args) {
    const path = new NativePath(...args);
    if (inFrame) {
      const note = noteAll(args);
      if (note !== null) recipes.set(path, {text: "\0Path2D(" + note + ")", steps: 1});
    }
    return path;
  };
  Path.prototype = NativePath.prototype;
  Object.defineProperty(window, "Path2D", {value: Path, writable: true, configurable: true});

  // The colour filter Ruffle applies is an SVG element whose values it sets between calls.
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (...args) {
    if (this instanceof SVGElement) return draw(this, setAttribute, args, null);
    return setAttribute.apply(this, args);
  };

  // A new size clears the canvas: what was noted before it is not on screen.
  for (const name of ["width", "height"]) {
    const property = Object.getOwnPropertyDescriptor(HTMLCanvasElement.prototype, name);
    Object.defineProperty(HTMLCanvasElement.prototype, name, {
      ...property,
      set(value) {
        if (heldIn.get(this) === frame) makeNow();
        if (connected.call(this)) {
          makeNow();
          stale = true;
          noteCount = 0;
        } else {
          changed(this);
        }
        property.set.call(this, value);
      },
    });
  }

  const sameAsShown = () => {
    if (noteCount !== shownCount) return false;
    for (let i = 0; i < noteCount; i++) if (notes[i] !== shown[i]) return false;
    return true;
  };
  // Entries past the count keep what an earlier, busier frame used alive: an array twice as
  // long as its use is cut back (which makes it anew).
  const trim = (array, count) => {
    if (array.length > 2 * count + 64) array.length = count;
  };
  const endFrame = () => {
    inFrame = false;
    if (recipes.size !== 0) recipes = new Map();
    // A frame that draws nothing (Ruffle ticks more often than a movie's frames) leaves the
    // canvas as it is.
    if (noteCount === 0) {
      made = false;
      return;
    }
    const count = heldCount;
    if (made || stale || !sameAsShown()) {
      makeHeld();
      stale = false;
    } else {
      heldCount = 0;
    }
    trim(held, count);
    // A frame that cleared its canvas part-way shows only what came after.
    const spare = shown;
    shown = notes;
    shownCount = noteCount;
    notes = spare;
    noteCount = 0;
    trim(notes, shownCount);
    made = false;
  };
  const requestFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return requestFrame.call(window, (time) => {
      frame++;
      inFrame = true;
      made = false;
      try {
        callback(time);
      } finally {
        endFrame();
      }
    });
  };
})();
