// The page itself: its state and stored settings, requests, sign-in and sign-out, the sync and
// presence loops, and drawing. The logic without the DOM comes from the modules above.
const { newId, newToken, now, ago, matches, esc, browserLabel, isId } = Helpers;
const { cleanView, cleanNode, cleanPresence } = Clean;
const { applyLocal, changedFields } = Apply;
const { abs, artboardOf, subtree, roots, realPages } = Rights;

const $ = (sel, root = document) => root.querySelector(sel);
const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];

// Browser storage; a browser that refuses it just remembers nothing.
const store = {
  get(k) { try { return localStorage.getItem(k); } catch { return null; } },
  set(k, v) { try { localStorage.setItem(k, v); } catch { /* nothing kept */ } },
  del(k) { try { localStorage.removeItem(k); } catch { /* nothing kept */ } },
};

function storedTabs() {
  try {
    const t = JSON.parse(store.get('tc-tabs') || '[]');
    return Array.isArray(t) ? t.filter(isId) : [];
  } catch {
    return [];
  }
}

const SORTS = ['edited', 'name', 'project'];
const S = {
  key: store.get('tc-key') || '', me: null, V: null, out: [], busy: false, status: '', home: true,
  tabs: storedTabs(), active: null, page: {}, sel: null, team: store.get('tc-team'), proj: null, q: '',
  rt: 'design', lt: 'design', tool: 'move', view: {}, cursor: null, drag: null, renaming: null,
  showResolved: false, focusComment: null, fmt: 'png', scale: 2, nav: 'recent', filter: 'all',
  sort: SORTS.includes(store.get('tc-sort')) ? store.get('tc-sort') : 'edited', list: store.get('tc-view') === 'list',
  leftHidden: store.get('tc-left') === '0', rightHidden: store.get('tc-right') === '0', follow: null,
  // A password change in flight: it ends this session and hands over a new one.
  rekey: null,
};
// Every tab of the browser counts as its own window.
const CLIENT = newId().slice(-12);
const HIST = WebHistory.create();

const ONLINE = 'Online';
const OFFLINE = 'Offline – retrying';
const SYNC_MS = 1200;
const PRESENCE_MS = 250;
const DEBOUNCE_MS = 150;
const PRESENCE_FRESH_MS = 2000;
// Each sync body stays well under the server's 8 MiB cut.
const BATCH_BYTES = 4 * 1024 * 1024;

// ---- the view and rights ----
const fileById = (id) => (S.V ? S.V.files.find((f) => f.id === id) : undefined);
const projectById = (id) => (S.V ? S.V.projects.find((p) => p.id === id) : undefined);
const role = (user, team) => Rights.role(S.V, user, team);
const canSeeProject = (user, project) => Rights.canSeeProject(S.V, user, project);
const fileRole = (user, file) => Rights.fileRole(S.V, user, file);
const canEdit = (file) => !!file && Rights.canEdit(S.V, S.me, file);
const canComment = (file) => !!file && Rights.canComment(S.V, S.me, file);
const uname = (id) => Rights.uname(S.V, id);
const curPage = (file) => Rights.curPage(file, S.page);
const meUser = () => (S.V ? S.V.users.find((u) => u.id === S.me) : undefined);

// ---- small screen helpers ----
let toastTimer = null;
function toast(text) {
  const t = $('#toast');
  t.textContent = text;
  t.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { t.hidden = true; }, 3200);
}

function copyText(text) {
  try {
    navigator.clipboard.writeText(text).catch(() => {});
  } catch { /* the clipboard needs https or localhost */ }
}

// Replaces an area's HTML only when it changed, so a redraw between a press and its release
// does not swallow the click.
function setHTML(el, html) {
  if (el._html === html) return;
  el._html = html;
  el.innerHTML = html;
}

function closeWindows() {
  $$('.veil, .menu').forEach((el) => el.remove());
}

function modal(html, onOk) {
  closeWindows();
  const veil = document.createElement('div');
  veil.className = 'veil';
  veil.innerHTML = `<div class="win">${html}<div class="btns"><button data-act="cancel">Cancel</button>`
    + `<button class="primary" data-act="ok">OK</button></div></div>`;
  const close = () => veil.remove();
  const ok = () => { if (onOk(veil) !== false) close(); };
  veil.addEventListener('click', (e) => {
    if (e.target === veil || e.target.dataset.act === 'cancel') close();
    else if (e.target.dataset.act === 'ok') ok();
  });
  veil.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') close();
    else if (e.key === 'Enter' && e.target.matches('input')) ok();
  });
  document.body.appendChild(veil);
  const first = $('input, textarea, select', veil);
  if (first) first.focus();
  return veil;
}

function sheet(title) {
  closeWindows();
  const veil = document.createElement('div');
  veil.className = 'veil';
  veil.innerHTML = `<div class="win"><h3>${esc(title)}</h3><div class="body"></div><div class="btns">`
    + `<button data-act="close">Close</button></div></div>`;
  veil.addEventListener('click', (e) => { if (e.target === veil || e.target.dataset.act === 'close') veil.remove(); });
  document.body.appendChild(veil);
  return $('.body', veil);
}

function menu(x, y, html, onPick) {
  $$('.menu').forEach((el) => el.remove());
  const m = document.createElement('div');
  m.className = 'menu';
  m.style.left = x + 'px';
  m.style.top = y + 'px';
  m.innerHTML = html;
  m.addEventListener('click', (e) => {
    const item = e.target.closest('[data-mi]');
    if (!item) return;
    m.remove();
    onPick(item.dataset.mi);
  });
  document.body.appendChild(m);
  return m;
}
document.addEventListener('mousedown', (e) => {
  if (!e.target.closest('.menu')) $$('.menu').forEach((el) => el.remove());
}, true);
// Escape closes the open menu, else the topmost window, wherever the keyboard is; the key goes
// no further, so the editor does not also act on it.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape') return;
  const open = $$('.menu').concat($$('.veil'));
  if (!open.length) return;
  const menus = $$('.menu');
  if (menus.length) menus.forEach((el) => el.remove());
  else open[open.length - 1].remove();
  e.preventDefault();
  e.stopImmediatePropagation();
}, true);

// Cmd/Ctrl+A selects the text of the field that has the keyboard; elsewhere it would select the
// whole interface, and a Cmd/Ctrl+C after it would copy that text instead of a reference.
document.addEventListener('keydown', (e) => {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== 'a') return;
  const t = e.target;
  if (t.matches && (t.matches('input, textarea, select') || t.isContentEditable)) return;
  e.preventDefault();
});

// ---- requests ----
class SessionEnded extends Error {}

// How long a request may wait for its answer to begin, and then for the whole answer to arrive. A
// hung server must not look online: a sync answer that has not begun after a few seconds counts as
// a failure. A large view still has time to download once it has begun.
const ANSWER_MS = 15000;
const SYNC_ANSWER_MS = 4000;
// A large body takes longer to send and to apply: it gets one more second per 256 KiB.
const syncDeadline = (bytes) => SYNC_ANSWER_MS + Math.ceil(bytes / 256);
const BODY_MS = 60000;

// fetch with deadlines: `answerMs` for the answer's head, then BODY_MS for its body, read here as
// text. A request past either deadline is aborted and fails like a network failure.
async function fetchWithin(path, init, answerMs = ANSWER_MS) {
  const stop = new AbortController();
  let timer = setTimeout(() => stop.abort(), answerMs);
  try {
    const res = await fetch(path, Object.assign({}, init, { signal: stop.signal }));
    clearTimeout(timer);
    timer = setTimeout(() => stop.abort(), BODY_MS);
    const text = await res.text();
    return { status: res.status, ok: res.ok, text };
  } finally {
    clearTimeout(timer);
  }
}

const parseJson = (text) => {
  try {
    const d = JSON.parse(text);
    return d !== null && typeof d === 'object' ? d : null;
  } catch {
    return null;
  }
};

// A request with the bearer key; the answer's JSON, or null when it is not JSON. A 401 ends the
// session and throws.
async function api(method, path, body, answerMs = ANSWER_MS) {
  const key = S.key;
  const text = body === undefined ? undefined : JSON.stringify(body);
  const res = await fetchWithin(path, {
    method,
    headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' },
    body: text,
  }, typeof answerMs === 'function' ? answerMs(text ? text.length : 0) : answerMs);
  if (res.status === 401) {
    sessionEnded(key);
    throw new SessionEnded('Your session ended');
  }
  return { status: res.status, ok: res.ok, data: parseJson(res.text) };
}

// The changes waiting to be sent (those out with a sync request too) are kept in this tab's
// session storage until the server has them, so a reload does not lose them. The batch out keeps
// the id it was first sent with until it is answered: sent again after a failure, also after a
// reload, it goes alone and under that id, so the server applies it once however often it
// arrives.
const OUTBOX = 'tc-out';
const OUTBOX_BATCH = 'tc-out-batch';  // {batch, ops}: the first `ops` entries of the outbox form it
let sending = [];
let sendingId = '';
const waiting = () => sending.length + S.out.length;
function keepOutbox() {
  try {
    if (waiting()) sessionStorage.setItem(OUTBOX, JSON.stringify(sending.concat(S.out)));
    else sessionStorage.removeItem(OUTBOX);
    if (sending.length && sendingId) sessionStorage.setItem(OUTBOX_BATCH, JSON.stringify({ batch: sendingId, ops: sending.length }));
    else sessionStorage.removeItem(OUTBOX_BATCH);
  } catch { /* a browser that refuses storage keeps them in memory only */ }
}
// The saved outbox: the batch that was out ({batch, sending}) and the changes after it.
function storedOutbox() {
  const none = { batch: '', sending: [], out: [] };
  try {
    const saved = JSON.parse(sessionStorage.getItem(OUTBOX) || '[]');
    if (!Array.isArray(saved)) return none;
    const ops = saved.filter((o) => o && typeof o === 'object' && typeof o.op === 'string');
    const b = JSON.parse(sessionStorage.getItem(OUTBOX_BATCH) || 'null');
    const whole = ops.length === saved.length;
    if (whole && b && typeof b.batch === 'string' && b.batch && b.batch.length <= 64 && Number.isInteger(b.ops) && b.ops > 0 && b.ops <= ops.length)
      return { batch: b.batch, sending: ops.slice(0, b.ops), out: ops.slice(b.ops) };
    return { batch: '', sending: [], out: ops };
  } catch {
    return none;
  }
}

// ---- sign-in and sign-out ----
function showLogin(message) {
  stopTimers();
  closeWindows();
  $('#app').hidden = true;
  $('#login').hidden = false;
  const line = $('#login-msg');
  line.textContent = message || 'Sign in with your email and password.';
  line.className = message ? '' : 'muted';
  $('#login-err').textContent = '';
  $('#email').focus();
}

const UNREACHABLE = 'Can’t reach the server. Check your connection and try again.';

function adopt(key) {
  S.key = key;
  store.set('tc-key', key);
  start();
}

async function signin(e) {
  e.preventDefault();
  const err = $('#login-err');
  const email = $('#email').value.trim();
  const password = $('#password').value;
  if (!email || !password) {
    err.textContent = 'Enter your email and password.';
    return;
  }
  const btn = $('#signin');
  btn.disabled = true;
  btn.textContent = 'Signing in…';
  err.textContent = '';
  try {
    const res = await fetchWithin('/api/login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email, password, kind: 'web', label: browserLabel(navigator.userAgent) }),
    });
    const d = parseJson(res.text) || {};
    if (!res.ok || typeof d.token !== 'string') {
      err.textContent = typeof d.error === 'string' ? d.error : `Could not sign in (error ${res.status}).`;
    } else {
      $('#password').value = '';
      adopt(d.token);
    }
  } catch {
    err.textContent = UNREACHABLE;
  }
  btn.disabled = false;
  btn.textContent = 'Sign in';
}

async function signinKey(e) {
  e.preventDefault();
  const err = $('#login-err');
  const key = $('#key').value.trim();
  if (!key) {
    err.textContent = 'Enter your personal key.';
    return;
  }
  err.textContent = '';
  try {
    const res = await fetchWithin('/api/me', { headers: { Authorization: 'Bearer ' + key } });
    const d = parseJson(res.text) || {};
    if (res.status === 401 && d.error && d.error !== 'Sign in first') {
      err.textContent = 'This key no longer works. Sign in with your email and password.';
    } else if (!res.ok) {
      err.textContent = 'This key is not known here.';
    } else {
      $('#key').value = '';
      adopt(key);
    }
  } catch {
    err.textContent = UNREACHABLE;
  }
}

// Forgets the key and everything made with it in this tab.
function forget() {
  S.key = '';
  S.V = null;
  S.me = null;
  S.out = [];
  sending = [];
  sendingId = '';
  serverNodes = new Map();
  keepOutbox();
  S.sel = null;
  S.drag = null;
  HIST.clear();
}

// Other devices stay signed in.
function signout() {
  const old = S.key;
  store.del('tc-key');
  forget();
  showLogin();
  fetchWithin('/api/logout', { method: 'POST', headers: { Authorization: 'Bearer ' + old } }).catch(() => {});
}

function sessionEnded(sent) {
  if (sent !== S.key) return;
  // The password change that ended this session may not have handed over the new one yet.
  if (S.rekey) {
    S.rekey.then(() => sessionEnded(sent));
    return;
  }
  // Another tab signed in again or changed the password: carry on with its key.
  const stored = store.get('tc-key');
  if (stored && stored !== sent) {
    S.key = stored;
    return;
  }
  store.del('tc-key');
  forget();
  showLogin('Your session ended. Please sign in again.');
}

window.addEventListener('storage', (e) => {
  if (e.key === 'tc-theme') applyTheme();
  if ((e.key === 'tc-key' || e.key === null) && !store.get('tc-key') && S.key) {
    forget();
    showLogin();
  }
});

// ---- theme: light, dark or the system's; dark unless chosen ----
const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');
function applyTheme() {
  const pref = store.get('tc-theme');
  const dark = pref === 'light' ? false : pref === 'system' ? darkScheme.matches : true;
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}
darkScheme.addEventListener('change', applyTheme);

// ---- the sync loop ----
let timers = [];
let syncTimer = null;
let inflight = null;
let presenceBusy = false;
let presenceAt = 0;
let opening = false;

function stopTimers() {
  for (const t of timers) clearInterval(t);
  timers = [];
  clearTimeout(syncTimer);
}

function scheduleSync(ms = DEBOUNCE_MS) {
  clearTimeout(syncTimer);
  syncTimer = setTimeout(sync, ms);
}

function myPresence() {
  if (S.home || !S.active) return null;
  return {
    user_id: '', name: '', color: '', file_id: S.active, cursor: S.cursor ? [S.cursor.x, S.cursor.y] : null,
    selection: S.sel ? [S.sel] : [], working_on: [], is_agent: false, seen: 0, client: CLIENT, page: S.page[S.active] || '',
  };
}

// The front of the queue, in order, as much as keeps the body under the cap.
const takeBatch = () => S.out.splice(0, Helpers.batchLength(S.out, BATCH_BYTES));

function sync() {
  if (S.busy || !S.key) return inflight || Promise.resolve();
  S.busy = true;
  inflight = syncRound().finally(() => {
    S.busy = false;
    inflight = null;
  });
  return inflight;
}

// A new batch id: 32 hexadecimal digits.
const newBatchId = () => newToken(16);

async function syncRound() {
  const key = S.key;
  // A batch whose answer never came goes again as it was; otherwise the front of the queue goes
  // as a new one.
  if (!sending.length) {
    sending = takeBatch();
    sendingId = sending.length ? newBatchId() : '';
    keepOutbox();
  }
  const ops = sending;
  const batch = sendingId;
  const presence = myPresence();
  const answered = () => {
    sending = [];
    sendingId = '';
    keepOutbox();
  };
  let res;
  try {
    res = await api('POST', '/api/sync', batch ? { batch, ops, presence } : { ops, presence }, syncDeadline);
  } catch (e) {
    // After an ended session the queue went with the key, unless another tab's key was adopted;
    // the batch waits to go again under its id.
    if (S.key && (S.key === key || e instanceof SessionEnded)) {
      if (!(e instanceof SessionEnded)) offline();
    }
    return;
  }
  if (S.key !== key) return;
  const d = res.data;
  if (res.status === 400 || (res.status === 413 && ops.length === 1)) {
    // A batch the server could not read, or one change too large for it to take: sending it
    // again cannot help. That batch alone is dropped, and said once.
    answered();
    const said = res.status === 400 ? 'the changes did not read' : 'the change is too large';
    toast('Not saved: ' + (d && typeof d.error === 'string' ? d.error : said));
    scheduleSync(0);
    return;
  }
  const view = res.ok && d ? cleanView(d.view, keptNodes) : null;
  if (!view) {
    offline();
    return;
  }
  // The presence channel's records of the open file are newer than the sync's.
  const open = !S.home && S.active;
  const kept = open && S.V && Date.now() - presenceAt < PRESENCE_FRESH_MS
    ? S.V.presence.filter((p) => p.file_id === S.active) : null;
  // The server has these changes now.
  answered();
  if (typeof d.me === 'string') S.me = d.me;
  serverNodes = new Map(view.files.map((f) => [f.id, { version: f.version, nodes: f.nodes.slice() }]));
  S.V = view;
  S.status = ONLINE;
  if (kept) view.presence = view.presence.filter((p) => p.file_id !== S.active).concat(kept);
  for (const err of Array.isArray(d.errors) ? d.errors : []) toast('Not saved: ' + err);
  // Changes made while the request was out are still to be sent; keep them in sight.
  for (const op of S.out) applyLocal(view, op);
  keepGesture();
  if (opening) {
    opening = false;
    openFromAddress();
  }
  render();
  if (S.out.length) scheduleSync(0);
}

// The nodes of each file as the server last sent them, by version. A file whose version has not
// moved keeps its node objects, so the stage can skip all that is unchanged. Nothing here changes
// these objects in place: local edits put new node objects into the view's own node lists.
let serverNodes = new Map();
function keptNodes(id, version) {
  const b = serverNodes.get(id);
  if (!b) return null;
  return b.version === version ? b.nodes : { earlier: b.nodes };
}

function offline() {
  S.status = OFFLINE;
  renderTabs();
}

async function presenceTick() {
  if (presenceBusy || !S.key || !S.V || S.home || !S.active) return;
  presenceBusy = true;
  const key = S.key;
  const mine = myPresence();
  try {
    const res = await api('POST', '/api/presence', { presence: mine }, SYNC_ANSWER_MS);
    if (S.key === key && S.V && res.ok && res.data) {
      const list = cleanPresence(res.data.presence).filter((p) => p.file_id === mine.file_id);
      S.V.presence = S.V.presence.filter((p) => p.file_id !== mine.file_id).concat(list);
      presenceAt = Date.now();
      if (!S.home) presenceChanged();
      renderTabs();
    }
  } catch { /* the next tick tries again */ }
  presenceBusy = false;
}

// Queues a change, shows it at once and records it for undo.
const TRACKED = ['upsert_nodes', 'delete_nodes', 'reorder_node'];
function send(op, opts = {}) {
  if (op.op === 'upsert_nodes' || op.op === 'delete_nodes') warnAI(op);
  const file = TRACKED.includes(op.op) && !opts.replay ? fileById(op.file_id) : null;
  // Node objects are never changed in place, so the list as it stands is the before-image.
  const before = file ? opts.before || file.nodes.slice() : null;
  // A deletion lets go of the comments pinned to what it removes: their pins go into the step.
  const pins = file && op.op === 'delete_nodes' ? (file.comments || []).map((c) => WebHistory.clone(c)) : [];
  // Each node the file held goes out with the fields this change made to it, so the server
  // sets only those and keeps what others changed in its other fields since this page heard.
  if (file && op.op === 'upsert_nodes' && !op.fields) {
    const was = new Map(before.map((n) => [n.id, n]));
    const fields = {};
    for (const n of op.nodes) if (was.has(n.id)) fields[n.id] = changedFields(was.get(n.id), n);
    if (Object.keys(fields).length) op.fields = fields;
  }
  S.out.push(op);
  keepOutbox();
  applyLocal(S.V, op);
  if (file) HIST.record(WebHistory.diff(file.id, before, file.nodes, pins, pins.length ? file.comments : []), opts.key || null);
  render();
  scheduleSync(DEBOUNCE_MS);
}

// ---- starting ----
function showApp() {
  $('#login').hidden = true;
  $('#app').hidden = false;
}

async function start() {
  showApp();
  stopTimers();
  if (inflight) await inflight;
  opening = true;
  await sync();
  if (!S.key) return;
  // Without a view yet (the server is out of reach) the timer keeps trying; the address is
  // read once the first view arrives.
  timers.push(setInterval(sync, SYNC_MS), setInterval(presenceTick, PRESENCE_MS));
  if (!S.V) render();
}

// Opens the file, and selects the node, that the address names ("#file" or "#file/node").
function openFromAddress() {
  S.tabs = S.tabs.filter((id) => fileById(id));
  store.set('tc-tabs', JSON.stringify(S.tabs));
  const m = /^#([^/]+)(?:\/(.+))?$/.exec(location.hash);
  const file = m && fileById(decodeURIComponent(m[1]));
  if (!file) return;
  const target = m[2] && file.nodes.find((n) => n.id === decodeURIComponent(m[2]));
  openFile(file.id);
  if (target) {
    const board = artboardOf(file, target);
    if (realPages(file).some((p) => p.id === board.page)) S.page[file.id] = board.page;
    S.sel = target.id;
    fit();
  }
}

// ---- drawing ----
function render() {
  if (!S.V) {
    renderTabs();
    return;
  }
  if (!S.V.teams.some((t) => t.id === S.team)) S.team = S.V.teams.length ? S.V.teams[0].id : null;
  const tabs = S.tabs.filter((id) => fileById(id));
  if (tabs.length !== S.tabs.length) {
    S.tabs = tabs;
    store.set('tc-tabs', JSON.stringify(tabs));
  }
  if (!S.home && !fileById(S.active)) {
    S.home = true;
    S.active = null;
  }
  renderTabs();
  $('#home').hidden = !S.home;
  $('#editor').hidden = S.home;
  if (S.home) renderHome(); else renderEditor();
}

// ---- wiring ----
function boot() {
  applyTheme();
  $('#pw-form').addEventListener('submit', signin);
  $('#key-form').addEventListener('submit', signinKey);
  $('#show-key').addEventListener('click', (e) => {
    e.preventDefault();
    $('#key-form').hidden = !$('#key-form').hidden;
    if (!$('#key-form').hidden) $('#key').focus();
  });
  // Old desktop programs left the key in the address; it is never read.
  if (location.hash.startsWith('#key=')) history.replaceState(null, '', location.pathname + location.search);
  // Changes a reload interrupted go out with the first sync.
  if (S.key) {
    const saved = storedOutbox();
    sending = saved.sending;
    sendingId = saved.batch;
    S.out = saved.out.concat(S.out);
  } else {
    keepOutbox();
  }
  // Leaving the page while changes wait to be sent asks first.
  window.addEventListener('beforeunload', (e) => {
    if (!S.key || !waiting()) return;
    e.preventDefault();
    e.returnValue = '';
  });
  if (S.key) start(); else showLogin();
}
