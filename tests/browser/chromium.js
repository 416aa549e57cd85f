// Debian's Chromium for the browser tests, and tabs that note what goes wrong in them.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
const ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

// A browser with a fresh profile; close() ends it and removes the profile.
async function launch(viewport = { width: 1400, height: 900 }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath,
      headless: true,
      args: ARGS,
      viewport,
    });
    return {
      context,
      async close() {
        await context.close();
        fs.rmSync(profile, { recursive: true, force: true });
      },
    };
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
}

// The browser may cancel a font or icon load it no longer needs (net::ERR_ABORTED); that is no
// failure of the page.
const CANCELLED = /^failed: .*\/(fonts\/[A-Za-z0-9-]+\.ttf|favicon\.(svg|ico)) net::ERR_ABORTED$/;

// A browser with no profile on disk, for tests that give each person a context of their own.
const browser = () => chromium.launch({ executablePath, headless: true, args: ARGS });

// A new tab that notes page errors, console errors, failed requests, error answers and dialogs,
// except those a test expects (each a pattern that the whole note must match); page.problems()
// lists the rest, page.requests every request made.
async function tab(context, expected = []) {
  return watch(await context.newPage(), expected);
}

// Makes `page` note what tab() notes. Without `dialog`, a dialog is dismissed and noted as a
// problem; with it, a dialog is accepted and dialog(d) is kept in page.dialogs.
function watch(page, expected = [], dialog = null) {
  expected = expected.concat([CANCELLED]);
  const notes = [];
  const requests = [];
  page.dialogs = [];
  page.on('pageerror', (e) => notes.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') notes.push(`console: ${m.text()} at ${m.location().url}`); });
  page.on('requestfailed', (r) => notes.push(`failed: ${r.url()} ${r.failure() && r.failure().errorText}`));
  page.on('response', (r) => { if (r.status() >= 400) notes.push(`answer ${r.status()}: ${r.url()}`); });
  page.on('request', (r) => requests.push(r.url() + ' ' + JSON.stringify(r.headers()) + ' ' + (r.postData() || '')));
  page.on('dialog', (d) => {
    if (dialog) {
      page.dialogs.push(dialog(d));
      d.accept();
    } else {
      notes.push('dialog: ' + d.message());
      d.dismiss();
    }
  });
  page.problems = () => notes.filter((n) => !expected.some((re) => re.test(n)));
  page.requests = requests;
  return page;
}

module.exports = { launch, browser, tab, watch };
