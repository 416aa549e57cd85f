// The dashboard's lists and texts without the DOM: which files a person sees in a team, the
// sections, search, filters and sorts, the head lines, avatars, the agents at work, the text
// copied for an agent, and the checks of the account windows.
const Dash = (() => {
  'use strict';
  const node = typeof module === 'object';
  const R = node ? require('./rights.js') : Rights;
  const H = node ? require('./helpers.js') : Helpers;

  const DASH_SORTS = [['edited', 'Last edited'], ['name', 'Name'], ['project', 'Project']];
  const FILTERS = [['all', 'All files'], ['design', 'Designs'], ['prototype', 'Prototypes'], ['ai', 'Claude working']];
  // The kinds of signed-in sessions, as "My devices" shows them.
  const KIND = { web: ['🌐', 'Browser'], app: ['💻', 'Desktop app'], mcp: ['✦', 'AI agent (MCP)'] };
  const kindOf = (k) => KIND[k] || ['•', 'Session'];
  const COPY_LIMIT = 30;
  const ACTIVITY_LINES = 6;

  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  const projectOf = (V, file) => V.projects.find((p) => p.id === file.project_id);
  const projectName = (V, file) => (projectOf(V, file) || {}).name || '';

  const myTeams = (V, me) => V.teams.filter((t) => t.members.some((m) => m.user_id === me));

  // The first letters of the first two words, upper case; "?" without any.
  function initials(name) {
    const words = String(name ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
    const out = words.map((w) => [...w][0]).join('').toUpperCase();
    return out || '?';
  }

  const canCreate = (V, me, teamId) => ['Owner', 'Editor'].includes(R.role(V, me, teamId));

  const teamProjects = (V, me, teamId) => V.projects.filter((p) => p.team_id === teamId && R.canSeeProject(V, me, p));

  // Every file of the team the person has a role on, archived ones too.
  function teamFiles(V, me, teamId) {
    return V.files.filter((f) => {
      const p = projectOf(V, f);
      return p && p.team_id === teamId && R.fileRole(V, me, f);
    });
  }

  // Files shared with the person in projects they cannot see (or without a project).
  function sharedOnly(V, me) {
    return V.files.filter((f) => (f.shared_with || []).includes(me) && !R.canSeeProject(V, me, projectOf(V, f)));
  }

  // Agents at work in a file: their presence records with something they work on.
  const agentsAt = (V, fileId) => V.presence.filter((p) => p.file_id === fileId && p.is_agent && p.working_on.length);

  function searchHit(V, file, q) {
    if (H.matches(file.name, q) || H.matches(projectName(V, file), q)) return true;
    return R.realPages(file).some((p) => H.matches(p.name, q));
  }

  // Newest first; ties keep the order they came in (the sort is stable).
  function sortFiles(V, files, sort) {
    const out = files.slice();
    const newest = (a, b) => b.updated - a.updated;
    if (sort === 'name') out.sort((a, b) => a.name.localeCompare(b.name));
    else if (sort === 'project') out.sort((a, b) => projectName(V, a).localeCompare(projectName(V, b)) || newest(a, b));
    else out.sort(newest);
    return out;
  }

  // The list the dashboard shows for st = {team, proj, nav, filter, sort, q}: `all` before the
  // filter (the head counts it), `files` after the filter and sort.
  function dashList(V, me, st) {
    let all = st.nav === 'shared' ? sharedOnly(V, me) : teamFiles(V, me, st.team);
    if (st.nav === 'archive') all = all.filter((f) => f.archived);
    else if (st.nav !== 'shared') all = all.filter((f) => !f.archived);
    if (st.proj) all = all.filter((f) => f.project_id === st.proj);
    if (String(st.q ?? '').trim()) all = all.filter((f) => searchHit(V, f, st.q));
    let files = all;
    if (st.filter === 'design') files = all.filter((f) => f.kind === 'Design');
    else if (st.filter === 'prototype') files = all.filter((f) => f.kind === 'Prototype');
    else if (st.filter === 'ai') files = all.filter((f) => agentsAt(V, f.id).length);
    return { all, files: sortFiles(V, files, st.sort) };
  }

  // The head's title and sub-line; `project` is set when a project is shown.
  function head(V, me, st, allCount) {
    const team = V.teams.find((t) => t.id === st.team);
    const teamName = team ? team.name : 'No team';
    const project = st.proj ? V.projects.find((p) => p.id === st.proj) : null;
    if (st.nav === 'activity') return { title: 'Claude activity', sub: teamName + ' · what AI agents did lately' };
    if (project) return { title: project.name, sub: `${teamName} · ${plural(allCount, 'file')}`, project };
    if (st.nav === 'shared') return { title: 'Shared with me', sub: `${plural(allCount, 'file')} people shared with you` };
    if (st.nav === 'archive') return { title: 'Archive', sub: `${teamName} · ${plural(allCount, 'archived file')}` };
    const live = teamFiles(V, me, st.team).filter((f) => !f.archived).length;
    return { title: 'Recent', sub: `${teamName} · ${plural(live, 'file')} in ${plural(teamProjects(V, me, st.team).length, 'project')}` };
  }

  function emptyText(st) {
    const q = String(st.q ?? '').trim();
    if (q) return `Nothing found for “${q}”.`;
    if (st.filter !== 'all') return 'No files match this filter.';
    if (st.nav === 'archive') return 'The archive is empty. Archive a file from its ⋯ menu.';
    if (st.nav === 'shared') return 'Nobody has shared a single file with you yet.';
    if (st.proj) return 'This project is empty – add a file with “New file”.';
    return 'No files yet.';
  }

  // The avatars of a file: ✦ for an agent at work or among its editors, then the first letters
  // of up to three people who edited it (two beside the ✦), else of its creator.
  function avatars(V, file) {
    const agent = agentsAt(V, file.id).length > 0 || file.editors.some((e) => e.agent);
    const people = [];
    for (const e of file.editors) if (!e.agent && !people.includes(e.user_id)) people.push(e.user_id);
    if (!people.length && file.created_by) people.push(file.created_by);
    const out = agent ? [{ mark: '✦', title: 'Claude' }] : [];
    for (const id of people.slice(0, agent ? 2 : 3)) {
      const name = R.uname(V, id);
      out.push({ mark: ([...name.trim()][0] || '?').toUpperCase(), title: name });
    }
    return out;
  }

  // The sidebar's line for a project: an agent at work in one of its files, else the number of
  // its files that are not archived (blank for none).
  function projectNote(V, me, project) {
    const files = V.files.filter((f) => f.project_id === project.id && R.fileRole(V, me, f));
    for (const f of files) {
      const a = agentsAt(V, f.id)[0];
      if (a) return { agent: a.name || 'AI agent' };
    }
    const n = files.filter((f) => !f.archived).length;
    return { count: n ? String(n) : '' };
  }

  // What a file's menu offers the person.
  function fileMenu(V, me, file) {
    const items = [['open', 'Open']];
    const edit = R.canEdit(V, me, file);
    if (edit) {
      items.push(['rename', 'Rename'], file.kind === 'Prototype' ? ['design', 'Mark as design'] : ['prototype', 'Mark as prototype'],
        file.archived ? ['restore', 'Restore from archive'] : ['archive', 'Move to archive']);
    }
    items.push(['copy', '✦ Copy for Claude']);
    if (edit && file.archived) items.push(['delete', 'Delete forever']);
    return items;
  }

  function nameList(names) {
    if (names.length < 2) return names.join('');
    return names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
  }

  // Agents at work, grouped by name: their files and one item per presence record.
  function liveAgents(V) {
    const groups = new Map();
    for (const p of V.presence) {
      if (!p.is_agent || !p.working_on.length) continue;
      const file = V.files.find((f) => f.id === p.file_id);
      if (!file) continue;
      const name = p.name || 'AI agent';
      if (!groups.has(name)) groups.set(name, { name, user: p.user_id, files: [], items: [] });
      const g = groups.get(name);
      if (!g.files.includes(file)) g.files.push(file);
      const first = file.nodes.find((n) => n.id === p.working_on[0]);
      const boards = new Set();
      for (const id of p.working_on) {
        const n = file.nodes.find((m) => m.id === id);
        if (n) boards.add(R.artboardOf(file, n).id);
      }
      const what = first ? first.name || first.kind : 'layers';
      g.items.push({ file, text: `Editing ${what}` + (boards.size > 1 ? ` on ${boards.size} artboards` : '') });
    }
    return [...groups.values()];
  }

  function workingLine(group) {
    const n = group.files.length;
    return `Working in ${n === 1 ? 'one file' : n + ' files'}: ${nameList(group.files.map((f) => f.name))}. `
      + 'Your edits there may be overwritten.';
  }

  // The right panel's recent lines: the live items first, then the newest activity entries, at
  // most six in all.
  function recentLines(V, live) {
    const items = live.flatMap((g) => g.items);
    const entries = V.activity.slice().sort((a, b) => b.at - a.at);
    return { live: items.slice(0, ACTIVITY_LINES), entries: entries.slice(0, Math.max(0, ACTIVITY_LINES - items.length)) };
  }

  const newestFirst = (V) => V.activity.slice().sort((a, b) => b.at - a.at);

  function sameDay(a, b) {
    const x = new Date(a * 1000);
    const y = new Date(b * 1000);
    return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
  }

  // The text handed to an agent: the team, then the first files of the list as shown.
  function copyDashboard(V, st, files, at = H.now()) {
    const team = V.teams.find((t) => t.id === st.team);
    const text = `Tarvo Canvas dashboard – ${team ? team.name : 'No team'} (Team: ${st.team || ''})\n`;
    if (!files.length) return text;
    return text + files.slice(0, COPY_LIMIT).map((f) => {
      const agent = agentsAt(V, f.id)[0];
      return `- ${f.name} · ${projectName(V, f)} · edited ${H.ago(f.updated, at)}`
        + (agent ? ` · ${agent.name || 'AI agent'} working` : '') + `\n  File: ${f.id}`;
    }).join('\n') + '\n';
  }

  // The choosable projects of the New file window.
  const fileProjects = (V, me, teamId) => (canCreate(V, me, teamId) ? teamProjects(V, me, teamId) : []);

  // A desktop-sized white artboard with the record's defaults, as a new file starts.
  function desktopArtboard(id) {
    return {
      id, parent: null, kind: 'Artboard', name: 'Desktop', x: 0, y: 0, w: 1440, h: 900, text: '', visible: true, locked: false,
      tag: '', updated_by: '', page: '',
      style: {
        absolute: false, align_items: 'Start', color: '#111111', fill: '#ffffff', fill_width: false, font_size: 16, font_weight: 400,
        gap: 0, hug_height: false, hug_width: false, layout: 'Free', opacity: 1, padding: 0, radius: 0, stroke: null,
        stroke_width: 0, text_align: 'Start',
      },
    };
  }

  // The operations that make a new file: one desktop artboard, the server adds the first page.
  function newFileOps(id, projectId, name, kind, artboard) {
    const ops = [{ op: 'create_file', id, project_id: projectId, name, nodes: [artboard], pages: [], comments: [] }];
    if (kind === 'Prototype') ops.push({ op: 'set_file_kind', id, kind: 'Prototype' });
    return ops;
  }

  // One at-sign with text before it and a dot after it, and no white space.
  function emailOk(s) {
    const parts = String(s).split('@');
    return !/\s/.test(s) && parts.length === 2 && parts[0].length > 0 && parts[1].includes('.');
  }

  function passwordProblem(next, again) {
    if ([...next].length < 10) return 'The new password needs at least 10 characters.';
    if (next !== again) return 'The new passwords are not the same.';
    return null;
  }

  // What the password window says once its fields change: its complaint stays while it still
  // holds and goes once the fields are mended, as does an answer about what they held before.
  const passwordNote = (shown, next, again) => (shown && passwordProblem(next, again) === shown ? shown : '');

  // Sessions with good ids: this one first, then by last use, newest first.
  function orderSessions(list) {
    return (Array.isArray(list) ? list : []).filter((s) => s && H.isId(s.id))
      .sort((a, b) => (b.current === true) - (a.current === true) || (Number(b.last_seen) || 0) - (Number(a.last_seen) || 0));
  }

  return {
    DASH_SORTS, FILTERS, KIND, kindOf, myTeams, initials, canCreate, teamProjects, teamFiles, sharedOnly, agentsAt,
    sortFiles, dashList, head, emptyText, avatars, projectNote, fileMenu, liveAgents, workingLine, recentLines, newestFirst,
    sameDay, copyDashboard, fileProjects, desktopArtboard, newFileOps, emailOk, passwordProblem, passwordNote, orderSessions,
    plural,
  };
})();
if (typeof module === 'object') module.exports = Dash;
