// The local mirror of the operations the page sends, applied to its view at once; the server's
// next answer replaces the view anyway.
const Apply = (() => {
  'use strict';
  const { subtree } = typeof module === 'object' ? require('./rights.js') : Rights;
  const copy = (v) => JSON.parse(JSON.stringify(v));

  // A node's fields by name, as an upsert_nodes names those its sender changed ("fields"): the
  // node's keys, style members as "style.fill". Its id names it and who put it in is the
  // server's to say: neither is a field.
  const FIELDS = ['parent', 'kind', 'name', 'x', 'y', 'w', 'h', 'style.fill', 'style.stroke', 'style.stroke_width',
    'style.radius', 'style.opacity', 'style.color', 'style.font_size', 'style.font_weight', 'style.text_align',
    'style.layout', 'style.align_items', 'style.gap', 'style.padding', 'style.fill_width', 'style.hug_width',
    'style.hug_height', 'style.absolute', 'text', 'visible', 'locked', 'tag', 'page'];
  const KNOWN = new Set(FIELDS);
  // A field's value in a node; absent and null are one (no parent, no fill).
  function fieldOf(n, name) {
    const v = name.startsWith('style.') ? (n.style || {})[name.slice(6)] : n[name];
    return v === undefined ? null : v;
  }

  // The names of the fields in which two nodes differ.
  function changedFields(a, b) {
    return FIELDS.filter((f) => fieldOf(a, f) !== fieldOf(b, f));
  }

  // A copy of `now` with the named fields of `from`; a name that is no field gives `from` whole.
  function withFields(now, from, names) {
    if (!names.every((f) => KNOWN.has(f))) return copy(from);
    const out = copy(now);
    for (const f of names) {
      const v = fieldOf(from, f);
      if (f.startsWith('style.')) (out.style = out.style || {})[f.slice(6)] = v;
      else out[f] = v;
    }
    return out;
  }

  // Applies the operation to the view in place. Operations for files the view does not hold, and
  // kinds that show only after the server's answer, change nothing.
  function applyLocal(V, op) {
    const file = V.files.find((f) => f.id === (op.file_id ?? op.id));
    if (op.op === 'update_project') {
      const p = V.projects.find((q) => q.id === op.id);
      if (!p) return;
      if (op.name != null) p.name = op.name;
      if (op.private != null) p.private = op.private;
      if (op.access != null) p.access = op.access.slice();
      return;
    }
    if (!file) return;
    switch (op.op) {
      case 'upsert_nodes':
        // A node the operation names the fields of gets only those; the others go in whole.
        for (const n of op.nodes) {
          const at = file.nodes.findIndex((m) => m.id === n.id);
          const names = op.fields && Object.prototype.hasOwnProperty.call(op.fields, n.id) ? op.fields[n.id] : null;
          if (at >= 0) file.nodes[at] = names ? withFields(file.nodes[at], n, names) : copy(n);
          else file.nodes.push(copy(n));
        }
        break;
      case 'reorder_node': {
        const at = file.nodes.findIndex((m) => m.id === op.id);
        if (at < 0) break;
        const [n] = file.nodes.splice(at, 1);
        if (op.to_front) file.nodes.push(n); else file.nodes.unshift(n);
        break;
      }
      case 'delete_nodes': {
        const gone = new Set();
        for (const id of op.ids) for (const s of subtree(file.nodes, id)) gone.add(s);
        file.nodes = file.nodes.filter((n) => !gone.has(n.id));
        // Comments stay where they were, no longer pinned to the removed nodes.
        for (const c of file.comments || []) if (c.node_id != null && gone.has(c.node_id)) c.node_id = null;
        break;
      }
      case 'set_pages': file.pages = copy(op.pages); break;
      case 'delete_page': file.pages = file.pages.filter((p) => p.id !== op.page_id); break;
      case 'add_comment':
        if (!file.comments.some((c) => c.id === op.comment.id)) file.comments.push(copy(op.comment));
        break;
      case 'reply_comment': {
        const c = file.comments.find((k) => k.id === op.comment_id);
        if (c && !c.replies.some((r) => r.id === op.reply.id)) c.replies.push(copy(op.reply));
        break;
      }
      case 'resolve_comment': {
        const c = file.comments.find((k) => k.id === op.comment_id);
        if (c) c.resolved = op.resolved;
        break;
      }
      case 'pin_comment': {
        const c = file.comments.find((k) => k.id === op.comment_id);
        if (c) Object.assign(c, { node_id: op.node_id ?? null, x: op.x, y: op.y });
        break;
      }
      case 'rename_file': file.name = op.name; break;
      case 'share_file': file.shared_with = op.user_ids.slice(); break;
      case 'create_link': file.links.push(copy(op.link)); break;
      case 'revoke_link':
        for (const l of file.links) if (l.token === op.token) l.revoked = true;
        break;
      default: break;
    }
  }

  return { applyLocal, changedFields, withFields, FIELDS };
})();
if (typeof module === 'object') module.exports = Apply;
