// The schema reference in HTML, read in headless Chromium as a reader would: every link of every page and
// diagram resolves (a file of the reference that exists, and an anchor on it that exists), a click on a
// table in a diagram opens that table's page in the same window, and the index's search finds tables and
// columns by part of their names.
//
//   node check.js TOOL LIBRARY
//
// writes the reference with the tool into a new temporary directory and reads it from file:// addresses;
// the browser is the chromium found on PATH, with nothing fetched from the network.
'use strict';

const { chromium } = require('playwright-core');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL, fileURLToPath } = require('node:url');

const failures = [];
function fail(message) {
  failures.push(message);
  console.error('FAIL: ' + message);
}

function onPath(program) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  return null;
}

// Every file of the reference that a browser shows: the pages and the diagrams.
function shownFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    if (entry.isFile() && /\.(html|svg)$/.test(entry.name)) out.push(full);
  }
  return out.sort();
}

// What a page refers to (every href, xlink:href, src and data) and the anchors it holds.
function readPage() {
  const xlink = 'http://www.w3.org/1999/xlink';
  const refs = [];
  const ids = [];
  for (const el of document.querySelectorAll('*')) {
    for (const ref of [el.getAttribute('href'), el.getAttributeNS(xlink, 'href'), el.getAttribute('src'),
                       el.getAttribute('data')])
      if (ref !== null) refs.push(ref);
    if (el.id) ids.push(el.id);
  }
  return { refs, ids };
}

async function main() {
  const [tool, library] = process.argv.slice(2);
  if (!tool || !library) throw new Error('usage: node check.js TOOL LIBRARY');
  const browser = onPath('chromium');
  if (!browser) throw new Error('no chromium on PATH (Debian: apt-get install chromium)');

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'brinsql-reference-'));
  const dir = path.join(scratch, 'reference');
  execFileSync(tool, ['--library', library, 'doc', '--format', 'html', '--out', dir], { stdio: 'inherit' });

  const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: browser,
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    // The reference is read from its files alone: any other request is refused and is a failure.
    await context.route('**/*', (route) => {
      const address = route.request().url();
      if (address.startsWith('file:')) return route.continue();
      fail('a page asked for ' + address);
      return route.abort();
    });
    context.setDefaultTimeout(10000);
    const page = context.pages()[0] ?? (await context.newPage());
    page.on('pageerror', (error) => fail('script error on ' + page.url() + ': ' + error.message));

    // Every link of every page and diagram.
    const files = shownFiles(dir);
    const anchors = new Map();  // file -> its ids
    const links = [];           // [from file, reference]
    for (const file of files) {
      await page.goto(pathToFileURL(file).href);
      const { refs, ids } = await page.evaluate(readPage);
      anchors.set(file, new Set(ids));
      for (const ref of refs) links.push([file, ref]);
    }
    const reached = new Set();
    for (const [from, ref] of links) {
      const target = new URL(ref, pathToFileURL(from));
      const shown = path.relative(dir, from) + ' links to ' + ref;
      if (target.protocol !== 'file:') {
        fail(shown + ': not a file of the reference');
        continue;
      }
      const file = fileURLToPath(target);
      if (path.relative(dir, file).startsWith('..')) fail(shown + ': outside the reference');
      else if (!fs.existsSync(file) || !fs.statSync(file).isFile()) fail(shown + ': no such file');
      else if (target.hash && !anchors.get(file)?.has(decodeURIComponent(target.hash.slice(1))))
        fail(shown + ': no such anchor');
      reached.add(file);
    }
    for (const file of files)
      if (!reached.has(file)) fail(path.relative(dir, file) + ' is linked from nowhere');
    if (links.length < 500) fail('only ' + links.length + ' links found');

    // A click on a table in a diagram opens the table's page in this window: every table of each group's
    // diagram on the index, every seventh of the whole schema's diagram, and one of the diagram on a
    // table's page.
    let clicks = 0;
    async function clickNode(from, diagram, which, node) {
      if (page.url() !== pathToFileURL(from).href) await page.goto(pathToFileURL(from).href);
      const link = page.locator(diagram).nth(which).locator('g.node a').nth(node);
      const ref = await link.evaluate(
          (a) => a.getAttribute('href') ?? a.getAttributeNS('http://www.w3.org/1999/xlink', 'href'));
      const table = path.basename(ref, '.html');
      const expected = new URL(ref, pathToFileURL(from)).href;
      await link.click();
      await page.waitForURL(expected);
      const heading = await page.locator('h1').textContent();
      if (heading !== table)
        fail('a click on ' + table + ' in ' + path.relative(dir, from) + ' opened "' + heading + '"');
      if (context.pages().length !== 1) fail('a click on ' + table + ' opened another window');
      await page.goBack();
      ++clicks;
    }
    async function clickNodes(from, diagram, which, step = 1) {
      await page.goto(pathToFileURL(from).href);
      const nodes = await page.locator(diagram).nth(which).locator('g.node a').count();
      if (!nodes) fail('diagram ' + which + ' of ' + path.relative(dir, from) + ' has no table to click');
      for (let n = 0; n < nodes; n += step) await clickNode(from, diagram, which, n);
    }
    const index = path.join(dir, 'index.html');
    await page.goto(pathToFileURL(index).href);
    const diagrams = await page.locator('div.diagram svg').count();
    if (diagrams !== 11) fail('the index shows ' + diagrams + ' diagrams, not one per group (11)');
    for (let i = 0; i < diagrams; ++i) await clickNodes(index, 'div.diagram svg', i);
    await clickNodes(path.join(dir, 'diagrams', 'schema.svg'), 'svg', 0, 7);
    await clickNode(path.join(dir, 'VOR4_DOCUMENTS.html'), 'div.diagram svg', 0, 0);

    // The contents come before the first diagram, and the whole schema's diagram is not on the index.
    await page.goto(pathToFileURL(index).href);
    const order = await page.evaluate(() => {
      const contents = document.getElementById('contents');
      const first = document.querySelector('div.diagram');
      return contents && first &&
             (contents.compareDocumentPosition(first) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    });
    if (!order) fail('the index does not open with its contents before the diagrams');
    if (await page.locator('#diagram-schema').count()) fail('the index holds the whole schema\'s diagram');

    // The search: part of a column's name, in any case, lists the column as a link to its row; part of a
    // table's name lists the table; a name that nothing holds says so.
    const searches = [
      { typed: 'doc_eu', link: 'VOR4_DOCUMENTS.html#col-DOC_EU_ID', text: 'DOC_EU_ID' },
      { typed: 'BATCH_REP', link: 'VOR4_BATCH_REPORTS.html', text: 'VOR4_BATCH_REPORTS' },
    ];
    for (const s of searches) {
      await page.goto(pathToFileURL(index).href);
      await page.fill('#search', s.typed);
      const result = page.locator('#found a', { hasText: s.text }).first();
      if ((await result.getAttribute('href')) !== s.link) {
        fail('searching "' + s.typed + '" lists no link to ' + s.link);
        continue;
      }
      await result.click();
      await page.waitForURL(new URL(s.link, pathToFileURL(index)).href);
      const hash = new URL(page.url()).hash;
      if (hash && !(await page.locator(hash + ' code', { hasText: s.text }).count()))
        fail('searching "' + s.typed + '" led to ' + page.url() + ', whose row does not show ' + s.text);
    }
    await page.goto(pathToFileURL(index).href);
    await page.fill('#search', 'no such name');
    const none = await page.locator('#found').textContent();
    if (none !== 'no table or column name holds no such name')
      fail('a search that finds nothing shows "' + none + '"');

    console.log(`reference: ${files.length} files read, ${links.length} links resolved, ${clicks} clicks on ` +
                `diagram nodes, ${searches.length + 1} searches`);
  } finally {
    await context.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().then(
  () => {
    if (failures.length) {
      console.error(`${failures.length} failed`);
      process.exit(1);
    }
  },
  (error) => {
    console.error('FAIL: ' + error.message);
    process.exit(1);
  });
