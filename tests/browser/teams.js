// A workspace of two teams with people of every role, each with a personal key.
'use strict';
const { node } = require('./server');

const PEOPLE = [
  ['ann', 'Ann Owner', '#e5484d'], ['ben', 'Ben Editor', '#3e63dd'], ['cat', 'Cat Commenter', '#30a46c'],
  ['dan', 'Dan Viewer', '#f76b15'], ['eve', 'Eve Elsewhere', '#8e4ec6'],
];

function file(id, projectId, name, pages, nodes) {
  return {
    id, project_id: projectId, name, created_by: 'ann', pages, nodes, comments: [], shared_with: [], links: [],
    version: 1, updated: 1700000000, archived: false, kind: 'Design', editors: [],
  };
}

// Eve also has a password: an Argon2id string of PASSWORD.
const PASSWORD = 'correct horse 42';
const EVE_HASH = '$argon2id$v=19$m=19456,t=2,p=1$dGFydm8tdGVzdC1zYWx0IQ$5IYFLENUmVHGs2Zz6Nq7RzWMhUHtOxO6OM9dDkAHJf8';

function workspace() {
  const page = (id, name) => ({ id, name, icon: '', divider: false });
  return {
    users: PEOPLE.map(([id, name, color]) => ({ id, name, email: id + '@example.com', color, token: 'key-' + id })),
    teams: [
      { id: 't1', name: 'Studio', members: [{ user_id: 'ann', role: 'Owner' }, { user_id: 'ben', role: 'Editor' },
        { user_id: 'cat', role: 'Commenter' }, { user_id: 'dan', role: 'Viewer' }] },
      { id: 't2', name: 'Agency', members: [{ user_id: 'eve', role: 'Owner' }, { user_id: 'ann', role: 'Editor' }] },
    ],
    projects: [
      { id: 'p1', team_id: 't1', name: 'Web', private: false, owner_id: 'ann', access: [] },
      { id: 'p2', team_id: 't1', name: 'Secret', private: true, owner_id: 'ann', access: [] },
      { id: 'p3', team_id: 't2', name: 'Brand', private: false, owner_id: 'eve', access: [] },
    ],
    files: [
      file('f1', 'p1', 'Landing', [page('pg1', 'Home'), { id: 'div1', name: '', icon: '', divider: true }, page('pg2', 'About')], [
        node('a1', null, 'Artboard', 'Desktop', 0, 0, 800, 500, { style: { fill: '#ffffff' } }),
        node('card', 'a1', 'Frame', 'Card', 100, 80, 300, 200, { style: { fill: '#dde6ff', radius: 8 } }),
        node('title', 'card', 'Text', 'Title', 20, 20, 200, 30, { text: 'Hello', style: { font_size: 24 } }),
        node('a2', null, 'Artboard', 'About', 0, 0, 600, 400, { page: 'pg2', style: { fill: '#ffffff' } }),
        node('box', 'a2', 'Rect', 'Box', 40, 40, 120, 120, { style: { fill: '#d9d9d9' } }),
      ]),
      file('f2', 'p2', 'Plans', [page('pg1', 'Page 1')], [node('a1', null, 'Artboard', 'Plan', 0, 0, 400, 300)]),
      file('f3', 'p3', 'Logo', [page('pg1', 'Page 1')], [node('a1', null, 'Artboard', 'Mark', 0, 0, 400, 300)]),
    ],
    presence: [], rev: 1, activity: [],
    auth: { passwords: { eve: EVE_HASH } },
  };
}

module.exports = { workspace, PASSWORD };
