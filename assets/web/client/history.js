// Undo and redo of one person's canvas changes in this tab. A step keeps only the nodes it
// changed, before and after, the child order of the parents involved, and the pins of the
// comments it moved (a deletion lets go of those on what it removes); undoing turns it into
// ordinary operations against the file as it is now, so others' changes meanwhile stay.
const WebHistory = (() => {
  'use strict';
  const { subtree } = typeof module === 'object' ? require('./rights.js') : Rights;
  const { changedFields } = typeof module === 'object' ? require('./apply.js') : Apply;
  const LIMIT = 100;
  const MERGE_MS = 1000;

  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

  // Deep equality; a key whose value is undefined counts as absent.
  function eq(a, b) {
    if (a === b) return true;
    if (Array.isArray(a) || Array.isArray(b)) {
      if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
      return a.every((v, i) => eq(v, b[i]));
    }
    if (!isObj(a) || !isObj(b)) return false;
    const ka = Object.keys(a).filter((k) => a[k] !== undefined);
    const kb = Object.keys(b).filter((k) => b[k] !== undefined);
    return ka.length === kb.length && ka.every((k) => b[k] !== undefined && eq(a[k], b[k]));
  }

  const parentOf = (n) => n.parent ?? null;

  // Child ids per parent (null for the roots), in node-list order.
  function childLists(nodes) {
    const out = new Map();
    for (const n of nodes) {
      const p = parentOf(n);
      if (!out.has(p)) out.set(p, []);
      out.get(p).push(n.id);
    }
    return out;
  }

  // The common case, quickly: the same ids in the same order under the same parents, so no child
  // order changed and only the nodes that differ count. Null when that does not hold.
  function sameShapeDiff(fileId, before, after) {
    if (before.length !== after.length) return null;
    const changes = [];
    for (let i = 0; i < after.length; i++) {
      const b = before[i];
      const a = after[i];
      if (a === b) continue;
      if (a.id !== b.id || parentOf(a) !== parentOf(b)) return null;
      if (!eq(a, b)) changes.push({ id: b.id, before: clone(b), after: clone(a) });
    }
    return { fileId, changes, orders: [], pins: [], key: null, at: 0 };
  }

  const spot = (c) => ({ node_id: c.node_id ?? null, x: c.x, y: c.y });

  // The pins of the comments in both lists that moved.
  function pinDiff(before, after) {
    const was = new Map(before.map((c) => [c.id, c]));
    const pins = [];
    for (const c of after) {
      const b = was.get(c.id);
      if (!b) continue;
      was.delete(c.id);
      if (!eq(spot(b), spot(c))) pins.push({ id: c.id, before: spot(b), after: spot(c) });
    }
    return pins;
  }

  const empty = (s) => !s.changes.length && !s.orders.length && !(s.pins && s.pins.length);

  // The comment lists are optional; without them no pin is looked at.
  function diff(fileId, before, after, commentsBefore = [], commentsAfter = []) {
    const pins = pinDiff(commentsBefore, commentsAfter);
    const quick = sameShapeDiff(fileId, before, after);
    if (quick) {
      quick.pins = pins;
      return empty(quick) ? null : quick;
    }
    const afterById = new Map(after.map((n) => [n.id, n]));
    const beforeIds = new Set(before.map((n) => n.id));
    const involved = new Set();
    const changes = [];
    for (const b of before) {
      const a = afterById.get(b.id);
      if (a && eq(a, b)) continue;
      involved.add(parentOf(b));
      if (a) involved.add(parentOf(a));
      changes.push({ id: b.id, before: clone(b), after: a ? clone(a) : null });
    }
    for (const a of after) {
      if (beforeIds.has(a.id)) continue;
      involved.add(parentOf(a));
      changes.push({ id: a.id, before: null, after: clone(a) });
    }
    const kidsBefore = childLists(before);
    const kidsAfter = childLists(after);
    const kids = (lists, p) => lists.get(p) || [];
    // A move to the front changes no node, only its parent's child order. Each parent is compared
    // once, however many children it has.
    const compared = new Set();
    for (const a of after) {
      const p = parentOf(a);
      if (involved.has(p) || compared.has(p)) continue;
      compared.add(p);
      if (!eq(kids(kidsBefore, p), kids(kidsAfter, p))) involved.add(p);
    }
    const orders = [];
    for (const p of involved) {
      const b = kids(kidsBefore, p);
      const a = kids(kidsAfter, p);
      if (!eq(a, b)) orders.push({ parent: p, before: b, after: a });
    }
    const step = { fileId, changes, orders, pins, key: null, at: 0 };
    return empty(step) ? null : step;
  }

  // The current node with only the fields that changed from `from` to `to` set to `to`'s values;
  // styles change field by field.
  function merge(from, to, current) {
    if (!isObj(from) || !isObj(to) || !isObj(current)) return clone(to);
    const out = clone(current);
    for (const k of Object.keys(to)) {
      const f = from[k] === undefined ? null : from[k];
      const t = to[k];
      if (eq(f, t)) continue;
      out[k] = isObj(f) && isObj(t) && isObj(out[k]) ? merge(f, t, out[k]) : clone(t);
    }
    return out;
  }

  // The others' nodes that plan(step, nodes, undo) removes beyond the step's own: descendants
  // of the nodes it deletes that the step does not delete itself (someone put them there after
  // the change), as they are now, in list order, with the child order of each of their parents.
  // The step's next move the other way gives them back.
  function sweeps(step, nodes, undo, comments = []) {
    const current = new Set(nodes.map((n) => n.id));
    const own = new Set(step.changes.filter((c) => (undo ? c.before : c.after) === null && current.has(c.id)).map((c) => c.id));
    const gone = new Set();
    const allGone = new Set();
    for (const id of own) {
      for (const s of subtree(nodes, id)) {
        allGone.add(s);
        if (!own.has(s)) gone.add(s);
      }
    }
    const seen = new Set();
    const taken = [];
    for (const n of nodes) {
      if (!gone.has(n.id) || seen.has(n.id)) continue;
      seen.add(n.id);
      taken.push(clone(n));
    }
    const lists = childLists(nodes);
    const parents = [...new Set(taken.map(parentOf))];
    const orders = parents.map((p) => ({ parent: p, before: lists.get(p).slice(), after: lists.get(p).slice() }));
    // The deletion lets go of the comments pinned to anything it removes, the step's own nodes
    // included, keeping their x and y: the move back pins them again.
    const pins = comments.filter((c) => c.node_id != null && allGone.has(c.node_id))
      .map((c) => ({ id: c.id, before: { node_id: null, x: c.x, y: c.y }, after: spot(c) }));
    return { nodes: taken, orders, pins };
  }

  function plan(step, nodes, undo, comments = []) {
    const current = new Map(nodes.map((n) => [n.id, n]));
    const deletions = [];
    const revive = [];
    const upserts = [];
    // What the step changed in each node it merges: only those fields go out, so the server sets
    // them on the node as it stands there, where others may have changed other fields since.
    const fields = {};
    for (const c of step.changes) {
      const from = undo ? c.after : c.before;
      const to = undo ? c.before : c.after;
      const now = current.get(c.id);
      if (to === null) {
        if (now) deletions.push(c.id);
      } else if (!now) {
        // Back only when the step itself removed it; a node someone else removed stays gone.
        if (from === null) revive.push(clone(to));
      } else {
        const wanted = from === null ? clone(to) : merge(from, to, now);
        if (eq(wanted, now)) continue;
        if (from !== null) fields[c.id] = changedFields(from, to);
        upserts.push(wanted);
      }
    }
    // What the last move the other way took along comes back behind the step's own nodes, unless
    // a node with its id is there again (made since by someone else: theirs is newer).
    const swept = step.swept || { nodes: [], orders: [], pins: [] };
    const coming = new Set(revive.map((n) => n.id));
    for (const n of swept.nodes) {
      if (current.has(n.id) || coming.has(n.id)) continue;
      coming.add(n.id);
      revive.push(clone(n));
    }
    const gone = new Set();
    for (const id of deletions) for (const s of subtree(nodes, id)) gone.add(s);
    const present = new Set(nodes.filter((n) => !gone.has(n.id)).map((n) => n.id));
    // Parents first; nodes whose parent exists nowhere stay out, and their children with them.
    const revived = [];
    for (let pending = revive, took = true; took;) {
      took = false;
      const left = [];
      for (const n of pending) {
        const p = parentOf(n);
        if (p === null || present.has(p)) {
          present.add(n.id);
          revived.push(n);
          took = true;
        } else {
          left.push(n);
        }
      }
      pending = left;
    }
    const put = revived.concat(upserts.filter((n) => !gone.has(n.id)));
    const ops = [];
    if (deletions.length) ops.push({ op: 'delete_nodes', file_id: step.fileId, ids: deletions });
    if (put.length) {
      const op = { op: 'upsert_nodes', file_id: step.fileId, nodes: put };
      // Revived nodes are not in the file: they go in whole.
      const named = {};
      for (const n of put) if (Object.prototype.hasOwnProperty.call(fields, n.id) && !revived.includes(n)) named[n.id] = fields[n.id];
      if (Object.keys(named).length) op.fields = named;
      ops.push(op);
    }
    for (const o of step.orders.concat(swept.orders)) {
      if (o.parent !== null && !present.has(o.parent)) continue;
      const target = undo ? o.before : o.after;
      const now = nodes.filter((n) => parentOf(n) === o.parent && !gone.has(n.id)).map((n) => n.id);
      for (const n of put) if (parentOf(n) === o.parent && !now.includes(n.id)) now.push(n.id);
      const inTarget = new Set(target);
      const inNow = new Set(now);
      const wanted = target.filter((id) => inNow.has(id)).concat(now.filter((id) => !inTarget.has(id)));
      // Each moves to the end of the node list in turn, which rebuilds the order.
      if (!eq(wanted, now)) for (const id of wanted) ops.push({ op: 'reorder_node', file_id: step.fileId, id, to_front: true });
    }
    // Pins last, on the file as the operations before them leave it: the deletion lets go of the
    // comments on what it removes, and the nodes brought back are there to pin to. A comment
    // someone moved since keeps their pin.
    // The pins the last move the other way let go of go back whatever the direction, unless the
    // step itself moves that comment.
    const ownPins = new Set((step.pins || []).map((p) => p.id));
    const allPins = (step.pins || []).map((p) => [p, !undo])
      .concat((swept.pins || []).filter((p) => !ownPins.has(p.id)).map((p) => [p, true]));
    for (const [p, forward] of allPins) {
      const target = forward ? p.after : p.before;
      const source = forward ? p.before : p.after;
      const c = comments.find((k) => k.id === p.id);
      if (!c) continue;
      const now = spot(c);
      if (now.node_id !== null && gone.has(now.node_id)) now.node_id = null;
      if (eq(now, target) || !eq(now, source)) continue;
      if (target.node_id !== null && !present.has(target.node_id)) continue;
      ops.push({ op: 'pin_comment', file_id: step.fileId, comment_id: p.id, node_id: target.node_id, x: target.x, y: target.y });
    }
    return ops;
  }

  // Folds a later step of the same burst into an earlier one: earliest before, latest after.
  function absorb(into, later) {
    for (const c of later.changes) {
      const same = into.changes.find((k) => k.id === c.id);
      if (same) same.after = c.after; else into.changes.push(c);
    }
    into.changes = into.changes.filter((c) => !eq(c.before, c.after));
    for (const o of later.orders) {
      const same = into.orders.find((k) => k.parent === o.parent);
      if (same) same.after = o.after; else into.orders.push(o);
    }
    into.orders = into.orders.filter((o) => !eq(o.before, o.after));
    into.pins = into.pins || [];
    for (const p of later.pins || []) {
      const same = into.pins.find((k) => k.id === p.id);
      if (same) same.after = p.after; else into.pins.push(p);
    }
    into.pins = into.pins.filter((p) => !eq(p.before, p.after));
    into.at = later.at;
  }

  function create() {
    let undo = [];
    let redo = [];
    return {
      record(step, key = null, time = Date.now()) {
        if (!step) return;
        step.key = key ?? null;
        step.at = time;
        redo = [];
        const last = undo[undo.length - 1];
        if (last && step.key !== null && last.key === step.key && last.fileId === step.fileId && step.at - last.at <= MERGE_MS) {
          absorb(last, step);
          // A burst that came back to where it started leaves nothing to undo.
          if (empty(last)) undo.pop();
          return;
        }
        undo.push(step);
        if (undo.length > LIMIT) undo.shift();
      },
      // nodesOf(file id) gives the file's current nodes, or null when the file is gone;
      // commentsOf(file id) its comments.
      step(nodesOf, isRedo = false, commentsOf = () => []) {
        const from = isRedo ? redo : undo;
        const to = isRedo ? undo : redo;
        while (from.length) {
          const s = from.pop();
          const nodes = nodesOf(s.fileId);
          if (!nodes) continue;
          const comments = commentsOf(s.fileId) || [];
          const ops = plan(s, nodes, !isRedo, comments);
          // This move gives back what the last one took along and keeps what it takes itself.
          s.swept = sweeps(s, nodes, !isRedo, comments);
          to.push(s);
          if (ops.length) return { fileId: s.fileId, ops };
        }
        return null;
      },
      clear() {
        undo = [];
        redo = [];
      },
      get undoLen() { return undo.length; },
      get redoLen() { return redo.length; },
    };
  }

  return { LIMIT, MERGE_MS, eq, clone, diff, merge, plan, sweeps, create, subtree };
})();
if (typeof module === 'object') module.exports = WebHistory;
