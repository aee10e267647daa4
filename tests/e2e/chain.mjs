// What the whole-chain tests share: workbooks made by python3-openpyxl, and
// tavlo-ai-host started on a socket of the test's own.
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';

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

// One request to the application's bridge socket, answered with the tool's
// result object; it rejects when nobody answers yet.
export function bridgeCall(socketPath, tool, args = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(socketPath);
    let buffered = '';
    socket.setTimeout(10000, () => socket.destroy(new Error(`no answer to ${tool}`)));
    socket.on('connect', () => socket.write(`${JSON.stringify({ bridge: 1, id: 'e2e', tool, arguments: args })}\n`));
    socket.on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      const end = buffered.indexOf('\n');
      if (end < 0) return;
      socket.end();
      try {
        resolve(JSON.parse(buffered.slice(0, end)).result);
      } catch (error) {
        reject(error);
      }
    });
    socket.on('error', reject);
    socket.on('close', () => reject(new Error(`the bridge closed before answering ${tool}`)));
  });
}

// Polls check() until it answers true; a throw counts as not yet. Waiting on
// what the program shows keeps a busy machine from failing the test.
export async function waitFor(what, check, seconds = 30) {
  const deadline = Date.now() + seconds * 1000;
  let last;
  while (Date.now() < deadline) {
    try {
      if (await check()) return;
    } catch (error) {
      last = error;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}${last ? ` (${last.message})` : ''}`);
}
