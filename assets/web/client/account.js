// The account windows: changing the password, the devices signed in, and inviting people.
const REACH = 'Can’t reach the server. Try again.';
const NO_INVITES = 'Invites are not available on this server yet.';
const ROLES = ['Editor', 'Commenter', 'Viewer', 'Owner'];

const errorOf = (res, fallback) => (res.data && typeof res.data.error === 'string' ? res.data.error : fallback);
const ownedTeams = () => Dash.myTeams(S.V, S.me).filter((t) => role(S.me, t.id) === 'Owner');
const dayOf = (t) => new Date(t * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

// Runs an account request; a network failure calls `unreachable`, an ended session nothing
// more (the sign-in card is showing by then). The answer, or null.
async function accountCall(method, path, body, unreachable) {
  try {
    return await api(method, path, body);
  } catch (e) {
    if (!(e instanceof SessionEnded)) unreachable();
    return null;
  }
}

// The remove buttons of a list (`data-{attr}` holding the id): DELETE base + id, a toast when it
// fails, then the list again.
function removeOnClick(list, attr, base, refused, unreachable, reload) {
  list.addEventListener('click', async (e) => {
    const b = e.target.closest(`[data-${attr}]`);
    if (!b) return;
    b.disabled = true;
    const res = await accountCall('DELETE', base + encodeURIComponent(b.dataset[attr]), undefined, () => toast(unreachable));
    if (res && !res.ok) toast(refused);
    if (res) reload();
  });
}

function changePassword() {
  let busy = false;
  const veil = modal('<h3>Change password</h3><p class="muted">At least 10 characters. Your other devices are signed out; this browser stays signed in.</p>'
    + '<div class="form"><label>Current password<input id="pw-old" type="password" autocomplete="current-password"></label>'
    + '<label>New password<input id="pw-new" type="password" autocomplete="new-password"></label>'
    + '<label>New password again<input id="pw-again" type="password" autocomplete="new-password"></label></div>'
    + '<p id="pw-err" class="err"></p>', (veil) => {
    if (busy) return false;
    const err = $('#pw-err', veil);
    const next = $('#pw-new', veil).value;
    const problem = Dash.passwordProblem(next, $('#pw-again', veil).value);
    if (problem) {
      err.textContent = problem;
      return false;
    }
    busy = true;
    err.textContent = '';
    const change = (async () => {
      const res = await accountCall('POST', '/api/password', { old: $('#pw-old', veil).value, new: next }, () => { err.textContent = REACH; });
      busy = false;
      if (!res) return;
      if (res.ok && res.data && typeof res.data.token === 'string') {
        // This tab goes on with the new session; the browser's other tabs adopt it at their next 401.
        S.key = res.data.token;
        store.set('tc-key', S.key);
        veil.remove();
        toast('Password changed. Your other devices are signed out.');
      } else {
        err.textContent = errorOf(res, `Could not change the password (error ${res.status}).`);
      }
    })();
    // Requests that meet the old session's end meanwhile wait for the new key.
    S.rekey = change.finally(() => { S.rekey = null; });
    return false;
  });
  veil.addEventListener('input', () => {
    const err = $('#pw-err', veil);
    err.textContent = Dash.passwordNote(err.textContent, $('#pw-new', veil).value, $('#pw-again', veil).value);
  });
}

function myDevices() {
  const body = sheet('My devices');
  body.innerHTML = '<p class="muted">Where you are signed in. Signing out a device ends its session there.</p><div class="devs">Loading…</div>';
  const list = $('.devs', body);
  const load = async () => {
    const res = await accountCall('GET', '/api/sessions', undefined, () => { list.textContent = REACH; });
    if (!res) return;
    if (!res.ok || !res.data) {
      list.textContent = errorOf(res, `Could not load your devices (error ${res.status}).`);
      return;
    }
    const sessions = Dash.orderSessions(res.data.sessions);
    list.innerHTML = sessions.map((s) => {
      const [icon, kind] = Dash.kindOf(s.kind);
      const label = typeof s.label === 'string' && s.label ? s.label : kind;
      const created = Number(s.created) || 0;
      return `<div class="dev"><span class="ic">${icon}</span><div class="grow"><b>${esc(label)}</b>`
        + `<div class="muted" title="${esc(new Date(created * 1000).toLocaleString('en-US'))}">${esc(kind)} · active ${esc(ago(Number(s.last_seen) || 0))}</div></div>`
        + (s.current === true ? '<span class="muted">This device</span>' : `<button data-end="${esc(s.id)}">Sign out</button>`) + '</div>';
    }).join('') || '<p class="muted">No sessions.</p>';
  };
  removeOnClick(list, 'end', '/api/sessions/', 'Could not sign out that device', 'Can’t reach the server', load);
  load();
}

function invitePeople() {
  const owned = ownedTeams();
  if (!owned.length) return;
  const pre = owned.find((t) => t.id === S.team) || owned[0];
  const body = sheet('Invite people');
  body.innerHTML = '<p class="muted">They get an email with a link to set their password and join the team.</p><div class="form">'
    + `<select id="inv-team">${owned.map((t) => `<option value="${esc(t.id)}"${t === pre ? ' selected' : ''}>${esc(t.name)}</option>`).join('')}</select>`
    + '<div class="invrow"><input id="inv-email" type="email" placeholder="name@company.com" autocomplete="off">'
    + `<select id="inv-role">${ROLES.map((r) => `<option>${r}</option>`).join('')}</select></div>`
    + '<button id="inv-send" class="primary">Send invite</button></div><p id="inv-msg"></p>'
    + '<div class="label">PENDING INVITES</div><div class="invs"></div>';
  const msg = $('#inv-msg', body);
  const list = $('.invs', body);
  const say = (text, ok) => {
    msg.textContent = text;
    msg.className = ok ? 'ok' : 'err';
  };
  const team = () => $('#inv-team', body).value;

  const load = async () => {
    list.textContent = 'Loading…';
    const res = await accountCall('GET', '/api/invites?team_id=' + encodeURIComponent(team()), undefined, () => { list.textContent = REACH; });
    if (!res) return;
    if (res.status === 404) {
      list.textContent = NO_INVITES;
      return;
    }
    if (!res.ok || !res.data) {
      list.textContent = errorOf(res, `Could not load the invites (error ${res.status}).`);
      return;
    }
    const invites = (Array.isArray(res.data.invites) ? res.data.invites : []).filter((i) => i && isId(i.id));
    list.innerHTML = invites.map((i) => {
      const user = S.V && S.V.users.find((u) => u.id === i.invited_by);
      const by = user ? user.name : String(i.invited_by ?? '');
      return `<div class="inv"><div class="grow"><b>${esc(i.email)}</b><div class="muted">${esc(i.role)} · invited by ${esc(by)}`
        + ` · expires ${esc(dayOf(Number(i.expires) || 0))}</div></div><button data-cancel="${esc(i.id)}">Cancel</button></div>`;
    }).join('') || '<p class="muted">No pending invites.</p>';
  };

  let sending = false;
  const sendInvite = async () => {
    const field = $('#inv-email', body);
    const email = field.value.trim();
    if (!Dash.emailOk(email)) return say('Enter an email address.', false);
    if (sending) return;
    sending = true;
    say('', true);
    const res = await accountCall('POST', '/api/invites', { email, team_id: team(), role: $('#inv-role', body).value },
      () => say(REACH, false));
    sending = false;
    if (!res) return;
    if (res.ok) {
      field.value = '';
      say(`Invite sent to ${email}`, true);
      load();
    } else {
      say(res.status === 404 ? NO_INVITES : errorOf(res, `Could not send the invite (error ${res.status}).`), false);
    }
  };

  $('#inv-send', body).addEventListener('click', sendInvite);
  removeOnClick(list, 'cancel', '/api/invites/', 'Could not cancel the invite', 'Could not cancel the invite', load);
  body.addEventListener('keydown', (e) => { if (e.key === 'Enter' && e.target.id === 'inv-email') sendInvite(); });
  $('#inv-team', body).addEventListener('change', load);
  $('#inv-email', body).focus();
  load();
}
