// The official MCP TypeScript SDK client over stdio: it starts `tarvo-canvas mcp`, pointed by
// TARVO_HUB_PORT at a hub in desktop mode with a signed-in person, lists the tools, reads and
// edits, and ends the session by closing the relay's input.
//   node stdio.test.js TARVO_CANVAS DESKTOP_HUB
'use strict';
const assert = require('node:assert/strict');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
const { launch } = require('./launch.js');

const [canvasBinary, desktopBinary] = process.argv.slice(2);

function text(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

// Asks the hub until `check` accepts its answer, or fails after a generous deadline.
async function until(hub, question, check) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const answer = await hub.ask(question);
    if (check(answer)) return answer;
    if (Date.now() > deadline) throw new Error(`no luck asking ${question}: last answer ${answer}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

(async () => {
  const hub = await launch(desktopBinary, [], 'pipe');
  try {
    const port = new URL(hub.base).port;
    const env = Object.assign({}, process.env, { TARVO_HUB_PORT: port });
    delete env.TARVO_CANVAS_URL;
    const transport = new StdioClientTransport({ command: canvasBinary, args: ['mcp'], env, stderr: 'inherit' });
    const client = new Client({ name: 'stdio-sdk-agent', version: '1.0.0' });
    await client.connect(transport);
    try {
      assert.deepEqual(client.getServerVersion(), { name: 'tarvo-canvas', version: '0.1.0' });
      assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
      assert.match(client.getInstructions(), /^Tarvo Canvas is a design canvas made of HTML-like nodes\./);

      const notes = JSON.parse((await hub.ask('notes')).replace(/^notes /, ''));
      assert.ok(notes.includes('stdio-sdk-agent started over stdio'), notes.join(' | '));
      assert.ok(notes.includes('stdio-sdk-agent connected over MCP'), notes.join(' | '));
      assert.equal(await hub.ask('sessions'), 'sessions 1');

      const { tools } = await client.listTools();
      assert.equal(tools.length, 24);
      assert.equal(tools[0].name, 'get_basic_info');

      const info = text(await client.callTool({ name: 'get_basic_info', arguments: {} }));
      assert.ok(info.startsWith('Acting for: You (agent: stdio-sdk-agent)\n'), info);
      const made = await client.callTool({ name: 'create_artboard', arguments: { name: 'Through the relay', width: 800, height: 600 } });
      assert.equal(made.isError, undefined, text(made));
      assert.match(text(made), /^Artboard \S+ created at /);
      await client.ping();
    } finally {
      await client.close();
    }
    // The relay closed its session on the way out.
    await until(hub, 'sessions', (answer) => answer === 'sessions 0');
    console.log('mcp sdk over stdio: ok');
  } finally {
    await hub.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
