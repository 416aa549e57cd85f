// The editor's side panels: the file head, pages and layers on the left; the agent card and the
// Design, Comments and Share tabs on the right.
const KIND_MARKS = { Artboard: '#', Text: 'T', Frame: '▢', Rect: '□', Ellipse: '○', Image: '▨' };
const TEXT_NAMES = ['Text', 'Label', 'Heading', 'Paragraph'];
const quad = '<span class="quad"><i></i><i></i><i></i><i></i></span>';

function renderLeft(file, page) {
  const project = projectById(file.project_id);
  const team = project && S.V.teams.find((t) => t.id === project.team_id);
  const where = `${team ? team.name : ''} / ${project ? project.name : ''}${project && project.private ? ' (private)' : ''}`;
  const badge = canEdit(file) ? '' : ` <span class="badge">${canComment(file) ? 'comment' : 'view'}</span>`;
  let html = '<div class="filehead"><button class="icon" data-act="hide-left" title="Hide the left panel">⇤</button>'
    + `<b title="${esc(where)}">${esc(file.name)}</b>${badge}</div>`
    + `<div class="switch"><button data-lt="design" class="${S.lt === 'design' ? 'on' : ''}">Design</button>`
    + `<button data-lt="theme" class="${S.lt === 'theme' ? 'on' : ''}">Theme</button></div>`;
  if (S.lt === 'theme') {
    html += '<div class="label">Theme</div><p class="muted">Colours, fonts and spacing shared by the whole file – coming soon.</p>';
  } else {
    // Pages and layers in areas of their own: an unchanged layers list of a large file is the very
    // same text as before, which compares at once.
    html += '<div id="left-pages"></div><div id="left-layers"></div>';
  }
  // A redraw while a page is being renamed keeps what was typed.
  const old = $('#page-name');
  const typed = old && document.activeElement === old ? [old.value, old.selectionStart, old.selectionEnd] : null;
  setHTML($('#left'), html);
  if (S.lt !== 'theme') {
    setHTML($('#left-pages'), renderPages(file, page));
    setHTML($('#left-layers'), renderLayers(file, page));
  }
  const field = $('#page-name');
  if (field && document.activeElement !== field) {
    field.focus();
    if (typed) {
      field.value = typed[0];
      field.setSelectionRange(typed[1], typed[2]);
    } else field.select();
  }
}

function renderPages(file, page) {
  const edit = canEdit(file);
  const agents = Edits.aiState(file, S.V.presence);
  let html = `<div class="label row-head">PAGES${edit ? '<button class="icon" data-act="add-page" title="Add page">+</button>' : ''}</div>`;
  for (const p of file.pages) {
    const drag = edit ? ' draggable="true"' : '';
    if (p.divider) {
      html += `<div class="divider" data-page-row="${esc(p.id)}"${drag}></div>`;
      continue;
    }
    const agent = agents.find((a) => a.pages.includes(p.id));
    const on = page && p.id === page.id ? ' on' : '';
    if (S.renaming === p.id && edit) {
      html += `<div class="row${on}" data-page-row="${esc(p.id)}"><input id="page-name" value="${esc(p.name)}"></div>`;
      continue;
    }
    const icon = agent ? `${quad} <span class="agentname">${esc(agent.name)}</span>` : esc(Edits.iconOf(p.icon)[1]);
    const title = esc(p.name) + (agent ? ` – ${esc(agent.name)} is working on this page` : '');
    html += `<div class="row${on}" data-page="${esc(p.id)}" data-page-row="${esc(p.id)}" title="${title}"${drag}>`
      + `<span class="ell">${icon} ${esc(p.name)}</span></div>`;
  }
  return html;
}

// One row of the layers list. Node objects are never changed in place, so a row is made once per
// node object (and depth, selection and agent mark) and a large file's list is joined quickly.
const layerRows = new WeakMap();
function layerRow(n, depth, on, ai) {
  const key = `${depth}|${on}|${ai}`;
  const hit = layerRows.get(n);
  if (hit && hit.key === key) return hit.html;
  const label = n.kind === 'Text' && TEXT_NAMES.includes(n.name) ? n.text.slice(0, 28) : n.name;
  const html = `<div class="row${on ? ' on' : ''}${ai ? ' ai' : ''}" data-layer="${esc(n.id)}" `
    + `style="padding-left:${6 + 14 * depth}px" title="${ai ? 'An AI agent is changing this layer' : esc(label)}">`
    + `<span class="ell"><span class="muted">${KIND_MARKS[n.kind] || '□'}</span> ${esc(label)}</span>${ai ? ' <span class="aidot"></span>' : ''}</div>`;
  layerRows.set(n, { key, html });
  return html;
}

// What a layer row shows of its node; a draw whose nodes all show the same, in the same order,
// reuses the last list (a nudge in a large file changes no row).
const rowSame = (a, b) => a === b || (a.id === b.id && a.parent === b.parent && a.kind === b.kind && a.name === b.name
  && (a.kind !== 'Text' || a.text.slice(0, 28) === b.text.slice(0, 28)));
let lastLayers = null;

function renderLayers(file, page) {
  const busy = new Set(Edits.aiState(file, S.V.presence).flatMap((a) => a.rec.working_on));
  const sig = `${file.id}\n${page ? page.id : ''}\n${S.sel}\n${[...busy].join(',')}`;
  const last = lastLayers;
  if (last && last.sig === sig && last.nodes.length === file.nodes.length && file.nodes.every((n, i) => rowSame(n, last.nodes[i]))) {
    last.nodes = file.nodes.slice();
    return last.html;
  }
  const html = layersHTML(file, page, busy);
  lastLayers = { sig, nodes: file.nodes.slice(), html };
  return html;
}

function layersHTML(file, page, busy) {
  const kids = childMap(file);
  const layer = (n, depth, path) => {
    if (path.has(n.id) || depth > 200) return '';
    let out = layerRow(n, depth, n.id === S.sel, busy.has(n.id));
    path.add(n.id);
    for (const k of (kids.get(n.id) || []).slice().reverse()) out += layer(k, depth + 1, path);
    path.delete(n.id);
    return out;
  };
  const list = page ? roots(file, page.id).reverse() : [];
  const rows = list.map((n) => layer(n, 0, new Set())).join('')
    || '<p class="muted">Nothing on this page yet. Pick the Artboard tool (A) and click on the canvas.</p>';
  return `<div class="label">LAYERS</div><div id="layers">${rows}</div>`;
}

// ---- pages: add, rename, icons, move, delete, drag ----
function setPages(file, pages) {
  send({ op: 'set_pages', file_id: file.id, pages });
}

function openPage(file, id) {
  S.page[file.id] = id;
  S.sel = null;
  fit();
}

function addPage(file, divider, after) {
  const pages = WebHistory.clone(file.pages);
  const made = divider ? { id: newId(), name: '', icon: '', divider: true }
    : { id: newId(), name: `Page ${realPages(file).length + 1}`, icon: '📄', divider: false };
  pages.splice(after == null ? pages.length : after + 1, 0, made);
  if (!divider) {
    S.page[file.id] = made.id;
    S.renaming = made.id;
    S.sel = null;
  }
  setPages(file, pages);
}

function finishRename(file, input, keep) {
  const id = S.renaming;
  S.renaming = null;
  const p = file.pages.find((g) => g.id === id);
  const name = input.value.trim();
  if (keep && p && name && name !== p.name) {
    setPages(file, file.pages.map((g) => (g.id === id ? Object.assign({}, g, { name }) : g)));
  } else render();
}

function pageMenu(file, id, x, y) {
  const at = file.pages.findIndex((p) => p.id === id);
  const p = file.pages[at];
  if (!p) return;
  let html = '';
  if (!p.divider) {
    const mine = Edits.iconOf(p.icon)[0];
    html += '<div data-mi="rename">Rename</div><div class="icons">'
      + Edits.ICONS.map(([key, emoji, name]) => `<span data-mi="icon:${key}" title="${esc(name)}" class="${key === mine ? 'on' : ''}">${emoji}</span>`).join('')
      + '</div>';
  }
  html += '<div data-mi="up">Move up</div><div data-mi="down">Move down</div>'
    + (p.divider ? '' : '<div data-mi="divider">Add divider below</div>')
    + `<div data-mi="delete" class="danger">${p.divider ? 'Delete divider' : 'Delete page'}</div>`;
  menu(x, y, html, (pick) => {
    const pages = WebHistory.clone(file.pages);
    if (pick === 'rename') {
      S.renaming = id;
      return render();
    }
    if (pick.startsWith('icon:')) {
      const icon = Edits.ICONS.find((i) => i[0] === pick.slice(5));
      pages[at].icon = icon[1];
      return setPages(file, pages);
    }
    if (pick === 'up' || pick === 'down') {
      const to = at + (pick === 'up' ? -1 : 1);
      if (to < 0 || to >= pages.length) return;
      [pages[at], pages[to]] = [pages[to], pages[at]];
      return setPages(file, pages);
    }
    if (pick === 'divider') return addPage(file, true, at);
    if (pick === 'delete') {
      if (p.divider) return setPages(file, pages.filter((g) => g.id !== id));
      if (realPages(file).length <= 1) return toast('A file needs at least one page');
      if (!window.confirm('Delete this page and its artboards?')) return;
      send({ op: 'delete_page', file_id: file.id, page_id: id });
    }
  });
}

// ---- the right panel ----
function renderRight(file, page) {
  const open = file.comments.filter((c) => !c.resolved).length;
  const project = projectById(file.project_id);
  const tabs = [['design', 'Design'], ['comments', `Comments${open ? ` <span class="count">${open}</span>` : ''}`]];
  if (project) tabs.push(['share', 'Share']);
  if (S.rt === 'share' && !project) S.rt = 'design';
  let html = '<div class="tabsw">' + tabs.map(([k, label]) => `<button data-rt="${k}" class="${S.rt === k ? 'on' : ''}">${label}</button>`).join('')
    + '</div>' + agentCard(file);
  if (S.rt === 'comments') html += commentsTab(file);
  else if (S.rt === 'share') html += shareTab(file, project);
  else html += designTab(file, page);
  setHTML($('#right'), html);
}

function agentCard(file) {
  const a = Edits.aiState(file, S.V.presence)[0];
  if (!a) return '';
  const mine = S.sel && a.rec.working_on.includes(S.sel);
  const note = mine ? 'It is changing the layer you have selected – your edits there may be overwritten.'
    : 'Your edits there may be overwritten until it finishes.';
  const following = S.follow === a.user;
  return `<div class="aicard">${wave(4)} <b>${esc(a.name)} is working</b><p>Editing ${esc(Edits.describeWork(a))}. ${note}</p>`
    + `<a href="#" data-act="follow">${following ? 'Following ✓' : 'Follow →'}</a></div>`;
}

const two = (v) => Math.round(v * 100) / 100;
const numField = (field, label, value, dis, extra = '') => `<label class="num">${label}<input data-field="${field}" type="number" `
  + `value="${value}"${extra}${dis}></label>`;

function colorRow(field, value, dis, removable = true) {
  return `<div class="colorrow"><input type="color" data-field="${field}" value="${esc(String(value).slice(0, 7))}"${dis}>`
    + `<input class="hex" data-field="${field}" maxlength="8" value="${esc(String(value).replace(/^#/, '').toUpperCase())}"${dis}>`
    + (removable ? `<button class="icon" data-remove="${field}" title="Remove"${dis}>−</button>` : '') + '</div>';
}

function designTab(file, page) {
  const n = nodeOf(file, S.sel);
  const edit = canEdit(file);
  const dis = edit ? '' : ' disabled';
  let html = '';
  if (!n) {
    const boards = page ? roots(file, page.id) : [];
    html += `<div class="label">FILE</div><input id="file-name" value="${esc(file.name)}"${dis}>`
      + `<p class="muted">${Helpers.count(realPages(file).length, 'page')} · ${Helpers.count(file.nodes.length, 'layer')} · version ${file.version}</p>`
      + '<div class="label">ARTBOARDS ON THIS PAGE</div>'
      + (boards.map((b) => `<div class="row boardrow" data-layer="${esc(b.id)}" title="${esc(b.name)}"><span class="ell">${esc(b.name)}</span> `
        + `<span class="muted">${two(b.w)}×${two(b.h)}</span></div>`).join('')
        || '<p class="muted">None yet.</p>');
  } else {
    const s = n.style;
    html += `<input data-field="name" value="${esc(n.name)}" title="Rename"${dis}><p class="muted">${esc(Edits.kindName(n.kind))}</p>`
      + (n.updated_by ? `<p class="muted">Last edit by ${esc(n.updated_by)}</p>` : '')
      + '<div class="label">POSITION AND SIZE</div><div class="field">'
      + numField('x', 'X', two(n.x), dis) + numField('y', 'Y', two(n.y), dis) + numField('w', 'W', two(n.w), dis) + numField('h', 'H', two(n.h), dis)
      + numField('radius', 'Radius', two(s.radius), dis) + numField('opacity', 'Opacity %', two(s.opacity * 100), dis) + '</div>';
    if (n.kind === 'Artboard' || n.kind === 'Frame') {
      html += '<div class="label">LAYOUT</div><div class="btnrow">'
        + [['Free', 'Free – place layers anywhere'], ['Column', 'Column'], ['Row', 'Row']].map(([l, title]) =>
          `<button data-set="layout" data-value="${l}" title="${title}" class="${s.layout === l ? 'on' : ''}"${dis}>${l}</button>`).join('')
        + '</div>';
      if (s.layout !== 'Free') html += `<div class="field">${numField('gap', 'Gap', two(s.gap), dis)}${numField('padding', 'Pad', two(s.padding), dis)}</div>`;
    }
    if (n.kind === 'Text') {
      html += `<div class="label">TEXT</div><textarea data-field="text" rows="3"${dis}>${esc(n.text)}</textarea><div class="field">`
        + numField('font_size', 'Size', two(s.font_size), dis)
        + `<label class="num">Weight<select data-field="font_weight"${dis}>`
        + [300, 400, 500, 600, 700, 800].map((w) => `<option${w === s.font_weight ? ' selected' : ''}>${w}</option>`).join('')
        + '</select></label></div><div class="btnrow">'
        + [['Start', 'Align left'], ['Center', 'Align center'], ['End', 'Align right']].map(([a, title]) =>
          `<button data-set="text_align" data-value="${a}" title="${title}" class="${s.text_align === a ? 'on' : ''}"${dis}>${title.slice(6)}</button>`).join('')
        + '</div>' + colorRow('color', s.color, dis, false);
    } else {
      html += '<div class="label row-head">FILL' + (s.fill ? '' : `<button class="icon" data-add="fill" title="Add a fill"${dis}>+</button>`) + '</div>'
        + (s.fill ? colorRow('fill', s.fill, dis) + `<div class="field">${numField('opacity', 'Opacity %', two(s.opacity * 100), dis)}</div>` : '');
    }
    html += '<div class="label row-head">STROKE' + (s.stroke ? '' : `<button class="icon" data-add="stroke" title="Add a stroke"${dis}>+</button>`) + '</div>'
      + (s.stroke ? colorRow('stroke', s.stroke, dis) + `<div class="field"><label class="num" title="Width (px)">Width<input data-field="stroke_width" `
        + `type="number" step="0.5" value="${two(s.stroke_width)}"${dis}></label></div>` : '')
      + `<label class="check"><input type="checkbox" data-field="visible"${n.visible ? ' checked' : ''}${dis}> Visible</label>`
      + `<label class="check"><input type="checkbox" data-field="locked"${n.locked ? ' checked' : ''}${dis}> Locked</label>`;
    if (edit) html += '<div class="btnrow"><button data-act="duplicate">Duplicate</button><button class="danger" data-act="delete">Delete</button></div>';
  }
  const what = n ? n.name : page ? page.name : 'page';
  html += '<div class="label">EXPORT</div><div class="btnrow">'
    + `<select id="fmt">${['png', 'svg', 'pdf', 'html'].map((f) => `<option value="${f}"${S.fmt === f ? ' selected' : ''}>${f.toUpperCase()}</option>`).join('')}</select>`
    + (S.fmt === 'png' ? `<select id="scale">${[1, 2, 3, 4].map((k) => `<option value="${k}"${S.scale === k ? ' selected' : ''}>${k}x</option>`).join('')}</select>` : '')
    + `<button class="export ell" data-act="export" title="Export ${esc(what)}">Export ${esc(what)}</button></div>`
    + '<div class="btnrow"><button data-act="copy-ref" title="Copies a short reference for the AI agent; Cmd/Ctrl+C does the same and Cmd/Ctrl+V pastes it back">✦ Copy for Claude</button>'
    + '<button data-act="copy-full" title="The reference with the HTML">+ HTML</button></div>';
  return html;
}

const KIND_TAGS = { Member: ['Team', '#3e63dd'], Client: ['Client', 'var(--accent)'], Agent: ['AI agent', 'var(--agent)'] };
const kindTag = (kind) => {
  const [label, color] = KIND_TAGS[kind] || KIND_TAGS.Member;
  return `<span class="tag" style="color:${color}">${label}</span>`;
};

function commentsTab(file) {
  const may = canComment(file);
  const list = file.comments.filter((c) => !c.resolved).concat(S.showResolved ? file.comments.filter((c) => c.resolved) : []);
  let html = `<div class="btnrow"><label class="check"><input type="checkbox" id="show-resolved"${S.showResolved ? ' checked' : ''}> Show resolved</label>`
    + (may ? '<button data-act="comment-tool">+ Comment</button>' : '') + '</div>';
  if (!list.length) return html + '<p class="muted">No open comments. Clients can comment through a review link (Share).</p>';
  list.forEach((c, i) => {
    const n = nodeOf(file, c.node_id);
    html += `<div class="comment${c.id === S.focusComment ? ' focus' : ''}" data-comment="${esc(c.id)}">`
      + `<div class="who"><span class="num">${c.resolved ? '✓' : i + 1}</span> <b>${esc(c.author)}</b> ${kindTag(c.author_kind)}`
      + ` <span class="muted">${esc(ago(c.created))}</span>`
      + (n ? ` · on <a href="#" data-select="${esc(n.id)}">${esc(n.name)}</a>` : '') + '</div>'
      + `<div class="text">${esc(c.text)}</div>`
      + c.replies.map((r) => `<div class="reply"><b>${esc(r.author)}</b> ${kindTag(r.author_kind)} ${esc(r.text)}</div>`).join('');
    if (may) {
      html += `<input class="replyf" data-reply="${esc(c.id)}" placeholder="Reply…">`
        + `<button data-resolve="${esc(c.id)}">${c.resolved ? 'Reopen' : 'Resolve'}</button>`;
    }
    html += '</div>';
  });
  return html;
}

function shareTab(file, project) {
  const team = S.V.teams.find((t) => t.id === project.team_id);
  const members = team ? team.members : [];
  const edit = canEdit(file);
  const ownerOf = (id) => id === project.owner_id || role(id, project.team_id) === 'Owner';
  const mayPrivacy = ownerOf(S.me);
  let html = '<div class="label">WHO CAN OPEN THIS FILE</div>';
  for (const u of S.V.users) {
    const r = fileRole(u.id, file);
    if (!r) continue;
    html += `<div class="person"><span class="dot" style="background:${u.color}"></span>${esc(u.name)}${u.id === S.me ? ' (you)' : ''}`
      + ` <span class="muted">${esc(r)}</span></div>`;
  }
  html += '<div class="label">PROJECT PRIVACY</div>'
    + `<label class="check"><input type="checkbox" id="private"${project.private ? ' checked' : ''}${mayPrivacy ? '' : ' disabled'}>`
    + ` “${esc(project.name)}” is private</label>`;
  if (project.private) {
    html += '<p class="muted">Only these people (and team owners) see the private project:</p>';
    for (const m of members) {
      const fixed = ownerOf(m.user_id);
      const on = fixed || (project.access || []).includes(m.user_id);
      html += `<label class="check"><input type="checkbox" data-access="${esc(m.user_id)}"${on ? ' checked' : ''}${fixed || !mayPrivacy ? ' disabled' : ''}>`
        + ` ${esc(uname(m.user_id))}${m.role === 'Owner' ? ' (team owner)' : ''}</label>`;
    }
  }
  html += '<div class="label">SHARE ONLY THIS FILE</div>';
  const outside = members.filter((m) => !canSeeProject(m.user_id, project));
  if (!outside.length) html += '<p class="muted">Everyone in the team already sees this project.</p>';
  for (const m of outside) {
    html += `<label class="check"><input type="checkbox" data-share="${esc(m.user_id)}"${file.shared_with.includes(m.user_id) ? ' checked' : ''}`
      + `${edit ? '' : ' disabled'}> ${esc(uname(m.user_id))} <span class="muted">(${esc(m.role)})</span></label>`;
  }
  html += '<div class="label">CLIENT REVIEW LINKS</div>'
    + '<p class="muted">Anyone with the link sees this file in a browser and can pin comments. No account needed.</p>';
  for (const l of file.links.filter((k) => !k.revoked)) {
    const url = location.origin + '/review/' + encodeURIComponent(l.token);
    html += `<div class="link"><b>${esc(l.label)}</b> <span class="muted">${l.can_comment ? 'can comment' : 'view only'}</span>`
      + `<div class="url">${esc(url)}</div><div class="btnrow"><button data-copy-link="${esc(url)}">Copy link</button>`
      + `<button data-open-link="${esc(url)}">Open</button>`
      + (edit ? `<button class="danger" data-revoke="${esc(l.token)}">Turn off</button>` : '') + '</div></div>';
  }
  if (edit) {
    html += '<input id="link-label" placeholder="Client review"><label class="check"><input type="checkbox" id="link-comments" checked> Comments</label>'
      + '<button class="primary" data-act="create-link">+ Create review link</button>';
  }
  return html;
}

function editNode(field, value) {
  const file = activeFile();
  const n = nodeOf(file, S.sel);
  if (!n || !canEdit(file)) return;
  const changed = Edits.editNode(n, field, value);
  if (!changed || WebHistory.eq(changed, n)) return render();
  send({ op: 'upsert_nodes', file_id: file.id, nodes: [changed] });
}

function setupPanels() {
  const left = $('#left');
  left.addEventListener('click', (e) => {
    const file = activeFile();
    if (!file) return;
    const act = e.target.closest('[data-act]');
    if (act && act.dataset.act === 'hide-left') {
      S.leftHidden = true;
      store.set('tc-left', '0');
      return render();
    }
    if (act && act.dataset.act === 'add-page' && canEdit(file)) {
      const r = act.getBoundingClientRect();
      return menu(r.left, r.bottom + 4, '<div data-mi="page">Add page</div><div data-mi="divider">Add divider</div>',
        (pick) => addPage(file, pick === 'divider'));
    }
    const lt = e.target.closest('[data-lt]');
    if (lt) {
      S.lt = lt.dataset.lt;
      return render();
    }
    const page = e.target.closest('[data-page]');
    if (page && !e.target.closest('input')) return openPage(file, page.dataset.page);
    const layer = e.target.closest('[data-layer]');
    if (layer) {
      S.sel = layer.dataset.layer;
      S.rt = 'design';
      render();
    }
  });
  left.addEventListener('dblclick', (e) => {
    const file = activeFile();
    const page = e.target.closest('[data-page]');
    if (!file || !page || !canEdit(file)) return;
    S.renaming = page.dataset.page;
    render();
  });
  left.addEventListener('contextmenu', (e) => {
    const file = activeFile();
    const row = e.target.closest('[data-page-row]');
    if (!file || !row || !canEdit(file)) return;
    e.preventDefault();
    pageMenu(file, row.dataset.pageRow, e.clientX, e.clientY);
  });
  left.addEventListener('keydown', (e) => {
    if (e.target.id !== 'page-name') return;
    if (e.key === 'Enter') e.target.blur();
    else if (e.key === 'Escape') {
      e.target.dataset.cancel = '1';
      e.target.blur();
    }
  });
  left.addEventListener('focusout', (e) => {
    const file = activeFile();
    if (e.target.id === 'page-name' && e.target.isConnected && file && S.renaming) finishRename(file, e.target, !e.target.dataset.cancel);
  });
  let dragged = null;
  left.addEventListener('dragstart', (e) => {
    const row = e.target.closest('[data-page-row]');
    dragged = row ? row.dataset.pageRow : null;
    if (dragged) e.dataTransfer.setData('text/plain', dragged);
  });
  left.addEventListener('dragover', (e) => { if (dragged && e.target.closest('[data-page-row]')) e.preventDefault(); });
  left.addEventListener('drop', (e) => {
    const file = activeFile();
    const row = e.target.closest('[data-page-row]');
    const from = dragged;
    dragged = null;
    if (!file || !row || !from || !canEdit(file)) return;
    e.preventDefault();
    const pages = WebHistory.clone(file.pages);
    const a = pages.findIndex((p) => p.id === from);
    const b = pages.findIndex((p) => p.id === row.dataset.pageRow);
    if (a < 0 || b < 0 || a === b) return;
    const [moved] = pages.splice(a, 1);
    pages.splice(b, 0, moved);
    setPages(file, pages);
  });

  const right = $('#right');
  right.addEventListener('click', (e) => {
    const file = activeFile();
    if (!file) return;
    const t = e.target;
    const tab = t.closest('[data-rt]');
    if (tab) {
      S.rt = tab.dataset.rt;
      return renderRight(file, curPage(file));
    }
    const set = t.closest('[data-set]');
    if (set) return editNode(set.dataset.set, set.dataset.value);
    const add = t.closest('[data-add]');
    if (add) {
      const n = nodeOf(file, S.sel);
      if (!n || !canEdit(file)) return;
      const c = WebHistory.clone(n);
      if (add.dataset.add === 'fill') c.style.fill = '#d9d9d9';
      else {
        c.style.stroke = '#4c8dff';
        if (c.style.stroke_width === 0) c.style.stroke_width = 1;
      }
      return send({ op: 'upsert_nodes', file_id: file.id, nodes: [c] });
    }
    const remove = t.closest('[data-remove]');
    if (remove) return editNode(remove.dataset.remove, null);
    const sel = t.closest('[data-select]');
    if (sel) {
      e.preventDefault();
      // A comment's layer may lie on another page: that page is opened first, so the selected
      // layer is in sight rather than selected out of view.
      const n = nodeOf(file, sel.dataset.select);
      const board = n && artboardOf(file, n);
      const page = curPage(file);
      if (board && page && board.page !== page.id && realPages(file).some((p) => p.id === board.page)) openPage(file, board.page);
      S.sel = sel.dataset.select;
      return render();
    }
    const layer = t.closest('[data-layer]');
    if (layer) {
      S.sel = layer.dataset.layer;
      return render();
    }
    const resolve = t.closest('[data-resolve]');
    if (resolve) {
      const c = file.comments.find((k) => k.id === resolve.dataset.resolve);
      if (c) send({ op: 'resolve_comment', file_id: file.id, comment_id: c.id, resolved: !c.resolved });
      return;
    }
    if (t.closest('[data-copy-link]')) {
      copyText(t.closest('[data-copy-link]').dataset.copyLink);
      return toast('Link copied');
    }
    if (t.closest('[data-open-link]')) return window.open(t.closest('[data-open-link]').dataset.openLink, '_blank');
    const revoke = t.closest('[data-revoke]');
    if (revoke && canEdit(file)) return send({ op: 'revoke_link', file_id: file.id, token: revoke.dataset.revoke });
    const act = t.closest('[data-act]');
    if (act) {
      e.preventDefault();
      switch (act.dataset.act) {
        case 'follow':
          if (S.follow) {
            S.follow = null;
            return render();
          }
          return focusAgent(null);
        case 'duplicate': return duplicateSelection(file);
        case 'delete': return deleteSelection(file);
        case 'export': return doExport();
        case 'copy-ref': return copyReference(false);
        case 'copy-full': return copyReference(true);
        case 'comment-tool': return setTool('comment');
        case 'create-link': {
          if (!canEdit(file)) return;
          const label = $('#link-label').value.trim() || 'Client review';
          return send({ op: 'create_link', file_id: file.id, link: {
            token: newToken(16), label, can_comment: $('#link-comments').checked, created: now(), revoked: false,
          } });
        }
        default: return;
      }
    }
    const comment = t.closest('[data-comment]');
    if (comment && !t.closest('input, button, a')) {
      S.focusComment = comment.dataset.comment;
      // An open comment's pin may stand on another page: that page is opened, so the outlined
      // pin is in sight.
      const c = file.comments.find((k) => k.id === S.focusComment);
      const at = c && !c.resolved ? pinPlace(file, c) : null;
      const page = curPage(file);
      if (at && at.page && page && at.page !== page.id) openPage(file, at.page);
      render();
    }
  });
  // A change committed as the focus moves to the next field must not redraw the panel under
  // it; the panel is drawn once the focus has settled.
  right.addEventListener('change', (e) => {
    holdRight = true;
    try {
      panelChange(e.target);
    } finally {
      holdRight = false;
    }
    settleRight();
  });
  right.addEventListener('keydown', (e) => {
    const file = activeFile();
    const t = e.target;
    if (e.key === 'Enter' && t.matches('input[data-field]')) return t.blur();
    if (!file || e.key !== 'Enter' || !t.dataset.reply) return;
    const text = t.value.trim();
    if (!text || !canComment(file)) return;
    const user = meUser();
    send({ op: 'reply_comment', file_id: file.id, comment_id: t.dataset.reply, reply: {
      id: newId(), author: user ? user.name : '', author_kind: 'Member', text, created: now(),
    } });
    t.value = '';
    t.blur();
  });
  // Leaving the panel lets the next draw show the newest state.
  right.addEventListener('focusout', settleRight);
}

let holdRight = false;
function settleRight() {
  setTimeout(() => {
    const file = activeFile();
    if (!file || typingIn($('#right'))) return;
    renderRight(file, curPage(file));
    // A change that stored nothing (an empty name, a colour that does not read, a number
    // shown as it was) draws the very panel that is there, so the page keeps its elements and
    // their typed text: such a field shows the stored value again.
    for (const f of $$('#right input[data-field], #right textarea[data-field], #file-name')) {
      if (f.type !== 'checkbox' && f.value !== f.defaultValue) f.value = f.defaultValue;
    }
  }, 0);
}

function panelChange(t) {
  const file = activeFile();
  if (!file) return;
  if (t.id === 'file-name') {
    const name = t.value.trim();
    if (name && name !== file.name && canEdit(file)) send({ op: 'rename_file', id: file.id, name });
    else render();
    return;
  }
  if (t.id === 'fmt') {
    S.fmt = t.value;
    return renderRight(file, curPage(file));
  }
  if (t.id === 'scale') {
    S.scale = Number(t.value);
    return;
  }
  if (t.id === 'show-resolved') {
    S.showResolved = t.checked;
    return renderRight(file, curPage(file));
  }
  const project = projectById(file.project_id);
  if (t.id === 'private' && project) return send({ op: 'update_project', id: project.id, private: t.checked });
  if (t.dataset.access && project) {
    const access = (project.access || []).filter((id) => id !== t.dataset.access);
    if (t.checked) access.push(t.dataset.access);
    return send({ op: 'update_project', id: project.id, access });
  }
  if (t.dataset.share) {
    const ids = file.shared_with.filter((id) => id !== t.dataset.share);
    if (t.checked) ids.push(t.dataset.share);
    return send({ op: 'share_file', file_id: file.id, user_ids: ids });
  }
  if (t.dataset.field) editNode(t.dataset.field, t.type === 'checkbox' ? t.checked : t.value);
}
