// The installed programs, as a user's machine has them: the build is installed
// into a temporary prefix, the installed application opens a workbook under the
// offscreen platform with private folders, and the official MCP client starts
// the installed helper, which finds the application from its own place. An AI
// round (copy, formulas, formats, query, export, show, save, undo) is checked
// answer by answer; the saved copy reads back in openpyxl and LibreOffice and
// is drawn by the application's snapshot mode against a golden picture; the
// application quits cleanly on SIGTERM and leaves nothing behind.
//   node installed.test.mjs <build folder>
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { bridgeCall, makeWorkbook, runPython, waitFor } from './chain.mjs';
import { expectMatchesGolden } from './golden.mjs';

const build = path.resolve(process.argv[2]);
const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-e2e-installed-')));
const prefix = path.join(folder, 'prefix');
const app = path.join(prefix, 'bin', 'tavlo');
const helper = path.join(prefix, 'libexec', 'tavlo', 'tavlo-mcp');
const files = path.join(folder, 'work');
const temporary = path.join(folder, 'tmp');
const socketPath = path.join(folder, 'run', 'mcp.sock');
for (const made of [files, temporary, path.join(folder, 'home'), path.join(folder, 'runtime')]) {
  fs.mkdirSync(made, { recursive: true, mode: 0o700 });
}
// Everything the programs may write goes below the test's folder.
const privateEnv = {
  QT_QPA_PLATFORM: 'offscreen',
  TAVLO_MCP_SOCKET: socketPath,
  HOME: path.join(folder, 'home'),
  XDG_CONFIG_HOME: path.join(folder, 'config'),
  XDG_DATA_HOME: path.join(folder, 'data'),
  XDG_CACHE_HOME: path.join(folder, 'cache'),
  XDG_STATE_HOME: path.join(folder, 'state'),
  XDG_RUNTIME_DIR: path.join(folder, 'runtime'),
  TMPDIR: temporary,
};
const env = { ...process.env, ...privateEnv };
const relaunchNote = 'Note: Tavlo was not running, so it was just started. Workbooks opened before are no longer '
  + 'open: call get_status, and open_file again before using earlier sheets.';

const data = [['Region', 'Amount'], ['North', 1200.5], ['South', 310], ['North', 89.25], ['East', 42]];
const notes = [['Checked by', 'Ana'], ['Rows', 4]];
const book = path.join(files, 'sales.xlsx');
makeWorkbook(book, [['Data', data], ['Notes', notes]]);
const bookHash = () => crypto.createHash('sha256').update(fs.readFileSync(book)).digest('hex');
const originalHash = bookHash();

// Each sheet's values (formulas as their text) and, beside them, the values
// the file holds for its formulas; the bold flag and fill of A1.
function readWithOpenpyxl(file) {
  return JSON.parse(runPython(`
import json, sys, openpyxl
formulas = openpyxl.load_workbook(sys.argv[1])
values = openpyxl.load_workbook(sys.argv[1], data_only=True)
print(json.dumps([{"name": s.title, "rows": [[c.value for c in row] for row in s.iter_rows()],
                   "values": [[c.value for c in row] for row in values[s.title].iter_rows()],
                   "boldA1": bool(s["A1"].font.b), "fillA1": s["A1"].fill.fgColor.rgb,
                   "formatC2": s["C2"].number_format}
                  for s in formulas.worksheets]))
`, [file]));
}

// Each sheet as LibreOffice reads it: its values (not as shown), one CSV file per sheet.
function readWithLibreOffice(file, sheets) {
  const out = path.join(folder, 'libreoffice');
  const profile = path.join(folder, 'libreoffice-profile');
  execFileSync('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--norestore',
    '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1',
    '--outdir', out, file], { env, stdio: ['ignore', 'ignore', 'pipe'], timeout: 60000 });
  const base = path.basename(file, '.xlsx');
  return sheets.map((sheet) => fs.readFileSync(path.join(out, `${base}-${sheet}.csv`), 'utf8')
    .split(/\r?\n/).filter((line) => line !== ''));
}

function processesOf(program) {
  return fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry)).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === program;
    } catch {
      return false;
    }
  });
}

let failed = false;
let application;
let applicationErrors = '';
let client;
const step = (text) => console.log(`ok - ${text}`);
try {
  execFileSync('cmake', ['--install', build, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'inherit'] });
  const info = JSON.parse(fs.readFileSync(path.join(prefix, 'share', 'tavlo', 'Info.json'), 'utf8'));
  step('cmake --install into a temporary prefix');

  application = spawn(app, [book], { env, cwd: files, stdio: ['ignore', 'ignore', 'pipe'] });
  application.stderr.on('data', (chunk) => { applicationErrors += chunk; });
  const ended = new Promise((resolve) => application.on('exit', (code, signal) => resolve({ code, signal })));
  await Promise.race([
    waitFor('the application to open the workbook', async () => {
      const result = await bridgeCall(socketPath, 'get_status');
      return JSON.parse(result.content[0].text).workbooks.some((entry) => entry.path === book);
    }, 60),
    ended.then((end) => { throw new Error(`the application ended at start: ${JSON.stringify(end)}`); }),
  ]);
  step('the installed application opens the workbook under the offscreen platform');

  client = new Client({ name: 'tavlo-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: helper, args: [], env: privateEnv, stderr: 'inherit' }));
  assert.equal(client.getServerVersion().version, info.CFBundleShortVersionString);
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.equal(result.isError, false, `${name}: ${JSON.stringify(result)}`);
    return JSON.parse(result.content[0].text);
  };
  const originalsAreUnchanged = async () => {
    assert.deepEqual((await call('read_range', { sheet: 'Data', range: 'A:B' })).values, data);
    assert.deepEqual((await call('read_range', { sheet: 'Notes', range: 'A:B' })).values, notes);
  };

  const status = await call('get_status', {});
  assert.deepEqual(status, {
    tavlo: { version: info.CFBundleShortVersionString, built: info.TavloBuildDate },
    workbooks: [{
      workbook: 'sales.xlsx', path: book, kind: 'xlsx', unsaved_changes: false, current: true,
      sheets: [{ name: 'Data', role: 'original', used_range: 'A1:B5' }, { name: 'Notes', role: 'original', used_range: 'A1:B2' }],
      user_is_on: 'Data', selection: 'A1',
    }],
  });
  step('get_status: the installed version and the open workbook');

  const regionColumn = { column: 'A', name: 'Region', type: 'text', count: 4, samples: ['North', 'South', 'East'] };
  const amountColumn = { column: 'B', name: 'Amount', type: 'number', count: 4, samples: ['1200.5', '310', '89.25'],
    sum: 1641.75, min: 42, max: 1200.5 };
  assert.deepEqual(await call('describe_sheet', { sheet: 'Data' }), {
    workbook: 'sales.xlsx', sheet: 'Data', role: 'original (read-only for you)', used_range: 'A1:B5', formulas: 0,
    blocks: [{ table: 'Data', range: 'A1:B5', header_row: 1, data_rows: '2-5', columns: [regionColumn, amountColumn] }],
  });
  step('describe_sheet: the table block with its column summaries');

  assert.deepEqual(await call('add_sheet', { name: 'Work', copy_from: 'Data', model: 'e2e-model' }),
    { sheet: 'Work', position: 2, used_range: 'A1:B5', role: 'ai (you may write to it)' });
  assert.deepEqual(await call('write_cells', { sheet: 'Work', start: 'C1', rows: [['Double'], ['=B2*2'], ['=B3*2'], ['=B4*2'], ['=B5*2']] }), {
    sheet: 'Work', written: 'C1:C5',
    formula_values: [{ cell: 'C2', value: 2401 }, { cell: 'C3', value: 620 }, { cell: 'C4', value: 178.5 }, { cell: 'C5', value: 84 }],
  });
  assert.deepEqual(await call('write_cells', { sheet: 'Work', start: 'A6', rows: [['Total', '=SUM(B2:B5)', '=SUM(C2:C5)']] }), {
    sheet: 'Work', written: 'A6:C6', formula_values: [{ cell: 'B6', value: 1641.75 }, { cell: 'C6', value: 3283.5 }],
  });
  step('add_sheet copies the original; write_cells answers what its formulas show');

  assert.deepEqual(await call('format_cells', { sheet: 'Work', range: 'A1:C1', bold: true, fill_color: '#FFFF00' }),
    { sheet: 'Work', range: 'A1:C1' });
  assert.deepEqual(await call('format_cells', { sheet: 'Work', range: 'C2:C6', number_format: 'number' }),
    { sheet: 'Work', range: 'C2:C6' });
  const refused = await client.callTool({ name: 'format_cells', arguments: { sheet: 'Data', range: 'A1', bold: true } });
  assert.equal(refused.isError, true);
  assert.match(refused.content[0].text, /^Data is original data, which is read-only for you/);
  await originalsAreUnchanged();
  const described = await call('describe_sheet', { sheet: 'Work' });
  assert.deepEqual(described.blocks, [{
    table: 'Work', range: 'A1:C6', header_row: 1, data_rows: '2-5', totals_row: 6,
    note: 'The totals row is left out of the column stats and of the SQL table; read it with read_range.',
    columns: [regionColumn, amountColumn, { column: 'C', name: 'Double', type: 'number', count: 4, format: '#,##0.00',
      samples: ['2,401.00', '620.00', '178.50'], sum: 3283.5, min: 84, max: 2401 }],
  }]);
  assert.equal(described.formulas, 6);
  assert.equal(described.by, 'tavlo-e2e (e2e-model)');
  step('format_cells formats the AI sheet and refuses the original');

  assert.deepEqual(await call('query', { sql: 'SELECT Region, SUM(Amount) AS total FROM Work GROUP BY Region ORDER BY Region' }),
    { columns: ['Region', 'total'], rows: [['East', 42], ['North', 1289.75], ['South', 310]], row_count: 3, truncated: false });
  step('query groups the AI sheet\'s table, leaving its totals row out');

  const exported = await call('export_sheet', { sheet: 'Work' });
  const exports = path.join(privateEnv.XDG_CACHE_HOME, 'app.tavlo.Tavlo', 'exports');
  assert.match(exported.path, new RegExp(`^${exports}/sales\\.xlsx-Work-\\d{8}-\\d{6}\\.csv$`));
  assert.deepEqual({ ...exported, path: undefined },
    { path: undefined, range: 'A1:C6', rows: 6, columns: 3, first_row: ['Region', 'Amount', 'Double'] });
  const workValues = [...data.map((row, i) => [...row, i === 0 ? 'Double' : row[1] * 2]), ['Total', 1641.75, 3283.5]];
  assert.equal(fs.readFileSync(exported.path, 'utf8'), workValues.map((row) => `${row.join(',')}\n`).join(''));
  step('export_sheet writes the values to a CSV file in the private caches folder');

  assert.deepEqual(await call('show', { sheet: 'Work', range: 'B2:C6' }), { shown: 'Work!B2:C6' });
  const shown = (await call('get_status', {})).workbooks[0];
  assert.deepEqual([shown.user_is_on, shown.selection, shown.unsaved_changes], ['Work', 'B2:C6', true]);
  step('show puts the user on the AI sheet with the range selected');

  const copy = path.join(files, 'after-round.xlsx');
  assert.deepEqual(await call('save_copy', { path: copy }), {
    saved_to: copy, sheets: ['Data', 'Work', 'Notes'],
    note: 'The user\'s own file is unchanged; only Ctrl+S in Tavlo writes to it.',
  });
  step('save_copy writes the workbook after the round');

  assert.deepEqual(await call('undo', { round: true }), { sheets: ['Data', 'Notes'], undone: 'round' });
  const undone = (await call('get_status', {})).workbooks[0];
  assert.deepEqual(undone.sheets.map((sheet) => sheet.name), ['Data', 'Notes']);
  // Taking the round back is an edit of its own, which the user's Undo reverses.
  assert.equal(undone.unsaved_changes, true);
  await originalsAreUnchanged();
  step('undo takes the whole round back; the original sheets never changed');

  const [savedData, savedWork, savedNotes] = readWithOpenpyxl(copy);
  assert.deepEqual([savedData.name, savedData.rows, savedData.values], ['Data', data, data]);
  assert.deepEqual([savedNotes.name, savedNotes.rows, savedNotes.values], ['Notes', notes, notes]);
  assert.equal(savedWork.name, 'Work');
  assert.deepEqual(savedWork.rows.map((row) => row.slice(1)), [['Amount', 'Double'], [1200.5, '=B2*2'], [310, '=B3*2'],
    [89.25, '=B4*2'], [42, '=B5*2'], ['=SUM(B2:B5)', '=SUM(C2:C5)']]);
  assert.deepEqual(savedWork.values, workValues);
  assert.deepEqual([savedWork.boldA1, savedWork.fillA1, savedWork.formatC2], [true, 'FFFFFF00', '#,##0.00']);
  step('the saved copy reads back in openpyxl: formulas, their values and formats');

  const csv = (rows) => rows.map((row) => row.join(','));
  assert.deepEqual(readWithLibreOffice(copy, ['Data', 'Work', 'Notes']), [csv(data), csv(workValues), csv(notes)]);
  step('the saved copy reads back in LibreOffice with the same values');

  const picture = path.join(files, 'after-round.png');
  const snapshot = execFileSync(app, ['--snapshot-input', copy, '--snapshot-output', picture, '--sheet', 'Work',
    '--size', '480x260'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
  assert.equal(snapshot, `snapshot written to ${picture}\n`);
  expectMatchesGolden(picture, 'after-ai-round');
  step('snapshot mode draws the saved AI sheet as the golden picture shows it');

  application.kill('SIGTERM');
  assert.deepEqual(await ended, { code: 0, signal: null }, applicationErrors);
  const sockets = () => fs.readdirSync(path.dirname(socketPath)).filter((name) => name.endsWith('.sock'));
  assert.deepEqual(sockets(), []);
  step('SIGTERM quits the application cleanly and removes its sockets');

  // With the application gone, the helper starts the installed one from its own place.
  const relaunched = await client.callTool({ name: 'get_status', arguments: {} });
  assert.equal(relaunched.isError, false, JSON.stringify(relaunched));
  assert.equal(relaunched.content[0].text, relaunchNote);
  assert.deepEqual(JSON.parse(relaunched.content.at(-1).text).workbooks, []);
  const started = processesOf(app);
  assert.equal(started.length, 1);
  assert.deepEqual(fs.readFileSync(`/proc/${started[0]}/cmdline`, 'utf8').split('\0').slice(1, -1), ['--launched-by-ai']);
  process.kill(Number(started[0]), 'SIGTERM');
  await waitFor('the started application to quit', () => processesOf(app).length === 0);
  assert.deepEqual(sockets(), []);
  step('the helper starts the installed application when it is not running; SIGTERM quits it');

  await client.close();
  client = undefined;
  assert.equal(bookHash(), originalHash);
  assert.deepEqual(fs.readdirSync(files).sort(), ['after-round.png', 'after-round.xlsx', 'sales.xlsx']);
  assert.deepEqual(fs.readdirSync(temporary), []);
  step('the user\'s file is untouched and nothing is left in the temporary folder');
} catch (error) {
  failed = true;
  console.log(`FAILED - installed programs\n${error.stack || error}`);
  if (applicationErrors) console.log(`the application wrote:\n${applicationErrors}`);
} finally {
  await client?.close();
  if (application && application.exitCode === null && application.signalCode === null) application.kill('SIGKILL');
  // A copy the helper may have started (it runs detached) is ours too.
  for (const pid of processesOf(app)) process.kill(Number(pid), 'SIGKILL');
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
