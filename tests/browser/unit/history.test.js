'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, node, file, view } = require('./fixture');

const H = load('history.js');
const { applyLocal } = load('apply.js');

// One file edited by this tab and by others; every change goes through the local mirror, as
// the page's own changes and the server's answers do.
function room(nodes) {
  const V = view([file('f1', nodes)]);
  const hist = H.create();
  const f = () => V.files.find((x) => x.id === 'f1');
  const nodesOf = (id) => {
    const found = V.files.find((x) => x.id === id);
    return found ? found.nodes : null;
  };
  let clock = 10000;
  return {
    V, hist, f,
    get: (id) => f().nodes.find((n) => n.id === id),
    ids: () => f().nodes.map((n) => n.id),
    // A change by this person, recorded as a step.
    mine(op, key = null, dt = 2000) {
      const before = H.clone(f().nodes);
      const comments = H.clone(f().comments || []);
      applyLocal(V, Object.assign({ file_id: 'f1' }, op));
      clock += dt;
      hist.record(H.diff('f1', before, f().nodes, comments, f().comments || []), key, clock);
    },
    // A change by someone else: not recorded.
    theirs(op) { applyLocal(V, Object.assign({ file_id: 'f1' }, op)); },
    undo(redo = false) {
      const out = hist.step(nodesOf, redo, (id) => V.files.find((x) => x.id === id).comments);
      if (out) for (const op of out.ops) applyLocal(V, op);
      return out;
    },
  };
}

const moved = (n, x, y) => Object.assign(H.clone(n), { x, y });

test('undoing a move keeps the colour someone else gave the node meanwhile', () => {
  const r = room([node('a1', null), node('box', 'a1', { x: 10, y: 10 })]);
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 50, 60)] });
  const recoloured = H.clone(r.get('box'));
  recoloured.style.fill = '#ff0000';
  r.theirs({ op: 'upsert_nodes', nodes: [recoloured] });

  const out = r.undo();
  assert.deepEqual(out.ops.map((o) => o.op), ['upsert_nodes']);
  assert.deepEqual([r.get('box').x, r.get('box').y, r.get('box').style.fill], [10, 10, '#ff0000']);
  r.undo(true);
  assert.deepEqual([r.get('box').x, r.get('box').y, r.get('box').style.fill], [50, 60, '#ff0000']);
  assert.equal(r.hist.undoLen, 1);
  assert.equal(r.hist.redoLen, 0);
});

test('undoing a deleted frame brings it back with its children in their order', () => {
  const r = room([node('a1', null), node('c0', 'a1'), node('fr', 'a1', { kind: 'Frame' }), node('k1', 'fr'),
    node('k2', 'fr'), node('c9', 'a1')]);
  const before = r.ids();
  r.mine({ op: 'delete_nodes', ids: ['fr'] });
  assert.deepEqual(r.ids(), ['a1', 'c0', 'c9']);
  r.undo();
  assert.deepEqual(r.ids().filter((id) => r.get(id).parent === 'a1'), ['c0', 'fr', 'c9']);
  assert.deepEqual(r.ids().filter((id) => r.get(id).parent === 'fr'), ['k1', 'k2']);
  assert.deepEqual(new Set(r.ids()), new Set(before));
});

test('undoing a delete pins its comments back on their nodes at their offsets; redo lets go again', () => {
  const r = room([node('a1', null), node('fr', 'a1', { kind: 'Frame' }), node('k1', 'fr'), node('keep', 'a1')]);
  const pin = (id, node_id, x, y) => ({ id, node_id, x, y, text: id, replies: [], resolved: false });
  r.f().comments = [pin('c1', 'fr', 10, 20), pin('c2', 'k1', 3, 4), pin('c3', 'keep', 5, 6), pin('c4', null, 70, 80),
    pin('c5', 'k1', 1, 1)];
  const pins = () => r.f().comments.map((c) => `${c.id}:${c.node_id ?? '-'}@${c.x},${c.y}`).join(' ');
  const pinned = pins();
  r.mine({ op: 'delete_nodes', ids: ['fr'] });
  const loose = 'c1:-@10,20 c2:-@3,4 c3:keep@5,6 c4:-@70,80 c5:-@1,1';
  assert.equal(pins(), loose);
  // Someone else pins one of them elsewhere meanwhile: theirs stays.
  r.theirs({ op: 'pin_comment', comment_id: 'c5', node_id: 'keep', x: 9, y: 9 });
  const out = r.undo();
  // The nodes come back (and into their place among their siblings) before the pins name them.
  assert.deepEqual(out.ops.map((o) => o.op), ['upsert_nodes', 'reorder_node', 'reorder_node', 'pin_comment',
    'pin_comment']);
  assert.deepEqual(out.ops.slice(3).map((o) => o.comment_id), ['c1', 'c2']);
  assert.equal(pins(), pinned.replace('c5:k1@1,1', 'c5:keep@9,9'));
  const again = r.undo(true);
  assert.deepEqual(again.ops.map((o) => o.op), ['delete_nodes']);
  assert.equal(pins(), loose.replace('c5:-@1,1', 'c5:keep@9,9'));
  r.undo();
  assert.equal(pins(), pinned.replace('c5:k1@1,1', 'c5:keep@9,9'));
});

test('a deleted frame whose parent is gone meanwhile is skipped for the older step', () => {
  const r = room([node('a1', null), node('a2', null), node('fr', 'a1', { kind: 'Frame' }), node('k1', 'fr'),
    node('box', 'a2', { x: 1 })]);
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 40, 40)] });
  r.mine({ op: 'delete_nodes', ids: ['fr'] });
  r.theirs({ op: 'delete_nodes', ids: ['a1'] });
  const out = r.undo();
  assert.deepEqual(out.ops.map((o) => o.op), ['upsert_nodes']);
  assert.equal(r.get('box').x, 1);
  assert.equal(r.get('fr'), undefined);
  assert.equal(r.hist.undoLen, 0);
  assert.equal(r.hist.redoLen, 2);
});

test('undoing the creation of a node someone else deleted does nothing for it', () => {
  const r = room([node('a1', null)]);
  r.mine({ op: 'upsert_nodes', nodes: [node('new', 'a1')] });
  r.theirs({ op: 'delete_nodes', ids: ['new'] });
  assert.equal(r.undo(), null);
  assert.deepEqual(r.ids(), ['a1']);
});

test('nudges merge by key and time', () => {
  const table = [
    { name: 'ten quick nudges are one step', nudges: [...Array(10)].map(() => ['box', 1, 100]), steps: 1, x: 10 },
    { name: 'another node starts a step', nudges: [['box', 1, 100], ['other', 1, 100]], steps: 2, x: 1 },
    { name: 'a pause over a second starts a step', nudges: [['box', 1, 100], ['box', 1, 1001]], steps: 2, x: 2 },
    { name: 'right then left leaves no step', nudges: [['box', 1, 100], ['box', -1, 100]], steps: 0, x: 0 },
  ];
  for (const c of table) {
    const r = room([node('a1', null), node('box', 'a1'), node('other', 'a1')]);
    for (const [id, dx, dt] of c.nudges) {
      r.mine({ op: 'upsert_nodes', nodes: [moved(r.get(id), r.get(id).x + dx, r.get(id).y)] }, 'nudge:' + id, dt);
    }
    assert.equal(r.hist.undoLen, c.steps, c.name);
    assert.equal(r.get('box').x, c.x, c.name);
    if (c.steps === 1) {
      r.undo();
      assert.equal(r.get('box').x, 0, c.name);
    }
  }
});

test('a step of a deleted file is skipped silently', () => {
  const r = room([node('a1', null), node('box', 'a1')]);
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 5, 5)] });
  r.V.files.push(file('f2', [node('z', null)]));
  const before = H.clone(r.V.files[1].nodes);
  r.V.files[1].nodes[0].x = 9;
  r.hist.record(H.diff('f2', before, r.V.files[1].nodes), null, 99999);
  r.V.files.splice(1, 1);
  const out = r.undo();
  assert.equal(out.fileId, 'f1');
  assert.equal(r.get('box').x, 0);
  assert.equal(r.hist.redoLen, 1);
});

test('after 101 steps the oldest cannot be undone', () => {
  const r = room([node('a1', null), node('box', 'a1')]);
  for (let i = 1; i <= 101; i++) r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), i, 0)] });
  assert.equal(r.hist.undoLen, 100);
  while (r.undo()) { /* all the way back */ }
  assert.equal(r.get('box').x, 1);
});

test('undoing a move to the front only reorders the siblings that still exist', () => {
  const r = room([node('a1', null), node('s1', 'a1'), node('s2', 'a1'), node('s3', 'a1'), node('s4', 'a1')]);
  r.mine({ op: 'reorder_node', id: 's1', to_front: true });
  assert.deepEqual(r.ids(), ['a1', 's2', 's3', 's4', 's1']);
  r.theirs({ op: 'delete_nodes', ids: ['s3'] });
  const out = r.undo();
  assert.ok(out.ops.every((o) => o.op === 'reorder_node'), JSON.stringify(out.ops));
  assert.deepEqual(out.ops.map((o) => o.id), ['s1', 's2', 's4']);
  assert.deepEqual(r.ids().filter((id) => id !== 'a1'), ['s1', 's2', 's4']);
});

test('recording empties the redo stack; undo and redo move steps between the stacks', () => {
  const r = room([node('a1', null), node('box', 'a1')]);
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 5, 0)] });
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 6, 0)] });
  r.undo();
  assert.deepEqual([r.hist.undoLen, r.hist.redoLen], [1, 1]);
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 7, 0)] });
  assert.deepEqual([r.hist.undoLen, r.hist.redoLen], [2, 0]);
  assert.equal(r.undo(true), null);
  r.hist.clear();
  assert.deepEqual([r.hist.undoLen, r.hist.redoLen], [0, 0]);
});

test('diff, merge and eq', () => {
  assert.equal(H.diff('f1', [node('a', null)], [node('a', null)]), null);
  const step = H.diff('f1', [node('a', null), node('b', 'a')], [node('a', null), node('c', 'a'), node('b', 'a')]);
  assert.deepEqual(step.changes.map((c) => [c.id, c.before && c.before.id, c.after && c.after.id]), [['c', null, 'c']]);
  assert.deepEqual(step.orders, [{ parent: 'a', before: ['b'], after: ['c', 'b'] }]);
  assert.deepEqual(H.merge({ x: 1, s: { a: 1, b: 1 } }, { x: 2, s: { a: 1, b: 2 } }, { x: 5, y: 7, s: { a: 9, b: 1 } }),
    { x: 2, y: 7, s: { a: 9, b: 2 } });
  assert.deepEqual(H.merge({ x: 1 }, 3, { x: 1 }), 3);
  assert.ok(H.eq({ a: 1, b: undefined }, { a: 1 }));
  assert.ok(!H.eq([1, 2], [2, 1]));
  assert.ok(!H.eq({ a: null }, {}));
  assert.deepEqual(H.subtree([node('a', null), node('b', 'a'), node('c', 'b'), node('d', 'a')], 'a'), ['a', 'b', 'd', 'c']);
});

test('diff of a before-image that shares the unchanged node objects, as the page takes it', () => {
  const V = view([file('f1', [node('a', null), node('b', 'a'), node('c', 'a'), node('d', null)])]);
  const f = V.files[0];
  const step = (op) => {
    const before = f.nodes.slice();
    applyLocal(V, Object.assign({ file_id: 'f1' }, op));
    return H.diff('f1', before, f.nodes);
  };
  const moved = Object.assign(H.clone(f.nodes[1]), { x: 5 });
  const s1 = step({ op: 'upsert_nodes', nodes: [moved] });
  assert.deepEqual(s1.changes.map((c) => [c.id, c.before.x, c.after.x]), [['b', 0, 5]]);
  assert.deepEqual(s1.orders, []);
  assert.equal(step({ op: 'upsert_nodes', nodes: [H.clone(f.nodes[1])] }), null);
  // A move to the front changes the order only; a new parent changes both parents' orders.
  const s2 = step({ op: 'reorder_node', id: 'b', to_front: true });
  assert.deepEqual(s2.changes, []);
  assert.deepEqual(s2.orders, [{ parent: 'a', before: ['b', 'c'], after: ['c', 'b'] }]);
  const s3 = step({ op: 'upsert_nodes', nodes: [Object.assign(H.clone(f.nodes.find((n) => n.id === 'c')), { parent: 'd' })] });
  assert.deepEqual(s3.changes.map((c) => [c.id, c.before.parent, c.after.parent]), [['c', 'a', 'd']]);
  assert.deepEqual(s3.orders.map((o) => [o.parent, o.after]).sort(), [['a', ['b']], ['d', ['c']]]);
});

// Layers that someone else put inside a frame this tab made go with it on undo; redo gives them
// back as they were, in their places and order, so an undo and a redo lose no one's work.
function swept() {
  const r = room([node('a1', null)]);
  r.mine({ op: 'upsert_nodes', nodes: [node('fr', 'a1', { kind: 'Frame', x: 40 })] });
  r.theirs({ op: 'upsert_nodes', nodes: [node('k1', 'fr', { x: 1 }), node('k2', 'fr', { x: 2 }), node('g', 'k1', { x: 3 })] });
  r.theirs({ op: 'reorder_node', id: 'k1', to_front: true });
  return r;
}
const kids = (r, p) => r.ids().filter((id) => r.get(id).parent === p);

test('redo gives back the layers others added inside a frame whose creation was undone', () => {
  const r = swept();
  r.undo();
  assert.deepEqual(r.ids(), ['a1']);
  r.undo(true);
  assert.deepEqual(kids(r, 'a1'), ['fr']);
  assert.deepEqual(kids(r, 'fr'), ['k2', 'k1']);
  assert.deepEqual(kids(r, 'k1'), ['g']);
  assert.deepEqual([r.get('k2').x, r.get('g').x], [2, 3]);

  // Again after they changed their layers once more: the newest state comes back.
  r.theirs({ op: 'upsert_nodes', nodes: [Object.assign(H.clone(r.get('k2')), { name: 'Renamed' })] });
  r.theirs({ op: 'delete_nodes', ids: ['g'] });
  r.undo();
  assert.equal(r.get('k2'), undefined);
  r.undo(true);
  assert.equal(r.get('k2').name, 'Renamed');
  assert.equal(r.get('g'), undefined);
  assert.deepEqual(kids(r, 'fr'), ['k2', 'k1']);
});

test('redo leaves a swept layer that someone made again after the undo', () => {
  const r = swept();
  r.undo();
  r.theirs({ op: 'upsert_nodes', nodes: [node('k2', 'a1', { x: 77 })] });
  r.undo(true);
  assert.deepEqual([r.get('k2').parent, r.get('k2').x], ['a1', 77]);
  assert.equal(r.ids().filter((id) => id === 'k2').length, 1);
  assert.deepEqual(kids(r, 'fr'), ['k1']);
  assert.deepEqual(kids(r, 'k1'), ['g']);
});

test('undo gives back the layers others added inside a frame whose deletion was redone', () => {
  const r = room([node('a1', null), node('fr', 'a1', { kind: 'Frame' })]);
  r.mine({ op: 'delete_nodes', ids: ['fr'] });
  r.undo();
  r.theirs({ op: 'upsert_nodes', nodes: [node('b', 'fr', { x: 5 })] });
  r.undo(true);
  assert.equal(r.get('b'), undefined);
  r.undo();
  assert.deepEqual([r.get('b').parent, r.get('b').x], ['fr', 5]);
});

test('redo pins again the comments on an undone frame and on the layers others put in it', () => {
  const r = swept();
  const pin = (id, node_id, x, y) => ({ id, node_id, x, y, text: id, replies: [], resolved: false });
  r.f().comments = [pin('c1', 'fr', 3, 4), pin('c2', 'g', 5, 6), pin('c3', 'a1', 7, 8), pin('c4', 'k2', 1, 1)];
  const pins = () => r.f().comments.map((c) => `${c.id}:${c.node_id ?? '-'}@${c.x},${c.y}`).join(' ');
  r.undo();
  assert.equal(pins(), 'c1:-@3,4 c2:-@5,6 c3:a1@7,8 c4:-@1,1');
  r.theirs({ op: 'pin_comment', comment_id: 'c4', node_id: 'a1', x: 9, y: 9 });
  r.undo(true);
  assert.equal(pins(), 'c1:fr@3,4 c2:g@5,6 c3:a1@7,8 c4:a1@9,9');
});

test('an undo planned on a stale copy names only its fields, so the server keeps a newer change to another', () => {
  const r = room([node('a1', null), node('box', 'a1', { x: 10, y: 10 })]);
  r.mine({ op: 'upsert_nodes', nodes: [moved(r.get('box'), 50, 60)] });
  // The server heard of someone's new fill that this page has not seen yet.
  const server = view([file('f1', H.clone(r.f().nodes))]);
  const theirs = H.clone(server.files[0].nodes[1]);
  theirs.style.fill = '#ff0000';
  theirs.name = 'Theirs';
  applyLocal(server, { op: 'upsert_nodes', file_id: 'f1', nodes: [theirs], fields: { box: ['style.fill', 'name'] } });

  const out = r.undo();
  assert.deepEqual(out.ops.map((o) => o.fields), [{ box: ['x', 'y'] }]);
  for (const op of out.ops) applyLocal(server, JSON.parse(JSON.stringify(op)));
  const there = server.files[0].nodes[1];
  assert.deepEqual([there.x, there.y, there.style.fill, there.name], [10, 10, '#ff0000', 'Theirs']);
});

test('an upsert that names fields sets only those on the node as it stands; others go in whole', () => {
  const { changedFields } = load('apply.js');
  const V = view([file('f1', [node('a1', null), node('box', 'a1', { x: 10 })])]);
  const stale = H.clone(V.files[0].nodes[1]);
  const recoloured = Object.assign(H.clone(stale), { style: Object.assign(H.clone(stale.style), { fill: '#00ff00' }) });
  assert.deepEqual(changedFields(stale, recoloured), ['style.fill']);
  applyLocal(V, { op: 'upsert_nodes', file_id: 'f1', nodes: [recoloured], fields: { box: changedFields(stale, recoloured) } });
  const dragged = Object.assign(H.clone(stale), { x: 70, parent: null, page: 'pg1' });
  assert.deepEqual(changedFields(stale, dragged), ['parent', 'x', 'page']);
  applyLocal(V, { op: 'upsert_nodes', file_id: 'f1', nodes: [dragged], fields: { box: ['x'] } });
  const box = V.files[0].nodes[1];
  assert.deepEqual([box.x, box.parent, box.style.fill], [70, 'a1', '#00ff00']);
  // A name that is no field, and an operation without fields: whole nodes, as always.
  applyLocal(V, { op: 'upsert_nodes', file_id: 'f1', nodes: [dragged], fields: { box: ['x', 'style.shadow'] } });
  assert.deepEqual(V.files[0].nodes[1], dragged);
  applyLocal(V, { op: 'upsert_nodes', file_id: 'f1', nodes: [recoloured] });
  assert.deepEqual(V.files[0].nodes[1], recoloured);
});
