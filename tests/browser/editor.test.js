// The browser client's editor in Chromium against tarvo-server: the stage against the server's
// layout, tools and creation, moving and nudging with undo, pages and layers, comments and
// review links, pasting references, exports, other windows' pointers and agents at work.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const browsers = require('./chromium');
const server = require('./server');
const { until } = server;
const teams = require('./teams');

const binary = process.argv[2];
// Where the screenshot of the editor is kept.
const artefacts = process.argv[3] || path.join(process.cwd(), 'artefacts');
let srv;
let browser;

// The team workspace plus a locked layer and a Row frame with a child in the first artboard.
function workspace() {
  const ws = teams.workspace();
  const f1 = ws.files[0];
  f1.nodes.push(
    server.node('lock', 'a1', 'Rect', 'Locked', 500, 60, 80, 80, { locked: true, style: { fill: '#888888' } }),
    server.node('row', 'a1', 'Frame', 'Row', 100, 320, 300, 100, { style: { layout: 'Row', gap: 10, padding: 10, fill: '#eeeeee' } }),
    server.node('cell', 'row', 'Rect', 'Cell', 10, 10, 60, 60, { style: { fill: '#333333' } }),
  );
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

// A page in a context of its own, signed in with the key at the fragment; it notes page errors,
// console errors, failed requests and error answers. Dialogs are accepted and noted.
async function editor(key, hash, base = srv.base) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  browsers.watch(page, [], (d) => d.message());
  await context.addInitScript((k) => localStorage.setItem('tc-key', k), key);
  // What the page writes to the clipboard.
  await context.addInitScript(() => {
    window.copied = [];
    navigator.clipboard.writeText = (t) => { window.copied.push(t); return Promise.resolve(); };
  });
  await page.goto(base + '/app' + hash);
  await page.waitForFunction(() => S.status === 'Online' && S.V !== null && !S.home);
  await page.waitForFunction(() => S.view[S.active]);
  return page;
}

async function done(page) {
  assert.deepEqual(page.problems(), []);
  await page.context().close();
}

async function syncAs(key, body = {}) {
  const res = await fetch(srv.base + '/api/sync', {
    method: 'POST', headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' },
    body: JSON.stringify(Object.assign({ ops: [] }, body)),
  });
  assert.equal(res.status, 200);
  return res.json();
}

const serverFile = async (id, key = 'key-ann') => (await syncAs(key)).view.files.find((f) => f.id === id);
const serverNode = async (fileId, id) => (await serverFile(fileId)).nodes.find((n) => n.id === id);


const toast = (page, text) => page.waitForFunction((t) => {
  const el = document.querySelector('#toast');
  return !el.hidden && el.textContent === t;
}, text);

// The screen point of a canvas point.
async function screenOf(page, x, y) {
  const vp = await page.locator('#vp').boundingBox();
  const v = await page.evaluate(() => S.view[S.active]);
  return { x: vp.x + v.x + x * v.z, y: vp.y + v.y + y * v.z };
}

test('the sample workspace: artboards stand where the server laid them out', async () => {
  const sample = await server.start(binary, null);
  try {
    const { email, password } = await sample.signIn;
    const login = await fetch(sample.base + '/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email, password, kind: 'web', label: 'test' }),
    });
    const { token } = await login.json();
    const res = await fetch(sample.base + '/api/sync', {
      method: 'POST', headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' }, body: '{"ops":[]}',
    });
    const { view } = await res.json();
    const file = view.files.find((f) => f.nodes.length);
    const page = await editor(token, '#' + file.id, sample.base);
    await page.evaluate(() => document.fonts.ready);
    const pageId = await page.evaluate(() => S.page[S.active]);
    const rootsHere = file.nodes.filter((n) => n.parent == null && n.page === pageId);
    assert.ok(rootsHere.length > 0);
    for (const r of rootsHere) {
      const want = await screenOf(page, r.x, r.y);
      const z = await page.evaluate(() => S.view[S.active].z);
      const got = await page.locator(`#stage [data-id="${r.id}"]`).boundingBox();
      const close = (a, b) => Math.abs(a - b) < 1;
      assert.ok(close(got.x, want.x) && close(got.y, want.y) && close(got.width, r.w * z) && close(got.height, r.h * z),
        JSON.stringify({ id: r.id, got, want, w: r.w * z }));
    }
    fs.mkdirSync(artefacts, { recursive: true });
    await page.screenshot({ path: path.join(artefacts, 'browser-editor-sample.png') });
    await done(page);
  } finally {
    await sample.stop();
  }
});

test('the tools create layers, and a layer needs an artboard', async () => {
  const page = await editor('key-ann', '#f1');
  await page.keyboard.press('t');
  assert.equal(await page.evaluate(() => S.tool), 'text');
  // Far right of the artboard: empty canvas.
  const empty = await screenOf(page, 100, 600);
  await page.mouse.click(empty.x, empty.y);
  await toast(page, 'Click inside an artboard');
  assert.equal(await page.evaluate(() => S.out.length + HIST.undoLen), 0);

  await page.keyboard.press('r');
  const inCard = await screenOf(page, 150, 100);
  await page.mouse.click(inCard.x, inCard.y);
  const rect = await page.evaluate(() => fileById('f1').nodes.find((n) => n.id === S.sel));
  assert.deepEqual([rect.kind, rect.name, rect.parent, rect.w, rect.h, rect.style.fill], ['Rect', 'Rectangle', 'card', 120, 120, '#d9d9d9']);
  assert.ok(Math.abs(rect.x - 50) <= 1 && Math.abs(rect.y - 20) <= 1, JSON.stringify(rect));
  assert.deepEqual(await page.evaluate(() => [S.tool, S.rt]), ['move', 'design']);

  await page.keyboard.press('a');
  await page.mouse.click(empty.x, empty.y);
  const board = await page.evaluate(() => fileById('f1').nodes.find((n) => n.id === S.sel));
  assert.deepEqual([board.kind, board.name, board.parent, board.page, board.w, board.h], ['Artboard', 'Artboard 2', null, 'pg1', 1440, 900]);
  await until('both on the server', async () => {
    const f = await serverFile('f1');
    return f.nodes.some((n) => n.id === rect.id && n.parent === 'card') && f.nodes.some((n) => n.id === board.id);
  });
  // Undo takes the artboard away again, then the rectangle.
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+z');
  await until('the undo on the server', async () => {
    const f = await serverFile('f1');
    return !f.nodes.some((n) => n.id === rect.id || n.id === board.id);
  });
  await done(page);
});

test('a locked layer and a layer in a Row frame do not move; ten nudges are one step', async () => {
  const page = await editor('key-ann', '#f1');
  for (const id of ['lock', 'cell']) {
    const box = await page.locator(`#stage [data-id="${id}"]`).boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + 40, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => S.sel), id);
  }
  assert.equal(await page.evaluate(() => S.out.length + HIST.undoLen), 0);
  const lock = await serverNode('f1', 'lock');
  assert.deepEqual([lock.x, lock.y], [500, 60]);

  await page.click('#left [data-layer="title"]');
  const start = await page.evaluate(() => fileById('f1').nodes.find((n) => n.id === 'title').x);
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => fileById('f1').nodes.find((n) => n.id === 'title').x), start + 10);
  assert.equal(await page.evaluate(() => HIST.undoLen), 1);
  await until('the nudges on the server', async () => (await serverNode('f1', 'title')).x === start + 10);
  await page.keyboard.press('Control+z');
  await until('one undo takes all ten back', async () => (await serverNode('f1', 'title')).x === start);
  await done(page);
});

test('pages: add, rename, move and delete; the last page stays; layers topmost first', async () => {
  const page = await editor('key-ann', '#f1');
  // Layers of the page's artboard, the topmost first, indented by depth.
  const rows = await page.locator('#layers [data-layer]').evaluateAll((els) => els.map((e) => [e.dataset.layer, e.style.paddingLeft]));
  assert.deepEqual(rows, [['a1', '6px'], ['row', '20px'], ['cell', '34px'], ['lock', '20px'], ['card', '20px'], ['title', '34px']]);

  await page.click('#left [data-act="add-page"]');
  await page.click('.menu [data-mi="page"]');
  const field = page.locator('#page-name');
  await field.waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'page-name');
  await field.fill('Pricing');
  await field.press('Enter');
  const added = await until('the new page on the server', async () => (await serverFile('f1')).pages.find((p) => p.name === 'Pricing'));
  assert.equal(added.icon, '📄');
  assert.equal(await page.evaluate(() => S.page.f1), added.id);

  // Double-click renames; Escape cancels.
  await page.click(`#left [data-page="pg2"]`);
  await page.dblclick(`#left [data-page="pg2"]`);
  await page.locator('#page-name').fill('Not this');
  await page.locator('#page-name').press('Escape');
  await page.dblclick(`#left [data-page="pg2"]`);
  await page.locator('#page-name').fill('About us');
  await page.locator('#page-name').press('Enter');
  await until('the rename', async () => (await serverFile('f1')).pages.find((p) => p.id === 'pg2').name === 'About us');

  // Move the first page down past the divider, then give it an icon.
  await page.click('#left [data-page="pg1"]', { button: 'right' });
  await page.click('.menu [data-mi="down"]');
  await until('the move', async () => (await serverFile('f1')).pages.map((p) => p.id).join() === ['div1', 'pg1', 'pg2', added.id].join());
  await page.click('#left [data-page="pg1"]', { button: 'right' });
  await page.click('.menu [data-mi="icon:star"]');
  await until('the icon', async () => (await serverFile('f1')).pages.find((p) => p.id === 'pg1').icon === '⭐');

  // Deleting asks first.
  await page.click(`#left [data-page="${added.id}"]`, { button: 'right' });
  await page.click('.menu [data-mi="delete"]');
  await until('the delete', async () => !(await serverFile('f1')).pages.some((p) => p.id === added.id));
  assert.deepEqual(page.dialogs, ['Delete this page and its artboards?']);

  // A file with one page keeps it.
  const one = await editor('key-ann', '#f2');
  await one.click('#left [data-page="pg1"]', { button: 'right' });
  await one.click('.menu [data-mi="delete"]');
  await toast(one, 'A file needs at least one page');
  assert.equal((await serverFile('f2')).pages.length, 1);
  await done(one);
  await done(page);
});

test('comment, reply and resolve; a guest comment through a review link comes back', async () => {
  const page = await editor('key-ann', '#f1');
  await page.keyboard.press('c');
  const box = await page.locator('#stage [data-id="card"]').boundingBox();
  await page.mouse.click(box.x + 30, box.y + 150);
  await page.locator('#cbox textarea').fill('Tighter spacing');
  await page.click('#cbox [data-c="ok"]');
  const comment = await until('the comment', async () => (await serverFile('f1')).comments.find((c) => c.text === 'Tighter spacing'));
  assert.equal(comment.node_id, 'card');
  assert.equal(comment.author, 'Ann Owner');
  assert.equal(await page.evaluate(() => S.rt), 'comments');
  await page.locator(`#stage [data-pin="${comment.id}"]`).waitFor();

  await page.locator(`#right [data-reply="${comment.id}"]`).fill('On it');
  await page.locator(`#right [data-reply="${comment.id}"]`).press('Enter');
  await until('the reply', async () => (await serverFile('f1')).comments.find((c) => c.id === comment.id).replies.some((r) => r.text === 'On it'));
  await page.click(`#right [data-resolve="${comment.id}"]`);
  await until('resolved', async () => (await serverFile('f1')).comments.find((c) => c.id === comment.id).resolved);
  await page.locator(`#stage [data-pin="${comment.id}"]`).waitFor({ state: 'detached' });

  // A review link from the Share tab; a guest comments through it.
  await page.click('#right [data-rt="share"]');
  await page.fill('#link-label', 'For Kim');
  await page.click('#right [data-act="create-link"]');
  const link = await until('the link', async () => (await serverFile('f1')).links.find((l) => l.label === 'For Kim'));
  assert.equal(link.can_comment, true);
  const url = await page.locator('#right .link .url').innerText();
  assert.equal(url, srv.base + '/review/' + link.token);
  const guest = await page.context().newPage();
  await guest.goto(url);
  await guest.locator('[data-node="title"]').click({ position: { x: 5, y: 5 } });
  await guest.fill('#name', 'Kim');
  await guest.fill('#text', 'Looks good');
  await guest.click('#send');
  await page.click('#right [data-rt="comments"]');
  const entry = page.locator('#right .comment', { hasText: 'Looks good' });
  await entry.waitFor();
  assert.match(await entry.innerText(), /Kim\s*Client/);
  await page.waitForFunction(() => document.querySelectorAll('#stage .pin').length === 1);
  await guest.close();
  await done(page);
});

test('the design tab edits the selected layer, and Ctrl+D duplicates it', async () => {
  const page = await editor('key-ben', '#f1/box');
  await page.waitForFunction(() => S.sel === 'box');
  const hex = page.locator('#right .hex[data-field="fill"]');
  assert.equal(await hex.inputValue(), 'D9D9D9');
  await hex.fill('ABC');
  await hex.press('Enter');
  await page.locator('#right input[data-field="radius"]').fill('12');
  await page.locator('#right input[data-field="w"]').fill('0');
  await page.locator('#right input[data-field="w"]').press('Enter');
  await page.click('#right [data-add="stroke"]');
  const box = await until('the edits on the server', async () => {
    const n = await serverNode('f1', 'box');
    return n.style.fill === '#abc' && n.style.radius === 12 && n.w === 1 && n.style.stroke === '#4c8dff' && n;
  });
  assert.equal(box.style.stroke_width, 1);
  // A refused colour changes nothing.
  await page.locator('#right .hex[data-field="fill"]').fill('nope');
  await page.locator('#right .hex[data-field="fill"]').press('Enter');
  await page.locator('#right [data-field="opacity"] >> nth=0').fill('40');
  await page.locator('#right [data-field="opacity"] >> nth=0').press('Enter');
  await until('the opacity', async () => Math.abs((await serverNode('f1', 'box')).style.opacity - 0.4) < 1e-6);
  assert.equal((await serverNode('f1', 'box')).style.fill, '#abc');

  await page.click('#left [data-layer="box"]');
  await page.keyboard.press('Control+d');
  const copy = await until('the duplicate', async () => (await serverFile('f1')).nodes.find((n) => n.name === 'Box copy'));
  assert.deepEqual([copy.parent, copy.x, copy.y, copy.w], ['a2', 56, 56, 1]);
  assert.equal(await page.evaluate(() => S.sel), copy.id);
  await page.keyboard.press('Delete');
  await until('the duplicate deleted', async () => !(await serverFile('f1')).nodes.some((n) => n.id === copy.id));
  await done(page);
});

test('a copied reference pastes as new layers', async () => {
  const page = await editor('key-ann', '#f1');
  await page.click('#left [data-layer="card"]');
  await page.keyboard.press('Control+c');
  await toast(page, 'Copied for Claude – paste it into the chat');
  const text = await page.evaluate(() => window.copied[0]);
  assert.match(text, /^File: f1$/m);
  assert.match(text, /Node IDs: card/);
  // Into the same artboard: 16 right and down of the card.
  await page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, text);
  await toast(page, 'Pasted 2 layers');
  const copy = await until('the pasted layers', async () => {
    const f = await serverFile('f1');
    const top = f.nodes.find((n) => n.name === 'Card' && n.id !== 'card');
    return top && f.nodes.some((n) => n.parent === top.id && n.text === 'Hello') && top;
  });
  assert.deepEqual([copy.parent, copy.x, copy.y], ['a1', 116, 96]);
  assert.equal(await page.evaluate(() => S.sel), copy.id);
  await done(page);
});

test('exports: SVG, HTML and PNG downloads, and the PDF window', async () => {
  const page = await editor('key-ann', '#f1');
  await page.click('#left [data-layer="card"]');
  const download = async (fmt, scale) => {
    await page.selectOption('#fmt', fmt);
    if (scale) await page.selectOption('#scale', String(scale));
    const [file] = await Promise.all([page.waitForEvent('download'), page.click('#right [data-act="export"]')]);
    return file;
  };
  const svg = await download('svg');
  assert.equal(svg.suggestedFilename(), 'Card.svg');
  assert.match(fs.readFileSync(await svg.path(), 'utf8'), /^<svg[^>]* width="300" height="200"/);
  const html = await download('html');
  assert.equal(html.suggestedFilename(), 'Card.html');
  assert.match(fs.readFileSync(await html.path(), 'utf8'), /Hello/);
  await toast(page, 'HTML saved and copied');
  for (const [scale, name, size] of [[1, 'Card.png', [300, 200]], [2, 'Card@2x.png', [600, 400]]]) {
    const file = await download('png', scale);
    assert.equal(file.suggestedFilename(), name);
    const png = fs.readFileSync(await file.path());
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], size, name);
  }
  // The whole page without a selection; the PDF window prints (stubbed here).
  const empty = await screenOf(page, 100, 600);
  await page.mouse.click(empty.x, empty.y);
  assert.equal(await page.evaluate(() => S.sel), null);
  await page.evaluate(() => {
    const open = window.open;
    window.open = (...args) => {
      const w = open.apply(window, args);
      if (w) w.print = () => { window.printed = w.document.title; };
      return w;
    };
  });
  await page.selectOption('#fmt', 'pdf');
  const [popup] = await Promise.all([page.context().waitForEvent('page'), page.click('#right [data-act="export"]')]);
  await page.waitForFunction(() => window.printed);
  assert.equal(await page.evaluate(() => window.printed), 'Landing – Home');
  assert.equal(await popup.locator('svg').count(), 1);
  await popup.close();
  await done(page);
});

test('two windows see each other\'s pointer, and an agent at work shows its bar and can be followed', async () => {
  const ann = await editor('key-ann', '#f1');
  const ben = await editor('key-ben', '#f1');
  const at = await screenOf(ann, 300, 200);
  await ann.mouse.move(at.x, at.y);
  await ann.mouse.move(at.x + 10, at.y + 10);
  const cursor = ben.locator('#cursors .cursor', { hasText: 'Ann Owner' });
  await cursor.waitFor();
  const there = await screenOf(ben, 100, 100);
  await ben.mouse.move(there.x, there.y);
  await ann.locator('#cursors .cursor', { hasText: 'Ben Editor' }).waitFor();

  // An agent of Ben's desktop app starts working on the card.
  const agent = {
    user_id: 'agent:k1', name: 'Claude', color: '#4c8dff', file_id: 'f1', cursor: null, selection: [], working_on: ['card'],
    is_agent: true, seen: 0, client: 'k1', page: 'pg1',
  };
  await syncAs('key-ben', { agents: [agent] });
  await ann.locator('#aibar').waitFor();
  assert.equal((await ann.locator('#aibar').innerText()).trim(), 'Claude is editing 1 artboard on “Home”');
  assert.match(await ann.locator('#right .aicard').innerText(), /Claude is working\s*Editing Card on 1 artboard\. Your edits there may be overwritten until it finishes\./);
  // Away on another page, then follow.
  await ann.click('#left [data-page="pg2"]');
  await ann.click('#aibar');
  await ann.waitForFunction(() => S.follow === S.V.presence.find((p) => p.is_agent).user_id && S.page.f1 === 'pg1');
  await ann.locator('#right [data-act="follow"]', { hasText: 'Following ✓' }).waitFor();
  // A pan stops following.
  await ann.mouse.move(700, 400);
  await ann.mouse.wheel(0, 50);
  await ann.waitForFunction(() => S.follow === null);
  await done(ben);
  await done(ann);
});

test('a field change that stores nothing shows the stored value again once the field is left', async () => {
  const page = await editor('key-ben', '#f1/box');
  await page.waitForFunction(() => S.sel === 'box');
  const hex = page.locator('#right .hex[data-field="fill"]');
  const before = await hex.inputValue();
  await hex.fill('nope');
  await hex.press('Enter');
  await page.waitForFunction((v) => document.querySelector('#right .hex[data-field="fill"]').value === v, before);
  // A width the server's layout rounds back to the width shown.
  const w = page.locator('#right input[data-field="w"]');
  await w.fill('120.4');
  await w.press('Enter');
  await page.waitForFunction(() => !S.busy && !S.out.length && fileById('f1').nodes.find((n) => n.id === 'box').w === 120
    && document.querySelector('#right input[data-field="w"]').value === '120');

  // An empty file name keeps the name, and the field shows it.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => S.sel === null && document.querySelector('#file-name'));
  const name = page.locator('#file-name');
  await name.fill('   ');
  await name.press('Enter');
  await name.evaluate((el) => el.blur());
  await page.waitForFunction(() => document.querySelector('#file-name').value === 'Landing');
  assert.equal((await serverFile('f1')).name, 'Landing');
  await done(page);
});

test('a window whose page is deleted shows the first page fitted', async () => {
  const f1 = await serverFile('f1');
  const pages = f1.pages.concat([{ id: 'pg9', name: 'Spare', icon: '', divider: false }]);
  const board = server.node('a9', null, 'Artboard', 'Spare board', 3000, 2000, 200, 100, { page: 'pg9', style: { fill: '#ffffff' } });
  assert.deepEqual((await syncAs('key-ann', { ops: [{ op: 'set_pages', file_id: 'f1', pages },
    { op: 'upsert_nodes', file_id: 'f1', nodes: [board] }] })).errors, []);
  const page = await editor('key-ben', '#f1');
  await page.waitForFunction(() => fileById('f1').pages.some((p) => p.id === 'pg9'));
  await page.click('#left [data-page="pg9"]');
  await page.click('#stage [data-id="a9"]');
  await page.waitForFunction(() => S.page.f1 === 'pg9' && S.sel === 'a9');

  assert.deepEqual((await syncAs('key-ann', { ops: [{ op: 'delete_page', file_id: 'f1', page_id: 'pg9' }] })).errors, []);
  await page.waitForFunction(() => S.page.f1 === 'pg1');
  // The view is the one that fitting the first page gives, and nothing is selected.
  const [shown, fitted, sel] = await page.evaluate(() => {
    const v = JSON.stringify(S.view.f1);
    fit();
    return [v, JSON.stringify(S.view.f1), S.sel];
  });
  assert.equal(shown, fitted);
  assert.equal(sel, null);
  await done(page);
});

test('a comment or its layer link on another page shows that page, with the pin or the layer', async () => {
  const comment = { id: 'c-about', node_id: 'box', x: 4, y: 4, author: 'Ann Owner', author_kind: 'Member', text: 'Box note',
    created: 1700000000, resolved: false, replies: [] };
  assert.deepEqual((await syncAs('key-ann', { ops: [{ op: 'add_comment', file_id: 'f1', comment }] })).errors, []);
  const page = await editor('key-ben', '#f1');
  await page.waitForFunction(() => S.page.f1 === 'pg1');
  await page.click('#right [data-rt="comments"]');
  // A click on the comment focuses it on its pin's page.
  await page.click('#right [data-comment="c-about"] .text');
  await page.waitForFunction(() => S.page.f1 === 'pg2' && S.focusComment === 'c-about');
  await page.locator('#stage [data-pin="c-about"].focus').waitFor();
  // The layer link selects the layer on its page.
  await page.click('#left [data-page="pg1"]');
  await page.waitForFunction(() => S.page.f1 === 'pg1');
  await page.click('#right [data-rt="comments"]');
  await page.click('#right [data-comment="c-about"] [data-select="box"]');
  await page.waitForFunction(() => S.page.f1 === 'pg2' && S.sel === 'box');
  await page.locator('#stage [data-id="box"]').waitFor();
  await done(page);
});
