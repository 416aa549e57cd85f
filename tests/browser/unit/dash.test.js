'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, node, file, view } = require('./fixture');

const D = load('dash.js');

const DAY = 86400;
const NOW = 1800000000;

// Ann owns Studio and edits in Agency; Ben is a viewer of Studio; Cat is only in Agency.
function workspace() {
  const V = view([
    file('f1', [node('a1', null, { w: 800, h: 600 })], { name: 'Kafejnīca menu', updated: NOW - 10 }),
    file('f2', [], { name: 'Crème brûlée', updated: NOW - 30, kind: 'Prototype' }),
    file('f3', [], { name: 'Ålesund trip', updated: NOW - 20, project_id: 'p2' }),
    file('f4', [], { name: 'Old poster', updated: NOW - 5, archived: true }),
    file('f5', [], { name: 'Secret plan', updated: NOW - 1, project_id: 'p3' }),
    file('f6', [node('x1', null), node('x2', 'x1')], {
      name: 'Logo', updated: NOW - 40, project_id: 'p9', shared_with: ['ann'],
      pages: [{ id: 'pg1', name: 'Wordmark', icon: '', divider: false }],
    }),
  ]);
  V.users = [['ann', 'Ann Owner'], ['ben', 'ben Viewer'], ['cat', 'Cat'], ['dan', 'Dan'], ['eve', 'Eve']]
    .map(([id, name]) => ({ id, name, email: id + '@example.com', color: '#888888' }));
  V.teams = [
    { id: 't1', name: 'Studio', members: [{ user_id: 'ann', role: 'Owner' }, { user_id: 'ben', role: 'Viewer' }] },
    { id: 't2', name: 'Agency north', members: [{ user_id: 'cat', role: 'Owner' }, { user_id: 'ann', role: 'Viewer' }] },
  ];
  V.projects = [
    { id: 'p1', team_id: 't1', name: 'Web', private: false, owner_id: 'ann', access: [] },
    { id: 'p2', team_id: 't1', name: 'Apps', private: false, owner_id: 'ann', access: [] },
    { id: 'p3', team_id: 't1', name: 'Board', private: true, owner_id: 'ann', access: [] },
    { id: 'p9', team_id: 't2', name: 'Brand', private: true, owner_id: 'cat', access: [] },
  ];
  V.presence = [{ file_id: 'f3', user_id: 'agent:k1', name: 'Claude', is_agent: true, working_on: ['n9'], cursor: null }];
  return V;
}

const st = (over = {}) => Object.assign({ team: 't1', proj: null, nav: 'recent', filter: 'all', sort: 'edited', q: '' }, over);
const ids = (files) => files.map((f) => f.id);

test('the list of a section, project, search and filter, before and after the filter', () => {
  const V = workspace();
  const table = [
    ['recent, newest first', 'ann', {}, ['f5', 'f1', 'f3', 'f2'], ['f5', 'f1', 'f3', 'f2']],
    ['archive keeps only archived files', 'ann', { nav: 'archive' }, ['f4'], ['f4']],
    ['shared with me: files in projects the person cannot see', 'ann', { nav: 'shared' }, ['f6'], ['f6']],
    ['a viewer does not see the private project', 'ben', {}, ['f1', 'f3', 'f2'], ['f1', 'f3', 'f2']],
    ['a selected project', 'ann', { proj: 'p2' }, ['f3'], ['f3']],
    ['designs', 'ann', { filter: 'design' }, ['f5', 'f1', 'f3', 'f2'], ['f5', 'f1', 'f3']],
    ['prototypes', 'ann', { filter: 'prototype' }, ['f5', 'f1', 'f3', 'f2'], ['f2']],
    ['an agent at work', 'ann', { filter: 'ai' }, ['f5', 'f1', 'f3', 'f2'], ['f3']],
    ['the search folds marks: Kafejnīca', 'ann', { q: 'kafejnica' }, ['f1'], ['f1']],
    ['the search folds marks: Crème brûlée', 'ann', { q: 'CREME brulee' }, ['f2'], ['f2']],
    ['the search folds marks: Ålesund', 'ann', { q: 'alesund' }, ['f3'], ['f3']],
    ['a marked query finds the name too', 'ann', { q: 'Kafejnīcā' }, ['f1'], ['f1']],
    ['every word is needed', 'ann', { q: 'creme pie' }, [], []],
    ['words in any order', 'ann', { q: 'brulee crème' }, ['f2'], ['f2']],
    ['the project name matches', 'ann', { q: 'apps' }, ['f3'], ['f3']],
    ['a content page name matches', 'ann', { nav: 'shared', q: 'wordmark' }, ['f6'], ['f6']],
    ['the search within the archive', 'ann', { nav: 'archive', q: 'poster' }, ['f4'], ['f4']],
    ['someone in no team sees nothing', 'eve', { team: null }, [], []],
  ];
  for (const [name, me, over, all, files] of table) {
    const got = D.dashList(V, me, st(over));
    assert.deepEqual([ids(got.all).sort(), ids(got.files)], [all.slice().sort(), files], name);
  }
  // A divider's name is no content page.
  V.files[5].pages.push({ id: 'd1', name: 'Hidden', icon: '', divider: true });
  assert.deepEqual(ids(D.dashList(V, 'ann', st({ nav: 'shared', q: 'hidden' })).files), []);
});

test('sorts by name, by project then newest, and by time, keeping ties in order', () => {
  const V = workspace();
  const f = (id, name, project, updated) => file(id, [], { name, project_id: project, updated });
  const files = [f('a', 'beta', 'p1', 5), f('b', 'Alpha', 'p2', 5), f('c', 'beta', 'p2', 9), f('d', 'Alpha', 'p1', 7), f('e', 'Émile', 'p1', 5)];
  const table = [
    ['edited', ['c', 'd', 'a', 'b', 'e']],
    ['name', ['b', 'd', 'a', 'c', 'e']],
    ['project', ['c', 'b', 'd', 'a', 'e']],
  ];
  for (const [sort, want] of table) assert.deepEqual(ids(D.sortFiles(V, files, sort)), want, sort);
  assert.deepEqual(files.map((x) => x.id), ['a', 'b', 'c', 'd', 'e'], 'the input list stays as it was');
});

test('the head of each section', () => {
  const V = workspace();
  const table = [
    [{}, 4, 'Recent', 'Studio · 4 files in 3 projects'],
    [{ nav: 'archive' }, 1, 'Archive', 'Studio · 1 archived file'],
    [{ nav: 'archive' }, 2, 'Archive', 'Studio · 2 archived files'],
    [{ nav: 'shared' }, 1, 'Shared with me', '1 file people shared with you'],
    [{ proj: 'p3' }, 0, 'Board', 'Studio · 0 files'],
    [{ nav: 'activity' }, 0, 'Claude activity', 'Studio · what AI agents did lately'],
    [{ team: null }, 0, 'Recent', 'No team · 0 files in 0 projects'],
  ];
  for (const [over, count, title, sub] of table) {
    const h = D.head(V, 'ann', st(over), count);
    assert.deepEqual([h.title, h.sub], [title, sub], JSON.stringify(over));
  }
  assert.equal(D.head(V, 'ann', st({ proj: 'p3' }), 0).project.private, true);
});

test('the empty list says why', () => {
  const table = [
    [{ q: ' cafe ' }, 'Nothing found for “cafe”.'],
    [{ filter: 'ai' }, 'No files match this filter.'],
    [{ nav: 'archive' }, 'The archive is empty. Archive a file from its ⋯ menu.'],
    [{ nav: 'shared' }, 'Nobody has shared a single file with you yet.'],
    [{ proj: 'p1' }, 'This project is empty – add a file with “New file”.'],
    [{}, 'No files yet.'],
  ];
  for (const [over, want] of table) assert.equal(D.emptyText(st(over)), want);
});

test('the copied dashboard: the team, then at most 30 files in the list\'s order', () => {
  const V = workspace();
  const list = D.dashList(V, 'ann', st()).files;
  assert.equal(D.copyDashboard(V, st(), list, NOW),
    'Tarvo Canvas dashboard – Studio (Team: t1)\n'
    + '- Secret plan · Board · edited just now\n  File: f5\n'
    + '- Kafejnīca menu · Web · edited just now\n  File: f1\n'
    + '- Ålesund trip · Apps · edited just now · Claude working\n  File: f3\n'
    + '- Crème brûlée · Web · edited just now\n  File: f2\n');
  assert.equal(D.copyDashboard(V, st(), [], NOW), 'Tarvo Canvas dashboard – Studio (Team: t1)\n');

  const many = [...Array(40)].map((_, i) => file('m' + i, [], { name: 'M' + i, updated: NOW - i * DAY }));
  const text = D.copyDashboard(V, st(), many, NOW);
  const lines = text.split('\n');
  assert.equal(lines.filter((l) => l.startsWith('- ')).length, 30);
  assert.equal(lines[lines.length - 2], '  File: m29');
  assert.ok(text.endsWith('\n') && !text.endsWith('\n\n'));
  assert.equal(lines[3], '- M1 · Web · edited yesterday');
});

test('avatars: the agent mark, then up to three people who edited the file, else its creator', () => {
  const V = workspace();
  const ed = (user_id, agent = '') => ({ user_id, agent, at: 1 });
  const table = [
    ['the creator when nobody edited', [], false, ['A']],
    ['people in list order, once each', [ed('ben'), ed('cat'), ed('ben')], false, ['B', 'C']],
    ['three of four people', [ed('ben'), ed('cat'), ed('dan'), ed('eve')], false, ['B', 'C', 'D']],
    ['two beside an agent that edited', [ed('ben'), ed('cat', 'Claude'), ed('dan'), ed('eve')], false, ['✦', 'B', 'D']],
    ['two beside an agent at work', [ed('ben'), ed('cat'), ed('dan')], true, ['✦', 'B', 'C']],
    ['an agent alone: the creator beside it', [ed('cat', 'Claude')], false, ['✦', 'A']],
    ['an unknown person', [ed('zed')], false, ['S']],
  ];
  for (const [name, editors, working, want] of table) {
    const f = file(working ? 'f3' : 'fx', [], { editors, created_by: 'ann' });
    assert.deepEqual(D.avatars(V, f).map((a) => a.mark), want, name);
  }
  assert.deepEqual(D.avatars(V, file('fx', [], { created_by: 'ann', editors: [ed('x', 'Bot')] })).map((a) => a.title), ['Claude', 'Ann Owner']);
});

test('the live agents, their working line and the recent lines', () => {
  const V = workspace();
  V.files[2].nodes = [node('b1', null, { name: 'Phone' }), node('n9', 'b1', { name: 'Hero' }), node('b2', null), node('n8', 'b2')];
  V.presence = [
    { file_id: 'f3', user_id: 'agent:k1', name: 'Claude', is_agent: true, working_on: ['n9', 'n8'] },
    { file_id: 'f1', user_id: 'agent:k1', name: 'Claude', is_agent: true, working_on: ['gone'] },
    { file_id: 'f2', user_id: 'agent:k2', name: 'Helper', is_agent: true, working_on: ['x'] },
    { file_id: 'f2', user_id: 'agent:k3', name: 'Idle', is_agent: true, working_on: [] },
    { file_id: 'f2', user_id: 'ben', name: 'Ben', is_agent: false, working_on: ['x'] },
    { file_id: 'nofile', user_id: 'agent:k4', name: 'Lost', is_agent: true, working_on: ['x'] },
  ];
  const live = D.liveAgents(V);
  assert.deepEqual(live.map((g) => [g.name, g.files.map((f) => f.id), g.items.map((i) => i.text)]), [
    ['Claude', ['f3', 'f1'], ['Editing Hero on 2 artboards', 'Editing layers']],
    ['Helper', ['f2'], ['Editing layers']],
  ]);
  assert.equal(D.workingLine(live[0]), 'Working in 2 files: Ålesund trip and Kafejnīca menu. Your edits there may be overwritten.');
  assert.equal(D.workingLine(live[1]), 'Working in one file: Crème brûlée. Your edits there may be overwritten.');
  const three = { files: [{ name: 'A' }, { name: 'B' }, { name: 'C' }] };
  assert.equal(D.workingLine(three), 'Working in 3 files: A, B and C. Your edits there may be overwritten.');

  V.activity = [...Array(8)].map((_, i) => ({ file_id: 'f1', user_id: 'ann', text: 'T' + i, agent: 'Claude', at: i }));
  const lines = D.recentLines(V, live);
  assert.deepEqual([lines.live.length, lines.entries.map((a) => a.text)], [3, ['T7', 'T6', 'T5']]);
  assert.deepEqual(D.recentLines(V, []).entries.map((a) => a.text), ['T7', 'T6', 'T5', 'T4', 'T3', 'T2']);
});

test('the sidebar\'s project notes, the file menu and who may make files', () => {
  const V = workspace();
  assert.deepEqual(D.projectNote(V, 'ann', V.projects[0]), { count: '2' });
  assert.deepEqual(D.projectNote(V, 'ann', V.projects[1]), { agent: 'Claude' });
  V.files[3].project_id = 'p3';
  V.files[4].project_id = 'p1';
  assert.deepEqual(D.projectNote(V, 'ann', V.projects[2]), { count: '' });

  const menu = (me, f) => D.fileMenu(V, me, f).map(([k]) => k);
  assert.deepEqual(menu('ann', V.files[0]), ['open', 'rename', 'prototype', 'archive', 'copy']);
  assert.deepEqual(menu('ann', V.files[1]), ['open', 'rename', 'design', 'archive', 'copy']);
  assert.deepEqual(menu('ann', V.files[3]), ['open', 'rename', 'prototype', 'restore', 'copy', 'delete']);
  assert.deepEqual(menu('ben', V.files[3]), ['open', 'copy']);

  assert.deepEqual(D.fileProjects(V, 'ann', 't1').map((p) => p.id), ['p1', 'p2', 'p3']);
  assert.deepEqual(D.fileProjects(V, 'ben', 't1'), [], 'a viewer may make nothing: "Make a project first"');
  assert.deepEqual(D.fileProjects(V, 'ann', 't2'), []);
  const ops = D.newFileOps('nf', 'p1', 'Poster', 'Prototype', D.desktopArtboard('ab'));
  assert.deepEqual(ops.map((o) => o.op), ['create_file', 'set_file_kind']);
  assert.deepEqual([ops[0].nodes[0].name, ops[0].nodes[0].w, ops[0].nodes[0].h, ops[0].nodes[0].style.fill, ops[0].pages], ['Desktop', 1440, 900, '#ffffff', []]);
  assert.equal(D.newFileOps('nf', 'p1', 'Poster', 'Design', D.desktopArtboard('ab')).length, 1);

  const initials = [['Studio', 'S'], ['agency north west', 'AN'], ['  ', '?'], ['', '?'], ['Émile zola', 'ÉZ']];
  for (const [name, want] of initials) assert.equal(D.initials(name), want, name);
  assert.deepEqual(D.myTeams(V, 'cat').map((t) => t.id), ['t2']);
});

test('the account windows\' checks', () => {
  const emails = [
    ['zoe@example.com', true], ['zoe@mail.example.org', true], ['', false], ['zoe', false], ['@example.com', false],
    ['zoe@example', false], ['zoe@@example.com', false], ['zoe@ex ample.com', false], ['zo e@example.com', false],
    ['a@b@c.com', false],
  ];
  for (const [email, ok] of emails) assert.equal(D.emailOk(email), ok, email);

  const passwords = [
    ['short', 'short', 'The new password needs at least 10 characters.'],
    // Nine characters, eighteen UTF-16 units.
    ['😀'.repeat(9), '😀'.repeat(9), 'The new password needs at least 10 characters.'],
    ['😀'.repeat(10), '😀'.repeat(10), null],
    ['long enough 1', 'long enough 2', 'The new passwords are not the same.'],
    ['long enough 1', 'long enough 1', null],
  ];
  for (const [next, again, want] of passwords) assert.equal(D.passwordProblem(next, again), want, next);

  // What the window says as the fields change: a complaint stays while it holds, then goes.
  const SAME = 'The new passwords are not the same.';
  const SHORT = 'The new password needs at least 10 characters.';
  const notes = [
    [SAME, 'long enough 1', 'long enough ', SAME],
    [SAME, 'long enough 1', 'long enough 1', ''],
    [SAME, 'short', 'shorter', ''],
    [SHORT, 'short', 'short', SHORT],
    [SHORT, 'long enough', 'short', ''],
    ['The current password is not right', 'long enough 1', 'long enough 1', ''],
    ['', 'long enough 1', 'long enough 2', ''],
  ];
  for (const [shown, next, again, want] of notes) assert.equal(D.passwordNote(shown, next, again), want, `${shown}: ${next}/${again}`);

  const sessions = [
    { id: 's1', last_seen: 5 }, { id: 'bad id', last_seen: 99 }, { id: 's2', last_seen: 9 }, { id: 's3', last_seen: 1, current: true },
    null, { id: 's4', last_seen: 9 },
  ];
  assert.deepEqual(D.orderSessions(sessions).map((s) => s.id), ['s3', 's2', 's4', 's1']);
  assert.deepEqual(D.orderSessions(undefined), []);
  assert.deepEqual([D.kindOf('web'), D.kindOf('app'), D.kindOf('mcp'), D.kindOf('other')],
    [['🌐', 'Browser'], ['💻', 'Desktop app'], ['✦', 'AI agent (MCP)'], ['•', 'Session']]);
});
