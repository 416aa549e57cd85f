// A workspace with one small file and one of 5,000 nodes (ten artboards of frames with a text and
// a rectangle each), for the browser client's benchmark and its test of large files.
'use strict';
const { node } = require('./server');

const NUDGED = 'b0-f0-r';

function bigNodes() {
  const nodes = [];
  for (let a = 0; a < 10; a++) {
    const board = `b${a}`;
    nodes.push(node(board, null, 'Artboard', `Screen ${a + 1}`, a * 1600, 0, 1440, 2200, { page: 'pg1', style: { fill: '#ffffff' } }));
    // 10 boards × (1 + 166 frames × 3) = 4,990 nodes, plus the ten extra texts below.
    for (let f = 0; f < 166; f++) {
      const frame = `${board}-f${f}`;
      nodes.push(node(frame, board, 'Frame', `Card ${f + 1}`, 20 + (f % 6) * 236, 20 + Math.floor(f / 6) * 76, 220, 64,
        { style: { fill: '#f4f4f5', radius: 6 } }));
      nodes.push(node(`${frame}-t`, frame, 'Text', 'Label', 8, 8, 150, 20, { text: `Card number ${f + 1}`, style: { font_size: 14 } }));
      nodes.push(node(`${frame}-r`, frame, 'Rect', 'Swatch', 170, 12, 40, 40, { style: { fill: '#4c8dff' } }));
    }
    nodes.push(node(`${board}-title`, board, 'Text', 'Heading', 20, 2150, 400, 30, { text: `Screen ${a + 1}`, style: { font_size: 20 } }));
  }
  return nodes;
}

function workspace() {
  const page = { id: 'pg1', name: 'Home', icon: '', divider: false };
  const file = (id, name, nodes) => ({
    id, project_id: 'p1', name, created_by: 'ann', pages: [page], nodes, comments: [], shared_with: [], links: [],
    version: 1, updated: 1700000000, archived: false, kind: 'Design', editors: [],
  });
  return {
    users: [{ id: 'ann', name: 'Ann Owner', email: 'ann@example.com', color: '#e5484d', token: 'key-ann' },
      { id: 'ben', name: 'Ben Editor', email: 'ben@example.com', color: '#3e63dd', token: 'key-ben' }],
    teams: [{ id: 't1', name: 'Studio', members: [{ user_id: 'ann', role: 'Owner' }, { user_id: 'ben', role: 'Editor' }] }],
    projects: [{ id: 'p1', team_id: 't1', name: 'Web', private: false, owner_id: 'ann', access: [] }],
    files: [
      file('small', 'Small', [
        node('s-board', null, 'Artboard', 'Desktop', 0, 0, 800, 500, { page: 'pg1', style: { fill: '#ffffff' } }),
        node('s-box', 's-board', 'Rect', 'Box', 40, 40, 120, 120, { style: { fill: '#d9d9d9' } }),
      ]),
      file('big', 'Big', bigNodes()),
    ],
    presence: [], rev: 1, activity: [],
  };
}

module.exports = { workspace, NUDGED };
