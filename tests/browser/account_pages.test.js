// The account pages that invitation and reset mails link to, in Chromium against tarvo-server:
// their forms, their checks, and signing the browser in. The server prints its mails (no SMTP
// server is set), so the links are read from its output.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const chromium = require('./chromium');
const server = require('./server');
const teams = require('./teams');

const binary = process.argv[2];
let srv;
let browser;

test.before(async () => {
  srv = await server.start(binary, teams.workspace());
  browser = await chromium.launch({ width: 900, height: 800 });
});

test.after(async () => {
  if (browser) await browser.close();
  if (srv) await srv.stop();
});

const tab = (expected) => chromium.tab(browser.context, expected);

// Waits for a link the server printed in a mail, after `from` lines of its output.
async function mailedLink(kind, from) {
  const deadline = Date.now() + 20000;
  const re = new RegExp(`(http://\\S+/${kind}/[0-9a-f]{64})`);
  for (;;) {
    for (const line of srv.output.slice(from)) {
      const m = re.exec(line);
      if (m) return m[1];
    }
    if (Date.now() > deadline) throw new Error('no mail with a ' + kind + ' link');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const msg = (page) => page.locator('#msg').innerText();

test('an invitation page makes an account and signs the browser in', async () => {
  const from = srv.output.length;
  const res = await fetch(srv.base + '/api/invites', {
    method: 'POST', headers: { Authorization: 'Bearer key-ann', 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'nina@example.com', team_id: 't1', role: 'Editor' }),
  });
  assert.equal(res.status, 200);
  const link = await mailedLink('invite', from);
  const page = await tab();
  await page.goto(link);
  assert.equal(await page.title(), 'Invite · Tarvo Canvas');
  assert.equal(await page.locator('h1').innerText(), 'Join Studio');
  assert.equal(await page.locator('input[disabled]').inputValue(), 'nina@example.com');

  // Two different passwords are refused on the page, without a request.
  let posted = 0;
  page.on('request', (r) => { if (r.method() === 'POST') posted += 1; });
  await page.fill('input[name=name]', '  Nina  ');
  await page.fill('input[name=password]', 'nina password one');
  await page.fill('input[name=password2]', 'nina password two');
  await page.click('button');
  await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
  assert.equal(await msg(page), 'The passwords are not the same');
  assert.equal(posted, 0);

  await page.fill('input[name=password2]', 'nina password one');
  await Promise.all([page.waitForURL(srv.base + '/'), page.click('button')]);
  const token = await page.evaluate(() => localStorage.getItem('tc-key'));
  assert.match(token, /^[0-9a-f]{64}$/);
  const me = await fetch(srv.base + '/api/me', { headers: { Authorization: 'Bearer ' + token } });
  assert.equal(me.status, 200);
  assert.deepEqual(page.problems(), []);

  // The link is used now: the page says so.
  await page.goto(link);
  assert.match(await page.locator('main').innerText(), /This link is no longer valid/);
  assert.equal(await page.locator('form').count(), 0);
  assert.deepEqual(page.problems(), []);
  await page.close();
});

test('the reset-mail page and the reset page set a new password', async () => {
  const page = await tab([/answer 400: .*\/api\/reset$/, /console: .*400/]);
  const from = srv.output.length;
  await page.goto(srv.base + '/forgot');
  assert.equal(await page.title(), 'Forgot password · Tarvo Canvas');
  await page.fill('input[name=email]', 'eve@example.com');
  await page.click('button');
  await page.waitForFunction(() => document.getElementById('msg').className === 'ok');
  assert.equal(await msg(page), 'If there is an account with this email, a link is on its way. It works for 1 hour.');
  assert.equal(await page.locator('form').isVisible(), false);
  const color = await page.locator('#msg').evaluate((e) => getComputedStyle(e).color);
  assert.notEqual(color, await page.locator('h1').evaluate((e) => getComputedStyle(e).color));

  const link = await mailedLink('reset', from);
  await page.goto(link);
  assert.equal(await page.title(), 'New password · Tarvo Canvas');
  assert.equal(await page.locator('input[disabled]').inputValue(), 'eve@example.com');
  // Passwords that differ are refused; mended but too short, only the browser's complaint stands.
  await page.fill('input[name=password]', 'one long password');
  await page.fill('input[name=password2]', 'another long password');
  await page.click('button');
  assert.equal(await msg(page), 'The passwords are not the same');
  await page.fill('input[name=password]', 'short');
  await page.fill('input[name=password2]', 'short');
  await page.click('button');
  assert.equal(await page.locator('input[name=password]').evaluate((el) => el.validity.tooShort), true);
  assert.equal(await msg(page), '');
  // The page's own checks are the browser's first; a short password is refused by the server.
  await page.evaluate(() => document.querySelectorAll('input').forEach((i) => i.removeAttribute('minlength')));
  await page.fill('input[name=password]', 'short');
  await page.fill('input[name=password2]', 'short');
  await page.click('button');
  await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
  assert.equal(await msg(page), 'The password needs at least 10 characters');
  assert.equal(await page.locator('button').isEnabled(), true);

  await page.fill('input[name=password]', 'eve has a new password');
  await page.fill('input[name=password2]', 'eve has a new password');
  await Promise.all([page.waitForURL(srv.base + '/'), page.click('button')]);
  const token = await page.evaluate(() => localStorage.getItem('tc-key'));
  assert.match(token, /^[0-9a-f]{64}$/);
  const login = await fetch(srv.base + '/api/login', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'eve@example.com', password: 'eve has a new password' }),
  });
  assert.equal(login.status, 200);
  assert.deepEqual(page.problems(), []);
  await page.close();
});
