'use strict';
// The JavaScript test peers must run on Debian 12's own Node.js (18.20), which scripts/setup
// installs when a machine has none: every package pinned in their lock files has to accept it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { accepts, refusing } = require('../../scripts/check-node-engines');

const ROOT = path.join(__dirname, '..', '..');
const DEBIAN_12_NODE = '18.20.4';

test('the lock files of the browser and agent tests accept Debian 12 Node', () => {
  for (const dir of ['tests/browser', 'tests/mcp-sdk']) {
    const lock = JSON.parse(fs.readFileSync(path.join(ROOT, dir, 'package-lock.json'), 'utf8'));
    assert.ok(Object.keys(lock.packages).length > 1, `${dir}: the lock file lists its packages`);
    assert.deepEqual(refusing(lock, DEBIAN_12_NODE), [], dir);
  }
});

test('a package that needs a newer Node is named with its range', () => {
  const lock = {
    packages: {
      '': { name: 'peers' },
      'node_modules/playwright-core': { version: '1.66.0', engines: { node: '>=20' } },
      'node_modules/a/node_modules/b': { version: '1.0.0', engines: { node: '^18.0.0 || >=20' } },
      'node_modules/c': { version: '2.0.0', engines: ['node >= 0.4'] },
    },
  };
  assert.deepEqual(refusing(lock, DEBIAN_12_NODE), [{ name: 'playwright-core', version: '1.66.0', range: '>=20' }]);
  assert.deepEqual(refusing(lock, 'v20.20.2'), []);
});

test('the range forms npm packages write', () => {
  const cases = [
    ['>=18', '18.20.4', true], ['>=18', '17.9.1', false], ['>= 0.6', '18.20.4', true],
    ['>=18.0.0', '18.0.0', true], ['>= 18.0.0', '18.0.0', true], ['>=16.20.0', '16.19.9', false],
    ['>18', '18.20.4', false], ['>18', '19.0.0', true], ['>18.20', '18.20.4', false], ['>18.20', '18.21.0', true],
    ['<20', '18.20.4', true], ['<20', '20.0.0', false], ['<=18', '18.20.4', true], ['<=18.19', '18.20.0', false],
    ['^18.17.0', '18.20.4', true], ['^18.17.0', '20.0.0', false], ['^0.6.1', '0.7.0', false], ['^0.0.3', '0.0.4', false],
    ['~18.20.0', '18.20.9', true], ['~18.20.0', '18.21.0', false], ['~18', '18.99.0', true],
    ['18', '18.20.4', true], ['18.x', '18.20.4', true], ['18.x', '19.0.0', false], ['*', '18.20.4', true], ['', '18.20.4', true],
    ['^14.17.0 || ^16.10.0 || >=18.0.0', '18.20.4', true], ['^16 || ^20', '18.20.4', false],
    ['>=14 <19', '18.20.4', true], ['>=14 <18', '18.20.4', false], ['16 - 18', '18.20.4', true], ['16 - 18.19', '18.20.4', false],
  ];
  for (const [range, version, want] of cases) assert.equal(accepts(range, version), want, `${range} with ${version}`);
});

test('a range it cannot read is an error, never a pass', () => {
  for (const range of ['>=eighteen', 'latest', '>=18 || banana']) {
    assert.throws(() => accepts(range, '18.20.4'), /cannot read the range/, range);
  }
});
