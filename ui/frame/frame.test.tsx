import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiClient } from '../client/api-client';
import type { ServerInfo } from '../client/types';
import { appStore, initialFields } from '../store/app-store';
import { App } from './app';
import { CONNECT_FAILED_MESSAGE } from './connect-screen';
import { ErrorBoundary } from './error-boundary';
import { HEALTH_INTERVAL_MS } from './health-watch';
import { isActive } from './navigation';
import { SERVER_CHECK_MS } from './server-watch';

const SERVER = 'http://127.0.0.1:8765';
const INFO: ServerInfo = { gpu: { available: true, device_name: 'Test GPU 3000' }, system: { platform: 'Linux' } };

let health: ReturnType<typeof vi.fn<() => Promise<ServerInfo | null>>>;

beforeEach(() => {
  localStorage.clear();
  history.replaceState(null, '', '/');
  api.configure('');
  appStore.setState(initialFields());
  health = vi.fn(() => Promise.resolve<ServerInfo | null>(INFO));
  vi.spyOn(api, 'health').mockImplementation(() => health());
  vi.spyOn(api, 'listJobs').mockResolvedValue([]);
  vi.spyOn(api, 'listModels').mockResolvedValue([]);
  // Everything else the views may ask for (profiles, documents …) simply has nothing.
  vi.spyOn(api, 'request').mockRejectedValue(new Error('not served in this test'));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const urlField = () => screen.getByLabelText('Server URL') as HTMLInputElement;
const connectButton = () => screen.getByRole('button', { name: /Connect/ }) as HTMLButtonElement;
const sidebar = () => screen.queryByRole('navigation', { name: 'Main' });

/** Shows the main layout as if a connect had just succeeded. */
async function renderConnected() {
  appStore.getState().setServer(SERVER);
  appStore.setState({ connected: true, serverInfo: INFO });
  render(<App />);
  await waitFor(() => expect(sidebar()).not.toBeNull());
}

describe('active navigation item', () => {
  it.each([
    ['/', '/', true],
    ['/', '/results', false],
    ['/results', '/results', true],
    ['/results', '/results/abc', true],
    ['/meetings', '/meetings/m1/voting', true],
    ['/results', '/', false],
    ['/speakers', '/settings', false],
  ])('item %s at %s: %s', (item, location, expected) => {
    expect(isActive(item, location)).toBe(expected);
  });
});

describe('start-up and connect screen', () => {
  it('on a first start shows "http://", sends nothing and leaves the button enabled', async () => {
    render(<App />);
    expect(urlField().value).toBe('http://');
    expect(connectButton().disabled).toBe(false);
    expect(screen.getByText('Connect to a backend server to begin transcribing')).toBeTruthy();
    // render runs the effects before it returns, so an automatic connect would have asked already.
    expect(health).not.toHaveBeenCalled();
    expect(api.request).not.toHaveBeenCalled();
  });

  it('connects by itself with a stored address and shows the main layout', async () => {
    appStore.setState({ serverUrl: SERVER });
    render(<App />);
    expect(urlField().value).toBe(SERVER);
    await waitFor(() => expect(sidebar()).not.toBeNull());
    expect(health).toHaveBeenCalledTimes(1);
    expect(api.baseUrl).toBe(SERVER);
    expect(screen.getByText('Test GPU 3000')).toBeTruthy();
    expect(screen.getByText('Linux')).toBeTruthy();
    expect(screen.getByText('Connected')).toBeTruthy();
  });

  it('after a failed automatic connect waits silently, and a pressed Connect shows the failure', async () => {
    health.mockRejectedValue(new TypeError('Failed to fetch'));
    appStore.setState({ serverUrl: SERVER });
    render(<App />);
    await waitFor(() => expect(health).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(connectButton().disabled).toBe(false));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(urlField().value).toBe(SERVER);

    fireEvent.click(connectButton());
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', CONNECT_FAILED_MESSAGE);
    expect(sidebar()).toBeNull();
  });

  it('stores the typed address without one trailing slash and disables the button while connecting', async () => {
    let answer!: (info: ServerInfo) => void;
    health.mockImplementation(() => new Promise<ServerInfo>((resolve) => (answer = resolve)));
    render(<App />);
    fireEvent.input(urlField(), { target: { value: `${SERVER}/` } });
    fireEvent.keyDown(urlField(), { key: 'Enter' });

    expect(appStore.getState().serverUrl).toBe(SERVER);
    await waitFor(() => expect(connectButton().textContent).toBe('Connecting...'));
    expect(connectButton().disabled).toBe(true);
    answer(INFO);
    await waitFor(() => expect(sidebar()).not.toBeNull());
  });

  it("runs one connect at a time: the automatic one and a second Enter join the screen's own", async () => {
    let answer!: (info: ServerInfo) => void;
    health.mockImplementation(() => new Promise<ServerInfo>((resolve) => (answer = resolve)));
    render(<App />);
    fireEvent.input(urlField(), { target: { value: SERVER } });
    fireEvent.keyDown(urlField(), { key: 'Enter' });
    fireEvent.keyDown(urlField(), { key: 'Enter' });
    await waitFor(() => expect(connectButton().textContent).toBe('Connecting...'));
    expect(health).toHaveBeenCalledTimes(1);
    answer(INFO);
    await waitFor(() => expect(sidebar()).not.toBeNull());
    expect(health).toHaveBeenCalledTimes(1);
    expect(api.listJobs).toHaveBeenCalledTimes(1);
  });

  it('puts the focus in the address field with the caret after "http://"', () => {
    render(<App />);
    expect(document.activeElement).toBe(urlField());
    expect([urlField().selectionStart, urlField().selectionEnd]).toEqual([7, 7]);
  });

  it('disables the button for an empty address and ignores Enter then', () => {
    render(<App />);
    fireEvent.input(urlField(), { target: { value: '' } });
    expect(connectButton().disabled).toBe(true);
    fireEvent.keyDown(urlField(), { key: 'Enter' });
    expect(health).not.toHaveBeenCalled();
  });

  it('after a disconnect shows the stored address with no message and tries once to reconnect', async () => {
    await renderConnected();
    health.mockRejectedValue(new TypeError('Failed to fetch'));
    act(() => appStore.getState().disconnect());
    expect(urlField().value).toBe(SERVER);
    expect(health).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(connectButton().disabled).toBe(false));
    expect(health).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('main layout', () => {
  it('marks only the item of the current location and navigates by the sidebar', async () => {
    history.replaceState(null, '', '/results/abc');
    await renderConnected();
    const current = () => screen.getAllByRole('button', { current: 'page' }).map((b) => b.textContent);
    expect(current()).toEqual(['Results']);

    fireEvent.click(screen.getByRole('button', { name: 'Transcribe' }));
    expect(location.pathname).toBe('/');
    await waitFor(() => expect(current()).toEqual(['Transcribe']));
  });

  it.each(['/no/such/place', '/RESULTS', '/results/', '/Speakers', '/results/abc/', '/results//abc'])(
    'replaces %s, which no route matches exactly, with the start location',
    async (path) => {
      history.replaceState(null, '', path);
      const entries = history.length;
      await renderConnected();
      await waitFor(() => expect(location.pathname).toBe('/'));
      expect(history.length).toBe(entries);
      expect(screen.getAllByRole('button', { current: 'page' }).map((b) => b.textContent)).toEqual(['Transcribe']);
    },
  );

  it('shows the footer without a GPU line when the server has none', async () => {
    appStore.getState().setServer(SERVER);
    appStore.setState({ connected: true, serverInfo: { gpu: { available: false, device_name: 'Hidden' } } });
    render(<App />);
    await waitFor(() => expect(sidebar()).not.toBeNull());
    expect(screen.queryByText('Hidden')).toBeNull();
  });

  it('shows only the connection line after an empty health answer', async () => {
    health.mockResolvedValue(null);
    appStore.setState({ serverUrl: SERVER });
    render(<App />);
    await waitFor(() => expect(sidebar()).not.toBeNull());
    expect(appStore.getState().serverInfo).toBeNull();
    const footer = screen.getByText('Connected').closest('div')!.parentElement!;
    expect(footer.children).toHaveLength(1);
  });
});

describe('health watch', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  });

  const tick = () => vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS);

  it('asks first 15 s after the sidebar shows, then every 15 s', async () => {
    await renderConnected();
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS - 1);
    expect(health).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(health).toHaveBeenCalledTimes(1);
    await tick();
    expect(health).toHaveBeenCalledTimes(2);
  });

  it('disconnects at the third failure in a row; a success in between starts the count afresh', async () => {
    await renderConnected();
    health.mockRejectedValueOnce(new Error('down')).mockRejectedValueOnce(new Error('down'));
    await tick();
    await tick();
    await tick(); // succeeds
    health.mockRejectedValue(new Error('down'));
    await tick();
    await tick();
    expect(appStore.getState().connected).toBe(true);
    await tick();
    expect(appStore.getState().connected).toBe(false);
    expect(screen.getByLabelText('Server URL')).toBeTruthy();
  });

  it('does not wait for earlier requests: three unanswered requests time out into a disconnect', async () => {
    await renderConnected();
    const pending: ((error: Error) => void)[] = [];
    health.mockImplementation(() => new Promise((_, reject) => pending.push(reject)));
    await tick();
    await tick();
    await tick();
    expect(pending).toHaveLength(3);
    expect(appStore.getState().connected).toBe(true);
    pending.forEach((reject) => reject(new Error('The request timed out')));
    await vi.waitFor(() => expect(appStore.getState().connected).toBe(false));
  });

  it('keeps the count when a changed address restarts the timer', async () => {
    await renderConnected();
    health.mockRejectedValue(new Error('down'));
    await tick();
    await tick();
    await vi.advanceTimersByTimeAsync(10_000);
    // act runs the effects of the change at once, so the timer restarts right here.
    act(() => appStore.getState().setServer('http://127.0.0.1:9999'));
    await vi.advanceTimersByTimeAsync(HEALTH_INTERVAL_MS - 1);
    expect(health).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(appStore.getState().connected).toBe(false);
  });

  it('stops when the sidebar leaves the screen', async () => {
    await renderConnected();
    health.mockRejectedValue(new Error('down'));
    appStore.setState({ serverUrl: '' }); // as Settings' disconnect: no reconnection follows
    appStore.getState().disconnect();
    await waitFor(() => expect(sidebar()).toBeNull());
    await vi.advanceTimersByTimeAsync(5 * HEALTH_INTERVAL_MS);
    expect(health).not.toHaveBeenCalled();
  });
});

describe('the other servers’ watch', () => {
  it('asks every server in use at once and every 15 s, whatever the view, and follows the list', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const asked: string[] = [];
    vi.spyOn(ApiClient.prototype, 'health').mockImplementation(async function (this: ApiClient) {
      asked.push(this.baseUrl);
      return { status: 'ok', queue: { queued: 1, processing: 0 } };
    });
    vi.spyOn(ApiClient.prototype, 'listModels').mockResolvedValue([]);
    vi.spyOn(ApiClient.prototype, 'listJobs').mockResolvedValue([]);
    const other = { id: 'b', name: 'B', url: 'http://127.0.0.1:2', enabled: true, priority: 1 };
    appStore.setState({ servers: [other] });
    await renderConnected();
    await vi.waitFor(() =>
      expect(appStore.getState().serverStatuses).toMatchObject([{ id: 'b', healthy: true, queuedJobs: 1 }]),
    );
    expect(asked).toEqual(['http://127.0.0.1:2']);
    expect(health).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(SERVER_CHECK_MS);
    expect(asked).toEqual(['http://127.0.0.1:2', 'http://127.0.0.1:2']);

    // Switched off: its status goes, it is asked no more, and the queue is listed again at once.
    const listed = vi.mocked(api.listJobs).mock.calls.length;
    act(() => appStore.getState().setServers([{ ...other, enabled: false }]));
    await vi.waitFor(() => expect(appStore.getState().serverStatuses).toEqual([]));
    expect(vi.mocked(api.listJobs).mock.calls.length).toBe(listed + 1);
    await vi.advanceTimersByTimeAsync(2 * SERVER_CHECK_MS);
    expect(asked).toHaveLength(2);
  });
});

describe('error boundary', () => {
  function Broken(): never {
    throw 'plain text failure';
  }

  it('shows the failure in place of the view and draws the view again on request', async () => {
    let fail = true;
    function Sometimes() {
      if (fail) throw new Error('Broken view');
      return <p>Working view</p>;
    }
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <div>
        <p>Frame</p>
        <ErrorBoundary>
          <Sometimes />
        </ErrorBoundary>
      </div>,
    );
    expect(screen.getByRole('alert').textContent).toContain('Broken view');
    expect(screen.getByText('Frame')).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Working view')).toBeTruthy();
  });

  it('shows a text for a thrown value that is not an error', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain('plain text failure');
  });
});
