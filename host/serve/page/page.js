// The page: a song, a chain of converters with their fields, a conversion
// drawn and summed up as the tool does it, playback and downloads. Every
// check is the server's (the engine's own messages); the page builds the
// request from its inputs and shows each message next to what caused it.
'use strict';

const $ = (id) => document.getElementById(id);

const page = {
  converters: [],     // the server's descriptions, by chain order
  song: null,         // {bytes: Uint8Array, name, listing}
  chain: [],          // [{name, element}] in order
  result: null,       // the result on screen
  afterListing: null, // the converted song, listed for playback
  presetName: 'preset.json',
  history: [],        // the last few results, newest first: {label, result, request}
  undo: null,         // {what, snapshot}: the chain before a preset load or a removal
  zoom: 1,            // the picture's scale
};

const HISTORY_KEPT = 5;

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
  if (!response.ok) {
    const error = new Error(body && body.error ? body.error : `HTTP ${response.status}: ${text.slice(0, 200)}`);
    error.data = body;  // what is at fault, when the engine says: option, converter, field, reason
    throw error;
  }
  if (body === null) throw new Error('the server answered something that is not JSON');
  return body;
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

// --- messages: each next to its cause, scrolled into view -------------------

function showIn(box, message) {
  box.textContent = message;
  box.hidden = !message;
  if (message) box.scrollIntoView({ block: 'nearest' });
}

function clearErrors() {
  for (const box of document.querySelectorAll('.error')) showIn(box, '');
  for (const field of document.querySelectorAll('.field.invalid')) markField(field, '');
}

function markField(field, message) {
  field.classList.toggle('invalid', !!message);
  const box = field.querySelector('.field-error');
  box.textContent = message;
  box.hidden = !message;
  if (message) field.scrollIntoView({ block: 'nearest' });
}

// The inputs of the conversion's own options, by the engine's names for them.
const OPTION_INPUTS = { channels: 'channels', tracks: 'track-scope' };

// The input an error's data name: a converter's field ("rollKeys[6]": the
// whole list's), else an option of the conversion; null for none on the page.
function inputOfError(data) {
  if (!data || !data.reason) return null;
  if (data.converter && data.field) {
    return document.getElementById(`${data.converter}.${data.field.replace(/\[\d+\]$/, '')}`);
  }
  if (!data.converter && OPTION_INPUTS[data.option]) return $(OPTION_INPUTS[data.option]);
  return null;
}

// An input's own label as the page shows it: "startGrid", "Channels".
function labelOf(input) {
  const label = input.labels && input.labels[0];
  if (!label) return input.id;
  return [...label.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim();
}

// The error in the page's words when its data name `input`: its label and
// what is wrong; else the message.
function errorWords(error, input) {
  return inputOfError(error.data) === input ? `${labelOf(input)}: ${error.data.reason}` : error.message;
}

// Shows `error` where it belongs: at the input its data name, in the words
// of that input's label; else its message in the box `fallback`.
function showError(error, fallback) {
  const input = inputOfError(error.data);
  const field = input && input.closest('.field');
  if (field) {
    const more = field.closest('details');
    if (more) more.open = true;
    markField(field, errorWords(error, input));
  } else if (input) {
    showIn($('scope-error'), errorWords(error, input));  // the box under the conversion's options
  } else {
    showIn($(fallback), error.message);
  }
}

// Runs `work`, showing what it throws next to its cause (`where`: the id of
// the box for messages that name no field).
async function guarded(work, where = 'error') {
  try {
    await work();
  } catch (e) {
    showError(e, where);
  }
}

// --- the song ------------------------------------------------------------

async function loadSong(file) {
  clearErrors();
  // The chooser names a dropped song itself where the browser lets the page set its files.
  const chosen = $('song-file').files;
  $('song-name').textContent = chosen.length && chosen[0].name === file.name ? '' : file.name;
  const bytes = new Uint8Array(await file.arrayBuffer());
  page.song = null;
  clearResults();
  $('tracks').hidden = true;
  $('repairs').hidden = true;
  $('song-info').textContent = '';
  await listSong(bytes, file.name);
}

async function listSong(bytes, name) {
  const strict = $('strict').checked ? '&strict=1' : '';
  const listing = await api('/api/song?name=' + encodeURIComponent(name) + strict, { method: 'POST', body: bytes });
  page.song = { bytes, name, listing };
  showSong(listing);
}

function showSong(listing) {
  const info = [`${listing.name}: format ${listing.format}, ${listing.tracks.length} tracks`,
    listing.smpte ? 'SMPTE time' : `${listing.division} ticks per quarter note`].join(', ');
  $('song-info').textContent = info;
  showRepairs(listing.repairs);
  const body = $('tracks').querySelector('tbody');
  body.replaceChildren(...listing.tracks.map(trackRow));
  $('all-tracks').checked = true;
  $('track-scope').value = '';
  fillPictureChoice(listing.tracks);
  $('tracks').hidden = false;
}

// One repair a line, under a notice that says the file was damaged.
function showRepairs(repairs) {
  const box = $('repairs');
  box.hidden = repairs.length === 0;
  $('repairs-title').textContent = `The file is damaged: ${repairs.length === 1 ? 'one repair' : 'these repairs'} ` +
    'made while reading it (tick "strict" to refuse such files):';
  $('repair-lines').replaceChildren(...repairs.map((line) => element('li', { text: line })));
}

function trackRow(t) {
  const choose = element('input',
    { type: 'checkbox', 'data-track': t.track, 'aria-label': `convert track ${t.track}` });
  choose.checked = true;
  const instruments = element('td', { text: t.instruments.join(', ') });
  if (t.drums) instruments.append(element('span', { class: 'tag', text: 'drums' }));
  return element('tr', {}, element('td', {}, choose), element('td', { text: t.track }), element('td', { text: t.name }),
    instruments, element('td', { text: t.channels }), element('td', { text: t.notes }),
    element('td', { text: t.bars }), element('td', { text: t.meter }));
}

function fillPictureChoice(tracks) {
  const choice = $('picture-track');
  choice.replaceChildren(element('option', { value: '', text: 'what changed' }),
    ...tracks.map((t) =>
      element('option', { value: t.track, text: `track ${t.track}${t.name ? ' · ' + t.name : ''}` })));
}

// The track checkboxes and the Tracks input say the same: all checked is "".
function tracksFromBoxes() {
  const boxes = [...document.querySelectorAll('#tracks tbody input[data-track]')];
  const chosen = boxes.filter((b) => b.checked).map((b) => b.dataset.track);
  $('all-tracks').checked = chosen.length === boxes.length;
  $('track-scope').value = chosen.length === boxes.length ? '' : chosen.join(',');
}

function boxesFromTracks() {
  const text = $('track-scope').value.trim();
  const chosen = new Set();
  for (const part of text.split(',')) {
    const [a, b] = part.split('-').map((x) => Number(x.trim()));
    if (Number.isInteger(a)) for (let t = a; t <= (Number.isInteger(b) ? b : a); t++) chosen.add(t);
  }
  const all = text === '' || text === 'all';
  for (const box of document.querySelectorAll('#tracks tbody input[data-track]'))
    box.checked = all || chosen.has(Number(box.dataset.track));
  $('all-tracks').checked = all;
}

function watchSong() {
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    if (!e.dataTransfer.files.length) return;
    try { $('song-file').files = e.dataTransfer.files; } catch (ignored) { /* the name below says it */ }
    guarded(() => loadSong(e.dataTransfer.files[0]), 'song-error');
  });
  $('song-file').addEventListener('change', (e) => {
    if (e.target.files.length) guarded(() => loadSong(e.target.files[0]), 'song-error');
  });
  $('strict').addEventListener('change', () => {
    if (!page.song) return;
    const { bytes, name } = page.song;
    clearResults();
    guarded(async () => { clearErrors(); $('tracks').hidden = true; await listSong(bytes, name); }, 'song-error');
  });
  $('tracks').addEventListener('change', (e) => {
    if (e.target.id === 'all-tracks') {
      for (const box of document.querySelectorAll('#tracks tbody input[data-track]')) box.checked = e.target.checked;
    }
    tracksFromBoxes();
    markStale();
  });
  $('track-scope').addEventListener('input', boxesFromTracks);
}

// --- the chain: field editors in musical words --------------------------------

function describe(name) { return page.converters.find((c) => c.name === name); }

// An editor for one field: a checkbox for a switch, a list of grids, else
// text that takes numbers or the field's words. Its value is always text
// as --set takes it.
function fieldEditor(converter, field) {
  const id = `${converter.name}.${field.name}`;
  let input;
  if (field.kind === 'onOff' && field.count === 1) {
    input = element('input', { type: 'checkbox', id });
    input.checked = field.defaultWords === 'on';
  } else if (field.kind === 'grid' && field.count === 1) {
    input = element('select', { id });
    for (const c of field.choices) input.append(element('option', { value: c.value, text: c.label }));
  } else {
    input = element('input', { type: 'text', id, placeholder: field.defaultWords, spellcheck: 'false' });
  }
  input.dataset.field = field.name;
  input.dataset.default = field.defaultWords;
  input.title = field.help;
  setEditor(input, field.defaultWords);
  return input;
}

function editorValue(input) {
  if (input.type === 'checkbox') return input.checked ? 'on' : 'off';
  return input.value.trim();
}

function setEditor(input, value) {
  if (input.type === 'checkbox') {
    input.checked = ['on', '1', 'true', 'yes'].includes(String(value).trim().toLowerCase());
  }
  else if (input.tagName === 'SELECT' && ![...input.options].some((o) => o.value === value)) {
    input.append(element('option', { value, text: value }));  // a number or word the list does not name
    input.value = value;
  } else input.value = value;
  input.dispatchEvent(new Event('input'));
}

function fieldRow(converter, field) {
  const input = fieldEditor(converter, field);
  const shown = field.name + (field.count === 1 ? '' : `[${field.count}]`);
  const label = element('label', { class: 'name', for: input.id, text: shown });
  const range = field.kind === 'number' || field.kind === 'velocity'
    ? `${field.low} to ${field.high}${field.unit ? ' ' + field.unit : ''}` : field.takes;
  const help = element('span', { class: 'help', text: `default ${field.defaultWords} · ${range} — ${field.help}` });
  const error = element('span', { class: 'field-error', role: 'alert' });
  error.hidden = true;
  const row = element('div', { class: 'field' }, label, input, help, error);
  input.addEventListener('input',
    () => label.classList.toggle('changed', editorValue(input) !== input.dataset.default));
  // Emptying a field restores its default.
  input.addEventListener('change', () => {
    if (input.type !== 'checkbox' && input.value.trim() === '') setEditor(input, input.dataset.default);
    guarded(() => checkField(converter.name, input));
  });
  return row;
}

// Asks the server whether the field's value is valid, and says so next to it.
async function checkField(converter, input) {
  const row = input.closest('.field');
  markField(row, '');
  const value = editorValue(input);
  if (value === input.dataset.default) return;
  const request = { convert: [converter], settings: [`${converter}.${input.dataset.field}=${value}`] };
  try {
    await api('/api/preset/write', { method: 'POST', body: JSON.stringify(request) });
  } catch (e) {
    markField(row, errorWords(e, input));
  }
}

function converterCard(name) {
  const c = describe(name);
  const item = element('li', { class: 'converter', 'data-converter': name });
  const move = (step) => () => moveInChain(name, step);
  const buttons = [
    ['↑', move(-1), 'earlier'], ['↓', move(1), 'later'], ['Remove', () => removeFromChain(name, true), 'remove'],
  ].map(([text, action, what]) => {
      const b = element('button', { text, title: `${what}: ${name}`, 'aria-label': `${what} ${name}` });
      b.addEventListener('click', action);
      return b;
    });
  item.append(element('h3', { text: name }), ...buttons, element('p', { class: 'summary', text: c.summary }));
  const main = element('div', { class: 'fields' });
  const rest = element('div', { class: 'fields' });
  for (const f of c.fields) (f.main ? main : rest).append(fieldRow(c, f));
  const channels = element('input', { id: `${name}.channels`, 'data-setting': 'channels', placeholder: c.channels });
  const channelError = element('span', { class: 'field-error', role: 'alert' });
  channelError.hidden = true;
  const channelHelp = `the channels it converts, like 10 or 1-9,11-16 (default ${c.channels})`;
  rest.append(element('div', { class: 'field' },
    element('label', { class: 'name', for: channels.id, text: 'channels' }),
    channels, element('span', { class: 'help', text: channelHelp }), channelError));
  const more = element('textarea', { id: `${name}.more`, rows: 2, 'aria-label': `more settings of ${name}`,
    placeholder: 'more settings, one a line: scale.velocity=120,10  controller=11  timeSig=3/4' });
  const details = element('details', { class: 'more' }, element('summary', { text: 'More' }), rest, more);
  item.append(main, details);
  return item;
}

function addToChain(name) {
  if (page.chain.some((c) => c.name === name)) return;
  const card = converterCard(name);
  page.chain.push({ name, element: card });
  $('chain').append(card);
  refreshChain();
  markStale();
}

function removeFromChain(name, undoable) {
  const i = page.chain.findIndex((c) => c.name === name);
  if (i < 0) return;
  if (undoable) rememberForUndo(`removing ${name}`);
  page.chain[i].element.remove();
  page.chain.splice(i, 1);
  refreshChain();
  markStale();
}

function moveInChain(name, step) {
  const i = page.chain.findIndex((c) => c.name === name);
  const j = i + step;
  if (i < 0 || j < 0 || j >= page.chain.length) return;
  [page.chain[i], page.chain[j]] = [page.chain[j], page.chain[i]];
  $('chain').replaceChildren(...page.chain.map((c) => c.element));
  refreshChain();
  markStale();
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
// its default (an empty one is its default), the channels, and the lines of
// "more settings".
function chainSettings() {
  const settings = [];
  for (const { name, element: card } of page.chain) {
    for (const input of card.querySelectorAll('[data-field]')) {
      const value = editorValue(input);
      if (value !== '' && value !== input.dataset.default) settings.push(`${name}.${input.dataset.field}=${value}`);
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
    for (const input of card.querySelectorAll('[data-field]')) setEditor(input, input.dataset.default);
    card.querySelector('input[data-setting=channels]').value = '';
    for (const setting of settings[name] || []) {
      const at = setting.indexOf('=');
      const key = setting.slice(0, at), value = setting.slice(at + 1);
      const input = card.querySelector(`[data-field="${CSS.escape(key)}"]`);
      if (input) setEditor(input, value);
      else if (key === 'channels') card.querySelector('input[data-setting=channels]').value = value;
      else more.push(setting);
    }
    card.querySelector('textarea').value = more.join('\n');
    if (more.length) card.querySelector('details').open = true;
  }
}

// --- undo: the chain before loading a preset or removing a converter ---------

function snapshot() {
  const values = {};
  for (const input of $('chain').querySelectorAll('input, select, textarea')) {
    values[input.id] = input.type === 'checkbox' ? input.checked : input.value;
  }
  return { names: page.chain.map((c) => c.name), values, description: $('preset-description').textContent };
}

function restore(snap) {
  for (const c of [...page.chain]) removeFromChain(c.name, false);
  for (const name of snap.names) addToChain(name);
  for (const [id, value] of Object.entries(snap.values)) {
    const input = document.getElementById(id);
    if (!input) continue;
    if (input.type === 'checkbox') input.checked = value; else input.value = value;
    input.dispatchEvent(new Event('input'));
  }
  $('preset-description').textContent = snap.description;
}

function rememberForUndo(what) {
  page.undo = { what, snapshot: snapshot() };
  $('undo').disabled = false;
  $('undo').title = `undo ${what}`;
  $('undo-note').textContent = `Undo takes back ${what}.`;
  $('undo-note').hidden = false;
}

function undo() {
  if (!page.undo) return;
  restore(page.undo.snapshot);
  page.undo = null;
  $('undo').disabled = true;
  $('undo-note').hidden = true;
  markStale();
}

// --- presets ----------------------------------------------------------------

async function loadPreset(file) {
  clearErrors();
  const text = await file.text();
  const preset = await api('/api/preset/read?name=' + encodeURIComponent(file.name), { method: 'POST', body: text });
  rememberForUndo(`loading ${file.name}`);
  page.presetName = file.name;
  if (preset.convert.length) {
    for (const c of [...page.chain]) removeFromChain(c.name, false);
    for (const name of preset.convert) addToChain(name);
  }
  showSettings(preset.settings);
  $('preset-description').textContent = preset.description || '';
  markStale();
}

async function savePreset() {
  clearErrors();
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
    strict: $('strict').checked,
  };
  const channels = $('channels').value.trim();
  if (channels) request.channels = channels;
  if (seed !== '') request.seed = Number(seed);
  if ($('picture-track').value) request.pictureTrack = Number($('picture-track').value);
  return request;
}

// Converts with the seed given, or the one of the last conversion when
// `again` (a new picture of the same result). A failure clears the result.
async function convert(again) {
  clearErrors();
  if (!page.song) {
    showIn($('song-error'), 'choose a MIDI file first');
    return;
  }
  let seed = $('seed').value.trim();
  if (seed === '' && again && page.result) seed = String(page.result.seed);
  const request = conversionRequest(seed);
  const form = new FormData();
  form.append('song', new Blob([page.song.bytes], { type: 'audio/midi' }), page.song.name);
  form.append('request', JSON.stringify(request));
  $('busy').hidden = false;
  $('convert').disabled = true;
  try {
    const result = await api('/api/convert', { method: 'POST', body: form });
    if (!again) remember(result, request);
    else if (page.history.length) page.history[0].result = result;
    showResult(result);
  } catch (e) {
    clearResult();
    throw e;
  } finally {
    $('busy').hidden = true;
    $('convert').disabled = false;
  }
}

function remember(result, request) {
  const time = new Date().toLocaleTimeString();
  const settings = request.settings.length ? ' · ' + request.settings.join(' ') : '';
  const label = `${time} · ${request.convert.join(', ') || 'no converter'}${settings}`;
  page.history.unshift({ label, result });
  page.history.length = Math.min(page.history.length, HISTORY_KEPT);
  $('history').replaceChildren(...page.history.map((h, i) =>
    element('option', { value: i, text: `${i === 0 ? 'latest' : i + ' back'} · ${h.label}` })));
  $('history').value = '0';
}

function base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function clearResult() {
  page.result = null;
  page.afterListing = null;
  showResult(null);
}

function clearResults() {
  page.history = [];
  $('history').replaceChildren();
  clearResult();
}

function markStale() {
  if (!page.result) return;
  $('result-section').classList.add('stale');
  $('stale').hidden = false;
}

function showResult(result) {
  page.result = result;
  page.afterListing = null;
  $('result-section').classList.remove('stale');
  $('stale').hidden = true;
  $('picture').replaceChildren();
  $('velocity-lane').replaceChildren();
  $('summary').replaceChildren();
  $('warnings').replaceChildren(...(result ? result.warnings || [] : []).map((w) => element('li', { text: w })));
  $('warnings').hidden = !result || !(result.warnings || []).length;
  $('downloads').hidden = !result;
  if (!result) return;
  if (result.svg) $('picture').innerHTML = result.svg;  // the tool's SVG: its text is escaped
  else $('picture').append(element('p', { class: 'note', text: 'No picture: ' + result.pictureError }));
  applyZoom();
  for (const line of result.summary) $('summary').append(element('li', { text: line }));
  const link = $('download');
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([base64Bytes(result.bytes)], { type: 'audio/midi' }));
  link.download = result.file;
  link.textContent = 'Download ' + result.file;
  $('seed-used').textContent = result.seedUsed ? `seed ${result.seed}` : '';
  $('command').textContent = result.command;
  guarded(drawVelocityLane);
}

// --- the velocity lane and zoom --------------------------------------------

const LANE_HEIGHT = 90;

// Velocities of the notes before (grey) and after (blue) over the bars of
// the song; dragging across it chooses the bars the picture shows.
async function drawVelocityLane() {
  const result = page.result;
  if (!result || !page.song) return;
  const after = await afterListing();
  if (page.result !== result) return;
  const before = page.song.listing.play;
  const bars = before.bars.length ? before.bars : [0];
  const end = Math.max(before.end, after.play.end, 0.001);
  const width = Math.max(600, Math.round(bars.length * 24 * page.zoom));
  const x = (seconds) => (seconds / end) * width;
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('width', width);
  svg.setAttribute('height', LANE_HEIGHT);
  svg.setAttribute('role', 'img');
  const shapes = [`<rect width="${width}" height="${LANE_HEIGHT}" fill="#fafbfc" stroke="#d5dae2"/>`];
  bars.forEach((b, i) => shapes.push(`<line x1="${x(b)}" x2="${x(b)}" y1="0" y2="${LANE_HEIGHT}" stroke="#e3e7ed"/>` +
    (i % 4 === 0 ? `<text x="${x(b) + 2}" y="10" font-size="9" fill="#5b6575">${i + 1}</text>` : '')));
  const stem = (n, color, shift) => {
    const h = (n[4] / 127) * (LANE_HEIGHT - 14);
    return `<line class="${color === '#2f6fd6' ? 'after' : 'before'}" x1="${x(n[0]) + shift}" x2="${x(n[0]) + shift}"`
      + ` y1="${LANE_HEIGHT}" y2="${LANE_HEIGHT - h}" stroke="${color}" stroke-width="1.5"/>`;
  };
  for (const n of before.notes.slice(0, 20000)) shapes.push(stem(n, '#9aa3b0', 0));
  for (const n of after.play.notes.slice(0, 20000)) shapes.push(stem(n, '#2f6fd6', 1));
  shapes.push(`<rect class="selection" x="0" y="0" width="0" height="${LANE_HEIGHT}"`
    + ' fill="#2f6fd6" fill-opacity="0.15"/>');
  svg.innerHTML = shapes.join('');
  watchLaneDrag(svg, bars, x);
  $('velocity-lane').replaceChildren(svg);
}

async function afterListing() {
  if (!page.afterListing) {
    page.afterListing = await api('/api/song?name=' + encodeURIComponent(page.result.file),
      { method: 'POST', body: base64Bytes(page.result.bytes) });
  }
  return page.afterListing;
}

// Drag across the lane: the bars under the drag become the Bars range.
function watchLaneDrag(svg, bars, x) {
  const barAt = (px) => {
    let bar = 0;
    while (bar + 1 < bars.length && x(bars[bar + 1]) <= px) bar++;
    return bar;
  };
  const selection = svg.querySelector('.selection');
  let from = null;
  const offset = (e) => e.clientX - svg.getBoundingClientRect().left;
  svg.addEventListener('pointerdown', (e) => { from = offset(e); svg.setPointerCapture(e.pointerId); });
  svg.addEventListener('pointermove', (e) => {
    if (from === null) return;
    const a = Math.min(from, offset(e)), b = Math.max(from, offset(e));
    selection.setAttribute('x', a);
    selection.setAttribute('width', b - a);
  });
  svg.addEventListener('pointerup', (e) => {
    if (from === null) return;
    const a = barAt(Math.min(from, offset(e))) + 1, b = barAt(Math.max(from, offset(e))) + 1;
    from = null;
    $('bars').value = a === b ? String(a) : `${a}-${b}`;
    $('bars').dispatchEvent(new Event('change'));
  });
}

function applyZoom() {
  const svg = $('picture').querySelector('svg');
  if (!svg) return;
  if (!svg.dataset.width) svg.dataset.width = svg.getAttribute('width') || svg.getBoundingClientRect().width;
  if (!svg.dataset.height) svg.dataset.height = svg.getAttribute('height') || svg.getBoundingClientRect().height;
  if (!svg.getAttribute('viewBox')) svg.setAttribute('viewBox', `0 0 ${svg.dataset.width} ${svg.dataset.height}`);
  svg.setAttribute('width', Number(svg.dataset.width) * page.zoom);
  svg.setAttribute('height', Number(svg.dataset.height) * page.zoom);
}

function zoom(factor) {
  page.zoom = factor === 0 ? 1 : Math.min(8, Math.max(0.25, page.zoom * factor));
  applyZoom();
  guarded(drawVelocityLane);
}

// --- listening ------------------------------------------------------------

async function playTimeline() {
  const after = $('listen-after').checked;
  if (!after) {
    if (!page.song) throw new Error('choose a MIDI file first');
    return page.song.listing;
  }
  if (!page.result) throw new Error('convert first to hear the song after');
  return afterListing();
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
    $('bar-now').textContent = bars.length
      ? `bar ${Math.max(bar, 1)} of ${bars.length}${left}` : `${seconds.toFixed(1)} s${left}`;
  }, stopPlaying);
}

// --- setting up -------------------------------------------------------------

function wire() {
  watchSong();
  $('add').addEventListener('click', () => addToChain($('add-converter').value));
  $('load-preset').addEventListener('click', () => $('preset-file').click());
  $('preset-file').addEventListener('change', (e) => {
    if (e.target.files.length) guarded(() => loadPreset(e.target.files[0]), 'preset-error');
    e.target.value = '';
  });
  $('save-preset').addEventListener('click', () => guarded(savePreset, 'preset-error'));
  $('undo').addEventListener('click', undo);
  // Any edit of what a conversion reads makes the result on screen out of date.
  $('chain-section').addEventListener('input', markStale);
  $('chain-section').addEventListener('change', markStale);
  $('convert').addEventListener('click', () => guarded(() => convert(false)));
  const redraw = () => { if (page.result && page.history.length) guarded(() => convert(true)); };
  $('picture-track').addEventListener('change', redraw);
  $('bars').addEventListener('change', redraw);
  $('history').addEventListener('change', () => {
    const chosen = page.history[Number($('history').value)];
    if (chosen) showResult(chosen.result);
  });
  $('zoom-in').addEventListener('click', () => zoom(1.5));
  $('zoom-out').addEventListener('click', () => zoom(1 / 1.5));
  $('zoom-fit').addEventListener('click', () => zoom(0));
  $('play').addEventListener('click', () => guarded(togglePlay));
  for (const radio of document.querySelectorAll('input[name=version]'))
    radio.addEventListener('change', () => { if (ZorpSynth.playing()) stopPlaying(); });
  ZorpListen.wire();
  $('copy-command').addEventListener('click',
    () => guarded(() => navigator.clipboard.writeText($('command').textContent)));
}

guarded(async () => {
  wire();
  page.converters = (await api('/api/converters')).converters;
  refreshChain();
});
