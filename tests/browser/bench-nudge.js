// Benchmark: how long an arrow-key nudge takes to reach the screen in the browser client, in a
// file of 5,000 nodes beside a small file, in the same run against the same server.
//   node tests/browser/bench-nudge.js path/to/tarvo-server
'use strict';
const { chromium } = require('playwright-core');
const server = require('./server');
const big = require('./bigfile');

const binary = process.argv[2];
const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
const NUDGES = 40;

// Nudges the node `count` times and answers each time from the key press to the frame that
// shows the node in its new place, in milliseconds. Between presses the page runs on for a
// varying while, so syncs land at every point of a nudge as they would for a person.
async function nudges(page, id, count) {
  return page.evaluate(async ([nodeId, n]) => {
    const el = () => document.querySelector(`#stage [data-id="${nodeId}"]`);
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const times = [];
    for (let i = 0; i < n; i++) {
      const x0 = el().getBoundingClientRect().left;
      const t0 = performance.now();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', shiftKey: true, bubbles: true }));
      while (!el() || el().getBoundingClientRect().left === x0) await frame();
      await frame();
      times.push(performance.now() - t0);
      await new Promise((resolve) => setTimeout(resolve, 120 + (i * 37) % 200));
    }
    return times;
  }, [id, count]);
}

const median = (xs) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const p90 = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];

async function main() {
  if (!binary) throw new Error('usage: bench-nudge.js path/to/tarvo-server');
  const srv = await server.start(binary, big.workspace());
  const browser = await chromium.launch({ executablePath, headless: true, args: ['--no-sandbox', '--disable-gpu', '--no-first-run'] });
  try {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript(() => localStorage.setItem('tc-key', 'key-ann'));
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(`${srv.base}/app`);
    await page.waitForFunction(() => S.status === 'Online' && S.V !== null);
    const result = {};
    for (const [label, fileId, nodeId] of [['small file', 'small', 's-box'], ['5,000-node file', 'big', big.NUDGED]]) {
      await page.evaluate((id) => openFile(id), fileId);
      await page.waitForFunction(([f, id]) => S.active === f && !!document.querySelector(`#stage [data-id="${id}"]`), [fileId, nodeId]);
      await page.evaluate((id) => { S.sel = id; render(); }, nodeId);
      const nodes = await page.evaluate(() => S.V.files.find((f) => f.id === S.active).nodes.length);
      const times = await nudges(page, nodeId, NUDGES);
      result[label] = { nodes, median: median(times), p90: p90(times) };
    }
    const small = result['small file'];
    const large = result['5,000-node file'];
    console.log('browser client: nudge to screen, median (p90) of ' + NUDGES + ' nudges');
    for (const [label, r] of Object.entries(result)) {
      console.log(`  ${label.padEnd(16)} ${String(r.nodes).padStart(5)} nodes  ${r.median.toFixed(1).padStart(7)} ms  (${r.p90.toFixed(1)} ms)`);
    }
    console.log(`  ratio ${(large.median / small.median).toFixed(2)}× (the aim is at most 2×)`);
  } finally {
    await browser.close();
    await srv.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
