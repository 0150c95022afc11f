// A small synthesizer on the Web Audio API: a triangle voice per note, a
// filtered noise burst for the drum channel (10). Notes are scheduled a
// little ahead while playing, so a long song never makes all its voices
// at once.
'use strict';

const ZorpSynth = (() => {
  const LOOKAHEAD = 0.4;   // seconds scheduled ahead
  const TICK_MS = 60;      // how often the schedule is topped up
  const DRUM_CHANNEL = 10;
  const MAX_NOTE = 6;      // seconds a voice sounds at most

  let context = null;
  let master = null;
  let noise = null;
  let timer = null;
  let startedAt = 0;
  let next = 0;

  function noiseBuffer(ctx) {
    const buffer = ctx.createBuffer(1, ctx.sampleRate, ctx.sampleRate);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < data.length; i++) data[i] = Math.random() * 2 - 1;
    return buffer;
  }

  function envelope(gain, at, peak, length) {
    gain.gain.setValueAtTime(0, at);
    gain.gain.linearRampToValueAtTime(peak, at + 0.008);
    gain.gain.setTargetAtTime(peak * 0.6, at + 0.01, 0.1);
    gain.gain.setTargetAtTime(0, at + length, 0.04);
  }

  function tone(at, length, key, velocity) {
    const osc = context.createOscillator();
    const gain = context.createGain();
    osc.type = 'triangle';
    osc.frequency.value = 440 * Math.pow(2, (key - 69) / 12);
    envelope(gain, at, 0.2 * velocity / 127, length);
    osc.connect(gain).connect(master);
    osc.start(at);
    osc.stop(at + length + 0.3);
  }

  function drum(at, key, velocity) {
    const source = context.createBufferSource();
    const filter = context.createBiquadFilter();
    const gain = context.createGain();
    source.buffer = noise;
    filter.type = 'bandpass';
    filter.frequency.value = 150 + (key - 35) * 180;  // kicks low, cymbals high
    filter.Q.value = 1.2;
    const length = key < 37 ? 0.25 : 0.12;
    envelope(gain, at, 0.5 * velocity / 127, length);
    source.connect(filter).connect(gain).connect(master);
    source.start(at);
    source.stop(at + length + 0.2);
  }

  function schedule(notes) {
    const horizon = context.currentTime - startedAt + LOOKAHEAD;
    for (; next < notes.length && notes[next][0] < horizon; next++) {
      const [start, length, channel, key, velocity] = notes[next];
      const at = startedAt + start;
      if (at < context.currentTime) continue;  // fell behind: skip rather than pile up
      if (channel === DRUM_CHANNEL) drum(at, key, velocity);
      else tone(at, Math.min(Math.max(length, 0.05), MAX_NOTE), key, velocity);
    }
  }

  // Plays `timeline` ({notes: [[start, length, channel, key, velocity]],
  // end}); `onTime(seconds)` is called as it goes, `onEnd()` when it ends.
  function play(timeline, onTime, onEnd) {
    stop();
    context = new AudioContext();
    master = context.createGain();
    master.gain.value = 0.6;
    const limiter = context.createDynamicsCompressor();
    master.connect(limiter).connect(context.destination);
    noise = noiseBuffer(context);
    startedAt = context.currentTime + 0.1;
    next = 0;
    const tick = () => {
      const now = context.currentTime - startedAt;
      schedule(timeline.notes);
      onTime(Math.max(now, 0));
      if (now > timeline.end + 0.5) {
        stop();
        onEnd();
      }
    };
    timer = setInterval(tick, TICK_MS);
    tick();
    return context.resume();
  }

  function stop() {
    if (timer !== null) clearInterval(timer);
    timer = null;
    if (context) context.close();
    context = null;
  }

  return { play, stop, playing: () => context !== null };
})();
