'use strict';
// End-to-end tests of vyn studio in the system chromium, driven by
// playwright-core: node studio.test.js VYN OUTPUT_DIR. Screenshots of every
// panel are written to OUTPUT_DIR.
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {spawn} = require('child_process');
let chromium;
try {
  ({chromium} = require('playwright-core'));
} catch (e) {
  console.error('playwright-core is missing: run "npm ci" in tests/browser (.ci/run does)');
  process.exit(1);
}
const {solidPng, readPng} = require('./png');

const [vyn, outDir, builtHome] = process.argv.slice(2).map(p => path.resolve(p));
fs.mkdirSync(outDir, {recursive: true});
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vyn-studio-'));
const media = path.join(work, 'media');
fs.mkdirSync(media);
const RED = [220, 30, 30], BLUE = [30, 40, 220];
fs.writeFileSync(path.join(media, 'a.png'), solidPng(720, 576, RED));
fs.writeFileSync(path.join(media, 'b.png'), solidPng(720, 576, BLUE));
fs.writeFileSync(path.join(work, 'secret.png'), solidPng(8, 8, [0, 0, 0]));
// An installation tree of its own, so that saved presets land in the test's
// folder: the built scenes, objects, texts and pictures, linked.
const home = path.join(work, 'home');
fs.mkdirSync(path.join(home, 'programs', 'vyn'), {recursive: true});
for (const part of ['scenes', 'objects', 'texts', 'pictures'])
  fs.symlinkSync(path.join(builtHome, 'programs', 'vyn', part), path.join(home, 'programs', 'vyn', part));

function startStudio() {
  return new Promise((resolve, reject) => {
    const child = spawn(vyn, ['studio', 'vyn4', '--a', path.join(media, 'a.png'), '--b', path.join(media, 'b.png'),
      '--media', media, '--out', work, '--frames', '5', '--port', '0'], {stdio: ['ignore', 'pipe', 'inherit'], env: {...process.env, HOSTHOME: home}});
    let text = '';
    child.stdout.on('data', d => {
      text += d;
      const m = text.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
      if (m) resolve({child, url: m[0], port: Number(m[1]), token: m[2]});
    });
    child.on('exit', code => reject(new Error(`vyn studio ended with ${code}`)));
  });
}

function raw(port, pathAndQuery, {method = 'GET', headers = {}} = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({host: '127.0.0.1', port, path: pathAndQuery, method,
      headers: {'Content-Length': 0, ...headers}}, res => {
      const parts = [];
      res.on('data', d => parts.push(d));
      res.on('end', () => resolve({status: res.statusCode, body: Buffer.concat(parts)}));
    });
    req.on('error', reject);
    req.end();
  });
}

// The share of pixels within `tolerance` of `colour` in each channel.
function share(picture, colour, tolerance) {
  let near = 0;
  const n = picture.width * picture.height;
  for (let i = 0; i < n; ++i)
    if ([0, 1, 2].every(c => Math.abs(picture.pixels[i * 3 + c] - colour[c]) <= tolerance)) ++near;
  return near / n;
}

async function main() {
  const studio = await startStudio();
  const {port, token} = studio;
  const q = (p, params = {}) => `${p}?${new URLSearchParams({token, ...params})}`;
  const state = async () => JSON.parse((await raw(port, q('/api/state'))).body);
  const browser = await chromium.launch({executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu']});
  const failures = [];
  const check = async (name, body) => {
    try { await body(); console.log(`ok   ${name}`); }
    catch (e) {
      failures.push(name); console.log(`FAIL ${name}\n${e.stack}`);
      // Leave no window open for the next check.
      for (const page of browser.contexts().flatMap(c => c.pages())) {
        await page.click('#requester button:has-text("Cancel")', {timeout: 500}).catch(() => {});
        await page.click('#cancel', {timeout: 500}).catch(() => {});
      }
    }
  };
  try {
    const page = await browser.newPage({viewport: {width: 1280, height: 900}, bypassCSP: true});
    await page.goto(studio.url);
    await page.waitForFunction(() => document.getElementById('view').dataset.index === '0');

    await check('the server refuses requests without the token, from another Host or another Origin', async () => {
      assert.strictEqual((await raw(port, '/api/state')).status, 403);
      assert.strictEqual((await raw(port, '/?token=0000')).status, 403);
      assert.strictEqual((await raw(port, q('/api/state'), {headers: {Host: `evil.example:${port}`}})).status, 403);
      assert.strictEqual((await raw(port, q('/api/state'), {headers: {Host: `localhost:${port + 1}`}})).status, 403);
      assert.strictEqual((await raw(port, q('/api/play'), {method: 'POST', headers: {Origin: 'http://evil.example'}})).status, 403);
      assert.strictEqual((await raw(port, q('/api/state'), {headers: {Host: `localhost:${port}`}})).status, 200);
    });

    await check('bad requests get a 4xx with a message', async () => {
      for (const [p, params, method] of [['/api/frame', {index: 99}, 'GET'], ['/api/frame', {index: 'x'}, 'GET'],
        ['/api/panel/open', {which: 'nothing', client: 'c'}, 'POST'], ['/api/export', {name: '../escape.y4m'}, 'POST'],
        ['/api/export', {name: '/tmp/x.y4m'}, 'POST'], ['/api/configure', {a: 99}, 'POST'],
        ['/api/picture', {name: '../../etc/passwd'}, 'GET'], ['/api/panel/action', {client: 'c', element: 1}, 'POST']]) {
        const r = await raw(port, q(p, params), {method});
        assert.ok(r.status >= 400 && r.status < 500, `${p} ${JSON.stringify(params)}: ${r.status}`);
        assert.ok(JSON.parse(r.body).error, `${p} gives a message`);
      }
      const big = await raw(port, q('/api/configure'), {method: 'POST', headers: {'Content-Length': 200000}});
      assert.ok(big.status === 413 || big.status === 400, `large body: ${big.status}`);
      const s = await state();
      assert.deepStrictEqual(s.media.map(m => m.name), ['a.png', 'b.png'], 'only the given folder is listed');
    });

    await check('the scrub view shows A at progress 0 and B at progress 1', async () => {
      const first = readPng((await raw(port, q('/api/frame', {index: 0}))).body);
      const last = readPng((await raw(port, q('/api/frame', {index: 4}))).body);
      assert.strictEqual(first.width, 720); assert.strictEqual(first.height, 576);
      const a0 = share(first, RED, 24), b1 = share(last, BLUE, 24);
      console.log(`     field 0: ${(a0 * 100).toFixed(1)}% A; field 4: ${(b1 * 100).toFixed(1)}% B (within 24 per channel)`);
      assert.ok(a0 > 0.9, `field 0 is A: ${a0}`);
      assert.ok(b1 > 0.9, `field 4 is B: ${b1}`);
      assert.ok(share(first, BLUE, 24) < 0.05 && share(last, RED, 24) < 0.05);
    });

    const open = async which => {
      await page.click(`.panelButton[data-which="${which}"]`);
      await page.waitForSelector('#window:not([hidden])');
    };
    const handleOf = async (kind, n) => (await state()).panel.elements.filter(e => e.kind === kind)[n].handle;
    const choose = async (handle, entry) => {
      await page.click(`[data-handle="${handle}"]`);
      await page.click(`.entries li:nth-child(${entry + 1})`);
      await page.waitForFunction(h => !document.querySelector('.entries'), handle);
      await page.waitForTimeout(100);
    };
    const closed = () => page.waitForSelector('#overlay', {state: 'hidden'});

    await check('scene panel: choose a scene and a mirror mode, confirm: the settings block has them', async () => {
      await open('scene');
      await page.screenshot({path: path.join(outDir, 'scene-panel.png')});
      await choose(await handleOf('popup', 0), 2);
      await choose(await handleOf('popup', 1), 2);
      await page.click('#confirm');
      await closed();
      const s = (await state()).settings;
      assert.strictEqual(s.sceneNumber, 2);
      assert.strictEqual(s.mirrorMode, 2);
    });

    await check('edits then cancel restore the settings', async () => {
      await open('scene');
      await choose(await handleOf('popup', 0), 6);
      await choose(await handleOf('popup', 2), 1);
      await page.click('#cancel');
      await closed();
      const s = (await state()).settings;
      assert.deepStrictEqual([s.sceneNumber, s.mirrorMode, s.reverse], [2, 2, 0]);
    });

    await check('a shortcut key opens the popup it belongs to', async () => {
      await open('scene');
      await page.keyboard.press('m');
      await page.waitForSelector('.entries');
      assert.strictEqual(await page.locator('.entries li').count(), 4);
      assert.strictEqual(await page.locator('.entries img').count(), 4, 'the mirror entries are pictures');
      await page.waitForFunction(() => [...document.querySelectorAll('.entries img')].every(i => i.naturalWidth > 0));
      await page.screenshot({path: path.join(outDir, 'scene-panel-mirror-popup.png')});
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await closed();
    });

    await check('lighting None disables position, light colour and intensity; Per triangle enables two', async () => {
      await open('lighting');
      await page.screenshot({path: path.join(outDir, 'lighting-panel.png')});
      const lighting = await handleOf('popup', 0), position = await handleOf('popup', 1);
      const lightColour = await handleOf('palette', 0), surface = await handleOf('palette', 1);
      const intensity = await handleOf('slider', 0);
      const disabled = async h => page.$eval(`[data-handle="${h}"]`, n => n.tagName === 'BUTTON' ? n.disabled : n.querySelector('input').disabled);
      await choose(lighting, 0);
      assert.deepStrictEqual([await disabled(position), await disabled(lightColour), await disabled(intensity), await disabled(surface)],
        [true, true, true, false]);
      await page.screenshot({path: path.join(outDir, 'lighting-panel-none.png')});
      await choose(lighting, 1);
      assert.deepStrictEqual([await disabled(position), await disabled(lightColour), await disabled(intensity)], [false, false, true]);
      await page.click('#cancel');
      await closed();
    });

    await check('the preview shows a picture of the preview size', async () => {
      await open('lighting');
      const before = (await state()).preview.serial;
      await page.click('[data-caption="Preview"]');
      await page.waitForFunction(() => !document.getElementById('previewArea').hidden &&
        document.getElementById('previewImage').naturalWidth > 0);
      const size = await page.$eval('#previewImage', i => [i.naturalWidth, i.naturalHeight]);
      assert.deepStrictEqual(size, [360, 288]);
      assert.ok((await state()).preview.serial > before);
      await page.screenshot({path: path.join(outDir, 'lighting-panel-preview.png')});
      await page.click('#cancel');
      await closed();
    });

    await check('a colour chosen in the palette requester shows on its button and is kept on confirm', async () => {
      await open('lighting');
      const surface = await handleOf('palette', 1);
      await page.click(`[data-handle="${surface}"]`);
      await page.waitForSelector('#colourChoice');
      await page.screenshot({path: path.join(outDir, 'palette-requester.png')});
      await page.$eval('#colourChoice', i => { i.value = '#00ff00'; });
      await page.click('#requester button:has-text("OK")');
      await page.waitForSelector('#requester', {state: 'hidden'});
      const colour = (await state()).panel.elements.find(e => e.handle === surface).colour;
      assert.ok(/^#0[0-9a-f]f[0-9a-f]0[0-9a-f]$/.test(colour), colour);
      await page.click('#confirm');
      await closed();
    });

    await check('the texture requester chooses a listed picture and its tiling', async () => {
      await open('lighting');
      await choose(await handleOf('popup', 2), 1);
      await page.click('[data-caption="Choose background..."], [data-caption="Choose background…"]');
      await page.waitForSelector('#requester:not([hidden]) select');
      const listed = await page.$$eval('#requester select[size] option', o => o.map(x => x.textContent));
      assert.deepStrictEqual(listed, ['a.png', 'b.png'], 'only the listed pictures');
      await page.screenshot({path: path.join(outDir, 'texture-requester.png')});
      await page.selectOption('#requester select[size]', {label: 'b.png'});
      await page.selectOption('#requester label select', {label: 'Stretch'});
      await page.click('#requester button:has-text("OK")');
      await page.waitForSelector('#requester', {state: 'hidden'});
      await page.click('#confirm');
      await closed();
      const s = (await state()).settings;
      assert.strictEqual(s.backgroundMode, 1);
      assert.deepStrictEqual(s.texturePrefs, {name: 'b.png', tiling: 2});
    });

    await check('while a panel is open, renders and other pages get busy; closing the page cancels the panel', async () => {
      const other = await browser.newPage({bypassCSP: true});
      await other.goto(studio.url);
      await other.waitForFunction(() => document.getElementById('view').dataset.index !== undefined);
      await other.click('.panelButton[data-which="scene"]');
      await other.waitForSelector('#window:not([hidden])');
      const scene = (await state()).panel.elements[0].handle;
      assert.strictEqual((await raw(port, q('/api/frame', {index: 1}))).status, 409);
      assert.strictEqual((await raw(port, q('/api/panel/action', {client: 'someone', element: scene, value: 9}), {method: 'POST'})).status, 409);
      assert.strictEqual((await raw(port, q('/api/panel/open', {client: 'someone', which: 'lighting'}), {method: 'POST'})).status, 409);
      await other.click(`[data-handle="${scene}"]`);
      await other.click('.entries li:nth-child(10)');
      await other.waitForFunction(() => !document.querySelector('.entries'));
      await other.close({runBeforeUnload: true});
      for (let i = 0; i < 50 && (await state()).activity !== 'idle'; ++i) await new Promise(r => setTimeout(r, 100));
      const s = await state();
      assert.strictEqual(s.activity, 'idle');
      assert.strictEqual(s.settings.sceneNumber, 2);
    });

    await check('saving a preset and loading it back restores the settings', async () => {
      const archive = async (action, name) => {
        await open('archive').catch(() => {});
        await page.waitForSelector('#requester:not([hidden])');
        if (action === 'Save…') await page.screenshot({path: path.join(outDir, 'archive-requester.png')});
        await page.click(`#requester button:has-text("${action}")`);
        await page.waitForSelector('#fileName');
        await page.fill('#fileName', name);
        if (action === 'Load…') await page.screenshot({path: path.join(outDir, 'archive-file-requester.png')});
        await page.click('#requester button:has-text("OK")');
        await closed();
      };
      const saved = (await state()).settings;
      assert.ok(!fs.existsSync(path.join(home, 'programs', 'vyn', 'vyn4', 'studio-test')));
      await archive('Save…', 'studio-test');
      assert.strictEqual(fs.statSync(path.join(home, 'programs', 'vyn', 'vyn4', 'studio-test')).size, 164);
      await open('scene');
      await choose(await handleOf('popup', 0), 7);
      await page.click('#confirm');
      await closed();
      assert.strictEqual((await state()).settings.sceneNumber, 7);
      await archive('Load…', 'studio-test');
      assert.deepStrictEqual((await state()).settings, saved);
    });

    await check('after a confirm the next render uses the new settings', async () => {
      const before = (await raw(port, q('/api/frame', {index: 2}))).body;
      await open('scene');
      await choose(await handleOf('popup', 0), 4);
      await page.click('#confirm');
      await closed();
      const after = (await raw(port, q('/api/frame', {index: 2}))).body;
      assert.ok(!before.equals(after), 'field 2 changes with the scene');
    });

    await check('export writes a y4m clip with the fields', async () => {
      await page.fill('#exportName', 'studio-export.y4m');
      await page.click('#export');
      await page.waitForFunction(() => /written/.test(document.getElementById('progressText').textContent));
      const clip = fs.readFileSync(path.join(work, 'studio-export.y4m'));
      assert.ok(clip.toString('latin1', 0, 10).startsWith('YUV4MPEG2'));
      assert.strictEqual(clip.toString('latin1').split('FRAME').length - 1, 5);
      await page.screenshot({path: path.join(outDir, 'main-view.png')});
    });
  } finally {
    await browser.close();
    studio.child.kill('SIGTERM');
    fs.rmSync(work, {recursive: true, force: true});
  }
  if (failures.length) { console.log(`${failures.length} failed`); process.exit(1); }
}
main().catch(e => { console.error(e); process.exit(1); });
