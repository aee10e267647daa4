// Stands in for the Tavlo application on its bridge socket: answers each request
// line with one response line (after arguments.delay_ms milliseconds, if given).
// Run as a program (node fake-app.mjs [--launched-by-ai])
// it listens on $TAVLO_MCP_SOCKET, notes its start in $FAKE_APP_STARTS and quits
// after $FAKE_APP_IDLE_MS without a request; imported, startFakeApp() runs it here.
import fs from 'node:fs';
import net from 'node:net';

export const statusText = 'Tavlo 0.1.0 (fake): no workbooks are open.';

export function startFakeApp(socketPath, { onIdle, idleMs } = {}) {
  let idleTimer;
  const touch = () => {
    if (!onIdle) return;
    clearTimeout(idleTimer);
    idleTimer = setTimeout(onIdle, idleMs);
  };
  const server = net.createServer((socket) => {
    touch();
    let buffered = '';
    socket.on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      const end = buffered.indexOf('\n');
      if (end < 0) return;
      const request = JSON.parse(buffered.slice(0, end));
      const args = request.arguments ?? {};
      // The argument text_bytes asks for a text of that many bytes; raw_result
      // replaces the whole tool result, as a faulty application's would be.
      const text = request.tool === 'get_status' ? statusText
        : args.text_bytes ? 'x'.repeat(args.text_bytes) : `${request.tool} done`;
      const result = 'raw_result' in args ? args.raw_result : { content: [{ type: 'text', text }], isError: false };
      const response = { bridge: 1, id: request.id, result };
      // The argument delay_ms makes the answer late, as a busy application's would be.
      setTimeout(() => socket.end(JSON.stringify(response) + '\n'), request.arguments?.delay_ms ?? 0);
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(socketPath, () => {
      touch();
      resolve({ close: () => new Promise((done) => { clearTimeout(idleTimer); server.close(done); }) });
    });
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const socketPath = process.env.TAVLO_MCP_SOCKET;
  if (process.env.FAKE_APP_STARTS) {
    fs.appendFileSync(process.env.FAKE_APP_STARTS, `${process.pid} ${process.argv.slice(2).join(' ')}\n`);
  }
  // The launcher starts the application without waiting: answering late is normal.
  await new Promise((resolve) => setTimeout(resolve, 300));
  const app = await startFakeApp(socketPath, {
    idleMs: Number(process.env.FAKE_APP_IDLE_MS || 20000),
    onIdle: async () => { await app.close(); process.exit(0); },
  });
  process.on('SIGTERM', async () => { await app.close(); process.exit(0); });
}
