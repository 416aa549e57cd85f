// Nodes, files and views for the tests of the page's logic.
'use strict';
const path = require('node:path');

const CLIENT = path.join(__dirname, '..', '..', '..', 'assets', 'web', 'client');
const load = (name) => require(path.join(CLIENT, name));

function node(id, parent, extra = {}) {
  return Object.assign({
    id, parent, kind: parent ? 'Rect' : 'Artboard', name: id, x: 0, y: 0, w: 100, h: 100, text: '', tag: '',
    updated_by: '', page: parent ? '' : 'pg1', visible: true, locked: false,
    style: {
      fill: null, stroke: null, stroke_width: 0, radius: 0, opacity: 1, color: '#111111', font_size: 16,
      font_weight: 400, text_align: 'Start', layout: 'Free', align_items: 'Start', gap: 0, padding: 0,
      fill_width: false, hug_width: false, hug_height: false, absolute: false,
    },
  }, extra);
}

function file(id, nodes, extra = {}) {
  return Object.assign({
    id, project_id: 'p1', name: id, created_by: 'u1', pages: [{ id: 'pg1', name: 'Page', icon: '', divider: false }],
    nodes, comments: [], shared_with: [], links: [], version: 1, updated: 1, archived: false, kind: 'Design', editors: [],
  }, extra);
}

function view(files = []) {
  return { users: [], teams: [], projects: [], files, presence: [], activity: [], rev: 1 };
}

module.exports = { load, node, file, view };
