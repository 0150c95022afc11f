// Hearing the song with real instruments: the server renders before and
// after through its General-MIDI SoundFont (/api/render) and the page
// plays the audio, keeping the position when switching between them, with
// a playhead on the piano roll, a bar to start from and the Bars range
// looped. Without a SoundFont on the server the page's own sounds play.
'use strict';

const ZorpListen = (() => {
  const state = {
    soundFont: undefined, // the server's SoundFont path, null without one
    rendered: new WeakMap(), // song or result object -> object URL of its audio
    after: false,       // which version the audio element holds
    bars: [],           // the second each bar begins, of the version playing
    frame: 0,           // the playhead's animation frame
  };
  const audio = () => $('audio');

  // Whether the server renders with a SoundFont; says which on the page.
  async function available() {
    if (state.soundFont === undefined) {
      try {
        state.soundFont = (await api('/api/soundfont')).soundFont;
      } catch (e) {
        state.soundFont = null;
      }
      $('sound-note').textContent = state.soundFont
        ? 'General-MIDI instruments: ' + state.soundFont.split('/').pop()
        : 'No General-MIDI SoundFont is installed where zorp serve runs (Debian: fluid-soundfont-gm), ' +
          'so every instrument plays the page\'s own simple sound.';
    }
    return !!state.soundFont;
  }

  // The object URL of the rendered audio of a version, rendered once per song or result.
  async function audioUrl(after) {
    const owner = after ? page.result : page.song;
    if (!owner) throw new Error(after ? 'convert first to hear the song after' : 'choose a MIDI file first');
    if (state.rendered.has(owner)) return state.rendered.get(owner);
    const bytes = after ? base64Bytes(owner.bytes) : owner.bytes;
    const name = after ? owner.file : owner.name;
    $('bar-now').textContent = 'rendering…';
    let response;
    try {
      response = await fetch('/api/render?name=' + encodeURIComponent(name), { method: 'POST', body: bytes });
    } catch (e) {
      throw new Error('the server cannot be reached (is zorp serve still running?): ' + e.message);
    }
    if (!response.ok) {
      let message = `HTTP ${response.status}`;
      try { message = (await response.json()).error || message; } catch (e) { /* not JSON */ }
      throw new Error('the song cannot be rendered: ' + message);
    }
    const url = URL.createObjectURL(await response.blob());
    state.rendered.set(owner, url);
    return url;
  }

  // "9-16" or "9" from the Bars field: [first, last] from 1, or null.
  function barRange() {
    const m = /^\s*(\d+)\s*(?:-\s*(\d+))?\s*$/.exec($('bars').value || '');
    return m ? [Number(m[1]), Number(m[2] || m[1])] : null;
  }

  function barStart(bar) { return state.bars[Math.min(Math.max(bar, 1), state.bars.length) - 1] || 0; }

  // Where the loop of the Bars range begins and ends, in seconds, or null.
  function loopSpan() {
    const range = barRange();
    if (!$('loop-bars').checked || !range || !state.bars.length) return null;
    const end = range[1] < state.bars.length ? state.bars[range[1]] : audio().duration;
    return [barStart(range[0]), end];
  }

  // The x of each bar line of the drawn roll, the frame's edges included.
  function rollBars(svg) {
    const frame = svg.querySelector('rect.frame');
    const lines = svg.querySelector('path.bar');
    if (!frame) return null;
    const left = Number(frame.getAttribute('x')), right = left + Number(frame.getAttribute('width'));
    const xs = [...((lines && lines.getAttribute('d')) || '').matchAll(/M([\d.]+)/g)].map((m) => Number(m[1]));
    return [left, ...xs.filter((x) => x > left && x < right), right];
  }

  function movePlayhead(seconds) {
    let bar = 0;
    while (bar < state.bars.length && state.bars[bar] <= seconds) bar++;
    $('bar-now').textContent = state.bars.length
      ? `bar ${Math.max(bar, 1)} of ${state.bars.length}` : `${seconds.toFixed(1)} s`;
    const svg = document.querySelector('#picture svg');
    if (!svg) return;
    let head = svg.querySelector('#playhead');
    const xs = rollBars(svg);
    const first = (barRange() || [1])[0];
    const drawn = bar - first;  // the bar playing among those drawn, from 0
    if (!xs || bar < 1 || drawn < 0 || drawn >= xs.length - 1) {
      if (head) head.remove();
      return;
    }
    const start = state.bars[bar - 1], end = bar < state.bars.length ? state.bars[bar] : audio().duration;
    const x = xs[drawn] + (xs[drawn + 1] - xs[drawn]) * Math.min(1, (seconds - start) / Math.max(end - start, 1e-6));
    if (!head) {
      head = document.createElementNS('http://www.w3.org/2000/svg', 'line');
      head.id = 'playhead';
      head.setAttribute('stroke', '#d22');
      head.setAttribute('stroke-width', '2');
      head.setAttribute('y1', '0');
      head.setAttribute('y2', svg.viewBox.baseVal.height || svg.getAttribute('height'));
      svg.append(head);
    }
    head.setAttribute('x1', x);
    head.setAttribute('x2', x);
  }

  function follow() {
    const a = audio();
    const loop = loopSpan();
    if (loop && a.currentTime >= loop[1]) a.currentTime = loop[0];
    movePlayhead(a.currentTime);
    if (!a.paused) state.frame = requestAnimationFrame(follow);
  }

  // Loads a version into the audio element, keeping the position.
  async function load(after, at) {
    const a = audio();
    const url = await audioUrl(after);
    state.bars = (await playTimeline()).play.bars;
    state.after = after;
    if (a.src !== url) {
      a.src = url;
      await new Promise((resolve, reject) => {
        a.onloadedmetadata = resolve;
        a.onerror = () => reject(new Error('the browser cannot play the rendered audio'));
      });
    }
    a.currentTime = Math.min(at, a.duration || at);
  }

  function stop() {
    const a = audio();
    a.pause();
    cancelAnimationFrame(state.frame);
    $('play').textContent = 'Play';
  }

  async function play() {
    const after = $('listen-after').checked;
    await load(after, 0);
    const from = Number($('from-bar').value) || 0;
    const loop = loopSpan();
    audio().currentTime = loop ? loop[0] : from > 0 ? barStart(from) : 0;
    await audio().play();
    $('play').textContent = 'Stop';
    follow();
  }

  // Before ⇄ after while playing: the other version from the same second.
  async function switchVersion() {
    const a = audio();
    const after = $('listen-after').checked;
    if (a.paused || after === state.after) return;
    const at = a.currentTime;
    a.pause();
    await load(after, at);
    await a.play();
    follow();
  }

  function playing() { return !audio().paused; }

  function wire() {
    audio().addEventListener('ended', stop);
    for (const radio of document.querySelectorAll('input[name=version]'))
      radio.addEventListener('change', () => guarded(switchVersion));
    available();
  }

  return { available, play, stop, playing, wire };
})();
