// The whole chain: the official MCP TypeScript SDK client talks to tavlo-mcp,
// which talks to the application's AI side (tavlo-ai-host: the real bridge
// server, router, AI session and workbook tools without windows).
//   node bridge.test.mjs <path of tavlo-mcp> <path of tavlo-ai-host>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeWorkbook, runPython, startHost } from './chain.mjs';

const helper = path.resolve(process.argv[2]);
const host = path.resolve(process.argv[3]);
function readWorkbook(file) {
  return JSON.parse(runPython(`
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([[s.title, [[c.value for c in row] for row in s.iter_rows()]] for s in book.worksheets]))
`, [file]));
}

function resultJSON(result) {
  assert.equal(result.isError, false, JSON.stringify(result));
  return JSON.parse(result.content[0].text);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-e2e-bridge-'));
const socketPath = path.join(folder, 'mcp.sock');
const first = path.join(folder, 'first.xlsx');
const second = path.join(folder, 'second.xlsx');
const sheets = [['Data', [['Name', 'Amount'], ['Rent', 1200.5], ['Food', 310]]], ['Notes', [['hi']]]];
makeWorkbook(first, sheets);
makeWorkbook(second, [['Other', [['x', 1]]]]);

let failed = false;
const app = await startHost(host, socketPath, [first]);
const client = new Client({ name: 'tavlo-e2e', version: '1.0.0' });
await client.connect(new StdioClientTransport({
  command: helper, args: [], env: { TAVLO_MCP_SOCKET: socketPath, TAVLO_MCP_NO_LAUNCH: '' }, stderr: 'inherit',
}));
try {
  const status = resultJSON(await client.callTool({ name: 'get_status', arguments: {} }));
  assert.equal(status.workbooks.length, 1);
  assert.equal(status.workbooks[0].workbook, 'first.xlsx');
  assert.equal(status.workbooks[0].current, true);
  assert.deepEqual(status.workbooks[0].sheets.map((sheet) => [sheet.name, sheet.used_range]),
    [['Data', 'A1:B3'], ['Notes', 'A1']]);
  console.log('ok - get_status lists the open workbook');

  const opened = resultJSON(await client.callTool({ name: 'open_file', arguments: { path: second } }));
  assert.equal(opened.workbook, 'second.xlsx');
  assert.equal(opened.current, true);
  console.log('ok - open_file opens a fixture');

  const copy = path.join(folder, 'copy.xlsx');
  const saved = resultJSON(await client.callTool({ name: 'save_copy', arguments: { workbook: 'first.xlsx', path: copy } }));
  assert.equal(saved.saved_to, copy);
  assert.deepEqual(saved.sheets, ['Data', 'Notes']);
  assert.deepEqual(readWorkbook(copy), sheets);
  console.log('ok - save_copy writes a file that openpyxl reads with the same sheets and values');

  const again = await client.callTool({ name: 'save_copy', arguments: { workbook: 'first.xlsx', path: copy } });
  assert.equal(again.isError, true);
  assert.match(again.content[0].text, /^There is already a file at /);
  console.log('ok - save_copy never replaces a file');

  // A statement whose one step runs for minutes is stopped at its time-out,
  // and the next query, on another workbook, is answered as usual.
  const patch = 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 150000), '
    + "a(j) AS (SELECT json_group_object('a'||x, 0) FROM c), b(j) AS (SELECT json_group_object('b'||x, 0) FROM c) "
    + 'SELECT length(json_patch(a.j, b.j)) FROM a, b';
  const stopped = await client.callTool({ name: 'query', arguments: { sql: patch, workbook: 'first.xlsx' } });
  assert.equal(stopped.isError, true);
  assert.match(stopped.content[0].text, /^The query failed: the query took longer than 3 seconds\./);
  const next = resultJSON(await client.callTool({ name: 'query', arguments: { sql: 'SELECT B FROM Other', workbook: 'second.xlsx' } }));
  assert.deepEqual(next.rows, [[1]]);
  console.log('ok - a query is stopped at its time-out and the next one is answered');
} catch (error) {
  failed = true;
  console.log(`FAILED - whole chain\n${error.stack || error}`);
} finally {
  await client.close();
  app.kill('SIGTERM');
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
