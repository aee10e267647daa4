// What the whole-chain tests share: workbooks made by python3-openpyxl, and
// tavlo-ai-host started on a socket of the test's own.
import { execFileSync, spawn } from 'node:child_process';

const python = '/usr/bin/python3';

export function runPython(script, args) {
  return execFileSync(python, ['-c', script, ...args], { encoding: 'utf8' });
}

// sheets: [[name, rows], ...]
export function makeWorkbook(file, sheets) {
  runPython(`
import json, sys, openpyxl
book = openpyxl.Workbook()
book.remove(book.active)
for name, rows in json.loads(sys.argv[2]):
    sheet = book.create_sheet(name)
    for row in rows:
        sheet.append(row)
book.save(sys.argv[1])
`, [file, JSON.stringify(sheets)]);
}

// Resolves once the host says it is listening.
export async function startHost(host, socketPath, files) {
  const child = spawn(host, files, { env: { ...process.env, TAVLO_MCP_SOCKET: socketPath }, stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { if (String(chunk).includes('listening')) resolve(); });
    child.on('exit', (code) => reject(new Error(`tavlo-ai-host exited with ${code}`)));
  });
  return child;
}
