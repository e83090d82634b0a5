// A real HTTP + WebSocket server on an ephemeral loopback port for the page's unit tests. It answers
// cross-origin preflights the way the transcription server must, records every request, and lets
// each test script the answers.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { WebSocketServer, type WebSocket as ServerSocket } from 'ws';

export interface RecordedRequest {
  method: string;
  /** Path and query as sent. */
  url: string;
  headers: http.IncomingHttpHeaders;
  body: Buffer;
}

export type Handler = (request: RecordedRequest, response: http.ServerResponse) => void;
export type SocketHandler = (socket: ServerSocket, url: string) => void;

export interface TestServer {
  /** http://127.0.0.1:PORT */
  url: string;
  port: number;
  requests: RecordedRequest[];
  /** Answer `METHOD /path` (query ignored) with a handler; a later route replaces an earlier one. */
  route(method: string, path: string, handler: Handler): void;
  /** Shorthand: answer with a status and a body (JSON-encoded unless it is a string). */
  reply(method: string, path: string, status: number, body?: unknown, contentType?: string): void;
  /** Accept WebSocket connections on a path. */
  socket(path: string, handler: SocketHandler): void;
  /** Resolves with the first recorded request (past or future) that matches. */
  waitForRequest(match: (request: RecordedRequest) => boolean): Promise<RecordedRequest>;
  reset(): void;
  close(): Promise<void>;
}

function cors(response: http.ServerResponse, origin: string | undefined) {
  response.setHeader('Access-Control-Allow-Origin', origin ?? '*');
  response.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE');
  response.setHeader('Access-Control-Allow-Headers', 'Content-Type');
}

export async function startTestServer(): Promise<TestServer> {
  const routes = new Map<string, Handler>();
  const sockets = new Map<string, SocketHandler>();
  const requests: RecordedRequest[] = [];
  let waiters: { match: (r: RecordedRequest) => boolean; resolve: (r: RecordedRequest) => void }[] = [];
  const open = new Set<http.ServerResponse>();

  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      cors(res, req.headers.origin);
      if (req.method === 'OPTIONS') {
        res.statusCode = 204;
        res.end();
        return;
      }
      const recorded: RecordedRequest = {
        method: req.method ?? '',
        url: req.url ?? '',
        headers: req.headers,
        body: Buffer.concat(chunks),
      };
      requests.push(recorded);
      waiters = waiters.filter((w) => {
        if (!w.match(recorded)) return true;
        w.resolve(recorded);
        return false;
      });
      const path = recorded.url.split('?')[0];
      const handler = routes.get(`${recorded.method} ${path}`);
      open.add(res);
      res.on('close', () => open.delete(res));
      if (!handler) {
        res.statusCode = 404;
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify({ detail: 'Not Found' }));
        return;
      }
      handler(recorded, res);
    });
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    const url = req.url ?? '';
    const handler = sockets.get(url.split('?')[0]);
    if (!handler) {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => handler(ws, url));
  });

  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;

  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    route(method, path, handler) {
      routes.set(`${method} ${path}`, handler);
    },
    reply(method, path, status, body, contentType) {
      routes.set(`${method} ${path}`, (_request, response) => {
        response.statusCode = status;
        if (body === undefined) {
          response.end();
          return;
        }
        const text = typeof body === 'string' ? body : JSON.stringify(body);
        response.setHeader(
          'Content-Type',
          contentType ?? (typeof body === 'string' ? 'text/plain' : 'application/json'),
        );
        response.end(text);
      });
    },
    socket(path, handler) {
      sockets.set(path, handler);
    },
    waitForRequest(match) {
      const seen = requests.find(match);
      if (seen) return Promise.resolve(seen);
      return new Promise((resolve) => waiters.push({ match, resolve }));
    },
    reset() {
      routes.clear();
      sockets.clear();
      requests.length = 0;
      waiters = [];
    },
    async close() {
      for (const response of open) response.destroy();
      for (const client of wss.clients) client.terminate();
      wss.close();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

export interface FormPart {
  name: string;
  filename?: string;
  value: string;
}

/** The parts of a multipart/form-data body, in the order they were sent. */
export function parseMultipart(request: RecordedRequest): FormPart[] {
  const type = String(request.headers['content-type'] ?? '');
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(type);
  if (!type.startsWith('multipart/form-data') || !match) throw new Error(`not multipart: ${type}`);
  const boundary = `--${match[1] ?? match[2]}`;
  const text = request.body.toString('latin1');
  const parts: FormPart[] = [];
  for (const chunk of text.split(boundary).slice(1)) {
    if (chunk.startsWith('--')) break;
    const body = chunk.replace(/^\r\n/, '').replace(/\r\n$/, '');
    const split = body.indexOf('\r\n\r\n');
    const head = body.slice(0, split);
    const disposition = /content-disposition:([^\r\n]*)/i.exec(head)?.[1] ?? '';
    const name = /\bname="([^"]*)"/.exec(disposition)?.[1] ?? '';
    const filename = /\bfilename="([^"]*)"/.exec(disposition)?.[1];
    parts.push({ name, filename, value: Buffer.from(body.slice(split + 4), 'latin1').toString('utf8') });
  }
  return parts;
}
