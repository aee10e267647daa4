// A round of AI changes through the whole chain (the official MCP client,
// tavlo-mcp, tavlo-ai-host): the AI copies an original sheet, writes formulas,
// formats, resizes, queries, then undoes its last change and its round. The
// original sheet never changes, and saved copies read back in openpyxl.
//   node ai-round.test.mjs <path of tavlo-mcp> <path of tavlo-ai-host>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeWorkbook, runPython, startHost } from './chain.mjs';

const helper = path.resolve(process.argv[2]);
const host = path.resolve(process.argv[3]);
// Every sheet's values (formulas as their text), and the bold flag and width of A1's column.
function readWorkbook(file) {
  return JSON.parse(runPython(`
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([{"name": s.title, "rows": [[c.value for c in row] for row in s.iter_rows()],
                   "boldA1": bool(s["A1"].font.b), "widthA": s.column_dimensions["A"].width}
                  for s in book.worksheets]))
`, [file]));
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-e2e-round-'));
const socketPath = path.join(folder, 'mcp.sock');
const book = path.join(folder, 'round.xlsx');
const data = [['Region', 'Amount'], ['North', 10], ['South', 20], ['North', 5]];
makeWorkbook(book, [['Data', data]]);

let failed = false;
const app = await startHost(host, socketPath, [book]);
const client = new Client({ name: 'tavlo-e2e', version: '1.0.0' });
await client.connect(new StdioClientTransport({
  command: helper, args: [], env: { TAVLO_MCP_SOCKET: socketPath, TAVLO_MCP_NO_LAUNCH: '' }, stderr: 'inherit',
}));
async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${JSON.stringify(result)}`);
  return JSON.parse(result.content[0].text);
}
async function refused(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name}: ${JSON.stringify(result)}`);
  return result.content[0].text;
}
async function dataIsUnchanged() {
  const read = await call('read_range', { sheet: 'Data', range: 'A:B' });
  assert.deepEqual(read.values, data);
}

try {
  const status = await call('get_status', {});
  assert.deepEqual(status.workbooks[0].sheets.map((sheet) => sheet.name), ['Data']);
  console.log('ok - get_status lists the original sheet');

  const added = await call('add_sheet', { name: 'Work', copy_from: 'Data', model: 'e2e-model' });
  assert.equal(added.sheet, 'Work');
  const written = await call('write_cells', { sheet: 'Work', start: 'C1', rows: [['Double'], ['=B2*2'], ['=B3*2'], ['=B4*2']] });
  assert.deepEqual(written.formula_values.map((entry) => entry.value), [20, 40, 10]);
  console.log('ok - add_sheet copies the original and write_cells answers what the formulas show');

  assert.deepEqual(await call('format_cells', { sheet: 'Work', range: 'A1:C1', bold: true, fill_color: '#FFFF00' }),
    { range: 'A1:C1', sheet: 'Work' });
  assert.deepEqual(await call('edit_rows_columns', { sheet: 'Work', columns: 'A:C', width: 14 }),
    { columns: 'A:C', sheet: 'Work' });
  assert.match(await refused('format_cells', { sheet: 'Data', range: 'A1', bold: true }), /^Data is original data, which is read-only for you/);
  await dataIsUnchanged();
  console.log('ok - format_cells and edit_rows_columns change the AI sheet; the original stays read-only');

  const described = await call('describe_sheet', { sheet: 'Work' });
  const table = described.blocks[0].table;
  const grouped = await call('query', { sql: `SELECT Region, SUM(Amount) AS total FROM "${table}" GROUP BY Region ORDER BY Region` });
  assert.deepEqual(grouped.rows, [['North', 15], ['South', 20]]);
  console.log('ok - query with GROUP BY over the AI sheet');

  const during = path.join(folder, 'during.xlsx');
  await call('save_copy', { path: during });
  const [savedData, savedWork] = readWorkbook(during);
  assert.deepEqual(savedData.rows, data);
  assert.equal(savedWork.name, 'Work');
  assert.deepEqual(savedWork.rows.map((row) => row[2]), ['Double', '=B2*2', '=B3*2', '=B4*2']);
  assert.equal(savedWork.boldA1, true);
  assert.equal(savedWork.widthA, 14);
  console.log('ok - the saved workbook reads back in openpyxl with the AI sheet and the original unchanged');

  assert.deepEqual(await call('undo', {}), { undone: 'AI: Edit Rows and Columns' });
  assert.deepEqual(await call('undo', { round: true }), { sheets: ['Data'], undone: 'round' });
  assert.equal(await refused('undo', { round: true }), 'There is nothing of yours to undo in this round.');
  await dataIsUnchanged();
  const after = path.join(folder, 'after.xlsx');
  await call('save_copy', { path: after });
  assert.deepEqual(readWorkbook(after).map((sheet) => [sheet.name, sheet.rows]), [['Data', data]]);
  console.log('ok - undo takes back the last change, then the whole round');
} catch (error) {
  failed = true;
  console.log(`FAILED - AI round\n${error.stack || error}`);
} finally {
  await client.close();
  app.kill('SIGTERM');
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
