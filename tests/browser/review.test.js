// A client opens a review link in Chromium, comments on an element of the design, and sees
// the comment's pin; the team server has stored it as a client's comment on that element.
'use strict';
const assert = require('node:assert/strict');
const chromium = require('./chromium');
const server = require('./server');

const binary = process.argv[2];
const TOKEN = 'review-tok-1';

async function main() {
  const srv = await server.start(binary, server.workspace(TOKEN));
  let browser;
  try {
    browser = await chromium.launch();
    const context = browser.context;
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('dialog', (d) => { problems.push('dialog: ' + d.message()); d.dismiss(); });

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
  } finally {
    if (browser) await browser.close();
    await srv.stop();
  }
}

main().then(() => console.log('review link: ok'), (e) => { console.error(e); process.exit(1); });
