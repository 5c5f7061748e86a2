// The page: a file chosen or dropped is checked by the checker's module in a
// worker of its own (a fresh instance per file, since the checker keeps
// process-wide state), which writes the file into the module's file system,
// runs the check and hands back the JSON listing and the classic report.
// Nothing is sent anywhere: the module and the grammars are inside marvek.js.
'use strict';

// ---- The worker ------------------------------------------------------------
// Its source is this function and the module's factory, joined into a blob,
// so that the page needs no request and also works opened from disk.
function marvekWorker() {
  const INPUT = '/check/input.ged';

  // The module with its standard streams caught: stdout whole, stderr cut
  // into segments at CR and LF (progress lines end in CR).
  async function instance(onErrSegment) {
    let out = [];
    let seg = [];
    const mod = await createMarvek({
      noInitialRun: true,
      preRun: [(m) => {
        m.FS.init(() => null, (c) => { if (c !== null) out.push(c); }, (c) => {
          if (c === null) return;
          if (c === 10 || c === 13) {
            onErrSegment(String.fromCharCode.apply(null, seg), c);
            seg = [];
          } else if (seg.length < 4096) {
            seg.push(c);
          }
        });
      }],
    });
    mod.takeOut = () => { const b = new Uint8Array(out); out = []; return b; };
    return mod;
  }

  // The exit status as a process would have it (exit(-2) ends with 254).
  function run(mod, args) {
    let status;
    try {
      status = mod.callMain(args);
    } catch (e) {
      if (!e || typeof e.status !== 'number') throw e;
      status = e.status;
    }
    return ((status % 256) + 256) % 256;
  }

  // Records in the file: lines that start with level 0.
  function countRecords(a) {
    let n = 0;
    let i = a.length >= 3 && a[0] === 0xef && a[1] === 0xbb && a[2] === 0xbf ? 3 : 0;
    if (i < a.length && a[i] === 0x30) n++;
    for (; i < a.length - 1; i++) {
      const c = a[i];
      if ((c === 10 || c === 13) && a[i + 1] === 0x30) n++;
    }
    return n;
  }

  async function listGrammars() {
    const mod = await instance(() => {});
    run(mod, ['--list-grammars']);
    const text = new TextDecoder().decode(mod.takeOut());
    postMessage({ op: 'grammars', grammars: text.split('\n').filter(Boolean).map((l) => {
      const [name, version] = l.split('\t');
      return { name, version };
    }) });
  }

  async function check(msg) {
    const data = new Uint8Array(await msg.file.arrayBuffer());
    const nRecords = countRecords(data);
    let phase = 0;
    let last = -1;
    let lastPost = 0;
    const messages = [];
    const mod = await instance((s, end) => {
      if (end === 13 && /^-?[0-9]+ *$/.test(s)) {
        const n = parseInt(s, 10);
        if (phase === 0 && n < last) phase = 1;
        last = n;
        const now = Date.now();
        if (now - lastPost > 100) {
          lastPost = now;
          postMessage({ op: 'progress', phase, done: n, total: nRecords });
        }
      } else if (s !== '') {
        messages.push(s);
      }
    });
    mod.FS.mkdir('/check');
    mod.FS.chdir('/check');
    const stream = mod.FS.open(INPUT, 'w');
    mod.FS.write(stream, data, 0, data.length, 0, true);
    mod.FS.close(stream);
    postMessage({ op: 'progress', phase: 0, done: 0, total: nRecords });
    const t0 = performance.now();
    const status = run(mod, [INPUT, msg.grammar, msg.name, String(msg.limit)]);
    const ms = performance.now() - t0;
    const read = (p) => { try { return mod.FS.readFile(p, { encoding: 'binary' }); } catch (e) { return null; } };
    const json = status <= 1 ? read('/check/listing.json') : null;
    const report = status <= 1 ? read('/check/listing-report.TXT') : null;
    const fatal = messages.filter((m) => m.startsWith('MARVEK:  ')).join('\n');
    postMessage({ op: 'done', status, ms, json, report, fatal },
      [json, report].filter(Boolean).map((a) => a.buffer));
  }

  self.onmessage = (e) => {
    const msg = e.data;
    const job = msg.op === 'list' ? listGrammars() : check(msg);
    job.catch((err) => postMessage({ op: 'failed', error: String(err && err.message || err) }));
  };
}

// ---- The page --------------------------------------------------------------

const KINDS = [
  ['syntax', 'Syntax errors'],
  ['tag', 'Tag violations'],
  ['cardinality', 'Cardinality'],
  ['xref', 'Cross-reference errors'],
  ['value', 'Value errors'],
  ['extension', 'Extensions'],
];
const SHOWN_AT_ONCE = 100;
const $ = (id) => document.getElementById(id);

let workerUrl = null;
let worker = null;
let current = null;  // { file, bytes (once read), listing, urls }

function makeWorker() {
  if (!workerUrl) {
    // The factory refers to the script's own place, which a blob has not.
    const src = 'var _scriptDir = undefined;\nvar createMarvek = ' + createMarvek.toString() + ';\n(' + marvekWorker.toString() + ')();\n';
    workerUrl = URL.createObjectURL(new Blob([src], { type: 'text/javascript' }));
  }
  return new Worker(workerUrl);
}

function fail(text) {
  $('progress-area').hidden = true;
  const f = $('failure');
  f.textContent = text;
  f.hidden = false;
}

function reportName(name, ext) {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + ext;
}

function loadGrammars() {
  const w = makeWorker();
  w.onerror = (e) => fail('The checker could not start: ' + (e.message || 'the worker failed'));
  w.onmessage = (e) => {
    if (e.data.op === 'failed') fail('The checker could not start: ' + e.data.error);
    if (e.data.op !== 'grammars') return;
    const sel = $('grammar');
    for (const g of e.data.grammars) {
      const o = document.createElement('option');
      o.value = g.name;
      o.textContent = g.name + ' (' + g.version + ')';
      sel.appendChild(o);
    }
    w.terminate();
  };
  w.postMessage({ op: 'list' });
}

function checkFile(file) {
  if (worker) worker.terminate();
  if (current) for (const u of current.urls) URL.revokeObjectURL(u);
  current = { file, bytes: null, listing: null, urls: [] };
  // The page's own copy, for the lines around each finding, read meanwhile.
  current.reading = file.arrayBuffer().then((b) => new Uint8Array(b), () => null);
  $('failure').hidden = true;
  $('result').hidden = true;
  $('progress-area').hidden = false;
  $('progress').value = 0;
  $('progress-label').textContent = 'Reading ' + file.name + '…';
  const limit = Math.max(0, Math.min(32767, parseInt($('limit').value, 10) || 0));
  const mine = current;
  worker = makeWorker();
  worker.onmessage = (e) => {
    if (mine !== current) return;
    const m = e.data;
    if (m.op === 'progress') showProgress(m);
    else if (m.op === 'done') finished(mine, m);
    else if (m.op === 'failed') fail('The check could not run: ' + m.error);
  };
  worker.onerror = (e) => fail('The check could not run: ' + (e.message || 'the worker failed'));
  worker.postMessage({ op: 'check', file, name: file.name, grammar: $('grammar').value, limit });
}

function showProgress(m) {
  const p = $('progress');
  if (m.phase === 0) {
    p.value = m.total > 0 ? 0.85 * Math.min(1, m.done / m.total) : 0;
    $('progress-label').textContent = 'Checking records: ' + m.done.toLocaleString('en') + ' of ' +
      m.total.toLocaleString('en');
  } else {
    p.value = 0.9;
    $('progress-label').textContent = 'Checking cross-references…';
  }
}

async function finished(mine, m) {
  worker.terminate();
  worker = null;
  if (!m.json) {
    fail((m.fatal || 'The file could not be checked.') + ' (status ' + m.status + ')');
    return;
  }
  $('progress').value = 1;
  const text = new TextDecoder().decode(m.json);
  const listing = JSON.parse(text);
  mine.listing = listing;
  mine.bytes = await mine.reading;
  if (mine !== current) return;
  mine.ms = m.ms;
  window.marvekLastCheckMs = m.ms;  // the check's own time, for the bench
  window.marvekLastCheckMs = m.ms;  // the check's own time, for the bench
  const jsonUrl = URL.createObjectURL(new Blob([m.json], { type: 'application/json' }));
  const reportUrl = URL.createObjectURL(new Blob([m.report], { type: 'text/plain' }));
  mine.urls.push(jsonUrl, reportUrl);
  show(mine, jsonUrl, reportUrl);
}

// ---- The result ------------------------------------------------------------

function show(run, jsonUrl, reportUrl) {
  const l = run.listing;
  $('result-file').textContent = run.file.name;
  $('declared-version').textContent = l.declared_version === null ? 'none' : 'GEDCOM ' + l.declared_version;
  $('grammar-used').textContent = l.grammar + (l.signature ? ' (' + l.signature + ')' : '');
  for (const k of ['tag', 'syntax', 'xref', 'value', 'extension'])
    $('count-' + k).textContent = String(l.counts[k]);
  const r = $('download-report');
  r.href = reportUrl;
  r.download = reportName(run.file.name, '.TXT');
  const j = $('download-json');
  j.href = jsonUrl;
  j.download = reportName(run.file.name, '.json');

  const byKind = new Map(KINDS.map(([k]) => [k, []]));
  for (const f of l.findings) (byKind.get(f.kind) || byKind.set(f.kind, []).get(f.kind)).push(f);

  const filter = $('filter');
  filter.replaceChildren(filter.querySelector('legend'));
  const sections = $('sections');
  sections.replaceChildren();
  for (const [kind, title] of KINDS) {
    const list = byKind.get(kind);
    if (!list.length) continue;
    const id = 'show-' + kind;
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.id = id;
    box.dataset.kind = kind;
    label.append(box, ' ' + title + ' (' + list.length.toLocaleString('en') + ')');
    filter.appendChild(label);

    const sec = document.createElement('section');
    sec.className = 'kind';
    sec.dataset.kind = kind;
    const h = document.createElement('h3');
    h.textContent = title + ' (' + list.length.toLocaleString('en') + ')';
    const ol = document.createElement('ol');
    ol.className = 'findings';
    sec.append(h, ol);
    sections.appendChild(sec);
    box.addEventListener('change', () => { sec.hidden = !box.checked; });
    appendFindings(run, ol, list, 0, sec);
  }
  if (!l.findings.length) {
    const p = document.createElement('p');
    p.textContent = 'No findings.';
    sections.appendChild(p);
  }
  $('progress-area').hidden = true;
  $('result').hidden = false;
  $('result-heading').focus({ preventScroll: true });
}

function appendFindings(run, ol, list, from, sec) {
  const to = Math.min(list.length, from + SHOWN_AT_ONCE);
  for (let i = from; i < to; i++) ol.appendChild(findingItem(run, list[i]));
  const old = sec.querySelector('button.more');
  if (old) old.remove();
  if (to < list.length) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'more';
    b.textContent = 'Show ' + Math.min(SHOWN_AT_ONCE, list.length - to) + ' more of ' +
      (list.length - to).toLocaleString('en');
    b.addEventListener('click', () => {
      appendFindings(run, ol, list, to, sec);
      const items = ol.children;
      if (items[to]) items[to].querySelector('.where').focus();
    });
    sec.appendChild(b);
  }
}

function findingItem(run, f) {
  const li = document.createElement('li');
  li.className = 'finding';
  li.dataset.kind = f.kind;
  li.dataset.line = f.line === null ? '' : String(f.line);
  const where = document.createElement('span');
  where.className = 'where';
  where.tabIndex = -1;
  where.textContent = f.line === null ? 'no line' : 'line ' + f.line;
  const msg = document.createElement('span');
  msg.className = 'message';
  msg.textContent = f.message;
  li.append(where, ': ', msg);
  if (f.offset !== null && f.line !== null) li.appendChild(context(run.bytes, f.offset, f.line));
  return li;
}

// ---- The lines around a finding ---------------------------------------------

const decoder = new TextDecoder('utf-8');
const LINE_SHOWN = 240;

function isEnd(c) { return c === 10 || c === 13; }

// Start of the line before the one starting at `at` (-1: none).
function previousStart(a, at) {
  if (at <= 0) return -1;
  let i = at - 1;
  if (a[i] === 10 && i > 0 && a[i - 1] === 13) i--;
  while (i > 0 && !isEnd(a[i - 1])) i--;
  return i;
}

// End of the line starting at `at` (its terminator's first byte).
function lineEnd(a, at) {
  let i = at;
  while (i < a.length && !isEnd(a[i])) i++;
  return i;
}

// Start of the line after the one starting at `at` (-1: none).
function nextStart(a, at) {
  let i = lineEnd(a, at);
  if (i >= a.length) return -1;
  i += a[i] === 13 && a[i + 1] === 10 ? 2 : 1;
  return i < a.length ? i : -1;
}

function lineText(a, at) {
  const end = Math.min(lineEnd(a, at), at + LINE_SHOWN * 4);
  let s = decoder.decode(a.subarray(at, end));
  if (s.length > LINE_SHOWN) s = s.slice(0, LINE_SHOWN) + '…';
  return s;
}

function context(a, offset, line) {
  const pre = document.createElement('pre');
  pre.className = 'context';
  if (!a || offset > a.length) return pre;
  const rows = [];
  const before = previousStart(a, offset);
  if (before >= 0) rows.push([line - 1, before, false]);
  rows.push([line, offset, true]);
  const after = nextStart(a, offset);
  if (after >= 0) rows.push([line + 1, after, false]);
  const width = String(line + 1).length;
  for (const [n, at, mine] of rows) {
    const span = document.createElement('span');
    if (mine) span.className = 'this';
    span.textContent = String(n).padStart(width) + '  ' + lineText(a, at) + (mine ? '' : '\n');
    if (mine) pre.appendChild(span);
    else pre.append(span);
  }
  return pre;
}

// ---- Choosing a file ----------------------------------------------------------

function start() {
  if (typeof createMarvek !== 'function') {
    fail('The checker (marvek.js) did not load.');
    return;
  }
  $('file').addEventListener('change', (e) => {
    const f = e.target.files && e.target.files[0];
    e.target.value = '';  // the same file chosen again is checked again
    if (f) checkFile(f);
  });
  // A file dropped beside the zone is checked too, not opened by the browser.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    const f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (f) checkFile(f);
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', () => drop.classList.remove('over'));
  $('result-heading').tabIndex = -1;
  loadGrammars();
}

start();
