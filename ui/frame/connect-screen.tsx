import { LoaderCircle, Server } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Alert } from '../components/alert';
import { appStore } from '../store/app-store';

export const CONNECT_FAILED_MESSAGE = 'Could not connect. Check the server URL and ensure the backend is running.';

export function ConnectScreen() {
  // Created afresh each time the screen is shown, so a disconnect brings back the stored address.
  const [url, setUrl] = useState(() => appStore.getState().serverUrl || 'http://');
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState('');
  const field = useRef<HTMLInputElement>(null);

  // Ready for typing the host: the caret goes after what the field already holds ("http://").
  useEffect(() => {
    const input = field.current;
    if (!input) return;
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
  }, []);

  async function connectNow() {
    setError('');
    setConnecting(true);
    const store = appStore.getState();
    store.setServer(url.endsWith('/') ? url.slice(0, -1) : url);
    const ok = await appStore.getState().connect();
    setConnecting(false);
    if (!ok) setError(CONNECT_FAILED_MESSAGE);
  }

  return (
    <main class="flex min-h-screen items-center justify-center bg-surface-950 px-4">
      <div class="w-full max-w-md">
        <div class="mb-8 text-center">
          <h1 class="text-3xl font-bold text-surface-100">Quorvane</h1>
          <p class="mt-2 text-sm text-surface-400">Connect to a backend server to begin transcribing</p>
        </div>
        <div class="rounded-xl border border-surface-700 bg-surface-900 p-6">
          <label for="server-url" class="mb-2 block text-sm font-medium text-surface-400">
            Server URL
          </label>
          <div class="relative">
            <Server size={16} class="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-surface-500" />
            <input
              ref={field}
              id="server-url"
              type="text"
              spellcheck={false}
              autocomplete="off"
              class="w-full rounded-lg border border-surface-600 bg-surface-800 py-2.5 pr-3 pl-10 font-mono text-sm text-surface-100 placeholder:text-surface-500 focus:border-primary-500 focus:outline-none"
              placeholder="http://192.168.1.100:8765"
              value={url}
              onInput={(e) => setUrl(e.currentTarget.value)}
              onKeyDown={(e) => {
                // Not blocked by a running connect: a second one joins it (the store runs one at a time).
                if (e.key === 'Enter' && url !== '') void connectNow();
              }}
            />
          </div>
          {error !== '' && <Alert class="mt-3">{error}</Alert>}
          <button
            type="button"
            class="mt-4 flex w-full items-center justify-center gap-2 rounded-lg bg-primary-600 px-4 py-2.5 text-sm font-medium text-white transition-colors hover:bg-primary-700 disabled:cursor-not-allowed disabled:bg-surface-700 disabled:text-surface-400"
            disabled={connecting || url === ''}
            onClick={() => void connectNow()}
          >
            {connecting ? (
              <>
                <LoaderCircle size={16} class="animate-spin" />
                Connecting...
              </>
            ) : (
              'Connect'
            )}
          </button>
        </div>
        <p class="mt-6 text-center text-xs text-surface-500">
          The backend server handles all GPU processing.
          <br />
          This client connects to it over the network.
        </p>
      </div>
    </main>
  );
}
