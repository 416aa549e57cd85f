// The dashboard: the team's projects and files in the sidebar and the file area, the agents at
// work in the right panel, the file menu and the windows that make files and projects.
const APPLE = /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent);
const CARD_W = 253;
const CARD_H = 150;
const ROW_W = 64;
const ROW_H = 40;
const OPEN_NEW_FILE_MS = 1500;
const COPIED = 'Copied – paste it to Claude';

// Line icons of the sidebar, drawn in the text colour.
const LINE_ICONS = {
  recent: '<circle cx="8" cy="8" r="6"/><path d="M8 4.5V8l2.5 1.5"/>',
  shared: '<circle cx="6" cy="6" r="2.5"/><path d="M1.5 13c.5-2.5 2.3-4 4.5-4s4 1.5 4.5 4M10.5 3.6a2.5 2.5 0 0 1 0 4.8M12 9.3c1.4.6 2.2 1.9 2.5 3.7"/>',
  archive: '<rect x="2" y="3" width="12" height="3" rx="1"/><path d="M3 6v7h10V6M6.5 9h3"/>',
  folder: '<path d="M2 4.5a1 1 0 0 1 1-1h3l1.5 1.5H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z"/>',
  lock: '<rect x="3" y="7" width="10" height="7" rx="1.5"/><path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2"/>',
};
const lineIcon = (name) => `<span class="ic" data-icon="${name}"><svg width="16" height="16" viewBox="0 0 16 16" fill="none" `
  + `stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round">${LINE_ICONS[name]}</svg></span>`;

const dashState = () => ({ team: S.team, proj: S.proj, nav: S.nav, filter: S.filter, sort: S.sort, q: S.q });
const mayCreate = () => Dash.canCreate(S.V, S.me, S.team);

// The root nodes of the file's first content page, scaled to fit the box and centred; artboards
// an agent is changing get an outline on cards. A margin of 40 would leave nothing of a list
// row's small preview, so small boxes keep a narrow one.
function previewHTML(file, w, h, outline) {
  const margin = Math.min(w, h) > 80 ? 40 : 8;
  const page = realPages(file)[0];
  const rs = page ? roots(file, page.id) : [];
  if (!rs.length) return `<div class="pv blank" style="width:${w}px;height:${h}px"></div>`;
  const x0 = Math.min(...rs.map((r) => r.x));
  const y0 = Math.min(...rs.map((r) => r.y));
  const cw = Math.max(1, Math.max(...rs.map((r) => r.x + r.w)) - x0);
  const ch = Math.max(1, Math.max(...rs.map((r) => r.y + r.h)) - y0);
  const s = Math.max(0.0001, Math.min((w - margin) / cw, (h - margin) / ch, 1));
  const tx = (w - cw * s) / 2 - x0 * s;
  const ty = (h - ch * s) / 2 - y0 * s;
  const kids = childMap(file);
  let inner = rs.map((r) => nodeHTML(r, kids, true)).join('');
  if (outline) {
    const busy = new Set();
    for (const a of Dash.agentsAt(S.V, file.id)) {
      for (const id of a.working_on) {
        const n = file.nodes.find((m) => m.id === id);
        if (n) busy.add(artboardOf(file, n).id);
      }
    }
    for (const r of rs.filter((q) => busy.has(q.id))) {
      inner += `<div class="pvai" style="left:${r.x}px;top:${r.y}px;width:${r.w}px;height:${r.h}px;outline-width:${1 / s}px"></div>`;
    }
  }
  return `<div class="pv" style="width:${w}px;height:${h}px"><div class="pvin" style="transform:translate(${tx}px,${ty}px) scale(${s})">`
    + `${inner}</div></div>`;
}

const avatarsHTML = (file) => '<span class="avs">' + Dash.avatars(S.V, file)
  .map((a) => `<i class="${a.mark === '✦' ? 'ai' : ''}" title="${esc(a.title)}">${esc(a.mark)}</i>`).join('') + '</span>';

function agentTag(file) {
  const a = Dash.agentsAt(S.V, file.id)[0];
  return a ? `<span class="tag ai"><span class="wave"><i></i><i></i><i></i></span>${esc(a.name || 'AI agent')}</span>` : '';
}

function cardHTML(file) {
  const busy = Dash.agentsAt(S.V, file.id).length > 0;
  const project = (projectById(file.project_id) || {}).name || '';
  return `<div class="filecard${busy ? ' busy' : ''}" data-open="${esc(file.id)}">`
    + `<div class="pvbox">${previewHTML(file, CARD_W, CARD_H, true)}<div class="tags">${agentTag(file)}`
    + `${file.kind === 'Prototype' ? '<span class="tag">Prototype</span>' : ''}</div>`
    + `<button class="more" data-more="${esc(file.id)}" title="More">⋯</button></div>`
    + `<div class="name">${esc(file.name)}</div>`
    + `<div class="meta"><span class="muted">${esc(project)} · edited ${esc(ago(file.updated))}</span>${avatarsHTML(file)}</div></div>`;
}

function rowHTML(file) {
  const project = (projectById(file.project_id) || {}).name || '';
  return `<div class="filerow" data-open="${esc(file.id)}">${previewHTML(file, ROW_W, ROW_H, false)}`
    + `<span class="name">${esc(file.name)}</span>${agentTag(file)}<span class="muted">${esc(project)}</span>`
    + `<span class="muted">${esc(file.kind)}</span><span class="muted">edited ${esc(ago(file.updated))}</span>`
    + `${avatarsHTML(file)}<button class="more" data-more="${esc(file.id)}" title="More">⋯</button></div>`;
}

function renderNav(teams, team) {
  const canMake = mayCreate();
  const files = Dash.teamFiles(S.V, S.me, S.team);
  const shared = Dash.sharedOnly(S.V, S.me).length;
  const archived = files.filter((f) => f.archived).length;
  const row = (attr, on, icon, label, note) => `<div class="row${on ? ' on' : ''}" ${attr}>${lineIcon(icon)}`
    + `<span class="grow">${label}</span><span class="note">${note}</span></div>`;
  let html = `<div class="teamsw" data-act="team" title="Switch team"><span class="ini">${esc(Dash.initials(team ? team.name : ''))}</span>`
    + `<span class="grow">${esc(team ? team.name : 'No team')}</span>${teams.length > 1 ? '<span class="chev">▾</span>' : ''}</div>`;
  html += row('data-nav="recent"', S.nav === 'recent' && !S.proj, 'recent', 'Recent', '')
    + row('data-nav="shared"', S.nav === 'shared', 'shared', 'Shared with me', shared ? String(shared) : '')
    + row('data-nav="archive"', S.nav === 'archive' && !S.proj, 'archive', 'Archive', archived ? String(archived) : '');
  html += `<div class="label projhead">PROJECTS${canMake ? '<button class="add" data-act="new-project" title="New project">+</button>' : ''}</div>`;
  const projects = Dash.teamProjects(S.V, S.me, S.team);
  for (const p of projects) {
    const note = Dash.projectNote(S.V, S.me, p);
    html += row(`data-proj="${esc(p.id)}"`, S.proj === p.id, p.private ? 'lock' : 'folder', esc(p.name),
      note.agent ? `<span class="agent">${esc(note.agent)}</span>` : note.count);
  }
  if (!projects.length) html += '<p class="muted">No projects yet.</p>';
  if (team && role(S.me, team.id) === 'Owner') html += '<button class="invite" data-act="invite">+ Invite members</button>';
  setHTML($('#homenav'), html);
}

function activityHTML() {
  const entries = Dash.newestFirst(S.V);
  if (!entries.length) return '<p class="empty muted">Nothing yet. When Claude or another agent edits a file through MCP, it shows here.</p>';
  return '<div class="acts">' + entries.map((a) => {
    const file = fileById(a.file_id);
    return `<div class="act"><b>${esc(a.text)}</b><div class="muted">${esc(file ? file.name : 'A file')} · ${esc(ago(a.at))} · `
      + `${esc(a.agent || 'AI agent')} for ${esc(uname(a.user_id))}</div></div>`;
  }).join('') + '</div>';
}

function renderDash(list) {
  const st = dashState();
  const hd = Dash.head(S.V, S.me, st, list.all.length);
  const canNew = mayCreate() || !!S.proj;
  const sortName = Dash.DASH_SORTS.find(([k]) => k === S.sort)[1];
  let html = `<div class="dhead"><div class="grow"><h2>${esc(hd.title)}${hd.project && hd.project.private ? ' <span class="badge">private</span>' : ''}</h2>`
    + `<p class="muted">${esc(hd.sub)}</p></div>`
    + `<div class="search"><input id="dash-q" type="search" placeholder="Search files" value="${esc(S.q)}" autocomplete="off">`
    + `<kbd>${APPLE ? '⌘K' : 'Ctrl K'}</kbd></div>`
    + `<div class="seg"><button data-view="grid" class="${S.list ? '' : 'on'}" title="Grid">▦</button>`
    + `<button data-view="list" class="${S.list ? 'on' : ''}" title="List">☰</button></div>`
    + `<button class="primary" data-act="new-file"${canNew ? '' : ' disabled'}>+ New file</button></div>`;
  if (S.nav === 'activity') {
    html += activityHTML();
  } else {
    html += '<div class="chips">' + Dash.FILTERS.map(([k, label]) => `<button data-filter="${k}" class="chip${S.filter === k ? ' on' : ''}">`
      + `${k === 'ai' ? '<span class="aidot"></span>' : ''}${label}</button>`).join('')
      + `<span class="grow"></span><button class="sort" data-act="sort">Sort by <b>${esc(sortName)}</b> ▾</button></div>`;
    if (!list.files.length) html += `<p class="empty muted">${esc(Dash.emptyText(st))}</p>`;
    else if (S.list) html += `<div class="list">${list.files.map(rowHTML).join('')}</div>`;
    else html += `<div class="grid">${list.files.map(cardHTML).join('')}</div>`;
  }
  // The search field keeps its focus and caret when the area is rebuilt around it.
  const q = $('#dash-q');
  const focused = q && document.activeElement === q ? [q.selectionStart, q.selectionEnd] : null;
  setHTML($('#dash'), html);
  const field = $('#dash-q');
  if (focused && field !== document.activeElement) {
    field.focus();
    field.setSelectionRange(focused[0], focused[1]);
  }
}

function renderClaude() {
  const live = Dash.liveAgents(S.V);
  const items = live.flatMap((g) => g.items);
  const lines = Dash.recentLines(S.V, live);
  const newest = Dash.newestFirst(S.V)[0];
  const today = items.length > 0 || (newest && Dash.sameDay(newest.at, now()));
  let html = `<div class="aihead"><b>Claude activity</b>${items.length ? `<span class="livepill">${items.length} live</span>` : ''}</div>`;
  for (const g of live) {
    html += `<div class="aicard"><div class="who"><span class="quad"><i></i><i></i><i></i><i></i></span><b>${esc(g.name)} is working</b></div>`
      + `<p>${esc(Dash.workingLine(g))}</p><a href="#" data-follow="${esc(g.user)}" data-file="${esc(g.files[0].id)}">Follow →</a></div>`;
  }
  html += `<div class="label recent">RECENT ACTIVITY${today ? '<span class="today">Today</span>' : ''}</div>`;
  for (const it of lines.live) html += `<div class="act"><b>${esc(it.text)}</b><div class="acc">${esc(it.file.name)} · now</div></div>`;
  for (const a of lines.entries) {
    const file = fileById(a.file_id);
    html += `<div class="act"><b>${esc(a.text)}</b><div class="muted">${esc(file ? file.name : 'A file')} · ${esc(ago(a.at))}</div></div>`;
  }
  if (!lines.live.length && !lines.entries.length) html += '<p class="muted">Nothing yet. When Claude works in a file through MCP, it shows here.</p>';
  html += '<button class="copydash" data-act="copy-dash">✦ Copy dashboard for Claude</button>'
    + '<a href="#" class="allact" data-act="all-activity">View all activity →</a>';
  setHTML($('#homeai'), html);
}

function renderHome() {
  const teams = Dash.myTeams(S.V, S.me);
  if (!teams.some((t) => t.id === S.team)) S.team = teams.length ? teams[0].id : null;
  const team = teams.find((t) => t.id === S.team);
  // A project the person can no longer see (or of another team) is let go.
  const proj = S.proj && projectById(S.proj);
  if (S.proj && (!proj || proj.team_id !== S.team || !canSeeProject(S.me, proj))) S.proj = null;
  renderNav(teams, team);
  renderDash(Dash.dashList(S.V, S.me, dashState()));
  renderClaude();
}

// ---- actions ----
function fileMenuAt(fileId, x, y) {
  const file = fileById(fileId);
  if (!file) return;
  const items = Dash.fileMenu(S.V, S.me, file).map(([k, label]) => `<div data-mi="${k}">${esc(label)}</div>`).join('');
  menu(x, y, items, (pick) => {
    const f = fileById(fileId);
    if (!f) return;
    if (pick === 'open') openFile(f.id);
    else if (pick === 'rename') renameFile(f);
    else if (pick === 'design' || pick === 'prototype') send({ op: 'set_file_kind', id: f.id, kind: pick === 'design' ? 'Design' : 'Prototype' });
    else if (pick === 'archive' || pick === 'restore') {
      send({ op: 'set_file_archived', id: f.id, archived: pick === 'archive' });
      toast(pick === 'archive' ? 'Moved to the archive' : 'Restored');
    } else if (pick === 'copy') {
      copyText(`File: ${f.id}\n`);
      toast(COPIED);
    } else if (pick === 'delete') deleteFile(f);
  });
}

function renameFile(file) {
  const win = modal(`<h3>Rename file</h3><input id="rn-name" value="${esc(file.name)}">`, (veil) => {
    const name = $('#rn-name', veil).value.trim();
    if (!name) return false;
    if (name !== file.name) send({ op: 'rename_file', id: file.id, name });
    return true;
  });
  $('#rn-name', win).select();
}

function deleteFile(file) {
  modal(`<h3>Delete “${esc(file.name)}” forever?</h3><p class="muted">Its pages, comments and review links go too. This can’t be undone.</p>`, () => {
    send({ op: 'delete_file', id: file.id });
    const at = S.tabs.indexOf(file.id);
    if (at >= 0) {
      S.tabs.splice(at, 1);
      store.set('tc-tabs', JSON.stringify(S.tabs));
      renderTabs();
    }
    return true;
  });
}

function newFileDialog() {
  const projects = Dash.fileProjects(S.V, S.me, S.team);
  if (!projects.length) return toast('Make a project first');
  const chosen = projects.find((p) => p.id === S.proj) || projects[0];
  const proto = S.filter === 'prototype';
  const options = projects.map((p) => `<option value="${esc(p.id)}"${p === chosen ? ' selected' : ''}>${esc(p.name)}</option>`).join('');
  const win = modal('<h3>New file</h3><div class="form"><label>Name<input id="nf-name" value="Untitled"></label>'
    + `<label>Project<select id="nf-project">${options}</select></label>`
    + `<label>Kind<select id="nf-kind"><option value="Design">Design</option><option value="Prototype"${proto ? ' selected' : ''}>Prototype</option>`
    + '</select></label></div>', (veil) => {
    const name = $('#nf-name', veil).value.trim();
    if (!name) return false;
    const id = newId();
    const ops = Dash.newFileOps(id, $('#nf-project', veil).value, name, $('#nf-kind', veil).value, Dash.desktopArtboard(newId()));
    for (const op of ops) send(op);
    setTimeout(() => { if (S.V && fileById(id)) openFile(id); }, OPEN_NEW_FILE_MS);
    return true;
  });
  $('#nf-name', win).select();
}

function newProjectDialog() {
  if (!mayCreate()) return;
  modal('<h3>New project</h3><div class="form"><input id="np-name" placeholder="Project name">'
    + '<label class="check"><input id="np-private" type="checkbox"> Private – only people I pick can see it</label></div>', (veil) => {
    const name = $('#np-name', veil).value.trim();
    if (!name) return false;
    send({ op: 'create_project', id: newId(), team_id: S.team, name, private: $('#np-private', veil).checked });
    return true;
  });
}

function teamMenu(x, y) {
  const teams = Dash.myTeams(S.V, S.me);
  if (teams.length < 2) return;
  menu(x, y, teams.map((t) => `<div data-mi="${esc(t.id)}"${t.id === S.team ? ' class="on"' : ''}>`
    + `<span class="ini">${esc(Dash.initials(t.name))}</span> ${esc(t.name)}</div>`).join(''), (pick) => {
    S.team = pick;
    S.proj = null;
    store.set('tc-team', pick);
    render();
  });
}

function sortMenu(x, y) {
  menu(x, y, Dash.DASH_SORTS.map(([k, label]) => `<div data-mi="${k}">${esc(label)}</div>`).join(''), (pick) => {
    S.sort = pick;
    store.set('tc-sort', pick);
    render();
  });
}

function copyDashboard() {
  const list = Dash.dashList(S.V, S.me, dashState());
  copyText(Dash.copyDashboard(S.V, dashState(), list.files));
  toast(COPIED);
}

function focusSearch() {
  const q = $('#dash-q');
  if (!q) return;
  q.focus();
  q.select();
}

function setupHome() {
  $('#home').addEventListener('click', (e) => {
    const el = e.target.closest('[data-more], [data-open], [data-nav], [data-proj], [data-act], [data-filter], [data-view], [data-follow]');
    if (!el || !S.V) return;
    const r = el.getBoundingClientRect();
    const d = el.dataset;
    if (d.more) return fileMenuAt(d.more, Math.max(8, r.right - 180), r.bottom + 4);
    if (d.open) return openFile(d.open);
    if (d.follow) {
      e.preventDefault();
      openFile(d.file);
      S.follow = d.follow;
      if (typeof focusAgent === 'function') focusAgent(d.follow);
      return;
    }
    if (d.nav) {
      S.nav = d.nav;
      S.proj = null;
    } else if (d.proj) {
      S.proj = d.proj;
      S.nav = 'recent';
    } else if (d.filter) {
      S.filter = d.filter;
    } else if (d.view) {
      S.list = d.view === 'list';
      store.set('tc-view', S.list ? 'list' : 'grid');
    } else if (d.act === 'team') return teamMenu(r.left, r.bottom + 4);
    else if (d.act === 'sort') return sortMenu(Math.max(8, r.right - 160), r.bottom + 4);
    else if (d.act === 'new-file') return newFileDialog();
    else if (d.act === 'new-project') return newProjectDialog();
    else if (d.act === 'invite') return invitePeople();
    else if (d.act === 'copy-dash') return copyDashboard();
    else if (d.act === 'all-activity') {
      e.preventDefault();
      S.nav = 'activity';
      S.proj = null;
    }
    render();
  });
  $('#dash').addEventListener('input', (e) => {
    if (e.target.id !== 'dash-q') return;
    S.q = e.target.value;
    render();
  });
  $('#dash').addEventListener('keydown', (e) => {
    if (e.target.id !== 'dash-q' || e.key !== 'Escape') return;
    S.q = '';
    render();
  });
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || !['f', 'k'].includes(e.key.toLowerCase())) return;
    if (!S.V || !S.home || $('#app').hidden || $('.veil')) return;
    e.preventDefault();
    focusSearch();
  });
}
