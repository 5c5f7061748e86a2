// Times the command line (--format=json) and the page in headless Chromium on
// one file, best of three runs each, and prints both with their ratio.
//   node bench/web.mjs FILE WORKDIR   (run by bench/web)
import { execFileSync } from 'node:child_process';
import { statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { serve, launch, openPage, checkInPage } = await import(path.join(root, 'tests/web/page.mjs'));
const [file, work] = process.argv.slice(2);
const bin = process.env.MARVEK_BIN || path.join(root, 'build/bin/marvek');
const RUNS = 3;

function cli() {
  const t = process.hrtime.bigint();
  try {
    execFileSync(bin, ['--format=json', '-q', file], { stdio: ['ignore', 'ignore', 'inherit'] });
  } catch (e) {
    if (e.status !== 1) throw e;
  }
  return Number(process.hrtime.bigint() - t) / 1e6;
}

const server = await serve(path.join(root, 'web/dist'));
const browser = await launch(process.env.CHROMIUM || '/usr/bin/chromium', path.join(work, 'profile'));
try {
  const page = await openPage(browser, server.url);
  const cliMs = [];
  const pageMs = [];
  const checkMs = [];
  for (let i = 0; i < RUNS; i++) {
    cliMs.push(cli());
    const shown = await checkInPage(page, file);
    if (shown.failed) throw new Error('the page could not check the file: ' + shown.failure);
    pageMs.push(shown.ms);
    checkMs.push(await page.evaluate(() => window.marvekLastCheckMs));
  }
  const best = (a) => Math.min(...a);
  const mb = statSync(file).size / 1e6;
  const fmt = (ms) => (ms / 1000).toFixed(2) + ' s';
  console.log(`file: ${path.basename(file)}, ${mb.toFixed(1)} MB; best of ${RUNS}`);
  console.log(`command line (--format=json): ${fmt(best(cliMs))}`);
  console.log(`page, file chosen to result shown: ${fmt(best(pageMs))}`);
  console.log(`page, the check in its worker: ${fmt(best(checkMs))}`);
  const ratio = best(pageMs) / best(cliMs);
  console.log(`ratio page/command line: ${ratio.toFixed(2)} (${ratio <= 3 ? 'within' : 'over'} three times)`);
} finally {
  await browser.close();
  server.close();
}
