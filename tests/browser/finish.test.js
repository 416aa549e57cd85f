// The browser client as a person meets it at 1440×900 against tarvo-server: nothing typed or
// queued is lost (the comment box, a hung server, a reload), the canvas never selects page text,
// long names and words stay inside their panels, ten tabs all stay reachable, PNG exports use the
// canvas's fonts, and a sync redraws only what it changed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const browsers = require('./chromium');
const server = require('./server');
const { until, node } = server;
const teams = require('./teams');

const binary = process.argv[2];
// Where the screenshots of the tab bar and of a long comment are kept.
const artefacts = process.argv[3] || path.join(process.cwd(), 'artefacts');
let srv;
let browser;

const LONG = 'Quarterly planning board for the northern region marketing and sales teams';

// The team workspace plus nine files with long names, a long artboard name and a text for the
// font comparison.
function workspace() {
  const ws = teams.workspace();
  const f1 = ws.files[0];
  f1.nodes.push(node('words', 'a1', 'Text', 'Words', 100, 320, 560, 60,
    { text: 'Hamburgefonstiv 0123', style: { font_size: 40, color: '#111111' } }));
  for (let i = 1; i <= 9; i++) {
    ws.files.push({
      id: 'long' + i, project_id: 'p1', name: `${LONG} ${i}`, created_by: 'ann',
      pages: [{ id: 'pg1', name: 'Page', icon: '', divider: false }],
      nodes: [node('b1', null, 'Artboard', `${LONG} artboard`, 0, 0, 400, 300, { style: { fill: '#ffffff' } })],
      comments: [], shared_with: [], links: [], version: 1, updated: 1700000000, archived: false, kind: 'Design', editors: [],
    });
  }
  return ws;
}

test.before(async () => {
  srv = await server.start(binary, workspace());
  browser = await browsers.browser();
});

test.after(async () => {
  if (browser) await browser.close();
  if (srv) await srv.stop();
});

// A signed-in page at 1440×900 on the file at the fragment; it notes page errors, console
// errors, failed requests and error answers, except those the test expects. Dialogs are accepted
// and kept in page.dialogs.
async function editor(key, hash, expected = [], init = null) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  browsers.watch(page, expected, (d) => d.type());
  await context.addInitScript(([k, more]) => {
    if (!sessionStorage.getItem('tc-started')) {
      localStorage.setItem('tc-key', k);
      if (more) for (const [name, value] of Object.entries(more)) localStorage.setItem(name, value);
      sessionStorage.setItem('tc-started', '1');
    }
    window.copied = [];
    navigator.clipboard.writeText = (t) => { window.copied.push(t); return Promise.resolve(); };
  }, [key, init]);
  await page.goto(srv.base + '/app' + hash);
  await page.waitForFunction(() => S.status === 'Online' && S.V !== null && !S.home && S.view[S.active]);
  return page;
}

async function done(page) {
  assert.deepEqual(page.problems(), []);
  await page.context().close();
}

async function syncAs(key, ops = []) {
  const res = await fetch(srv.base + '/api/sync', {
    method: 'POST', headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' },
    body: JSON.stringify({ ops }),
  });
  assert.equal(res.status, 200);
  return res.json();
}
const serverFile = async (id) => (await syncAs('key-ann')).view.files.find((f) => f.id === id);

async function screenOf(page, x, y) {
  const vp = await page.locator('#vp').boundingBox();
  const v = await page.evaluate(() => S.view[S.active]);
  return { x: vp.x + v.x + x * v.z, y: vp.y + v.y + y * v.z };
}

// Puts the view at zoom 1 with the canvas origin at (x, y) of the viewport.
const viewAt = (page, x, y) => page.evaluate(([vx, vy]) => {
  S.view[S.active] = { z: 1, x: vx, y: vy };
  render();
}, [x, y]);

const pillText = (page) => page.evaluate(() => document.querySelector('#pill').textContent);

test('a comment typed right after the press that opened its box reaches the server', async () => {
  const page = await editor('key-ann', '#f1');
  await viewAt(page, 40, 60);
  await page.keyboard.press('c');
  const at = await screenOf(page, 300, 150);
  await page.mouse.click(at.x, at.y);
  // The keys go to the box, not to the tool shortcuts (r, a, t would switch tools).
  await page.keyboard.type('great');
  assert.equal(await page.evaluate(() => S.tool), 'comment');
  assert.equal(await page.locator('#cbox textarea').inputValue(), 'great');
  // A stray key after the box lost the keyboard switches the tool but keeps the typed comment.
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('r');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#cbox textarea').inputValue(), 'great');
  // A press on the canvas with the comment tool takes the box back instead of opening another.
  await page.keyboard.press('c');
  await page.mouse.click(at.x + 400, at.y + 250);
  await page.keyboard.type(' work');
  await page.click('#cbox [data-c="ok"]');
  await until('the comment on the server', async () => (await serverFile('f1')).comments.some((c) => c.text === 'great work'));
  await page.locator('#cbox').waitFor({ state: 'detached' });
  await done(page);
});

test('the comment box opened near the right edge stays inside the canvas and sends', async () => {
  const page = await editor('key-ann', '#f1');
  await page.keyboard.press('c');
  const vp = await page.locator('#vp').boundingBox();
  await page.mouse.click(vp.x + vp.width - 60, vp.y + vp.height / 2);
  const box = await page.locator('#cbox').boundingBox();
  assert.ok(box.x >= vp.x && box.x + box.width <= vp.x + vp.width, JSON.stringify({ box, vp }));
  assert.ok(box.y >= vp.y && box.y + box.height <= vp.y + vp.height, JSON.stringify({ box, vp }));
  for (const b of ['cancel', 'ok']) {
    const r = await page.locator(`#cbox [data-c="${b}"]`).boundingBox();
    assert.ok(r.x + r.width <= vp.x + vp.width && r.y + r.height <= vp.y + vp.height, b);
  }
  await page.keyboard.type('near the edge');
  await page.click('#cbox [data-c="ok"]');
  await until('the comment on the server', async () => (await serverFile('f1')).comments.some((c) => c.text === 'near the edge'));
  await done(page);
});

test('drags and double-clicks on the canvas select no page text, and Ctrl+C copies the reference', async () => {
  const page = await editor('key-ann', '#f1');
  await viewAt(page, 40, 60);
  const title = await page.locator('#stage [data-id="title"]').boundingBox();
  const words = await page.locator('#stage [data-id="words"]').boundingBox();
  // A pan from the empty canvas across both texts, and one (Alt held) from one text over the other.
  const vp = await page.locator('#vp').boundingBox();
  for (const [from, to, alt] of [[{ x: vp.x + 10, y: words.y + 20 }, { x: words.x + words.width + 20, y: title.y + 5 }, false],
    [{ x: words.x + 10, y: words.y + 20 }, { x: title.x + title.width - 5, y: title.y + 10 }, true]]) {
    if (alt) await page.keyboard.down('Alt');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await page.mouse.up();
    if (alt) await page.keyboard.up('Alt');
    assert.equal(await page.evaluate(() => String(window.getSelection())), '');
  }
  await viewAt(page, 40, 60);
  await page.mouse.dblclick(title.x + 20, title.y + 10);
  await page.mouse.click(title.x + 20, title.y + 10, { clickCount: 3 });
  assert.equal(await page.evaluate(() => String(window.getSelection())), '');
  assert.equal(await page.evaluate(() => S.sel), 'title');
  await page.keyboard.press('Control+c');
  await page.waitForFunction(() => window.copied.some((t) => t.includes('File: f1') && t.includes('title')));
  await done(page);
});

test('a stopped server turns the pill offline within its deadline, and every queued change arrives after', async () => {
  const page = await editor('key-ann', '#f1', [/failed: .*\/api\/(sync|presence) net::ERR_ABORTED$/]);
  await viewAt(page, 40, 60);
  await page.waitForFunction(() => document.querySelector('#pill').textContent.startsWith('Online'));
  const card = await page.locator('#stage [data-id="card"]').boundingBox();
  await page.mouse.click(card.x + 5, card.y + 5);
  const before = (await serverFile('f1')).nodes.find((n) => n.id === 'card');
  process.kill(srv.pid, 'SIGSTOP');
  let stopped = true;
  try {
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Shift+ArrowDown');
    // The sync's deadline ends the wait for the stopped server: the pill turns, where a request
    // without one would leave it online for ever.
    await page.waitForFunction(() => document.querySelector('#pill').textContent === 'Offline – retrying', null, { timeout: 15000 });
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => S.out.length + sending.length), 3);
    process.kill(srv.pid, 'SIGCONT');
    stopped = false;
    await page.waitForFunction(() => S.status === 'Online' && S.out.length === 0 && sending.length === 0, null, { timeout: 20000 });
    await until('the moves on the server', async () => {
      const n = (await serverFile('f1')).nodes.find((m) => m.id === 'card');
      return n.x === before.x + 2 && n.y === before.y + 10;
    });
    await page.waitForFunction(() => document.querySelector('#pill').textContent.startsWith('Online'));
  } finally {
    if (stopped) process.kill(srv.pid, 'SIGCONT');
  }
  await done(page);
});

test('a batch sent again while the server was stopped is applied once: one link, one file, the rename once, no false toast', async () => {
  const page = await editor('key-ann', '#f1', [/failed: .*\/api\/(sync|presence) net::ERR_ABORTED$/]);
  await viewAt(page, 40, 60);
  await page.waitForFunction(() => S.status === 'Online' && !waiting());
  await page.evaluate(() => {
    window.toasts = [];
    new MutationObserver(() => window.toasts.push(document.querySelector('#toast').textContent))
      .observe(document.querySelector('#toast'), { childList: true, characterData: true, subtree: true });
  });
  // Every sync body that carried the batch, as the page sent it.
  const bodies = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/sync')) bodies.push(r.postData() || ''); });
  const before = await serverFile('f1');
  process.kill(srv.pid, 'SIGSTOP');
  let stopped = true;
  try {
    await page.evaluate(() => {
      send({ op: 'create_link', file_id: 'f1', link: { token: 'tok-once', label: 'Once', can_comment: true, created: now(), revoked: false } });
      const artboard = { id: 'nb1', parent: null, kind: 'Artboard', name: 'Frame', x: 0, y: 0, w: 400, h: 300, style: { absolute: false, align_items: 'Start', color: '#111111', fill: '#ffffff', fill_width: false, font_size: 16, font_weight: 400, gap: 0, hug_height: false, hug_width: false, layout: 'Free', opacity: 1, padding: 0, radius: 0, stroke: null, stroke_width: 0, text_align: 'Start' },
        text: '', visible: true, locked: false, tag: '', updated_by: '', page: '' };
      send({ op: 'create_file', id: 'fonce', project_id: 'p1', name: 'Made once', nodes: [artboard], pages: [], comments: [] });
    });
    await page.waitForFunction(() => sending.length === 2);
    const batch = await page.evaluate(() => sendingId);
    assert.match(batch, /^[0-9a-f]{32}$/);
    await page.evaluate(() => send({ op: 'rename_file', id: 'f1', name: 'Renamed once' }));
    // Past the deadline the page goes offline and sends the batch again, alone, under its id;
    // the rename waits behind it.
    await page.waitForFunction(() => S.status === 'Offline – retrying', null, { timeout: 15000 });
    await until('the batch sent again', async () => bodies.filter((b) => b.includes(batch)).length >= 2);
    for (const b of bodies.filter((x) => x.includes(batch))) {
      const sent = JSON.parse(b);
      assert.equal(sent.batch, batch);
      assert.deepEqual(sent.ops.map((o) => o.op), ['create_link', 'create_file']);
    }
    assert.equal(await page.evaluate(() => JSON.parse(sessionStorage.getItem('tc-out-batch')).batch), batch);
    process.kill(srv.pid, 'SIGCONT');
    stopped = false;
    await page.waitForFunction(() => S.status === 'Online' && !waiting(), null, { timeout: 30000 });
  } finally {
    if (stopped) process.kill(srv.pid, 'SIGCONT');
  }
  const after = await serverFile('f1');
  assert.equal(after.links.filter((l) => l.token === 'tok-once').length, 1);
  assert.equal(after.name, 'Renamed once');
  // The link and the rename, each applied once.
  assert.equal(after.version, before.version + 2);
  const { view } = await syncAs('key-ann');
  assert.equal(view.files.filter((f) => f.id === 'fonce').length, 1);
  assert.deepEqual(await page.evaluate(() => window.toasts.filter((t) => t.startsWith('Not saved'))), []);
  await done(page);
});

test('a change waiting to be sent asks before the page goes and survives a reload', async () => {
  // The routed sync fails while the page is offline; the reload cuts the presence post short.
  const page = await editor('key-ann', '#f1', [/failed: .*\/api\/sync net::ERR_FAILED$/, /^console: .* net::ERR_FAILED at .*\/api\/sync$/,
    /failed: .*\/api\/(presence|sync) net::ERR_ABORTED$/]);
  await viewAt(page, 40, 60);
  await page.route('**/api/sync', (route) => route.abort('failed'));
  const card = await page.locator('#stage [data-id="card"]').boundingBox();
  await page.mouse.click(card.x + 5, card.y + 5);
  const before = (await serverFile('f1')).nodes.find((n) => n.id === 'card');
  await page.keyboard.press('Shift+ArrowRight');
  await page.waitForFunction(() => S.status === 'Offline – retrying');
  assert.equal(await page.evaluate(() => JSON.parse(sessionStorage.getItem('tc-out')).length), 1);
  await page.reload();
  assert.deepEqual(page.dialogs, ['beforeunload']);
  // Still offline after the reload: the change is back in the queue and on the screen.
  await page.waitForFunction(() => S.out.length === 1 || sending.length === 1);
  await page.unroute('**/api/sync');
  await page.waitForFunction(() => S.status === 'Online' && S.out.length === 0 && sending.length === 0);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('tc-out')), null);
  await until('the move on the server', async () => (await serverFile('f1')).nodes.find((n) => n.id === 'card').x === before.x + 10);
  await page.waitForFunction((x) => fileById('f1').nodes.find((n) => n.id === 'card').x === x, before.x + 10);
  // Nothing waits now, so leaving asks nothing.
  await page.reload();
  assert.deepEqual(page.dialogs, ['beforeunload']);
  await done(page);
});

// Whether the element lies within the box (1 px of rounding allowed).
const inside = (r, box) => r.x >= box.x - 1 && r.y >= box.y - 1 && r.x + r.width <= box.x + box.width + 1
  && r.y + r.height <= box.y + box.height + 1;

test('long names and nine tabs keep every control on one line inside its panel', async () => {
  const tabs = JSON.stringify([1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => 'long' + i));
  const page = await editor('key-ann', '#long9', [], { 'tc-tabs': tabs });
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tablist .tab').length === 9);
  await page.evaluate(() => document.fonts.ready);
  const bar = await page.locator('#tabs').boundingBox();
  const controls = ['[data-tab="home"].tab', '.tab-new', '#pill', '#download', '#account', '#toggle-right', '#theme'];
  const boxes = {};
  for (const sel of controls) {
    boxes[sel] = await page.locator('#tabs ' + sel).boundingBox();
    assert.ok(inside(boxes[sel], bar), sel + ' ' + JSON.stringify(boxes[sel]));
    assert.ok(boxes[sel].height <= 32, `${sel} is ${boxes[sel].height} px high`);
  }
  // One line: everything on the bar shares its middle, and the controls do not overlap.
  const mid = (r) => r.y + r.height / 2;
  for (const sel of controls) assert.ok(Math.abs(mid(boxes[sel]) - mid(bar)) <= 2, sel);
  const right = ['#pill', '#download', '#account', '#toggle-right', '#theme'].map((s) => boxes[s]);
  for (let i = 1; i < right.length; i++) assert.ok(right[i].x >= right[i - 1].x + right[i - 1].width, 'overlap ' + i);
  const list = await page.locator('#tabs .tablist').boundingBox();
  assert.ok(list.x + list.width <= boxes['.tab-new'].x + 1, JSON.stringify([list, boxes]));
  for (const t of await page.locator('#tabs .tablist .tab:not([hidden])').all()) {
    const r = await t.boundingBox();
    assert.ok(r.height <= 32 && Math.abs(mid(r) - mid(bar)) <= 2);
  }
  // The tab names are elided, with the whole name as the tooltip.
  const tab = page.locator('#tabs [data-tab="long9"]');
  assert.equal(await tab.getAttribute('title'), `${LONG} 9`);
  assert.ok(await tab.locator('.name').evaluate((el) => el.scrollWidth > el.clientWidth));

  // The right panel: the export button and the artboard list stay inside it.
  const panel = await page.locator('#right').boundingBox();
  const exportBtn = page.locator('#right [data-act="export"]');
  assert.ok(inside(await exportBtn.boundingBox(), panel));
  assert.equal(await exportBtn.getAttribute('title'), 'Export Page');
  assert.ok(await page.locator('#right').evaluate((el) => el.scrollWidth <= el.clientWidth));
  const row = page.locator('#right .boardrow').first();
  assert.ok(inside(await row.boundingBox(), panel));
  assert.equal(await row.getAttribute('title'), `${LONG} artboard`);
  assert.ok(await row.locator('.ell').evaluate((el) => el.scrollWidth > el.clientWidth));
  assert.match(await page.locator('#right p.muted').first().textContent(), /^1 page · 1 layer · version \d+$/);
  // With the artboard selected, its long name goes into the export button, elided.
  await page.click('#right .boardrow');
  await page.waitForFunction(() => S.sel === 'b1');
  assert.ok(inside(await exportBtn.boundingBox(), panel));
  assert.equal(await exportBtn.getAttribute('title'), `Export ${LONG} artboard`);
  assert.ok(await exportBtn.evaluate((el) => el.scrollWidth > el.clientWidth));
  assert.ok(await page.locator('#right').evaluate((el) => el.scrollWidth <= el.clientWidth));
  await done(page);
});

test('ten tabs each show a readable name or wait in the "more" menu, on one line', async () => {
  const ids = ['f1'].concat([1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => 'long' + i));
  const page = await editor('key-ann', '#long9', [], { 'tc-tabs': JSON.stringify(ids) });
  await page.evaluate(() => document.fonts.ready);
  for (const width of [1400, 1100]) {
    await page.setViewportSize({ width, height: 900 });
    await page.waitForFunction((w) => document.querySelector('#tabs').clientWidth === w, width);
    const bar = await page.locator('#tabs').boundingBox();
    const list = await page.locator('#tabs .tablist').boundingBox();
    const shown = [];
    for (const t of await page.locator('#tabs .tablist .tab:not([hidden])').all()) {
      const r = await t.boundingBox();
      const id = await t.getAttribute('data-tab');
      // The whole tab in sight, its name whole or at least 60 px of it, on the bar's one line.
      assert.ok(inside(r, list), `${width}: ${id} ${JSON.stringify([r, list])}`);
      assert.ok(await t.locator('.name').evaluate((el) => el.clientWidth >= Math.min(el.scrollWidth, 60)), `${width}: ${id}`);
      assert.ok(Math.abs(r.y + r.height / 2 - (bar.y + bar.height / 2)) <= 2);
      shown.push(id);
    }
    assert.ok(shown.includes('long9'), 'the active tab is in sight');
    await page.click('#tabs .tab-more');
    const menued = await page.locator('.menu [data-mi]').evaluateAll((els) => els.map((el) => el.dataset.mi));
    assert.deepEqual(shown.concat(menued).sort(), ids.slice().sort(), `${width}: ${JSON.stringify([shown, menued])}`);
    assert.ok(menued.length > 0);
    for (const sel of ['.tab-more', '.tab-new', '#theme']) assert.ok(inside(await page.locator('#tabs ' + sel).boundingBox(), bar), sel);
    if (width === 1100) {
      fs.mkdirSync(artefacts, { recursive: true });
      await page.screenshot({ path: path.join(artefacts, 'browser-tabs-ten.png'), clip: { x: 0, y: 0, width, height: 360 } });
    }
    // A file picked from the menu opens, its tab in sight.
    await page.click(`.menu [data-mi="${menued[0]}"]`);
    await page.waitForFunction((id) => S.active === id, menued[0]);
    await page.locator(`#tabs .tablist [data-tab="${menued[0]}"]:not([hidden])`).waitFor();
    await page.click('#tabs [data-tab="long9"]:not([hidden]), #tabs .tab-more');
    if (await page.locator('.menu').count()) await page.click('.menu [data-mi="long9"]');
    await page.waitForFunction(() => S.active === 'long9');
  }
  await done(page);
});

test('a 300-character word and a long name wrap inside the comments panel', async () => {
  const WORD = 'Supercalifragilistic'.repeat(15);
  const comment = { id: 'c-long', node_id: 'title', x: 4, y: 4, author: 'Ann Owner', author_kind: 'Member', text: 'See ' + WORD,
    created: 1700000000, resolved: false, replies: [] };
  const link = { token: 'finish-review', label: 'Long words', can_comment: true, created: 1700000000, revoked: false };
  assert.deepEqual((await syncAs('key-ann', [{ op: 'add_comment', file_id: 'f1', comment },
    { op: 'create_link', file_id: 'f1', link }])).errors, []);
  // A guest with a long name answers through the review link.
  const res = await fetch(srv.base + '/review/finish-review/comment', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Guest' + WORD, text: WORD, reply_to: 'c-long' }),
  });
  assert.equal(res.status, 200);
  const page = await editor('key-ann', '#f1');
  await page.click('#right [data-rt="comments"]');
  const entry = page.locator('#right [data-comment="c-long"]');
  await entry.locator('.reply').waitFor();
  const panel = await page.locator('#right').boundingBox();
  for (const el of [entry, entry.locator('.text'), entry.locator('.reply')]) assert.ok(inside(await el.boundingBox(), panel));
  for (const el of [entry.locator('.text'), entry.locator('.reply')]) {
    assert.ok(await el.evaluate((e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().height > 40));
  }
  assert.ok(await page.locator('#right').evaluate((el) => el.scrollWidth <= el.clientWidth));
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, 'browser-long-comment.png') });
  assert.deepEqual((await syncAs('key-ann', [{ op: 'resolve_comment', file_id: 'f1', comment_id: 'c-long', resolved: true },
    { op: 'revoke_link', file_id: 'f1', token: 'finish-review' }])).errors, []);
  await done(page);
});

test('Ctrl+A selects no interface text, and Ctrl+C after it copies the reference', async () => {
  const page = await editor('key-ann', '#f1/title');
  await page.waitForFunction(() => S.sel === 'title');
  await page.keyboard.press('Control+a');
  assert.equal(await page.evaluate(() => String(window.getSelection())), '');
  await page.keyboard.press('Control+c');
  await page.waitForFunction(() => window.copied.some((t) => t.includes('File: f1') && t.includes('title')));
  // Inside a field it still selects the field's text.
  const name = page.locator('#right input[data-field="name"]');
  await name.click();
  await page.keyboard.press('Control+a');
  assert.deepEqual(await name.evaluate((el) => [el.selectionStart, el.selectionEnd, el.value.length]), [0, 5, 5]);
  await page.keyboard.press('Escape');
  // On the dashboard too.
  await page.click('#tabs [data-tab="home"]');
  await page.locator('#dash .filecard').first().waitFor();
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Control+a');
  assert.equal(await page.evaluate(() => String(window.getSelection())), '');
  await done(page);
});

test('a viewer\'s Comment tool says that the file can only be viewed', async () => {
  const page = await editor('key-dan', '#f1');
  await page.keyboard.press('c');
  assert.equal(await page.evaluate(() => S.tool), 'comment');
  const card = await page.locator('#stage [data-id="card"]').boundingBox();
  await page.mouse.click(card.x + 30, card.y + 30);
  await page.waitForFunction(() => !document.querySelector('#toast').hidden
    && document.querySelector('#toast').textContent === 'You can only view this file');
  assert.equal(await page.locator('#cbox').count(), 0);
  await done(page);
});

test('"My devices" and "Invite people" close with Escape', async () => {
  const page = await editor('key-ann', '#f1');
  for (const item of ['devices', 'invite']) {
    await page.click('#account');
    await page.click(`.menu [data-mi="${item}"]`);
    await page.locator('.veil').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.veil').waitFor({ state: 'detached' });
  }
  // Escape with no window open still clears the editor's selection, as before.
  await page.evaluate(() => { S.sel = 'card'; render(); });
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => S.sel), null);
  await done(page);
});

// Ink of a PNG's pixels, decoded by the page: per pixel 255 minus its luminance.
const inkOf = (page, png) => page.evaluate(async (b64) => {
  const img = new Image();
  img.src = 'data:image/png;base64,' + b64;
  await img.decode();
  const c = document.createElement('canvas');
  c.width = img.width;
  c.height = img.height;
  const ctx = c.getContext('2d');
  // An export of a text alone is transparent around it: on white, as on its artboard.
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, c.width, c.height);
  ctx.drawImage(img, 0, 0);
  const d = ctx.getImageData(0, 0, c.width, c.height).data;
  const ink = [];
  for (let i = 0; i < d.length; i += 4) ink.push(255 - Math.round(0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2]));
  return { w: c.width, h: c.height, ink };
}, png.toString('base64'));

// The box of the dark pixels and their total ink.
function inkBox({ w, h, ink }) {
  let x0 = w; let y0 = h; let x1 = -1; let y1 = -1; let sum = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const v = ink[y * w + x];
      sum += v;
      if (v < 96) continue;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x); y0 = Math.min(y0, y); y1 = Math.max(y1, y);
    }
  }
  return { x0, y0, x1, y1, sum };
}

test('a PNG export draws its text in the canvas\'s face', async () => {
  const page = await editor('key-ann', '#f1');
  await page.evaluate(() => document.fonts.ready);
  await viewAt(page, 40, 60);
  await page.evaluate(() => { S.sel = 'words'; S.fmt = 'png'; S.scale = 1; render(); });
  await page.waitForFunction(() => document.fonts.check("40px 'TC Inter'"));
  const el = await page.locator('#stage [data-id="words"]').boundingBox();
  const size = await page.evaluate(() => { const n = fileById('f1').nodes.find((m) => m.id === 'words'); return [n.w, n.h]; });
  // The canvas at zoom 1, without the selection outline over the text.
  await page.evaluate(() => { S.sel = null; render(); });
  const shot = await page.screenshot({ clip: { x: el.x, y: el.y, width: size[0], height: size[1] } });
  await page.evaluate(() => { S.sel = 'words'; render(); });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#right [data-act="export"]')]);
  assert.equal(download.suggestedFilename(), 'Words.png');
  const png = fs.readFileSync(await download.path());
  const canvas = inkBox(await inkOf(page, shot));
  const exported = await inkOf(page, png);
  assert.deepEqual([exported.w, exported.h], size.map(Math.ceil));
  const file = inkBox(exported);
  // The same face: the text's extent within a pixel or two, and about the same ink.
  for (const k of ['x0', 'x1', 'y0', 'y1']) assert.ok(Math.abs(file[k] - canvas[k]) <= 2, `${k}: ${file[k]} against ${canvas[k]}`);
  assert.ok(Math.abs(file.sum - canvas.sum) / canvas.sum < 0.06, `ink ${file.sum} against ${canvas.sum}`);
  await done(page);
});

test('a sync redraws only the nodes it changed', async () => {
  const page = await editor('key-ann', '#f1');
  await viewAt(page, 40, 60);
  // Every node element on the stage gets a mark that a rebuilt element would not have.
  await page.evaluate(() => document.querySelectorAll('#stage .node').forEach((el) => { el.kept = true; }));
  const title = (await serverFile('f1')).nodes.find((n) => n.id === 'title');
  const card = (await serverFile('f1')).nodes.find((n) => n.id === 'card');
  const renamed = Object.assign({}, title, { text: 'Hi from Ben' });
  const front = Object.assign({}, card, { style: Object.assign({}, card.style, { fill: '#ff0000' }) });
  assert.deepEqual((await syncAs('key-ben', [{ op: 'upsert_nodes', file_id: 'f1', nodes: [renamed, front] }])).errors, []);
  await page.waitForFunction(() => document.querySelector('#stage [data-id="title"]').textContent === 'Hi from Ben');
  const state = await page.evaluate(() => {
    const els = [...document.querySelectorAll('#stage .node')];
    return {
      kept: els.filter((el) => el.kept).map((el) => el.dataset.id).sort(),
      all: els.map((el) => el.dataset.id).sort(),
      cardFill: getComputedStyle(document.querySelector('#stage [data-id="card"]')).backgroundColor,
    };
  });
  // The changed nodes were patched in place too: nothing on the stage was rebuilt.
  assert.deepEqual(state.kept, state.all);
  assert.equal(state.cardFill, 'rgb(255, 0, 0)');
  // A node moved to the front draws after its siblings; a deleted one goes.
  const a1Kids = async () => page.evaluate(() => [...document.querySelector('#stage [data-id="a1"]').children]
    .filter((el) => el.dataset.id).map((el) => el.dataset.id));
  const kidsBefore = await a1Kids();
  assert.equal(kidsBefore[0], 'card');
  await syncAs('key-ben', [{ op: 'reorder_node', file_id: 'f1', id: 'card', to_front: true }]);
  await page.waitForFunction(() => {
    const kids = [...document.querySelector('#stage [data-id="a1"]').children].filter((el) => el.dataset.id);
    return kids[kids.length - 1].dataset.id === 'card';
  });
  await syncAs('key-ben', [{ op: 'delete_nodes', file_id: 'f1', ids: ['card'] }]);
  await page.locator('#stage [data-id="card"]').waitFor({ state: 'detached' });
  await page.locator('#stage [data-id="title"]').waitFor({ state: 'detached' });
  assert.deepEqual(await a1Kids(), kidsBefore.filter((id) => id !== 'card'));
  await done(page);
});
