// The dashboard: the person's teams and the files of the current team.
function teamFiles() {
  return S.V.files.filter((f) => {
    const p = projectById(f.project_id);
    return p && p.team_id === S.team && fileRole(S.me, f) && !f.archived;
  });
}

function renderHome() {
  const teams = S.V.teams.filter((t) => t.members.some((m) => m.user_id === S.me));
  const team = teams.find((t) => t.id === S.team);
  const nav = teams.map((t) => `<div class="row${t.id === S.team ? ' on' : ''}" data-team="${esc(t.id)}">${esc(t.name)}</div>`).join('');
  setHTML($('#homenav'), `<div class="label">TEAMS</div>${nav || '<div class="muted">No team</div>'}`);
  const files = teamFiles().sort((a, b) => b.updated - a.updated);
  const cards = files.map((f) => `<div class="filecard" data-open="${esc(f.id)}"><div class="name">${esc(f.name)}</div>`
    + `<div class="muted">${esc((projectById(f.project_id) || {}).name || '')} · ${esc(ago(f.updated))}</div></div>`).join('');
  setHTML($('#dash'), `<h2>Recent</h2><p class="muted">${esc(team ? team.name : 'No team')}</p>`
    + `<div class="grid">${cards || '<p class="muted">No files yet.</p>'}</div>`);
  setHTML($('#homeai'), '');
}

function setupHome() {
  $('#home').addEventListener('click', (e) => {
    const open = e.target.closest('[data-open]');
    if (open) return openFile(open.dataset.open);
    const team = e.target.closest('[data-team]');
    if (team) {
      S.team = team.dataset.team;
      S.proj = null;
      store.set('tc-team', S.team);
      render();
    }
  });
}
