// The official MCP TypeScript SDK client (Streamable HTTP transport) against a team server
// started on the sample workspace and against a hub in desktop mode: handshake, the tool list,
// read tools, and ending the session.
//   node sdk.test.js TARVO_SERVER DESKTOP_HUB
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { launch } = require('./launch.js');

const [serverBinary, desktopBinary] = process.argv.slice(2);
const CLIENT = { name: 'tarvo-sdk-test', version: '1.0.0' };

// A raw request with headers fetch would not send (Origin, any Host).
function raw(url, method, headers, body = '') {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers: Object.assign({ 'Content-Length': Buffer.byteLength(body) }, headers) }, (res) => {
      let data = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// One whole agent session through the SDK; returns the session id it had.
async function agentSession(url, headers, actingFor) {
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  const client = new Client(CLIENT);
  await client.connect(transport);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'tarvo-canvas', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
    assert.match(client.getInstructions(), /^Tarvo Canvas is a design canvas made of HTML-like nodes\./);
    assert.match(transport.sessionId, /^[0-9a-f]{32}$/);
    assert.equal(transport.protocolVersion, '2025-11-25');

    const { tools } = await client.listTools();
    assert.equal(tools.length, 24);
    assert.equal(tools[0].name, 'get_basic_info');
    assert.equal(tools[23].name, 'get_guide');
    assert.deepEqual(tools.find((t) => t.name === 'open_file').inputSchema,
      { type: 'object', properties: { file_id: { type: 'string' } }, required: ['file_id'] });

    const info = text(await client.callTool({ name: 'get_basic_info', arguments: {} }));
    assert.ok(info.startsWith(`Acting for: ${actingFor} (agent: tarvo-sdk-test)\nTeam TARVO Digital (`), info);
    assert.match(info, /\nOpen file: Landing page \([0-9A-Z]{26}\)\nPages and their artboards:\n/);
    assert.match(info, /    - [0-9A-Z]{26} "Desktop – Home" 1280x900 at 0,0\n/);

    const tree = await client.callTool({ name: 'get_tree', arguments: {} });
    assert.equal(tree.isError, undefined);
    const outline = text(tree).split('\n');
    assert.match(outline[0], /^File Landing page \([0-9A-Z]{26}\)$/);
    assert.match(outline[1], /^- [0-9A-Z]{26} Artboard "Desktop – Home" 1280x900 at 0,0 \[column\]$/);
    assert.ok(outline.some((l) => /^  +- \S+ Text ".*" \S+ at \S+ ".*"$/.test(l)), 'a text line with its preview');

    const missing = await client.callTool({ name: 'get_tree', arguments: { node_id: 'nope' } });
    assert.equal(missing.isError, true);
    assert.equal(text(missing), 'No node nope in this file');
    assert.equal((await client.callTool({ name: 'no_such_tool', arguments: {} })).isError, true);
    await client.ping();

    const sessionId = transport.sessionId;
    await transport.terminateSession();
    assert.equal(transport.sessionId, undefined);
    return sessionId;
  } finally {
    await client.close();
  }
}

// An agent builds on the team server: an artboard filled through write_html, a style change
// and a comment. Returns the ids it made.
async function editSession(url, headers) {
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
  const client = new Client(CLIENT);
  await client.connect(transport);
  try {
    const call = async (name, args) => {
      const r = await client.callTool({ name, arguments: args });
      assert.equal(r.isError, undefined, text(r));
      return text(r);
    };
    const board = /^Artboard (\S+) created at /.exec(await call('create_artboard', { name: 'From the SDK', width: 800, height: 600 }))[1];
    const written = await call('write_html', { parent_id: board, html: '<section><h1>Hello from an agent</h1></section>' });
    const section = /Top-level: (\S+)\n/.exec(written)[1];
    assert.equal(await call('update_styles', { node_ids: [board], styles: { background: '#ffeedd' } }), 'Updated 1 node(s).');
    const comment = /^Comment (\S+) added\.$/.exec(await call('add_comment', { node_id: section, text: 'Built this section' }))[1];
    await transport.terminateSession();
    return { board, section, comment };
  } finally {
    await client.close();
  }
}

async function teamServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-mcp-sdk-'));
  const data = path.join(dir, 'workspace.json');
  const srv = await launch(serverBinary, ['--data', data, '--listen', '127.0.0.1:0', '--starter']);
  try {
    const ws = JSON.parse(fs.readFileSync(data, 'utf8'));
    const you = ws.users.find((u) => u.name === 'You');
    const url = srv.base + '/mcp';

    // Without a token: 401 with the challenge naming the protected-resource metadata.
    const refused = await raw(url, 'POST', { 'Content-Type': 'application/json' }, '{"jsonrpc":"2.0","id":1,"method":"ping"}');
    assert.equal(refused.status, 401);
    assert.equal(refused.headers['www-authenticate'],
      `Bearer resource_metadata="${srv.base}/.well-known/oauth-protected-resource"`);
    await assert.rejects(new Client(CLIENT).connect(new StreamableHTTPClientTransport(new URL(url))));

    // "You" has a password on a starter server, so only a signed-in session opens the door.
    const password = await (async () => {
      const deadline = Date.now() + 20000;
      for (;;) {
        const m = srv.said.map((l) => / with the password (\S+) /.exec(l)).find((x) => x);
        if (m) return m[1];
        if (Date.now() > deadline) throw new Error('no password printed');
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    })();
    const login = await fetch(srv.base + '/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ email: you.email, password }),
    });
    assert.equal(login.status, 200);
    const auth = { Authorization: 'Bearer ' + (await login.json()).token };
    const ended = await agentSession(url, auth, 'You');
    // The session is gone: naming it without a handshake is 404.
    const after = await raw(url, 'POST', Object.assign({ 'Content-Type': 'application/json', 'Mcp-Session-Id': ended }, auth),
      '{"jsonrpc":"2.0","id":1,"method":"tools/list"}');
    assert.equal(after.status, 404);
    assert.equal(JSON.parse(after.body).error.code, -32001);

    // Another person of the team sees all three in their sync view.
    const made = await editSession(url, auth);
    const mirte = ws.users.find((u) => u.name.startsWith('Mirte'));
    const sync = await fetch(srv.base + '/api/sync', {
      method: 'POST', headers: { Authorization: 'Bearer ' + mirte.token, 'Content-Type': 'application/json' }, body: '{}',
    });
    assert.equal(sync.status, 200);
    const view = (await sync.json()).view;
    const landing = view.files.find((f) => f.name === 'Landing page');
    const board = landing.nodes.find((n) => n.id === made.board);
    assert.equal(board.name, 'From the SDK');
    assert.equal(board.style.fill, '#ffeedd');
    assert.ok(landing.nodes.some((n) => n.parent === made.section && n.text === 'Hello from an agent'));
    const comment = landing.comments.find((c) => c.id === made.comment);
    assert.equal(comment.text, 'Built this section');
    assert.equal(comment.author_kind, 'Agent');
  } finally {
    await srv.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function desktopHub() {
  const hubProcess = await launch(desktopBinary, [], 'pipe');
  try {
    const port = new URL(hubProcess.base).port;
    // Both local names pass the Host check.
    await agentSession(`http://127.0.0.1:${port}/mcp`, {}, 'You');
    await agentSession(`http://localhost:${port}/mcp`, {}, 'You');
    // A browser page (any Origin) and a foreign Host are refused.
    const body = '{"jsonrpc":"2.0","id":1,"method":"ping"}';
    const browser = await raw(`http://127.0.0.1:${port}/mcp`, 'POST', { Origin: 'https://example.com', 'Content-Type': 'application/json' }, body);
    assert.equal(browser.status, 403);
    assert.deepEqual(JSON.parse(browser.body), { error: 'Browser requests not allowed' });
    const rebound = await raw(`http://127.0.0.1:${port}/mcp`, 'POST', { Host: `attacker.example:${port}`, 'Content-Type': 'application/json' }, body);
    assert.equal(rebound.status, 403);
    assert.deepEqual(JSON.parse(rebound.body), { error: 'Invalid host' });
    // The relay's configuration document.
    const config = await (await fetch(`http://127.0.0.1:${port}/mcp/desktop/config.json`)).json();
    assert.equal(config.tools.length, 24);
    assert.match(config.instructions, /^Tarvo Canvas/);
  } finally {
    await hubProcess.stop();
  }
}

(async () => {
  await teamServer();
  await desktopHub();
  console.log('mcp sdk: ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
