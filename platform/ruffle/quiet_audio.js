// Stops the page's audio output while the movie plays no sound, and starts it with the next
// sound. Ruffle mixes its sounds into short buffers that follow one another without end, silent
// ones too, and while the web engine plays them its audio threads take about a third of what a
// still movie costs.
//
// After a second of silence, silent buffers are no longer played but timed: each one's "ended"
// comes when it would have. Once the last buffer that was played has ended, the output stops;
// the context's clock, as the page reads it, goes on with the page's own. A buffer with sound
// starts the output again and plays at its time on that clock (late by the time the output takes
// to start). Ruffle's own suspend and resume (its pause) keep their meaning.
//
// The engine frees a dropped node only after its output has rendered, and a source node that
// has an "ended" listener and has not finished is never dropped: so a timed buffer loses its
// listener once its "ended" has come, and while stopped the output renders for a moment every
// few seconds. Without that a still movie kept some 20 source nodes a second: 6-7 MiB a minute.
(() => {
  "use strict";
  const Context = window.AudioContext;
  const Source = window.AudioBufferSourceNode;
  if (!Context || !Source) return;
  const Base = Object.getPrototypeOf(Context.prototype);
  const clockProperty = Object.getOwnPropertyDescriptor(Base, "currentTime");
  const stateProperty = Object.getOwnPropertyDescriptor(Base, "state");
  const clock = clockProperty.get;
  const nativeState = stateProperty.get;
  const start = Source.prototype.start;
  const suspend = Context.prototype.suspend;
  const resume = Context.prototype.resume;
  const kQuietAfter = 1; // seconds of silence before the output stops
  const kSweepEvery = 10000; // ms between the moments the stopped output renders
  const kSweepFor = 100; // ms it renders for

  // Per context: offset from its own clock to the page's, whether the output is stopped by us
  // (quiet) or by the page (paused), the start of the silence, the buffers being played.
  const states = new WeakMap();
  const stateOf = (context) => {
    let s = states.get(context);
    if (!s) {
      s = {offset: 0, quiet: false, paused: false, silentFrom: null, playing: 0, heldAt: 0,
        since: 0, sweep: null};
      states.set(context, s);
    }
    return s;
  };
  const now = (context, s) => {
    if (!s.quiet) return clock.call(context) + s.offset;
    if (s.paused) return s.heldAt;
    return s.heldAt + (performance.now() - s.since) / 1000;
  };

  Object.defineProperty(Base, "currentTime", {
    ...clockProperty,
    get() {
      const s = states.get(this);
      return s ? now(this, s) : clock.call(this);
    },
  });
  // Stopped by us, the output is running as far as the page is concerned.
  Object.defineProperty(Base, "state", {
    ...stateProperty,
    get() {
      const s = states.get(this);
      return s && s.quiet && !s.paused ? "running" : nativeState.call(this);
    },
  });

  const sweepLater = (context, s) => {
    s.sweep = setTimeout(() => {
      if (!s.paused) {
        resume.call(context).then(() => setTimeout(() => {
          if (s.quiet && !s.paused) suspend.call(context).catch(() => {});
        }, kSweepFor)).catch(() => {});
      }
      sweepLater(context, s);
    }, kSweepEvery);
  };
  const quieten = (context, s) => {
    if (s.quiet) return;
    sweepLater(context, s);
    s.heldAt = now(context, s);
    s.since = performance.now();
    s.quiet = true;
    if (!s.paused) suspend.call(context).catch(() => {});
  };
  const wake = (context, s) => {
    // The context's own clock stands where the output stopped.
    s.offset = now(context, s) - clock.call(context);
    s.quiet = false;
    clearTimeout(s.sweep);
    if (!s.paused) resume.call(context).catch(() => {});
  };
  const quietEnough = (context, s) =>
    s.silentFrom !== null && now(context, s) - s.silentFrom >= kQuietAfter;

  Context.prototype.suspend = function () {
    const s = states.get(this);
    if (s && !s.paused) {
      if (s.quiet) s.heldAt = now(this, s);
      s.paused = true;
    }
    return suspend.call(this);
  };
  Context.prototype.resume = function () {
    const s = states.get(this);
    if (s && s.paused) {
      s.paused = false;
      if (s.quiet) s.since = performance.now();
    }
    return s && s.quiet ? Promise.resolve() : resume.call(this);
  };

  const silent = (node) => {
    const buffer = node.buffer;
    if (!buffer || node.loop || node.playbackRate.value !== 1) return false;
    for (let c = 0; c < buffer.numberOfChannels; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < data.length; i++) if (data[i] !== 0) return false;
    }
    return true;
  };
  // The "ended" of a buffer that is timed, not played: at its end on the page's clock, which
  // stands still while the page has paused the output.
  const endLater = (node, context, s, end) => {
    const check = () => {
      const left = end - now(context, s);
      if (left > 0.001) setTimeout(check, left * 1000);
      else {
        node.dispatchEvent(new Event("ended"));
        node.onended = null; // Ruffle's only listener
      }
    };
    check();
  };

  Source.prototype.start = function (when = 0, ...rest) {
    const context = this.context;
    if (!(context instanceof Context)) return start.call(this, when, ...rest);
    const s = stateOf(context);
    const at = now(context, s);
    if (rest.length === 0 && silent(this)) {
      if (s.silentFrom === null) s.silentFrom = at;
      if (s.quiet || quietEnough(context, s)) {
        endLater(this, context, s, Math.max(when, at) + this.buffer.duration);
        if (s.playing === 0) quieten(context, s);
        return undefined;
      }
    } else {
      s.silentFrom = null;
      if (s.quiet) wake(context, s);
    }
    s.playing++;
    this.addEventListener("ended", () => {
      s.playing--;
      if (s.playing === 0 && quietEnough(context, s)) quieten(context, s);
    }, {once: true});
    return start.call(this, Math.max(0, when - s.offset), ...rest);
  };
})();
