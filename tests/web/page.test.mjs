// The page in headless Chromium, served from 127.0.0.1: files opened through
// its own file chooser give the counts and findings the command line's JSON
// gives for them, one file after another.
//
//   node --test tests/web/page.test.mjs
// MARVEK_WEB_DIST (web/dist), MARVEK_BIN (build/bin/marvek), CHROMIUM
// (/usr/bin/chromium) and MARVEK_WEB_ARTIFACTS (build-web/artifacts) may
// name other places. Skips when the page, the program or the browser is
// missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serve, launch, openPage, checkInPage, SHOWN_PER_KIND } from './page.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const dist = process.env.MARVEK_WEB_DIST || path.join(root, 'web/dist');
const bin = process.env.MARVEK_BIN || path.join(root, 'build/bin/marvek');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const artifacts = process.env.MARVEK_WEB_ARTIFACTS || path.join(root, 'build-web/artifacts');
const corpus = path.resolve(root, '../shared/corpus');

const missing = [[dist + '/index.html', 'the built page'], [bin, 'the command line'], [chromium, 'chromium']]
  .filter(([p]) => !existsSync(p)).map(([, what]) => what);
const skip = missing.length ? 'missing: ' + missing.join(', ') : false;

// What the command line says of a file.
function cliJson(file) {
  let out;
  try {
    out = execFileSync(bin, ['--format=json', '-q', file], { maxBuffer: 1 << 30 });
  } catch (e) {
    if (e.status !== 1) throw e;  // 1: findings
    out = e.stdout;
  }
  return JSON.parse(out.toString('utf8'));
}

// The command line's findings as the page shows them: per kind, the first ones.
function expected(listing) {
  const shown = {};
  for (const f of listing.findings) {
    const a = (shown[f.kind] ||= { count: 0, first: [] });
    a.count++;
    if (a.first.length < SHOWN_PER_KIND) a.first.push({ line: f.line === null ? '' : String(f.line), message: f.message });
  }
  return {
    counts: listing.counts,
    declared: listing.declared_version,
    grammar: listing.grammar,
    kinds: shown,
  };
}

let server, browser, page, work;

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(tmpdir(), 'marvek-web-'));
  server = await serve(dist);
  browser = await launch(chromium, path.join(work, 'profile'));
  page = await openPage(browser, server.url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A file with one fault of each of several kinds, small enough to read.
const malformed = [
  '0 HEAD', '1 SOUR TEST', '1 GEDC', '2 VERS 5.5.1', '2 FORM LINEAGE-LINKED', '1 CHAR UTF-8',
  '1 SUBM @U1@', '0 @U1@ SUBM', '1 NAME Someone', '0 @I1@ INDI', '1 NAME John /Smith/',
  '1 SEX Q', '1 FAMS @F9@', '1 BIRT', '3 DATE 1 JAN 1900', '1 _CUSTOM x', '1  NOTE two  blanks',
  '0 @I1@ INDI', '1 NAME Twice /Defined/', '0 TRLR', '',
].join('\n');

const cases = [
  ['royal92', path.join(corpus, 'samples/royal92.ged')],
  ['pres2020', path.join(corpus, 'samples/pres2020.ged')],
  ['a 7.0 file', path.join(corpus, 'gedcom70/maximal70.ged')],
  ['a malformed file', null],
];

test('each file gives the command line\'s counts and first findings, one after another', { skip }, async (t) => {
  let previous = null;
  for (const [what, given] of cases) {
    let file = given;
    if (!file) {
      file = path.join(work, 'malformed.ged');
      writeFileSync(file, malformed);
    }
    await t.test(what, async () => {
      const want = expected(cliJson(file));
      const got = await checkInPage(page, file);
      assert.equal(got.file, path.basename(file));
      assert.deepEqual(got.counts, want.counts);
      assert.equal(got.declared, want.declared);
      assert.equal(got.grammar, want.grammar);
      assert.deepEqual(got.kinds, want.kinds);
      if (previous) assert.notDeepEqual(got.counts, previous.counts, 'the second file shows its own result');
      previous = got;
      if (!given) {
        // Each kind of fault shows, with the faulty line among the lines around it.
        for (const k of ['syntax', 'value', 'xref', 'extension']) assert.ok(got.kinds[k], k);
        assert.ok(got.contexts.some((c) => c.includes('1 SEX Q')), 'the line of a finding is shown');
      }
    });
  }
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, 'page-result.png'), fullPage: false });
});

test('the downloads are the classic report and the JSON of the file checked', { skip }, async () => {
  const file = path.join(corpus, 'samples/pres2020.ged');
  await checkInPage(page, file);
  const dir = path.join(work, 'downloads');
  mkdirSync(dir, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  const links = [];
  for (const id of ['download-report', 'download-json']) {
    const name = await page.$eval('#' + id, (a) => a.download);
    await page.click('#' + id);
    const p = path.join(dir, name);
    for (let i = 0; i < 100 && !existsSync(p); i++) await new Promise((r) => setTimeout(r, 100));
    links.push({ name, text: readFileSync(p, 'utf8') });
  }
  assert.equal(links[0].name, 'pres2020.TXT');
  assert.match(links[0].text, /THIS EVALUATION IS BASED ON .* GRAMMAR/);
  assert.equal(links[1].name, 'pres2020.json');
  // The whole listing is the command line's, but for the file's name: the page knows no folder.
  assert.deepEqual(JSON.parse(links[1].text), { ...cliJson(file), file: 'pres2020.ged' });
});

test('a file that cannot be checked is said to be so, and the page goes on', { skip }, async () => {
  const file = path.join(work, 'utf16.ged');
  writeFileSync(file, Buffer.from('\ufeff0 HEAD\n0 TRLR\n', 'utf16le'));
  const got = await checkInPage(page, file);
  assert.equal(got.failed, true);
  assert.match(got.failure, /MARVEK: {2}/);
  const again = await checkInPage(page, path.join(corpus, 'samples/minimal55.ged'));
  assert.deepEqual(again.counts, cliJson(path.join(corpus, 'samples/minimal55.ged')).counts);
});

test('opened from disk, the page checks a file and asks nothing of any server', { skip }, async () => {
  const local = await browser.newPage();
  const requests = [];
  local.on('request', (r) => requests.push(r.url()));
  await local.goto(pathToFileURL(path.join(dist, 'index.html')).href, { waitUntil: 'load' });
  await local.waitForFunction(() => document.querySelectorAll('#grammar option').length > 1, { timeout: 60000 });
  const file = path.join(corpus, 'samples/minimal551.ged');
  const got = await checkInPage(local, file);
  assert.deepEqual(got.counts, cliJson(file).counts);
  await local.close();
  const elsewhere = requests.filter((u) => !/^(file|blob|data):/.test(u));
  assert.deepEqual(elsewhere, []);
});

test('served, the page loads only its own files', { skip }, async () => {
  const fresh = await browser.newPage();
  const requests = [];
  fresh.on('request', (r) => requests.push(r.url()));
  await fresh.goto(server.url, { waitUntil: 'load' });
  await checkInPage(fresh, path.join(corpus, 'samples/minimal55.ged'));
  await fresh.close();
  const elsewhere = requests.filter((u) => !u.startsWith(server.url) && !/^(blob|data):/.test(u));
  assert.deepEqual(elsewhere, []);
  assert.ok(requests.some((u) => u.endsWith('/marvek.js')));
});
