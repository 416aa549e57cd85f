// The stage: a file's page drawn as HTML that pans and zooms, with labels, outlines, comment
// pins, other windows' pointers, the agent bar; and the pointer gestures on it.
const CREATION = ['artboard', 'frame', 'rect', 'ellipse', 'text'];
const activeFile = () => (!S.home ? fileById(S.active) : undefined);
const viewOf = (id) => S.view[id] || { z: 0.5, x: 40, y: 60 };
const nodeOf = (file, id) => file && id != null ? file.nodes.find((n) => n.id === id) : undefined;

function childMap(file) {
  const kids = new Map();
  for (const n of file.nodes) {
    if (n.parent == null) continue;
    if (!kids.has(n.parent)) kids.set(n.parent, []);
    kids.get(n.parent).push(n);
  }
  return kids;
}

// How a node itself looks: its class, its inline style and its own content (a text, an image's
// caption), without its children.
function nodeLook(n, root) {
  const s = n.style;
  const css = [`left:${n.x}px`, `top:${n.y}px`, `width:${n.w}px`, `height:${n.h}px`];
  if (s.opacity < 1) css.push(`opacity:${s.opacity}`);
  css.push(n.kind === 'Ellipse' ? 'border-radius:50%' : `border-radius:${Math.min(s.radius, Math.min(n.w, n.h) / 2)}px`);
  const fill = s.fill || (n.kind === 'Image' ? '#e4e4e7' : null);
  if (fill && n.kind !== 'Text') css.push(`background:${fill}`);
  if (s.stroke && s.stroke_width > 0) css.push(`box-shadow:inset 0 0 0 ${s.stroke_width}px ${s.stroke}`);
  let own = '';
  if (n.kind === 'Text') {
    css.push(`color:${s.color}`, "font-family:'TC Inter','TC Symbols','TC Math',sans-serif", `font-size:${s.font_size}px`,
      `font-weight:${s.font_weight}`, 'line-height:1.3', 'overflow-wrap:normal', 'word-break:keep-all',
      `white-space:${s.hug_width && !s.fill_width ? 'pre' : 'pre-wrap'}`,
      `text-align:${{ Start: 'left', Center: 'center', End: 'right' }[s.text_align]}`);
    own = esc(n.text);
  } else if (n.kind === 'Image') {
    own = `<span class="caption">${esc(n.text)}</span>`;
  }
  return { cls: root ? 'node root' : 'node', css: css.join(';'), own };
}

// The children a node draws: visible ones, not already on the path from the root, to depth 200.
const drawnKids = (n, kids, depth, path) =>
  (kids.get(n.id) || []).filter((k) => k.visible && depth + 1 <= 200 && !path.has(k.id));

// A node and its subtree as absolutely placed boxes; later nodes draw on top.
function nodeHTML(n, kids, root, depth = 0, path = new Set()) {
  if (!n.visible || depth > 200 || path.has(n.id)) return '';
  const look = nodeLook(n, root);
  let inner = look.own;
  path.add(n.id);
  for (const k of kids.get(n.id) || []) inner += nodeHTML(k, kids, false, depth + 1, path);
  path.delete(n.id);
  return `<div class="${look.cls}" data-id="${esc(n.id)}" style="${look.css}">${inner}</div>`;
}

// The stage's nodes are kept element by element between draws: a draw changes only the elements
// whose node is a different object (node objects are never changed in place, so an unchanged
// node costs one comparison), and moves, adds or removes children only where the order changed.
// A nudge in a file of thousands of nodes then touches one element.
function patchLook(el, n, root) {
  if (el._n !== n || el._root !== root) {
    const look = nodeLook(n, root);
    if (el._css !== look.css) {
      el.setAttribute('style', look.css);
      el._css = look.css;
    }
    if (el.className !== look.cls) el.className = look.cls;
    if (el._own !== look.own) {
      if (el._ownNode) el._ownNode.remove();
      el._ownNode = null;
      if (look.own) {
        const t = document.createElement('template');
        t.innerHTML = look.own;
        el._ownNode = t.content.firstChild;
        el.insertBefore(el._ownNode, el.firstChild);
      }
      el._own = look.own;
    }
    el._n = n;
    el._root = root;
  }
}

function patchNode(el, n, kids, root, depth, path) {
  patchLook(el, n, root);
  path.add(n.id);
  patchKids(el, drawnKids(n, kids, depth, path), kids, false, depth + 1, path);
  path.delete(n.id);
}

function patchKids(parent, list, kids, root, depth, path) {
  const had = parent._kids || new Map();
  const next = new Map();
  for (const k of list) if (!next.has(k.id)) next.set(k.id, had.get(k.id) || null);
  for (const [id, el] of had) if (!next.has(id)) el.remove();
  let ref = parent.firstChild;
  while (ref && !ref._isNode) ref = ref.nextSibling;
  for (const k of list) {
    let el = next.get(k.id);
    if (!el) {
      el = document.createElement('div');
      el._isNode = true;
      el.dataset.id = k.id;
      next.set(k.id, el);
    }
    patchNode(el, k, kids, root, depth, path);
    if (el === ref) ref = ref.nextSibling;
    else parent.insertBefore(el, ref);
  }
  parent._kids = next;
}

const wave = (n) => `<span class="wave">${'<i></i>'.repeat(n)}</span>`;

// The page a comment's pin stands on and where: its node's artboard's page at the node's place,
// else the first content page at its own x, y.
function pinPlace(file, c) {
  const n = nodeOf(file, c.node_id);
  if (!n) {
    const first = realPages(file)[0];
    return { page: first ? first.id : null, x: c.x, y: c.y };
  }
  const p = abs(file, n);
  return { page: artboardOf(file, n).page, x: p.x + Math.min(c.x, n.w), y: p.y + Math.min(c.y, n.h) };
}

const PIN_COLORS = { Client: 'var(--accent)', Agent: 'var(--accent-primary)' };

// The quick way for a draw where no node was added, removed, reordered, re-parented, shown or
// hidden since the last (a nudge, a drag, a colour, a sync of such changes): only the changed
// nodes' own looks are patched. False when the tree itself changed and the walk is needed.
function patchChanged(layer, file) {
  const last = layer._list;
  const now = file.nodes;
  if (!last || last.length !== now.length) return false;
  const changed = [];
  for (let i = 0; i < now.length; i++) {
    const a = last[i];
    const b = now[i];
    if (a === b) continue;
    if (a.id !== b.id || a.parent !== b.parent || a.visible !== b.visible || (a.parent == null && a.page !== b.page)) return false;
    changed.push(b);
  }
  for (const n of changed) {
    // Nodes under a hidden or broken branch have no element, and need none.
    const el = layer.querySelector(`[data-id="${CSS.escape(n.id)}"]`);
    if (el) patchLook(el, n, el._root);
  }
  return true;
}

// The stage: the kept node elements under the marks (labels, outlines, pins), which are small and
// drawn from HTML text.
function stageLayers() {
  const stage = $('#stage');
  if (!stage._layers) {
    stage.innerHTML = '<div id="nodes"></div><div id="marks"></div>';
    stage._layers = { nodes: $('#nodes', stage), marks: $('#marks', stage) };
  }
  return stage._layers;
}

function renderStage(file, page) {
  const v = viewOf(file.id);
  const stage = $('#stage');
  stage.style.transform = `translate(${v.x}px,${v.y}px) scale(${v.z})`;
  const layers = stageLayers();
  // Node ids are only unique within a file: another file or page starts afresh.
  const what = file.id + '\n' + (page ? page.id : '');
  if (layers.nodes._what !== what) {
    layers.nodes.textContent = '';
    layers.nodes._kids = null;
    layers.nodes._list = null;
    layers.nodes._what = what;
  }
  const pageRoots = page ? roots(file, page.id) : [];
  if (!patchChanged(layers.nodes, file)) {
    patchKids(layers.nodes, pageRoots.filter((r) => r.visible), childMap(file), true, 0, new Set());
  }
  layers.nodes._list = file.nodes.slice();
  const agents = Edits.aiState(file, S.V.presence);
  let html = '';
  for (const r of pageRoots) {
    const agent = agents.find((a) => a.boards.includes(r));
    const mark = agent ? `<span class="aimark">${wave(r.w * v.z > 300 ? 8 : 4)}${r.w * v.z > 300 ? ' ' + esc(agent.name) : ''}</span>` : '';
    html += `<div class="ablabel${agent ? ' ai' : ''}" data-label="${esc(r.id)}" style="left:${r.x}px;top:${r.y - 20 / v.z}px;`
      + `width:${r.w}px;font-size:${12 / v.z}px"><span class="name">${esc(r.name)}</span>${mark}</div>`;
    if (agent) html += outline(r, r, v, 1, 'var(--accent-primary)', 'aiwork');
  }
  // Other people's selections on this page, in their colour.
  for (const p of others(file)) {
    if (p.is_agent || !page || p.page !== page.id) continue;
    for (const id of p.selection) {
      const n = nodeOf(file, id);
      if (n && artboardOf(file, n).page === page.id) html += outline(n, abs(file, n), v, 2, p.color, 'theirs');
    }
  }
  const sel = nodeOf(file, S.sel);
  if (sel && page && artboardOf(file, sel).page === page.id) html += outline(sel, abs(file, sel), v, 1.5, 'var(--sel)', 'selbox');
  const open = file.comments.filter((c) => !c.resolved);
  open.forEach((c, i) => {
    const at = pinPlace(file, c);
    if (!page || at.page !== page.id) return;
    const color = PIN_COLORS[c.author_kind] || '#6b716e';
    html += `<div class="pin${c.id === S.focusComment ? ' focus' : ''}" data-pin="${esc(c.id)}" style="left:${at.x}px;top:${at.y}px;`
      + `transform:scale(${1 / v.z});background:${color}">${i + 1}</div>`;
  });
  setHTML(layers.marks, html);
  $('#zoom-pct').textContent = Math.round(v.z * 100) + '%';
  const vp = $('#vp');
  vp.classList.toggle('creating', CREATION.includes(S.tool));
  vp.classList.toggle('commenting', S.tool === 'comment');
  vp.classList.toggle('grab', S.tool === 'hand' || spaceHeld);
  renderAgentBar(file, page, agents);
}

function outline(n, at, v, width, color, cls) {
  return `<div class="${cls}" style="left:${at.x}px;top:${at.y}px;width:${n.w}px;height:${n.h}px;`
    + `outline:${width / v.z}px solid ${color}"></div>`;
}

// The presence records of the open file from other windows.
function others(file) {
  return S.V.presence.filter((p) => p.file_id === file.id && p.client !== CLIENT);
}

// Other people's pointers, at screen size; each stays the same element between updates so it
// glides to its new place.
function drawPresence() {
  const layer = $('#cursors');
  const file = activeFile();
  const page = file && curPage(file);
  const v = file ? viewOf(file.id) : null;
  const shown = file && page ? others(file).filter((p) => !p.is_agent && p.cursor && p.page === page.id) : [];
  const keep = new Set();
  for (const p of shown) {
    const key = p.client || p.user_id;
    keep.add(key);
    let el = [...layer.children].find((c) => c.dataset.who === key);
    if (!el) {
      el = document.createElement('div');
      el.className = 'cursor';
      el.dataset.who = key;
      el.innerHTML = '<svg width="16" height="16" viewBox="0 0 16 16"><path d="M2 1l11 7-5 1-2 5z" stroke="#fff" stroke-width="1.5"/></svg><span></span>';
      layer.appendChild(el);
    }
    el.style.color = p.color;
    $('path', el).setAttribute('fill', p.color);
    const label = $('span', el);
    label.textContent = p.name;
    label.style.background = p.color;
    el.style.transform = `translate(${p.cursor[0] * v.z + v.x}px,${p.cursor[1] * v.z + v.y}px)`;
  }
  for (const el of [...layer.children]) if (!keep.has(el.dataset.who)) el.remove();
}

function renderAgentBar(file, page, agents) {
  const bar = $('#aibar');
  const a = agents.find((x) => x.boards.length);
  if (!a) {
    bar.hidden = true;
    return;
  }
  const here = page && a.pages.includes(page.id);
  const shownPage = here ? page : file.pages.find((p) => p.id === a.pages[0]);
  const n = a.boards.filter((b) => b.page === (shownPage && shownPage.id)).length;
  const more = agents.length > 1 ? ` (+${agents.length - 1} more)` : '';
  bar.hidden = false;
  bar.title = 'Follow – show what the agent is changing';
  setHTML(bar, `${wave(4)} <b>${esc(a.name)}</b> is editing ${n} artboard${n === 1 ? '' : 's'} on `
    + `“${esc(shownPage ? shownPage.name : '')}”${esc(more)}`);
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
    const v = Edits.fitBox(Edits.bounds(list), W, H, 120, 140);
    v.y += 10;
    S.view[file.id] = v;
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

// Shows what the agent (else the first agent) is changing: its first artboard's page, all its
// artboards in view.
function focusAgent(userId) {
  const file = activeFile();
  if (!file) return;
  const agents = Edits.aiState(file, S.V.presence);
  const a = agents.find((x) => x.user === userId) || agents[0];
  if (!a || !a.boards.length) return;
  const pageId = a.boards[0].page;
  if (S.page[file.id] !== pageId) {
    S.page[file.id] = pageId;
    S.sel = null;
  }
  const vp = $('#vp');
  S.view[file.id] = Edits.fitBox(Edits.bounds(a.boards), vp.clientWidth, vp.clientHeight, 120, 160);
  S.follow = a.user;
  S.followSig = Edits.workSig(agents);
  render();
}

// While following: refit when the agents' work changed, stop when the agent is gone.
function keepFollowing(file) {
  if (!S.follow) return;
  const agents = Edits.aiState(file, S.V.presence);
  const sig = Edits.workSig(agents);
  if (!agents.some((a) => a.user === S.follow && a.boards.length)) {
    S.follow = null;
    return;
  }
  if (sig !== S.followSig) {
    S.followSig = sig;
    const a = agents.find((x) => x.user === S.follow);
    const vp = $('#vp');
    if (S.page[file.id] !== a.boards[0].page) {
      S.page[file.id] = a.boards[0].page;
      S.sel = null;
    }
    S.view[file.id] = Edits.fitBox(Edits.bounds(a.boards), vp.clientWidth, vp.clientHeight, 120, 160);
  }
}

function canvasPoint(e) {
  const file = activeFile();
  const v = viewOf(file.id);
  const r = $('#vp').getBoundingClientRect();
  return { x: (e.clientX - r.left - v.x) / v.z, y: (e.clientY - r.top - v.y) / v.z };
}

// Moves a node on this page only, as a new node object: the ones the server sent stay as they
// came, so a later answer of the same file version can use them again.
function placeLocally(file, id, x, y) {
  const at = file ? file.nodes.findIndex((m) => m.id === id) : -1;
  if (at < 0) return null;
  file.nodes[at] = Object.assign({}, file.nodes[at], { x, y });
  return file.nodes[at];
}

// A layer being dragged stays under the pointer when a new view arrives mid-drag.
function keepGesture() {
  const d = S.drag;
  if (!d || d.kind !== 'move' || d.x === undefined) return;
  placeLocally(fileById(d.file), d.id, d.x, d.y);
}

// The comment box closes with Cancel or once sent; anything else closes it only while it is empty,
// so a typed comment is never lost to a stray key or click.
const boxText = (box) => $('textarea', box).value.trim();
function closeCommentBox(force = false) {
  const box = $('#cbox');
  if (box && (force || !boxText(box))) box.remove();
}

// Keeps the box inside the viewport, however near its edge the press was.
function placeCommentBox(box, x, y) {
  const vp = $('#vp');
  const M = 8;
  const maxX = vp.clientWidth - box.offsetWidth - M;
  const maxY = vp.clientHeight - box.offsetHeight - M;
  box.style.left = Math.max(M, Math.min(x, maxX)) + 'px';
  box.style.top = Math.max(M, Math.min(y, maxY)) + 'px';
}

// The comment box 14 px right of and 10 px above the press, for the node under it. A box that
// already holds text stays where it is and takes the keyboard back instead.
function openCommentBox(e, file, hitNode) {
  const old = $('#cbox');
  if (old && boxText(old)) {
    if (old.dataset.file !== file.id) {
      toast('Send or cancel your open comment first');
      return openFile(old.dataset.file);
    }
    $('textarea', old).focus();
    return;
  }
  closeCommentBox(true);
  const r = $('#vp').getBoundingClientRect();
  const at = canvasPoint(e);
  const base = hitNode ? abs(file, hitNode) : { x: 0, y: 0 };
  const box = document.createElement('div');
  box.id = 'cbox';
  box.dataset.file = file.id;
  box.innerHTML = '<textarea placeholder="Add a comment…" rows="3"></textarea>'
    + '<div class="btns"><button data-c="cancel">Cancel</button><button class="primary" data-c="ok">Comment</button></div>';
  const area = $('textarea', box);
  const submit = () => {
    const text = boxText(box);
    if (!text) return;
    const user = meUser();
    box.remove();
    send({ op: 'add_comment', file_id: file.id, comment: {
      id: newId(), node_id: hitNode ? hitNode.id : null, x: at.x - base.x, y: at.y - base.y,
      author: user ? user.name : '', author_kind: 'Member', text, created: now(), resolved: false, replies: [],
    } });
    S.rt = 'comments';
    S.tool = 'move';
    render();
  };
  box.addEventListener('click', (ev) => {
    const b = ev.target.closest('[data-c]');
    if (!b) return;
    if (b.dataset.c === 'ok') return submit();
    box.remove();
  });
  box.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' && (ev.metaKey || ev.ctrlKey)) {
      ev.preventDefault();
      submit();
    } else if (ev.key === 'Escape') {
      // Escape hands the keyboard back to the canvas; only an empty box goes away with it.
      ev.preventDefault();
      ev.stopPropagation();
      area.blur();
      closeCommentBox();
    }
  });
  $('#vp').appendChild(box);
  placeCommentBox(box, e.clientX - r.left + 14, e.clientY - r.top - 10);
  area.focus();
}

// The innermost artboard or frame at or above the pressed element.
function containerAt(file, target) {
  for (let el = target.closest('[data-id]'); el; el = el.parentElement && el.parentElement.closest('[data-id]')) {
    const n = nodeOf(file, el.dataset.id);
    if (n && (n.kind === 'Artboard' || n.kind === 'Frame')) return n;
  }
  return null;
}

function create(e, file, page) {
  if (!canEdit(file) || !page) return;
  const p = canvasPoint(e);
  const box = S.tool === 'artboard' ? null : containerAt(file, e.target);
  const made = Edits.created(S.tool, file, page.id, p.x, p.y, box, box ? abs(file, box) : null);
  if (!made) return;
  if (made.error) return toast(made.error);
  send({ op: 'upsert_nodes', file_id: file.id, nodes: [made.node] });
  S.sel = made.node.id;
  S.tool = 'move';
  S.rt = 'design';
  render();
}

let spaceHeld = false;
function setupCanvas() {
  const vp = $('#vp');
  const startPan = (e, v) => {
    S.drag = { kind: 'pan', sx: e.clientX, sy: e.clientY, vx: v.x, vy: v.y };
    vp.setPointerCapture(e.pointerId);
  };
  // The canvas never selects page text, and a press on it never moves the keyboard focus by
  // itself (the browser would otherwise take it from a comment box opened by the same press).
  vp.addEventListener('mousedown', (e) => {
    if (!e.target.closest('#cbox')) e.preventDefault();
  });
  vp.addEventListener('pointerdown', (e) => {
    const file = activeFile();
    if (!file || e.target.closest('#zoom, #cbox')) return;
    // A field elsewhere (the right panel, a comment box) lets go of the keyboard, so its change
    // is taken and the keys act on the canvas again.
    const focused = document.activeElement;
    if (focused && focused !== document.body && focused.blur) focused.blur();
    if (e.target.closest('#aibar')) return focusAgent(null);
    const v = viewOf(file.id);
    const pin = e.target.closest('[data-pin]');
    if (pin) {
      S.focusComment = pin.dataset.pin;
      S.rt = 'comments';
      return render();
    }
    const label = e.target.closest('[data-label]');
    if (label) {
      S.sel = label.dataset.label;
      S.rt = 'design';
      return render();
    }
    if (e.button === 1 || e.altKey || S.tool === 'hand' || spaceHeld) return startPan(e, v);
    if (e.button !== 0) return;
    const page = curPage(file);
    const hit = e.target.closest('[data-id]');
    const n = hit && nodeOf(file, hit.dataset.id);
    if (S.tool === 'comment') {
      if (canComment(file)) openCommentBox(e, file, n);
      else toast('You can only view this file');
      return;
    }
    if (CREATION.includes(S.tool)) return create(e, file, page);
    if (!n) {
      S.sel = null;
      startPan(e, v);
      return render();
    }
    S.sel = n.id;
    S.rt = 'design';
    if (canEdit(file) && Edits.movable(file, n)) {
      S.drag = { kind: 'move', id: n.id, file: file.id, before: file.nodes.slice(), sx: e.clientX, sy: e.clientY,
        nx: Edits.round(n.x), ny: Edits.round(n.y), moved: false };
      vp.setPointerCapture(e.pointerId);
    }
    render();
  });
  vp.addEventListener('pointermove', (e) => {
    if (activeFile()) S.cursor = canvasPoint(e);
    const d = S.drag;
    if (!d) return;
    const file = activeFile();
    if (!file) return;
    const v = viewOf(file.id);
    if (d.kind === 'pan') {
      S.follow = null;
      S.view[file.id] = { z: v.z, x: d.vx + e.clientX - d.sx, y: d.vy + e.clientY - d.sy };
      return render();
    }
    const n = nodeOf(fileById(d.file), d.id);
    if (!n) return;
    // Locally only until the release; the whole drag is one change.
    d.x = d.nx + (e.clientX - d.sx) / v.z;
    d.y = d.ny + (e.clientY - d.sy) / v.z;
    d.moved = d.moved || d.x !== n.x || d.y !== n.y;
    placeLocally(fileById(d.file), d.id, d.x, d.y);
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
    // The place alone: a sync during the drag may have brought others' changes to the node.
    send({ op: 'upsert_nodes', file_id: d.file, nodes: [copy], fields: { [copy.id]: ['x', 'y'] } }, { before: d.before });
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
}
