// Serving the built page on 127.0.0.1 and driving it in headless Chromium,
// for the browser test and the bench.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The findings of each kind the test compares.
export const SHOWN_PER_KIND = 5;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.gmr': 'text/plain', '.facts': 'text/plain' };

// A static server of dir on 127.0.0.1 at a free port; resolves to { url, close }.
export function serve(dir) {
  const server = http.createServer(async (req, res) => {
    const u = new URL(req.url, 'http://127.0.0.1');
    const rel = path.normalize(decodeURIComponent(u.pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = path.join(dir, rel.endsWith('/') ? rel + 'index.html' : rel);
    if (!file.startsWith(path.resolve(dir))) { res.writeHead(403).end(); return; }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => server.close(),
  })));
}

export function launch(executablePath, userDataDir) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath, args, headless: true, defaultViewport: { width: 1000, height: 1400 },
    protocolTimeout: 600000 });
}

// Opens the page and waits until it has listed the shipped grammars.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('#grammar option').length > 1, { timeout: 60000 });
  return page;
}

// Chooses the file through the page's file chooser and waits for its result;
// resolves to what the page shows.
export async function checkInPage(page, file, timeout = 600000) {
  const input = await page.$('#file');
  await page.evaluate(() => { document.getElementById('result').hidden = true; document.getElementById('failure').hidden = true; });
  const started = Date.now();
  await input.uploadFile(file);
  await page.waitForFunction(() => !document.getElementById('result').hidden || !document.getElementById('failure').hidden,
    { timeout, polling: 50 });
  const ms = Date.now() - started;
  const shown = await page.evaluate((n) => {
    const $ = (id) => document.getElementById(id);
    if (!$('failure').hidden) return { failed: true, failure: $('failure').textContent };
    const counts = {};
    for (const k of ['tag', 'syntax', 'xref', 'value', 'extension']) counts[k] = Number($('count-' + k).textContent);
    const kinds = {};
    for (const sec of document.querySelectorAll('#sections section.kind')) {
      const items = [...sec.querySelectorAll('li.finding')].slice(0, n);
      const h = sec.querySelector('h3').textContent;
      kinds[sec.dataset.kind] = {
        count: Number(h.slice(h.lastIndexOf('(') + 1, -1).replace(/,/g, '')),
        first: items.map((li) => ({ line: li.dataset.line, message: li.querySelector('.message').textContent })),
      };
    }
    const declared = $('declared-version').textContent;
    return {
      failed: false,
      file: $('result-file').textContent,
      counts,
      declared: declared === 'none' ? null : declared.replace(/^GEDCOM /, ''),
      grammar: $('grammar-used').textContent.split(' ')[0],
      kinds,
      contexts: [...document.querySelectorAll('pre.context')].slice(0, 50).map((p) => p.textContent),
    };
  }, SHOWN_PER_KIND);
  shown.ms = ms;
  return shown;
}
