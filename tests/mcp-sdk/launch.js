// Starts a test program that prints "listening on http://HOST:PORT" first, and talks to it.
'use strict';
const { spawn } = require('node:child_process');
const readline = require('node:readline');

// Resolves to { base, said, ask, stop }: `said` keeps what it writes on standard error, `ask`
// writes a line to its standard input (when piped) and resolves to the next line it prints.
async function launch(binary, args, stdin = 'ignore') {
  const child = spawn(binary, args, { stdio: [stdin, 'pipe', 'pipe'] });
  const lines = readline.createInterface({ input: child.stdout });
  // What it says on standard error is passed on, and kept (a starter server's first password).
  const said = [];
  readline.createInterface({ input: child.stderr }).on('line', (line) => { said.push(line); process.stderr.write(line + '\n'); });
  const base = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(binary + ' did not start')), 20000);
    child.once('exit', (code) => reject(new Error(binary + ' ended with ' + code)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on (http:\/\/\S+)$/.exec(line);
      if (m) resolve(m[1]); else reject(new Error('unexpected first line: ' + line));
    });
  });
  const waiting = [];
  lines.on('line', (line) => { const next = waiting.shift(); if (next) next(line); });
  return {
    base, said,
    ask(line) {
      return new Promise((resolve) => { waiting.push(resolve); child.stdin.write(line + '\n'); });
    },
    // A program reading its standard input ends when that closes (joining its threads);
    // otherwise, or when it takes too long, it is terminated.
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((resolve) => child.once('exit', resolve));
      if (child.stdin) {
        child.stdin.end();
        const timer = setTimeout(() => child.kill('SIGTERM'), 20000);
        await ended;
        clearTimeout(timer);
        return;
      }
      child.kill('SIGTERM');
      await ended;
    },
  };
}

module.exports = { launch };
