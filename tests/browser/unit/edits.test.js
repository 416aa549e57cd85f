'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, node, file, view } = require('./fixture');

const E = load('edits.js');

// Two pages: pg1 with artboard a1 (frame f inside, rect r inside f) and artboard a2 to its right;
// pg2 empty.
function landing() {
  return file('f1', [
    node('a1', null, { x: 0, y: 0, w: 400, h: 300 }),
    node('f', 'a1', { kind: 'Frame', x: 10, y: 10, w: 200, h: 100 }),
    node('r', 'f', { x: 5, y: 6, w: 20, h: 20 }),
    node('a2', null, { x: 500, y: 40, w: 300, h: 200 }),
  ], { pages: [{ id: 'pg1', name: 'Home', icon: '', divider: false }, { id: 'pg2', name: 'Empty', icon: '', divider: false }] });
}

test('parseShort needs both the file and the node ids', () => {
  const table = [
    ['Design “X”\nFile: f1\nNode IDs: a, b ,, c', { fileId: 'f1', ids: ['a', 'b', 'c'] }],
    ['File: f1 trailing words\r\nNode IDs: a\r\n', { fileId: 'f1', ids: ['a'] }],
    ['Node IDs: a, b', null],
    ['File: f1\nPage ID: pg1', null],
    ['  File: f1\nSee Node IDs: x', { fileId: 'f1', ids: ['x'] }],
    ['The File: f1\nNode IDs: x', null],
    ['File: f1\nNode IDs: , ,', null],
    ['', null],
  ];
  for (const [text, want] of table) assert.deepEqual(E.parseShort(text), want, JSON.stringify(text));
});

test('pasteNodes places each copied layer by the parent rules', () => {
  const other = file('f2', [node('b1', null, { x: 50, y: 0, w: 100, h: 100 }), node('t', 'b1', { x: 7, y: 8 }),
    node('u', 't', { x: 1, y: 1 })]);
  const V = view([landing(), other]);
  const target = () => V.files[0];
  // [name, reference, target page, selected id, top parents, top positions]
  const table = [
    ['into a selected frame', { fileId: 'f2', ids: ['t'] }, 'pg1', 'f', ['f'], [[7, 8]]],
    ['next to a selected rect', { fileId: 'f2', ids: ['t'] }, 'pg1', 'r', ['f'], [[7, 8]]],
    ['a selected root that is no container', { fileId: 'f1', ids: ['r'] }, 'pg1', 'a2', ['a2'], [[5, 6]]],
    ['a frame onto itself goes beside it, shifted', { fileId: 'f1', ids: ['f'] }, 'pg1', 'f', ['a1'], [[26, 26]]],
    ['same file, former parent, shifted', { fileId: 'f1', ids: ['r'] }, 'pg1', null, ['f'], [[21, 22]]],
    ['other file: first root of the page', { fileId: 'f2', ids: ['t'] }, 'pg1', null, ['a1'], [[7, 8]]],
    ['a root onto a page with roots', { fileId: 'f2', ids: ['b1'] }, 'pg1', null, [null], [[920, 0]]],
    ['two roots line up', { fileId: 'f1', ids: ['a1', 'a2'] }, 'pg1', null, [null, null], [[920, 0], [1440, 40]]],
    ['a root onto an empty page keeps its x', { fileId: 'f2', ids: ['b1'] }, 'pg2', null, [null], [[50, 0]]],
    ['a listed ancestor takes its subtree', { fileId: 'f2', ids: ['u', 'b1', 't'] }, 'pg2', null, [null], [[50, 0]]],
  ];
  for (const [name, ref, page, sel, parents, places] of table) {
    const out = E.pasteNodes(V, ref, target(), page, sel, true);
    assert.ok(!out.error, name + ': ' + out.error);
    const tops = out.tops.map((id) => out.nodes.find((n) => n.id === id));
    assert.deepEqual(tops.map((n) => n.parent), parents, name);
    assert.deepEqual(tops.map((n) => [n.x, n.y]), places, name);
    for (const n of tops) if (n.parent === null) assert.equal(n.page, page, name);
  }
  const errors = [
    [{ fileId: 'nope', ids: ['t'] }, 'pg1', true, 'The copied layers are in a file you can\'t open'],
    [{ fileId: 'f2', ids: ['t'] }, 'pg1', false, 'You can only view this file'],
    [{ fileId: 'f2', ids: ['zz'] }, 'pg1', true, 'Nothing to paste'],
    [{ fileId: 'f2', ids: ['t'] }, 'pg2', true, 'Add an artboard first, then paste into it'],
  ];
  for (const [ref, page, may, error] of errors) assert.deepEqual(E.pasteNodes(V, ref, target(), page, null, may), { error });
});

test('pasted and duplicated subtrees get fresh ids and keep their structure', () => {
  const V = view([landing()]);
  const f = V.files[0];
  const out = E.pasteNodes(V, { fileId: 'f1', ids: ['f'] }, f, 'pg1', null, true);
  assert.equal(out.nodes.length, 2);
  const [top, kid] = out.nodes;
  assert.ok(!['f', 'r'].includes(top.id) && !['f', 'r'].includes(kid.id));
  assert.deepEqual([top.parent, kid.parent, kid.x, kid.y, kid.name], ['a1', top.id, 5, 6, 'r']);

  const table = [
    ['a root moves by its width plus 120', 'a2', [920, 40]],
    ['a child moves 16 right and down', 'f', [26, 26]],
  ];
  for (const [name, id, place] of table) {
    const copies = E.duplicate(f, id);
    const src = f.nodes.find((n) => n.id === id);
    assert.equal(copies[0].name, src.name + ' copy', name);
    assert.equal(copies[0].parent, src.parent, name);
    assert.deepEqual([copies[0].x, copies[0].y], place, name);
  }
  const copies = E.duplicate(f, 'a1');
  assert.deepEqual(copies.map((n) => n.name), ['a1 copy', 'f', 'r']);
  assert.deepEqual(copies.slice(1).map((n) => n.parent), [copies[0].id, copies[1].id]);
  assert.deepEqual(E.duplicate(f, 'missing'), []);
});

test('editNode changes one field as the design tab asks', () => {
  const base = node('n', 'a1', { x: 3, y: 4, w: 50, h: 60 });
  Object.assign(base.style, { fill_width: true, hug_width: true, hug_height: true, fill: '#ff0000', radius: 2 });
  // [field, value, what changes (node fields, and style fields under "style"); null: refused]
  const table = [
    ['name', 'Card', { name: 'Card' }],
    ['text', 'Hi', { text: 'Hi' }],
    ['x', '12.5', { x: 12.5 }],
    ['y', 'abc', null],
    ['w', '0', { w: 1, style: { fill_width: false, hug_width: false } }],
    ['w', '80', { w: 80, style: { fill_width: false, hug_width: false } }],
    ['h', '-3', { h: 1, style: { hug_height: false } }],
    ['visible', false, { visible: false }],
    ['locked', true, { locked: true }],
    ['opacity', '50', { style: { opacity: 0.5 } }],
    ['opacity', '250', { style: { opacity: 1 } }],
    ['opacity', '-5', { style: { opacity: 0 } }],
    ['opacity', 'x', { style: { opacity: 1 } }],
    ['fill', '#00FF00', { style: { fill: '#00ff00' } }],
    ['fill', 'abc', { style: { fill: '#abc' } }],
    ['fill', '11223344', { style: { fill: '#11223344' } }],
    ['fill', '12345', null],
    ['fill', 'red', null],
    ['fill', null, { style: { fill: null } }],
    ['stroke', '#4C8DFF', { style: { stroke: '#4c8dff' } }],
    ['color', '#123456', { style: { color: '#123456' } }],
    ['layout', 'Row', { style: { layout: 'Row' } }],
    ['text_align', 'Center', { style: { text_align: 'Center' } }],
    ['font_weight', '600', { style: { font_weight: 600 } }],
    ['radius', '8', { style: { radius: 8 } }],
    ['radius', '', {}],
    ['gap', 'many', {}],
    ['padding', '12', { style: { padding: 12 } }],
    ['font_size', '32', { style: { font_size: 32 } }],
    ['stroke_width', '1.5', { style: { stroke_width: 1.5 } }],
  ];
  for (const [field, value, want] of table) {
    const got = E.editNode(base, field, value);
    const label = `${field} = ${JSON.stringify(value)}`;
    if (want === null) {
      assert.equal(got, null, label);
      continue;
    }
    const expect = JSON.parse(JSON.stringify(base));
    Object.assign(expect, want, { style: Object.assign(expect.style, want.style || {}) });
    assert.deepEqual(got, expect, label);
  }
  assert.equal(base.name, 'n', 'the node itself is left alone');
});

test('export names and PNG sizes', () => {
  const f = file('f1', [node('a1', null, { name: 'Hero: "big" <1/2>' })], { name: 'Site|v2' });
  const table = [
    [null, { name: 'Home' }, 'Site-v2 – Home'],
    [null, { name: '' }, 'Site-v2 – Page'],
    [null, null, 'Site-v2 – Page'],
    [f.nodes[0], { name: 'Home' }, 'Hero- -big- -1-2-'],
  ];
  for (const [n, page, want] of table) assert.equal(E.exportBase(f, page, n), want);
  assert.deepEqual([1, 2, 4].map((s) => E.pngName('Card', s)), ['Card.png', 'Card@2x.png', 'Card@4x.png']);
  assert.deepEqual(E.svgSize('<svg xmlns="http://www.w3.org/2000/svg" width="120.5" height="80" viewBox="0 0 1 1">'), { w: 120.5, h: 80 });
  assert.equal(E.svgSize('<svg>'), null);
});

test('new nodes, the creation tools and page icons', () => {
  const n = E.newNode('Rect', 'p', 'Box', 1.5, -2.5, 10.4, 3);
  assert.deepEqual([n.x, n.y, n.w, n.h, n.parent, n.page, n.text, n.visible, n.locked], [2, -3, 10, 3, 'p', '', '', true, false]);
  assert.equal(n.id.length, 26);
  assert.equal(Object.keys(n.style).length, 17);
  const f = landing();
  const frame = f.nodes[1];
  const table = [
    ['artboard', null, { kind: 'Artboard', name: 'Artboard 3', parent: null, page: 'pg1', x: 100, y: 50, w: 1440, h: 900 }, { fill: '#ffffff' }],
    ['frame', frame, { kind: 'Frame', name: 'Frame', parent: 'f', x: 90, y: 40, w: 240, h: 160 }, { fill: '#ffffff', stroke: '#e4e4e7', stroke_width: 1 }],
    ['text', frame, { kind: 'Text', name: 'Text', text: 'Text', tag: 'p', w: 120, h: 31 }, { font_size: 24, hug_width: true, hug_height: true }],
    ['rect', frame, { kind: 'Rect', name: 'Rectangle', w: 120, h: 120 }, { fill: '#d9d9d9' }],
    ['ellipse', frame, { kind: 'Ellipse', name: 'Ellipse' }, { fill: '#d9d9d9' }],
  ];
  for (const [tool, box, want, style] of table) {
    const made = E.created(tool, f, 'pg1', 100, 50, box, { x: 10, y: 10 }).node;
    for (const [k, v] of Object.entries(want)) assert.deepEqual(made[k], v, tool + ' ' + k);
    for (const [k, v] of Object.entries(style)) assert.deepEqual(made.style[k], v, tool + ' style ' + k);
  }
  assert.deepEqual(E.created('text', f, 'pg1', 0, 0, null, null), { error: 'Click inside an artboard' });
  const icons = [['🏠', 'home'], ['⭐️', 'star'], [' 📦 ', 'archive'], ['🤖', 'ai'], ['✏️', 'text'], ['??', 'page'], ['', 'page']];
  for (const [emoji, key] of icons) assert.equal(E.iconOf(emoji)[0], key, emoji);
  assert.equal(E.ICONS.length, 14);
});

test('what the agents are changing', () => {
  const f = landing();
  const agent = (user, ids) => ({ file_id: 'f1', user_id: user, name: 'Claude', is_agent: true, working_on: ids, selection: [] });
  const presence = [agent('agent:1', ['f', 'r', 'gone']), agent('agent:2', []), Object.assign(agent('u1', ['a1']), { is_agent: false })];
  const [a, ...rest] = E.aiState(f, presence);
  assert.equal(rest.length, 0);
  assert.deepEqual([a.nodes.map((n) => n.id), a.boards.map((n) => n.id), a.pages], [['f', 'r'], ['a1'], ['pg1']]);
  const table = [
    [['a1', 'a2'], '2 artboards'],
    [['a1'], '1 artboard'],
    [['f'], 'f on 1 artboard'],
    [['f', 'r', 'f'], 'f, r on 1 artboard'],
  ];
  for (const [ids, want] of table) assert.equal(E.describeWork(E.aiState(f, [agent('x', ids)])[0]), want);
  const g = file('g', [node('a', null), node('b', 'a', { name: 'B' }), node('c', 'a', { name: 'C' }), node('d', 'a', { name: 'D' }),
    node('e', 'a', { name: 'E' })]);
  assert.equal(E.describeWork(E.aiState(g, [Object.assign(agent('x', ['b', 'c', 'd', 'e']), { file_id: 'g' })])[0]), 'B, C and 2 more on 1 artboard');
});

test('fit and movable', () => {
  const v = E.fitBox({ x: 0, y: 0, w: 800, h: 500 }, 1000, 760, 120, 140);
  assert.deepEqual(v, { z: 1, x: 100, y: 130 });
  const small = E.fitBox({ x: 100, y: 0, w: 8000, h: 100 }, 920, 800, 120, 140);
  assert.equal(small.z, 0.1);
  assert.equal(small.x, (920 - 800) / 2 - 10);
  const f = landing();
  f.nodes.push(node('row', 'a1', { kind: 'Frame', style: Object.assign({}, f.nodes[0].style, { layout: 'Row' }) }));
  f.nodes.push(node('inrow', 'row'), node('abs', 'row', { style: Object.assign({}, f.nodes[0].style, { absolute: true }) }));
  f.nodes.push(node('lock', 'a1', { locked: true }));
  const table = [['a1', true], ['f', true], ['inrow', false], ['abs', true], ['lock', false]];
  for (const [id, want] of table) assert.equal(E.movable(f, f.nodes.find((n) => n.id === id)), want, id);
});

test('a PNG export embeds the Inter face the browser would pick for each weight', () => {
  const table = [[100, 400], [300, 400], [400, 400], [450, 500], [500, 500], [550, 600], [600, 600], [650, 700], [700, 700],
    [800, 700], [900, 700]];
  for (const [w, want] of table) assert.equal(E.nearestWeight(w), want, String(w));
});
