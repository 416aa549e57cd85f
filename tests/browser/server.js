// Starts tarvo-server on a fresh data file for a browser test and stops it again.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const style = (over = {}) => Object.assign({
  absolute: false, align_items: 'Start', color: '#111111', fill: null, fill_width: false, font_size: 16.0,
  font_weight: 400, gap: 0.0, hug_height: false, hug_width: false, layout: 'Free', opacity: 1.0, padding: 0.0,
  radius: 0.0, stroke: null, stroke_width: 0.0, text_align: 'Start',
}, over);

function node(id, parent, kind, name, x, y, w, h, extra = {}) {
  return Object.assign({
    id, parent, kind, name, x, y, w, h, style: style(extra.style), text: '', visible: true, locked: false, tag: '',
    updated_by: '', page: parent ? '' : 'pg1',
  }, extra, { style: style(extra.style) });
}

// One person (signed in by personal key), one team and project, and a file with an artboard
// holding a card, shared through a review link that allows comments.
function workspace(token) {
  return {
    users: [{ id: 'u1', name: 'Ann', email: 'ann@example.com', color: '#e5484d', token: 'key-ann' }],
    teams: [{ id: 't1', name: 'Studio', members: [{ user_id: 'u1', role: 'Owner' }] }],
    projects: [{ id: 'p1', team_id: 't1', name: 'Web', private: false, owner_id: 'u1', access: [] }],
    files: [{
      id: 'f1', project_id: 'p1', name: 'Landing <b>', created_by: 'u1',
      pages: [{ id: 'pg1', name: 'Home', icon: '', divider: false }],
      nodes: [
        node('a1', null, 'Artboard', 'Desktop', 0, 0, 800, 500, { style: { fill: '#ffffff' } }),
        node('card', 'a1', 'Frame', 'Card', 100, 80, 300, 200, { style: { fill: '#dde6ff', radius: 8 } }),
        node('title', 'card', 'Text', 'Title', 20, 20, 200, 30, { text: 'Hello', tag: 'h2', style: { font_size: 24 } }),
      ],
      comments: [], shared_with: [],
      links: [{ token, label: 'For the client', can_comment: true, created: 1, revoked: false }],
      version: 1, updated: 1700000000, archived: false, kind: 'Design', editors: [],
    }],
    presence: [], rev: 1, activity: [],
  };
}

// Without a workspace the server starts on the sample one and `signIn` holds the e-mail and
// password it prints for the sample's person. `env` adds to the server's environment (mail
// settings, for instance).
async function start(binary, ws, env = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-browser-'));
  const data = path.join(dir, 'workspace.json');
  if (ws) fs.writeFileSync(data, JSON.stringify(ws));
  const args = ['--data', data, '--listen', '127.0.0.1:0'].concat(ws ? [] : ['--starter']);
  const child = spawn(binary, args, {
    stdio: ['ignore', 'pipe', ws ? 'inherit' : 'pipe'], env: Object.assign({}, process.env, env),
  });
  const signIn = ws ? null : new Promise((resolve, reject) => {
    let text = '';
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const m = /sign in as (\S+) with the password (\S+)/.exec(text);
      if (m) resolve({ email: m[1], password: m[2] });
    });
    child.once('exit', () => reject(new Error('tarvo-server printed no sign-in: ' + text)));
  });
  const lines = readline.createInterface({ input: child.stdout });
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('tarvo-server did not start')), 20000);
    child.once('exit', (code) => reject(new Error('tarvo-server ended with ' + code)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on (http:\/\/\S+)$/.exec(line);
      if (m) resolve(m[1]); else reject(new Error('unexpected first line: ' + line));
    });
  });
  // What the server prints after its first line (mails, when no SMTP server is set).
  const output = [];
  lines.on('line', (line) => output.push(line));
  return {
    base, dir, output, signIn, pid: child.pid,
    async stop() {
      if (child.exitCode === null) {
        const ended = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        await ended;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Polls (the server, say) until the condition holds, for at most twenty seconds.
async function until(what, check) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

module.exports = { start, workspace, node, until };
