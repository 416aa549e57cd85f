// Small helpers without the DOM: ids, tokens, times, search folding, escaping, the browser label.
const Helpers = (() => {
  'use strict';
  const CROCK = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
  // Ids as the server takes them; colours as a hex code or a bare colour name.
  const ID_RE = /^[A-Za-z0-9_.:-]{1,64}$/;
  const HEX_RE = /^#[0-9a-fA-F]{3,8}$/;
  const NAME_RE = /^[A-Za-z]{1,24}$/;

  const isId = (v) => typeof v === 'string' && ID_RE.test(v);
  const isColor = (v) => typeof v === 'string' && (HEX_RE.test(v) || NAME_RE.test(v));

  function randomBytes(n) {
    const bytes = new Uint8Array(n);
    globalThis.crypto.getRandomValues(bytes);
    return bytes;
  }

  // 10 characters of milliseconds, most significant first, then 16 random characters.
  function newId(ms = Date.now()) {
    let t = Math.max(0, Math.floor(ms));
    let head = '';
    for (let i = 0; i < 10; i++) {
      head = CROCK[t % 32] + head;
      t = Math.floor(t / 32);
    }
    let tail = '';
    for (const b of randomBytes(16)) tail += CROCK[b % 32];
    return head + tail;
  }

  function newToken(n) {
    let out = '';
    for (const b of randomBytes(n)) out += b.toString(16).padStart(2, '0');
    return out;
  }

  const now = () => Math.floor(Date.now() / 1000);

  function ago(t, at = now()) {
    const d = at - t;
    if (d < 60) return 'just now';
    if (d < 3600) return Math.floor(d / 60) + ' min ago';
    if (d < 86400) return Math.floor(d / 3600) + 'h ago';
    if (d < 2 * 86400) return 'yesterday';
    if (d < 7 * 86400) return Math.floor(d / 86400) + ' days ago';
    return new Date(t * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
  }

  // Lower case without diacritical marks, so "Café" is found by "cafe".
  const fold = (s) => String(s ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

  function matches(name, query) {
    const hay = fold(name);
    return fold(query).split(/\s+/).filter(Boolean).every((w) => hay.includes(w));
  }

  const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ESC[c]);

  function browserLabel(ua) {
    const browser = ua.includes('Edg/') ? 'Edge' : ua.includes('OPR/') ? 'Opera' : ua.includes('Firefox/') ? 'Firefox'
      : ua.includes('Chrome/') ? 'Chrome' : ua.includes('Safari/') ? 'Safari' : 'Browser';
    const system = /iPhone|iPad/.test(ua) ? 'iOS' : ua.includes('Android') ? 'Android' : ua.includes('Mac OS X') ? 'macOS'
      : ua.includes('Windows') ? 'Windows' : ua.includes('Linux') ? 'Linux' : '';
    return system ? browser + ' on ' + system : browser;
  }

  const utf8 = new TextEncoder();

  // How many items from the front of the list go into one request whose JSON body stays under
  // `cap` bytes; at least one, so an item over the cap still goes, alone.
  function batchLength(items, cap) {
    let size = 2;
    let n = 0;
    for (; n < items.length; n++) {
      const bytes = utf8.encode(JSON.stringify(items[n])).length + 1;
      if (n > 0 && size + bytes > cap) break;
      size += bytes;
    }
    return n;
  }

  // "1 page", "2 pages": a count with its noun in the right number.
  const count = (n, noun, plural = noun + 's') => `${n} ${n === 1 ? noun : plural}`;

  return { CROCK, ID_RE, batchLength, count, HEX_RE, isId, isColor, newId, newToken, now, ago, fold, matches, esc, browserLabel };
})();
if (typeof module === 'object') module.exports = Helpers;
