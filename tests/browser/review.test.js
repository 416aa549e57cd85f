// A client opens a review link in Chromium, comments on an element of the design, and sees
// the comment's pin; the team server has stored it as a client's comment on that element. What a
// guest types survives the team's edits and every change to the comment list around it, a comment
// that could not be sent stays to be sent again, long words stay inside the comments panel, and
// the design is drawn as the team's canvas draws it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const chromium = require('./chromium');
const server = require('./server');

const binary = process.argv[2];
// Where the screenshots of the review page are kept.
const artefacts = process.argv[3] || path.join(process.cwd(), 'artefacts');
const TOKEN = 'review-tok-1';
let browser;

test.before(async () => { browser = await chromium.browser(); });
test.after(async () => { if (browser) await browser.close(); });

// A tab of its own (its own storage), 1400 by 900. Dialogs are noted in `page.dialogs` and
// accepted; page errors are noted in `page.errors`.
async function guestTab() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  page.errors = [];
  page.dialogs = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('dialog', (d) => { page.dialogs.push(d.message()); d.accept(); });
  return page;
}

test('a guest comments on an element and keeps typing while the team edits', async () => {
  const srv = await server.start(binary, server.workspace(TOKEN));
  const page = await guestTab();
  try {
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('dialog', (d) => problems.push('dialog: ' + d.message()));

    await page.goto(srv.base + '/review/' + TOKEN);
    assert.equal(await page.title(), 'Landing <b> \u2013 review');
    await page.locator('[data-node="title"]').waitFor({ timeout: 15000 });
    assert.equal(await page.locator('#list').innerText(), 'No open comments yet.');

    // Click on the title inside the card: the pin goes on the title element.
    await page.locator('[data-node="title"]').click({ position: { x: 10, y: 5 } });
    await page.locator('#form').waitFor({ state: 'visible' });
    await page.fill('#name', 'Kim');
    await page.fill('#text', 'Make it bolder');
    await page.click('#send');

    const pin = page.locator('.pin');
    await pin.waitFor({ timeout: 15000 });
    assert.equal(await pin.count(), 1);
    assert.equal(await pin.innerText(), '1');
    assert.match(await pin.getAttribute('class'), /\bclient\b/);
    assert.match(await page.locator('#list').innerText(), /1\. Kim\s*client\s*Make it bolder/);
    assert.equal(await page.locator('#form').isVisible(), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('tc-name')), 'Kim');

    // The server has it, pinned where the click was.
    const data = await (await fetch(srv.base + '/review/' + TOKEN + '/data')).json();
    assert.equal(data.comments.length, 1);
    const c = data.comments[0];
    assert.equal(c.author, 'Kim');
    assert.equal(c.from, 'client');
    assert.equal(c.node_id, 'title');
    assert.equal(c.text, 'Make it bolder');
    assert.ok(Math.abs(c.x - 10) <= 1 && Math.abs(c.y - 5) <= 1, JSON.stringify(c));

    // The pin stands where the comment points: the title's corner plus x, y.
    const pinBox = await pin.boundingBox();
    const titleBox = await page.locator('[data-node="title"]').boundingBox();
    assert.ok(Math.abs(pinBox.x - (titleBox.x + c.x)) <= 1.5, JSON.stringify({ pinBox, titleBox }));
    assert.ok(Math.abs(pinBox.y + pinBox.height - (titleBox.y + c.y)) <= 1.5, JSON.stringify({ pinBox, titleBox }));

    assert.deepEqual(problems, []);
    await keepsTyping(srv, page);
    assert.deepEqual(problems, []);
  } finally {
    await page.context().close();
    await srv.stop();
  }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function syncAs(srv, ops) {
  const res = await fetch(srv.base + '/api/sync', {
    method: 'POST', headers: { Authorization: 'Bearer key-ann', 'Content-Type': 'application/json' }, body: JSON.stringify({ ops }),
  });
  assert.equal(res.status, 200);
  return res.json();
}

// A member changes the title every 200 ms, `rounds` times or until `run.stop`, through the
// team's own sync.
async function teamEdits(srv, rounds, run = {}) {
  const title = (await syncAs(srv, [])).view.files[0].nodes.find((n) => n.id === 'title');
  for (let i = 1; i <= rounds && !run.stop; i++) {
    const answer = await syncAs(srv, [{ op: 'upsert_nodes', file_id: 'f1', nodes: [Object.assign({}, title, { text: 'Edit ' + i })] }]);
    assert.deepEqual(answer.errors, []);
    await sleep(200);
  }
}

// The field that has the keyboard, its text and its caret.
const typing = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { tag: el.tagName, id: el.id, value: el.value, caret: [el.selectionStart, el.selectionEnd] };
});

// Waits until the page has drawn a newer version of the design than the last one seen.
async function newerDrawn(page) {
  const title = page.locator('[data-node="title"]');
  const before = await title.textContent();
  await page.waitForFunction((t) => document.querySelector('[data-node="title"]').textContent !== t, before, { timeout: 10000 });
}

// Types `first` into the focused field a key at a time; once the page has drawn the team's
// next edit, goes back `back` characters and types `second` there, and waits for another edit.
async function typeThrough(page, first, back, second) {
  await page.keyboard.type(first, { delay: 40 });
  await newerDrawn(page);
  for (let i = 0; i < back; i++) await page.keyboard.press('ArrowLeft');
  await page.keyboard.type(second, { delay: 40 });
  await newerDrawn(page);
  const at = first.length - back + second.length;
  return { value: first.slice(0, first.length - back) + second + first.slice(first.length - back), caret: [at, at] };
}

async function keepsTyping(srv, page) {
  const WORD = 'Supercalifragilistic'.repeat(15);

  // A reply to the first comment, while a guest adds a comment with a 300-character word.
  const entry = page.locator('#list .c').first();
  await entry.locator('textarea').click();
  let edits = teamEdits(srv, 25);
  const guest = fetch(srv.base + '/review/' + TOKEN + '/comment', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name: 'Long' + WORD, text: 'See ' + WORD, node_id: 'card', x: 5, y: 5 }),
  });
  const reply = await typeThrough(page, 'Could the heading be larger?', 7, 'a bit ');
  assert.equal(reply.value, 'Could the heading be a bit larger?');
  await edits;
  assert.equal((await guest).status, 200);
  await page.waitForFunction(() => document.querySelector('[data-node="title"]').textContent === 'Edit 25');
  assert.equal(await page.locator('#list .c').count(), 2);
  assert.deepEqual(await typing(page), { tag: 'TEXTAREA', id: '', value: reply.value, caret: reply.caret });
  assert.equal(await entry.locator('textarea').inputValue(), reply.value);

  // The long word and the long name wrap inside the panel.
  const side = await page.locator('#side').boundingBox();
  for (const el of await page.locator('#list .c').last().locator('.who, .text').all()) {
    const box = await el.boundingBox();
    assert.ok(box.x >= side.x && box.x + box.width <= side.x + side.width, JSON.stringify({ box, side }));
  }
  assert.ok(await page.locator('#side').evaluate((el) => el.scrollWidth <= el.clientWidth));

  // A new comment's name and text, typed while the team edits.
  await page.locator('[data-node="title"]').click({ position: { x: 30, y: 5 } });
  await page.locator('#form').waitFor({ state: 'visible' });
  await page.click('#name', { clickCount: 3 });
  const run = {};
  edits = teamEdits(srv, 150, run);
  const name = await typeThrough(page, 'Kim Lee', 3, 'Ann ');
  assert.deepEqual(await typing(page), { tag: 'INPUT', id: 'name', value: 'Kim Ann Lee', caret: name.caret });
  await page.click('#text');
  const text = await typeThrough(page, 'Make the heading bigger', 6, 'much ');
  assert.deepEqual(await typing(page), { tag: 'TEXTAREA', id: 'text', value: 'Make the heading much bigger', caret: text.caret });
  assert.equal(await page.locator('#form').isVisible(), true);
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, 'browser-review-under-edits.png') });
  run.stop = true;
  await edits;

  // Both go out as typed, and the reply field empties once its reply is sent.
  await page.click('#send');
  await entry.locator('.reply').click();
  await page.waitForFunction(() => document.querySelectorAll('#list .c').length === 3
    && document.querySelector('#list .c textarea').value === '');
  const data = await (await fetch(srv.base + '/review/' + TOKEN + '/data')).json();
  assert.deepEqual(data.comments[0].replies.map((r) => [r.author, r.text]), [['Kim Ann Lee', reply.value]]);
  assert.deepEqual([data.comments[2].author, data.comments[2].text], ['Kim Ann Lee', text.value]);
}

// A member's change, which the server takes.
async function member(srv, ops) {
  assert.deepEqual((await syncAs(srv, ops)).errors, []);
}

// The list's entries by comment id, top to bottom.
const entryIds = (page) => page.locator('#list .c').evaluateAll((els) => els.map((el) => el.dataset.id));

const comment = (id, author, kind, text, resolved = false) => ({
  id, node_id: 'title', x: 4, y: 4, author, author_kind: kind, text, created: 1700000000, resolved, replies: [],
});

test('a reply keeps every character, the focus, the caret and the selection whatever changes around it', async () => {
  const ws = server.workspace(TOKEN);
  ws.files[0].comments = [
    comment('c0', 'Ann', 'Member', 'An earlier note', true),
    comment('c1', 'Ann', 'Member', 'Tighten the spacing'),
    comment('c2', 'Kim', 'Client', 'Is the logo final?'),
  ];
  const srv = await server.start(binary, ws);
  const page = await guestTab();
  try {
    await page.goto(srv.base + '/review/' + TOKEN);
    await page.waitForFunction(() => document.querySelectorAll('#list .c').length === 2);
    const field = page.locator('#list .c[data-id="c2"] textarea');
    await field.click();
    let value = '';
    let caret = [0, 0];
    const typeOn = async (text) => {
      await page.keyboard.type(text, { delay: 20 });
      value = value.slice(0, caret[0]) + text + value.slice(caret[1]);
      caret = [caret[0] + text.length, caret[0] + text.length];
      assert.deepEqual(await typing(page), { tag: 'TEXTAREA', id: '', value, caret });
    };
    // The data route answers the comments in reverse order while `reversed`.
    let reversed = false;
    await page.route('**/review/*/data', async (route) => {
      const res = await route.fetch();
      const d = await res.json();
      if (reversed) d.comments.reverse();
      await route.fulfill({ response: res, json: d });
    });
    const steps = [
      ['a comment above is resolved', () => member(srv, [{ op: 'resolve_comment', file_id: 'f1', comment_id: 'c1', resolved: true }]),
        ['c2']],
      ['another above is reopened', () => member(srv, [{ op: 'resolve_comment', file_id: 'f1', comment_id: 'c0', resolved: false }]),
        ['c0', 'c2']],
      ['a third is added below', () => member(srv, [{ op: 'add_comment', file_id: 'f1', comment: comment('c3', 'Ann', 'Member', 'Third') }]),
        ['c0', 'c2', 'c3']],
      ['a reply is added to it', () => member(srv, [{ op: 'reply_comment', file_id: 'f1', comment_id: 'c2',
        reply: { id: 'r1', author: 'Ann', author_kind: 'Member', text: 'Almost', created: 1700000001 } }]), ['c0', 'c2', 'c3'], 'Almost'],
      ['the order changes', () => { reversed = true; }, ['c3', 'c2', 'c0']],
      ['the order comes back', () => { reversed = false; }, ['c0', 'c2', 'c3']],
      ['one above is resolved as one below is added', () => member(srv, [{ op: 'resolve_comment', file_id: 'f1', comment_id: 'c0', resolved: true },
        { op: 'add_comment', file_id: 'f1', comment: comment('c4', 'Ann', 'Member', 'Fourth') }]), ['c2', 'c3', 'c4']],
      ['a comment below is resolved', () => member(srv, [{ op: 'resolve_comment', file_id: 'f1', comment_id: 'c3', resolved: true }]),
        ['c2', 'c4']],
    ];
    await typeOn('Not yet');
    for (const [what, change, ids, shown = ''] of steps) {
      // A selection of the last three characters, kept through the change.
      for (let i = 0; i < 3; i++) await page.keyboard.press('Shift+ArrowLeft');
      caret = [caret[1] - 3, caret[1]];
      await change();
      // The page has drawn the change: the entries in their new order, showing what it added.
      await page.waitForFunction(([want, text]) => JSON.stringify([...document.querySelectorAll('#list .c')].map((el) => el.dataset.id))
        === JSON.stringify(want) && document.querySelector('#list').innerText.includes(text), [ids, shown], { timeout: 10000 });
      assert.deepEqual(await typing(page), { tag: 'TEXTAREA', id: '', value, caret }, what);
      await page.keyboard.press('ArrowRight');
      caret = [caret[1], caret[1]];
      await typeOn(', ' + what);
    }
    assert.deepEqual(await entryIds(page), ['c2', 'c4']);
    assert.match(await page.locator('#list .c[data-id="c2"]').innerText(), /Almost/);
    assert.equal(await field.inputValue(), value);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(page.dialogs, []);
  } finally {
    await page.context().close();
    await srv.stop();
  }
});

test('a comment or a reply that could not be sent keeps its text and the name until the server takes it', async () => {
  const ws = server.workspace(TOKEN);
  ws.files[0].comments = [comment('c1', 'Ann', 'Member', 'Tighten the spacing')];
  const srv = await server.start(binary, ws);
  const page = await guestTab();
  try {
    await page.goto(srv.base + '/review/' + TOKEN);
    await page.locator('#list .c').waitFor();
    const reply = page.locator('#list .c[data-id="c1"] textarea');
    // Opens the form on the title and types a comment, and a reply to the first comment.
    const write = async (text, answer) => {
      await page.locator('[data-node="title"]').click({ position: { x: 10, y: 5 } });
      await page.fill('#text', text);
      await reply.fill(answer);
    };
    const kept = async (what, text, answer) => {
      assert.equal(await page.locator('#form').isVisible(), true, what);
      assert.deepEqual([await page.inputValue('#name'), await page.inputValue('#text'), await reply.inputValue()],
        ['Kim', text, answer], what);
    };
    const refused = async (click, message) => {
      const before = page.dialogs.length;
      await page.click(click);
      await server.until('the page to say ' + message, () => page.dialogs.length > before);
      assert.equal(page.dialogs[before], message);
    };
    const bothRefused = async (message, text, answer) => {
      await refused('#send', message);
      await kept('comment: ' + message, text, answer);
      await refused('#list .c[data-id="c1"] .reply', message);
      await kept('reply: ' + message, text, answer);
    };

    // The server cannot be reached: both stay, and go out once it can.
    await write('Make it bolder', 'Wider, please');
    await page.fill('#name', 'Kim');
    await page.route('**/review/*/comment', (route) => route.abort('connectionrefused'));
    await bothRefused('Could not send', 'Make it bolder', 'Wider, please');
    await page.unroute('**/review/*/comment');
    assert.equal((await (await fetch(srv.base + '/review/' + TOKEN + '/data')).json()).comments.length, 1);
    // Once the server takes them, the form closes and both fields empty.
    await page.click('#send');
    await page.locator('#form').waitFor({ state: 'hidden' });
    assert.equal(await page.inputValue('#text'), '');
    await page.click('#list .c[data-id="c1"] .reply');
    await page.waitForFunction(() => document.querySelector('#list .c[data-id="c1"] textarea').value === '');
    const data = await (await fetch(srv.base + '/review/' + TOKEN + '/data')).json();
    assert.deepEqual(data.comments.map((c) => [c.author, c.text, c.replies.map((r) => [r.author, r.text])]), [
      ['Ann', 'Tighten the spacing', [['Kim', 'Wider, please']]], ['Kim', 'Make it bolder', []]]);

    // The team turns the link off while the guest types.
    await write('And the logo smaller', 'Thanks');
    await member(srv, [{ op: 'revoke_link', file_id: 'f1', token: TOKEN }]);
    await bothRefused('This link no longer works', 'And the logo smaller', 'Thanks');
    assert.equal(page.dialogs.length, 4);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
    await srv.stop();
  }
});

// A file of headings, a paragraph, a list, a link and a button, every text at weight 400, in a column.
function typeSample() {
  const { node } = server;
  const text = (id, parent, tag, words, size, style = {}, w = 10, h = 10) => node(id, parent, 'Text', id, 0, 0, w, h,
    { text: words, tag, style: Object.assign({ font_size: size, hug_width: true, hug_height: true }, style) });
  return [
    node('doc', null, 'Artboard', 'Article', 0, 0, 640, 560, { style: { fill: '#ffffff', layout: 'Column', padding: 24, gap: 12 } }),
    text('h1', 'doc', 'h1', 'Heading one', 32),
    text('h2', 'doc', 'h2', 'Heading two', 24),
    text('h3', 'doc', 'h3', 'Heading three', 20),
    text('para', 'doc', 'p', 'A paragraph of plain text at the body size.', 16),
    node('list', 'doc', 'Frame', 'List', 0, 0, 10, 10, { tag: 'ul', style: { layout: 'Column', gap: 6, hug_width: true, hug_height: true } }),
    text('li1', 'list', 'li', 'First point', 16),
    text('li2', 'list', 'li', 'Second point', 16),
    text('link', 'doc', 'a', 'Read the whole story', 16, { color: '#3e63dd' }),
    text('go', 'doc', 'button', 'Get started', 16, { hug_width: false, hug_height: false }, 160, 48),
  ];
}

// Each node's box relative to its artboard's, in design units, where its own text starts, and how
// that is drawn.
const drawn = (page, root, attr, scale) => page.evaluate(([root, attr, scale]) => {
  const at = document.querySelector(`[${attr}="${root}"]`).getBoundingClientRect();
  const out = {};
  for (const el of document.querySelectorAll(`[${attr}]`)) {
    const r = el.getBoundingClientRect();
    const css = getComputedStyle(el);
    const words = document.createRange();
    if (el.firstChild && el.firstChild.nodeType === Node.TEXT_NODE) words.selectNode(el.firstChild);
    const w = words.getBoundingClientRect();
    out[el.getAttribute(attr)] = {
      box: [(r.left - at.left) / scale, (r.top - at.top) / scale, r.width / scale, r.height / scale],
      text: [(w.left - at.left) / scale, (w.top - at.top) / scale],
      weight: css.fontWeight, color: css.color, line: css.textDecorationLine, display: css.display,
    };
  }
  return out;
}, [root, attr, scale]);

test('the review page draws the design on neutral ground, as the canvas draws it', async () => {
  const srv = await server.start(binary, server.workspace('another-token'));
  const guest = await guestTab();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    await member(srv, [
      { op: 'create_file', id: 'f2', project_id: 'p1', name: 'Article', nodes: typeSample(),
        pages: [{ id: 'pg1', name: 'Home', icon: '', divider: false }], comments: [] },
      { op: 'create_link', file_id: 'f2', link: { token: TOKEN, label: 'Type', can_comment: true, created: 1, revoked: false } },
    ]);
    const nodes = (await syncAs(srv, [])).view.files.find((f) => f.id === 'f2').nodes;

    // The browser editor at zoom 1.
    await context.addInitScript(() => localStorage.setItem('tc-key', 'key-ann'));
    const editor = await context.newPage();
    await editor.goto(srv.base + '/app#f2');
    await editor.waitForFunction(() => S.status === 'Online' && S.V !== null && !S.home && S.view[S.active]);
    await editor.evaluate(() => { S.view[S.active] = { z: 1, x: 60, y: 60 }; render(); return document.fonts.ready; });
    await editor.locator('#stage [data-id="link"]').waitFor();
    const canvas = await drawn(editor, 'doc', 'data-id', 1);

    await guest.goto(srv.base + '/review/' + TOKEN);
    await guest.locator('[data-node="link"]').waitFor();
    await guest.evaluate(() => document.fonts.ready);
    assert.equal(await guest.locator('.box').getAttribute('data-scale'), '1');
    const review = await drawn(guest, 'doc', 'data-node', 1);

    for (const n of nodes) {
      const [want, got] = [canvas[n.id], review[n.id]];
      assert.ok(want && got, n.id);
      const off = want.box.map((v, i) => Math.abs(v - got.box[i]));
      assert.ok(Math.max(...off) <= 3, `${n.id}: review ${JSON.stringify(got.box)}, canvas ${JSON.stringify(want.box)}`);
      if (n.kind !== 'Text') continue;
      const textOff = want.text.map((v, i) => Math.abs(v - got.text[i]));
      assert.ok(Math.max(...textOff) <= 3, `${n.id}'s text: review ${JSON.stringify(got.text)}, canvas ${JSON.stringify(want.text)}`);
      assert.deepEqual([got.weight, want.weight], [String(n.style.font_weight), String(n.style.font_weight)], n.id);
      assert.equal(got.color, want.color, n.id);
      assert.equal(got.line, 'none', n.id);
      assert.notEqual(got.display, 'list-item', n.id);
    }

    // The two side by side, to look at.
    fs.mkdirSync(artefacts, { recursive: true });
    const shots = [await guest.locator('[data-node="doc"]').screenshot(), await editor.locator('#stage [data-id="doc"]').screenshot()];
    const beside = await context.newPage();
    await beside.setViewportSize({ width: 1400, height: 700 });
    await beside.setContent('<body style="margin:0;display:flex;gap:20px;padding:20px;background:#888;font:14px sans-serif">'
      + ['Review page', 'Editor'].map((t, i) => `<figure style="margin:0"><figcaption>${t}</figcaption>`
        + `<img src="data:image/png;base64,${shots[i].toString('base64')}"></figure>`).join('') + '</body>');
    await beside.screenshot({ path: path.join(artefacts, 'browser-review-beside-editor.png') });
    assert.deepEqual(guest.errors, []);
  } finally {
    await guest.context().close();
    await context.close();
    await srv.stop();
  }
});
