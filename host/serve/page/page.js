// The page: a song, a chain of converters with their fields, a conversion
// drawn and summed up as the tool does it, playback and downloads. Every
// check is the server's (the engine's own messages); the page only builds
// the request from its inputs.
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  converters: [],     // the server's descriptions, by chain order
  song: null,         // {bytes: Uint8Array, name, listing}
  chain: [],          // [{name, element}] in order
  result: null,       // the last conversion's answer
  afterListing: null, // the converted song, listed for playback
  presetName: 'preset.json',
};

// --- talking to the server ---------------------------------------------

// Fetches and reads the JSON answer; throws an Error with the server's
// message when it refuses.
async function api(path, options = {}) {
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    throw new Error('the server cannot be reached (is zorp serve still running?): ' + e.message);
  }
  const text = await response.text();
  let body = null;
  try { body = JSON.parse(text); } catch (e) { /* not JSON: said below */ }
  if (!response.ok) throw new Error(body && body.error ? body.error : `HTTP ${response.status}: ${text.slice(0, 200)}`);
  if (body === null) throw new Error('the server answered something that is not JSON');
  return body;
}

function showError(message) {
  const box = $('error');
  box.textContent = message;
  box.hidden = !message;
}

// Runs `work`, showing what it throws in the page.
async function guarded(work) {
  try {
    showError('');
    await work();
  } catch (e) {
    showError(e.message);
  }
}

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

// --- the song ------------------------------------------------------------

async function loadSong(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  page.song = null;
  page.result = null;
  page.afterListing = null;
  showResult(null);
  $('tracks').hidden = true;
  $('song-info').textContent = '';
  const listing = await api('/api/song?name=' + encodeURIComponent(file.name), { method: 'POST', body: bytes });
  page.song = { bytes, name: file.name, listing };
  showSong(listing);
}

function showSong(listing) {
  const info = [`${listing.name}: format ${listing.format}, ${listing.tracks.length} tracks`,
    listing.smpte ? 'SMPTE time' : `${listing.division} ticks per quarter note`].join(', ');
  $('song-info').textContent = [info, ...listing.repairs].join('\n');
  const body = $('tracks').querySelector('tbody');
  body.replaceChildren();
  const choice = $('picture-track');
  choice.replaceChildren();
  for (const t of listing.tracks) {
    body.append(element('tr', {}, element('td', { text: t.track }), element('td', { text: t.name }),
      element('td', { text: t.channels }), element('td', { text: t.notes }), element('td', { text: t.meter })));
    choice.append(element('option', { value: t.track, text: `track ${t.track}${t.name ? ' · ' + t.name : ''}` }));
  }
  const first = listing.tracks.find((t) => t.notes > 0);
  if (first) choice.value = first.track;
  $('tracks').hidden = false;
}

function watchDrops() {
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (e.dataTransfer.files.length) guarded(() => loadSong(e.dataTransfer.files[0]));
  });
  $('song-file').addEventListener('change', (e) => {
    if (e.target.files.length) guarded(() => loadSong(e.target.files[0]));
  });
}

// --- the chain ------------------------------------------------------------

function describe(name) { return page.converters.find((c) => c.name === name); }

// A field's default as the input shows it: one value when all elements agree.
function defaultText(field) {
  const d = field.defaults;
  return d.every((v) => v === d[0]) ? String(d[0]) : d.join(',');
}

function fieldInput(converter, field) {
  const single = field.count === 1;
  const input = element('input', {
    id: `${converter.name}.${field.name}`,
    'data-field': field.name,
    'data-default': defaultText(field),
    type: single ? 'number' : 'text',
    title: field.help,
  });
  if (single) {
    input.min = field.low;
    input.max = field.high;
    input.step = field.type === 'int16' ? '1' : 'any';
  }
  input.value = defaultText(field);
  const label = element('label', { class: 'name', for: input.id, text: field.name + (single ? '' : `[${field.count}]`) });
  const range = `${field.low} to ${field.high}, default ${defaultText(field)}${field.unit ? ' · ' + field.unit : ''}`;
  input.addEventListener('input', () => label.classList.toggle('changed', input.value.trim() !== input.dataset.default));
  return element('div', { class: 'field' }, label, input, element('span', { class: 'help', text: `${range} — ${field.help}` }));
}

function converterCard(name) {
  const c = describe(name);
  const item = element('li', { class: 'converter', 'data-converter': name });
  const move = (step) => () => moveInChain(name, step);
  const buttons = [['↑', move(-1), 'earlier'], ['↓', move(1), 'later'], ['Remove', () => removeFromChain(name), 'remove']]
    .map(([text, action, what]) => {
      const b = element('button', { text, title: `${what}: ${name}`, 'aria-label': `${what} ${name}` });
      b.addEventListener('click', action);
      return b;
    });
  item.append(element('h3', { text: name }), ...buttons,
    element('p', { class: 'summary', text: c.summary }));
  const fields = element('div', { class: 'fields' });
  for (const f of c.fields) fields.append(fieldInput(c, f));
  const channels = element('input', { id: `${name}.channels`, 'data-setting': 'channels', placeholder: c.channels });
  fields.append(element('div', { class: 'field' }, element('label', { class: 'name', for: channels.id, text: 'channels' }),
    channels, element('span', { class: 'help', text: `the channels it converts, like 10 or 1-9,11-16 (default ${c.channels})` })));
  const more = element('textarea', { id: `${name}.more`, rows: 2,
    placeholder: 'more settings, one a line: scale.velocity=120,10  controller=11  timeSig=3/4' });
  item.append(fields, more);
  return item;
}

function addToChain(name) {
  if (page.chain.some((c) => c.name === name)) return;
  const card = converterCard(name);
  page.chain.push({ name, element: card });
  $('chain').append(card);
  refreshChain();
}

function removeFromChain(name) {
  const i = page.chain.findIndex((c) => c.name === name);
  if (i < 0) return;
  page.chain[i].element.remove();
  page.chain.splice(i, 1);
  refreshChain();
}

function moveInChain(name, step) {
  const i = page.chain.findIndex((c) => c.name === name);
  const j = i + step;
  if (i < 0 || j < 0 || j >= page.chain.length) return;
  [page.chain[i], page.chain[j]] = [page.chain[j], page.chain[i]];
  $('chain').replaceChildren(...page.chain.map((c) => c.element));
  refreshChain();
}

// Offers only the converters not yet in the chain (each takes its settings by name).
function refreshChain() {
  const add = $('add-converter');
  add.replaceChildren(...page.converters.filter((c) => !page.chain.some((x) => x.name === c.name))
    .map((c) => element('option', { value: c.name, text: c.name })));
  $('add').disabled = add.options.length === 0;
  $('chain-empty').hidden = page.chain.length > 0;
}

// The chain's settings as --set takes them: each field that differs from
// its default, the channels, and the lines of "more settings".
function chainSettings() {
  const settings = [];
  for (const { name, element: card } of page.chain) {
    for (const input of card.querySelectorAll('input[data-field]')) {
      const value = input.value.trim();
      if (value !== input.dataset.default) settings.push(`${name}.${input.dataset.field}=${value}`);
    }
    const channels = card.querySelector('input[data-setting=channels]').value.trim();
    if (channels) settings.push(`${name}.channels=${channels}`);
    for (const line of card.querySelector('textarea').value.split('\n')) {
      if (line.trim()) settings.push(`${name}.${line.trim()}`);
    }
  }
  return settings;
}

// Shows `settings` ({converter: ["FIELD=VALUE", ...]}) in the inputs of the
// chain, every other input back at its default.
function showSettings(settings) {
  for (const { name, element: card } of page.chain) {
    const more = [];
    for (const input of card.querySelectorAll('input[data-field]')) input.value = input.dataset.default;
    card.querySelector('input[data-setting=channels]').value = '';
    for (const setting of settings[name] || []) {
      const at = setting.indexOf('=');
      const key = setting.slice(0, at), value = setting.slice(at + 1);
      const input = card.querySelector(`input[data-field="${CSS.escape(key)}"]`);
      if (input) input.value = value;
      else if (key === 'channels') card.querySelector('input[data-setting=channels]').value = value;
      else more.push(setting);
    }
    card.querySelector('textarea').value = more.join('\n');
    for (const input of card.querySelectorAll('input[data-field]')) input.dispatchEvent(new Event('input'));
  }
}

async function loadPreset(file) {
  const text = await file.text();
  const preset = await api('/api/preset/read?name=' + encodeURIComponent(file.name), { method: 'POST', body: text });
  page.presetName = file.name;
  if (preset.convert.length) {
    for (const c of [...page.chain]) removeFromChain(c.name);
    for (const name of preset.convert) addToChain(name);
  }
  showSettings(preset.settings);
  $('preset-description').textContent = preset.description || '';
}

async function savePreset() {
  const request = { convert: page.chain.map((c) => c.name), settings: chainSettings() };
  const description = $('preset-description').textContent;
  if (description) request.description = description;
  const preset = await api('/api/preset/write', { method: 'POST', body: JSON.stringify(request) });
  saveFile(new Blob([JSON.stringify(preset, null, 2) + '\n'], { type: 'application/json' }), page.presetName);
}

function saveFile(blob, name) {
  const link = element('a', { href: URL.createObjectURL(blob), download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// --- converting -----------------------------------------------------------

function conversionRequest(seed) {
  const request = {
    convert: page.chain.map((c) => c.name),
    settings: chainSettings(),
    tracks: $('track-scope').value.trim(),
    wholeTracks: $('whole-tracks').checked,
    bars: $('bars').value.trim(),
  };
  const channels = $('channels').value.trim();
  if (channels) request.channels = channels;
  if (seed !== '') request.seed = Number(seed);
  if ($('picture-track').value) request.pictureTrack = Number($('picture-track').value);
  return request;
}

// Converts with the seed given, or the one of the last conversion when
// `again` (a new picture of the same result).
async function convert(again) {
  if (!page.song) throw new Error('choose a MIDI file first');
  let seed = $('seed').value.trim();
  if (seed === '' && again && page.result) seed = String(page.result.seed);
  const form = new FormData();
  form.append('song', new Blob([page.song.bytes], { type: 'audio/midi' }), page.song.name);
  form.append('request', JSON.stringify(conversionRequest(seed)));
  $('busy').hidden = false;
  $('convert').disabled = true;
  try {
    const result = await api('/api/convert', { method: 'POST', body: form });
    page.result = result;
    page.afterListing = null;
    showResult(result);
  } finally {
    $('busy').hidden = true;
    $('convert').disabled = false;
  }
}

function base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function showResult(result) {
  $('picture').replaceChildren();
  $('summary').replaceChildren();
  $('downloads').hidden = !result;
  if (!result) return;
  if (result.svg) $('picture').innerHTML = result.svg;  // the tool's SVG: its text is escaped
  else $('picture').append(element('p', { class: 'note', text: 'No picture: ' + result.pictureError }));
  for (const line of result.summary) $('summary').append(element('li', { text: line }));
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([base64Bytes(result.bytes)], { type: 'audio/midi' }));
  link.download = result.file;
  link.textContent = 'Download ' + result.file;
  $('seed-used').textContent = result.seedUsed ? `seed ${result.seed}` : '';
  $('command').textContent = result.command;
}

// --- listening ------------------------------------------------------------

async function playTimeline() {
  const after = $('listen-after').checked;
  if (!after) {
    if (!page.song) throw new Error('choose a MIDI file first');
    return page.song.listing;
  }
  if (!page.result) throw new Error('convert first to hear the song after');
  if (!page.afterListing) {
    page.afterListing = await api('/api/song?name=' + encodeURIComponent(page.result.file),
      { method: 'POST', body: base64Bytes(page.result.bytes) });
  }
  return page.afterListing;
}

function stopPlaying() {
  ZorpSynth.stop();
  $('play').textContent = 'Play';
  $('bar-now').textContent = '';
}

async function togglePlay() {
  // The server's General-MIDI rendering when it has a SoundFont (listen.js).
  if (await ZorpListen.available()) return ZorpListen.playing() ? ZorpListen.stop() : ZorpListen.play();
  if (ZorpSynth.playing()) return stopPlaying();
  const listing = await playTimeline();
  const bars = listing.play.bars;
  const left = listing.play.notesLeftOut ? ` (the first ${listing.play.notes.length} notes)` : '';
  $('play').textContent = 'Stop';
  await ZorpSynth.play(listing.play, (seconds) => {
    let bar = 0;
    while (bar < bars.length && bars[bar] <= seconds) bar++;
    $('bar-now').textContent = bars.length ? `bar ${Math.max(bar, 1)} of ${bars.length}${left}` : `${seconds.toFixed(1)} s${left}`;
  }, stopPlaying);
}

// --- setting up -------------------------------------------------------------

function wire() {
  watchDrops();
  $('add').addEventListener('click', () => addToChain($('add-converter').value));
  $('preset-file').addEventListener('change', (e) => {
    if (e.target.files.length) guarded(() => loadPreset(e.target.files[0]));
    e.target.value = '';
  });
  $('save-preset').addEventListener('click', () => guarded(savePreset));
  $('convert').addEventListener('click', () => guarded(() => convert(false)));
  const redraw = () => { if (page.result) guarded(() => convert(true)); };
  $('picture-track').addEventListener('change', redraw);
  $('bars').addEventListener('change', redraw);
  $('play').addEventListener('click', () => guarded(togglePlay));
  for (const radio of document.querySelectorAll('input[name=version]'))
    radio.addEventListener('change', () => { if (ZorpSynth.playing()) stopPlaying(); });
  ZorpListen.wire();
  $('copy-command').addEventListener('click', () => guarded(() => navigator.clipboard.writeText($('command').textContent)));
}

guarded(async () => {
  wire();
  page.converters = (await api('/api/converters')).converters;
  refreshChain();
});
