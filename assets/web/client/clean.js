// The client's safety net over what the server sends: only plain ids, colours and numbers reach
// the page. The server refuses bad data already; this keeps a broken record from breaking a draw.
const Clean = (() => {
  'use strict';
  const { isId, isColor } = typeof module === 'object' ? require('./helpers.js') : Helpers;

  const KINDS = ['Rect', 'Artboard', 'Frame', 'Text', 'Ellipse', 'Image'];
  const num = (v, dflt = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : dflt);
  const text = (v) => (typeof v === 'string' ? v : '');
  const oneOf = (v, list) => (list.includes(v) ? v : list[0]);
  const list = (v) => (Array.isArray(v) ? v : []);
  const ids = (v) => list(v).filter(isId);
  const colorOrNull = (v) => (isColor(v) ? v : null);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  // A cleaned copy of a node, or null when its id or parent is not a plain id.
  function cleanNode(n) {
    if (!isObj(n) || !isId(n.id)) return null;
    if (n.parent != null && !isId(n.parent)) return null;
    const s = isObj(n.style) ? n.style : {};
    const style = Object.assign({}, s, {
      fill: colorOrNull(s.fill),
      stroke: colorOrNull(s.stroke),
      color: isColor(s.color) ? s.color : '#111111',
      stroke_width: num(s.stroke_width),
      radius: num(s.radius),
      gap: num(s.gap),
      padding: num(s.padding),
      font_size: num(s.font_size),
      opacity: typeof s.opacity === 'number' && !Number.isNaN(s.opacity) ? Math.min(1, Math.max(0, s.opacity)) : 1,
      font_weight: typeof s.font_weight === 'number' && Number.isFinite(s.font_weight) ? Math.round(s.font_weight) : 400,
      text_align: oneOf(s.text_align, ['Start', 'Center', 'End']),
      layout: oneOf(s.layout, ['Free', 'Row', 'Column']),
    });
    return Object.assign({}, n, {
      parent: n.parent ?? null,
      kind: oneOf(n.kind, KINDS),
      x: num(n.x),
      y: num(n.y),
      w: Math.max(0, num(n.w, 1)),
      h: Math.max(0, num(n.h, 1)),
      name: text(n.name),
      text: text(n.text),
      tag: text(n.tag),
      updated_by: text(n.updated_by),
      page: isId(n.page) ? n.page : '',
      visible: n.visible !== false,
      locked: n.locked === true,
      style,
    });
  }

  // A page icon is one emoji or so: at most 4 characters, none of them ASCII.
  const iconOk = (v) => typeof v === 'string' && [...v].length <= 4 && !/[\x00-\x7f]/.test(v);

  // Deep equality of JSON values; plain loops, as it runs over every node of a changed file.
  const own = Object.prototype.hasOwnProperty;
  function same(a, b) {
    if (a === b) return true;
    if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    if (Array.isArray(a)) {
      if (a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (!same(a[i], b[i])) return false;
      return true;
    }
    let n = 0;
    for (const k in a) {
      if (!own.call(b, k) || !same(a[k], b[k])) return false;
      n++;
    }
    for (const k in b) if (own.call(b, k)) n--;
    return n === 0;
  }

  // `keep`(file id, version) may hand back the already cleaned nodes of that version of the file,
  // or a node list of an earlier version: a node sent again exactly as cleaned before is that
  // same object. Either saves cleaning (and redrawing) what did not change.
  function cleanFile(f, keep) {
    const kept = keep && isId(f.id) ? keep(f.id, num(f.version)) : null;
    let nodes;
    if (kept && !kept.earlier) nodes = kept.slice();
    else {
      const before = kept ? new Map(kept.earlier.map((n) => [n.id, n])) : null;
      nodes = list(f.nodes).map((raw) => {
        const old = before && isObj(raw) ? before.get(raw.id) : undefined;
        return old && same(raw, old) ? old : cleanNode(raw);
      }).filter(Boolean);
    }
    return Object.assign({}, f, {
      name: text(f.name),
      nodes,
      pages: list(f.pages).filter((p) => isObj(p) && isId(p.id))
        .map((p) => Object.assign({}, p, { name: text(p.name), icon: iconOk(p.icon) ? p.icon : '', divider: p.divider === true })),
      comments: list(f.comments).filter((c) => isObj(c) && isId(c.id) && (c.node_id == null || isId(c.node_id)))
        .map((c) => Object.assign({}, c, {
          node_id: c.node_id ?? null, x: num(c.x), y: num(c.y), author: text(c.author), text: text(c.text),
          created: num(c.created), resolved: c.resolved === true,
          replies: list(c.replies).filter((r) => isObj(r) && isId(r.id))
            .map((r) => Object.assign({}, r, { author: text(r.author), text: text(r.text), created: num(r.created) })),
        })),
      shared_with: ids(f.shared_with),
      links: list(f.links).filter((l) => isObj(l) && isId(l.token))
        .map((l) => Object.assign({}, l, { label: text(l.label), revoked: l.revoked === true, can_comment: l.can_comment === true })),
      version: num(f.version),
      updated: num(f.updated),
      archived: f.archived === true,
      kind: f.kind === 'Prototype' ? 'Prototype' : 'Design',
      editors: list(f.editors).filter((e) => isObj(e) && isId(e.user_id))
        .map((e) => ({ user_id: e.user_id, agent: text(e.agent), at: num(e.at) })),
    });
  }

  function cleanPresence(entries) {
    return list(entries).filter((p) => isObj(p) && isId(p.file_id)).map((p) => Object.assign({}, p, {
      user_id: text(p.user_id),
      name: text(p.name),
      color: isColor(p.color) ? p.color : '#888888',
      client: isId(p.client) ? p.client : '',
      page: isId(p.page) ? p.page : '',
      cursor: Array.isArray(p.cursor) && p.cursor.length === 2 && p.cursor.every((c) => typeof c === 'number' && Number.isFinite(c))
        ? [p.cursor[0], p.cursor[1]] : null,
      selection: ids(p.selection),
      working_on: ids(p.working_on),
      is_agent: p.is_agent === true,
    }));
  }

  function cleanView(v, keep = null) {
    if (!isObj(v)) return null;
    return Object.assign({}, v, {
      users: list(v.users).filter((u) => isObj(u) && isId(u.id))
        .map((u) => Object.assign({}, u, { name: text(u.name), email: text(u.email), color: isColor(u.color) ? u.color : '#888888' })),
      teams: list(v.teams).filter((t) => isObj(t) && isId(t.id))
        .map((t) => Object.assign({}, t, { name: text(t.name), members: list(t.members).filter((m) => isObj(m) && isId(m.user_id)) })),
      projects: list(v.projects).filter((p) => isObj(p) && isId(p.id) && isId(p.team_id))
        .map((p) => Object.assign({}, p, { name: text(p.name), private: p.private === true, access: ids(p.access) })),
      files: list(v.files).filter((f) => isObj(f) && isId(f.id) && isId(f.project_id)).map((f) => cleanFile(f, keep)),
      activity: list(v.activity).filter((a) => isObj(a) && isId(a.file_id) && isId(a.user_id))
        .map((a) => Object.assign({}, a, { text: text(a.text), agent: text(a.agent), at: num(a.at) })),
      presence: cleanPresence(v.presence),
    });
  }

  return { cleanView, cleanNode, cleanPresence };
})();
if (typeof module === 'object') module.exports = Clean;
