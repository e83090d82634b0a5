import { spawn, type ChildProcess } from 'node:child_process';
import { cp, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serverBinary } from './env';

const LISTENING = /Listening on (http:\/\/[^\s]+)/;
const START_TIMEOUT_MS = 20_000;

/**
 * The reference server in its own temporary data directory. It can be stopped and started again
 * on the same port with the same data, as a server that went away and came back.
 */
export class ReferenceServer {
  url = '';
  private process: ChildProcess | undefined;
  private output = '';

  private constructor(
    readonly dataDir: string,
    private readonly args: string[],
  ) {}

  /**
   * A server on a new temporary data directory (or on `dataDir`, which must be empty or absent),
   * started empty or on a copy of `seed`, a stopped server's data directory.
   */
  static async start(options: { seed?: string; dataDir?: string; args?: string[] } = {}): Promise<ReferenceServer> {
    const dataDir = options.dataDir ?? (await mkdtemp(join(tmpdir(), 'qv-e2e-data-')));
    const server = new ReferenceServer(dataDir, options.args ?? []);
    if (options.seed !== undefined) await cp(options.seed, dataDir, { recursive: true });
    await server.launch('127.0.0.1:0');
    return server;
  }

  /**
   * A JSON request to the server as a test makes it: the parsed answer (of the shape the caller
   * names), or an error naming the refusal.
   */
  async json<T = unknown>(path: string, init: { method?: string; body?: unknown } = {}): Promise<T> {
    const method = init.method ?? 'GET';
    const response = await fetch(this.url + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${method} ${path}: HTTP ${response.status} ${text}`);
    return (text === '' ? undefined : JSON.parse(text)) as T;
  }

  get port(): number {
    return Number(new URL(this.url).port);
  }

  /** Starts the server again where it listened before. */
  async restart(): Promise<void> {
    if (this.process) await this.stop();
    await this.launch(`127.0.0.1:${this.port}`);
  }

  /** Stops the server; SIGKILL stops it the way a crash or a power cut does, mid-job. */
  async stop(signal: NodeJS.Signals = 'SIGTERM'): Promise<void> {
    const child = this.process;
    if (!child) return;
    this.process = undefined;
    if (child.exitCode !== null || child.signalCode !== null) return;
    await new Promise<void>((resolve) => {
      child.once('exit', () => resolve());
      child.kill(signal);
    });
  }

  async dispose(): Promise<void> {
    await this.stop();
    await rm(this.dataDir, { recursive: true, force: true });
  }

  private launch(listen: string): Promise<void> {
    const child = spawn(serverBinary(), ['--listen', listen, '--data', this.dataDir, ...this.args], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    this.process = child;
    this.output = '';
    return new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => fail(new Error('did not report its address in time')), START_TIMEOUT_MS);
      const fail = (error: Error) => {
        clearTimeout(timer);
        child.kill('SIGKILL');
        reject(new Error(`reference server (${listen}): ${error.message}\n${this.output}`));
      };
      const read = (chunk: Buffer) => {
        this.output += chunk.toString();
        const match = LISTENING.exec(this.output);
        if (match) {
          clearTimeout(timer);
          this.url = match[1].replace(/\/$/, '');
          resolve();
        }
      };
      child.stdout!.on('data', read);
      child.stderr!.on('data', read);
      child.once('error', fail);
      child.once('exit', (code, signal) => {
        if (!this.url || this.process === child) fail(new Error(`exited early (${signal ?? code})`));
      });
    });
  }
}
