// The tab bar: the dashboard tab, the open files, the connection pill, the account and theme menus.
function agentsIn(fileId) {
  return S.V ? S.V.presence.filter((p) => p.file_id === fileId && p.is_agent && p.working_on.length) : [];
}

function pillText() {
  if (S.status !== ONLINE) return S.status || 'Connecting…';
  if (S.home || !S.active) return ONLINE;
  const others = S.V.presence.filter((p) => p.file_id === S.active && p.client !== CLIENT).length;
  return `${ONLINE} · ${others + 1} here`;
}

function renderTabs() {
  const el = $('#tabs');
  const tabs = S.V ? S.tabs.map((id) => fileById(id)).filter(Boolean) : [];
  const online = S.status === ONLINE;
  const pill = pillText();
  const user = meUser();
  const first = user && user.name.trim() ? user.name.trim().split(/\s+/)[0] : 'Account';
  const dark = document.documentElement.dataset.theme === 'dark';
  let html = `<div class="tab home${S.home ? ' active' : ''}" data-tab="home" title="All projects and files">Dashboards</div>`;
  // The file tabs share what room the controls leave; their names shorten with "…", never wrap,
  // and the tabs that would be narrower than TAB_MIN go into the "more" menu (fitTabs).
  html += '<div class="tablist">';
  for (const f of tabs) {
    const active = !S.home && f.id === S.active;
    const agents = agentsIn(f.id);
    const title = esc(f.name) + (agents.length ? ' – ' + esc(agents.map((a) => a.name).join(', ')) + ' is working here' : '');
    html += `<div class="tab${active ? ' active' : ''}" data-tab="${esc(f.id)}" title="${title}">`
      + `${active ? '' : '<span class="ficon">▢</span>'}<span class="name">${esc(f.name)}</span>`
      + (agents.length ? '<span class="wave"><i></i><i></i><i></i></span>' : '')
      + `<button class="x" data-close="${esc(f.id)}" title="Close tab">×</button></div>`;
  }
  html += '</div><button class="tab-more" title="More tabs" hidden></button>'
    + '<button class="tab-new" data-tab="home" title="Open another file">+</button><div class="spacer"></div>';
  html += `<div class="pill" id="pill" title="${online ? 'Connected to the team server' : esc(pill)}">`
    + `<span class="dot${online ? '' : ' off'}"></span><span>${esc(pill)}</span></div>`;
  html += '<button id="download" title="Download the desktop app">Download app</button>';
  if (S.V) html += `<button id="account" title="${esc(user ? user.name : 'Account')}"><span class="name">${esc(first)}</span> ▾</button>`;
  if (!S.home) html += `<button id="toggle-right" title="Show or hide the right panel">▥</button>`;
  html += `<button id="theme" title="Theme">${dark ? '☾' : '☀'}</button>`;
  setHTML(el, html);
  fitTabs();
}

// The least width of a file tab, at which its name still reads.
const TAB_MIN = 120;

// Shows as many file tabs as fit at TAB_MIN or wider (the active one always among them) and
// puts the others into the "more" menu. Measured again when the bar or the window changes.
function fitTabs(force = false) {
  const el = $('#tabs');
  const list = $('.tablist', el);
  const more = $('.tab-more', el);
  if (!list || !more) return;
  // The window's width stands for the bar's and is read without laying the page out.
  const key = el._html + '|' + window.innerWidth;
  if (!force && el._fitted === key) return;
  // A bar out of sight has no width to share; it is fitted once it shows.
  el._fitted = el.clientWidth ? key : null;
  const tabs = $$('.tab', list);
  tabs.forEach((t) => { t.hidden = false; });
  more.hidden = true;
  if (list.scrollWidth <= list.clientWidth + 1) return;
  more.hidden = false;
  // As wide as it can get, so the tabs measured for still fit once it names the count.
  more.textContent = `» ${tabs.length}`;
  const gap = parseFloat(getComputedStyle(list).columnGap) || 0;
  const room = list.clientWidth;
  const fit = Math.max(1, Math.floor((room + gap) / (TAB_MIN + gap)));
  const active = tabs.findIndex((t) => t.classList.contains('active'));
  const shown = new Set(tabs.slice(0, fit).map((t, i) => i));
  if (active >= fit) {
    shown.delete(fit - 1);
    shown.add(active);
  }
  tabs.forEach((t, i) => { t.hidden = !shown.has(i); });
  const hidden = tabs.length - shown.size;
  more.textContent = `» ${hidden}`;
  more.title = `${hidden} more ${hidden === 1 ? 'tab' : 'tabs'}`;
}

function moreTabsMenu(x, y) {
  const hidden = $$('#tabs .tablist .tab[hidden]');
  const html = hidden.map((t) => `<div data-mi="${esc(t.dataset.tab)}" title="${esc(t.title)}">`
    + `<span class="ell">${esc($('.name', t).textContent)}</span></div>`).join('');
  const m = menu(x, y, html, (id) => openFile(id));
  // Long names make a wide menu; it stays inside the window.
  m.style.left = Math.max(8, Math.min(x, window.innerWidth - 8 - m.offsetWidth)) + 'px';
}

function openFile(id) {
  if (!fileById(id)) return;
  if (!S.tabs.includes(id)) S.tabs.push(id);
  store.set('tc-tabs', JSON.stringify(S.tabs));
  if (S.active !== id) {
    S.sel = null;
    S.focusComment = null;
  }
  S.active = id;
  S.home = false;
  history.replaceState(null, '', '#' + id);
  render();
  if (!S.view[id]) fit();
}

function closeTab(id) {
  const at = S.tabs.indexOf(id);
  if (at < 0) return;
  S.tabs.splice(at, 1);
  store.set('tc-tabs', JSON.stringify(S.tabs));
  if (S.active !== id) return render();
  if (S.tabs.length) return openFile(S.tabs[Math.min(at, S.tabs.length - 1)]);
  showHome();
}

function showHome() {
  S.home = true;
  S.active = null;
  S.sel = null;
  history.replaceState(null, '', location.pathname + location.search);
  render();
}

function accountMenu(x, y) {
  const user = meUser();
  const head = user ? `<div class="head"><b>${esc(user.name)}</b><br>${esc(user.email)}</div>` : '';
  const owner = S.V.teams.some((t) => t.members.some((m) => m.user_id === S.me && m.role === 'Owner'));
  const items = '<div data-mi="password">Change password</div><div data-mi="devices">My devices</div>'
    + (owner ? '<div data-mi="invite">Invite people</div>' : '') + '<div data-mi="signout">Sign out</div>';
  menu(x, y, head + items, (pick) => {
    if (pick === 'password') changePassword();
    else if (pick === 'devices') myDevices();
    else if (pick === 'invite') invitePeople();
    else if (pick === 'signout') signout();
  });
}

function themeMenu(x, y) {
  menu(x, y, '<div data-mi="light">Light</div><div data-mi="dark">Dark</div><div data-mi="system">System</div>', (pick) => {
    store.set('tc-theme', pick);
    applyTheme();
    renderTabs();
  });
}

function setupTabs() {
  window.addEventListener('resize', () => fitTabs());
  document.fonts.ready.then(() => fitTabs(true));
  $('#tabs').addEventListener('click', (e) => {
    const close = e.target.closest('[data-close]');
    if (close) return closeTab(close.dataset.close);
    const tab = e.target.closest('[data-tab]');
    if (tab) return tab.dataset.tab === 'home' ? showHome() : openFile(tab.dataset.tab);
    const pill = e.target.closest('#pill');
    if (pill && !S.home && S.status === ONLINE) {
      const r = pill.getBoundingClientRect();
      return hereMenu(r.left, r.bottom + 4);
    }
    const btn = e.target.closest('button');
    if (!btn) return;
    const r = btn.getBoundingClientRect();
    if (btn.classList.contains('tab-more')) moreTabsMenu(r.left, r.bottom + 4);
    else if (btn.id === 'download') window.open('/download', '_blank');
    else if (btn.id === 'account') accountMenu(Math.max(8, r.right - 200), r.bottom + 4);
    else if (btn.id === 'theme') themeMenu(Math.max(8, r.right - 160), r.bottom + 4);
    else if (btn.id === 'toggle-right') {
      S.rightHidden = !S.rightHidden;
      store.set('tc-right', S.rightHidden ? '0' : '1');
      render();
    }
  });
}
