import { useEffect, useRef } from 'preact/hooks';
import { useLive } from '../components/use-live';
import { api } from '../client/api-client';
import { appStore } from '../store/app-store';

export const HEALTH_INTERVAL_MS = 15_000;
export const FAILURES_BEFORE_DISCONNECT = 3;

/**
 * Asks the server for its health every 15 s while a server is configured and disconnects after
 * three failures in a row. Ticks do not wait for each other: against a server that never answers,
 * the requests overlap and the third failure is the third time-out.
 */
export function useHealthWatch(serverUrl: string, connected: boolean): void {
  // Kept across timer restarts: only a success or leaving the screen starts the count afresh.
  const failures = useRef(0);
  const onScreen = useLive();

  useEffect(() => {
    if (serverUrl === '' || !api.isConfigured()) return undefined;
    const timer = setInterval(() => {
      api.health().then(
        () => {
          if (onScreen()) failures.current = 0;
        },
        () => {
          // An answer that arrives after the sidebar left must not disconnect a later session.
          if (!onScreen()) return;
          failures.current += 1;
          const store = appStore.getState();
          if (failures.current >= FAILURES_BEFORE_DISCONNECT && store.connected) store.disconnect();
        },
      );
    }, HEALTH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [serverUrl, connected, onScreen]);
}
