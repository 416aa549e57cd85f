// Who may do what, by the same rules as the server, over the client's view; and the tree
// lookups the screens share.
const Rights = (() => {
  'use strict';
  const MAX_STEPS = 256;

  function role(V, userId, teamId) {
    const team = V.teams.find((t) => t.id === teamId);
    const member = team && team.members.find((m) => m.user_id === userId);
    return member ? member.role : null;
  }

  function canSeeProject(V, userId, project) {
    if (!project) return false;
    const r = role(V, userId, project.team_id);
    if (!r) return false;
    if (r === 'Owner' || !project.private || project.owner_id === userId) return true;
    return (project.access || []).includes(userId);
  }

  // A file whose project is missing gives no role, even to people it is shared with: the
  // server refuses their comments and edits too.
  function fileRole(V, userId, file) {
    const project = V.projects.find((p) => p.id === file.project_id);
    if (!project) return null;
    const r = role(V, userId, project.team_id);
    if (canSeeProject(V, userId, project)) return r;
    if ((file.shared_with || []).includes(userId)) return r === 'Owner' || r === 'Editor' ? 'Editor' : 'Commenter';
    return null;
  }

  const canEdit = (V, userId, file) => ['Owner', 'Editor'].includes(fileRole(V, userId, file));
  const canComment = (V, userId, file) => ['Owner', 'Editor', 'Commenter'].includes(fileRole(V, userId, file));

  function uname(V, userId) {
    const user = V && V.users.find((u) => u.id === userId);
    return user ? user.name : 'Someone';
  }

  const byId = (file, id) => file.nodes.find((n) => n.id === id);

  // The node's position on the canvas: its own plus its ancestors'.
  function abs(file, node) {
    let x = node.x, y = node.y;
    let p = node.parent ? byId(file, node.parent) : null;
    for (let i = 0; p && i < MAX_STEPS; i++) {
      x += p.x;
      y += p.y;
      p = p.parent ? byId(file, p.parent) : null;
    }
    return { x, y };
  }

  function artboardOf(file, node) {
    let top = node;
    for (let i = 0; top && top.parent && i < MAX_STEPS; i++) {
      const up = byId(file, top.parent);
      if (!up) break;
      top = up;
    }
    return top;
  }

  // The id and all descendants' ids, breadth first.
  function subtree(nodes, id) {
    const kids = new Map();
    for (const n of nodes) {
      if (n.parent == null) continue;
      if (!kids.has(n.parent)) kids.set(n.parent, []);
      kids.get(n.parent).push(n.id);
    }
    const out = [id];
    const seen = new Set(out);
    for (let i = 0; i < out.length; i++) {
      for (const k of kids.get(out[i]) || []) {
        if (!seen.has(k)) {
          seen.add(k);
          out.push(k);
        }
      }
    }
    return out;
  }

  const roots = (file, pageId) => file.nodes.filter((n) => n.parent == null && n.page === pageId);
  const realPages = (file) => file.pages.filter((p) => !p.divider);

  // The remembered page of the file while it is still a content page, else the first one,
  // remembered in `pages` (file id → page id).
  function curPage(file, pages) {
    const real = realPages(file);
    const kept = real.find((p) => p.id === pages[file.id]);
    if (kept) return kept;
    if (real.length) pages[file.id] = real[0].id;
    return real[0] || null;
  }

  return { role, canSeeProject, fileRole, canEdit, canComment, uname, abs, artboardOf, subtree, roots, realPages, curPage };
})();
if (typeof module === 'object') module.exports = Rights;
