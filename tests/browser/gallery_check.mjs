// Opens every page of a gallery in the system's chromium (headless, from
// file://) and checks what a visitor would see:
//   node gallery_check.mjs GALLERY_DIR SCREENSHOT_DIR
// Every page loads without a console error or a failed request, every
// thumbnail has loaded, every link names an existing file, the missing
// pictures' placeholders show their names, and no name became markup.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const [galleryDir, shotDir] = process.argv.slice(2);
const failures = [];
const fail = (page, text) => failures.push(`${page}: ${text}`);

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // Tests run as root, where chromium's sandbox cannot start.
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
});

// Loads |name|, scrolls through it so that every lazy image is asked for,
// and waits until each has loaded or failed.
async function open(name, width) {
  const page = await browser.newPage();
  await page.setViewport({ width, height: 800 });
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('dialog', async (d) => { problems.push(`dialog: ${d.message()}`); await d.dismiss(); });
  page.on('request', (r) => {
    if (!r.url().startsWith('file:')) problems.push(`outside resource: ${r.url()}`);
  });
  await page.goto(pathToFileURL(path.join(galleryDir, name)).href, { waitUntil: 'load' });
  await page.evaluate(async () => {
    for (let y = 0; y < document.body.scrollHeight; y += 400) {
      window.scrollTo(0, y);
      await new Promise((r) => setTimeout(r, 30));
    }
    window.scrollTo(0, document.body.scrollHeight);
    await Promise.all([...document.images].map((img) => img.complete ? null :
      new Promise((r) => { img.onload = r; img.onerror = r; })));
  });
  return { page, problems };
}

const pages = fs.readdirSync(galleryDir).filter((n) => n.endsWith('.html')).sort();
if (!pages.includes('index.html')) fail('gallery', 'no index.html');
let thumbnails = 0;
for (const name of pages) {
  const { page, problems } = await open(name, 1200);
  for (const p of problems) fail(name, p);
  const seen = await page.evaluate(() => ({
    images: [...document.images].map((i) => ({ src: i.src, natural: i.naturalWidth,
      width: i.getAttribute('width'), height: i.getAttribute('height'),
      lazy: i.getAttribute('loading') })),
    links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
    scripts: document.querySelectorAll('script').length,
    stray: document.querySelectorAll('.name *, .desc *, h1 *, h3 a *').length,
    names: [...document.querySelectorAll('.tile .name')].map((e) => e.textContent),
    missing: [...document.querySelectorAll('.tile.missing .name')].map((e) => e.textContent),
    cannot: [...document.querySelectorAll('.tile.bad .ph')].map((e) => e.title),
  }));
  for (const img of seen.images) {
    thumbnails++;
    if (!(img.natural > 0)) fail(name, `thumbnail not loaded: ${img.src}`);
    if (!img.width || !img.height || img.lazy !== 'lazy') fail(name, `image without size or lazy loading: ${img.src}`);
  }
  for (const href of seen.links) {
    if (!href.startsWith('file:')) { fail(name, `link leaves the disk: ${href}`); continue; }
    if (!fs.existsSync(fileURLToPath(href.split('#')[0]))) fail(name, `broken link: ${href}`);
  }
  if (seen.scripts) fail(name, `${seen.scripts} script elements`);
  if (seen.stray) fail(name, `${seen.stray} elements inside names or descriptions`);
  if (name === 'Sunset_Beach.html') {
    for (const want of ['sunset01.jpg', 'Été au lac.jpg', 'say "cheese".png', '<script>alert(1)<b>.gif'])
      if (!seen.names.includes(want)) fail(name, `no tile named ${want}`);
    if (!seen.missing.includes('lost <one>.jpg')) fail(name, `placeholder names ${JSON.stringify(seen.missing)}`);
    if (!seen.cannot.some((t) => t.startsWith("can't show: damaged picture"))) fail(name, `damaged JPEG tile: ${JSON.stringify(seen.cannot)}`);
    await page.screenshot({ path: path.join(shotDir, 'collection.png'), fullPage: true });
  }
  if (name === 'Été_à_Paris.html' && !seen.missing.includes('absent.jpg')) fail(name, 'no placeholder for absent.jpg');
  if (name === 'index.html') await page.screenshot({ path: path.join(shotDir, 'index.png'), fullPage: true });
  await page.close();
}
// A phone's width: still one grid, nothing wider than the screen.
{
  const { page } = await open('Sunset_Beach.html', 390);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  if (wide > 390) fail('Sunset_Beach.html', `${wide} px wide on a 390 px screen`);
  await page.screenshot({ path: path.join(shotDir, 'phone.png') });
  await page.close();
}
await browser.close();
if (thumbnails === 0) fail('gallery', 'no thumbnails at all');
for (const f of failures) console.error(`FAIL ${f}`);
console.log(`${pages.length} pages, ${thumbnails} thumbnails checked; screenshots in ${shotDir}`);
process.exit(failures.length ? 1 : 0);
