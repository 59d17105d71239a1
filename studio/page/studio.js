'use strict';
// The studio page: everything it shows comes from /api/state; every change
// goes to the server, which hands it to the operator.
const token = new URLSearchParams(location.search).get('token') || '';
const client = sessionStorage.getItem('vynClient') || (() => {
  const id = Array.from(crypto.getRandomValues(new Uint8Array(12)), b => b.toString(16).padStart(2, '0')).join('');
  sessionStorage.setItem('vynClient', id);
  return id;
})();
const $ = id => document.getElementById(id);
let state = null;
let panelSerial = -1;
let openList = null;        // the popup list shown, {element, node}
let previewShown = 0;

function api(path, params = {}) {
  const query = new URLSearchParams({token, client, ...params});
  return `/api/${path}?${query}`;
}
async function post(path, params = {}) {
  const response = await fetch(api(path, params), {method: 'POST'});
  const body = await response.json().catch(() => ({}));
  if (!response.ok) { say(body.error || `failed (${response.status})`); return null; }
  say('');
  return body;
}
function say(text) { $('status').textContent = text; }

async function refresh() {
  const response = await fetch(api('state'));
  if (!response.ok) { say('the studio does not answer'); return; }
  state = await response.json();
  show();
}

function option(select, value, text) {
  const o = document.createElement('option');
  o.value = value; o.textContent = text; select.append(o);
}
function fillChoices() {
  const op = $('op'), a = $('clipA'), b = $('clipB');
  if (op.options.length === 0) state.operators.forEach(name => option(op, name, name.toUpperCase()));
  if (a.options.length !== state.media.length + 1) {
    for (const [select, generated] of [[a, 'generated A'], [b, 'generated B']]) {
      select.textContent = '';
      option(select, -1, generated);
      state.media.forEach((m, i) => option(select, i, m.name));
    }
  }
  if (document.activeElement?.closest('header')) return;
  op.value = state.operator; a.value = state.a; b.value = state.b;
  $('size').value = `${state.width}x${state.height}`;
  if (![...$('size').options].some(o => o.value === $('size').value)) option($('size'), $('size').value, $('size').value);
  $('size').value = `${state.width}x${state.height}`;
  $('fields').value = state.fields;
}

function show() {
  fillChoices();
  const table = $('settings');
  table.textContent = '';
  for (const [name, value] of Object.entries(state.settings)) {
    const row = table.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = typeof value === 'object' ? `${value.name || '-'} (${value.tiling})`
      : (/Colour$/.test(name) ? '0x' + (value >>> 0).toString(16).padStart(8, '0') : value);
  }
  $('scrubBar').max = state.fields - 1;
  scrubText();
  const p = state.progress;
  $('progress').max = Math.max(p.total, 1); $('progress').value = p.done;
  $('progressText').textContent = p.what ? (p.error ? `${p.what}: ${p.error}` :
    p.done < p.total ? `${p.what} ${p.done}/${p.total}` : (p.result ? `written: ${p.result}` : `${p.what} done`)) : '';
  const panelOpen = state.panel.open && state.owner;
  const requesterWaits = state.owner && state.panel.requester.kind !== 'none';
  $('overlay').hidden = !(panelOpen || requesterWaits);
  $('window').hidden = !panelOpen;
  if (panelOpen && state.panel.serial !== panelSerial) drawPanel(state.panel);
  if (!panelOpen) panelSerial = -1;
  drawRequester(requesterWaits ? state.panel.requester : null);
  if (panelOpen && state.preview.serial !== previewShown && state.preview.serial > 0 && previewWanted) {
    previewShown = state.preview.serial;
    $('previewImage').src = api('preview', {serial: previewShown});
    $('previewImage').width = state.preview.width;
    $('previewImage').height = state.preview.height;
    $('previewArea').hidden = false;
  }
}
let previewWanted = false;

function scrubText() {
  const i = Number($('scrubBar').value), n = state ? state.fields : 1;
  $('scrubText').textContent = `field ${i} of 0..${n - 1}, progress ${(i / Math.max(n - 1, 1)).toFixed(3)}`;
}

// ---- the big view ----
let frameBusy = false, frameWanted = null;
async function showFrame(index) {
  frameWanted = index;
  if (frameBusy) return;
  frameBusy = true;
  while (frameWanted !== null) {
    const i = frameWanted; frameWanted = null;
    const response = await fetch(api('frame', {index: i}));
    if (response.ok) {
      const url = URL.createObjectURL(await response.blob());
      const old = $('view').src;
      $('view').src = url;
      $('view').dataset.index = i;
      if (old.startsWith('blob:')) URL.revokeObjectURL(old);
      say('');
    } else {
      say((await response.json().catch(() => ({}))).error || 'the field did not render');
    }
  }
  frameBusy = false;
}
$('scrubBar').addEventListener('input', () => { scrubText(); showFrame(Number($('scrubBar').value)); });

$('apply').addEventListener('click', async () => {
  const [width, height] = $('size').value.split('x');
  if (await post('configure', {op: $('op').value, a: $('clipA').value, b: $('clipB').value, width, height, fields: $('fields').value})) {
    await refresh();
    showFrame(Math.min(Number($('scrubBar').value), state.fields - 1));
  }
});

async function waitForProgress() {
  for (;;) {
    await refresh();
    if (state.activity === 'idle') return;
    await new Promise(r => setTimeout(r, 250));
  }
}
$('play').addEventListener('click', async () => {
  if (!await post('play')) return;
  await waitForProgress();
  if (state.progress.error || state.progress.played === 0) return;
  const frames = [];
  for (let i = 0; i < state.progress.played; ++i)
    frames.push(URL.createObjectURL(await (await fetch(api('played', {index: i}))).blob()));
  for (let i = 0; i < frames.length; ++i) {
    $('view').src = frames[i];
    $('scrubBar').value = i; scrubText();
    await new Promise(r => setTimeout(r, 40));
  }
  setTimeout(() => frames.forEach(f => URL.revokeObjectURL(f)), 1000);
});
$('export').addEventListener('click', async () => {
  if (await post('export', {name: $('exportName').value})) await waitForProgress();
});

// ---- panels ----
document.querySelectorAll('.panelButton').forEach(button => button.addEventListener('click', async () => {
  previewWanted = false; previewShown = state ? state.preview.serial : 0;
  $('previewArea').hidden = true;
  if (await post('panel/open', {which: button.dataset.which})) await refresh();
}));
async function act(params) {
  closeList();
  await post('panel/action', params);
  await refresh();
}
$('confirm').addEventListener('click', () => act({button: 'confirm'}));
$('cancel').addEventListener('click', () => act({button: 'cancel'}));

function entryNode(entry) {
  const span = document.createElement('span');
  if (entry.picture) {
    const img = document.createElement('img');
    img.src = api('picture', {name: entry.picture});
    img.alt = entry.picture;
    span.append(img);
  } else span.textContent = entry.text;
  return span;
}
function keyBadge(element) {
  if (!element.key) return null;
  const k = document.createElement('span');
  k.className = 'key'; k.textContent = element.key;
  return k;
}
function place(node, x, y, w, h) {
  Object.assign(node.style, {left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px`});
}

function drawPanel(panel) {
  panelSerial = panel.serial;
  $('windowTitle').textContent = panel.title;
  const body = $('windowBody');
  body.textContent = '';
  body.style.width = `${panel.width}px`;
  body.style.height = `${panel.height}px`;
  for (const e of panel.elements) {
    let node;
    const wideButton = e.kind === 'button';
    if (!wideButton && e.caption && e.x > 40) {
      const caption = document.createElement('label');
      caption.className = 'caption' + (e.enabled ? '' : ' disabled');
      caption.textContent = e.caption;
      const k = keyBadge(e); if (k) caption.append(k);
      place(caption, 0, e.y, e.x, e.height);
      body.append(caption);
    }
    if (e.kind === 'popup') {
      node = document.createElement('button');
      node.className = 'el popup';
      const current = e.entries[e.current];
      if (current) node.append(entryNode(current));
      node.addEventListener('click', () => toggleList(e, node));
    } else if (e.kind === 'slider') {
      node = document.createElement('div');
      node.className = 'el slider' + (e.enabled ? '' : ' disabled');
      const range = document.createElement('input');
      range.type = 'range'; range.min = e.minimum; range.max = e.maximum; range.value = e.value;
      range.disabled = !e.enabled;
      range.setAttribute('aria-label', e.caption);
      const out = document.createElement('output');
      out.textContent = e.value;
      range.addEventListener('input', () => { out.textContent = range.value; });
      range.addEventListener('change', () => act({element: e.handle, value: range.value}));
      node.append(range, out);
    } else if (e.kind === 'palette') {
      node = document.createElement('button');
      node.className = 'el palette';
      const swatch = document.createElement('span');
      swatch.className = 'swatch'; swatch.style.background = e.colour; swatch.title = e.colour;
      node.append(swatch);
      node.addEventListener('click', () => act({element: e.handle}));
    } else {
      node = document.createElement('button');
      node.className = 'el';
      node.textContent = e.caption;
      const k = keyBadge(e); if (k) node.append(k);
      node.addEventListener('click', () => {
        if (e.shortcut === 0xE010) previewWanted = true;
        act({element: e.handle});
      });
    }
    node.dataset.handle = e.handle;
    node.dataset.caption = e.caption;
    if (node.tagName === 'BUTTON') node.disabled = !e.enabled;
    place(node, e.x, e.y, e.width, e.height);
    body.append(node);
  }
}

function closeList() { if (openList) { openList.node.remove(); openList = null; } }
function toggleList(e, anchor) {
  if (openList && openList.element.handle === e.handle) { closeList(); return; }
  closeList();
  const list = document.createElement('ul');
  list.className = 'entries';
  list.setAttribute('role', 'listbox');
  e.entries.forEach((entry, i) => {
    const li = document.createElement('li');
    li.setAttribute('role', 'option');
    if (i === e.current) li.className = 'current active';
    li.append(entryNode(entry));
    li.addEventListener('click', () => act({element: e.handle, value: i}));
    list.append(li);
  });
  list.style.left = anchor.style.left;
  list.style.top = `${parseInt(anchor.style.top) + parseInt(anchor.style.height)}px`;
  list.style.minWidth = anchor.style.width;
  $('windowBody').append(list);
  openList = {element: e, node: list, active: e.current};
}

document.addEventListener('keydown', event => {
  if (!state || !state.owner || !state.panel.open || state.panel.requester.kind !== 'none') return;
  if (event.target.tagName === 'INPUT' && event.target.type !== 'range') return;
  if (openList) {
    const items = openList.node.children;
    if (event.key === 'Escape') { closeList(); event.preventDefault(); return; }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      items[openList.active]?.classList.remove('active');
      openList.active = (openList.active + (event.key === 'ArrowDown' ? 1 : items.length - 1)) % items.length;
      items[openList.active].classList.add('active');
      event.preventDefault(); return;
    }
    if (event.key === 'Enter') { act({element: openList.element.handle, value: openList.active}); event.preventDefault(); return; }
  }
  if (event.key === 'Enter' && !openList) { act({button: 'confirm'}); event.preventDefault(); return; }
  if (event.key === 'Escape') { act({button: 'cancel'}); event.preventDefault(); return; }
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  const element = state.panel.elements.find(e => e.key && e.key === event.key.toLowerCase());
  if (!element || !element.enabled) return;
  event.preventDefault();
  const node = $('windowBody').querySelector(`[data-handle="${element.handle}"]`);
  if (element.kind === 'popup') toggleList(element, node);
  else if (element.kind === 'slider') node.querySelector('input').focus();
  else node.click();
});

// ---- requesters ----
let requesterShown = '';
function drawRequester(r) {
  const box = $('requester');
  const key = r ? JSON.stringify(r) : '';
  if (key === requesterShown) return;
  requesterShown = key;
  box.hidden = !r;
  box.textContent = '';
  if (!r) return;
  const title = document.createElement('h3');
  const row = document.createElement('div');
  row.className = 'row';
  const button = (text, params) => {
    const b = document.createElement('button');
    b.textContent = text;
    b.addEventListener('click', async () => { await post('panel/answer', params()); await refresh(); });
    row.append(b);
    return b;
  };
  const select = (items, size) => {
    const s = document.createElement('select');
    s.size = size;
    items.forEach(([value, text]) => option(s, value, text));
    if (s.options.length) s.selectedIndex = 0;
    box.append(s);
    return s;
  };
  box.append(title);
  if (r.kind === 'palette') {
    title.textContent = 'Choose a colour';
    const input = document.createElement('input');
    input.type = 'color'; input.value = r.colour; input.id = 'colourChoice';
    box.append(input);
    button('OK', () => ({colour: input.value}));
    button('Cancel', () => ({none: 1}));
  } else if (r.kind === 'texture') {
    title.textContent = `Texture picture (now: ${r.texture || 'none'})`;
    const pictures = state.media.map((m, i) => [i, m.name]).filter(([i]) => state.media[i].picture);
    const s = select(pictures, Math.min(Math.max(pictures.length, 2), 8));
    const tiling = document.createElement('select');
    ['Tile', 'Centre', 'Stretch'].forEach((t, i) => option(tiling, i, t));
    tiling.value = r.tiling;
    const label = document.createElement('label');
    label.textContent = 'Tiling ';
    label.append(tiling);
    box.append(label);
    button('OK', () => ({media: s.value, tiling: tiling.value})).disabled = pictures.length === 0;
    button('Cancel', () => ({none: 1}));
  } else if (r.kind === 'scene') {
    title.textContent = 'Storyboard scene';
    const s = select(state.media.map((m, i) => [i, m.name]), Math.min(Math.max(state.media.length, 2), 8));
    button('OK', () => ({media: s.value})).disabled = state.media.length === 0;
    button('Cancel', () => ({none: 1}));
  } else if (r.kind === 'archives') {
    title.textContent = r.title || 'Settings archive';
    button('Load…', () => ({action: 'load'}));
    button('Save…', () => ({action: 'save'}));
    button('Delete…', () => ({action: 'delete'}));
    button('Cancel', () => ({none: 1}));
  } else if (r.kind === 'file') {
    title.textContent = ['', 'Load settings', 'Save settings as', 'Delete settings'][r.mode] || 'File';
    const s = select(state.requesterFiles.map(f => [f, f]), 6);
    const name = document.createElement('input');
    name.id = 'fileName'; name.placeholder = 'name';
    name.value = s.value || '';
    s.addEventListener('change', () => { name.value = s.value; });
    box.append(name);
    button('OK', () => ({name: name.value}));
    button('Cancel', () => ({none: 1}));
  }
  box.append(row);
  box.style.left = '50%'; box.style.top = '30%'; box.style.transform = 'translateX(-50%)';
}

addEventListener('pagehide', () => navigator.sendBeacon(api('leave')));
setInterval(() => { if (!frameBusy) refresh(); }, 2000);
refresh().then(() => showFrame(state.index));
