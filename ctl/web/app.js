'use strict';
// The page of zentrovactl serve. Every text from the list is put in with
// textContent: an address may hold markup.
const $ = (id) => document.getElementById(id);
const OPTIONS = ['seconds', 'zoom', 'preload', 'scroll', 'hours', 'days', 'from', 'until', 'groups'];
const POLL_MS = 3000;
const SHOT_MS = 5000;
let token = '';
let version = '';
let editing = 0;  // the page whose editor is open: the list is not redrawn under it
let boxes = 5;
let programState = { available: false, running: false };
let fleetOpen = false;  // the screens are polled only while they are shown

function el(tag, props, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (k === 'text') e.textContent = v; else if (k === 'on') { for (const [ev, f] of Object.entries(v)) e.addEventListener(ev, f); } else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

async function call(method, path, body, raw) {
  const headers = {};
  if (token) headers['X-Zentrova-Token'] = token;
  let data;
  if (raw !== undefined) data = raw;
  else if (body !== undefined) { headers['Content-Type'] = 'application/json'; data = JSON.stringify(body); }
  const r = await fetch(path, { method, headers, body: data, credentials: 'same-origin' });
  let answer = {};
  try { answer = await r.json(); } catch (e) { answer = { error: r.status + ' ' + r.statusText }; }
  if (r.status === 401 && path !== '/api/signin') { showSignIn(); }
  return { ok: r.ok, status: r.status, answer };
}

function say(text) { $('status').textContent = text || ''; }

function showSignIn() {
  token = '';
  $('app').hidden = true; $('signout').hidden = true; $('signin').hidden = false;
  $('password').focus();
}

async function start() {
  const s = await call('GET', '/api/session');
  if (s.answer.signedIn) { token = s.answer.token; return enter(); }
  if (!s.answer.password) { const r = await call('POST', '/api/signin', { password: '' }); if (r.ok) { token = r.answer.token; return enter(); } }
  showSignIn();
}

async function enter() {
  $('signin').hidden = true; $('app').hidden = false; $('signout').hidden = false;
  await load();
  await program();
  await fleet();
  performance.mark('zentrova-ready');
  document.body.dataset.ready = '1';
}

async function load() {
  const r = await call('GET', '/api/list');
  if (!r.ok) { say(r.answer.error); return; }
  version = r.answer.version;
  $('where').textContent = r.answer.location;
  drawPages(r.answer.pages);
  drawSettings(r.answer.settings);
}

function optionText(o) {
  return OPTIONS.filter((n) => n in o).map((n) => n + '=' + (n === 'scroll' ? (o[n] ? 'on' : 'off') : o[n])).join('  ');
}

function drawPages(pages) {
  $('count').textContent = 'There are ' + pages.length + ' web pages currently.';
  const list = $('pages');
  list.replaceChildren();
  pages.forEach((p) => {
    const li = el('li', { 'data-id': String(p.id) });
    li.append(el('div', { class: 'url', text: p.url }), el('div', { class: 'opts', text: optionText(p.options) }));
    const why = el('p', { class: 'why' });
    const bar = el('div', { class: 'row-buttons' },
      el('button', { type: 'button', class: 'modify', text: 'Modify', on: { click: () => openModify(li, p, why) } }),
      el('button', { type: 'button', class: 'options', text: 'Options', on: { click: () => openOptions(li, p, why) } }),
      el('button', { type: 'button', class: 'delete', text: 'Delete', on: { click: () => remove(p, why) } }),
      el('button', { type: 'button', class: 'show', text: 'Show', on: { click: () => command('show', { id: p.id }) } }));
    const show = bar.querySelector('.show');
    show.hidden = !programState.available;
    show.disabled = !programState.running;
    li.append(bar, why);
    list.append(li);
  });
}

function closeEditor(li) { const ed = li.querySelector('.editor'); if (ed) ed.remove(); editing = 0; }

function openModify(li, p, why) {
  closeEditor(li); editing = p.id; why.textContent = '';
  const input = el('input', { class: 'modify-url', value: p.url });
  const ed = el('form', { class: 'editor' }, el('label', { class: 'wide', text: 'URL' }), input);
  input.classList.add('wide');
  const fieldWhy = el('p', { class: 'why wide' });
  ed.append(fieldWhy, el('div', { class: 'wide' }, el('button', { type: 'submit', text: 'Submit' }),
    el('button', { type: 'button', text: 'Cancel', on: { click: () => { closeEditor(li); load(); } } })));
  ed.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const r = await call('PUT', '/api/pages/' + p.id, { url: input.value });
    if (!r.ok) { fieldWhy.textContent = r.answer.error; return; }
    say(r.answer.message); closeEditor(li); load();
  });
  li.append(ed); input.focus();
}

function openOptions(li, p, why) {
  closeEditor(li); editing = p.id; why.textContent = '';
  const ed = el('form', { class: 'editor' });
  const inputs = {};
  const whys = {};
  for (const n of OPTIONS) {
    const v = n in p.options ? (n === 'scroll' ? (p.options[n] ? 'on' : 'off') : String(p.options[n])) : '';
    inputs[n] = el('input', { name: n, value: v, placeholder: 'not set' });
    whys[n] = el('p', { class: 'why' });
    ed.append(el('div', {}, el('label', { text: n }), inputs[n], whys[n]));
  }
  const all = el('p', { class: 'why wide' });
  ed.append(all, el('div', { class: 'wide' }, el('button', { type: 'submit', text: 'Submit' }),
    el('button', { type: 'button', text: 'Cancel', on: { click: () => { closeEditor(li); load(); } } })));
  ed.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const set = {}; const clear = [];
    for (const n of OPTIONS) {
      whys[n].textContent = '';
      const was = n in p.options ? (n === 'scroll' ? (p.options[n] ? 'on' : 'off') : String(p.options[n])) : '';
      const now = inputs[n].value;
      if (now === was) continue;
      if (now === '') clear.push(n); else set[n] = now;
    }
    const r = await call('PUT', '/api/pages/' + p.id + '/options', { set, clear });
    all.textContent = '';
    if (!r.ok) {
      const f = r.answer.fields || {};
      for (const n of Object.keys(f)) if (whys[n]) whys[n].textContent = f[n];
      if (!Object.keys(f).length) all.textContent = r.answer.error;
      return;
    }
    closeEditor(li); load();
  });
  li.append(ed); inputs.seconds.focus();
}

async function remove(p, why) {
  if (!confirm('It cannot resume after delete, are you sure?')) return;
  const r = await call('DELETE', '/api/pages/' + p.id);
  if (!r.ok) { why.textContent = r.answer.error; return; }
  load();
}

function drawBoxes() {
  const host = $('add-boxes');
  while (host.children.length < boxes) {
    const i = host.children.length + 1;
    const input = el('input', { id: 'url' + i, class: 'add-url', autocomplete: 'off' });
    host.append(el('div', {}, el('label', { for: 'url' + i, text: 'URL' + i }), input, el('p', { class: 'why', id: 'url' + i + '-why' })));
  }
  $('add-more').hidden = boxes >= 20;
}

async function add(ev) {
  ev.preventDefault();
  const urls = [];
  for (let i = 1; i <= boxes; i++) { urls.push($('url' + i).value); $('url' + i + '-why').textContent = ''; }
  while (urls.length && urls[urls.length - 1] === '') urls.pop();
  $('add-why').textContent = '';
  const r = await call('POST', '/api/pages', { urls });
  if (!r.ok) {
    const f = r.answer.fields || {};
    for (const i of Object.keys(f)) $('url' + (Number(i) + 1) + '-why').textContent = f[i];
    if (!Object.keys(f).length) $('add-why').textContent = r.answer.error;
    return;
  }
  for (let i = 1; i <= boxes; i++) $('url' + i).value = '';
  say('stored ' + r.answer.stored + (r.answer.stored === 1 ? ' page' : ' pages'));
  load();
}

function drawSettings(s) {
  $('cur-cycles').textContent = String(s.cycles);
  $('cur-seconds').textContent = String(s.seconds);
  if (!document.activeElement || !document.activeElement.closest('#prefs')) $('mode-' + s.mode).checked = true;
}

async function prefs(ev) {
  ev.preventDefault();
  $('cycles-why').textContent = ''; $('seconds-why').textContent = ''; $('prefs-said').textContent = '';
  const body = { mode: document.querySelector('input[name=mode]:checked').value };
  if ($('cycles').value !== '') body.cycles = $('cycles').value;
  if ($('seconds').value !== '') body.seconds = $('seconds').value;
  const r = await call('PUT', '/api/settings', body);
  if (!r.ok) {
    const f = r.answer.fields || {};
    for (const n of Object.keys(f)) { $(n + '-why').textContent = f[n]; $(n).value = ''; }
    if (!Object.keys(f).length) $('prefs-said').textContent = r.answer.error;
    return;
  }
  $('cycles').value = ''; $('seconds').value = '';
  $('prefs-said').textContent = r.answer.messages.join('\n');
  drawSettings(r.answer.settings);
  load();
}

async function importFile(ev) {
  ev.preventDefault();
  $('import-why').textContent = '';
  const file = $('import-file').files[0];
  if (!file) { $('import-why').textContent = 'choose a file'; return; }
  const q = new URLSearchParams({ name: file.name, format: $('import-format').value, replace: $('import-replace').checked ? '1' : '0' });
  const r = await call('POST', '/api/import?' + q, undefined, await file.arrayBuffer());
  if (!r.ok) { $('import-why').textContent = (r.answer.lines || []).concat(r.answer.lines ? [r.answer.error] : [r.answer.error]).join('\n'); return; }
  say('stored ' + r.answer.stored + (r.answer.stored === 1 ? ' page' : ' pages') + (r.answer.replaced ? ' in place of the list' : ''));
  load();
}

// The running program of this machine (a list in a file only).
async function program() {
  const r = await call('GET', '/api/program');
  programState = { available: !!(r.ok && r.answer.available), running: !!(r.ok && r.answer.running) };
  document.querySelectorAll('#pages .show').forEach((b) => { b.hidden = !programState.available; });
  if (!programState.available) { $('program').hidden = true; return; }
  $('program').hidden = false;
  const on = r.answer.running;
  for (const b of document.querySelectorAll('#program-buttons button, #pages .show')) b.disabled = !on;
  if (!on) { $('program-status').textContent = 'Zentrova is not running here.'; $('screenshot').hidden = true; return; }
  const s = r.answer.status;
  $('program-status').textContent = 'page ' + s.id + ' ' + s.url + ' · ' + s.countdown + ' · ' + s.state + ' · ' + s.mode + ' · passes left ' + s.passesLeft;
  document.querySelectorAll('#pages > li').forEach((li) => li.classList.toggle('current', li.dataset.id === String(s.id)));
}

function shot() {
  if (token && !$('program').hidden && !$('program-status').textContent.startsWith('Zentrova is not')) {
    const img = $('screenshot');
    img.onload = () => { img.hidden = false; };
    img.onerror = () => { img.hidden = true; };
    img.src = '/api/program/screenshot?at=' + Date.now();
  }
  setTimeout(shot, SHOT_MS);
}

async function command(name, body) {
  $('program-why').textContent = '';
  const r = await call('POST', '/api/program/' + name, body || {});
  if (!r.ok) $('program-why').textContent = r.answer.error;
  program();
}

// The screens of a list on a server, steered as zentrovactl --screen,
// --group and --all steer them; their answers in zentrovactl's lines.
function clock(seconds) {
  if (seconds === null || seconds === undefined || seconds < 0) return '-';
  const two = (n) => String(n).padStart(2, '0');
  return two(Math.floor(seconds / 3600)) + ':' + two(Math.floor(seconds / 60) % 60) + ':' + two(seconds % 60);
}

async function fleet() {
  const r = await call('GET', '/api/fleet');
  if (!r.ok) { $('fleet-note').textContent = r.answer.error; return; }
  $('fleet').hidden = !r.answer.available;
  if (!r.answer.available || !fleetOpen) return;
  $('fleet-note').textContent = r.answer.note || '';
  drawScreens(r.answer.screens);
}

function drawScreens(screens) {
  const body = $('screens').tBodies[0];
  body.replaceChildren();
  const names = new Set();
  for (const s of screens) {
    names.add(s.name); if (s.group) names.add(s.group);
    const f = s.lastFailure;
    const tr = el('tr', { 'data-name': s.name, class: s.offline ? 'offline' : 'alive' },
      el('td', { class: 'name', text: s.name }),
      el('td', { class: 'seen', text: (s.offline ? 'offline, ' : 'alive, ') + s.secondsAgo + ' s ago' }),
      el('td', { class: 'group', text: s.group || '-' }),
      el('td', { class: 'shows', text: s.id === null ? '-' : 'page ' + s.id + ' ' + (s.url || '') }),
      el('td', { class: 'state', text: s.state }),
      el('td', { class: 'countdown', text: clock(s.seconds) }),
      el('td', { class: 'failure', text: f ? f.at + ': ' + f.url + ' - ' + f.cause : '-' }),
      el('td', {}, el('button', { type: 'button', class: 'shot', text: 'Screenshot', on: { click: () => fleetShot(s.name) } })));
    body.append(tr);
  }
  $('fleet-names').replaceChildren(...[...names].sort().map((n) => el('option', { value: n })));
}

function fleetLines(a) {
  const lines = (a.screens || []).map((s) => s.screen + ': ' + s.line);
  if (a.note) lines.push(a.note);
  return lines.join('\n');
}

function fleetScope(prefix) {
  return { scope: $(prefix + '-scope').value, name: $(prefix + '-name').value };
}

async function fleetCommand(name) {
  $('command-why').textContent = ''; $('command-said').textContent = '';
  const body = Object.assign(fleetScope('command'), { command: name });
  if (name === 'show') body.id = $('command-id').value;
  const r = await call('POST', '/api/fleet/command', body);
  if (!r.ok) { $('command-why').textContent = r.answer.error; return; }
  $('command-said').textContent = fleetLines(r.answer);
  fleet();
}

async function fleetOverride(clear) {
  $('override-why').textContent = ''; $('override-said').textContent = '';
  const body = fleetScope('override');
  if (!clear) { body.url = $('override-url').value; body.for = $('override-for').value; }
  const r = await call('POST', clear ? '/api/fleet/clear' : '/api/fleet/override', body);
  if (!r.ok) { $('override-why').textContent = r.answer.error; return; }
  $('override-said').textContent = fleetLines(r.answer);
  fleet();
}

async function fleetShot(name) {
  const r = await call('POST', '/api/fleet/screenshot', { screen: name });
  $('fleet-shot').hidden = false;
  const img = $('fleet-shot-img');
  if (!r.ok) { $('fleet-shot-said').textContent = r.answer.error; img.hidden = true; return; }
  $('fleet-shot-said').textContent = fleetLines(r.answer);
  img.hidden = !r.answer.png;
  if (r.answer.png) { img.dataset.screen = name; img.src = 'data:image/png;base64,' + r.answer.png; }
}

async function poll() {
  if (token && !editing && !$('app').hidden) {
    try {
      const r = await call('GET', '/api/version');
      if (r.ok && r.answer.version !== version) await load();
      await program();
      if (fleetOpen) await fleet();
    } catch (e) { say('the server does not answer'); }
  }
  setTimeout(poll, POLL_MS);
}

document.addEventListener('DOMContentLoaded', () => {
  drawBoxes();
  $('add-more').addEventListener('click', () => { boxes = Math.min(20, boxes + 5); drawBoxes(); });
  $('add').addEventListener('submit', add);
  $('prefs').addEventListener('submit', prefs);
  $('import').addEventListener('submit', importFile);
  $('signin').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const r = await call('POST', '/api/signin', { password: $('password').value });
    $('password').value = '';
    if (!r.ok) { $('signin-why').textContent = r.answer.error; return; }
    $('signin-why').textContent = '';
    token = r.answer.token;
    enter();
  });
  $('signout').addEventListener('click', async () => { await call('POST', '/api/signout', {}); showSignIn(); });
  for (const b of document.querySelectorAll('#program-buttons button')) b.addEventListener('click', () => command(b.dataset.command));
  for (const b of document.querySelectorAll('#fleet-buttons button')) b.addEventListener('click', () => fleetCommand(b.dataset.command));
  $('fleet-command').addEventListener('submit', (ev) => ev.preventDefault());
  $('fleet-override').addEventListener('submit', (ev) => { ev.preventDefault(); fleetOverride(false); });
  $('override-clear').addEventListener('click', () => fleetOverride(true));
  $('fleet-toggle').addEventListener('click', () => {
    fleetOpen = !fleetOpen;
    $('fleet-body').hidden = !fleetOpen;
    $('fleet-toggle').textContent = fleetOpen ? 'Hide the screens' : 'Show the screens';
    $('fleet-toggle').setAttribute('aria-expanded', String(fleetOpen));
    if (fleetOpen) fleet();
  });
  start();
  setTimeout(poll, POLL_MS);
  setTimeout(shot, 500);
});
