// The editor: drawing it, the tool rail, the keyboard, undo, duplicating, pasting, references
// for an agent, exports, and the "here" menu.
const TOOLS = [
  ['move', 'Select (V)', '↖'], ['frame', 'Frame (F)', '#'], ['artboard', 'Artboard (A)', '▭'], ['rect', 'Rectangle (R)', '□'],
  ['ellipse', 'Ellipse (O)', '○'], ['pen', 'Pen (P) – coming soon', '✒'], ['text', 'Text (T)', 'T'],
  ['image', 'Image (I) – coming soon', '▨'], ['comment', 'Comment (C)', '◌'], ['hand', 'Hand (H) – or hold Space', '✋'],
];
const ALWAYS_OFF = ['pen', 'image'];
const VIEWER_TOOLS = ['move', 'comment', 'hand'];
const toolOn = (file, t) => !ALWAYS_OFF.includes(t) && (canEdit(file) || VIEWER_TOOLS.includes(t));

// The right panel is not redrawn while someone types in it, so a sync never interrupts typing.
const typingIn = (el) => el.contains(document.activeElement)
  && document.activeElement.matches('textarea, input:not([type=checkbox]):not([type=color])');

let agentSig = '';
function renderEditor() {
  const file = activeFile();
  if (!file) return;
  keepFollowing(file);
  const shown = S.page[file.id];
  const page = curPage(file);
  // The page shown is gone (deleted here or in another window): the first page takes its place
  // as when it is opened, fitted and with nothing selected, instead of in the gone page's view.
  if (shown && page && page.id !== shown) return openPage(file, page.id);
  agentSig = Edits.workSig(Edits.aiState(file, S.V.presence));
  $('#left').hidden = S.leftHidden;
  $('#right').hidden = S.rightHidden;
  renderLeft(file, page);
  renderRail(file);
  renderStage(file, page);
  // A comment box belongs to its file; it waits hidden while another file is open.
  const box = $('#cbox');
  if (box) box.hidden = box.dataset.file !== file.id;
  if (!holdRight && !typingIn($('#right'))) renderRight(file, page);
  drawPresence();
}

// After new presence: the whole editor only when what the agents change is different.
function presenceChanged() {
  const file = activeFile();
  if (!file) return;
  if (Edits.workSig(Edits.aiState(file, S.V.presence)) !== agentSig) renderEditor();
  else {
    renderStage(file, curPage(file));
    drawPresence();
  }
}

function renderRail(file) {
  let html = S.leftHidden ? '<button data-show-left title="Show the left panel">☰</button><hr>' : '';
  for (const [t, title, icon] of TOOLS) {
    if (t === 'hand') html += '<hr>';
    html += `<button data-tool="${t}" title="${esc(title)}" class="${S.tool === t ? 'on' : ''}"${toolOn(file, t) ? '' : ' disabled'}>${icon}</button>`;
  }
  setHTML($('#rail'), html);
}

function setTool(t) {
  S.tool = t;
  if (t !== 'comment') closeCommentBox();
  render();
}

function undo(redo) {
  if (S.drag && S.drag.kind !== 'pan') return;
  const out = HIST.step((id) => {
    const f = fileById(id);
    return f ? f.nodes : null;
  }, redo, (id) => (fileById(id) || {}).comments || []);
  if (!out) return;
  for (const op of out.ops) send(op, { replay: true });
  const file = activeFile();
  if (S.sel && !nodeOf(file, S.sel)) S.sel = null;
  render();
}

// A layer an AI agent is changing: warn once for the same agent and the same work.
const warned = new Set();
function warnAI(op) {
  const file = fileById(op.file_id);
  if (!file) return;
  const touched = op.op === 'delete_nodes' ? op.ids : op.nodes.map((n) => n.id);
  for (const a of Edits.aiState(file, S.V.presence)) {
    if (!touched.some((id) => a.rec.working_on.includes(id))) continue;
    const sig = a.user + '|' + a.rec.working_on.join(',');
    if (warned.has(sig)) continue;
    warned.add(sig);
    toast(`${a.name} is working on this layer – your edits there may be overwritten`);
  }
}

function duplicateSelection(file) {
  if (!canEdit(file) || !nodeOf(file, S.sel)) return;
  const nodes = Edits.duplicate(file, S.sel);
  send({ op: 'upsert_nodes', file_id: file.id, nodes });
  S.sel = nodes[0].id;
  render();
}

function deleteSelection(file) {
  const n = nodeOf(file, S.sel);
  if (!n || !canEdit(file)) return;
  S.sel = null;
  send({ op: 'delete_nodes', file_id: file.id, ids: [n.id] });
}

function pasteReference(file, ref) {
  const page = curPage(file);
  const out = Edits.pasteNodes(S.V, ref, file, page ? page.id : '', S.sel, canEdit(file));
  if (out.error) return toast(out.error);
  send({ op: 'upsert_nodes', file_id: file.id, nodes: out.nodes });
  S.sel = out.tops[0];
  S.rt = 'design';
  render();
  toast(out.nodes.length > 1 ? `Pasted ${out.nodes.length} layers` : 'Pasted');
}

// A text answer of the file's export routes, or null.
async function fileText(file, what, params) {
  try {
    const key = S.key;
    const res = await fetchWithin(`/api/files/${encodeURIComponent(file.id)}/${what}?` + new URLSearchParams(params),
      { headers: { Authorization: 'Bearer ' + key } });
    if (res.status === 401) {
      sessionEnded(key);
      return null;
    }
    return res.ok ? res.text : null;
  } catch {
    return null;
  }
}

async function copyReference(full) {
  const file = activeFile();
  if (!file) return;
  const page = curPage(file);
  const params = S.sel && nodeOf(file, S.sel) ? { node: S.sel } : { page: page ? page.id : '' };
  if (full) params.full = '1';
  const text = await fileText(file, 'reference', params);
  if (text === null) return toast('Nothing to export on this page');
  copyText(text);
  toast((params.node ? 'Copied for Claude' : 'Page copied for Claude') + (full ? ' with HTML' : '') + ' – paste it into the chat');
}

function saveFile(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4000);
}

async function doExport() {
  const file = activeFile();
  if (!file) return;
  const page = curPage(file);
  const n = nodeOf(file, S.sel);
  const base = Edits.exportBase(file, page, n);
  if (S.fmt === 'html') {
    const html = await fileText(file, 'html', n ? { node: n.id } : {});
    if (html === null) return toast('Nothing to export on this page');
    copyText(html);
    saveFile(base + '.html', new Blob([html], { type: 'text/html' }));
    return toast('HTML saved and copied');
  }
  // The PDF window must open within the click, before any request.
  const win = S.fmt === 'pdf' ? window.open('', '_blank') : null;
  if (S.fmt === 'pdf' && !win) return toast('Allow pop-ups to export PDF');
  const svg = await fileText(file, 'svg', n ? { node: n.id } : { page: page ? page.id : '' });
  if (svg === null) {
    if (win) win.close();
    return toast('Nothing to export on this page');
  }
  if (S.fmt === 'svg') return saveFile(base + '.svg', new Blob([svg], { type: 'image/svg+xml' }));
  if (S.fmt === 'pdf') return printSvg(win, base, svg);
  const size = Edits.svgSize(svg);
  if (!size) return toast('Nothing to export on this page');
  const img = new Image();
  const url = URL.createObjectURL(new Blob([await withFaces(svg)], { type: 'image/svg+xml' }));
  img.onload = () => {
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(size.w * S.scale);
    canvas.height = Math.ceil(size.h * S.scale);
    const ctx = canvas.getContext('2d');
    ctx.scale(S.scale, S.scale);
    ctx.drawImage(img, 0, 0, size.w, size.h);
    URL.revokeObjectURL(url);
    canvas.toBlob((png) => { if (png) saveFile(Edits.pngName(base, S.scale), png); }, 'image/png');
  };
  img.onerror = () => {
    URL.revokeObjectURL(url);
    toast('Nothing to export on this page');
  };
  img.src = url;
}

// An SVG drawn as an image cannot reach the page's fonts, so the copy that becomes a PNG carries
// the faces its text uses, as data, under the canvas's own font stack: the PNG's text then looks
// as it does on the canvas.
const INTER_FACES = { 400: 'Inter-Regular', 500: 'Inter-Medium', 600: 'Inter-SemiBold', 700: 'Inter-Bold' };
const fontData = new Map();
function fontAsData(file) {
  if (!fontData.has(file)) {
    fontData.set(file, (async () => {
      const stop = new AbortController();
      const timer = setTimeout(() => stop.abort(), ANSWER_MS);
      try {
        const res = await fetch(`/fonts/${file}.ttf`, { signal: stop.signal });
        if (!res.ok) throw new Error('no font');
        const blob = await res.blob();
        return await new Promise((resolve, reject) => {
          const r = new FileReader();
          r.onload = () => resolve(String(r.result).replace(/^data:[^;,]*/, 'data:font/ttf'));
          r.onerror = reject;
          r.readAsDataURL(blob);
        });
      } finally {
        clearTimeout(timer);
      }
    })().catch(() => {
      fontData.delete(file);
      return null;
    }));
  }
  return fontData.get(file);
}

async function withFaces(svg) {
  if (!/<text[\s>]/.test(svg)) return svg;
  const weights = new Set([...svg.matchAll(/font-weight="(\d+)"/g)].map((m) => Edits.nearestWeight(Number(m[1]))));
  const faces = [...weights].map((w) => ['TC Inter', w, INTER_FACES[w]]).concat([['TC Symbols', 400, 'NotoSansSymbols2-Regular'],
    ['TC Math', 400, 'NotoSansMath-Regular']]);
  let css = '';
  for (const [family, weight, file] of faces) {
    const data = await fontAsData(file);
    if (data) css += `@font-face{font-family:"${family}";font-weight:${weight};src:url(${data}) format("truetype")}`;
  }
  const stack = `'TC Inter','TC Symbols','TC Math',sans-serif`;
  return svg.replace(/font-family="[^"]*"/g, `font-family="${stack}"`)
    .replace(/^(\s*<svg\b[^>]*>)/, `$1<defs><style>${css}</style></defs>`);
}

// The browser saves the PDF from its print dialog.
function printSvg(win, title, svg) {
  const doc = win.document;
  doc.open();
  doc.write(`<!doctype html><html><head><meta charset="utf-8"><title>${esc(title)}</title>`
    + '<style>@page{margin:0}html,body{margin:0}svg{display:block;max-width:100%;height:auto}</style></head>'
    + `<body>${svg}</body></html>`);
  doc.close();
  setTimeout(() => win.print(), 300);
}

// The "here" menu: this person and every other window and agent in the file.
function hereMenu(x, y) {
  const file = activeFile();
  if (!file) return;
  const user = meUser();
  const list = others(file);
  let html = '<div class="head">IN THIS FILE</div>'
    + `<div class="item"><span class="dot" style="background:${user ? user.color : '#888888'}"></span>${esc(user ? user.name : '')} (you)</div>`;
  list.forEach((p, i) => {
    const page = file.pages.find((g) => g.id === p.page);
    const right = p.is_agent ? (p.working_on.length ? 'working' : 'AI agent') : page ? page.name : '';
    html += `<div data-mi="${i}"><span class="dot" style="background:${p.is_agent ? 'var(--accent-primary)' : p.color}"></span>`
      + `${esc(p.name)}<span class="right muted">${esc(right)}</span></div>`;
  });
  menu(x, y, html, (pick) => {
    const p = list[Number(pick)];
    if (!p) return;
    if (p.is_agent) return focusAgent(p.user_id);
    if (file.pages.some((g) => g.id === p.page && !g.divider)) S.page[file.id] = p.page;
    fit();
    if (p.cursor) {
      const v = viewOf(file.id);
      const vp = $('#vp');
      S.view[file.id] = { z: v.z, x: vp.clientWidth / 2 - p.cursor[0] * v.z, y: vp.clientHeight / 2 - p.cursor[1] * v.z };
      render();
    }
  });
}

const TOOL_KEYS = { v: 'move', a: 'artboard', f: 'frame', r: 'rect', o: 'ellipse', t: 'text', c: 'comment', h: 'hand' };
const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
function onKey(e) {
  const t = e.target;
  if (t.matches && (t.matches('input, textarea, select') || t.isContentEditable)) return;
  const file = activeFile();
  if (!file || $('#app').hidden || $('.veil')) return;
  const cmd = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  const n = nodeOf(file, S.sel);
  if (cmd && key === 'z') {
    e.preventDefault();
    return undo(e.shiftKey);
  }
  if (e.ctrlKey && !e.metaKey && key === 'y') {
    e.preventDefault();
    return undo(true);
  }
  if (ARROWS[e.key] && !cmd && !e.altKey) {
    if (!n || !canEdit(file) || !Edits.movable(file, n)) return;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    const copy = WebHistory.clone(n);
    copy.x += ARROWS[e.key][0] * step;
    copy.y += ARROWS[e.key][1] * step;
    return send({ op: 'upsert_nodes', file_id: file.id, nodes: [copy] }, { key: 'nudge:' + n.id });
  }
  if (e.code === 'Space') {
    e.preventDefault();
    if (!spaceHeld) {
      spaceHeld = true;
      render();
    }
    return;
  }
  if (cmd && key === 'c' && !e.shiftKey) {
    // Text selected on the page (never on the canvas) is copied as text.
    const picked = window.getSelection();
    if (picked && String(picked) && !(picked.anchorNode && $('#vp').contains(picked.anchorNode))) return;
    e.preventDefault();
    return copyReference(false);
  }
  if (cmd && key === 'd') {
    e.preventDefault();
    return duplicateSelection(file);
  }
  if (!cmd && !e.altKey && TOOL_KEYS[key]) {
    if (toolOn(file, TOOL_KEYS[key])) setTool(TOOL_KEYS[key]);
    return;
  }
  if (e.key === 'Escape') {
    S.sel = null;
    closeCommentBox();
    return setTool('move');
  }
  if ((e.key === 'Delete' || e.key === 'Backspace') && n && canEdit(file)) {
    e.preventDefault();
    deleteSelection(file);
  }
}

function onPaste(e) {
  const t = e.target;
  if (t.matches && (t.matches('input, textarea, select') || t.isContentEditable)) return;
  const file = activeFile();
  if (!file || $('#app').hidden) return;
  const ref = Edits.parseShort(e.clipboardData ? e.clipboardData.getData('text/plain') : '');
  if (!ref) return;
  e.preventDefault();
  pasteReference(file, ref);
}

function setupEditor() {
  setupCanvas();
  setupPanels();
  $('#rail').addEventListener('click', (e) => {
    if (e.target.closest('[data-show-left]')) {
      S.leftHidden = false;
      store.set('tc-left', '1');
      return render();
    }
    const b = e.target.closest('[data-tool]');
    if (b && !b.disabled) setTool(b.dataset.tool);
  });
  document.addEventListener('keydown', onKey);
  document.addEventListener('keyup', (e) => {
    if (e.code === 'Space' && spaceHeld) {
      spaceHeld = false;
      if (activeFile()) render();
    }
  });
  document.addEventListener('paste', onPaste);
}
