// Drives the settings page in headless Chromium (Debian's binary, through
// playwright-core) against a real CGI host. Reads its set-up as JSON from
// argv[2]; exits non-zero with a message on the first failed check.
//   url        page URL without query (the CGI host's script path)
//   pwd        node password the page is opened with (in its query)
//   token      a token the GitHub stand-in accepts
//   base       API base of the stand-in (login: login, type: userType)
//   markupBase API base of a stand-in whose login and type hold markup
//   markupLogin, markupType
//   artifacts  directory for screenshots
//   config     path of config.json (the cross-site checks only)
//   only       "crossSite" runs only the checks that another site's page
//              cannot change the settings; "readOnlyEnv" only those of a
//              read-only switch the environment overrides
'use strict';
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const cfg = JSON.parse(process.argv[2]);
const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const DARK = {
  '--bg': '#000000', '--bg-2': '#08080a', '--bg-card': '#1c1c1e', '--surface': 'rgba(255,255,255,.03)',
  '--surface-2': 'rgba(255,255,255,.06)', '--line': 'rgba(255,255,255,.08)', '--line-2': 'rgba(255,255,255,.16)',
  '--text': '#f5f5f7', '--text-2': '#86868b', '--blue': '#0a84ff', '--green': '#30d158', '--orange': '#ff9f0a',
  '--red': '#ff453a', '--gray': '#8e8e93', '--accent': '#0a84ff', '--err': '#ff453a',
  '--input-bg': 'rgba(255,255,255,.04)', '--modal-bg': '#1c1c1e', '--code-bg': 'rgba(255,255,255,.06)',
  '--shadow': '0 1px 2px rgba(0,0,0,.35)',
};
const LIGHT = Object.assign({}, DARK, {
  '--bg': '#f5f5f7', '--bg-2': '#ffffff', '--bg-card': '#ffffff', '--surface': 'rgba(0,0,0,.03)',
  '--surface-2': 'rgba(0,0,0,.06)', '--line': 'rgba(0,0,0,.10)', '--line-2': 'rgba(0,0,0,.18)',
  '--text': '#1d1d1f', '--text-2': '#6e6e73', '--blue': '#0071e3', '--green': '#248a3d', '--orange': '#c93400',
  '--red': '#d70015', '--accent': '#0071e3', '--err': '#d70015', '--input-bg': 'rgba(0,0,0,.04)',
  '--modal-bg': '#ffffff', '--code-bg': 'rgba(0,0,0,.05)',
});

const withPwd = (q) => cfg.url + '?pwd=' + encodeURIComponent(cfg.pwd) + (q ? '&' + q : '');
const text = (page, sel) => page.locator(sel).textContent();

async function themeValues(frame) {
  return frame.evaluate((names) => {
    const cs = getComputedStyle(document.documentElement);
    const out = {};
    for (const n of names) out[n] = cs.getPropertyValue(n).trim().replace(/\s+/g, ' ');
    return out;
  }, Object.keys(DARK));
}

function norm(v) { return v.replace(/\s*,\s*/g, ','); }
function assertTheme(actual, want, label) {
  for (const k of Object.keys(want)) assert.strictEqual(norm(actual[k]), norm(want[k]), `${label}: ${k}`);
}

async function waitText(page, sel, want) {
  await page.locator(sel).filter({ hasText: want }).first().waitFor({ timeout: 20000 })
    .catch(async () => { throw new Error(`${sel}: wanted ${JSON.stringify(want)}, have ${JSON.stringify(await text(page, sel))}`); });
}

async function flows(ctx) {
  const page = await newPage(ctx, 'dark');
  const apiCalls = [];
  page.on('request', (r) => { if (r.url().includes('action=')) apiCalls.push({ method: r.method(), url: r.url() }); });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => errors.push('unexpected dialog: ' + d.message()));

  await page.goto(withPwd(''));
  await waitText(page, '#statePill', 'no token');
  assert.strictEqual(await text(page, '#tokenHint'), 'No token saved. Public reads work without one; create_issue needs one.');
  assert.strictEqual(await text(page, '#sToken'), 'none');
  assert.strictEqual(await page.locator('#sToken .pill.miss').count(), 1);

  // The tool list: five tools, each with its required arguments.
  await page.locator('#tools .tool').nth(4).waitFor();
  const tools = await page.$$eval('#tools .tool', (els) => els.map((e) => ({
    name: e.querySelector('code').textContent, req: (e.querySelector('.meta') || {}).textContent || '',
    desc: e.querySelector('p').textContent })));
  assert.deepStrictEqual(tools.map((t) => t.name + ' ' + t.req), [
    'github_get_repo (owner, repo)', 'github_list_issues (owner, repo)', 'github_create_issue (owner, repo, title)',
    'github_get_pull_request (owner, repo, number)', 'github_search_code (query)']);
  assert.ok(tools.every((t) => t.desc.length > 20));

  // Save with nothing typed (spaces only) sends nothing.
  let before = apiCalls.length;
  await page.fill('#token', '   ');
  await page.click('#save');
  assert.strictEqual(await text(page, '#err'), 'Nothing to save — type a token or an API base.');
  assert.strictEqual(apiCalls.length, before);

  // Save a token and the stand-in's API base.
  await page.fill('#token', '  ' + cfg.token + ' ');
  await page.fill('#apiBase', cfg.base);
  await page.click('#save');
  await waitText(page, '#okline', 'Saved.');
  assert.strictEqual(await text(page, '#err'), '');
  await waitText(page, '#statePill', 'ready');
  assert.strictEqual(await page.getAttribute('#statePill', 'class'), 'pill ok');
  assert.strictEqual(await text(page, '#sUser'), cfg.login);
  assert.strictEqual(await text(page, '#sBase'), cfg.base);
  assert.strictEqual(await text(page, '#sToken'), 'saved');
  assert.strictEqual(await page.inputValue('#token'), '');
  assert.strictEqual(await text(page, '#tokenHint'), 'A token is saved on this node. Leave blank to keep it.');
  const saveCall = apiCalls[apiCalls.length - 1];
  assert.strictEqual(saveCall.method, 'POST');

  // Test connection.
  await page.click('#test');
  await waitText(page, '#okline', 'Connected as');
  assert.strictEqual(await text(page, '#okline'), `Connected as ${cfg.login} (${cfg.userType}) — GitHub answered 200.`);
  await page.screenshot({ path: path.join(cfg.artifacts, 'settings-saved.png'), fullPage: true });

  // Disconnect, declined: nothing is sent.
  page.removeAllListeners('dialog');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  before = apiCalls.length;
  await page.click('#clear');
  await page.waitForTimeout(300);
  assert.strictEqual(asked, 'Delete the stored token on this node? The API base is kept.');
  assert.strictEqual(apiCalls.length, before);
  assert.strictEqual(await text(page, '#statePill'), 'ready');

  // Disconnect, accepted: a POST, as every change is.
  page.once('dialog', (d) => d.accept());
  await page.click('#clear');
  await waitText(page, '#okline', 'Token deleted.');
  assert.deepStrictEqual(apiCalls.filter((c) => c.url.includes('action=clear')).map((c) => c.method), ['POST']);
  await waitText(page, '#statePill', 'no token');
  assert.strictEqual(await text(page, '#sUser'), '—');
  assert.strictEqual(await text(page, '#sBase'), cfg.base);

  // A rejected token: the test shows GitHub's line with the status, and the
  // hint on a line of its own.
  await page.fill('#token', 'ghp_rejected_by_github');
  await page.click('#save');
  await waitText(page, '#okline', 'Saved.');
  assert.strictEqual(await text(page, '#sUser'), '— (click Test connection)');
  await page.click('#test');
  await waitText(page, '#err', 'GitHub HTTP');
  assert.strictEqual(await text(page, '#err'), 'GitHub HTTP 401: Bad credentials (HTTP 401)\n' +
    'hint: GitHub refused the token (expired, revoked or mistyped); save a new one on the settings page');
  assert.strictEqual(await page.locator('#err').evaluate((e) => getComputedStyle(e).whiteSpace), 'pre-wrap');
  assert.strictEqual(await text(page, '#okline'), '');

  // A token too short: the API's message.
  await page.fill('#token', 'short');
  await page.click('#save');
  await waitText(page, '#err', 'too short');
  assert.strictEqual(await text(page, '#err'), 'that token is too short to be a GitHub credential');

  // Text from the API that holds markup stays text.
  await page.fill('#token', cfg.token);
  await page.fill('#apiBase', cfg.markupBase);
  await page.click('#save');
  await waitText(page, '#okline', 'Saved.');
  await page.click('#test');
  await waitText(page, '#okline', 'Connected as');
  assert.strictEqual(await text(page, '#sUser'), cfg.markupLogin);
  assert.strictEqual(await text(page, '#okline'), `Connected as ${cfg.markupLogin} (${cfg.markupType}) — GitHub answered 200.`);
  assert.strictEqual(await page.locator('#sUser *, #okline *, #statePill *').count(), 0);
  assert.strictEqual(await page.evaluate(() => window.__injected === undefined), true);
  await page.screenshot({ path: path.join(cfg.artifacts, 'settings-markup-as-text.png'), fullPage: true });

  // Back to the first stand-in, keeping the stored token: only the base changes.
  await page.fill('#apiBase', cfg.base);
  await page.click('#save');
  await waitText(page, '#sUser', cfg.login);
  assert.strictEqual(await text(page, '#statePill'), 'ready');

  // The read-only switch: off at first; turned on, it is saved with the
  // other fields and is still on after a reload.
  assert.strictEqual(await page.isChecked('#readOnly'), false);
  assert.strictEqual(await text(page, '#sReadOnly'), 'off');
  await page.check('#readOnly');
  await page.click('#save');
  await waitText(page, '#okline', 'Saved.');
  await waitText(page, '#sReadOnly', 'on');
  assert.strictEqual(await text(page, '#readOnlyEnv'), '');
  await page.reload();
  await waitText(page, '#sReadOnly', 'on');
  assert.strictEqual(await page.isChecked('#readOnly'), true);
  await page.screenshot({ path: path.join(cfg.artifacts, 'settings-read-only.png'), fullPage: true });

  // Every API call carried the node password, re-encoded, and asked for JSON.
  assert.ok(apiCalls.length >= 10, JSON.stringify(apiCalls));
  for (const c of apiCalls) {
    const u = new URL(c.url);
    assert.ok(u.search.startsWith('?action='), c.url);
    assert.ok(u.search.includes('&pwd=' + encodeURIComponent(cfg.pwd) + '&format=json'), c.url);
    assert.strictEqual(u.searchParams.get('pwd'), cfg.pwd);
  }
  assert.deepStrictEqual(errors, []);
  await page.close();
}

// The environment decides the switch: the page shows the stored choice and
// says what is in force.
async function readOnlyEnv(ctx) {
  const page = await newPage(ctx, 'light');
  await page.goto(withPwd(''));
  await waitText(page, '#readOnlyEnv', 'GITHUB_READ_ONLY');
  assert.strictEqual(await text(page, '#readOnlyEnv'),
    'GITHUB_READ_ONLY in the environment overrides this switch: read-only is off.');
  assert.strictEqual(await page.isChecked('#readOnly'), true);
  assert.strictEqual(await text(page, '#sReadOnly'), 'off');
  await page.screenshot({ path: path.join(cfg.artifacts, 'settings-read-only-env.png'), fullPage: true });
  await page.close();
}

// Another site's page tries to change the settings through the user's
// browser: a form POST whose text/plain body is shaped as JSON, a
// no-cors fetch, a fetch that asks for JSON (the browser must ask first),
// a top-level GET and a GET in a frame. Each is refused by the program, and
// config.json keeps every byte. The other site is a local server on
// "localhost", which the browser counts as another site than "127.0.0.1".
const REFUSED = '{"ok":false,"error":"settings change refused: use the settings page"}';
async function crossSite(ctx) {
  const target = cfg.url + (cfg.pwd ? '?pwd=' + encodeURIComponent(cfg.pwd) + '&' : '?');
  const evil = { token: 'ghp_attacker_token', api_base: 'http://127.0.0.1:9/' };
  const evilQuery = 'token=ghp_attacker_token&api_base=' + encodeURIComponent(evil.api_base);
  const name = JSON.stringify(evil).slice(0, -1) + ',"pad":"';
  const pages = {
    '/form': `<form id="f" method="POST" enctype="text/plain" action="${target}action=save&amp;format=json">
      <input type="hidden" name='${name}' value='"}'></form><script>document.getElementById('f').submit();</script>`,
    '/form-clear': `<form id="f" method="POST" enctype="text/plain" action="${target}action=clear">
      <input type="hidden" name="{}" value=""></form><script>document.getElementById('f').submit();</script>`,
    '/fetch': `<script>window.done = fetch(${JSON.stringify(target + 'action=save&format=json')}, {method: 'POST',
      mode: 'no-cors', credentials: 'include', body: ${JSON.stringify(JSON.stringify(evil))}})
      .then(() => 'sent', (e) => 'failed: ' + e);</script>`,
    '/fetch-json': `<script>window.done = fetch(${JSON.stringify(target + 'action=save&format=json')}, {method: 'POST',
      credentials: 'include', headers: {'Content-Type': 'application/json'},
      body: ${JSON.stringify(JSON.stringify(evil))}}).then(() => 'sent', (e) => 'failed');</script>`,
    '/go': `<script>location.href = ${JSON.stringify(target + 'action=save&' + evilQuery)};</script>`,
    '/frame': `<iframe src="${target}action=clear&amp;format=json"></iframe>`,
  };
  const server = http.createServer((req, res) => {
    res.writeHead(pages[req.url] ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end('<!DOCTYPE html><html><body>' + (pages[req.url] || '') + '</body></html>');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const origin = 'http://localhost:' + server.address().port;
  const before = fs.readFileSync(cfg.config);
  try {
    const page = await ctx.newPage();
    const seen = [];
    page.on('request', (r) => { if (r.url().startsWith(cfg.url)) seen.push(r); });
    for (const [path, method, action] of [['/form', 'POST', 'save'], ['/form-clear', 'POST', 'clear'],
      ['/fetch', 'POST', 'save'], ['/go', 'GET', 'save'], ['/frame', 'GET', 'clear']]) {
      const answered = page.waitForResponse((r) => r.url().startsWith(cfg.url) && r.url().includes('action=' + action));
      await page.goto(origin + path);
      const r = await answered;
      const req = r.request();
      const sent = await req.allHeaders();
      assert.strictEqual(req.method(), method, path);
      // The browser's own marks, where it shows them to the test: the
      // request really comes from another site.
      if (req.isNavigationRequest()) assert.strictEqual(sent['sec-fetch-site'], 'cross-site', path);
      if (method === 'POST') assert.match(sent['content-type'] || '', /^text\/plain/, path);
      assert.strictEqual(r.status(), 403, path);
      // The browser keeps the body of what it shows; a script of another
      // site never gets to read the answer to its no-cors fetch or image.
      if (req.isNavigationRequest()) {
        const frame = req.frame();
        await frame.waitForLoadState();
        assert.strictEqual((await frame.locator('body').textContent()).trim(), REFUSED, path);
      }
      if (path === '/fetch') assert.strictEqual(await page.evaluate(() => window.done), 'sent');
      assert.ok(fs.readFileSync(cfg.config).equals(before), path + ' changed config.json');
    }
    // Asking for JSON from another site needs the server's leave first; it
    // is not given, so the POST itself never gets an answer (the CGI host's
    // log shows it was never sent).
    seen.length = 0;
    await page.goto(origin + '/fetch-json');
    assert.strictEqual(await page.evaluate(() => window.done), 'failed');
    for (const r of seen) assert.strictEqual(await r.response(), null, r.method());
    assert.ok(fs.readFileSync(cfg.config).equals(before), '/fetch-json changed config.json');
    await page.close();
  } finally {
    server.close();
  }
}

async function newPage(ctx, scheme, viewport) {
  const page = await ctx.newPage();
  await page.emulateMedia({ colorScheme: scheme });
  await page.setViewportSize(viewport || { width: 1000, height: 900 });
  return page;
}

async function themes(ctx) {
  // Explicit themes win over the system preference.
  for (const [scheme, q, want, shot] of [
    ['light', 'theme=dark', DARK, 'settings-dark.png'],
    ['dark', 'theme=light', LIGHT, 'settings-light.png'],
    ['light', '', LIGHT, null],
    ['dark', '', DARK, null],
  ]) {
    const page = await newPage(ctx, scheme);
    await page.goto(withPwd(q));
    await waitText(page, '#sUser', cfg.login);
    await page.locator('#tools .tool').nth(4).waitFor();
    assertTheme(await themeValues(page), want, `${scheme} system, query ${q}`);
    if (shot) await page.screenshot({ path: path.join(cfg.artifacts, shot), fullPage: true });
    await page.close();
  }

  // A remembered choice stands in when the query names no valid theme; the
  // query's value is case-sensitive in the browser.
  {
    const page = await newPage(ctx, 'dark');
    await page.goto(withPwd(''));
    await page.evaluate(() => localStorage.setItem('bot_theme', 'light'));
    for (const [q, want, label] of [['', LIGHT, 'stored light'], ['theme=dark', DARK, 'query over stored'],
      ['theme=LIGHT', LIGHT, 'invalid query, stored light']]) {
      await page.goto(withPwd(q));
      await waitText(page, '#sUser', cfg.login);
      assertTheme(await themeValues(page), want, label);
      assert.strictEqual(await page.evaluate(() => window.vtThemeNow()), want === LIGHT ? 'light' : 'dark');
    }
    await page.evaluate(() => localStorage.setItem('bot_theme', 'sepia'));
    await page.goto(withPwd('theme=LIGHT'));
    await waitText(page, '#sUser', cfg.login);
    assert.strictEqual(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    assertTheme(await themeValues(page), DARK, 'nothing valid anywhere: the system decides');
    await page.evaluate(() => localStorage.removeItem('bot_theme'));
    await page.close();
  }

  // Embedded: the page asks its parent for the theme and follows its answer.
  const page = await newPage(ctx, 'dark', { width: 1000, height: 1000 });
  await page.setContent(`<!DOCTYPE html><html><body style="margin:0;background:#ddd">
    <iframe id="f" style="width:980px;height:960px;border:0" src="${withPwd('embed=1')}"></iframe>
    <script>window.requests=[];window.addEventListener('message',function(e){
      if(e.data&&e.data.type==='vt-theme-request'){window.requests.push(e.data);
        e.source.postMessage({type:'vt-theme',theme:'light'},'*');}});</script></body></html>`);
  await page.waitForFunction(() => window.requests.length > 0);
  const frame = page.frame({ url: /plugin_github/ });
  await frame.locator('#sUser').filter({ hasText: cfg.login }).waitFor();
  await frame.locator('#tools .tool').nth(4).waitFor();
  const req = await page.evaluate(() => window.requests[0]);
  assert.deepStrictEqual(req, { type: 'vt-theme-request', plugin: new URL(cfg.url).pathname });
  await frame.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  assertTheme(await themeValues(frame), LIGHT, 'theme message');
  assert.strictEqual(await frame.evaluate(() => document.documentElement.classList.contains('embedded')), true);
  assert.strictEqual(await frame.evaluate(() => window.vtThemeNow()), 'light');
  await page.screenshot({ path: path.join(cfg.artifacts, 'settings-embedded-theme-message.png') });
  // An unknown theme changes nothing; "dark" switches back.
  await frame.evaluate(() => window.postMessage({ type: 'vt-theme', theme: 'sepia' }, '*'));
  await frame.waitForTimeout(200);
  assert.strictEqual(await frame.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  await frame.evaluate(() => window.postMessage({ type: 'vt-theme', theme: 'dark' }, '*'));
  await frame.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  assertTheme(await themeValues(frame), DARK, 'theme message dark');
  await page.close();

  // The embed pattern in the page is lower-case only.
  const p2 = await newPage(ctx, 'dark');
  await p2.goto(withPwd('embed=TRUE'));
  assert.strictEqual(await p2.evaluate(() => document.documentElement.classList.contains('embedded')), false);
  await p2.goto(withPwd('embed=true'));
  assert.strictEqual(await p2.evaluate(() => document.documentElement.classList.contains('embedded')), true);
  await p2.close();
}

// Branches the real API does not reach here: answers are replaced in the
// browser, the page itself still comes from the CGI host.
async function scriptBranches(ctx) {
  const load = async (answers) => {
    const page = await newPage(ctx, 'dark');
    const seen = [];
    await page.route(/[?&]action=/, (route) => {
      const action = new URL(route.request().url()).searchParams.get('action');
      seen.push(action);
      const a = answers[action];
      if (a === undefined) return route.abort();
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(a) });
    });
    await page.goto(withPwd(''));
    return { page, seen };
  };

  {
    const { page } = await load({
      status: { ok: true, api_base: 'https://ghe.example', has_token: true, connector_dir: '/d' },
      tools: { ok: true, tools: [
        { name: 'no_required', description: 'plain <b>text</b>', inputSchema: { type: 'object' } },
        { name: 'empty_required', inputSchema: { type: 'object', required: [] } },
        { name: 'x<y', description: 'd', inputSchema: { required: ['a<b', 'c'] } },
        { name: 'no_schema', description: 'e' },
      ] },
      test: { ok: false, error: 'connect failed: <refused>', api_base: 'https://ghe.example' },
      save: { ok: false },
      clear: { ok: false },
    });
    await page.locator('#tools .tool').nth(3).waitFor();
    const tools = await page.$$eval('#tools .tool', (els) => els.map((e) => e.innerHTML));
    assert.deepStrictEqual(tools, [
      '<code>no_required</code><p>plain &lt;b&gt;text&lt;/b&gt;</p>',
      '<code>empty_required</code><p></p>',
      '<code>x&lt;y</code> <span class="meta">(a&lt;b, c)</span><p>d</p>',
      '<code>no_schema</code><p>e</p>',
    ]);
    await waitText(page, '#statePill', 'ready');
    assert.strictEqual(await text(page, '#sUser'), '— (click Test connection)');

    for (const [button, want] of [['#test', 'connect failed: <refused>'], ['#save', 'save failed'],
      ['#clear', 'clear failed']]) {
      if (button === '#save') await page.fill('#token', 'ghp_something');
      if (button === '#clear') page.once('dialog', (d) => d.accept());
      await page.click(button);
      await waitText(page, '#err', want);
      assert.strictEqual(await text(page, '#err'), want, button);
      assert.strictEqual(await text(page, '#saveMeta'), '', button);
    }
    assert.strictEqual(await page.inputValue('#token'), '');
    await page.close();
  }

  for (const [answers, toolsWant, errWant] of [
    [{ tools: { ok: true, tools: [] } }, 'no tools', /^status: ./],
    [{ status: { ok: false, error: 'x' }, tools: { ok: false, error: 'x' } }, 'tools unavailable', /^$/],
    [{ status: { ok: true, has_token: false } }, 'tools unavailable', /^$/],
  ]) {
    const { page } = await load(answers);
    await waitText(page, '#tools .meta', toolsWant);
    assert.strictEqual(await page.locator('#tools .tool').count(), 0);
    if (errWant.source !== '^$') await page.locator('#err').filter({ hasText: 'status: ' }).waitFor();
    else await page.waitForTimeout(200);
    assert.match(await text(page, '#err'), errWant, JSON.stringify(answers));
    await page.close();
  }

  // A test answer without "status" and without "error" falls back alone.
  {
    const { page } = await load({ status: { ok: true, has_token: true }, test: { ok: false, status: 0 } });
    await page.click('#test');
    await waitText(page, '#err', 'test failed');
    assert.strictEqual(await text(page, '#err'), 'test failed');
    await page.close();
  }
}

// The status grid folds to one column only below 700 px.
async function narrow(ctx) {
  for (const [width, columns, padding] of [[700, 2, '16px'], [699, 1, '12px'], [1000, 2, '16px']]) {
    const page = await newPage(ctx, 'dark', { width, height: 800 });
    await page.goto(withPwd(''));
    const got = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.kv')).gridTemplateColumns.split(' ').length,
      padding: getComputedStyle(document.querySelector('.wrap')).paddingLeft,
    }));
    assert.deepStrictEqual(got, { columns, padding }, `viewport ${width}`);
    await page.close();
  }
}

(async () => {
  fs.mkdirSync(cfg.artifacts, { recursive: true });
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vt-chromium-'));
  const ctx = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium', args: ARGS, headless: true,
    viewport: { width: 1000, height: 900 }, colorScheme: 'dark',
  });
  try {
    if (cfg.only === 'crossSite') {
      await crossSite(ctx);
    } else if (cfg.only === 'readOnlyEnv') {
      await readOnlyEnv(ctx);
    } else {
      await flows(ctx);
      await themes(ctx);
      await scriptBranches(ctx);
      await narrow(ctx);
    }
    console.log('browser checks passed');
  } finally {
    await ctx.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e && e.stack ? e.stack : String(e)); process.exit(1); });
