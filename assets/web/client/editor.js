// The editor: a file's page drawn as HTML on a stage that pans and zooms, its pages and layers,
// selecting and moving layers, and undo.
const TOOLS = [
  ['move', 'Select (V)', '↖'], ['hand', 'Hand (H) – or hold Space', '✋'],
];
const KIND_NAMES = { Rect: 'Rectangle' };
const activeFile = () => (!S.home ? fileById(S.active) : undefined);
const viewOf = (id) => S.view[id] || { z: 0.5, x: 40, y: 60 };
const nodeOf = (file, id) => file && file.nodes.find((n) => n.id === id);

function childMap(file) {
  const kids = new Map();
  for (const n of file.nodes) {
    if (n.parent == null) continue;
    if (!kids.has(n.parent)) kids.set(n.parent, []);
    kids.get(n.parent).push(n);
  }
  return kids;
}

// A node and its subtree as absolutely placed boxes; later nodes draw on top.
function nodeHTML(n, kids, root, depth = 0) {
  if (!n.visible || depth > 200) return '';
  const s = n.style;
  const css = [`left:${n.x}px`, `top:${n.y}px`, `width:${n.w}px`, `height:${n.h}px`];
  if (s.opacity < 1) css.push(`opacity:${s.opacity}`);
  css.push(n.kind === 'Ellipse' ? 'border-radius:50%' : `border-radius:${Math.min(s.radius, Math.min(n.w, n.h) / 2)}px`);
  const fill = s.fill || (n.kind === 'Image' ? '#e4e4e7' : null);
  if (fill && n.kind !== 'Text') css.push(`background:${fill}`);
  if (s.stroke && s.stroke_width > 0) css.push(`box-shadow:inset 0 0 0 ${s.stroke_width}px ${s.stroke}`);
  let inner = '';
  if (n.kind === 'Text') {
    css.push(`color:${s.color}`, "font-family:'TC Inter','TC Symbols','TC Math',sans-serif", `font-size:${s.font_size}px`,
      `font-weight:${s.font_weight}`, 'line-height:1.3', 'overflow-wrap:normal', 'word-break:keep-all',
      `white-space:${s.hug_width && !s.fill_width ? 'pre' : 'pre-wrap'}`,
      `text-align:${{ Start: 'left', Center: 'center', End: 'right' }[s.text_align]}`);
    inner = esc(n.text);
  } else if (n.kind === 'Image') {
    inner = `<span style="position:absolute;inset:0;display:grid;place-items:center;font-size:11px;color:#71717a">${esc(n.text)}</span>`;
  }
  for (const k of kids.get(n.id) || []) inner += nodeHTML(k, kids, false, depth + 1);
  return `<div class="node${root ? ' root' : ''}" data-id="${esc(n.id)}" style="${css.join(';')}">${inner}</div>`;
}

function renderEditor() {
  const file = activeFile();
  if (!file) return;
  const page = curPage(file);
  $('#left').hidden = S.leftHidden;
  $('#right').hidden = S.rightHidden;
  renderLeft(file, page);
  renderRail(file);
  renderStage(file, page);
  if (!$('#right').contains(document.activeElement)) renderRight(file);
  drawPresence();
}

function renderLeft(file, page) {
  const pages = file.pages.map((p) => (p.divider ? '<div class="divider"></div>'
    : `<div class="row${page && p.id === page.id ? ' on' : ''}" data-page="${esc(p.id)}">${esc(p.icon || '📄')} ${esc(p.name)}</div>`)).join('');
  const kids = childMap(file);
  const layer = (n, depth) => {
    const label = n.kind === 'Text' && ['Text', 'Label', 'Heading', 'Paragraph'].includes(n.name) ? n.text.slice(0, 28) : n.name;
    const mark = { Artboard: '#', Text: 'T', Frame: '▢', Rect: '□', Ellipse: '○', Image: '▨' }[n.kind];
    let out = `<div class="row${n.id === S.sel ? ' on' : ''}" data-layer="${esc(n.id)}" style="padding-left:${6 + 14 * depth}px">`
      + `<span class="muted">${mark}</span> ${esc(label)}</div>`;
    if (depth < 200) for (const k of (kids.get(n.id) || []).slice().reverse()) out += layer(k, depth + 1);
    return out;
  };
  const rootsHere = page ? roots(file, page.id).reverse() : [];
  const layers = rootsHere.map((n) => layer(n, 0)).join('')
    || '<p class="muted">Nothing on this page yet. Pick the Artboard tool (A) and click on the canvas.</p>';
  const badge = canEdit(file) ? '' : ` <span class="muted">${canComment(file) ? 'comment' : 'view'}</span>`;
  setHTML($('#left'), `<div class="filehead"><b>${esc(file.name)}</b>${badge}</div>`
    + `<div class="label">PAGES</div>${pages}<div class="label">LAYERS</div><div id="layers">${layers}</div>`);
}

function renderRail(file) {
  const edit = canEdit(file);
  setHTML($('#rail'), TOOLS.map(([t, title, icon]) => `<button data-tool="${t}" title="${esc(title)}" class="${S.tool === t ? 'on' : ''}"`
    + `${edit || ['move', 'comment', 'hand'].includes(t) ? '' : ' disabled'}>${icon}</button>`).join(''));
}

function renderStage(file, page) {
  const v = viewOf(file.id);
  const stage = $('#stage');
  stage.style.transform = `translate(${v.x}px,${v.y}px) scale(${v.z})`;
  const kids = childMap(file);
  let html = '';
  for (const r of page ? roots(file, page.id) : []) {
    html += `<div class="ablabel" data-label="${esc(r.id)}" style="left:${r.x}px;top:${r.y - 20 / v.z}px;`
      + `max-width:${r.w}px;font-size:${12 / v.z}px">${esc(r.name)}</div>`;
    html += nodeHTML(r, kids, true);
  }
  const sel = nodeOf(file, S.sel);
  if (sel && page && artboardOf(file, sel).page === page.id) {
    const p = abs(file, sel);
    html += `<div class="selbox" style="left:${p.x}px;top:${p.y}px;width:${sel.w}px;height:${sel.h}px;`
      + `outline-width:${1.5 / v.z}px"></div>`;
  }
  setHTML(stage, html);
  $('#zoom-pct').textContent = Math.round(v.z * 100) + '%';
}

function renderRight(file) {
  const n = nodeOf(file, S.sel);
  const edit = canEdit(file);
  const dis = edit ? '' : ' disabled';
  let html = '<div class="tabsw"><button class="on">Design</button></div>';
  if (!n) {
    const real = realPages(file).length;
    html += `<div class="label">FILE</div><input id="file-name" value="${esc(file.name)}"${dis}>`
      + `<p class="muted">${real} pages · ${file.nodes.length} layers · version ${file.version}</p>`;
  } else {
    const num = (k, label) => `<label>${label}<input data-field="${k}" type="number" value="${Math.round(n[k] * 100) / 100}"${dis}></label>`;
    html += `<input data-field="name" value="${esc(n.name)}" title="Rename"${dis}><p class="muted">${esc(KIND_NAMES[n.kind] || n.kind)}</p>`
      + (n.updated_by ? `<p class="muted">Last edit by ${esc(n.updated_by)}</p>` : '')
      + `<div class="label">POSITION AND SIZE</div><div class="field">${num('x', 'X')}${num('y', 'Y')}${num('w', 'W')}${num('h', 'H')}</div>`;
  }
  setHTML($('#right'), html);
}

// Other windows' pointers on this page, at screen size.
function drawPresence() {
  const layer = $('#cursors');
  const file = activeFile();
  if (!file) {
    setHTML(layer, '');
    return;
  }
  const v = viewOf(file.id);
  const page = curPage(file);
  const html = S.V.presence.filter((p) => p.file_id === file.id && p.client !== CLIENT && !p.is_agent && p.cursor
    && page && p.page === page.id)
    .map((p) => `<div class="cursor" style="position:absolute;transition:transform .25s;transform:translate(${p.cursor[0] * v.z + v.x}px,`
      + `${p.cursor[1] * v.z + v.y}px);color:${p.color}">➤ <span>${esc(p.name)}</span></div>`).join('');
  setHTML(layer, html);
}

function fit() {
  const file = activeFile();
  if (!file) return;
  const page = curPage(file);
  const list = page ? roots(file, page.id) : [];
  const vp = $('#vp');
  const W = vp.clientWidth;
  const H = vp.clientHeight;
  if (!list.length || !W || !H) {
    S.view[file.id] = { z: 1, x: 60, y: 60 };
  } else {
    const x0 = Math.min(...list.map((n) => n.x));
    const y0 = Math.min(...list.map((n) => n.y));
    const cw = Math.max(1, Math.max(...list.map((n) => n.x + n.w)) - x0);
    const ch = Math.max(1, Math.max(...list.map((n) => n.y + n.h)) - y0);
    const z = Math.max(0.05, Math.min((W - 120) / cw, (H - 140) / ch, 1));
    S.view[file.id] = { z, x: (W - cw * z) / 2 - x0 * z, y: (H - ch * z) / 2 - y0 * z + 10 };
  }
  render();
}

function zoomAbout(factor, sx, sy) {
  const file = activeFile();
  if (!file) return;
  const v = viewOf(file.id);
  const z = Math.max(0.05, Math.min(8, v.z * factor));
  S.view[file.id] = { z, x: sx - (sx - v.x) * (z / v.z), y: sy - (sy - v.y) * (z / v.z) };
  S.follow = null;
  render();
}

// A layer an AI agent is changing: warn once for the same agent and the same work.
const warned = new Set();
function warnAI(op) {
  const touched = op.op === 'delete_nodes' ? op.ids : op.nodes.map((n) => n.id);
  for (const a of agentsIn(op.file_id)) {
    if (!touched.some((id) => a.working_on.includes(id))) continue;
    const sig = a.user_id + '|' + a.working_on.join(',');
    if (warned.has(sig)) continue;
    warned.add(sig);
    toast(`${a.name} is working on this layer – your edits there may be overwritten`);
  }
}

function movable(file, n) {
  if (!n || n.locked) return false;
  if (n.parent == null || n.style.absolute) return true;
  const p = nodeOf(file, n.parent);
  return !p || p.style.layout === 'Free';
}

function editNode(field, value) {
  const file = activeFile();
  const n = nodeOf(file, S.sel);
  if (!n || !canEdit(file)) return;
  const copy = WebHistory.clone(n);
  if (field === 'name') copy.name = value;
  else {
    const v = Number(value);
    if (value === '' || !Number.isFinite(v)) return render();
    if (field === 'w') Object.assign(copy, { w: Math.max(1, v) }, { style: Object.assign(copy.style, { fill_width: false, hug_width: false }) });
    else if (field === 'h') Object.assign(copy, { h: Math.max(1, v) }, { style: Object.assign(copy.style, { hug_height: false }) });
    else copy[field] = v;
  }
  send({ op: 'upsert_nodes', file_id: file.id, nodes: [copy] });
}

function undo(redo) {
  if (S.drag && S.drag.kind !== 'pan') return;
  const out = HIST.step((id) => {
    const f = fileById(id);
    return f ? f.nodes : null;
  }, redo);
  if (!out) return;
  for (const op of out.ops) send(op, { replay: true });
  const file = activeFile();
  if (S.sel && !nodeOf(file, S.sel)) S.sel = null;
  render();
}

function canvasPoint(e) {
  const file = activeFile();
  const v = viewOf(file.id);
  const r = $('#vp').getBoundingClientRect();
  return { x: (e.clientX - r.left - v.x) / v.z, y: (e.clientY - r.top - v.y) / v.z };
}

// A layer being dragged stays under the pointer when a new view arrives mid-drag.
function keepGesture() {
  const d = S.drag;
  if (!d || d.kind !== 'move' || d.x === undefined) return;
  const n = nodeOf(fileById(d.file), d.id);
  if (n) Object.assign(n, { x: d.x, y: d.y });
}

let spaceHeld = false;
function setupCanvas() {
  const vp = $('#vp');
  vp.addEventListener('pointerdown', (e) => {
    const file = activeFile();
    if (!file || e.target.closest('#zoom')) return;
    const v = viewOf(file.id);
    const label = e.target.closest('[data-label]');
    if (label) {
      S.sel = label.dataset.label;
      return render();
    }
    if (e.button === 1 || e.altKey || S.tool === 'hand' || spaceHeld) {
      S.drag = { kind: 'pan', sx: e.clientX, sy: e.clientY, vx: v.x, vy: v.y };
      S.follow = null;
      return;
    }
    const hit = e.target.closest('[data-id]');
    const n = hit && nodeOf(file, hit.dataset.id);
    if (!n) {
      S.sel = null;
      S.drag = { kind: 'pan', sx: e.clientX, sy: e.clientY, vx: v.x, vy: v.y };
      return render();
    }
    S.sel = n.id;
    S.rt = 'design';
    if (canEdit(file) && movable(file, n)) {
      S.drag = { kind: 'move', id: n.id, file: file.id, before: WebHistory.clone(file.nodes), sx: e.clientX, sy: e.clientY,
        nx: Math.round(n.x), ny: Math.round(n.y), moved: false };
      vp.setPointerCapture(e.pointerId);
    }
    render();
  });
  vp.addEventListener('pointermove', (e) => {
    if (activeFile()) S.cursor = canvasPoint(e);
    const d = S.drag;
    if (!d) return;
    const file = activeFile();
    const v = viewOf(file.id);
    if (d.kind === 'pan') {
      S.view[file.id] = { z: v.z, x: d.vx + e.clientX - d.sx, y: d.vy + e.clientY - d.sy };
      return render();
    }
    const n = nodeOf(fileById(d.file), d.id);
    if (!n) return;
    // Locally only until the release; the whole drag is one change.
    d.x = d.nx + (e.clientX - d.sx) / v.z;
    d.y = d.ny + (e.clientY - d.sy) / v.z;
    d.moved = d.moved || d.x !== n.x || d.y !== n.y;
    n.x = d.x;
    n.y = d.y;
    render();
  });
  const release = () => {
    const d = S.drag;
    S.drag = null;
    if (!d || d.kind !== 'move' || !d.moved) return;
    const n = nodeOf(fileById(d.file), d.id);
    if (!n) return;
    const copy = WebHistory.clone(n);
    copy.x = d.x;
    copy.y = d.y;
    send({ op: 'upsert_nodes', file_id: d.file, nodes: [copy] }, { before: d.before });
  };
  vp.addEventListener('pointerup', release);
  vp.addEventListener('pointercancel', release);
  vp.addEventListener('pointerleave', () => { if (!S.drag) S.cursor = null; });
  vp.addEventListener('wheel', (e) => {
    const file = activeFile();
    if (!file) return;
    e.preventDefault();
    const r = vp.getBoundingClientRect();
    if (e.ctrlKey || e.metaKey) return zoomAbout(Math.exp(-e.deltaY * 0.01), e.clientX - r.left, e.clientY - r.top);
    const v = viewOf(file.id);
    S.view[file.id] = { z: v.z, x: v.x - e.deltaX, y: v.y - e.deltaY };
    S.follow = null;
    render();
  }, { passive: false });
  $('#zoom').addEventListener('click', (e) => {
    const b = e.target.closest('[data-zoom]');
    if (!b) return;
    if (b.dataset.zoom === 'fit') return fit();
    zoomAbout(b.dataset.zoom === 'in' ? 1.25 : 0.8, vp.clientWidth / 2, vp.clientHeight / 2);
  });
  $('#left').addEventListener('click', (e) => {
    const file = activeFile();
    const page = e.target.closest('[data-page]');
    if (page && file) {
      S.page[file.id] = page.dataset.page;
      S.sel = null;
      return fit();
    }
    const layer = e.target.closest('[data-layer]');
    if (layer) {
      S.sel = layer.dataset.layer;
      render();
    }
  });
  $('#rail').addEventListener('click', (e) => {
    const b = e.target.closest('[data-tool]');
    if (b && !b.disabled) {
      S.tool = b.dataset.tool;
      render();
    }
  });
  $('#right').addEventListener('change', (e) => {
    const file = activeFile();
    if (e.target.id === 'file-name' && file) {
      const name = e.target.value.trim();
      if (name && name !== file.name && canEdit(file)) send({ op: 'rename_file', id: file.id, name });
      return;
    }
    if (e.target.dataset.field) editNode(e.target.dataset.field, e.target.value);
  });
  document.addEventListener('keydown', onKey);
  document.addEventListener('keyup', (e) => { if (e.code === 'Space') spaceHeld = false; });
}

const TOOL_KEYS = { v: 'move', h: 'hand' };
function onKey(e) {
  const t = e.target;
  if (t.matches && (t.matches('input, textarea, select') || t.isContentEditable)) return;
  const file = activeFile();
  if (!file || $('#app').hidden) return;
  const cmd = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (cmd && key === 'z') {
    e.preventDefault();
    return undo(e.shiftKey);
  }
  if (e.ctrlKey && !e.metaKey && key === 'y') {
    e.preventDefault();
    return undo(true);
  }
  const n = nodeOf(file, S.sel);
  const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  if (arrows[e.key] && !cmd && !e.altKey) {
    if (!n || !canEdit(file) || !movable(file, n)) return;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    const copy = WebHistory.clone(n);
    copy.x += arrows[e.key][0] * step;
    copy.y += arrows[e.key][1] * step;
    return send({ op: 'upsert_nodes', file_id: file.id, nodes: [copy] }, { key: 'nudge:' + n.id });
  }
  if (e.code === 'Space') {
    spaceHeld = true;
    return;
  }
  if (!cmd && TOOL_KEYS[key]) {
    S.tool = TOOL_KEYS[key];
    return render();
  }
  if (e.key === 'Escape') {
    S.sel = null;
    S.tool = 'move';
    return render();
  }
  if ((e.key === 'Delete' || e.key === 'Backspace') && n && canEdit(file)) {
    e.preventDefault();
    S.sel = null;
    send({ op: 'delete_nodes', file_id: file.id, ids: [n.id] });
  }
}
