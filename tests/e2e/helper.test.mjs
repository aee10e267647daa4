// End-to-end tests of tavlo-mcp: the official MCP TypeScript SDK client starts
// the helper over stdio and talks to it as an AI client would.
//   node helper.test.mjs <path of tavlo-mcp>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { startFakeApp, statusText } from './fake-app.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const helper = path.resolve(process.argv[2]);
const infoFile = path.resolve(path.dirname(helper), '../../share/tavlo/Info.json');

const toolNames = ['get_status', 'open_file', 'describe_sheet', 'read_range', 'query', 'evaluate', 'export_sheet',
  'show', 'add_sheet', 'write_cells', 'format_cells', 'edit_rows_columns', 'edit_sheet', 'undo', 'save_copy'];
const relaunchNote = 'Note: Tavlo was not running, so it was just started. Workbooks opened before are no longer '
  + 'open: call get_status, and open_file again before using earlier sheets.';

function temporaryFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-e2e-'));
}

async function connect(env) {
  const client = new Client({ name: 'tavlo-e2e', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: helper, args: [], env, stderr: 'inherit' });
  await client.connect(transport);
  return client;
}

function texts(result) {
  return result.content.map((item) => item.text);
}

// Runs body(client, errors) against a stand-in application on a private socket;
// errors collects what the client reports outside of calls.
async function withFakeApp(body) {
  const folder = temporaryFolder();
  const socketPath = path.join(folder, 'mcp.sock');
  const app = await startFakeApp(socketPath);
  const client = await connect({ TAVLO_MCP_SOCKET: socketPath, TAVLO_MCP_NO_LAUNCH: '' });
  const errors = [];
  client.onerror = (error) => errors.push(error);
  try {
    await body(client, errors);
  } finally {
    await client.close();
    await app.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

const tests = [];
const test = (name, body) => tests.push({ name, body });

test('lists the fifteen tools and relays get_status to the application', async () => {
  const folder = temporaryFolder();
  const socketPath = path.join(folder, 'mcp.sock');
  const app = await startFakeApp(socketPath);
  const client = await connect({ TAVLO_MCP_SOCKET: socketPath, TAVLO_MCP_NO_LAUNCH: '' });
  try {
    const info = JSON.parse(fs.readFileSync(infoFile, 'utf8'));
    assert.equal(client.getServerVersion().name, 'tavlo');
    assert.equal(client.getServerVersion().version, info.CFBundleShortVersionString);
    assert.match(client.getInstructions(), /on this computer/);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), toolNames);
    const editSheet = tools.find((tool) => tool.name === 'edit_sheet');
    assert.equal(editSheet.annotations.destructiveHint, true);
    assert.deepEqual(tools.find((tool) => tool.name === 'write_cells').inputSchema.required, ['sheet', 'start', 'rows']);

    const result = await client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(result.isError, false);
    assert.deepEqual(texts(result), [statusText]);
  } finally {
    await client.close();
    await app.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('without an application and with TAVLO_MCP_NO_LAUNCH a call returns the error result', async () => {
  const folder = temporaryFolder();
  const starts = path.join(folder, 'starts');
  const client = await connect({
    TAVLO_MCP_SOCKET: path.join(folder, 'mcp.sock'),
    TAVLO_MCP_NO_LAUNCH: '',
    TAVLO_MCP_APP: path.join(here, 'fake-app-launcher.sh'),
    FAKE_APP_STARTS: starts,
  });
  try {
    const result = await client.callTool({ name: 'get_status', arguments: {} });
    assert.equal(result.isError, true);
    assert.deepEqual(texts(result), ['Tavlo is not running. Ask the user to open Tavlo.']);
    assert.equal(fs.existsSync(starts), false);
  } finally {
    await client.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('two concurrent calls start one instance of the application', async () => {
  const folder = temporaryFolder();
  const starts = path.join(folder, 'starts');
  const client = await connect({
    TAVLO_MCP_SOCKET: path.join(folder, 'mcp.sock'),
    TAVLO_MCP_APP: path.join(here, 'fake-app-launcher.sh'),
    FAKE_APP_STARTS: starts,
    FAKE_APP_IDLE_MS: '10000',
  });
  try {
    const results = await Promise.all([
      client.callTool({ name: 'get_status', arguments: {} }),
      client.callTool({ name: 'describe_sheet', arguments: { sheet: 'Loan' } }),
    ]);
    for (const result of results) assert.equal(result.isError, false, JSON.stringify(result));
    assert.equal(texts(results[0]).at(-1), statusText);
    assert.equal(texts(results[1]).at(-1), 'describe_sheet done');
    // Only the call that started the application carries the note.
    assert.equal(results.filter((result) => texts(result)[0] === relaunchNote).length, 1);

    const lines = fs.readFileSync(starts, 'utf8').trim().split('\n');
    assert.equal(lines.length, 1, `started ${lines.length} times`);
    assert.match(lines[0], /^\d+ --launched-by-ai$/);

    const again = await client.callTool({ name: 'get_status', arguments: {} });
    assert.deepEqual(texts(again), [statusText]);
  } finally {
    await client.close();
    if (fs.existsSync(starts)) {
      for (const line of fs.readFileSync(starts, 'utf8').trim().split('\n')) {
        try { process.kill(Number(line.split(' ')[0]), 'SIGTERM'); } catch {}
      }
    }
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// The client closes the whole session on a message above 10 MiB.
test('a result too large for the client becomes an error result and the session goes on', () => withFakeApp(async (client, errors) => {
  const large = await client.callTool({ name: 'read_range', arguments: { text_bytes: 12 * 1024 * 1024 } });
  assert.equal(large.isError, true);
  assert.match(texts(large)[0], /^The result of read_range is too large for the AI app \(13 MB; at most 8 MB/);
  const fits = await client.callTool({ name: 'read_range', arguments: { text_bytes: 7 * 1024 * 1024 } });
  assert.equal(fits.isError, false);
  assert.equal(texts(fits)[0].length, 7 * 1024 * 1024);
  const status = await client.callTool({ name: 'get_status', arguments: {} });
  assert.deepEqual(texts(status), [statusText]);
  assert.deepEqual(errors, []);
}));

test('a result that is not an object is answered at once with an error result', () => withFakeApp(async (client, errors) => {
  const started = Date.now();
  const result = await client.callTool({ name: 'show', arguments: { raw_result: 7 } }, undefined, { timeout: 5000 });
  assert.equal(result.isError, true);
  assert.deepEqual(texts(result),
    ['Tavlo answered with something that is not a tool result. Ask the user to restart Tavlo, then try again.']);
  assert.ok(Date.now() - started < 2000, `took ${Date.now() - started} ms`);
}));

test('a cancelled call gets no reply and later calls are answered', () => withFakeApp(async (client, errors) => {
  const controller = new AbortController();
  const cancelled = client.callTool({ name: 'show', arguments: { delay_ms: 300 } }, undefined,
    { signal: controller.signal });
  setTimeout(() => controller.abort('no longer needed'), 50);
  await assert.rejects(cancelled);
  // Long enough for the cancelled call's answer to have come back from the application.
  await new Promise((resolve) => setTimeout(resolve, 600));
  const next = await client.callTool({ name: 'show', arguments: {} });
  assert.deepEqual(texts(next), ['show done']);
  // A reply to the cancelled request would be reported as one for an unknown id.
  assert.deepEqual(errors.map(String), []);
}));

test('a call in flight when the input ends is still answered before the helper exits', async () => {
  const { spawn } = await import('node:child_process');
  const folder = temporaryFolder();
  const socketPath = path.join(folder, 'mcp.sock');
  const app = await startFakeApp(socketPath);
  try {
    const child = spawn(helper, [], { env: { TAVLO_MCP_NO_LAUNCH: '', TAVLO_MCP_SOCKET: socketPath } });
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stdin.end('{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"show","arguments":{"delay_ms":500}}}\n');
    const code = await new Promise((resolve) => child.on('exit', resolve));
    assert.equal(code, 0);
    assert.equal(output, '{"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"show done","type":"text"}],"isError":false}}\n');
  } finally {
    await app.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('the helper exits promptly when its input ends with nothing in flight', async () => {
  const { spawn } = await import('node:child_process');
  const started = Date.now();
  const child = spawn(helper, [], { env: { TAVLO_MCP_NO_LAUNCH: '', TAVLO_MCP_SOCKET: '/nonexistent/mcp.sock' } });
  child.stdin.end('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 0);
  assert.equal(output, '{"id":1,"jsonrpc":"2.0","result":{}}\n');
  assert.ok(Date.now() - started < 2000, `took ${Date.now() - started} ms`);
});

let passed = 0;
let failed = 0;
for (const { name, body } of tests) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED - ${name}\n${error.stack || error}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
