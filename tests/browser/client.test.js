// The browser client in Chromium against tarvo-server: signing in, the sync both ways, an ended
// session, signing out across tabs, links to a node, and undo through the server.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const chromium = require('./chromium');
const server = require('./server');
const { until } = server;
const teams = require('./teams');

const binary = process.argv[2];
let srv;
let browser;

test.before(async () => {
  srv = await server.start(binary, teams.workspace());
  browser = await chromium.launch();
});

test.after(async () => {
  if (browser) await browser.close();
  if (srv) await srv.stop();
});

const tab = (expected) => chromium.tab(browser.context, expected);

// Stores the key (none: removes it) from a page of the same origin that is not the client, so
// no request of a client signed in by an earlier test is cut short by the next load.
async function storeKey(page, key) {
  await page.goto(srv.base + '/health');
  await page.evaluate((k) => (k ? localStorage.setItem('tc-key', k) : localStorage.removeItem('tc-key')), key);
}

// Signs the tab in by its stored key and loads the page at the given fragment.
async function signedIn(page, key, hash = '') {
  await storeKey(page, key);
  await page.goto(srv.base + '/app' + hash);
  await page.waitForFunction(() => S.status === 'Online' && S.V !== null);
}

async function done(page) {
  assert.deepEqual(page.problems(), []);
  await page.close();
}

async function syncAs(key, ops = []) {
  const res = await fetch(srv.base + '/api/sync', {
    method: 'POST', headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' }, body: JSON.stringify({ ops }),
  });
  assert.equal(res.status, 200);
  return res.json();
}

async function serverNode(key, fileId, id) {
  const { view } = await syncAs(key);
  return view.files.find((f) => f.id === fileId).nodes.find((n) => n.id === id);
}

test('signing in with a personal key, and the sign-in card\'s own checks', async () => {
  const page = await tab([/answer 401: .*\/api\/me$/, /console: .*401.* at .*\/api\/me$/]);
  await page.goto(srv.base + '/');
  await page.locator('#login').waitFor({ state: 'visible' });
  assert.equal(await page.title(), 'Tarvo Canvas');
  assert.equal(await page.locator('#login-msg').innerText(), 'Sign in with your email and password.');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'email');

  await page.click('#signin');
  assert.equal(await page.locator('#login-err').innerText(), 'Enter your email and password.');

  await page.click('#show-key');
  const cases = [['', 'Enter your personal key.'], ['no-such-key', 'This key is not known here.']];
  for (const [key, error] of cases) {
    await page.fill('#key', key);
    await page.click('#signin-key');
    await page.waitForFunction((e) => document.querySelector('#login-err').textContent === e, error);
  }
  await page.fill('#key', 'key-ann');
  await page.click('#signin-key');
  await page.waitForFunction(() => S.status === 'Online' && S.me === 'ann');
  assert.equal(await page.evaluate(() => localStorage.getItem('tc-key')), 'key-ann');
  assert.equal(await page.locator('#login').isVisible(), false);
  await page.locator('#dash .filecard', { hasText: 'Plans' }).waitFor();
  assert.match(await page.locator('#pill').innerText(), /^Online$/);
  // Online in the one accent colour.
  assert.equal(await page.locator('#pill .dot').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(76, 141, 255)');
  assert.equal(await page.locator('#account').innerText(), 'Ann ▾');
  await done(page);
});

test('signing in with a password, and signing out ends that session', async () => {
  const page = await tab([/answer 401: .*\/api\/login$/, /console: .*401.* at .*\/api\/login$/]);
  await storeKey(page, null);
  await page.goto(srv.base + '/app');
  await page.locator('#login').waitFor({ state: 'visible' });
  await page.fill('#email', '  eve@example.com ');
  await page.fill('#password', 'not her password');
  const refused = page.waitForResponse((r) => r.url().endsWith('/api/login'));
  await page.click('#signin');
  const answer = await (await refused).json();
  assert.equal(typeof answer.error, 'string');
  await page.waitForFunction((e) => document.querySelector('#login-err').textContent === e, answer.error);
  assert.equal(await page.locator('#signin').innerText(), 'Sign in');

  await page.fill('#password', teams.PASSWORD);
  const login = page.waitForRequest((r) => r.url().endsWith('/api/login'));
  await page.click('#signin');
  const sent = JSON.parse((await login).postData());
  assert.deepEqual([sent.email, sent.kind, sent.label], ['eve@example.com', 'web', 'Chrome on Linux']);
  await page.waitForFunction(() => S.status === 'Online' && S.me === 'eve');
  const token = await page.evaluate(() => localStorage.getItem('tc-key'));
  assert.notEqual(token, 'key-eve');
  assert.equal(await page.inputValue('#password'), '');
  const me = await fetch(srv.base + '/api/me', { headers: { Authorization: 'Bearer ' + token } });
  assert.equal(me.status, 200);

  const logout = page.waitForResponse((r) => r.url().endsWith('/api/logout'));
  await page.click('#account');
  await page.click('.menu [data-mi="signout"]');
  await logout;
  await page.locator('#login').waitFor({ state: 'visible' });
  assert.equal((await fetch(srv.base + '/api/me', { headers: { Authorization: 'Bearer ' + token } })).status, 401);
  await done(page);
});

test('a link to a node opens its file on the node\'s page with the node selected', async () => {
  const page = await tab();
  await signedIn(page, 'key-ann', '#f1/box');
  await page.waitForFunction(() => S.active === 'f1' && S.sel === 'box' && !S.home);
  assert.equal(await page.evaluate(() => S.page.f1), 'pg2');
  assert.equal(await page.locator('#left .row.on[data-page]').innerText(), '📄 About');
  assert.equal(await page.locator('#left .row.on[data-layer]').getAttribute('data-layer'), 'box');
  assert.equal(await page.evaluate(() => location.hash), '#f1');
  // The selection outline stands over the box.
  const sel = await page.locator('#stage .selbox').boundingBox();
  const box = await page.locator('#stage [data-id="box"]').boundingBox();
  assert.ok(Math.abs(sel.x - box.x) < 1 && Math.abs(sel.width - box.width) < 1, JSON.stringify({ sel, box }));
  assert.match(await page.locator('#pill').innerText(), /^Online · \d+ here$/);
  await done(page);
});

test('an edit in the page reaches the server, and another person\'s edit reaches the page', async () => {
  const page = await tab();
  await signedIn(page, 'key-ann', '#f1/title');
  await page.waitForFunction(() => S.sel === 'title');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowDown');
  const moved = await until('the nudges on the server', async () => {
    const n = await serverNode('key-ben', 'f1', 'title');
    return n.x === 23 && n.y === 30 && n;
  });

  const changed = Object.assign({}, moved, { text: 'Hi from Ben' });
  const answer = await syncAs('key-ben', [{ op: 'upsert_nodes', file_id: 'f1', nodes: [changed] }]);
  assert.deepEqual(answer.errors, []);
  await page.waitForFunction(() => document.querySelector('#stage [data-id="title"]').textContent === 'Hi from Ben');
  await done(page);
});

test('undo and redo of a move go through the server and keep others\' changes', async () => {
  const page = await tab();
  await signedIn(page, 'key-ann', '#f1/card');
  await page.waitForFunction(() => S.sel === 'card');
  const start = await serverNode('key-ann', 'f1', 'card');
  const box = await page.locator('#stage [data-id="card"]').boundingBox();
  const x = box.x + box.width - 10;
  const y = box.y + box.height - 10;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 40, y + 20, { steps: 4 });
  await page.mouse.move(x + 80, y + 40, { steps: 4 });
  await page.mouse.up();
  const z = await page.evaluate(() => S.view.f1.z);
  const moved = await until('the move on the server', async () => {
    const n = await serverNode('key-ben', 'f1', 'card');
    return n.x !== start.x && n;
  });
  assert.ok(Math.abs(moved.x - (start.x + 80 / z)) < 0.01 && Math.abs(moved.y - (start.y + 40 / z)) < 0.01, JSON.stringify({ moved, z }));
  assert.equal(await page.evaluate(() => HIST.undoLen), 1, 'the whole drag is one step');

  // Someone else recolours the card meanwhile.
  const recoloured = JSON.parse(JSON.stringify(moved));
  recoloured.style.fill = '#ff0000';
  assert.deepEqual((await syncAs('key-ben', [{ op: 'upsert_nodes', file_id: 'f1', nodes: [recoloured] }])).errors, []);
  await page.waitForFunction(() => fileById('f1').nodes.find((n) => n.id === 'card').style.fill === '#ff0000');

  await page.keyboard.press('Control+z');
  await until('the undo on the server', async () => {
    const n = await serverNode('key-ben', 'f1', 'card');
    return n.x === start.x && n.y === start.y && n.style.fill === '#ff0000';
  });
  await page.keyboard.press('Control+Shift+z');
  await until('the redo on the server', async () => {
    const n = await serverNode('key-ben', 'f1', 'card');
    return n.x === moved.x && n.y === moved.y && n.style.fill === '#ff0000';
  });
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+y');
  await until('undo then redo by Ctrl+Y', async () => (await serverNode('key-ben', 'f1', 'card')).x === moved.x);
  assert.deepEqual(await page.evaluate(() => [HIST.undoLen, HIST.redoLen]), [1, 0]);
  await done(page);
});

test('a change the server refuses shows "Not saved" and leaves the view', async () => {
  const page = await tab();
  await signedIn(page, 'key-dan', '#f1');
  await page.waitForFunction(() => S.active === 'f1');
  assert.match(await page.locator('#left .filehead').innerText(), /Landing\s*view$/);
  await page.evaluate(() => send({ op: 'rename_file', id: 'f1', name: 'Taken over' }));
  await page.waitForFunction(() => /^Not saved: .+/.test(document.querySelector('#toast').textContent));
  await page.waitForFunction(() => S.V.files.find((f) => f.id === 'f1').name === 'Landing' && S.out.length === 0);
  assert.equal((await syncAs('key-ann')).view.files.find((f) => f.id === 'f1').name, 'Landing');
  // A viewer's arrow keys move nothing.
  await page.click('#left [data-layer="a1"]');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => S.out.length + HIST.undoLen), 0);
  await done(page);
});

test('a stored key the server no longer knows shows the ended-session card', async () => {
  const page = await tab([/answer 401: .*\/api\/sync$/, /console: .*401.* at .*\/api\/sync$/]);
  await storeKey(page, 'ended-session');
  await page.goto(srv.base + '/app');
  await page.waitForFunction(() => document.querySelector('#login-msg').textContent === 'Your session ended. Please sign in again.');
  assert.equal(await page.locator('#app').isVisible(), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('tc-key')), null);
  await done(page);
});

test('signing out in one tab signs out the other', async () => {
  const one = await tab();
  const two = await tab();
  await signedIn(one, 'key-ann', '#f1');
  await two.goto(srv.base + '/app');
  await two.waitForFunction(() => S.status === 'Online' && S.me === 'ann');
  await one.click('#account');
  await one.click('.menu [data-mi="signout"]');
  await one.locator('#login').waitFor({ state: 'visible' });
  await two.locator('#login').waitFor({ state: 'visible' });
  assert.deepEqual(await two.evaluate(() => [S.key, S.V, S.out.length, HIST.undoLen]), ['', null, 0, 0]);
  await done(one);
  await done(two);
});

test('a tab whose session ended carries on with the key another tab signed in with', async () => {
  const page = await tab([/answer 401: .*\/api\/(sync|presence)$/, /console: .*401.* at .*\/api\/(sync|presence)$/]);
  await signedIn(page, 'key-ann', '#f1');
  // Its own session ends while the browser's storage holds the newer one.
  await page.evaluate(() => { S.key = 'ended-session'; });
  await page.waitForFunction(() => S.key === 'key-ann');
  await page.waitForFunction(() => S.status === 'Online' && !S.busy);
  assert.equal(await page.locator('#login').isVisible(), false);
  await done(page);
});

test('an old "#key=" address loses its fragment unread', async () => {
  const page = await tab();
  await storeKey(page, null);
  await page.goto(srv.base + '/app#key=secret-from-old-app');
  await page.locator('#login').waitFor({ state: 'visible' });
  assert.equal(await page.evaluate(() => location.href), srv.base + '/app');
  assert.deepEqual(page.requests.filter((r) => r.includes('secret-from-old-app')), []);
  await done(page);
});

test('changes larger than one request reach the server in full and in order', async () => {
  const page = await tab();
  await signedIn(page, 'key-ben', '#f1');
  await page.waitForFunction(() => S.active === 'f1');
  // Twelve layers of 800 kB each: more than the server takes in one request body.
  await page.evaluate(() => {
    const base = fileById('f1').nodes.find((n) => n.id === 'box');
    for (let i = 0; i < 12; i++) {
      const n = WebHistory.clone(base);
      Object.assign(n, { id: 'big' + i, name: 'Big ' + i, text: String(i % 10).repeat(800000) });
      S.out.push({ op: 'upsert_nodes', file_id: 'f1', nodes: [n] });
    }
    // The last one renames a layer that the first one made: it only works in order.
    const again = WebHistory.clone(fileById('f1').nodes.find((n) => n.id === 'box'));
    Object.assign(again, { id: 'big0', name: 'Big 0 renamed', text: 'small' });
    S.out.push({ op: 'upsert_nodes', file_id: 'f1', nodes: [again] });
    sync();
  });
  await page.waitForFunction(() => S.out.length === 0 && !S.busy, null, { timeout: 60000 });
  const nodes = (await syncAs('key-ann')).view.files.find((f) => f.id === 'f1').nodes.filter((n) => n.id.startsWith('big'));
  assert.deepEqual(nodes.map((n) => [n.id, n.text.length]),
    [['big0', 5], ...[...Array(11)].map((_, i) => ['big' + (i + 1), 800000])]);
  assert.equal(nodes[0].name, 'Big 0 renamed');
  assert.deepEqual((await syncAs('key-ann', [{ op: 'delete_nodes', file_id: 'f1', ids: nodes.map((n) => n.id) }])).errors, []);
  await done(page);
});

test('a failed sync at load keeps the key and tries again', async () => {
  const page = await tab([/failed: .*\/api\/sync net::ERR_FAILED$/, /console: .* at .*\/api\/sync$/]);
  await storeKey(page, 'key-ann');
  // First an answer without a view, then no answer at all, then the server again.
  let round = 0;
  await page.route('**/api/sync', async (route) => {
    round += 1;
    if (round === 1) await route.fulfill({ status: 200, contentType: 'application/json', body: '{"me":"ann"}' });
    else if (round <= 3) await route.abort('failed');
    else await route.continue();
  });
  await page.goto(srv.base + '/app');
  await page.waitForFunction(() => document.querySelector('#pill') && document.querySelector('#pill').textContent === 'Offline – retrying');
  assert.equal(await page.evaluate(() => localStorage.getItem('tc-key')), 'key-ann');
  assert.equal(await page.locator('#login').isVisible(), false);
  await page.waitForFunction(() => S.status === 'Online' && S.V !== null);
  assert.ok(round >= 4);
  await page.unroute('**/api/sync');
  await done(page);
});
