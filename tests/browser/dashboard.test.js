// The dashboard and the account windows in Chromium against tarvo-server, which sends its mails
// to a local SMTP server: switching teams, searching, filtering and sorting; making, renaming,
// archiving and deleting files; changing the password, the devices list and invitations.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const chromium = require('./chromium');
const server = require('./server');
const { until } = server;
const teams = require('./teams');

const binary = process.argv[2];
let srv;
let sink;
let browser;

// Files whose names carry marks, newer than the workspace's others.
function workspace() {
  const ws = teams.workspace();
  const like = ws.files.find((f) => f.id === 'f3');
  const more = [['f4', 'Kafejnīca menu', 500, 'Prototype'], ['f5', 'Crème brûlée', 300, 'Design'], ['f6', 'Ålesund trip', 100, 'Design']];
  for (const [id, name, later, kind] of more) {
    ws.files.push(Object.assign(JSON.parse(JSON.stringify(like)), { id, name, project_id: 'p1', updated: 1700000000 + later, kind }));
  }
  return ws;
}

// The local SMTP server: its port, and every mail it has received. The script names the
// system's Python, which has the aiosmtpd package.
async function startSink() {
  const child = spawn(path.join(__dirname, '..', 'server', 'smtp_sink.py'), [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the SMTP server did not start')), 20000);
    child.once('exit', (code) => reject(new Error('the SMTP server ended with ' + code)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /^port (\d+)$/.exec(line);
      if (m) resolve(Number(m[1])); else reject(new Error('unexpected first line: ' + line));
    });
  });
  const mails = [];
  lines.on('line', (line) => mails.push(JSON.parse(line)));
  return {
    port, mails,
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await ended;
    },
  };
}

test.before(async () => {
  sink = await startSink();
  srv = await server.start(binary, workspace(), {
    SMTP_HOST: '127.0.0.1', SMTP_PORT: String(sink.port), SMTP_SECURITY: 'none', MAIL_FROM: 'Tarvo Canvas <canvas@example.com>',
  });
  browser = await chromium.launch();
});

test.after(async () => {
  if (browser) await browser.close();
  if (srv) await srv.stop();
  if (sink) await sink.stop();
});

const tab = (expected) => chromium.tab(browser.context, expected);

async function signedIn(page, key) {
  await page.goto(srv.base + '/health');
  await page.evaluate((k) => {
    localStorage.clear();
    localStorage.setItem('tc-key', k);
  }, key);
  await page.goto(srv.base + '/app');
  await page.waitForFunction(() => S.status === 'Online' && S.V !== null);
}

async function done(page) {
  assert.deepEqual(page.problems(), []);
  await page.close();
}

async function view(key) {
  const res = await fetch(srv.base + '/api/sync', {
    method: 'POST', headers: { Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' }, body: JSON.stringify({ ops: [] }),
  });
  assert.equal(res.status, 200);
  return (await res.json()).view;
}

const shown = (page) => page.locator('#dash [data-open] .name').allInnerTexts();

// Waits until the dashboard shows these file names in this order.
async function shows(page, names) {
  try {
    await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('#dash [data-open] .name')]
      .map((e) => e.textContent)) === want, JSON.stringify(names), { timeout: 20000 });
  } catch (e) {
    assert.deepEqual(await shown(page), names);
    throw e;
  }
}

const text = (page, sel) => page.locator(sel).innerText();

async function pick(page, opener, item) {
  await page.click(opener);
  await page.click(`.menu [data-mi="${item}"]`);
}

test('switching teams, searching, filtering and sorting', async () => {
  // The reload below cancels whatever sync the page has under way.
  const page = await tab([/^failed: .*\/api\/(sync|presence) net::ERR_ABORTED$/]);
  await signedIn(page, 'key-ann');
  const recent = ['Kafejnīca menu', 'Crème brûlée', 'Ålesund trip', 'Landing', 'Plans'];
  await shows(page, recent);
  assert.equal(await text(page, '#dash h2'), 'Recent');
  assert.equal(await text(page, '#dash .dhead p'), 'Studio · 5 files in 2 projects');
  assert.deepEqual(await page.locator('#homenav .teamsw > span').allInnerTexts(), ['S', 'Studio', '▾']);

  await pick(page, '#homenav [data-act="team"]', 't2');
  await shows(page, ['Logo']);
  assert.equal(await text(page, '#dash .dhead p'), 'Agency · 1 file in 1 project');
  assert.equal(await page.evaluate(() => localStorage.getItem('tc-team')), 't2');
  await pick(page, '#homenav [data-act="team"]', 't1');
  await shows(page, recent);

  // Ctrl+K focuses the search; the field keeps its focus and caret while the list changes.
  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'dash-q');
  await page.keyboard.type('creme');
  await shows(page, ['Crème brûlée']);
  await page.keyboard.type(' BRULEE');
  await shows(page, ['Crème brûlée']);
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id, document.activeElement.value, document.activeElement.selectionStart]),
    ['dash-q', 'creme BRULEE', 12]);
  await page.keyboard.press('Escape');
  await shows(page, recent);
  assert.equal(await page.inputValue('#dash-q'), '');
  const searches = [['kafejnica', ['Kafejnīca menu']], ['ALESUND', ['Ålesund trip']], ['secret', ['Plans']], ['trip menu', []]];
  for (const [q, want] of searches) {
    await page.fill('#dash-q', q);
    await shows(page, want);
  }
  assert.equal(await text(page, '#dash .empty'), 'Nothing found for “trip menu”.');
  await page.focus('#dash-q');
  await page.keyboard.press('Escape');
  await shows(page, recent);

  const filters = [['prototype', ['Kafejnīca menu']], ['design', recent.slice(1)], ['ai', []], ['all', recent]];
  for (const [filter, want] of filters) {
    await page.click(`#dash [data-filter="${filter}"]`);
    await shows(page, want);
  }
  await page.click('#dash [data-filter="ai"]');
  assert.equal(await text(page, '#dash .empty'), 'No files match this filter.');
  await page.click('#dash [data-filter="all"]');

  await pick(page, '#dash [data-act="sort"]', 'name');
  await shows(page, ['Ålesund trip', 'Crème brûlée', 'Kafejnīca menu', 'Landing', 'Plans']);
  assert.equal(await text(page, '#dash [data-act="sort"]'), 'Sort by Name ▾');
  // By project: Secret before Web, then newest first; the choice outlives a reload.
  await pick(page, '#dash [data-act="sort"]', 'project');
  const byProject = ['Plans', 'Kafejnīca menu', 'Crème brûlée', 'Ålesund trip', 'Landing'];
  await shows(page, byProject);
  await page.click('#dash [data-view="list"]');
  await page.reload();
  await page.waitForFunction(() => S.status === 'Online');
  await shows(page, byProject);
  assert.equal(await page.locator('#dash .filerow').count(), 5);
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('tc-sort'), localStorage.getItem('tc-view')]), ['project', 'list']);
  await page.click('#dash [data-view="grid"]');
  await page.locator('#dash .filecard').first().waitFor();

  // A project, then the archive, from the sidebar.
  await page.click('#homenav [data-proj="p2"]');
  await shows(page, ['Plans']);
  assert.equal(await text(page, '#dash h2'), 'Secret private');
  assert.equal(await text(page, '#dash .dhead p'), 'Studio · 1 file');
  await page.click('#homenav [data-nav="archive"]');
  assert.equal(await text(page, '#dash .empty'), 'The archive is empty. Archive a file from its ⋯ menu.');
  await done(page);
});

test('making a project and a file, then renaming, archiving and deleting the file', async () => {
  const page = await tab();
  await signedIn(page, 'key-ann');
  await page.click('#homenav [data-act="new-project"]');
  await page.fill('#np-name', '  Launch ');
  await page.check('#np-private');
  await page.click('.veil [data-act="ok"]');
  const project = await until('the project on the server', async () => (await view('key-ann')).projects.find((p) => p.name === 'Launch'));
  assert.deepEqual([project.team_id, project.private], ['t1', true]);
  await page.click(`#homenav [data-proj="${project.id}"]`);
  assert.equal(await text(page, '#dash .empty'), 'This project is empty – add a file with “New file”.');
  assert.equal(await page.locator(`#homenav [data-proj="${project.id}"] [data-icon]`).getAttribute('data-icon'), 'lock');

  await page.click('#dash [data-filter="prototype"]');
  await page.click('#dash [data-act="new-file"]');
  assert.deepEqual([await page.inputValue('#nf-name'), await page.inputValue('#nf-project'), await page.inputValue('#nf-kind')],
    ['Untitled', project.id, 'Prototype']);
  await page.keyboard.type('Poster');
  await page.click('.veil [data-act="ok"]');
  // The new file opens once the server has it.
  await page.waitForFunction(() => !S.home && S.active && fileById(S.active).name === 'Poster');
  const id = await page.evaluate(() => S.active);
  const made = (await view('key-ann')).files.find((f) => f.id === id);
  assert.deepEqual([made.project_id, made.kind, made.pages.length, made.nodes.length], [project.id, 'Prototype', 1, 1]);
  const board = made.nodes[0];
  assert.deepEqual([board.kind, board.name, board.x, board.y, board.w, board.h, board.style.fill, board.page],
    ['Artboard', 'Desktop', 0, 0, 1440, 900, '#ffffff', made.pages[0].id]);

  await page.click('#tabs [data-tab="home"]');
  await shows(page, ['Poster']);
  assert.match(await text(page, `#dash [data-open="${id}"] .tags`), /Prototype/);

  await pick(page, `#dash [data-more="${id}"]`, 'rename');
  assert.equal(await page.inputValue('#rn-name'), 'Poster');
  await page.fill('#rn-name', '  Poster v2  ');
  await page.press('#rn-name', 'Enter');
  await until('the new name on the server', async () => (await view('key-ann')).files.find((f) => f.id === id).name === 'Poster v2');
  await pick(page, `#dash [data-more="${id}"]`, 'design');
  await until('the kind on the server', async () => (await view('key-ann')).files.find((f) => f.id === id).kind === 'Design');
  await page.click('#dash [data-filter="all"]');
  await shows(page, ['Poster v2']);

  await pick(page, `#dash [data-more="${id}"]`, 'archive');
  assert.equal(await text(page, '#toast'), 'Moved to the archive');
  await shows(page, []);
  await page.click('#homenav [data-nav="archive"]');
  await shows(page, ['Poster v2']);
  assert.equal(await text(page, '#homenav [data-nav="archive"] .note'), '1');
  assert.equal(await text(page, '#dash .dhead p'), 'Studio · 1 archived file');

  await pick(page, `#dash [data-more="${id}"]`, 'delete');
  assert.equal(await text(page, '.veil h3'), 'Delete “Poster v2” forever?');
  await page.click('.veil [data-act="ok"]');
  await until('the file gone from the server', async () => !(await view('key-ann')).files.some((f) => f.id === id));
  await shows(page, []);
  assert.equal(await page.evaluate((f) => S.tabs.includes(f) || JSON.parse(localStorage.getItem('tc-tabs')).includes(f), id), false);
  await done(page);
});

test('a viewer is told to make a project first', async () => {
  const page = await tab();
  await signedIn(page, 'key-dan');
  assert.equal(await page.locator('#dash [data-act="new-file"]').isDisabled(), true);
  assert.equal(await page.locator('#homenav [data-act="new-project"]').count(), 0);
  await page.click('#homenav [data-proj="p1"]');
  await page.click('#dash [data-act="new-file"]');
  await page.waitForFunction(() => document.querySelector('#toast').textContent === 'Make a project first' && !document.querySelector('.veil'));
  await done(page);
});

async function login(email, password, kind, label) {
  const res = await fetch(srv.base + '/api/login', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email, password, kind, label }),
  });
  assert.equal(res.status, 200);
  return (await res.json()).token;
}

const meStatus = async (token) => (await fetch(srv.base + '/api/me', { headers: { Authorization: 'Bearer ' + token } })).status;

async function signInWith(page, password) {
  await page.locator('#login').waitFor({ state: 'visible' });
  await page.fill('#email', 'eve@example.com');
  await page.fill('#password', password);
  await page.click('#signin');
  await page.waitForFunction(() => S.status === 'Online' && S.me === 'eve');
}

test('my devices, inviting people by mail, and changing the password', async () => {
  // A sync that is out while the password changes, or while the tab signs out, meets the ended
  // session; the page drops that answer.
  const page = await tab([/answer 400: .*\/api\/password$/, /console: .*400.* at .*\/api\/password$/,
    /answer 401: .*\/api\/sync$/, /console: .*401.* at .*\/api\/sync$/]);
  await page.goto(srv.base + '/health');
  await page.evaluate(() => localStorage.clear());
  await page.goto(srv.base + '/app');
  await signInWith(page, teams.PASSWORD);
  const other = await login('eve@example.com', teams.PASSWORD, 'app', 'Studio Mac');

  // This browser first, then the desktop app, which is signed out from here.
  await pick(page, '#account', 'devices');
  await page.locator('.veil .dev').nth(1).waitFor();
  const rows = await page.locator('.veil .dev').evaluateAll((els) => els.map((e) => [...e.querySelectorAll('.ic, b, .muted, button')]
    .map((x) => x.textContent)));
  assert.deepEqual(rows, [
    ['🌐', 'Chrome on Linux', 'Browser · active just now', 'This device'],
    ['💻', 'Studio Mac', 'Desktop app · active just now', 'Sign out'],
  ]);
  await page.click('.veil [data-end]');
  await page.waitForFunction(() => document.querySelectorAll('.veil .dev').length === 1);
  assert.equal(await meStatus(other), 401);
  await page.click('.veil [data-act="close"]');

  // An invitation goes out by mail and waits in the list until it is cancelled.
  await pick(page, '#account', 'invite');
  assert.equal(await page.inputValue('#inv-team'), 't2');
  await page.locator('.veil .invs', { hasText: 'No pending invites.' }).waitFor();
  await page.fill('#inv-email', 'zoe@example');
  await page.click('#inv-send');
  assert.equal(await text(page, '#inv-msg'), 'Enter an email address.');
  await page.fill('#inv-email', 'zoe@example.com');
  await page.selectOption('#inv-role', 'Commenter');
  await page.press('#inv-email', 'Enter');
  await page.locator('#inv-msg', { hasText: 'Invite sent to zoe@example.com' }).waitFor();
  assert.equal(await page.inputValue('#inv-email'), '');
  await page.locator('.veil .inv', { hasText: 'zoe@example.com' }).waitFor();
  assert.match(await text(page, '.veil .inv'), /Commenter · invited by Eve Elsewhere · expires \w{3} \d{1,2}, \d{4}/);
  const mail = await until('the invitation mail', () => sink.mails.find((m) => m.rcpt_tos.includes('zoe@example.com')));
  assert.match(mail.body, /http:\/\/\S+\/invite\/[0-9a-f]{64}/);
  await page.click('.veil [data-cancel]');
  await page.locator('.veil .invs', { hasText: 'No pending invites.' }).waitFor();
  await page.click('.veil [data-act="close"]');

  // The window's own checks, the server's refusal, then the change.
  await pick(page, '#account', 'password');
  const tries = [
    ['', 'short', 'short', 'The new password needs at least 10 characters.'],
    ['', 'eve new password 1', 'eve new password 2', 'The new passwords are not the same.'],
    ['not her password', 'eve new password 1', 'eve new password 1', 'The current password is not right'],
  ];
  for (const [old, next, again, error] of tries) {
    await page.fill('#pw-old', old);
    await page.fill('#pw-new', next);
    await page.fill('#pw-again', again);
    await page.click('.veil [data-act="ok"]');
    await page.locator('#pw-err', { hasText: error }).waitFor();
  }
  // The window's own complaint stays while the fields disagree and goes once they agree.
  await page.fill('#pw-again', 'eve new password 2');
  await page.click('.veil [data-act="ok"]');
  await page.locator('#pw-err', { hasText: 'The new passwords are not the same.' }).waitFor();
  await page.press('#pw-again', 'End');
  await page.press('#pw-again', 'Backspace');
  assert.equal(await text(page, '#pw-err'), 'The new passwords are not the same.');
  await page.press('#pw-again', '1');
  assert.equal(await page.inputValue('#pw-again'), 'eve new password 1');
  assert.equal(await text(page, '#pw-err'), '');
  const before = await page.evaluate(() => S.key);
  // The tab's sync meets the old session's end before the tab hears of the new one.
  await page.route('**/api/password', async (route) => {
    const answer = await route.fetch();
    await page.waitForResponse((r) => r.url().endsWith('/api/sync') && r.status() === 401);
    await route.fulfill({ response: answer });
  });
  await page.fill('#pw-old', teams.PASSWORD);
  await page.click('.veil [data-act="ok"]');
  await page.locator('#toast', { hasText: 'Password changed. Your other devices are signed out.' }).waitFor();
  await page.unroute('**/api/password');
  assert.equal(await page.locator('.veil').count(), 0);
  const after = await page.evaluate(() => [S.key, localStorage.getItem('tc-key')]);
  assert.notEqual(after[0], before);
  assert.equal(after[1], after[0]);
  assert.deepEqual([await meStatus(before), await meStatus(after[0])], [401, 200]);
  // This tab carries on with the new session.
  await page.waitForFunction((k) => S.status === 'Online' && !S.busy && S.key === k, after[0]);

  await pick(page, '#account', 'signout');
  await signInWith(page, 'eve new password 1');
  await done(page);
});

test('a file with nothing on it has a card and a row of the same size as the others', async () => {
  const res = await fetch(srv.base + '/api/sync', {
    method: 'POST', headers: { Authorization: 'Bearer key-ann', 'Content-Type': 'application/json' },
    body: JSON.stringify({ ops: [{ op: 'create_file', id: 'blank1', project_id: 'p1', name: 'Blank', nodes: [], pages: [], comments: [] }] }),
  });
  assert.deepEqual((await res.json()).errors, []);
  const page = await tab();
  await signedIn(page, 'key-ann');
  await page.click('#homenav [data-proj="p1"]');
  for (const kind of ['grid', 'list']) {
    if (kind === 'list') await page.click('#dash [data-view="list"]');
    const items = page.locator(kind === 'grid' ? '#dash .filecard' : '#dash .filerow');
    await page.locator(`#dash [data-open="blank1"]`).waitFor();
    const sizes = await items.evaluateAll((els) => els.map((el) => [el.dataset.open, el.offsetWidth, el.offsetHeight]));
    assert.ok(sizes.length >= 2);
    const [, w, h] = sizes.find((s) => s[0] === 'f1');
    for (const s of sizes) assert.deepEqual(s.slice(1), [w, h], `${kind}: ${JSON.stringify(sizes)}`);
  }
  await done(page);
});
