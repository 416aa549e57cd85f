// The editor's rules without the DOM: new nodes, field edits, duplicating and pasting layers,
// page icons, export names, and who of the agents is changing what.
const Edits = (() => {
  'use strict';
  const node = typeof module === 'object';
  const { newId } = node ? require('./helpers.js') : Helpers;
  const { subtree, roots, artboardOf } = node ? require('./rights.js') : Rights;
  const copy = (v) => JSON.parse(JSON.stringify(v));

  // Geometry the editor writes is whole page units, halves away from zero.
  const round = (v) => Math.sign(v) * Math.round(Math.abs(v));

  function newNode(kind, parent, name, x, y, w, h) {
    return {
      id: newId(), parent: parent ?? null, kind, name, x: round(x), y: round(y), w: round(w), h: round(h),
      text: '', tag: '', updated_by: '', page: '', visible: true, locked: false,
      style: {
        fill: null, stroke: null, stroke_width: 0, radius: 0, opacity: 1, color: '#111111', font_size: 16,
        font_weight: 400, text_align: 'Start', layout: 'Free', align_items: 'Start', gap: 0, padding: 0,
        fill_width: false, hug_width: false, hug_height: false, absolute: false,
      },
    };
  }

  const KIND_NAMES = { Rect: 'Rectangle' };
  const kindName = (kind) => KIND_NAMES[kind] || kind;

  // What the creation tools make: size and looks; position and parent come from the press.
  const CREATE = {
    artboard: ['Artboard', 1440, 900, (n) => { n.style.fill = '#ffffff'; }],
    frame: ['Frame', 240, 160, (n) => Object.assign(n.style, { fill: '#ffffff', stroke: '#e4e4e7', stroke_width: 1 })],
    text: ['Text', 120, 31, (n) => {
      n.text = 'Text';
      n.tag = 'p';
      Object.assign(n.style, { font_size: 24, hug_width: true, hug_height: true });
    }],
    rect: ['Rect', 120, 120, (n) => { n.style.fill = '#d9d9d9'; }],
    ellipse: ['Ellipse', 120, 120, (n) => { n.style.fill = '#d9d9d9'; }],
  };

  // The node a creation tool makes at canvas point (x, y) on the page: an artboard is a new root;
  // the others go into `container` (the innermost artboard or frame under the press, placed at
  // `at` on the canvas), else { error }.
  function created(tool, file, pageId, x, y, container, at) {
    const made = CREATE[tool];
    if (!made) return null;
    const [kind, w, h, looks] = made;
    let n;
    if (kind === 'Artboard') {
      n = newNode(kind, null, `Artboard ${roots(file, pageId).length + 1}`, x, y, w, h);
      n.page = pageId;
    } else {
      if (!container) return { error: 'Click inside an artboard' };
      n = newNode(kind, container.id, kindName(kind), x - at.x, y - at.y, w, h);
    }
    looks(n);
    return { node: n };
  }

  // A layer moves by drag or arrow keys when it is not locked and nothing lays it out.
  function movable(file, n) {
    if (!n || n.locked) return false;
    if (n.parent == null || n.style.absolute) return true;
    const p = file.nodes.find((m) => m.id === n.parent);
    return !p || p.style.layout === 'Free';
  }

  // "#" and 3, 6 or 8 hexadecimal digits in lower case, or null.
  function hexColor(text) {
    const t = String(text ?? '').trim().replace(/^#/, '');
    return /^([0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(t) ? '#' + t.toLowerCase() : null;
  }

  const NUMBERS = ['radius', 'gap', 'padding', 'font_size', 'stroke_width'];
  const STYLE_CHOICES = ['layout', 'text_align'];
  const num = (v) => (typeof v === 'number' ? v : String(v ?? '').trim() === '' ? NaN : Number(v));

  // A copy of the node with one field changed as typed or picked; null when the value is refused
  // (the panel then just redraws).
  function editNode(n, field, value) {
    const c = copy(n);
    const v = num(value);
    const ok = Number.isFinite(v);
    switch (field) {
      case 'name': case 'text': c[field] = String(value); break;
      case 'x': case 'y':
        if (!ok) return null;
        c[field] = v;
        break;
      case 'w':
        if (!ok) return null;
        c.w = Math.max(1, v);
        c.style.fill_width = false;
        c.style.hug_width = false;
        break;
      case 'h':
        if (!ok) return null;
        c.h = Math.max(1, v);
        c.style.hug_height = false;
        break;
      case 'visible': case 'locked': c[field] = !!value; break;
      case 'opacity': c.style.opacity = ok ? Math.min(1, Math.max(0, v / 100)) : 1; break;
      case 'fill': case 'stroke': case 'color':
        if (value === null && field !== 'color') c.style[field] = null;
        else {
          const hex = hexColor(value);
          if (!hex) return null;
          c.style[field] = hex;
        }
        break;
      case 'font_weight':
        if (!ok) return null;
        c.style.font_weight = Math.round(v);
        break;
      default:
        if (STYLE_CHOICES.includes(field)) c.style[field] = value;
        else if (NUMBERS.includes(field)) { if (ok) c.style[field] = v; } else return null;
    }
    return c;
  }

  // Fresh ids for a subtree's nodes, each copied with its parent mapped to the new ids; the
  // top's copy first, then the descendants in subtree order. `place` sets the top copy's parent
  // and position.
  function copyTree(source, id, place) {
    const ids = subtree(source.nodes, id);
    const fresh = new Map(ids.map((k) => [k, newId()]));
    const out = [];
    ids.forEach((k, i) => {
      const src = source.nodes.find((m) => m.id === k);
      if (!src) return;
      const c = copy(src);
      c.id = fresh.get(k);
      if (i === 0) place(c);
      else c.parent = fresh.has(c.parent) ? fresh.get(c.parent) : fresh.get(id);
      out.push(c);
    });
    return out;
  }

  function duplicate(file, id) {
    const n = file.nodes.find((m) => m.id === id);
    if (!n) return [];
    return copyTree(file, id, (c) => {
      c.name = n.name + ' copy';
      if (n.parent == null) c.x = n.x + n.w + 120;
      else {
        c.x = n.x + 16;
        c.y = n.y + 16;
      }
    });
  }

  // A short reference read back: the file id and the node ids, or null.
  function parseShort(text) {
    let fileId = '';
    let ids = [];
    for (const raw of String(text ?? '').split('\n')) {
      const line = raw.trim();
      const at = line.indexOf('Node IDs:');
      if (at >= 0) ids = line.slice(at + 9).split(',').map((s) => s.trim()).filter(Boolean);
      else if (line.startsWith('File:')) fileId = line.slice(5).trim().split(/\s+/)[0] || '';
    }
    return fileId && ids.length ? { fileId, ids } : null;
  }

  const MAX_STEPS = 256;

  // The nodes to add to `target` for a pasted reference, and the new top ids; or { error }.
  function pasteNodes(V, ref, target, pageId, selId, mayEdit) {
    const source = V.files.find((f) => f.id === ref.fileId);
    if (!source) return { error: 'The copied layers are in a file you can\'t open' };
    if (!mayEdit) return { error: 'You can only view this file' };
    const given = new Set(ref.ids);
    const byId = (file, id) => file.nodes.find((m) => m.id === id);
    const tops = [];
    for (const id of ref.ids) {
      const n = byId(source, id);
      if (!n || tops.includes(n)) continue;
      let withAncestor = false;
      let cur = n;
      for (let i = 0; cur.parent != null; i++) {
        const up = byId(source, cur.parent);
        if (!up) break;
        if (given.has(up.id) || i >= MAX_STEPS) {
          withAncestor = true;
          break;
        }
        cur = up;
      }
      if (!withAncestor) tops.push(n);
    }
    if (!tops.length) return { error: 'Nothing to paste' };
    const same = source.id === target.id;
    const sel = selId ? byId(target, selId) : null;
    const pageRoots = roots(target, pageId);
    let right = pageRoots.length ? Math.max(...pageRoots.map((r) => r.x + r.w)) : null;
    const nodes = [];
    const topIds = [];
    for (const top of tops) {
      let parent = null;
      if (top.parent != null) {
        if (sel) {
          const container = sel.kind === 'Artboard' || sel.kind === 'Frame';
          parent = container && !(same && sel.id === top.id) ? sel.id : sel.parent ?? sel.id;
        } else if (same && byId(target, top.parent)) parent = top.parent;
        else if (pageRoots.length) parent = pageRoots[0].id;
        else return { error: 'Add an artboard first, then paste into it' };
      }
      const made = copyTree(source, top.id, (c) => {
        c.parent = parent;
        if (parent == null) {
          c.page = pageId;
          if (right !== null) {
            c.x = right + 120;
            right = c.x + c.w;
          }
        } else if (same && parent === top.parent) {
          c.x += 16;
          c.y += 16;
        }
      });
      nodes.push(...made);
      topIds.push(made[0].id);
    }
    return { nodes, tops: topIds };
  }

  // Page icons: key, emoji, default name. Pages store the emoji.
  const ICONS = [
    ['page', '📄', 'Page'], ['palette', '🎨', 'Styleguide'], ['grid', '▦', 'Dashboards'], ['components', '🧩', 'Components'],
    ['phone', '📱', 'Mobile'], ['desktop', '💻', 'Desktop'], ['home', '🏠', 'Home'], ['text', '📝', 'Copy'],
    ['image', '🖼', 'Images'], ['comment', '💬', 'Feedback'], ['ai', '✨', 'AI'], ['lock', '🔒', 'Private'],
    ['star', '⭐', 'Favourite'], ['archive', '🗄', 'Archive'],
  ];
  const ICON_ALIAS = { '📦': '🗄', '📁': '🗄', '🗃': '🗄', '📊': '▦', '✏': '📝', '✦': '✨', '🤖': '✨', '🧱': '🧩', '🌟': '⭐' };

  // The icon entry a page shows; anything unknown shows the page icon.
  function iconOf(emoji) {
    const bare = String(emoji ?? '').replace(/[\uFE0E\uFE0F]/g, '').trim();
    const canon = ICON_ALIAS[bare] || bare;
    return ICONS.find((i) => i[1] === canon) || ICONS[0];
  }

  // Export file names: the selected layer's name, else "{file} – {page}"; characters that file
  // systems refuse become "-".
  function exportBase(file, page, n) {
    const base = n ? n.name : `${file.name} – ${page && page.name ? page.name : 'Page'}`;
    return base.replace(/[/\\:*?"<>|]/g, '-');
  }
  const pngName = (base, scale) => (scale === 1 ? `${base}.png` : `${base}@${scale}x.png`);

  // The SVG's size from its first width="…" height="…" pair.
  function svgSize(svg) {
    const m = /width="([0-9.]+)(?:px)?"\s+height="([0-9.]+)(?:px)?"/.exec(svg);
    return m ? { w: Number(m[1]), h: Number(m[2]) } : null;
  }

  // The Inter face a browser draws a weight with, by the CSS matching rules: 400 to 500 looks up to
  // 500 first, lighter weights look lighter first, heavier ones heavier first.
  const INTER_WEIGHTS = [400, 500, 600, 700];
  function nearestWeight(w) {
    if (INTER_WEIGHTS.includes(w)) return w;
    const up = INTER_WEIGHTS.filter((x) => x > w);
    const down = INTER_WEIGHTS.filter((x) => x < w).reverse();
    if (w >= 400 && w <= 500) return up.find((x) => x <= 500) ?? down[0] ?? up[0];
    if (w < 400) return down[0] ?? up[0];
    return up[0] ?? down[0];
  }

  // The agents at work in the file: each with the nodes it changes that still exist, their
  // artboards and those artboards' pages.
  function aiState(file, presence) {
    const working = presence.filter((p) => p.file_id === file.id && p.is_agent && p.working_on.length);
    // Most draws have no agent at work: no need to index a large file's nodes then.
    if (!working.length) return [];
    const byId = new Map(file.nodes.map((n) => [n.id, n]));
    return working.map((p) => {
      const nodes = p.working_on.map((id) => byId.get(id)).filter(Boolean);
      const boards = [];
      for (const n of nodes) {
        const b = artboardOf(file, n);
        if (!boards.includes(b)) boards.push(b);
      }
      const pages = [];
      for (const b of boards) if (!pages.includes(b.page)) pages.push(b.page);
      return { rec: p, name: p.name, user: p.user_id, nodes, boards, pages };
    });
  }

  // A signature of all agents' work: who and on what.
  const workSig = (agents) => agents.map((a) => a.user + ':' + a.rec.working_on.join(',')).join('|');

  // "Header, Button and 2 more on 1 artboard", or "2 artboards".
  function describeWork(work) {
    const n = work.boards.length;
    const boards = `${n} artboard${n === 1 ? '' : 's'}`;
    const names = [];
    for (const m of work.nodes) if (m.parent != null && !names.includes(m.name)) names.push(m.name);
    if (!names.length) return boards;
    return names.slice(0, 2).join(', ') + (names.length > 2 ? ` and ${names.length - 2} more` : '') + ' on ' + boards;
  }

  // The view that fits a box of the given size at (x0, y0) into a viewport, leaving the margins.
  function fitBox(box, W, H, mx, my) {
    const z = Math.max(0.05, Math.min((W - mx) / box.w, (H - my) / box.h, 1));
    return { z, x: (W - box.w * z) / 2 - box.x * z, y: (H - box.h * z) / 2 - box.y * z };
  }

  // The bounding box of nodes placed on the canvas by their own x, y (roots).
  function bounds(list) {
    const x = Math.min(...list.map((n) => n.x));
    const y = Math.min(...list.map((n) => n.y));
    const w = Math.max(...list.map((n) => n.x + n.w)) - x;
    const h = Math.max(...list.map((n) => n.y + n.h)) - y;
    return { x, y, w: Math.max(1, w), h: Math.max(1, h) };
  }

  return {
    newNode, round, kindName, created, movable, hexColor, editNode, duplicate, parseShort, pasteNodes, ICONS, ICON_ALIAS,
    iconOf, exportBase, pngName, svgSize, nearestWeight, aiState, workSig, describeWork, fitBox, bounds,
  };
})();
if (typeof module === 'object') module.exports = Edits;
