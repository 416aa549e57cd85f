'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, node, file, view } = require('./fixture');

const { cleanView, cleanNode, cleanPresence } = load('clean.js');
const R = load('rights.js');
const { applyLocal } = load('apply.js');
const Hl = load('helpers.js');

test('cleanNode keeps good values and replaces bad ones', () => {
  const table = [
    ['bad id', { id: 'a b' }, null],
    ['id with <', { id: 'a<b' }, null],
    ['too long id', { id: 'x'.repeat(65) }, null],
    ['bad parent', { parent: 'p q' }, null],
    ['positions', { x: Infinity, y: 'no' }, { x: 0, y: 0 }],
    ['sizes', { w: -5, h: NaN }, { w: 0, h: 1 }],
    ['kind', { kind: 'Script' }, { kind: 'Rect' }],
    ['page', { page: 'p g' }, { page: '' }],
    ['parent kept', { parent: 'a1' }, { parent: 'a1' }],
  ];
  for (const [name, over, want] of table) {
    const got = cleanNode(Object.assign(node('n1', null), over));
    if (want === null) assert.equal(got, null, name);
    else for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, name);
  }
  const styles = [
    [{ fill: 'url(x)', stroke: 'red' }, { fill: null, stroke: 'red' }],
    [{ fill: '#abcdef12', color: 'javascript:1' }, { fill: '#abcdef12', color: '#111111' }],
    [{ opacity: 3 }, { opacity: 1 }], [{ opacity: -1 }, { opacity: 0 }], [{ opacity: 'x' }, { opacity: 1 }],
    [{ font_weight: 612.6 }, { font_weight: 613 }], [{ font_weight: null }, { font_weight: 400 }],
    [{ radius: Infinity, gap: '4', padding: null, font_size: -Infinity, stroke_width: NaN },
      { radius: 0, gap: 0, padding: 0, font_size: 0, stroke_width: 0 }],
    [{ text_align: 'Justify', layout: 'Grid' }, { text_align: 'Start', layout: 'Free' }],
    [{ text_align: 'End', layout: 'Column' }, { text_align: 'End', layout: 'Column' }],
  ];
  for (const [over, want] of styles) {
    const n = node('n1', null);
    Object.assign(n.style, over);
    const got = cleanNode(n).style;
    for (const [k, v] of Object.entries(want)) assert.deepEqual(got[k], v, JSON.stringify(over));
  }
});

test('cleanView drops records with bad ids and mends the rest', () => {
  const f = file('f1', [node('a1', null), node('bad id', null)], {
    pages: [{ id: 'pg1', name: 'P', icon: '🏠', divider: false }, { id: 'pg2', name: 'Q', icon: 'abc', divider: false },
      { id: 'p<3', name: 'R', icon: '', divider: false }],
    comments: [{ id: 'c1', node_id: null, x: 1, y: 2, author: 'A', text: 't', created: 1, resolved: false,
      replies: [{ id: 'r1', author: 'B', text: 'x', created: 2 }, { id: 'r 2', author: 'B', text: 'y', created: 3 }] },
    { id: 'c2', node_id: 'n<1', x: 0, y: 0, replies: [] }],
    shared_with: ['u1', 'u 2'],
    links: [{ token: 'tok1', label: 'L' }, { token: '"><script>', label: 'X' }],
    version: 'many', updated: null, archived: 'yes', kind: 'Slides',
    editors: [{ user_id: 'u1', agent: 7, at: 'x' }, { user_id: '' }],
  });
  const v = Object.assign(view([f, file('f 2', []), file('f3', [], { project_id: null })]), {
    users: [{ id: 'u1', name: 'Ann', color: 'red' }, { id: 'u2', name: 'Bo', color: '#12' }, { id: '<u>', name: 'X' }],
    teams: [{ id: 't1', name: 'T', members: [{ user_id: 'u1', role: 'Owner' }, { user_id: 'u 2', role: 'Editor' }] },
      { id: 't 2', members: [] }],
    projects: [{ id: 'p1', team_id: 't1', name: 'P', private: false, owner_id: 'u1', access: ['u1', '<x>'] },
      { id: 'p2', team_id: null, name: 'Q' }],
    activity: [{ id: 'a1', file_id: 'f1', user_id: 'u1', text: 5, agent: null, at: '1' }, { file_id: 'f1', user_id: 'u 1' }],
    presence: [{ file_id: 'f1', user_id: 'u1', color: 'url(x)', client: 'c d', page: 'pg1', name: 3, cursor: [1, 'x'],
      working_on: ['a1', 'b b'] }, { file_id: 'f<1' }],
  });
  const c = cleanView(v);
  assert.deepEqual(c.users.map((u) => [u.id, u.color]), [['u1', 'red'], ['u2', '#888888']]);
  assert.deepEqual(c.teams.map((t) => [t.id, t.members.map((m) => m.user_id)]), [['t1', ['u1']]]);
  assert.deepEqual(c.projects.map((p) => [p.id, p.access]), [['p1', ['u1']]]);
  assert.deepEqual(c.files.map((x) => x.id), ['f1']);
  const g = c.files[0];
  assert.deepEqual(g.nodes.map((n) => n.id), ['a1']);
  assert.deepEqual(g.pages.map((p) => [p.id, p.icon]), [['pg1', '🏠'], ['pg2', '']]);
  assert.deepEqual(g.comments.map((k) => [k.id, k.replies.map((r) => r.id)]), [['c1', ['r1']]]);
  assert.deepEqual(g.shared_with, ['u1']);
  assert.deepEqual(g.links.map((l) => l.token), ['tok1']);
  assert.deepEqual([g.version, g.updated, g.archived, g.kind], [0, 0, false, 'Design']);
  assert.deepEqual(g.editors, [{ user_id: 'u1', agent: '', at: 0 }]);
  assert.deepEqual(c.activity.map((a) => [a.text, a.agent, a.at]), [['', '', 0]]);
  assert.equal(c.presence.length, 1);
  const p = c.presence[0];
  assert.deepEqual([p.color, p.client, p.page, p.name, p.cursor, p.working_on], ['#888888', '', 'pg1', '', null, ['a1']]);
  assert.deepEqual(cleanPresence([{ file_id: 'f1', cursor: [3, 4] }])[0].cursor, [3, 4]);
  assert.equal(cleanView('nope'), null);
});

test('rights follow the server rules', () => {
  const V = Object.assign(view(), {
    teams: [{ id: 't1', members: [{ user_id: 'own', role: 'Owner' }, { user_id: 'ed', role: 'Editor' },
      { user_id: 'com', role: 'Commenter' }, { user_id: 'vw', role: 'Viewer' }, { user_id: 'pown', role: 'Editor' }] }],
    projects: [{ id: 'open', team_id: 't1', private: false, owner_id: 'own', access: [] },
      { id: 'priv', team_id: 't1', private: true, owner_id: 'pown', access: ['com'] },
      { id: 'alien', team_id: 't9', private: true, owner_id: 'out', access: [] }],
  });
  const f = (project, shared = []) => file('f', [], { project_id: project, shared_with: shared });
  const table = [
    ['own', f('open'), 'Owner'], ['ed', f('open'), 'Editor'], ['vw', f('open'), 'Viewer'], ['out', f('open'), null],
    ['own', f('priv'), 'Owner'], ['pown', f('priv'), 'Editor'], ['com', f('priv'), 'Commenter'], ['ed', f('priv'), null],
    ['ed', f('priv', ['ed']), 'Editor'], ['vw', f('priv', ['vw']), 'Commenter'], ['out', f('priv', ['out']), 'Commenter'],
    ['out', f('alien'), null],
    // No project: no role, even for people it is shared with.
    ['ed', f('gone', ['ed']), null],
  ];
  for (const [user, fl, want] of table) {
    assert.equal(R.fileRole(V, user, fl), want, user + ' on ' + fl.project_id);
    assert.equal(R.canEdit(V, user, fl), want === 'Owner' || want === 'Editor', user + ' edit ' + fl.project_id);
    assert.equal(R.canComment(V, user, fl), ['Owner', 'Editor', 'Commenter'].includes(want), user + ' comment ' + fl.project_id);
  }
  assert.equal(R.canSeeProject(V, 'out', V.projects[2]), false);
  assert.equal(R.role(V, 'ed', 't1'), 'Editor');
  assert.equal(R.role(V, 'ed', 't9'), null);
});

test('tree helpers', () => {
  const fl = file('f', [node('a1', null, { x: 100, y: 50 }), node('fr', 'a1', { x: 10, y: 20 }), node('t', 'fr', { x: 1, y: 2 }),
    node('a2', null, { page: 'pg2' })], { pages: [{ id: 'pg0', divider: true }, { id: 'pg1' }, { id: 'pg2' }] });
  assert.deepEqual(R.abs(fl, fl.nodes[2]), { x: 111, y: 72 });
  assert.equal(R.artboardOf(fl, fl.nodes[2]).id, 'a1');
  assert.deepEqual(R.roots(fl, 'pg2').map((n) => n.id), ['a2']);
  assert.deepEqual(R.realPages(fl).map((p) => p.id), ['pg1', 'pg2']);
  const pages = { f: 'pg0' };
  assert.equal(R.curPage(fl, pages).id, 'pg1');
  assert.equal(pages.f, 'pg1');
  pages.f = 'pg2';
  assert.equal(R.curPage(fl, pages).id, 'pg2');
  // A loop of parents ends after a bounded walk.
  const loop = file('f', [node('x', 'y', { x: 1 }), node('y', 'x', { x: 1 })]);
  assert.equal(R.abs(loop, loop.nodes[0]).x, 257);
  assert.equal(R.uname(Object.assign(view(), { users: [{ id: 'u1', name: 'Ann' }] }), 'u2'), 'Someone');
});

test('applyLocal mirrors the operations on the view', () => {
  const fresh = () => Object.assign(view([file('f1', [node('a1', null), node('b', 'a1'), node('c', 'b'), node('d', 'a1')], {
    comments: [{ id: 'c1', replies: [], resolved: false }], links: [{ token: 'tk', revoked: false }] })]),
  { projects: [{ id: 'p1', name: 'P', private: false, access: [] }] });
  const table = [
    [{ op: 'upsert_nodes', nodes: [node('b', 'a1', { x: 9 }), node('e', 'a1')] },
      (f) => [f.nodes.map((n) => n.id).join(), f.nodes[1].x], ['a1,b,c,d,e', 9]],
    [{ op: 'reorder_node', id: 'b', to_front: true }, (f) => f.nodes.map((n) => n.id).join(), 'a1,c,d,b'],
    [{ op: 'reorder_node', id: 'd', to_front: false }, (f) => f.nodes.map((n) => n.id).join(), 'd,a1,b,c'],
    [{ op: 'delete_nodes', ids: ['b', 'zz'] }, (f) => f.nodes.map((n) => n.id).join(), 'a1,d'],
    [{ op: 'set_pages', pages: [{ id: 'x' }] }, (f) => f.pages.map((p) => p.id).join(), 'x'],
    [{ op: 'delete_page', page_id: 'pg1' }, (f) => [f.pages.length, f.nodes.length], [0, 4]],
    [{ op: 'add_comment', comment: { id: 'c1', text: 'again' } }, (f) => f.comments.length, 1],
    [{ op: 'add_comment', comment: { id: 'c2', replies: [] } }, (f) => f.comments.length, 2],
    [{ op: 'reply_comment', comment_id: 'c1', reply: { id: 'r1' } }, (f) => f.comments[0].replies.length, 1],
    [{ op: 'resolve_comment', comment_id: 'c1', resolved: true }, (f) => f.comments[0].resolved, true],
    [{ op: 'pin_comment', comment_id: 'c1', node_id: 'd', x: 3, y: 4 },
      (f) => [f.comments[0].node_id, f.comments[0].x, f.comments[0].y, f.comments[0].resolved], ['d', 3, 4, false]],
    [{ op: 'pin_comment', comment_id: 'c1', node_id: null, x: 5, y: 6 },
      (f) => [f.comments[0].node_id, f.comments[0].x], [null, 5]],
    [{ op: 'pin_comment', comment_id: 'zz', node_id: 'd', x: 1, y: 1 }, (f) => f.comments[0].x, undefined],
    [{ op: 'rename_file', id: 'f1', name: 'New' }, (f) => f.name, 'New'],
    [{ op: 'share_file', user_ids: ['u2'] }, (f) => f.shared_with, ['u2']],
    [{ op: 'create_link', link: { token: 'tk2' } }, (f) => f.links.length, 2],
    [{ op: 'revoke_link', token: 'tk' }, (f) => f.links[0].revoked, true],
    [{ op: 'set_file_archived', id: 'f1', archived: true }, (f) => f.archived, false],
  ];
  for (const [op, read, want] of table) {
    const V = fresh();
    applyLocal(V, Object.assign({ file_id: 'f1' }, op));
    assert.deepEqual(read(V.files[0]), want, op.op);
  }
  const V = fresh();
  applyLocal(V, { op: 'update_project', id: 'p1', name: null, private: true, access: ['u1'] });
  assert.deepEqual([V.projects[0].name, V.projects[0].private, V.projects[0].access], ['P', true, ['u1']]);
  // The view keeps its own copy: changing the sent node later does not reach it.
  const sent = node('n', 'a1');
  applyLocal(V, { op: 'upsert_nodes', file_id: 'f1', nodes: [sent] });
  sent.x = 99;
  assert.equal(V.files[0].nodes.find((n) => n.id === 'n').x, 0);
});

test('helpers: ids, ages, search, escaping, browser label', () => {
  const id = Hl.newId(Date.UTC(2026, 0, 1));
  assert.match(id, /^[0-9A-HJKMNP-TV-Z]{26}$/);
  assert.equal(id.slice(0, 10), Hl.newId(Date.UTC(2026, 0, 1)).slice(0, 10));
  assert.ok(Hl.newId(1000).slice(0, 10) < Hl.newId(2000).slice(0, 10));
  assert.match(Hl.newToken(16), /^[0-9a-f]{32}$/);
  const t = 1699963200;  // noon UTC, so the date is the same in every time zone near it
  const ages = [[0, 'just now'], [59, 'just now'], [60, '1 min ago'], [3599, '59 min ago'], [3600, '1h ago'],
    [86399, '23h ago'], [86400, 'yesterday'], [2 * 86400, '2 days ago'], [7 * 86400 - 1, '6 days ago'], [7 * 86400, 'Nov 14']];
  for (const [d, want] of ages) assert.equal(Hl.ago(t, t + d), want, String(d));
  assert.ok(Hl.matches('Café Landing', 'cafe land'));
  assert.ok(Hl.matches('Anything', '  '));
  assert.ok(!Hl.matches('Café', 'cafe bar'));
  assert.equal(Hl.esc(`<a href="x">'&'</a>`), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
  const uas = [
    ['Mozilla/5.0 (Windows NT 10.0) AppleWebKit Chrome/120 Safari/537 Edg/120', 'Edge on Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit Chrome/120 Safari/537 OPR/100', 'Opera on Linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Gecko Firefox/120', 'Firefox on macOS'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) Safari/604', 'Safari on iOS'],
    ['Mozilla/5.0 (Linux; Android 14) Chrome/120 Mobile Safari/537', 'Chrome on Android'],
    ['curl/8.0', 'Browser'],
  ];
  for (const [ua, want] of uas) assert.equal(Hl.browserLabel(ua), want);
});

test('batches keep the body under the cap, in order, and take at least one item', () => {
  const item = (n) => 'x'.repeat(n - 3);  // JSON text of n bytes with its quotes and comma
  const table = [
    [[], 100, 0],
    [[item(10), item(10), item(10)], 100, 3],
    [[item(40), item(40), item(40)], 100, 2],
    [[item(500), item(10)], 100, 1],
    [[item(10), item(500)], 100, 1],
    [['é'.repeat(20), 'é'.repeat(20)], 60, 1],  // bytes, not characters
  ];
  for (const [items, cap, want] of table) assert.equal(Hl.batchLength(items, cap), want, JSON.stringify([items.map((i) => i.length), cap]));
});

test('counts take the noun in the right number', () => {
  const table = [[0, 'page', '0 pages'], [1, 'page', '1 page'], [2, 'page', '2 pages'], [1, 'layer', '1 layer'], [5050, 'layer', '5050 layers']];
  for (const [n, noun, want] of table) assert.equal(Hl.count(n, noun), want);
});

test('cleanView keeps the node objects of an unchanged file, and of unchanged nodes of a changed one', () => {
  const v1 = cleanView(view([file('f1', [node('a', null), node('b', 'a'), node('c', 'a')])]));
  const kept = v1.files[0].nodes;
  // The same version: the very same node objects, in a list of its own.
  const same = cleanView(JSON.parse(JSON.stringify(v1)), () => kept);
  assert.notEqual(same.files[0].nodes, kept);
  assert.ok(same.files[0].nodes.every((n, i) => n === kept[i]));
  // A later version with b moved and c broken: a is kept, b is new, c is cleaned afresh.
  const raw = JSON.parse(JSON.stringify(v1));
  raw.files[0].version = 2;
  raw.files[0].nodes[1].x = 99;
  raw.files[0].nodes[2].style.fill = 'url(javascript:1)';
  const later = cleanView(raw, (id, version) => (id === 'f1' && version === 2 ? { earlier: kept } : null)).files[0].nodes;
  assert.equal(later[0], kept[0]);
  assert.notEqual(later[1], kept[1]);
  assert.equal(later[1].x, 99);
  assert.equal(later[2].style.fill, null);
  // A key more, or a style key less, is a change too.
  const more = JSON.parse(JSON.stringify(v1));
  more.files[0].version = 3;
  more.files[0].nodes[0].extra = 1;
  delete more.files[0].nodes[1].style.gap;
  const third = cleanView(more, () => ({ earlier: kept })).files[0].nodes;
  assert.notEqual(third[0], kept[0]);
  assert.notEqual(third[1], kept[1]);
  assert.equal(third[2].style.fill, null);
});
