// While other servers share the work, every server in use is asked for its health and load at once
// and every 15 s, whichever view is shown, so that the next upload finds recent figures. A server
// added, removed, switched on or off changes the job queue at once.
import { useEffect, useRef } from 'preact/hooks';
import { appStore, useAppStore } from '../store/app-store';
import { serversInUse } from '../store/servers';

export const SERVER_CHECK_MS = 15_000;

export function useServerWatch(): void {
  const serverUrl = useAppStore((s) => s.serverUrl);
  const servers = useAppStore((s) => s.servers);
  const inUse = serversInUse(serverUrl, servers);
  const key = inUse.length > 1 ? inUse.map((s) => `${s.id} ${s.url}`).join('\n') : '';
  // Connecting listed the queue already.
  const shown = useRef(false);
  useEffect(() => {
    const store = appStore.getState();
    if (shown.current) void store.refreshJobs();
    shown.current = true;
    // Statuses of servers no longer in use are dropped even when no other server is left.
    void store.checkServers();
    if (key === '') return undefined;
    const timer = setInterval(() => void appStore.getState().checkServers(), SERVER_CHECK_MS);
    return () => clearInterval(timer);
  }, [key]);
}
